/*
 * Starts programs through posix_spawn with a path resolved beforehand, splits parameter texts into
 * argument lists, and hands documents or web addresses to xdg-open. SpawnProcess resolves the
 * program with FindProgram and builds argv with the resolved path first. It resets signal state,
 * closes descriptors above 2 and changes folder in the child, then wraps the pid in a
 * ChildProcess. That handle reaps the child through HasEnded, WaitForEnd or Kill. On release or
 * destruction it passes an unfinished child to a detached waiting thread, which SpawnDetached
 * relies on.
 */
#include "platform/ProcessLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

// The process environment, passed on unchanged to each spawned child.
extern char** environ;

namespace quorvel {

namespace {

std::string ErrnoText(int error) {
    return std::system_category().message(error);
}

void SetError(std::string* errorText, const std::string& text) {
    if (errorText != nullptr) {
        *errorText = text;
    }
}

// Reaps a child that nobody waits for any more, so that it does not stay a zombie.
void ReapInBackground(int pid) {
    // The detached thread holds only a copy of the pid. waitpid is retried on EINTR, and any other
    // result ends the thread.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Owns the posix_spawn attributes and file actions so they are destroyed on every return path of
// SpawnProcess. The members are public so they can be handed to the posix_spawn calls.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

bool ContainsSlash(const std::string& text) {
    return text.find('/') != std::string::npos;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// Example: `a "b c" x\"y ""` gives a, b c, x"y and an empty argument, because a pair of quotes
// alone still sets inArgument. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            // The whole run of backslashes is counted first. Three before a quote give one
            // backslash and a literal quote; two give one backslash and leave the quote to toggle
            // quoting.
            std::size_t count = 0;
            while (i < text.size() && text[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes, a doubled quote is one literal quote and quoting stays on.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

bool IsExecutableFile(const std::string& path) {
    // stat follows symbolic links, so a link to an executable regular file counts. access checks
    // execute permission for the real user and group.
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    if (ContainsSlash(name)) {
        return name;
    }
    const char* pathVariable = std::getenv("PATH");
    // When PATH is unset, a fixed list of standard folders is searched.
    const std::string path = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // `<=` lets an empty entry after a trailing colon be seen and skipped. The loop ends once
    // start passes the end of the text.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string folder = path.substr(start, end - start);
        // An empty entry would mean the current folder: never look for programs there.
        if (!folder.empty()) {
            // A trailing '/' on a folder is not doubled: "/opt/bin/" plus "tool" gives
            // "/opt/bin/tool".
            std::string candidate = folder + (folder.ends_with('/') ? "" : "/") + name;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), ended_(other.ended_) {
    // The source is left with no pid, so its destructor does nothing.
    other.pid_ = -1;
    other.ended_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held before is reaped now or handed to the background before the other one is
        // taken over.
        Release();
        pid_ = other.pid_;
        ended_ = other.ended_;
        other.pid_ = -1;
        other.ended_ = false;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Release();
}

void ChildProcess::Release() {
    // HasEnded reaps a child that has already ended; only a still-running child goes to a
    // background thread.
    if (pid_ > 0 && !HasEnded()) {
        ReapInBackground(pid_);
    }
    pid_ = -1;
    ended_ = false;
}

bool ChildProcess::HasEnded() {
    if (pid_ <= 0 || ended_) {
        return true;
    }
    for (;;) {
        // With WNOHANG, waitpid returns 0 while the child runs, which leaves ended_ false.
        const pid_t result = ::waitpid(pid_, nullptr, WNOHANG);
        if (result == pid_) {
            ended_ = true;
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else if (result < 0) {
            // ECHILD: somebody else has reaped it (or children are ignored); either way it is gone.
            ended_ = true;
        }
        return ended_;
    }
}

void ChildProcess::WaitForEnd() {
    if (pid_ <= 0 || ended_) {
        return;
    }
    // Any error other than EINTR, ECHILD included, also ends the wait, and the child then counts
    // as ended.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !HasEnded()) {
        ::kill(pid_, SIGKILL);
        // After SIGKILL the blocking wait returns promptly and removes the zombie.
        WaitForEnd();
    }
}

std::optional<ChildProcess> SpawnProcess(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         const std::string& workingFolder, std::string* errorText) {
    const std::optional<std::string> path = FindProgram(program);
    if (!path) {
        // A program that is not found is reported with the system's text for ENOENT.
        SetError(errorText, ErrnoText(ENOENT));
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // argv[0] is the resolved path. posix_spawn wants non-const pointers, and the strings in
    // `path` and `arguments` outlive the call.
    argv.push_back(const_cast<char*>(path->c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnAttributes spawn;
    // The child starts with default signal handling and nothing blocked, whatever this
    // process (or the thread calling) has set up for itself, and sees none of our descriptors
    // beyond standard input, output and error.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&spawn.attr_, &all);
    ::posix_spawnattr_setsigmask(&spawn.attr_, &none);
    ::posix_spawnattr_setflags(&spawn.attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions_, 3);
    if (!workingFolder.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&spawn.actions_, workingFolder.c_str());
    }

    pid_t pid = -1;
    // posix_spawn (not posix_spawnp): the path is resolved above, and a failed chdir or exec
    // comes back here as the error number.
    const int error = ::posix_spawn(&pid, path->c_str(), &spawn.actions_, &spawn.attr_, argv.data(), environ);
    if (error != 0) {
        SetError(errorText, ErrnoText(error));
        return std::nullopt;
    }
    // Built through the private constructor, which SpawnProcess may use as a friend.
    return ChildProcess(pid);
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, std::string* errorText) {
    std::optional<ChildProcess> child = SpawnProcess(program, arguments, workingFolder, errorText);
    // Destroying the handle leaves the program running and reaps it when it ends.
    return child.has_value();
}

bool IsWebAddress(std::string_view text) {
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://") ||
           StartsWithNoCase(text, "ftp://") || StartsWithNoCase(text, "mailto:");
}

bool OpenWithDesktop(const std::string& documentOrAddress, std::string* errorText) {
    std::string folder;
    if (IsWebAddress(documentOrAddress)) {
        // a web address goes as it is
    } else if (documentOrAddress.starts_with('/')) {
        // An absolute path can never be mistaken for an option of the opener.
        struct stat info {};
        if (::stat(documentOrAddress.c_str(), &info) != 0) {
            SetError(errorText, ErrnoText(errno));
            return false;
        }
        // The folder keeps its trailing slash: "/home/u/a.pdf" gives "/home/u/". Web addresses
        // leave it empty, so the opener runs in this process's current folder.
        folder = documentOrAddress.substr(0, documentOrAddress.rfind('/') + 1);
    } else {
        // Relative paths and any other text are refused.
        SetError(errorText, "Weder Dokument noch Web-Adresse: " + documentOrAddress);
        return false;
    }
    const std::optional<std::string> opener = FindProgram("xdg-open");
    if (!opener) {
        SetError(errorText, "xdg-open: " + ErrnoText(ENOENT));
        return false;
    }
    // The document or address is the opener's only argument, passed as one argv entry without
    // splitting.
    return SpawnDetached(*opener, {documentOrAddress}, folder, errorText);
}

} // namespace quorvel
