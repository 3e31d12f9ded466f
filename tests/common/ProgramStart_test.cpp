/*
 * Tests StartEXE, which starts a program or hands a document or web address to the desktop opener,
 * and ExpandEnvironmentVariables. Helper shell scripts written into a sandbox record their working
 * folder and arguments. From that record the tests check that parameters become arguments without
 * shell interpretation and that a program runs in its own folder. When StartEXE waits, it returns
 * only after the program ends and keeps the scripted user interface processing messages. Without
 * waiting, the tests poll for the file the script writes. EnvironmentVariable sets a variable for
 * one scope and restores its earlier state afterwards.
 */
#include "common/ProgramStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScriptedUserInterface;
using test::TestSandbox;
using test::WriteFileBytes;

// Writes its working folder and then each argument in brackets, one a line, to args.txt in its
// working folder (whole, so that a poller never sees half of it).
constexpr const char* kArgumentWriter =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > args.tmp\n"
    "mv args.tmp args.txt\n";

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied at once, because the pointer from getenv need not stay valid
        // after setenv.
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> previous_;
};

class ProgramStartTest : public ::testing::Test {
protected:
    fs::path Script(const std::string& relative, const std::string& body, bool executable = true) {
        const fs::path file = sandbox_.Root() / relative;
        WriteFileBytes(file, body);
        // owner_all makes the script runnable. Without it, only read and write are set, which the
        // failure test uses for a file that must not start.
        fs::permissions(file,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return file;
    }
    // Waits up to five seconds for a file that a program started without waiting writes.
    static std::string AwaitFile(const fs::path& file) {
        // 500 passes of 10 ms give the five seconds. The scripts write under a temporary name and
        // rename, so a file that exists is complete.
        for (int i = 0; i < 500 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ReadFileBytes(file);
    }
    TestSandbox sandbox_;
    ScriptedUserInterface ui_;
};

TEST_F(ProgramStartTest, WaitingReturnsOnlyAfterTheProgramEndedAndKeepsTheWindowsAlive) {
    const fs::path program = Script("modul/langsam", "#!/bin/sh\nsleep 0.3\necho fertig > fertig.txt\n");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartEXE(program.string(), "", true));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(ReadFileBytes(sandbox_.Root() / "modul" / "fertig.txt"), "fertig\n");
    // At least 300 ms shows StartEXE waited for the script's "sleep 0.3" instead of returning once
    // the script had started.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // About one call every 10 ms while the program ran.
    EXPECT_GE(ui_.ProcessMessagesCalls(), 5);
    // 60 calls at one per 10 ms would be 600 ms, which leaves room for a slow machine while still
    // catching a wait loop that does not pause.
    EXPECT_LE(ui_.ProcessMessagesCalls(), 60);
}

TEST_F(ProgramStartTest, ParametersReachTheProgramLiterallyInItsOwnFolder) {
    // A blank in the folder name checks that the program path and working folder are passed whole.
    const fs::path program = Script("ziel ordner/args", kArgumentWriter);
    const std::string folder = (sandbox_.Root() / "ziel ordner").string();
    struct Case {
        const char* parameters;
        const char* arguments;
    };
    const Case cases[] = {
        {"", ""},
        {"-DoUpdateJobs", "[-DoUpdateJobs]\n"},
        {"  a   b  ", "[a]\n[b]\n"},
        {R"("mit blank" ohne)", "[mit blank]\n[ohne]\n"},
        {R"(x;touch pwned $(touch pwned) `touch pwned` | & > out)",
         "[x;touch]\n[pwned]\n[$(touch]\n[pwned)]\n[`touch]\n[pwned`]\n[|]\n[&]\n[>]\n[out]\n"},
        {R"('einfach' $HOME ${HOME} * ?)", "['einfach']\n[$HOME]\n[${HOME}]\n[*]\n[?]\n"},
        {R"("" "a""b" \"z\" "c\"d")", "[]\n[a\"b]\n[\"z\"]\n[c\"d]\n"},
        {R"(C:\Pfad\ "C:\Pfad mit\\")", "[C:\\Pfad\\]\n[C:\\Pfad mit\\]\n"},
    };
    for (const Case& c : cases) {
        fs::remove(sandbox_.Root() / "ziel ordner" / "args.txt");
        ASSERT_TRUE(StartEXE(program.string(), c.parameters, true)) << c.parameters;
        EXPECT_EQ(ReadFileBytes(sandbox_.Root() / "ziel ordner" / "args.txt"), folder + "\n" + c.arguments)
            << c.parameters;
    }
    // The absence of the pwned file in both folders shows that none of the command sequences above
    // reached a shell.
    EXPECT_FALSE(fs::exists(sandbox_.Root() / "ziel ordner" / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ProgramStartTest, WithoutWaitingAnExecutableFileIsStartedWithItsParameters) {
    const fs::path program = Script("bin/args", kArgumentWriter);
    // Without waiting, the same splitting applies: the quoted pair stays one argument and $(drei)
    // arrives unchanged.
    ASSERT_TRUE(StartEXE(program.string(), R"("eins zwei" $(drei))", false));
    EXPECT_EQ(AwaitFile(sandbox_.Root() / "bin" / "args.txt"),
              (sandbox_.Root() / "bin").string() + "\n[eins zwei]\n[$(drei)]\n");
}

TEST_F(ProgramStartTest, ProgramsThatCannotBeStartedGiveFalse) {
    Script("nicht_ausfuehrbar", "#!/bin/sh\ntouch gelaufen\n", false);
    Script("kaputt", "#!/nirgends/interpreter\n");
    fs::create_directories(sandbox_.Root() / "ordner");
    const std::string root = sandbox_.Root().string();
    const std::string cases[] = {
        root + "/fehlt",
        root + "/nicht_ausfuehrbar",
        root + "/kaputt",
        root + "/ordner",
        root + "/fehlt/",
        root + "/$QUORVEL_NICHT_GESETZT/x",
        "",
        "quorvel-gibt-es-nicht",
    };
    for (const std::string& file : cases) {
        for (bool wait : {true, false}) {
            // Each of these names must give false in both modes without running anything or
            // showing the user a message. The names cover a missing file, a file that is not
            // executable, a broken interpreter, a folder, a trailing slash, an unset variable, an
            // empty name and an unknown bare name.
            EXPECT_FALSE(StartEXE(file, "a b", wait)) << file << " wait=" << wait;
        }
    }
    EXPECT_FALSE(fs::exists(sandbox_.Root() / "gelaufen"));
    EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(ProgramStartTest, WaitingExpandsEnvironmentVariablesInTheFileNameOnly) {
    const fs::path program = Script("modul/args", kArgumentWriter);
    EnvironmentVariable folder("QUORVEL_TEST_MODUL", (sandbox_.Root() / "modul").string());
    for (const char* file : {"$QUORVEL_TEST_MODUL/args", "${QUORVEL_TEST_MODUL}/args"}) {
        fs::remove(sandbox_.Root() / "modul" / "args.txt");
        // Both the $NAME and ${NAME} forms are expanded in the file name, while the same text as a
        // parameter reaches the script unchanged.
        ASSERT_TRUE(StartEXE(file, "$QUORVEL_TEST_MODUL", true)) << file;
        EXPECT_EQ(ReadFileBytes(sandbox_.Root() / "modul" / "args.txt"),
                  program.parent_path().string() + "\n[$QUORVEL_TEST_MODUL]\n");
    }
}

TEST(ExpandEnvironmentVariablesTest, ReplacesSetVariablesAndLeavesTheRest) {
    EnvironmentVariable a("QK_A", "/opt/a");
    EnvironmentVariable empty("QK_LEER", "");
    unsetenv("QK_FEHLT");
    struct Case {
        const char* input;
        const char* expected;
    };
    // Only set variables are replaced, and a set but empty one gives nothing. $QK_Ax is not read
    // as $QK_A followed by x. Unset names, lone or doubled dollars, $1, ${1}, unclosed or empty
    // braces and %NAME% stay as written.
    const Case cases[] = {
        {"$QK_A/x", "/opt/a/x"},
        {"${QK_A}x", "/opt/ax"},
        {"$QK_Ax", "$QK_Ax"},
        {"a$QK_LEER/b", "a/b"},
        {"$QK_FEHLT/x ${QK_FEHLT}", "$QK_FEHLT/x ${QK_FEHLT}"},
        {"$ $$ $1 ${QK_A ${} ${1} x$", "$ $$ $1 ${QK_A ${} ${1} x$"},
        {"%QK_A%", "%QK_A%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandEnvironmentVariables(c.input), c.expected) << c.input;
    }
}

// Documents and web addresses go to the desktop's opener; a stand-in records what it gets.
TEST_F(ProgramStartTest, DocumentsAndWebAddressesGoToTheDesktopOpener) {
    // A script named xdg-open is placed first on PATH. Through a temporary file and a rename, it
    // writes its working folder and arguments to the file named by QK_OPENED.
    Script("bin/xdg-open", "#!/bin/sh\n{ pwd; printf '[%s]\\n' \"$@\"; } > \"$QK_OPENED.tmp\"\n"
                           "mv \"$QK_OPENED.tmp\" \"$QK_OPENED\"\n");
    const fs::path opened = sandbox_.Root() / "opened.txt";
    EnvironmentVariable record("QK_OPENED", opened.string());
    const char* path = std::getenv("PATH");
    // /usr/bin:/bin is used when PATH is unset, so the rest of the search stays usable.
    EnvironmentVariable searchPath("PATH", (sandbox_.Root() / "bin").string() + ":" +
                                               (path ? path : "/usr/bin:/bin"));
    const fs::path document = sandbox_.Root() / "doku" / "lies mich.txt";
    WriteFileBytes(document, "Hallo");

    struct Case {
        std::string target;
        std::string expected; // empty: not started
    };
    // An existing document opens from its own folder. https and mailto addresses, in any letter
    // case of the scheme, pass whole from the current folder, and the parameters are dropped.
    // javascript:, file:, option-like and missing targets start nothing.
    const Case cases[] = {
        {document.string(), (sandbox_.Root() / "doku").string() + "\n[" + document.string() + "]\n"},
        {"https://updates.tarnwick.de/lizenz?a=1&b=$(x);c",
         fs::current_path().string() + "\n[https://updates.tarnwick.de/lizenz?a=1&b=$(x);c]\n"},
        {"MAILTO:info@tarnwick.de", fs::current_path().string() + "\n[MAILTO:info@tarnwick.de]\n"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"--help", ""},
        {(sandbox_.Root() / "doku" / "fehlt.txt").string(), ""},
    };
    for (const Case& c : cases) {
        fs::remove(opened);
        // The result must be true exactly when the opener is expected to run.
        EXPECT_EQ(StartEXE(c.target, "ignoriert", false), !c.expected.empty()) << c.target;
        if (!c.expected.empty()) {
            EXPECT_EQ(AwaitFile(opened), c.expected) << c.target;
        }
    }
}

} // namespace
} // namespace quorvel
