// The command line of a start, read twice.
//
// First, as the program received it and before anything starts, for the
// requests that start nothing (ReadCommandLine): --help, --version, --explain,
// --sign-in NAME (with --file, --device), or an option the program does not know. The toolkit's own
// options and their values (platform/ui/ToolkitOptions.h) are stepped over there.
//
// Then, for a start, from what the toolkit leaves of it (ParseCommandLine): the
// switch "config" (after "/" or "-", letters in exactly this case, or written
// "--config") asks for the configuration session instead of a normal start.
// Every other argument is ignored there.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

class CCorvexCmdLineInfo {
public:
    virtual ~CCorvexCmdLineInfo() = default;

    // Called for each argument in order. param is the argument without its
    // switch character when isFlag is TRUE; isLast marks the final argument.
    virtual void ParseParam(const char* param, BOOL isFlag, BOOL isLast);

    bool configRequested = false; // a "config" switch was given
};

// Hands every argument after the program's name to info.ParseParam: an
// argument that starts with '/' or '-' is a switch, passed without that
// character ("--word" without both dashes). It stops at the first nullptr entry
// even if argc counts further.
void ParseCommandLine(int argc, char** argv, CCorvexCmdLineInfo& info);

// What the command line asks for before anything starts.
enum class CommandLineRequest {
    Start,   // start as usual (the session or the relay, see ParseCommandLine)
    Help,    // --help: print the help text, exit 0
    Version, // --version: print the version, exit 0
    Explain, // --explain: print what Auto Select would choose now, exit 0
    SignIn,  // --sign-in NAME: keep the provider's secret (app/SignInCommand.h)
    Misuse,  // an unknown option: one line of usage on standard error, exit 2
};

struct CommandLineReading {
    CommandLineRequest request = CommandLineRequest::Start;
    std::string unknown;       // Misuse: the first unknown option, as given
    bool nameMissing = false;  // Misuse: --sign-in came last, without its NAME
    std::string signInName;    // SignIn: NAME as given ("shared:" included)
    bool signInFile = false;   // SignIn: --file was given as well
    bool signInDevice = false; // SignIn: --device was given as well
};

// Reads every argument after the program's name (up to argc, or the first
// nullptr entry):
//   - a toolkit option, with its value when it takes one, is stepped over;
//   - "--help", "--version", "--explain" are requests, and "--config" is the
//     session's switch;
//   - "--sign-in" is a request whose NAME is the next argument, whatever it
//     is; "--file" and "--device" go with it (alone each is unknown), and --sign-in without
//     a NAME is Misuse;
//   - "-config" and "/config" are the session's switch, as always;
//   - any other "--word", and any other "-word" or "/word" whose word is an
//     option name (an ASCII letter, digit or '?' followed by letters, digits,
//     '-', '_' or '?', up to the end or an '='), is unknown;
//   - everything else is ignored as before: words without a switch character,
//     "-" or "/" or "--" alone, paths such as "/home/me/x.txt", and text that
//     is no option name.
// Any unknown option makes it Misuse; else --help wins over --version,
// --version over --sign-in, and --sign-in over --explain; else Start.
CommandLineReading ReadCommandLine(int argc, char** argv);
