// Points the "open" verb at the recorder program for one test and reads back
// what the recorder was started with.
#pragma once

#include <optional>
#include <string>
#include <vector>

class OpenerRecorder {
public:
    // Sets CORVEX_OPEN to the recorder and gives it fresh output files.
    OpenerRecorder();

    // The arguments of the last start, or nothing when it was not started.
    std::optional<std::vector<std::string>> Arguments() const;

    // The descriptors above 2 the recorder was started with (it must have run).
    std::vector<int> InheritedDescriptors() const;

    // Waits (up to ten seconds) until the recorder has written its arguments.
    bool AwaitStart() const;

    // What the recorder does after recording: exit status, time to linger.
    void ExitWith(int status);
    void Linger(int milliseconds);

private:
    std::string argvFile;
    std::string fdsFile;
};
