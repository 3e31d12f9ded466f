#pragma once
// A child process for the tests' servers: started directly (no shell), its standard output and
// error going to a file, stopped and reaped when the object goes.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvel::test {

class TestProcess {
public:
    // Starts argv[0] (searched in PATH when it has no slash). Throws std::runtime_error when the
    // program cannot be started.
    TestProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);
    // SIGTERM, then SIGKILL if it has not ended within two seconds; always reaped.
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // False once the process has ended (it is reaped then).
    bool Running();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs a program to its end; returns its exit code (-1 when it could not start or was killed).
int RunTestProgram(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLocalPort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool LocalPortAccepts(int port);

// The Python 3 interpreter for the test scripts: $QUORVEL_TEST_PYTHON, else /usr/bin/python3
// when present, else "python3" from PATH.
std::string TestPython();

} // namespace quorvel::test
