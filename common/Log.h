#pragma once
// The diagnostic log: lines gathered in memory during one log run and saved in one go into
// the program's log file in the folder of the running program file. Switched on by the flag
// "Aktiv" of Software\Tarnwick\Standardeinstellungen\Log, read at every call.
// Safe from any thread: the buffer is guarded by a lock held for each whole operation.

#include <ctime>
#include <string>
#include <string_view>

#include "platform/LocaleFormat.h"

namespace quorvel {

enum LogSelector : int {
    LogOpenRun = 1,      // start a new, empty buffer
    LogAddLine = 2,      // append the text as one line
    LogCloseRun = 3,     // discard the buffer
    LogSaveFrontend = 4, // save to "QuorvelOnlineUpdater_Log.txt"
    LogSaveExecutor = 5, // save to "QuorvelUpdate_Log.txt"
};

// Other selectors do nothing. Saving throws FileIoError when the file cannot be written.
void LogMessage(int selector, std::string_view text = {});

// Shorthand for LogMessage(LogAddLine, text).
inline void Log(std::string_view text) {
    LogMessage(LogAddLine, text);
}

// "True" / "False", as Booleans appear in log lines.
inline std::string_view BoolText(bool value) {
    return value ? "True" : "False";
}

// The current local time as the log's time stamp line wants it: "Timestamp: dd.mm.yyyy hh:nn",
// always day, month, year in this order; only the separator comes from the locale.
std::string TimestampLine();
std::string TimestampLine(const std::tm& time, const DateFormat& format);

} // namespace quorvel
