// The tests' message-box answerer: while it lives, every box of the program is
// recorded (owner, caption, text, style) and answered with the next scripted
// button, or with the box's default button when the script is used up.
// Thread-safe: boxes shown on worker threads are recorded too.
//
// Held answers keep boxes open: after HoldAnswers() each box is recorded at
// once but its presenter call returns only at ReleaseAnswers(), so a test can
// look at the program while a box is on screen. The answerer's end releases
// held boxes and waits until every box shown without waiting is done with it.
#pragma once

#include "platform/core/MessageBox.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    void Answer(int button);                      // queue the button for the next box
    std::vector<MessageBoxRequest> Boxes() const; // every box shown so far, in order
    std::size_t Count() const;
    void Clear();

    // From now on boxes stay open until ReleaseAnswers(), which answers every
    // box held so far and ends the hold.
    void HoldAnswers();
    void ReleaseAnswers();
    // Boxes recorded and not yet answered (held).
    std::size_t OpenCount() const;

    // Waits until at least count boxes have been recorded; false after the limit.
    bool WaitForCount(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    int Present(const MessageBoxRequest& request);

    mutable std::mutex lock;
    mutable std::condition_variable changed; // a box was recorded or the hold ended
    std::deque<int> script;
    std::vector<MessageBoxRequest> boxes;
    bool holding = false;      // boxes wait for ReleaseAnswers()
    std::size_t holdRound = 0; // counts the releases; a held box waits for the next one
    std::size_t open = 0;      // boxes held now
    MessageBoxPresenter previous;
};
