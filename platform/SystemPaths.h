#pragma once
// Where the system's folders and stores live on this machine. The environment variable
// QUORVEL_SANDBOX, when set to a folder, moves everything machine-wide and per-user below it
// (created as needed), so that tests and demos never touch the real system.
// All functions are safe from any thread; folders returned as text end in '/'.

#include <filesystem>
#include <optional>

#include "platform/RegistryStore.h"

namespace quorvel {

// The sandbox folder, or nullopt when QUORVEL_SANDBOX is unset or empty.
std::optional<std::filesystem::path> SandboxRoot();

// The database file of a root's settings store.
// Per-user: $XDG_CONFIG_HOME/tarnwick/registry.db (folder 0700, file 0600).
// Machine-wide: /var/lib/tarnwick/registry.db (writable by root only).
std::filesystem::path RegistryDatabaseFile(RegRoot root);

// The user's private temporary folder that survives a restart (mode 0700), created if missing.
std::filesystem::path UserTempFolder();

// The folder for data shared by all users (/var/lib); nullopt when it cannot be determined.
std::optional<std::filesystem::path> CommonAppDataFolder();

// The default installation folder of the suite (/opt/tarnwick/).
std::filesystem::path DefaultInstallFolder();

// The folder of the running program file (from /proc/self/exe).
std::filesystem::path ProgramFileFolder();

// The full path of the running program file.
std::filesystem::path ProgramFilePath();

} // namespace quorvel
