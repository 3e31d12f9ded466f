/*
 * Tests how command lines are split into arguments and how child processes are started, polled,
 * killed and reaped. The splitting cases need no processes. The process tests start real programs
 * and use kill with signal 0, which only checks whether a process with that pid still exists, to
 * tell whether a child was reaped.
 */
#include "platform/ProcessLauncher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>

#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::TestSandbox;

TEST(SplitCommandLineTest, SplitsLikeACommandLine) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    };
    // Quotes group text even inside a word, and "" inside quotes gives a literal quote.
    // Backslashes are literal unless they come before a quote: a pair before a quote gives one
    // backslash and still opens a quoted part, while an odd backslash escapes the quote. An
    // unclosed quote runs to the end, and shell characters mean nothing.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(x"a b"y)", {"xa by"}},
        {R"("")", {""}},
        {R"("" "")", {"", ""}},
        {R"("a""b")", {"a\"b"}},
        {R"(\"a\")", {"\"a\""}},
        {R"(a\\"b c")", {"a\\b c"}},
        {R"(a\\\"b)", {"a\\\"b"}},
        {R"(C:\x\ y)", {"C:\\x\\", "y"}},
        {R"("offen bis zum ende)", {"offen bis zum ende"}},
        {"$(rm -rf x); `id` | 'q'", {"$(rm", "-rf", "x);", "`id`", "|", "'q'"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.text), c.arguments) << c.text;
    }
}

TEST(ProcessLauncherTest, SpawnReportsTheReasonWhenTheProgramCannotRun) {
    TestSandbox sandbox;
    std::string error;
    // A missing program and a missing working folder both fail with a reason, while a bare program
    // name is found and runs.
    EXPECT_FALSE(SpawnProcess((sandbox.Root() / "fehlt").string(), {}, "", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(SpawnProcess("/bin/true", {}, (sandbox.Root() / "kein_ordner").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(SpawnProcess("true", {}, sandbox.Root().string(), &error)) << error;
}

TEST(ProcessLauncherTest, ChildIsPolledKilledAndNeverLeftAZombie) {
    std::optional<ChildProcess> child = SpawnProcess("sleep", {"30"}, "");
    ASSERT_TRUE(child);
    const int pid = child->Pid();
    EXPECT_FALSE(child->HasEnded());
    child->Kill();
    EXPECT_TRUE(child->HasEnded());
    EXPECT_NE(::kill(pid, 0), 0); // reaped: not even a zombie is left

    // A handle dropped while its child runs leaves it running and reaps it when it ends.
    std::optional<ChildProcess> dropped = SpawnProcess("sleep", {"0.2"}, "");
    ASSERT_TRUE(dropped);
    const int droppedPid = dropped->Pid();
    dropped.reset();
    EXPECT_EQ(::kill(droppedPid, 0), 0);
    bool gone = false;
    // A zombie still answers kill(pid, 0), so gone turns true only once the ended child has been
    // reaped; the loop polls for up to 500 x 10 ms = 5 s.
    for (int i = 0; i < 500 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone = ::kill(droppedPid, 0) != 0;
    }
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace quorvel
