/*
 * Stands in as the program's message-box presenter and puts the previous one back at its end. Each
 * box passes through Present, which records it, waits while answers are held, then takes the next
 * scripted button or the default. One mutex guards all this state; a waiting box gives it up, so
 * other threads can go on.
 */
#include "tests/support/MessageBoxAnswerer.h"

MessageBoxAnswerer::MessageBoxAnswerer() {
    previous = SetMessageBoxPresenter([this](const MessageBoxRequest& r) { return Present(r); });
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    // Held boxes must be let go first, or the wait at the end would never finish.
    ReleaseAnswers();
    SetMessageBoxPresenter(std::move(previous));
    // A box thread may have taken this presenter before it was replaced.
    WaitForMessageBoxes();
}

void MessageBoxAnswerer::Answer(int button) {
    std::lock_guard<std::mutex> hold(lock);
    script.push_back(button);
}

std::vector<MessageBoxRequest> MessageBoxAnswerer::Boxes() const {
    std::lock_guard<std::mutex> hold(lock);
    return boxes;
}

std::size_t MessageBoxAnswerer::Count() const {
    std::lock_guard<std::mutex> hold(lock);
    return boxes.size();
}

void MessageBoxAnswerer::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    boxes.clear();
    script.clear();
}

void MessageBoxAnswerer::HoldAnswers() {
    std::lock_guard<std::mutex> hold(lock);
    holding = true;
}

void MessageBoxAnswerer::ReleaseAnswers() {
    {
        std::lock_guard<std::mutex> hold(lock);
        holding = false;
        ++holdRound;
    }
    changed.notify_all();
}

std::size_t MessageBoxAnswerer::OpenCount() const {
    std::lock_guard<std::mutex> hold(lock);
    return open;
}

bool MessageBoxAnswerer::WaitForCount(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, limit, [&] { return boxes.size() >= count; });
}

int MessageBoxAnswerer::Present(const MessageBoxRequest& request) {
    std::unique_lock<std::mutex> hold(lock);
    boxes.push_back(request);
    changed.notify_all();
    if (holding) {
        // Waiting for a new round rather than for holding to turn false frees a box held in round
        // 0 once the count is 1, even if a new hold has begun.
        const std::size_t round = holdRound;
        ++open;
        changed.wait(hold, [&] { return holdRound != round; });
        --open;
    }
    if (script.empty())
        return DefaultButton(request.style);
    const int button = script.front();
    script.pop_front();
    return button;
}
