#include "common/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "common/SettingKeys.h"
#include "platform/Errors.h"
#include "platform/LocaleFormat.h"
#include "platform/SystemPaths.h"

namespace quorvel {

namespace {

std::mutex g_mutex;
std::optional<std::vector<std::string>> g_buffer; // exists only during a log run

bool LoggingActive() {
    return ReadFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, false);
}

std::string FileContent(const std::optional<std::vector<std::string>>& buffer) {
    std::string content;
    if (buffer) {
        for (const auto& line : *buffer) {
            content += line;
            content += "\r\n";
        }
        content += "\r\n";
    }
    return content;
}

// Replaces `file` whole: a log that cannot be written completely leaves the old one intact.
void WriteWhole(const std::filesystem::path& file, const std::string& content) {
    const std::filesystem::path temp = file.string() + ".tmp";
    const std::string failure = "Die Log-Datei \"" + file.string() + "\" konnte nicht geschrieben werden.";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw FileIoError(failure);
    }
    size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        written += static_cast<size_t>(n);
    }
    const bool ok = written == content.size() && ::close(fd) == 0;
    if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw FileIoError(failure);
    }
}

} // namespace

void LogMessage(int selector, std::string_view text) {
    if (!LoggingActive()) {
        return;
    }
    std::lock_guard lock(g_mutex);
    switch (selector) {
    case LogOpenRun:
        g_buffer.emplace();
        break;
    case LogAddLine:
        if (g_buffer) {
            g_buffer->emplace_back(text);
        }
        break;
    case LogCloseRun:
        g_buffer.reset();
        break;
    case LogSaveFrontend:
        WriteWhole(ProgramFileFolder() / "QuorvelOnlineUpdater_Log.txt", FileContent(g_buffer));
        break;
    case LogSaveExecutor:
        WriteWhole(ProgramFileFolder() / "QuorvelUpdate_Log.txt", FileContent(g_buffer));
        break;
    default:
        break;
    }
}

std::string TimestampLine() {
    return "Timestamp: " + FormatDateTimeMinutes(LocalNow());
}

} // namespace quorvel
