// The command line: only the exact word "config" after '/' or '-' asks for the
// configuration session, and it is found among what the toolkit leaves of the
// arguments, whatever they were.
#include "app/CCorvexCmdLineInfo.h"
#include "platform/ui/CWinApp.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// What a start makes of args: the real framework is started offscreen on them,
// as the program's start does, and the command line parsed from what the
// application object holds then. Each case runs in a child process of its own,
// so that a crash is seen as one and the toolkit starts afresh. The child's
// exit status is 1 when the session was requested, 0 when not; anything else
// (a signal above all) is a fault.
int StartWith(std::vector<std::string> args, bool withProgramName = true) {
    std::vector<char*> argv;
    std::string program = "corvex";
    if (withProgramName)
        argv.push_back(program.data());
    for (std::string& arg : args)
        argv.push_back(arg.data());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        CWinApp app;
        if (!StartFramework(argc, argv.data()))
            ::_exit(2);
        CCorvexCmdLineInfo info;
        ParseCommandLine(app.argc, app.argv, info);
        StopFramework();
        ::_exit(info.configRequested ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Repeated(std::size_t count, const std::vector<std::string>& unit) {
    std::vector<std::string> args;
    while (args.size() < count)
        args.insert(args.end(), unit.begin(), unit.end());
    return args;
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
}

TEST(CommandLine, WhatTheToolkitLeavesIsParsedAndNoArgumentListCrashesTheStart) {
    const std::string huge(100000, 'x');
    const struct {
        const char* name;
        std::vector<std::string> args;
        int expected; // 1: the session is asked for, 0: a normal start
    } cases[] = {
        {"no arguments", {}, 0},
        {"slash", {"/config"}, 1},
        {"dash", {"-config"}, 1},
        {"the bare word", {"config"}, 0},
        {"one argument of 100,000 characters", {"-" + huge}, 0},
        {"the switch after one of 100,000 characters", {"/" + huge, "/config"}, 1},
        {"invalid UTF-8", {"\xff\xfe", "-\xc3\x28", "/\xe2\x82", "\x80onfig"}, 0},
        {"the switch after invalid UTF-8", {"\xc0\xaf", "-config", "\xed\xa0\x80"}, 1},
        {"5,000 arguments", Repeated(5000, {"-x", "file"}), 0},
        {"the switch after 5,000 arguments", With(Repeated(5000, {"/other"}), "-config"), 1},
        {"5,000 toolkit options", Repeated(5000, {"-stylesheet", "none.qss", "-reverse"}), 0},
        {"the switch after 5,000 toolkit options",
         With(Repeated(5000, {"-qwindowgeometry", "10x10+0+0"}), "/config"), 1},
        // Every option the toolkit takes out, with its value and without it.
        {"-stylesheet with its value", {"-stylesheet", "/nonexistent/x.qss"}, 0},
        {"-stylesheet= with its value", {"-stylesheet=/nonexistent/x.qss", "-config"}, 1},
        {"-stylesheet without its value", {"-stylesheet"}, 0},
        {"-platformpluginpath with its value", {"-platformpluginpath", "/nonexistent"}, 0},
        {"-platformpluginpath without its value", {"-platformpluginpath"}, 0},
        {"-qwindowgeometry with its value", {"-qwindowgeometry", "640x480+10+10"}, 0},
        {"-qwindowgeometry with a bad value", {"-qwindowgeometry", "not a geometry"}, 0},
        {"-qwindowgeometry without its value", {"-qwindowgeometry"}, 0},
        {"-qwindowtitle with and without", {"-qwindowtitle", "T", "-qwindowtitle"}, 0},
        {"-qwindowicon with and without", {"-qwindowicon", "/nonexistent.png", "-qwindowicon"}, 0},
        {"-platform with its value", {"-platform", "offscreen"}, 0},
        {"-platform without its value", {"-platform"}, 0},
        {"-platformtheme with and without", {"-platformtheme", "none", "-platformtheme"}, 0},
        {"-plugin with and without", {"-plugin", "nonexistent", "-plugin"}, 0},
        {"-style with and without", {"-style", "nonexistent", "-style"}, 0},
        {"-session with and without", {"-session", "s1", "-session"}, 0},
        {"options without values", {"-reverse", "-widgetcount", "-nograb", "-dograb"}, 0},
        {"-qmljsdebugger", {"-qmljsdebugger=port:1", "-qmljsdebugger"}, 0},
        {"the switch between toolkit options",
         {"-stylesheet", "x.qss", "/config", "-platformpluginpath", "/nonexistent",
          "-qwindowgeometry", "1x1"},
         1},
        {"the switch after an option without its value", {"-reverse", "-config", "-style"}, 1},
        // A toolkit option takes the next argument as its value, whatever it is.
        {"the switch as an option's value", {"-stylesheet", "-config"}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, StartWith(c.args)) << c.name;
    // A start without even the program's name (argc 0) is still a normal start.
    EXPECT_EQ(0, StartWith({}, false)) << "no program name";
}

} // namespace
