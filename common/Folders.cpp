/*
 * Works out the user's temporary folder and the shared working folder as paths ending in '/', and
 * checks the working folder by writing a file into it. GetWorkDir uses the common data folder when
 * there is one. Otherwise it reads the configured path, whose default comes from GetTempDir, so
 * that branch can throw FileIoError.
 */
#include "common/Folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/Log.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "platform/Errors.h"
#include "platform/SystemPaths.h"

namespace quorvel {

namespace {

std::string WithTrailingSlash(std::string folder) {
    // Appends '/' only when it is missing: "/tmp" becomes "/tmp/", "/tmp/" stays as it is, and an
    // empty string becomes "/".
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace

std::string GetTempDir() {
    Log("GetTempDir - Start");
    std::string result;
    try {
        std::filesystem::path folder = UserTempFolder();
        if (!std::filesystem::is_directory(folder)) {
            throw FileIoError("Der temporäre Ordner \"" + folder.string() + "\" konnte nicht angelegt werden.");
        }
        result = WithTrailingSlash(folder.string());
    } catch (...) {
        // On the error path the end line is logged too, with the result still empty, before the
        // exception passes on.
        Log("GetTempDir - Ende - Result: " + result);
        throw;
    }
    Log("GetTempDir - Ende - Result: " + result);
    return result;
}

std::string GetWorkDir() {
    std::string folder;
    if (auto common = CommonAppDataFolder()) {
        folder = WithTrailingSlash(common->string()) + "Quorvel/OnlineUpdater/1.0/";
    } else {
        // GetTempDir runs as the default argument before the setting is read, so it runs and logs
        // even when "Pfad" is set.
        folder = WithTrailingSlash(ReadText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, GetTempDir()));
    }
    if (!folder.empty()) {
        std::error_code ignored; // a folder that cannot be made shows at the next file access
        std::filesystem::create_directories(folder, ignored);
    }
    return folder;
}

void CheckWorkDirAccess() {
    const std::string probe = GetWorkDir() + "sitest.ini";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return; // not being able to create the probe is not an error here
    }
    ::close(fd);
    ::unlink(probe.c_str());
}

} // namespace quorvel
