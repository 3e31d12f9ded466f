#pragma once
// Starting other programs without a shell in between: the program file is executed directly,
// its arguments are passed as they are (never interpreted), and documents and web addresses
// go to the desktop's opener. Failures are results, never exceptions.
// Any thread may call these functions; a ChildProcess belongs to one thread at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Splits a parameter text into arguments the way a command line is split: blanks and tabs
// separate; double quotes group (and are removed); inside quotes "" is one literal quote;
// 2n backslashes before a quote give n backslashes, 2n+1 give n and a literal quote; other
// backslashes are literal. Nothing else ($, ;, ', `, |, ...) has any meaning.
std::vector<std::string> SplitCommandLine(std::string_view text);

// A program path: a name with '/' as it is, a bare name searched in PATH. nullopt when no
// executable file is found.
std::optional<std::string> FindProgram(const std::string& name);

// Whether `path` names a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

// A started child process. While the object lives it can be polled; when it is destroyed
// while the child still runs, the child keeps running and is reaped in the background.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool Valid() const { return pid_ > 0; }
    int Pid() const { return pid_; }

    // True once the child has ended (it is then reaped). Never blocks.
    bool HasEnded();
    // Blocks until the child has ended.
    void WaitForEnd();
    // Kills the child (SIGKILL) and reaps it.
    void Kill();

private:
    friend std::optional<ChildProcess> SpawnProcess(const std::string&, const std::vector<std::string>&,
                                                    const std::string&, std::string*);
    explicit ChildProcess(int pid) : pid_(pid) {}
    void Release();

    int pid_ = -1;
    bool ended_ = false;
};

// Starts `program` (see FindProgram) with `arguments` (argv[1..]; argv[0] is the program path)
// in `workingFolder` (empty: this process's current folder). Returns once the program has been
// executed, or nullopt with `errorText` (the system's reason) when the file is missing, may
// not be executed, or the folder cannot be entered.
std::optional<ChildProcess> SpawnProcess(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         const std::string& workingFolder, std::string* errorText = nullptr);

// The same, but the program runs on independently of this process: nothing to wait for or
// reap. Returns false with `errorText` when it could not be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, std::string* errorText = nullptr);

// Hands a document (an absolute path) or a web address (http, https, ftp, mailto) to the
// desktop's opener (xdg-open, found in PATH), without waiting. False when the text is neither
// or the opener cannot be started.
bool OpenWithDesktop(const std::string& documentOrAddress, std::string* errorText = nullptr);

// Whether the text is a web address OpenWithDesktop accepts.
bool IsWebAddress(std::string_view text);

} // namespace quorvel
