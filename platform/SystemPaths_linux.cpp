/*
 * Resolves the suite's folders and stores on Linux. Each public function first asks SandboxRoot,
 * and when QUORVEL_SANDBOX names a folder, returns a path below it instead of the system location.
 * Otherwise per-user paths follow the XDG variables, falling back on the home folder from HOME or
 * the password database. Folder results end in '/' by appending an empty path component.
 */
#include "platform/SystemPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// An empty value counts as unset, so "HOME=" falls through to the password database just like a
// missing HOME.
std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

fs::path HomeFolder() {
    if (auto home = Env("HOME")) {
        return *home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    // With neither HOME nor a password entry, per-user folders end up below the root folder.
    return "/";
}

// Creates `folder` with its parents; the last level gets `mode` (others the umask default).
void CreatePrivateFolder(const fs::path& folder, mode_t mode) {
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
    // An existing folder still reaches chmod, so one created earlier with wider rights is narrowed
    // to `mode`; any other mkdir error leaves it untouched.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        return;
    }
    ::chmod(folder.c_str(), mode);
}

} // namespace

std::optional<fs::path> SandboxRoot() {
    auto value = Env("QUORVEL_SANDBOX");
    if (!value) {
        return std::nullopt;
    }
    std::error_code ignored;
    // A relative value resolves against the current folder at each call, so changing the working
    // folder moves the sandbox.
    fs::path root = fs::absolute(*value, ignored);
    fs::create_directories(root, ignored);
    return root;
}

fs::path RegistryDatabaseFile(RegRoot root) {
    const bool machine = root == RegRoot::LocalMachine;
    if (auto sandbox = SandboxRoot()) {
        return *sandbox / "registry" / (machine ? "HKLM.db" : "HKCU.db");
    }
    if (machine) {
        return "/var/lib/tarnwick/registry.db";
    }
    fs::path config = Env("XDG_CONFIG_HOME") ? fs::path(*Env("XDG_CONFIG_HOME")) : HomeFolder() / ".config";
    return config / "tarnwick" / "registry.db";
}

fs::path UserTempFolder() {
    fs::path folder;
    if (auto sandbox = SandboxRoot()) {
        folder = *sandbox / "tmp";
    } else {
        // Not /tmp: files for the next start of the machine must survive a restart.
        fs::path cache = Env("XDG_CACHE_HOME") ? fs::path(*Env("XDG_CACHE_HOME")) : HomeFolder() / ".cache";
        folder = cache / "tarnwick" / "temp";
    }
    CreatePrivateFolder(folder, 0700);
    // The empty component adds the trailing '/', e.g. ~/.cache/tarnwick/temp/.
    return folder / "";
}

std::optional<fs::path> CommonAppDataFolder() {
    if (auto sandbox = SandboxRoot()) {
        return *sandbox / "var" / "lib" / "";
    }
    return fs::path("/var/lib/");
}

fs::path DefaultInstallFolder() {
    if (auto sandbox = SandboxRoot()) {
        return *sandbox / "opt" / "tarnwick" / "";
    }
    return "/opt/tarnwick/";
}

fs::path ProgramFilePath() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe;
}

fs::path ProgramFileFolder() {
    fs::path exe = ProgramFilePath();
    // When /proc/self/exe cannot be read, the current folder is returned instead.
    return exe.empty() ? fs::current_path() / "" : exe.parent_path() / "";
}

} // namespace quorvel
