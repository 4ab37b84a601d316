// The secrets' interface kept in this process's memory, linked into the OAuth
// tests only while the tree has no keyring library yet (see CMakeLists.txt).
#include "platform/keyring/Secrets.h"

#include <map>
#include <mutex>
#include <tuple>

namespace secrets {

namespace {

using Key = std::tuple<int, std::string, std::string>;

// Keeps secrets in one map under one mutex, which Store, Lookup, Remove and Where each hold for
// their whole work. Nothing is written to disk, so the secrets end with the process. The calls
// about files and whole providers have fixed answers.
struct Kept {
    std::mutex mutex;
    std::map<Key, std::string> values;
};

// Built at the first call, which C++ makes safe between threads, so no caller depends on the order
// of static initialisation.
Kept& TheKept() {
    static Kept kept;
    return kept;
}

// The list is part of the key: the same provider name in two lists keeps two separate secrets.
Key KeyOf(const SecretKey& key) {
    return {key.list == List::User ? 0 : 1, key.provider, key.kind};
}

} // namespace

bool ServiceAvailable() {
    return true;
}
std::string FilePath() {
    return std::string();
}
bool FileChosen() {
    return false;
}
Result ChooseFile() {
    return Result{Status::Failed, "not here"};
}

Result Store(const SecretKey& key, const std::string& secret, bool) {
    std::lock_guard<std::mutex> lock(TheKept().mutex);
    TheKept().values[KeyOf(key)] = secret;
    return Result{};
}

Result Lookup(const SecretKey& key, std::string& secret, bool) {
    std::lock_guard<std::mutex> lock(TheKept().mutex);
    const auto found = TheKept().values.find(KeyOf(key));
    if (found == TheKept().values.end())
        return Result{Status::NotFound, ""};
    secret = found->second;
    return Result{};
}

Result Remove(const SecretKey& key) {
    std::lock_guard<std::mutex> lock(TheKept().mutex);
    // Removing a key that is not there also succeeds.
    TheKept().values.erase(KeyOf(key));
    return Result{};
}

Place Where(const SecretKey& key) {
    std::lock_guard<std::mutex> lock(TheKept().mutex);
    return TheKept().values.count(KeyOf(key)) ? Place::Keyring : Place::Missing;
}

Result MoveProvider(List, const std::string&, List, const std::string&) {
    return Result{Status::Failed, "not here"};
}
Result RemoveProvider(List, const std::string&) {
    return Result{Status::Failed, "not here"};
}

} // namespace secrets
