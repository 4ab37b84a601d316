// A stand-in opener for the shell tests. It records how it was started and
// then behaves as the test asks, through its environment:
//   CORVEX_ARGV_FILE      receives every argument after the program name, each
//                         followed by a NUL byte (written last: once it is
//                         there, the other file is complete)
//   CORVEX_FDS_FILE       receives the descriptors above 2 it was started with,
//                         one number a line
//   CORVEX_ARGV_SLEEP_MS  milliseconds to sleep before ending (default 0)
//   CORVEX_ARGV_EXIT      the exit status (default 0)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    std::vector<int> inherited;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(dir)) {
                inherited.push_back(fd);
            }
        }
        closedir(dir);
    }
    if (const char* path = std::getenv("CORVEX_FDS_FILE")) {
        std::ofstream out(path);
        for (int fd : inherited) {
            out << fd << '\n';
        }
    }
    if (const char* path = std::getenv("CORVEX_ARGV_FILE")) {
        // Written aside and renamed, so a reader never sees half of it.
        const std::string part = std::string(path) + ".part";
        {
            std::ofstream out(part, std::ios::binary);
            for (int i = 1; i < argc; ++i) {
                out << argv[i] << '\0';
            }
        }
        std::rename(part.c_str(), path);
    }
    if (const char* sleep = std::getenv("CORVEX_ARGV_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
    }
    const char* status = std::getenv("CORVEX_ARGV_EXIT");
    return status != nullptr ? std::atoi(status) : 0;
}
