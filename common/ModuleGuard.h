#pragma once
// The running-module guard: which programs of the suite are running right now, so that no
// update replaces files in use. Runs on the calling thread; each check reads the process list.

#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// One row of the suite-program table: a program file name as the suite ships it (with its
// Windows suffix) and the name under which the user knows it.
struct SuiteProgram {
    std::string_view fileName;
    std::string_view displayName;
};

// The suite's programs, in the order they are checked.
std::span<const SuiteProgram> SuitePrograms();

// Whether a process's file name (or whole executable text) names `programName`. Only the
// letters a to z are compared without case. Program files carry no ".exe" on this system, so
// a name ending in ".exe" (any case) also matches the same name without it.
bool ProcessNameMatches(std::string_view processName, std::string_view programName);

// True when at least one running process matches `name`; false also when the process list
// cannot be read. Logs the check and "processExists - Ende - Result: True/False".
bool processExists(const std::string& name);

// Overwrites `aktiveModule` with the display names of the running suite programs, each after
// four blanks, one a line (CR LF), without a line break at the end; empty text when none runs.
// Logs "QuorvelProzesseAktiv - Start" and "QuorvelProzesseAktiv - Ende - Result: <list>".
void QuorvelProzesseAktiv(std::string& aktiveModule);

} // namespace quorvel
