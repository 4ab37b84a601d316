// What the tests of the secrets share: a bounded wait on a call that must not
// hang, the names of statuses for failure messages, and every file under the
// test's folder, for looking for a secret where it must not be.
#pragma once

#include "platform/keyring/Secrets.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace secrettest {

// Runs call on a thread of its own and waits for it at most limit (generous:
// this is no measure of speed, only proof that the call does not hang). False
// when it did not end in time; the thread is then left behind.
bool EndsWithin(const std::function<void()>& call,
                std::chrono::seconds limit = std::chrono::seconds(60));

const char* StatusName(secrets::Status status);

// The paths of the plain files below folder, links not followed.
std::vector<std::string> FilesBelow(const std::string& folder);

// The files below folder (other than except) that hold needle.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& needle,
                                      const std::string& except = {});

} // namespace secrettest
