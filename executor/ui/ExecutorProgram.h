#pragma once
// The executor's program run: creates the main window (FormCreate), shows it unless the first
// job line is silent, lets the start step and the job loop run in the event loop, and destroys
// the window (FormDestroy). The program entry calls it; window tests call it in-process.
//
// Needs a QApplication and an installed user interface; when that is a QtUserInterface, its
// message boxes are centred over the window. UI thread only; returns when the executor ends.

#include <string>
#include <vector>

namespace quorvel {

// `arguments` without the program name. Returns the program's exit code: 0, or 1 after an
// error that ended the program (it has been shown in the error box).
int RunQuorvelUpdate(const std::vector<std::string>& arguments);

} // namespace quorvel
