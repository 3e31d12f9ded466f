// quorvel-runonce: run once at the start of the machine (by the unit
// scripts/systemd/quorvel-runonce.service), before anyone logs on. It works through the values of
// the machine-wide RunOnce key as the desktop platform does: each value is deleted first and then
// run, one after another, each waited for. Deleting first means that a command which hangs or
// breaks the start of the machine is not run a second time at the next start.
//
// A value is a command line. The executor writes one form, a double quote, the full path of
// "update.sh" in the temporary folder and a double quote; such a script is handed to /bin/sh as a
// file argument. Nothing of a value is ever interpreted by a shell: it is split into arguments
// (double quotes group, as on the desktop platform) and the program is started directly.
//
// Honours QUORVEL_SANDBOX like the other programs, so that tests run it against their sandbox.
// Exit status: 0 when every value was deleted and started, 1 otherwise.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/SettingKeys.h"
#include "platform/Errors.h"
#include "platform/RegistryStore.h"

namespace {

using quorvel::RegistryStore;
using quorvel::RegKind;
using quorvel::RegRoot;

// Splits a command line: blanks and tabs separate arguments, double quotes group (and are
// removed), "" inside quotes is one double quote. No variable, glob or other shell meaning.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                args.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        args.push_back(current);
    }
    return args;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Starts the command and waits for it. Returns false when it could not be started.
bool Run(const std::string& name, const std::string& commandLine) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args.front().empty()) {
        std::cerr << "quorvel-runonce: " << name << ": leerer Befehl, nichts ausgeführt\n";
        return false;
    }
    // A script file is run by the POSIX shell, given as a file argument: it needs no execute
    // permission of its own, and its path is never parsed by the shell.
    if (EndsWith(args.front(), ".sh")) {
        args.insert(args.begin(), "/bin/sh");
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::cout << "quorvel-runonce: " << name << ": " << commandLine << std::endl;
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "quorvel-runonce: " << name << ": fork: " << std::strerror(errno) << '\n';
        return false;
    }
    if (child == 0) {
        if (::chdir("/") != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::cerr << "quorvel-runonce: " << name << ": waitpid: " << std::strerror(errno) << '\n';
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        std::cerr << "quorvel-runonce: " << name << ": " << args.front()
                  << " konnte nicht gestartet werden\n";
        return false;
    }
    if (WIFEXITED(status)) {
        std::cout << "quorvel-runonce: " << name << ": beendet mit " << WEXITSTATUS(status) << std::endl;
    } else if (WIFSIGNALED(status)) {
        std::cout << "quorvel-runonce: " << name << ": beendet durch Signal " << WTERMSIG(status)
                  << std::endl;
    }
    return true;
}

} // namespace

int main() {
    RegistryStore store = RegistryStore::ForRoot(RegRoot::LocalMachine);
    auto values = store.ListValues(quorvel::keys::RunOnce);
    if (!values || values->empty()) {
        return 0;
    }
    bool allRan = true;
    for (const auto& [name, value] : *values) {
        try {
            if (!store.DeleteValue(quorvel::keys::RunOnce, name)) {
                continue; // gone meanwhile: someone else took it
            }
        } catch (const quorvel::QuorvelError& error) {
            // A value that cannot be deleted would run at every start: leave it alone.
            std::cerr << "quorvel-runonce: " << name << ": " << error.what() << '\n';
            allRan = false;
            continue;
        }
        if (value.kind != RegKind::String && value.kind != RegKind::ExpandString) {
            std::cerr << "quorvel-runonce: " << name << ": kein Text, nichts ausgeführt\n";
            allRan = false;
            continue;
        }
        allRan = Run(name, value.text) && allRan;
    }
    return allRan ? 0 : 1;
}
