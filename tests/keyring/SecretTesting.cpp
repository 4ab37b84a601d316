/*
 * Bounds the time a call may take, names statuses for failure messages, and looks through files
 * for text that should not be in them. The search takes its list of files from the folder walk,
 * which leaves links out.
 */
#include "tests/keyring/SecretTesting.h"

#include "tests/support/TestFiles.h"

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace secrettest {

bool EndsWithin(const std::function<void()>& call, std::chrono::seconds limit) {
    // Shared with the thread, which may still be running when the wait gives up and must find the
    // promise alive when it sets it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    // A future taken from a promise does not wait for the thread when destroyed, as one from
    // std::async would, so a hung call cannot hold up the test here.
    return ended.wait_for(limit) == std::future_status::ready;
}

const char* StatusName(secrets::Status status) {
    switch (status) {
    case secrets::Status::Ok:
        return "Ok";
    case secrets::Status::NotFound:
        return "NotFound";
    case secrets::Status::NoService:
        return "NoService";
    case secrets::Status::Locked:
        return "Locked";
    case secrets::Status::Failed:
        return "Failed";
    }
    return "?";
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // With an error code nothing is thrown: a missing folder gives an empty list, and an error in
    // stepping on ends the walk with the files found so far.
    for (fs::recursive_directory_iterator at(folder, error), end; !error && at != end;
         at.increment(error))
        if (at->is_regular_file(error) && !at->is_symlink(error))
            files.push_back(at->path().string());
    return files;
}

// The exception is compared as text, so it must be spelled as the walk spells it: folder as passed
// in, then the names below it.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& needle,
                                      const std::string& except) {
    std::vector<std::string> holding;
    for (const std::string& file : FilesBelow(folder))
        if (file != except && testfiles::Read(file).find(needle) != std::string::npos)
            holding.push_back(file);
    return holding;
}

} // namespace secrettest
