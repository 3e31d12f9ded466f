/*
 * Tests the guard that reports which suite programs are running. SuitePrograms supplies the table
 * of file names and display names. ProcessNameMatches compares one process name with a table file
 * name, and processExists asks whether any running process matches a name. QuorvelProzesseAktiv
 * fills a string with the display names of matching running programs. The fixture copies a sleep
 * program under suite file names and starts each copy, so real processes with those names exist,
 * and it kills them when the test ends.
 */
#include "common/ModuleGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/ProcessLauncher.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::TestSandbox;

std::string Upper(std::string_view text) {
    std::string upper(text);
    // The cast to unsigned char keeps bytes above 127 valid for std::toupper. Keys are compared
    // upper-cased, so names that differ only in case count as the same key.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper;
}

TEST(SuiteProgramTableTest, HasTheShapeTheSuiteShips) {
    const auto table = SuitePrograms();
    // The three counts fit together. Each ".aipexe" twin shares the display name of its ".exe"
    // row, so 35 rows minus 7 twins give 28 distinct names.
    ASSERT_EQ(table.size(), 35u);
    std::set<std::string> keys;
    std::set<std::string_view> displayNames;
    int twins = 0;
    int upperCaseExe = 0;
    for (const SuiteProgram& row : table) {
        EXPECT_TRUE(keys.insert(Upper(row.fileName)).second) << "key twice: " << row.fileName;
        displayNames.insert(row.displayName);
        EXPECT_TRUE(row.displayName.starts_with("Quorvel-")) << row.displayName;
        upperCaseExe += row.fileName.ends_with(".EXE") ? 1 : 0;
        if (row.fileName.ends_with(".aipexe")) {
            ++twins;
            // The twin's ".exe" row carries the same display name.
            const std::string base(row.fileName.substr(0, row.fileName.size() - 7));
            auto exe = std::find_if(table.begin(), table.end(), [&](const SuiteProgram& r) {
                return Upper(r.fileName) == Upper(base + ".exe");
            });
            ASSERT_NE(exe, table.end()) << row.fileName;
            EXPECT_EQ(exe->displayName, row.displayName);
        } else {
            // Every row that is not a twin must end in ".exe" in some letter case. Only one row
            // spells it ".EXE", as counted below.
            EXPECT_TRUE(Upper(row.fileName).ends_with(".EXE")) << row.fileName;
        }
        // The updater's own programs are never in the way of an update.
        EXPECT_FALSE(Upper(row.fileName).starts_with("QUORVEL")) << row.fileName;
    }
    EXPECT_EQ(displayNames.size(), 28u);
    EXPECT_EQ(twins, 7);
    EXPECT_EQ(upperCaseExe, 1);
}

TEST(ProcessNameMatchesTest, ComparesLettersAToZWithoutCaseAndWithOrWithoutTheWindowsSuffix) {
    struct Case {
        const char* process;
        const char* program;
        bool matches;
    };
    // Case is ignored only for A to Z: "Ä" against "ä" does not match, while equal bytes do. A
    // process name may leave out ".exe" but not ".aipexe". An extra letter, a missing letter or a
    // cut suffix does not match. Full paths are compared the same way.
    const Case cases[] = {
        {"QKKlevantor", "QKKlevantor.exe", true},
        {"qkklevantor", "QKKlevantor.exe", true},
        {"QKKLEVANTOR.EXE", "QKKlevantor.exe", true},
        {"qkadressen", "QKADRESSEN.EXE", true},
        {"QKKlevantor.aipexe", "QKKlevantor.aipexe", true},
        {"qkklevantor.AIPEXE", "QKKlevantor.aipexe", true},
        {"QKKlevantor", "QKKlevantor.aipexe", false},
        {"QKKlevantor.exe", "QKKlevantor.aipexe", false},
        {"QKKlevantorX", "QKKlevantor.exe", false},
        {"QKKlevanto", "QKKlevantor.exe", false},
        {"QKKlevantor.ex", "QKKlevantor.exe", false},
        {"", ".exe", false},
        {"qkÄrger", "QKärger.exe", false},
        {"QKÄrger", "QKÄrger.exe", true},
        {"/opt/tarnwick/QKKlevantor", "/OPT/TARNWICK/qkklevantor.exe", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessNameMatches(c.process, c.program), c.matches) << c.process << " / " << c.program;
    }
}

// Starts harmless copies of a program under the file names of suite programs.
class ModuleGuardTest : public ::testing::Test {
protected:
    ~ModuleGuardTest() override { StopAll(); }
    // StopAll runs at the start of each loop pass and in the destructor, so no copy outlives its
    // pass or its test.
    void StopAll() {
        for (ChildProcess& child : running_) {
            child.Kill();
        }
        running_.clear();
    }
    fs::path Run(const std::string& fileName) {
        // Each copy gets its own numbered folder, so the same file name can run twice, as the
        // QKAdressen pair below needs.
        const fs::path copy = sandbox_.Root() / std::to_string(++copies_) / fileName;
        fs::create_directories(copy.parent_path());
        fs::copy_file(SleepProgram(), copy);
        std::string error;
        // The argument "60" makes sleep outlast the test; StopAll ends the copy earlier.
        std::optional<ChildProcess> child = SpawnProcess(copy.string(), {"60"}, "", &error);
        EXPECT_TRUE(child) << error;
        if (child) {
            running_.push_back(std::move(*child));
        }
        return copy;
    }
    // Uses /bin/sleep when FindProgram gives no value.
    static fs::path SleepProgram() { return FindProgram("sleep").value_or("/bin/sleep"); }
    static std::vector<std::string> Lines(const std::string& list) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // An empty list gives no lines. Sorting lets the tests compare names without depending on
        // the order in which processes are found.
        while (start <= list.size() && !list.empty()) {
            const std::size_t end = list.find("\r\n", start);
            lines.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 2;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TestSandbox sandbox_;
    std::vector<ChildProcess> running_;
    int copies_ = 0;
};

TEST_F(ModuleGuardTest, NothingOfTheSuiteRunning) {
    EXPECT_FALSE(processExists("QKKlevantor.exe"));
    std::string list = "alter Inhalt";
    // The list is overwritten, not appended to.
    QuorvelProzesseAktiv(list);
    EXPECT_EQ(list, "");
}

TEST_F(ModuleGuardTest, OneProgramRunningUnderAnyCaseOfItsName) {
    for (const char* name : {"qkKLEVANTOR", "QKKlevantor.EXE", "qkklevantor"}) {
        StopAll();
        Run(name);
        EXPECT_TRUE(processExists("QKKlevantor.exe")) << name;
        std::string list;
        QuorvelProzesseAktiv(list);
        // An entry is indented by four spaces. One running program gives one line with no line
        // break.
        EXPECT_EQ(list, "    Quorvel-Klevantor") << name;
    }
}

TEST_F(ModuleGuardTest, TwinsListTwiceAndTwoCopiesOnce) {
    Run("QKFaktura");
    Run("qkfaktura.aipexe");
    Run("QKAdressen");
    Run("QKAdressen");
    Run("QKLohnUpd");
    std::string list;
    QuorvelProzesseAktiv(list);
    // The two Faktura processes run under the two twin file names, and each gives a line. Two
    // processes under the same name give one line. Entries are separated by CR LF with none after
    // the last, and QKLohnUpd does not count as QKLohn.exe.
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"    Quorvel-Adressen", "    Quorvel-Faktura",
                                                     "    Quorvel-Faktura", "    Quorvel-Lohn-Update"}));
    EXPECT_FALSE(list.ends_with("\r\n"));
    EXPECT_FALSE(processExists("QKLohn.exe"));
}

TEST_F(ModuleGuardTest, TheWholeExecutablePathAlsoNamesAProcess) {
    const fs::path copy = Run("QKArchiv");
    // The full path of the running copy matches with or without ".exe", but the folder that holds
    // it does not.
    EXPECT_TRUE(processExists(copy.string()));
    EXPECT_TRUE(processExists(copy.string() + ".exe"));
    EXPECT_FALSE(processExists(copy.parent_path().string()));
}

} // namespace
} // namespace quorvel
