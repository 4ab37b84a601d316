// Points the "open" verb at the recorder program; see OpenerRecorder.h.
#include "tests/shell/OpenerRecorder.h"

#include "tests/support/TestEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {
// Each recorder object takes a new number for its two output files and passes their names, and
// later the wanted exit status and delay, through environment variables that a child process
// inherits. The reading methods open the files anew on every call and keep nothing in memory. The
// variables belong to the whole process, so the object built last decides where a recording goes.
int counter = 0;
} // namespace

OpenerRecorder::OpenerRecorder() {
    const std::string stem = "recorder-" + std::to_string(++counter);
    argvFile = testenv::PathIn(stem + ".argv");
    fdsFile = testenv::PathIn(stem + ".fds");
    std::filesystem::remove(argvFile);
    std::filesystem::remove(fdsFile);
    setenv("CORVEX_OPEN", CORVEX_ARGV_RECORDER, 1);
    setenv("CORVEX_ARGV_FILE", argvFile.c_str(), 1);
    setenv("CORVEX_FDS_FILE", fdsFile.c_str(), 1);
    // An earlier recorder in this process may have set these two, and its exit status or delay
    // would carry over.
    unsetenv("CORVEX_ARGV_EXIT");
    unsetenv("CORVEX_ARGV_SLEEP_MS");
}

std::optional<std::vector<std::string>> OpenerRecorder::Arguments() const {
    std::ifstream in(argvFile, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    // Each argument ends in a NUL: "a\0\0" gives "a" and an empty argument, and text after the
    // last NUL is left out.
    for (auto end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::vector<int> OpenerRecorder::InheritedDescriptors() const {
    std::ifstream in(fdsFile);
    std::vector<int> fds;
    // A missing file yields an empty list, the same as no descriptors.
    for (int fd = 0; in >> fd;) {
        fds.push_back(fd);
    }
    return fds;
}

bool OpenerRecorder::AwaitStart() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto arguments = Arguments(); arguments && !arguments->empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void OpenerRecorder::ExitWith(int status) {
    setenv("CORVEX_ARGV_EXIT", std::to_string(status).c_str(), 1);
}

void OpenerRecorder::Linger(int milliseconds) {
    setenv("CORVEX_ARGV_SLEEP_MS", std::to_string(milliseconds).c_str(), 1);
}
