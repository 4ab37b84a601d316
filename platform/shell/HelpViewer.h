// The help viewer. The program's help file is an HTML document: the help path
// the framework gives (the executable's path with ".hlp") names it with ".html"
// in place of ".hlp", beside the executable in a build tree, or under the
// installed data folder (share/corvex/ beside bin/) once installed. The viewer
// opens it in the user's browser through the shell's "open" verb (ShellOpen.h),
// at the anchor of the topic asked for:
//
//   HELP_FINDER         the table of contents      file:///.../corvex.html#contents
//   HELP_CONTENTS       the default topic          file:///.../corvex.html#introduction
//   HELP_CONTEXT, n     the topic of context n     file:///.../corvex.html#ctx-<n in decimal>
//   HELP_QUIT           the program needs no more help
//
// So a help document holds elements with the ids "contents", "introduction"
// and "ctx-<n>" for each context number the program asks for.
//
// The browser is not handed that address itself: openers that pass a file
// address on as a path drop its "#fragment", and the document would open at
// its top. It gets a small page written to the runtime folder instead, one per
// anchor, that forwards to the address with its anchor; where no runtime
// folder can be used, the address itself.
#pragma once

#include "platform/ui/UiTypes.h" // HELP_CONTEXT, HELP_QUIT, HELP_CONTENTS, HELP_FINDER

#include <cstdint>
#include <string>

// The HTML document for a help path: a final ".hlp" (any letter case) is
// replaced by ".html"; a path without it gets ".html" appended.
std::string HelpDocumentPath(const std::string& helpFile);

// The installed data folder relative to the executable's folder, as the build
// was configured to install ("../share/corvex" for bin/ and share/).
extern const char kInstalledHelpFolder[];

// The document the viewer opens for a help path: HelpDocumentPath(helpFile)
// when that is a regular file (a program run from its build tree), else the
// document of the same name in kInstalledHelpFolder beside the help path's
// folder, when that is one (an installed program). When neither exists, the
// first, so that the user is told the path beside the executable.
std::string FindHelpDocument(const std::string& helpFile);

// The address the viewer opens for a command: a "file://" address of the
// absolute path of FindHelpDocument(helpFile) (bytes other than letters, digits, "-._~/" written
// as %XX) with the command's anchor. Empty for HELP_QUIT and unknown commands.
std::string HelpTopicAddress(const std::string& helpFile, UINT command, std::uintptr_t data);

// Writes folder/help-<anchor>.html (the anchor's bytes other than letters,
// digits and "-" as "_"), a page that forwards to address at once and links
// to it, replacing one there before; its "file://" address, or empty when the
// folder is not there or the page cannot be written.
std::string WriteForwardingPage(const std::string& folder, const std::string& address);

// Carries out a help command for the window `owner`. Returns true when the
// document was handed to the browser (or, for HELP_QUIT, always). Returns
// false for an unknown command, and, with a message box (caption "Help")
// naming the document, when the document does not exist or no browser could
// be started for it.
//
// HELP_QUIT has nothing to close: the browser is the user's own program and
// stays open with whatever the user is reading.
bool ShowHelp(HWND owner, const std::string& helpFile, UINT command, std::uintptr_t data);

// Makes ShowHelp the viewer behind the framework's CWinApp::WinHelp, with the
// application's main window as the owner of its boxes.
void InstallShellHelpViewer();
