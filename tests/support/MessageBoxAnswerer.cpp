#include "tests/support/MessageBoxAnswerer.h"

MessageBoxAnswerer::MessageBoxAnswerer() {
    previous = SetMessageBoxPresenter([this](const MessageBoxRequest& r) { return Present(r); });
}

MessageBoxAnswerer::~MessageBoxAnswerer() { SetMessageBoxPresenter(std::move(previous)); }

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

int MessageBoxAnswerer::Present(const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> hold(lock);
    boxes.push_back(request);
    if (script.empty())
        return DefaultButton(request.style);
    const int button = script.front();
    script.pop_front();
    return button;
}
