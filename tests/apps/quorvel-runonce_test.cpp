// The boot runner as its own process in a sandbox: each machine-wide RunOnce value is deleted,
// then run without any shell interpretation, once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "platform/RegistryStore.h"
#include "tests/support/TestProcess.h"
#include "tests/support/TestSandbox.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class RunOnceRunner : public ::testing::Test {
protected:
    TestSandbox sandbox;
    fs::path record = sandbox.Root() / "record.txt";

    // A script that records its name, its arguments (separated by '|') and whether its own
    // RunOnce value still exists while it runs.
    fs::path Script(const fs::path& file, const std::string& name, bool executable) {
        WriteFileBytes(file, "#!/bin/sh\n"
                             "if '" +
                                 (BinDir() / "tarnwick-reg").string() + "' query 'HKLM\\" +
                                 std::string(keys::RunOnce) + "' /v '" + name +
                                 "' >/dev/null 2>&1; then v=noch-da; else v=geloescht; fi\n"
                                 "(printf '%s' '" +
                                 name +
                                 "' \"$v\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo) >> '" +
                                 record.string() + "'\n");
        if (executable) {
            fs::permissions(file, fs::perms::owner_all);
        }
        return file;
    }

    int Run() {
        return RunTestProgram({(BinDir() / "quorvel-runonce").string()}, sandbox.Root() / "runner.txt");
    }
};

TEST_F(RunOnceRunner, DeletesEachValueThenRunsItOnce) {
    // The executor's form: a quoted update.sh path (blanks, a quote and a '$' in it), run by
    // /bin/sh even without the execute permission.
    const fs::path script =
        Script(sandbox.Root() / "tmp dir" / "it's $HOME" / "update.sh", "QK_OnlineUpdate", false);
    WriteText(RegRoot::LocalMachine, keys::RunOnce, keys::RunOnceValue, "\"" + script.string() + "\"");
    // Another command line: a program with arguments, split at blanks and grouped by quotes only.
    const fs::path program = Script(sandbox.Root() / "bin" / "prog", "Andere", true);
    WriteText(RegRoot::LocalMachine, keys::RunOnce, "Andere",
              "\"" + program.string() + "\" \"erstes Argument\" $HOME;touch${IFS}x `id` zwei");

    EXPECT_EQ(Run(), 0) << ReadFileBytes(sandbox.Root() / "runner.txt");

    std::vector<std::string> lines = Lines(ReadFileBytes(record));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Anderegeloescht|erstes Argument|$HOME;touch${IFS}x|`id`|zwei",
                                               "QK_OnlineUpdategeloescht"}));
    EXPECT_FALSE(fs::exists(sandbox.Root() / "bin" / "x"));
    EXPECT_FALSE(RegistryStore::ForRoot(RegRoot::LocalMachine)
                     .ListValues(keys::RunOnce)
                     .value_or(std::vector<std::pair<std::string, RegValue>>{})
                     .size() > 0);

    // The next start runs nothing.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Lines(ReadFileBytes(record)).size(), 2u);
}

TEST_F(RunOnceRunner, ValuesThatCannotRunAreStillRemoved) {
    WriteText(RegRoot::LocalMachine, keys::RunOnce, "Fehlt",
              "\"" + (sandbox.Root() / "fehlt").string() + "\"");
    WriteInteger(RegRoot::LocalMachine, keys::RunOnce, "Zahl", 7);
    WriteText(RegRoot::LocalMachine, keys::RunOnce, "Leer", "");

    EXPECT_EQ(Run(), 1);

    EXPECT_FALSE(ValueExists(RegRoot::LocalMachine, keys::RunOnce, "Fehlt"));
    EXPECT_FALSE(ValueExists(RegRoot::LocalMachine, keys::RunOnce, "Zahl"));
    EXPECT_FALSE(ValueExists(RegRoot::LocalMachine, keys::RunOnce, "Leer"));
    EXPECT_EQ(Run(), 0);
}

} // namespace
} // namespace quorvel::test
