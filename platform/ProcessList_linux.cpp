/*
 * Lists processes by walking the numeric entries of /proc. Each is named by the first readable of
 * its exe link, the first word of its cmdline, and its comm name. A process whose files all fail
 * to read, as when it ended meanwhile, is skipped rather than failing the snapshot.
 */
#include "platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quorvel {

namespace {

struct DirCloser {
    // Lets unique_ptr close the /proc directory on every return.
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool ParsePid(const char* name, int& pid) {
    if (*name == 0) {
        return false;
    }
    long value = 0;
    for (const char* p = name; *p != 0; ++p) {
        // Accepts digits only. The bound is checked before each multiply so the value cannot
        // overflow, and "0" is rejected by the pid > 0 test.
        if (*p < '0' || *p > '9' || value > 100000000) {
            return false;
        }
        value = value * 10 + (*p - '0');
    }
    pid = static_cast<int>(value);
    return pid > 0;
}

// Reads a small /proc file whole; nullopt when the process is gone or the file unreadable.
std::optional<std::string> ReadProcFile(const std::string& path) {
    // The file is read in chunks until read returns 0. A read error other than EINTR discards what
    // was read so far.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > 1024 * 1024) {
            break; // the first word is all we want
        }
    }
    ::close(fd);
    return content;
}

std::optional<std::string> ReadExeLink(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink adds no terminator and truncates silently, so a result filling the whole buffer is
    // refused. n <= 0 covers links this process may not read.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    // A program file replaced or removed while it runs (an update!) still names its program.
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) {
        target.resize(target.size() - deleted.size());
    }
    return target;
}

std::optional<std::string> ExecutableText(const std::string& folder) {
    if (auto exe = ReadExeLink(folder + "/exe")) {
        return exe;
    }
    if (auto cmdline = ReadProcFile(folder + "/cmdline")) {
        // cmdline separates arguments with NUL bytes, so the text up to the first one is the
        // program as it was started.
        std::string first = cmdline->substr(0, cmdline->find('\0'));
        if (!first.empty()) {
            return first;
        }
    }
    if (auto comm = ReadProcFile(folder + "/comm")) {
        // comm ends with a newline, which is stripped.
        while (!comm->empty() && (comm->back() == '\n' || comm->back() == '\0')) {
            comm->pop_back();
        }
        if (!comm->empty()) {
            return comm;
        }
    }
    return std::nullopt; // gone meanwhile
}

} // namespace

std::optional<std::vector<ProcessEntry>> SnapshotProcesses() {
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) {
        return std::nullopt;
    }
    std::vector<ProcessEntry> entries;
    while (const dirent* entry = ::readdir(proc.get())) {
        int pid = 0;
        // Non-numeric entries such as "self" are skipped.
        if (!ParsePid(entry->d_name, pid)) {
            continue;
        }
        std::optional<std::string> executable = ExecutableText(std::string("/proc/") + entry->d_name);
        if (!executable) {
            continue;
        }
        const std::size_t slash = executable->rfind('/');
        std::string fileName = slash == std::string::npos ? *executable : executable->substr(slash + 1);
        entries.push_back({pid, std::move(*executable), std::move(fileName)});
    }
    return entries;
}

} // namespace quorvel
