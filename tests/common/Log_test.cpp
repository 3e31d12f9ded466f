/*
 * Tests the run log. LogMessage(LogOpenRun) starts collecting lines, Log adds lines,
 * LogMessage(LogSaveFrontend) writes the collected run to the log file, and
 * LogMessage(LogCloseRun) ends the run. Nothing is written unless the flag set by SetActive is on
 * in the current user's settings. The file lives in the program file folder inside a test sandbox.
 * Each test starts without that file, and each ends with the run closed.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/Log.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "platform/SystemPaths.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

using test::ReadFileBytes;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(LogFile()); }
    void TearDown() override {
        // Closing the run here keeps lines left open by one test out of the next, since the run
        // state outlives the fixture.
        LogMessage(LogCloseRun);
        std::filesystem::remove(LogFile());
    }
    static std::filesystem::path LogFile() { return ProgramFileFolder() / "QuorvelOnlineUpdater_Log.txt"; }
    static void SetActive(bool on) { WriteFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, on); }

    test::TestSandbox sandbox_;
};

TEST_F(LogTest, SwitchedOffLeavesNoFileAndKeepsAnExistingOne) {
    LogMessage(LogOpenRun);
    Log("eins");
    LogMessage(LogSaveFrontend);
    EXPECT_FALSE(std::filesystem::exists(LogFile()));

    // A file that exists before a switched-off run must come through the save byte for byte.
    test::WriteFileBytes(LogFile(), "vorher\r\n");
    LogMessage(LogOpenRun);
    Log("zwei");
    LogMessage(LogSaveFrontend);
    EXPECT_EQ(ReadFileBytes(LogFile()), "vorher\r\n");
}

TEST_F(LogTest, RunOfThreeLinesGivesThreeCrLfLinesAndOneEmptyLine) {
    SetActive(true);
    LogMessage(LogOpenRun);
    Log("eins");
    Log("zwei\r\nmit Umbruch");
    Log("drei");
    LogMessage(LogSaveFrontend);
    // Each call ends in CR LF. The embedded CR LF stays as it is, and the save adds one empty line
    // that closes the run.
    EXPECT_EQ(ReadFileBytes(LogFile()), "eins\r\nzwei\r\nmit Umbruch\r\ndrei\r\n\r\n");
}

TEST_F(LogTest, RunLifecycle) {
    SetActive(true);
    LogMessage(LogOpenRun);
    Log("erster Lauf");
    LogMessage(LogOpenRun); // a second opening drops the first run's lines
    Log("zweiter Lauf");
    LogMessage(LogSaveFrontend);
    EXPECT_EQ(ReadFileBytes(LogFile()), "zweiter Lauf\r\n\r\n");

    Log("noch eine");
    LogMessage(LogSaveFrontend); // saving again replaces the file
    // The second save rewrites the file with every line of the still open run, so the closing
    // empty line appears only once, at the end.
    EXPECT_EQ(ReadFileBytes(LogFile()), "zweiter Lauf\r\nnoch eine\r\n\r\n");

    LogMessage(LogCloseRun);
    Log("nach dem Schliessen");
    LogMessage(LogSaveFrontend); // without a run the file is created empty
    EXPECT_EQ(ReadFileBytes(LogFile()), "");

    LogMessage(LogOpenRun);
    Log("wird nicht gespeichert");
    SetActive(false); // switched off mid-run: the save does nothing
    LogMessage(LogSaveFrontend);
    EXPECT_EQ(ReadFileBytes(LogFile()), "");
}

TEST_F(LogTest, LinesFromTwoThreadsNeverInterleave) {
    SetActive(true);
    LogMessage(LogOpenRun);
    constexpr int kLines = 300;
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i) {
            Log(std::string(40, tag) + std::to_string(i));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    LogMessage(LogSaveFrontend);

    const std::string content = ReadFileBytes(LogFile());
    int next[2] = {0, 0};
    size_t start = 0;
    int lines = 0;
    // The loop walks the CR LF separated lines. It stops at the closing empty line, because there
    // end equals start.
    for (size_t end = content.find("\r\n"); end != std::string::npos && end > start;
         start = end + 2, end = content.find("\r\n", start)) {
        const std::string line = content.substr(start, end - start);
        const int who = line[0] == 'a' ? 0 : 1;
        // A line must be forty copies of its first character followed by the next number expected
        // from that thread. A mixed or torn line fails here, and the counters below catch a lost
        // line.
        ASSERT_EQ(line, std::string(40, line[0]) + std::to_string(next[who])) << "line " << lines;
        ++next[who];
        ++lines;
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

TEST(LogTimestamp, GermanDayMonthYearWithoutLocale) {
    // Called without arguments, TimestampLine uses the current time. The pattern demands a
    // two-digit day and month, a four-digit year, and hours and minutes without seconds.
    EXPECT_TRUE(std::regex_match(TimestampLine(), std::regex(R"(Timestamp: \d\d\.\d\d\.\d{4} \d\d:\d\d)")))
        << TimestampLine();
}

// The time stamp keeps day, month, year in this order whatever order the locale's short date
// has; only the locale's separator replaces the dot.
TEST(LogTimestamp, DayMonthYearOrderWithTheLocalesSeparator) {
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 3 November 2023, 14:05:59.
    // The expected text cuts the seconds to 14:05 rather than rounding up to 14:06.
    std::tm time{};
    time.tm_year = 2023 - 1900;
    time.tm_mon = 10; // November
    time.tm_mday = 3;
    time.tm_hour = 14;
    time.tm_min = 5;
    time.tm_sec = 59;
    const struct {
        DateFormat format;
        const char* expected;
    } cases[] = {
        {{DateFormat::Order::DayMonthYear, '.'}, "Timestamp: 03.11.2023 14:05"},
        {{DateFormat::Order::MonthDayYear, '/'}, "Timestamp: 03/11/2023 14:05"},
        {{DateFormat::Order::YearMonthDay, '-'}, "Timestamp: 03-11-2023 14:05"},
    };
    // Every case expects 03, 11, 2023 in that order, with only the format's separator changing.
    for (const auto& c : cases) {
        EXPECT_EQ(TimestampLine(time, c.format), c.expected);
    }
}

} // namespace
} // namespace quorvel
