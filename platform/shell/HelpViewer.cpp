// The help viewer over the "open" verb. See HelpViewer.h for the contract.
#include "platform/shell/HelpViewer.h"

#include "platform/core/MessageBox.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/shell/ShellOpen.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Turns a help command into a browser launch. ShowHelp drives the rest: it has HelpTopicAddress
// build the file address with its anchor, checks that the document exists, has WriteForwardingPage
// put a small redirecting page on disk and passes that page's address to ShellOpen. The address
// and the message boxes both get their path through AbsoluteDocument, so they name the same file
// as long as the disk does not change in between. Nothing is cached, so each call looks for the
// document afresh.
const char kCaption[] = "Help";

bool EndsWithHlp(const std::string& path) {
    // Without this check, size() - 4 would wrap around for a shorter path and substr would throw.
    if (path.size() < 4) {
        return false;
    }
    const std::string tail = path.substr(path.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'h' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'l' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'p';
}

std::string FileAddress(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index into hex for bytes above 0x7F.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 0x0F];
        }
    }
    return address;
}

std::string AbsoluteDocument(const std::string& helpFile) {
    const std::string document = FindHelpDocument(helpFile);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(document, error);
    // lexically_normal folds ".." by text alone and does not resolve symbolic links.
    return error ? document : absolute.lexically_normal().string();
}

// Text for an HTML attribute value in double quotes.
std::string AttributeText(const std::string& text) {
    std::string escaped;
    // One pass over the input, so the '&' of an entity just added is not escaped again.
    for (const char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '"')
            escaped += "&quot;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

std::string WriteForwardingPage(const std::string& folder, const std::string& address) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return {};
    const std::size_t hash = address.find('#');
    const std::string anchor = hash == std::string::npos ? "document" : address.substr(hash + 1);
    std::string name = "help-";
    // Different anchors can share a name: "a.b" and "a_b" both give help-a_b.html, and the later
    // page replaces the earlier.
    for (const unsigned char c : anchor)
        name += std::isalnum(c) || c == '-' ? static_cast<char>(c) : '_';
    const std::filesystem::path page = std::filesystem::path(folder) / (name + ".html");
    // Written beside the final page and renamed over it, so a browser does not load a half-written
    // page.
    const std::filesystem::path partial = page.string() + ".new";
    const std::string target = AttributeText(address);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            << "<meta http-equiv=\"refresh\" content=\"0; url=" << target << "\">"
            << "<title>Corvex Help</title></head>\n<body><p><a href=\"" << target
            << "\">Corvex Help</a></p></body></html>\n";
        // Flushing brings out write errors before the rename; a file that failed to open is caught
        // here too.
        if (!out.flush())
            return {};
    }
    std::filesystem::rename(partial, page, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return {};
    }
    return FileAddress(page.string());
}

std::string HelpDocumentPath(const std::string& helpFile) {
    if (EndsWithHlp(helpFile)) {
        return helpFile.substr(0, helpFile.size() - 4) + ".html";
    }
    return helpFile + ".html";
}

const char kInstalledHelpFolder[] = CORVEX_INSTALLED_HELP_FOLDER;

std::string FindHelpDocument(const std::string& helpFile) {
    const std::filesystem::path beside = HelpDocumentPath(helpFile);
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) {
        return beside.string();
    }
    // With "../share/corvex", /opt/bin/corvex.hlp leads to /opt/share/corvex/corvex.html. An
    // absolute folder would replace the parent path altogether.
    const std::filesystem::path installed =
        (beside.parent_path() / kInstalledHelpFolder / beside.filename()).lexically_normal();
    if (std::filesystem::is_regular_file(installed, error)) {
        return installed.string();
    }
    return beside.string();
}

std::string HelpTopicAddress(const std::string& helpFile, UINT command, std::uintptr_t data) {
    std::string anchor;
    switch (command) {
    case HELP_FINDER:
        anchor = "contents";
        break;
    case HELP_CONTENTS:
        anchor = "introduction";
        break;
    case HELP_CONTEXT:
        anchor = "ctx-" + std::to_string(data);
        break;
    default:
        return {};
    }
    return FileAddress(AbsoluteDocument(helpFile)) + "#" + anchor;
}

bool ShowHelp(HWND owner, const std::string& helpFile, UINT command, std::uintptr_t data) {
    // Handled first because HelpTopicAddress returns an empty address for HELP_QUIT, which below
    // means failure.
    if (command == HELP_QUIT) {
        return true;
    }
    const std::string address = HelpTopicAddress(helpFile, command, data);
    if (address.empty()) {
        return false;
    }
    const std::string document = AbsoluteDocument(helpFile);
    std::error_code error;
    if (!std::filesystem::is_regular_file(document, error)) {
        MessageBox(owner, "Cannot find the help file " + document + ".", kCaption,
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Openers that hand a file address on as a path drop its #fragment, so
    // the browser is given a page of ours that forwards to the anchor.
    const std::string forwarding = WriteForwardingPage(locations::UsableRuntimeDir(), address);
    // As with ShellExecute, results up to 32 are errors.
    if (ShellOpen(owner, forwarding.empty() ? address : forwarding) <= 32) {
        MessageBox(owner, "Unable to start a browser for the help file " + document + ".", kCaption,
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
