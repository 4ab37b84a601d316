// The checks main makes before anything starts (see StartChecks.h).
#include "app/StartChecks.h"

#include "platform/core/Environment.h"
#include "platform/core/ShownText.h"
#include "platform/sockets/SocketModule.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The file of a style-sheet option at argv[i], with its argument; nullptr
// when argv[i] is no such option.
const char* StyleSheetOption(int argc, char** argv, int i) {
    std::string_view word(argv[i]);
    // The double dash is tested first: it also starts with a single one, and stripping just that
    // would leave "-stylesheet", which matches nothing below.
    if (word.starts_with("--"))
        word.remove_prefix(2);
    else if (word.starts_with("-"))
        word.remove_prefix(1);
    else
        return nullptr;
    // When the option is the last word there is no file to check, so it is treated like no option
    // at all.
    if (word == "stylesheet")
        return i + 1 < argc ? argv[i + 1] : nullptr;
    // The result points into argv itself, so it is zero-terminated and outlives word. For
    // "--stylesheet=a.qss" the lengths 18 - 16 give the 2 dashes, and 11 more skip "stylesheet=".
    if (word.starts_with("stylesheet="))
        return argv[i] + (std::strlen(argv[i]) - word.size()) + std::strlen("stylesheet=");
    return nullptr;
}

// Whether path is a regular file of at most kLongestStyleSheet bytes that opens
// for reading. Opened without waiting: a FIFO would otherwise hold the start.
bool UsableStyleSheet(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer is about the very file that was
    // opened. info is read only after fstat succeeded; exactly 1048576 bytes still pass.
    const bool usable =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLongestStyleSheet;
    ::close(fd);
    return usable;
}

} // namespace

void ClearLoaderVariablesIfElevated() {
    if (!environment::Elevated())
        return;
    std::string names;
    for (const std::string& name : environment::ClearLoaderVariables())
        names += (names.empty() ? "" : ", ") + name;
    // An elevated start prints its line even when nothing had to be cleared.
    if (names.empty())
        names = "none was set";
    std::fprintf(stderr, "%s\n",
                 EscapeUnshown(FormatResourceString(IDS_ELEVATED_CLEARED, names)).c_str());
    std::fflush(stderr);
}

// Stops at the first style sheet that fails, so at most one refusal is reported.
std::string StyleSheetRefusal(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* path = StyleSheetOption(argc, argv, i);
        if (path && !UsableStyleSheet(path))
            return EscapeUnshown(FormatResourceString(IDS_STYLE_SHEET_REFUSED, path));
    }
    return {};
}

std::string PlatformFailureText(const std::string& platform) {
    return EscapeUnshown(FormatResourceString(IDS_PLATFORM_FAILED, platform));
}

std::string PortHelperPath() {
    const std::string library = sockmod::LocateSocketLibrary(sockmod::ChooseSocketLibrary());
    const auto slash = library.rfind('/');
    // The slash is kept: "/opt/x/lib.so" gives "/opt/x/". A library path without a slash, or an
    // empty one, leaves the bare helper name.
    const std::string folder =
        slash == std::string::npos ? std::string() : library.substr(0, slash + 1);
    return folder + "corvex-bind";
}

std::string MissingSocketLibrary() {
    const std::string fileName = sockmod::ChooseSocketLibrary();
    // No chosen file name means that there is nothing to miss, which reads the same as found.
    if (fileName.empty() || !sockmod::LocateSocketLibrary(fileName).empty())
        return {};
    const std::string chosen = environment::Override("CORVEX_SOCKET_LIBRARY");
    return chosen.empty() ? sockmod::InstalledSocketLibrary(fileName) : chosen;
}
