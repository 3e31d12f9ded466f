#pragma once
// The processes running at this moment, as the system lists them (from /proc). Safe from any
// thread; blocks only for reading /proc.

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct ProcessEntry {
    int pid = 0;
    // The whole executable text: the program file's path, else the first word of the command
    // line, else the short command name the kernel keeps.
    std::string executable;
    // Its file name part (after the last '/').
    std::string fileName;
};

// One snapshot of the process list. Processes that end while the list is read are left out.
// nullopt when the list cannot be read at all.
std::optional<std::vector<ProcessEntry>> SnapshotProcesses();

} // namespace quorvel
