// The command line: only the exact word "config" after '/', '-' or "--" asks
// for the configuration session, and it is found among what the toolkit leaves
// of the arguments, whatever they were. Before that, the whole command line is
// read for the requests that start nothing (--help, --version, --explain) and
// for options the program does not know, stepping over the toolkit's options
// as the toolkit itself takes them.
#include "app/CCorvexCmdLineInfo.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/ToolkitOptions.h"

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
        {"double dash", {"--config"}, true},
        {"double dash in capitals", {"--CONFIG"}, false},
        {"three dashes", {"---config"}, false},
        {"slash and dash", {"/-config"}, false},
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

CommandLineReading Read(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "corvex";
    argv.push_back(program.data());
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return ReadCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

const char* RequestName(CommandLineRequest request) {
    switch (request) {
    case CommandLineRequest::Start:
        return "start";
    case CommandLineRequest::Help:
        return "help";
    case CommandLineRequest::Version:
        return "version";
    case CommandLineRequest::Explain:
        return "explain";
    case CommandLineRequest::SignIn:
        return "sign-in";
    case CommandLineRequest::Misuse:
        return "misuse";
    }
    return "?";
}

TEST(CommandLine, RequestsThatStartNothingAndUnknownOptionsAreFoundBeforeTheStart) {
    using R = CommandLineRequest;
    const std::string huge(100000, 'x');
    const struct {
        const char* name;
        std::vector<std::string> args;
        R expected;
        std::string unknown; // the option named in the usage line
    } cases[] = {
        {"no arguments", {}, R::Start, ""},
        {"help", {"--help"}, R::Help, ""},
        {"version", {"--version"}, R::Version, ""},
        {"explain", {"--explain"}, R::Explain, ""},
        {"the session's switches", {"-config", "/config", "--config"}, R::Start, ""},
        {"words and paths are ignored as before",
         {"config", "file", "/home/me/x.txt", "-x.y", "/", "-", "--"},
         R::Start,
         ""},
        {"text that is no option name", {"-\xc3\x28", "/\xe2\x82", "-+", "-=x"}, R::Start, ""},
        {"an unknown long option", {"--bogus"}, R::Misuse, "--bogus"},
        {"a request with a value", {"--help=all"}, R::Misuse, "--help=all"},
        {"the switch with a value", {"--config=yes"}, R::Misuse, "--config=yes"},
        {"a long option in capitals", {"--HELP"}, R::Misuse, "--HELP"},
        {"an unknown short option", {"-x"}, R::Misuse, "-x"},
        {"an unknown slash option", {"/x"}, R::Misuse, "/x"},
        {"the question mark", {"/?"}, R::Misuse, "/?"},
        {"the switch in capitals", {"/CONFIG"}, R::Misuse, "/CONFIG"},
        {"the switch in mixed case", {"-Config"}, R::Misuse, "-Config"},
        {"a longer word", {"/configure"}, R::Misuse, "/configure"},
        {"an option of 100,000 characters", {"-" + huge}, R::Misuse, "-" + huge},
        {"the first unknown option is named", {"-config", "--one", "-two"}, R::Misuse, "--one"},
        {"an unknown option wins over every request",
         {"--help", "--explain", "-x"},
         R::Misuse,
         "-x"},
        {"help wins over version and explain", {"--explain", "--version", "--help"}, R::Help, ""},
        {"version wins over explain", {"--explain", "--version"}, R::Version, ""},
        {"a request wins over the switch", {"-config", "--explain"}, R::Explain, ""},
        // The toolkit's options, with their values, are the toolkit's.
        {"sign-in with a name", {"--sign-in", "Home"}, R::SignIn, ""},
        {"sign-in takes the next argument whatever it is", {"--sign-in", "--help"}, R::SignIn, ""},
        {"sign-in with the file", {"--file", "--sign-in", "shared:Office"}, R::SignIn, ""},
        {"sign-in without a name", {"--sign-in"}, R::Misuse, ""},
        {"the file alone", {"--file"}, R::Misuse, "--file"},
        {"the device grant alone", {"--device"}, R::Misuse, "--device"},
        {"help wins over sign-in", {"--sign-in", "Home", "--help"}, R::Help, ""},
        {"sign-in wins over explain", {"--explain", "--sign-in", "Home"}, R::SignIn, ""},
        {"toolkit options with values",
         {"-platform", "offscreen", "-style", "fusion", "--qwindowtitle", "T", "-session", "s1"},
         R::Start,
         ""},
        {"toolkit options without values", {"-reverse", "--widgetcount", "-nograb"}, R::Start, ""},
        {"toolkit options written with a value",
         {"-stylesheet=x.qss", "-platform=offscreen"},
         R::Start,
         ""},
        {"X11 options",
         {"-display", ":0", "-name", "relay", "--title", "T", "-dograb"},
         R::Start,
         ""},
        {"a toolkit option's value is never ours",
         {"-stylesheet", "--bogus", "-style", "--help"},
         R::Start,
         ""},
        {"a toolkit option without its value at the end", {"--version", "-style"}, R::Version, ""},
        {"a request after toolkit options",
         {"-platform", "offscreen", "--explain"},
         R::Explain,
         ""},
        {"toolkit option names are exact", {"-Platform", "offscreen"}, R::Misuse, "-Platform"},
    };
    for (const auto& c : cases) {
        const CommandLineReading reading = Read(c.args);
        EXPECT_STREQ(RequestName(c.expected), RequestName(reading.request)) << c.name;
        EXPECT_EQ(c.unknown, reading.unknown) << c.name;
    }
}

// The name after --sign-in is taken as given, whatever it looks like, and
// --file goes with it wherever it stands; without a name nothing is asked.
TEST(CommandLine, SignInTakesTheNextArgumentAsItsName) {
    const struct {
        std::vector<std::string> args;
        std::string name;
        bool file, nameMissing, device = false;
    } cases[] = {
        {{"--sign-in", "Home DSL"}, "Home DSL", false, false},
        {{"--sign-in", "shared:Office", "--file"}, "shared:Office", true, false},
        {{"--file", "--sign-in", "-platform"}, "-platform", true, false},
        {{"-platform", "offscreen", "--sign-in"}, "", false, true},
        {{"--device", "--sign-in", "Cloud"}, "Cloud", false, false, true},
        {{"--sign-in", "Cloud", "--file", "--device"}, "Cloud", true, false, true},
    };
    for (const auto& c : cases) {
        const CommandLineReading reading = Read(c.args);
        EXPECT_EQ(c.name, reading.signInName) << c.args.back();
        EXPECT_EQ(c.file, reading.signInFile) << c.args.back();
        EXPECT_EQ(c.device, reading.signInDevice) << c.args.back();
        EXPECT_EQ(c.nameMissing, reading.nameMissing) << c.args.back();
    }
}

TEST(CommandLine, ReadingStopsAtTheFirstMissingArgument) {
    std::string program = "corvex", help = "--help", bogus = "--bogus";
    char* argv[] = {program.data(), help.data(), nullptr, bogus.data()};
    EXPECT_EQ(CommandLineRequest::Help, ReadCommandLine(4, argv).request);
    EXPECT_EQ(CommandLineRequest::Start, ReadCommandLine(0, nullptr).request);
}

// What the real toolkit leaves of {option, value, "operand"} when it starts
// offscreen, counted in a child process: the number of arguments that remain
// after the program's name, or -1 when the child failed.
int RemainAfterTheToolkit(const std::string& option, const std::string& value) {
    std::string program = "corvex", first = option, second = value, operand = "operand";
    char* argv[] = {program.data(), first.data(), second.data(), operand.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        CWinApp app;
        if (!StartFramework(4, argv))
            ::_exit(100);
        const int remain = app.argc - 1;
        StopFramework();
        ::_exit(remain);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

TEST(CommandLine, TheToolkitsOptionsAreSteppedOverAsTheToolkitTakesThem) {
    // Every option the toolkit takes on any platform, in both spellings, each
    // with a value it accepts if it takes one. The options of the X11 display
    // are not taken offscreen and cannot be compared here.
    const struct {
        const char* name;
        const char* value;
    } options[] = {
        {"platform", "offscreen"},   {"platformpluginpath", "/nonexistent"},
        {"platformtheme", "none"},   {"plugin", "nonexistent"},
        {"qwindowgeometry", "1x1"},  {"qwindowicon", "/nonexistent.png"},
        {"qwindowtitle", "T"},       {"session", "s1"},
        {"style", "nonexistent"},    {"stylesheet", "/nonexistent.qss"},
        {"qmljsdebugger", "port:1"}, {"reverse", "value"},
        {"widgetcount", "value"},    {"testability", "value"},
    };
    for (const auto& option : options) {
        for (const std::string dashes : {"-", "--"}) {
            const std::string written = dashes + option.name;
            std::string first = written, value = option.value, operand = "operand";
            char* argv[] = {first.data(), value.data(), operand.data()};
            const int stepped = ToolkitOptionLength(3, argv, 0);
            EXPECT_GT(stepped, 0) << written;
            EXPECT_EQ(3 - stepped, RemainAfterTheToolkit(written, option.value)) << written;
        }
    }
}

} // namespace
