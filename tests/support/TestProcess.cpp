/*
 * Starts test programs with posix_spawnp, reading standard input from /dev/null and appending
 * standard output and error to one file. Spawn is shared by TestProcess, which keeps the child and
 * stops it when destroyed, and RunTestProgram, which waits for the child's exit code. Fd closes
 * descriptors on every return and throw path. The remaining functions probe loopback TCP ports and
 * pick the Python interpreter for test scripts.
 */
#include "TestProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::test {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    if (argv.empty()) {
        throw std::runtime_error("TestProcess: no program given");
    }
    // O_APPEND lets both streams and repeated runs add to the same file. O_CLOEXEC keeps this
    // descriptor out of the child, while the dup2 copies at 1 and 2 stay open across exec.
    Fd out(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        throw std::runtime_error("TestProcess: cannot open " + outputFile.string() + ": " +
                                 std::strerror(errno));
    }
    std::vector<char*> args;
    for (const auto& a : argv) {
        // posix_spawnp takes non-const char pointers; the strings stay owned by the caller's argv
        // during the call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.get(), STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports failure through its return value rather than errno, so rc is given to
    // strerror.
    if (rc != 0) {
        throw std::runtime_error("TestProcess: cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    return pid;
}

} // namespace

TestProcess::TestProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile)
    : pid_(Spawn(argv, outputFile)) {}

TestProcess::~TestProcess() {
    // Nothing is left to stop once Running has reaped the child, and the pid may by then belong to
    // another process.
    if (reaped_ || pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG, waitpid returns 0 while the child still runs; polling every 10 ms gives
        // about 200 checks before SIGKILL.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool TestProcess::Running() {
    if (reaped_) {
        return false;
    }
    // The reap is remembered because a later waitpid on the same pid would no longer find this
    // child.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

int RunTestProgram(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    pid_t pid = -1;
    try {
        pid = Spawn(argv, outputFile);
    } catch (const std::runtime_error&) {
        return -1;
    }
    int status = 0;
    // The wait is retried only when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal also yields -1, the same value as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding port 0 makes the kernel choose a free port, and getsockname reads it back. The socket
// closes on return, so a server can then bind the port.
int FreeLocalPort() {
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (sock.get() < 0 || ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        throw std::runtime_error(std::string("FreeLocalPort: ") + std::strerror(errno));
    }
    return ntohs(addr.sin_port);
}

bool LocalPortAccepts(int port) {
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // A refused connection on loopback gives false at once.
    return sock.get() >= 0 && ::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

std::string TestPython() {
    // An empty variable counts as unset.
    if (const char* configured = std::getenv("QUORVEL_TEST_PYTHON");
        configured != nullptr && *configured != '\0') {
        return configured;
    }
    // The distribution's interpreter starts fastest; version-manager shims add half a second.
    if (::access("/usr/bin/python3", X_OK) == 0) {
        return "/usr/bin/python3";
    }
    return "python3";
}

} // namespace quorvel::test
