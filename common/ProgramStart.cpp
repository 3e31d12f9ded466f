/*
 * Starts other programs, either waiting for them or not, and expands environment references in a
 * program path. StartEXE logs and then hands over to one of two helpers. StartAndWait expands $VAR
 * references and checks the child every 10 ms while serving messages. StartWithoutWaiting runs an
 * executable found by FindProgram detached and hands everything else, web addresses included, to
 * the desktop opener. Launch failures are logged with their error text and reported as false.
 */
#include "common/ProgramStart.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/Log.h"
#include "platform/ProcessLauncher.h"
#include "platform/UserInterface.h"

namespace quorvel {

namespace {

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// The folder part of a program file, with its trailing '/'; empty for a bare name.
std::string FolderOf(const std::string& file) {
    // Example: "/opt/qk/run.sh" gives "/opt/qk/", and "run.sh" gives an empty folder.
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

bool StartAndWait(const std::string& programFile, const std::string& parameters) {
    const std::string file = ExpandEnvironmentVariables(programFile);
    std::string error;
    std::optional<ChildProcess> child =
        SpawnProcess(file, SplitCommandLine(parameters), FolderOf(file), &error);
    if (!child) {
        Log("StartEXE - Fehler: " + error);
        return false;
    }
    // Keep the caller's windows alive while the program runs.
    while (!child->HasEnded()) {
        CurrentUserInterface().ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool StartWithoutWaiting(const std::string& programFile, const std::string& parameters) {
    std::string error;
    bool started = false;
    const std::optional<std::string> program =
        IsWebAddress(programFile) ? std::nullopt : FindProgram(programFile);
    // A web address skips the program search. A file that is found but is not executable also goes
    // to the desktop opener, without the parameters.
    if (program && IsExecutableFile(*program)) {
        started = SpawnDetached(*program, SplitCommandLine(parameters), FolderOf(programFile), &error);
    } else {
        started = OpenWithDesktop(programFile, &error);
    }
    if (!started) {
        Log("StartEXE - Fehler: " + error);
    }
    return started;
}

} // namespace

std::string ExpandEnvironmentVariables(const std::string& text) {
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        // A '$' that is the last character is copied as it is.
        if (text[i] != '$' || i + 1 >= text.size()) {
            result += text[i++];
            continue;
        }
        std::size_t nameStart = i + 1;
        std::size_t nameEnd = nameStart;
        std::size_t referenceEnd = 0;
        if (text[nameStart] == '{') {
            // The brace form is used only when the name runs exactly up to '}' and starts with a
            // letter or '_'. "${HOME}" qualifies; "${A-B}" and "${1X}" are copied literally, one
            // character at a time.
            const std::size_t close = text.find('}', nameStart + 1);
            ++nameStart;
            nameEnd = nameStart;
            while (nameEnd < text.size() && IsNameChar(text[nameEnd])) {
                ++nameEnd;
            }
            if (close == std::string::npos || close != nameEnd || nameEnd == nameStart ||
                !IsNameStart(text[nameStart])) {
                result += text[i++];
                continue;
            }
            referenceEnd = close + 1;
        } else {
            if (!IsNameStart(text[nameStart])) {
                result += text[i++];
                continue;
            }
            while (nameEnd < text.size() && IsNameChar(text[nameEnd])) {
                ++nameEnd;
            }
            referenceEnd = nameEnd;
        }
        const std::string name = text.substr(nameStart, nameEnd - nameStart);
        if (const char* value = std::getenv(name.c_str())) {
            result += value;
        } else {
            // An unset variable keeps its full reference text, for example "${NOPE}" or "$NOPE",
            // and scanning resumes after it.
            result += text.substr(i, referenceEnd - i);
        }
        i = referenceEnd;
    }
    return result;
}

bool StartEXE(const std::string& programFile, const std::string& parameters, bool wait) {
    Log("StartEXE - Start - Parameters: (Handle), " + programFile + ", " + parameters + ", " +
        std::string(BoolText(wait)));
    bool result = false;
    try {
        result = wait ? StartAndWait(programFile, parameters) : StartWithoutWaiting(programFile, parameters);
    } catch (...) {
        // The end line is written before a thrown exception passes on, with the result still
        // false.
        Log("StartEXE - Ende - Result: " + std::string(BoolText(result)));
        throw;
    }
    Log("StartEXE - Ende - Result: " + std::string(BoolText(result)));
    return result;
}

} // namespace quorvel
