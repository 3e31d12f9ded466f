/*
 * Tests the process snapshot against the test program itself and a started copy of sleep whose
 * file is deleted while it runs. Each entry must carry the full executable path and its file name,
 * and a killed child must be gone from the next snapshot.
 */
#include "platform/ProcessList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "platform/ProcessLauncher.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Searches the list linearly by pid and returns null when the pid is absent.
const ProcessEntry* Find(const std::vector<ProcessEntry>& list, int pid) {
    auto it = std::find_if(list.begin(), list.end(), [pid](const ProcessEntry& e) { return e.pid == pid; });
    return it == list.end() ? nullptr : &*it;
}

TEST(ProcessListTest, ListsProgramFilesEvenWhenTheFileIsGone) {
    test::TestSandbox sandbox;
    const fs::path copy = sandbox.Root() / "QKKlevantor";
    // FindProgram may find nothing, in which case /bin/sleep is used.
    fs::copy_file(FindProgram("sleep").value_or("/bin/sleep"), copy);
    std::optional<ChildProcess> child = SpawnProcess(copy.string(), {"60"}, "");
    ASSERT_TRUE(child);
    // An update may replace a program file while the program runs.
    fs::remove(copy);

    const auto list = SnapshotProcesses();
    ASSERT_TRUE(list);
    const ProcessEntry* self = Find(*list, static_cast<int>(::getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->executable, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(self->fileName, fs::read_symlink("/proc/self/exe").filename().string());

    const ProcessEntry* started = Find(*list, child->Pid());
    ASSERT_NE(started, nullptr);
    // The file has been removed, yet the entry still carries the path the program was started
    // from, unchanged.
    EXPECT_EQ(started->executable, copy.string());
    EXPECT_EQ(started->fileName, "QKKlevantor");
    child->Kill();

    const auto after = SnapshotProcesses();
    ASSERT_TRUE(after);
    EXPECT_EQ(Find(*after, child->Pid()), nullptr);
}

} // namespace
} // namespace quorvel
