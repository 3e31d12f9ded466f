#include "executor/ModuleLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorvel {

namespace {

std::string ReadFirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string BootId() {
    return ReadFirstLine("/proc/sys/kernel/random/boot_id");
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot; nullopt for a process
// that does not exist or has ended (a zombie waiting for its parent has ended). The command name
// in field 2 may hold blanks and parentheses, so counting starts after its last ')'.
std::optional<std::string> StartTime(long pid) {
    const std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::string field;
    if (!(rest >> state) || state == "Z" || state == "X" || state == "x") {
        return std::nullopt;
    }
    // Fields 4 to 22 follow.
    for (int i = 4; i <= 22; ++i) {
        if (!(rest >> field)) {
            return std::nullopt;
        }
    }
    return field;
}

std::vector<std::string> SplitHolder(std::string_view holder) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const auto semicolon = holder.find(';', start);
        parts.emplace_back(
            holder.substr(start, semicolon == std::string_view::npos ? holder.npos : semicolon - start));
        if (semicolon == std::string_view::npos) {
            break;
        }
        start = semicolon + 1;
    }
    return parts;
}

} // namespace

std::string CurrentLockHolder() {
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + ";" + StartTime(pid).value_or("") + ";" + BootId();
}

std::optional<long> LockHolderPid(std::string_view holder) {
    const auto parts = SplitHolder(holder);
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
        return std::nullopt;
    }
    long pid = 0;
    const auto* end = parts[0].data() + parts[0].size();
    auto [ptr, ec] = std::from_chars(parts[0].data(), end, pid);
    if (ec != std::errc() || ptr != end || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

LockHolderState GetLockHolderState(std::string_view holder) {
    const auto pid = LockHolderPid(holder);
    if (!pid) {
        return LockHolderState::Unknown;
    }
    const auto parts = SplitHolder(holder);
    if (parts[2] != BootId()) {
        return LockHolderState::Gone; // recorded before the last start of the machine
    }
    // The same id with another start time is a new process that reuses the number.
    const auto startTime = StartTime(*pid);
    return startTime && *startTime == parts[1] ? LockHolderState::Running : LockHolderState::Gone;
}

FolderLock::FolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_); // releases the flock
    }
}

} // namespace quorvel
