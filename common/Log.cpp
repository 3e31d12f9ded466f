/*
 * Gathers log lines in a process-wide buffer that exists only between LogOpenRun and LogCloseRun,
 * and writes it whole to one of two files beside the program file. Every call first reads the
 * flag. When the flag is off, nothing happens, not even the opening or closing of a run.
 */
#include "common/Log.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "platform/LocaleFormat.h"
#include "platform/SystemPaths.h"
#include "platform/TextFile.h"

namespace quorvel {

namespace {

std::mutex g_mutex;
std::optional<std::vector<std::string>> g_buffer; // exists only during a log run

bool LoggingActive() {
    return ReadFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, false);
}

// Each line ends in CR LF and one empty line closes the file; with no open run the file is written
// empty.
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

} // namespace

void LogMessage(int selector, std::string_view text) {
    if (!LoggingActive()) {
        return;
    }
    // The lock is taken after the flag check and held through the file write, so a save sees a
    // buffer that no other thread is changing.
    std::lock_guard lock(g_mutex);
    switch (selector) {
    case LogOpenRun:
        g_buffer.emplace();
        break;
    case LogAddLine:
        // Lines added outside an open run are dropped.
        if (g_buffer) {
            g_buffer->emplace_back(text);
        }
        break;
    case LogCloseRun:
        g_buffer.reset();
        break;
    case LogSaveFrontend:
        ReplaceFileWhole((ProgramFileFolder() / "QuorvelOnlineUpdater_Log.txt").string(),
                         FileContent(g_buffer));
        break;
    case LogSaveExecutor:
        ReplaceFileWhole((ProgramFileFolder() / "QuorvelUpdate_Log.txt").string(), FileContent(g_buffer));
        break;
    default:
        break;
    }
}

std::string TimestampLine() {
    return TimestampLine(LocalNow(), CurrentDateFormat());
}

std::string TimestampLine(const std::tm& time, const DateFormat& format) {
    // The pattern fixes the order day/month/year; the locale gives only the separator.
    return "Timestamp: " +
           FormatDateTimeMinutes(time, DateFormat{DateFormat::Order::DayMonthYear, format.separator});
}

} // namespace quorvel
