/*
 * Checks the installed-updates log kept by TUserLog. SaveTempEntry stores a description in a text
 * file named by the version, and the static AddLastTempEntry turns that text into an entry placed
 * above the older ones in LogFile. A TUserLog created afterwards returns the log text through
 * Content. Each test runs inside its own TestSandbox, and the expected bytes are read back from
 * the paths that LogFile and UpdateTextFile return.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Klasse_UserLog.h"
#include "platform/Errors.h"
#include "platform/LocaleFormat.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

using test::ReadFileBytes;
using test::TestSandbox;
using test::WriteFileBytes;

std::string Entry(const std::string& module, const std::string& version, const std::string& description) {
    // The exact bytes of one entry: today's date in short local format, CRLF line ends, and three
    // CRLFs after the description.
    return "=======================\r\nInstallationsdatum: " + FormatShortDate(LocalNow()) +
           "\r\nModul: " + module + "\r\nVersion: " + version + "\r\n=======================\r\n" +
           description + "\r\n\r\n\r\n";
}

TEST(UserLog, FirstEntryThenSecondAboveIt) {
    TestSandbox sandbox;
    TUserLog writer;
    // Blank lines and blanks at both ends are trimmed in the entry, while the inner line break
    // stays. Of the four numbers only the last three make up the version shown, so 7,3,1,2 becomes
    // 3.1.2.
    writer.SaveTempEntry(7, 3, 1, 2,
                         "\r\n\r\n  Neu: Export nach PDF\r\nBehoben: Absturz beim Drucken  \r\n\r\n");
    TUserLog::AddLastTempEntry("Adressen", 7, 3, 1, 2);

    const std::string first =
        Entry("Adressen", "3.1.2", "Neu: Export nach PDF\r\nBehoben: Absturz beim Drucken");
    EXPECT_EQ(ReadFileBytes(TUserLog::LogFile()), first);

    writer.SaveTempEntry(9, 1, 0, 5, "Kalender: Feiertage 2027");
    TUserLog::AddLastTempEntry("Kalender", 9, 1, 0, 5);
    // The newer entry is written in front of the existing one.
    EXPECT_EQ(ReadFileBytes(TUserLog::LogFile()),
              Entry("Kalender", "1.0.5", "Kalender: Feiertage 2027") + first);

    // The update text file stays in place; a reader created now sees the whole log.
    EXPECT_TRUE(std::filesystem::exists(TUserLog::UpdateTextFile(9, 1, 0, 5)));
    EXPECT_EQ(TUserLog().Content(), ReadFileBytes(TUserLog::LogFile()));
}

TEST(UserLog, MissingTextFileGivesEmptyDescription) {
    TestSandbox sandbox;
    // Reading before any log exists gives an empty string; an entry without saved text is still
    // written, with an empty description.
    EXPECT_EQ(TUserLog().Content(), "");
    TUserLog::AddLastTempEntry("Lohn", 4, 2, 0, 1);
    EXPECT_EQ(ReadFileBytes(TUserLog::LogFile()), Entry("Lohn", "2.0.1", ""));
}

TEST(UserLog, SaveTempEntryReplacesOlderText) {
    TestSandbox sandbox;
    TUserLog log;
    log.SaveTempEntry(1, 1, 1, 1, "alt\nmit zwei Zeilen");
    log.SaveTempEntry(1, 1, 1, 1, "neu");
    // Only the newer text survives, and it gains a closing CRLF.
    EXPECT_EQ(ReadFileBytes(TUserLog::UpdateTextFile(1, 1, 1, 1)), "neu\r\n");
}

TEST(UserLog, OlderTextThatCannotBeRemovedIsReported) {
    TestSandbox sandbox;
    const std::string file = TUserLog::UpdateTextFile(1, 2, 3, 4);
    WriteFileBytes(file + "/inside", "x"); // a folder in the file's place cannot be deleted
    try {
        TUserLog().SaveTempEntry(1, 2, 3, 4, "Text");
        FAIL() << "expected an error";
    } catch (const QuorvelError& error) {
        // The error text is the path of the file followed by the German "could not be deleted".
        EXPECT_EQ(std::string(error.what()), file + " konnte nicht gelöscht werden.");
    }
}

TEST(UserLog, LogWithByteOrderMarkKeepsItsEncoding) {
    TestSandbox sandbox;
    // An older log in UTF-16 with byte-order mark: "Alt\r\n".
    WriteFileBytes(TUserLog::LogFile(), std::string("\xFF\xFE"
                                                    "A\0l\0t\0\r\0\n\0",
                                                    12));
    TUserLog::AddLastTempEntry("Büro", 2, 1, 0, 0);
    const std::string bytes = ReadFileBytes(TUserLog::LogFile());
    ASSERT_TRUE(bytes.starts_with("\xFF\xFE"));
    // Content decodes the UTF-16 file again; the new entry stands before the old text.
    EXPECT_EQ(TUserLog().Content(), Entry("Büro", "1.0.0", "") + "Alt\r\n");
}

} // namespace
} // namespace quorvel
