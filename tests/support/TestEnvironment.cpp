/*
 * Keeps the path of this process's temporary folder in one file-local string, from which the other
 * functions build their answers. Prepare has to run first: while the string is empty, PathIn
 * yields paths relative to the current folder. Cleanup empties the string again, so a second call
 * does nothing.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testenv {
namespace {

std::string root;

} // namespace

const std::string& Root() {
    return root;
}

std::string PathIn(const std::string& relative) {
    // An absolute argument would replace the root instead of extending it. Only the parent is
    // created: for "tls/pki" that is tls, and pki is left to the caller.
    fs::path p = fs::path(root) / relative;
    fs::create_directories(p.parent_path());
    return p.string();
}

std::string SourceDir() {
    return CORVEX_SOURCE_DIR;
}
std::string BinaryDir() {
    return CORVEX_BINARY_DIR;
}

void Prepare() {
    std::string pattern = (fs::temp_directory_path() / "corvex-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern's own buffer, so pattern then holds
    // the real path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make the test folder " + pattern);
    root = pattern;
    fs::create_directories(fs::path(root) / "tmp");
    fs::create_directories(fs::path(root) / "run");
    fs::create_directories(fs::path(root) / "autostart");
    fs::create_directories(fs::path(root) / "config");
    setenv("CORVEX_REGISTRY_USER", (fs::path(root) / "user.db").c_str(), 1);
    setenv("CORVEX_REGISTRY_MACHINE", (fs::path(root) / "machine" / "registry.db").c_str(), 1);
    setenv("CORVEX_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);
    setenv("CORVEX_AUTOSTART_DIR", (fs::path(root) / "autostart").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fs::path(root) / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (fs::path(root) / "state").c_str(), 1);
    setenv("TMPDIR", (fs::path(root) / "tmp").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No session bus unless a test starts its own (PrivateKeyring.h): no test
    // may reach the user's keyring.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void Cleanup() {
    if (root.empty())
        return;
    // With an error code, remove_all reports a failed removal there instead of throwing.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    root.clear();
}

} // namespace testenv
