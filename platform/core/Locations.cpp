#include "platform/core/Locations.h"

#include "platform/core/Environment.h"
#include "platform/core/RuntimeFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace locations {
namespace {

// A variable's value, or empty when it is unset or empty. The CORVEX_*
// overrides are read through environment::Override instead.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeDir() {
    std::string home = Env("HOME");
    // HOME wins over the user database, so that a changed HOME moves all the defaults built on it.
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string ConfigHome() {
    std::string config = Env("XDG_CONFIG_HOME");
    return config.empty() ? HomeDir() + "/.config" : config;
}

std::string StateHome() {
    std::string state = Env("XDG_STATE_HOME");
    // A relative path is passed over, as it would depend on the current folder: with
    // XDG_STATE_HOME=state and HOME=/home/u the result is /home/u/.local/state. The test for empty
    // must come before state[0] is looked at.
    return state.empty() || state[0] != '/' ? HomeDir() + "/.local/state" : state;
}

std::string CacheHome() {
    std::string cache = Env("XDG_CACHE_HOME");
    return cache.empty() || cache[0] != '/' ? HomeDir() + "/.cache" : cache;
}

} // namespace

// Declared in RuntimeFolder.h, beside the choice it serves.
std::string FallbackRuntimeDir() {
    return CacheHome() + "/corvex/run";
}

std::string UserStoreFile() {
    std::string path = environment::Override("CORVEX_REGISTRY_USER");
    return path.empty() ? ConfigHome() + "/corvex/registry.db" : path;
}

std::string MachineStoreFile() {
    std::string path = environment::Override("CORVEX_REGISTRY_MACHINE");
    return path.empty() ? std::string("/var/lib/corvex/registry.db") : path;
}

std::string RuntimeDir() {
    std::string path = environment::Override("CORVEX_RUNTIME_DIR");
    if (!path.empty())
        return path;
    std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/corvex";
    // /tmp is shared by all users, so the user's number keeps their folders apart.
    return "/tmp/corvex-" + std::to_string(getuid());
}

std::string AutostartDir() {
    std::string path = environment::Override("CORVEX_AUTOSTART_DIR");
    return path.empty() ? ConfigHome() + "/autostart" : path;
}

std::string ConnectionLogDir() {
    return StateHome() + "/corvex";
}

// No CORVEX_* override: the file sits with the user's own configuration, where
// the user who chose it looks for it.
std::string SecretsFile() {
    return ConfigHome() + "/corvex/secrets";
}

} // namespace locations
