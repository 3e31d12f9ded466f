#pragma once
// The three folders in which both programs keep and exchange their files.

#include <string>

namespace quorvel {

// The user's temporary folder, ending in '/'. Logs "GetTempDir - Start" and
// "GetTempDir - Ende - Result: <folder>". Throws FileIoError when it cannot be made.
std::string GetTempDir();

// The working folder shared by all users (<common data>/Quorvel/OnlineUpdater/1.0/), ending
// in '/', created if missing (a failure to create is not reported). Without a common data
// folder: "Pfad" of the suite's settings with the temporary folder as default.
std::string GetWorkDir();

// Probes the working folder at program start: creates "sitest.ini" in it and deletes it again.
// A failure to create the file is ignored.
void CheckWorkDirAccess();

} // namespace quorvel
