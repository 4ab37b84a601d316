// The tests' message-box answerer: while it lives, every box of the program is
// recorded (owner, caption, text, style) and answered with the next scripted
// button, or with the box's default button when the script is used up.
// Thread-safe: boxes shown on worker threads are recorded too.
#pragma once

#include "platform/core/MessageBox.h"

#include <deque>
#include <mutex>
#include <vector>

class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    void Answer(int button);                   // queue the button for the next box
    std::vector<MessageBoxRequest> Boxes() const; // every box shown so far, in order
    std::size_t Count() const;
    void Clear();

private:
    int Present(const MessageBoxRequest& request);

    mutable std::mutex lock;
    std::deque<int> script;
    std::vector<MessageBoxRequest> boxes;
    MessageBoxPresenter previous;
};
