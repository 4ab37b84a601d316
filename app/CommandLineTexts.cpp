// The terminal texts of the corvex command.
#include "app/CommandLineTexts.h"

#include "General/KyVersionInfo.h"
#include "app/CCorvexApp.h"

namespace {

constexpr std::size_t kLongestShownOption = 60; // characters of an unknown option shown

// HelpText, UsageLine and SignInNameMissingLine all quote this one synopsis, so they cannot
// disagree. The option list in HelpText is separate text: an option added or renamed has to be
// changed in both places.
constexpr char kSynopsis[] =
    "corvex [-config | --config | --explain | --sign-in NAME [--file] [--device] | --help | "
    "--version]";
// The two error lines and the synopsis spell the command name out themselves, so a change here
// does not reach them.
constexpr char kCommand[] = "corvex";

} // namespace

// The result is never empty: a version record that cannot be loaded and one with an empty title
// both end in the command name, so a line built on it, such as HeadlessStartLine, always starts
// with a name.
std::string ProgramTitle() {
    KyVersionInfo version;
    const std::string title = version.LoadFile(GetModulePath()) ? version.ProductTitle() : "";
    return title.empty() ? kCommand : title;
}

// Ends with its own line break, unlike UsageLine, SignInNameMissingLine and HeadlessStartLine.
std::string HelpText() {
    return "Usage: " + std::string(kSynopsis) +
           "\n"
           "A local mail relay: the mail programs of this machine send their mail to it,\n"
           "and it passes each connection on to the outgoing mail server of a provider,\n"
           "the one chosen in its window or, with Auto Select, the one whose rule matches\n"
           "the network this machine is on now.\n"
           "\n"
           "  -config, /config, --config  open the setup sheet, or ask the running Corvex\n"
           "                              to open its own\n"
           "  --explain                   print what Auto Select would choose now and why,\n"
           "                              without starting the relay\n"
           "  --sign-in NAME              keep the password of your provider NAME (of the\n"
           "                              shared provider NAME: shared:NAME) in the keyring;\n"
           "                              asked for on the terminal, or read as one line\n"
           "                              from standard input\n"
           "                              (an OAuth 2.0 provider: sign in through the\n"
           "                              browser, or without a display by a code entered\n"
           "                              on any device, and keep the sign-in)\n"
           "  --sign-in NAME --file       the same where no keyring answers: keep it in a\n"
           "                              file only you can read\n"
           "  --sign-in NAME --device     OAuth 2.0: sign in by a code entered on any device\n"
           "                              even where there is a display\n"
           "  --help                      print this text\n"
           "  --version                   print the version\n"
           "\n"
           "Without an option Corvex starts the relay: with its window where there is a\n"
           "display, alone where there is none (Ctrl+C or SIGTERM ends it). The toolkit's\n"
           "own options (-platform NAME, -style NAME, -display DISPLAY ...) are taken by\n"
           "the toolkit, arguments without a switch character are ignored, and any other\n"
           "option ends Corvex with one line of usage and status 2.\n"
           "\n"
           "Exit status: 0 done, 1 Corvex could not start (--sign-in: the password could\n"
           "not be kept, or the sign-in did not succeed), 2 wrong usage (--sign-in: no\n"
           "such provider, or one that takes no password).\n"
           "See corvex(1), and the user guide (F1 in any window of Corvex).\n";
}

std::string VersionText() {
    return FormatVersionText(GetModulePath(), kCommand, false);
}

std::string UsageLine(const std::string& unknown) {
    std::string shown;
    for (const char c : unknown.substr(0, kLongestShownOption))
        shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    // Tests the full argument, since shown never exceeds the limit here: 60 bytes appear whole, 61
    // appear as the first 60 and the dots.
    if (unknown.size() > kLongestShownOption)
        shown += "...";
    return "corvex: unknown option \"" + shown + "\"; usage: " + kSynopsis;
}

std::string SignInNameMissingLine() {
    // One operand of the first + must be a std::string, because two character arrays cannot be
    // added.
    return std::string("corvex: --sign-in needs the name of a provider; usage: ") + kSynopsis;
}

// Returns the line without a line break, which RelayListening adds before writing it to stderr.
// With no product title and port 2525 it begins "corvex: relaying on port 2525".
std::string HeadlessStartLine(UINT port) {
    return ProgramTitle() + ": relaying on port " + std::to_string(port) +
           " (no display; Ctrl+C or SIGTERM ends it)";
}
