// A program run by a test as a separate process: its arguments, the test's
// environment (with additions), standard output and standard error kept in
// files of the test's folder, and its end awaited with a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class SpawnedProgram {
public:
    // Starts program with args (argv[0] is program). Standard input is the
    // file inputFile, or /dev/null when that is empty; nothing is inherited
    // but standard output and error, which go to files. extraEnv holds
    // "NAME=value" entries that replace or add to the test's environment.
    SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {},
                   const std::string& inputFile = {});
    ~SpawnedProgram(); // kills a child that still runs
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // Whether it has ended (without waiting); sets the status when it has.
    bool Ended();
    // Waits until it ends, up to limit; true when it ended.
    bool Wait(std::chrono::milliseconds limit);
    // Its exit status once ended: the code of a normal exit, 128 + n after signal n.
    int Status() const { return status; }

    void Signal(int signal);
    std::string Output() const; // standard output so far
    std::string Errors() const; // standard error so far

private:
    pid_t pid = -1;
    bool ended = false;
    int status = -1;
    std::string outFile, errFile;
};
