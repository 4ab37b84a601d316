// The command line: only the exact word "config" after '/' or '-' asks for the
// configuration session.
#include "app/CCorvexCmdLineInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool ConfigRequested(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "corvex";
    argv.push_back(program.data());
    for (std::string& arg : args)
        argv.push_back(arg.data());
    CCorvexCmdLineInfo info;
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
    return info.configRequested;
}

TEST(CommandLine, OnlyTheExactConfigSwitchRequestsTheSession) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool expected;
    } cases[] = {
        {"no arguments", {}, false},
        {"slash", {"/config"}, true},
        {"dash", {"-config"}, true},
        {"among others", {"-x", "file", "/config", "/other"}, true},
        {"capitals", {"/CONFIG"}, false},
        {"mixed case", {"-Config"}, false},
        {"without switch character", {"config"}, false},
        {"double dash", {"--config"}, false},
        {"longer word", {"/configure"}, false},
        {"shorter word", {"/conf"}, false},
        {"switch character alone", {"/", "-"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ConfigRequested(c.args)) << c.name;
}

} // namespace
