// Reading the command line: the requests before the start, and the session's
// switch among what the toolkit leaves.
#include "app/CCorvexCmdLineInfo.h"

#include "platform/ui/ToolkitOptions.h"

#include <cstring>
#include <string_view>

namespace {

// The ranges are spelled out so that the result does not depend on the locale; bytes of non-ASCII
// UTF-8 characters fall outside all three.
bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether word (the argument without its switch character) is written as an
// option name: see ReadCommandLine.
bool IsOptionName(std::string_view word) {
    // Only the part before '=' is judged: "port=5" is tested as "port", and "=5" has an empty name
    // and is refused. "home/me/x.txt" fails at its first slash, which keeps paths from counting as
    // options.
    const std::string_view name = word.substr(0, word.find('='));
    if (name.empty() || !(IsAsciiLetterOrDigit(name[0]) || name[0] == '?'))
        return false;
    for (const char c : name)
        if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '_' && c != '?')
            return false;
    return true;
}

} // namespace

void CCorvexCmdLineInfo::ParseParam(const char* param, BOOL isFlag, BOOL /*isLast*/) {
    if (isFlag && std::strcmp(param, "config") == 0)
        configRequested = true;
}

void ParseCommandLine(int argc, char** argv, CCorvexCmdLineInfo& info) {
    if (argv == nullptr)
        return;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        const BOOL isFlag = arg[0] == '/' || arg[0] == '-';
        // A switch written with two dashes ("--config") loses both.
        const int skip = !isFlag ? 0 : (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0') ? 2 : 1;
        // "--config" skips two characters and "/config" one, so both arrive as "config". A bare
        // "--" skips one and arrives as "-", and a lone "-" arrives as an empty string.
        info.ParseParam(arg + skip, isFlag, i == argc - 1);
    }
}

CommandLineReading ReadCommandLine(int argc, char** argv) {
    CommandLineReading reading;
    if (argv == nullptr)
        return reading;
    // The loop below uses this count instead of argc, so the look-ahead for a NAME never lands on
    // a nullptr entry.
    int count = 0; // the arguments up to the first nullptr entry
    while (count < argc && argv[count] != nullptr)
        ++count;
    bool help = false, version = false, explain = false, signIn = false, file = false,
         device = false;
    for (int i = 1; i < count; ++i) {
        if (const int length = ToolkitOptionLength(count, argv, i); length > 0) {
            // The loop's own ++i makes the last step: an option of length 2 at index 3 moves i to
            // 4, and the next round reads 5.
            i += length - 1;
            continue;
        }
        const std::string_view arg = argv[i];
        bool unknown = false;
        // A bare "--" fails the size test and goes to the branch below, where its word "-" is no
        // option name and is ignored.
        if (arg.starts_with("--") && arg.size() > 2) {
            const std::string_view word = arg.substr(2);
            if (word == "help")
                help = true;
            else if (word == "version")
                version = true;
            else if (word == "explain")
                explain = true;
            else if (word == "sign-in" && i + 1 < count) {
                // The NAME is consumed here and not examined as an option, so "--sign-in --help"
                // signs in under the name "--help" and asks for no help.
                signIn = true;
                reading.signInName = argv[++i];
            } else if (word == "sign-in")
                reading.nameMissing = true;
            else if (word == "file")
                file = true;
            else if (word == "device")
                device = true;
            else
                unknown = word != "config";
        } else if (arg.starts_with('-') || arg.starts_with('/')) {
            // Only "config" is accepted with a single switch character; "-help" is an option name
            // and so is reported as unknown.
            const std::string_view word = arg.substr(1);
            unknown = word != "config" && IsOptionName(word);
        }
        if (unknown && reading.unknown.empty())
            reading.unknown = std::string(arg);
    }
    // Checked after the loop because the order is free: "--file --sign-in NAME" is valid. An
    // unknown option found in the loop is kept in preference to these two, and "--file" is
    // reported before "--device".
    if (file && !signIn && reading.unknown.empty())
        reading.unknown = "--file";
    if (device && !signIn && reading.unknown.empty())
        reading.unknown = "--device";
    reading.signInFile = file;
    reading.signInDevice = device;
    if (!reading.unknown.empty() || reading.nameMissing)
        reading.request = CommandLineRequest::Misuse;
    else if (help)
        reading.request = CommandLineRequest::Help;
    else if (version)
        reading.request = CommandLineRequest::Version;
    else if (signIn)
        reading.request = CommandLineRequest::SignIn;
    else if (explain)
        reading.request = CommandLineRequest::Explain;
    return reading;
}
