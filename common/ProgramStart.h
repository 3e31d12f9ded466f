#pragma once
// Starting another program of the system (the executor, an update file, a document or web
// address) from the user-interface thread.

#include <string>

namespace quorvel {

// Starts `programFile` with `parameters` (split like a command line, never interpreted by a
// shell); the started program's working folder is the folder of `programFile`.
// wait = true: $VAR and ${VAR} in the file name are replaced by the environment's values (an
// unset variable is left as written), the program is executed directly, and the call returns
// only when it has ended, serving the windows (CurrentUserInterface().ProcessMessages()) every
// 10 ms meanwhile. Its exit code is not examined.
// wait = false: an executable file is started; anything else, a document or a web address, is
// handed to the desktop's opener (the parameters then have no place). The call does not wait.
// Returns whether the program was started; a missing program or one that may not be executed
// gives false, never an exception, and no message is shown. UI thread only.
// Logs "StartEXE - Start - Parameters: (Handle), <file>, <parameters>, <True|False>" and
// "StartEXE - Ende - Result: <True|False>".
bool StartEXE(const std::string& programFile, const std::string& parameters, bool wait);

// The file name with $VAR and ${VAR} replaced by the environment's values; a reference to a
// variable that is not set stays as written.
std::string ExpandEnvironmentVariables(const std::string& text);

} // namespace quorvel
