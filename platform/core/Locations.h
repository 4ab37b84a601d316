// Where Corvex keeps things on disk. Each location can be overridden by an
// environment variable, for tests and sandboxes:
//
//   HKEY_CURRENT_USER store   CORVEX_REGISTRY_USER     $XDG_CONFIG_HOME/corvex/registry.db
//   HKEY_LOCAL_MACHINE store  CORVEX_REGISTRY_MACHINE  /var/lib/corvex/registry.db
//   named locks, windows      CORVEX_RUNTIME_DIR       $XDG_RUNTIME_DIR/corvex,
//                                                      else /tmp/corvex-<uid>
//   autostart entries         CORVEX_AUTOSTART_DIR     $XDG_CONFIG_HOME/autostart
//   connection log folder     (none)                   $XDG_STATE_HOME/corvex
//   secrets file (fallback)   (none)                   $XDG_CONFIG_HOME/corvex/secrets
//
// $XDG_CONFIG_HOME defaults to $HOME/.config; $XDG_STATE_HOME is used when it
// is an absolute path, else $HOME/.local/state. The overrides are ignored in a
// process with elevated privileges (platform/core/Environment.h). The functions
// only compute paths; they create nothing. The runtime folder actually used,
// which is refused when it belongs to someone else, is UsableRuntimeDir()
// (platform/core/RuntimeFolder.h).
#pragma once

#include <string>

namespace locations {

std::string UserStoreFile();
std::string MachineStoreFile();
std::string RuntimeDir();
std::string AutostartDir();
std::string ConnectionLogDir();
std::string SecretsFile();

} // namespace locations
