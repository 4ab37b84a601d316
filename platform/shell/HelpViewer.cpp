// The help viewer over the "open" verb. See HelpViewer.h for the contract.
#include "platform/shell/HelpViewer.h"

#include "platform/core/MessageBox.h"
#include "platform/shell/ShellOpen.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

const char kCaption[] = "Help";

bool EndsWithHlp(const std::string& path) {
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
    return error ? document : absolute.lexically_normal().string();
}

} // namespace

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
    if (ShellOpen(owner, address) <= 32) {
        MessageBox(owner, "Unable to start a browser for the help file " + document + ".", kCaption,
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
