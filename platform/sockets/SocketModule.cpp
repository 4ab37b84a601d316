// Choosing, finding and loading the socket library (see SocketModule.h).
#include "platform/sockets/SocketModule.h"

#include "platform/core/Environment.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#ifndef CORVEX_SOCKET_LIBRARY_FILE
#error "the build defines CORVEX_SOCKET_LIBRARY_FILE, the library's file name"
#endif

namespace sockmod {

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The running executable's path, resolved; empty when it cannot be read.
std::string ExecutablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The path without "." and ".." parts and links; path itself when that fails.
std::string Resolved(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Whether path (resolved) lies inside folder.
bool IsInside(const std::string& path, const std::string& folder) {
    const std::string root = Resolved(folder) + "/";
    return path.compare(0, root.size(), root) == 0;
}

} // namespace

std::string ChooseSocketLibrary() {
    struct utsname system {};
    if (::uname(&system) != 0) {
        return {}; // the version cannot be read: no library
    }
    if (std::string(system.sysname) == "Linux") {
        return CORVEX_SOCKET_LIBRARY_FILE;
    }
    return {};
}

std::string LocateSocketLibrary(const std::string& fileName) {
    if (const std::string chosen = environment::Override("CORVEX_SOCKET_LIBRARY");
        !chosen.empty()) {
        return IsFile(chosen) ? chosen : std::string();
    }
    if (fileName.empty()) {
        return {};
    }
    // An elevated process loads code only from the installed library folder:
    // a copy of the program, or the folder beside it, may be anyone's.
    const std::string executable = environment::Elevated() ? std::string() : ExecutablePath();
    if (!executable.empty()) {
        if (const std::string beside = FolderOf(executable) + "/" + fileName; IsFile(beside)) {
            return beside;
        }
#ifdef CORVEX_BUILD_TREE
        // Programs and tests run from the build tree use the library built with them.
        if (IsInside(executable, CORVEX_BUILD_TREE)) {
            if (const std::string built = std::string(CORVEX_BUILD_LIBRARY_DIR) + "/" + fileName;
                IsFile(built)) {
                return built;
            }
        }
#endif
        // An installation moved as a whole keeps the library at the same place
        // relative to the program.
        const std::string relative =
            FolderOf(executable) + "/" + CORVEX_INSTALL_LIBRARY_RELATIVE + "/" + fileName;
        if (IsFile(relative)) {
            return Resolved(relative);
        }
    }
    if (const std::string installed = std::string(CORVEX_INSTALL_LIBRARY_DIR) + "/" + fileName;
        IsFile(installed)) {
        return installed;
    }
    return {};
}

std::string InstalledSocketLibrary(const std::string& fileName) {
    return std::string(CORVEX_INSTALL_LIBRARY_DIR) + "/" + fileName;
}

void* LoadModule(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void UnloadModule(void* module) {
    if (module != nullptr) {
        ::dlclose(module);
    }
}

void* FindSocketEntryPoint(void* module, const char* name) {
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    const std::string exported = std::string("ws_") + name;
    return ::dlsym(module, exported.c_str());
}

} // namespace sockmod
