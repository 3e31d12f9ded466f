/*
 * Checks the jobfile that passes work from the updater to an executor. Each line is one job with
 * ';'-separated fields: update lines start with the marker 6, and copy lines carry "c" in the
 * second field. Formatting and parsing are tested as a round trip, so FormatUpdateJobLine and
 * ParseJobLine must change together. Further tests fix the bytes on disk, UTF-8 with CR LF after
 * every line and the file replaced whole, and show that the reader accepts any line end and either
 * byte order mark.
 */
#include "frontend/discovery/UpdateJobfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Folders.h"
#include "platform/Errors.h"
#include "platform/Utf16.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

using Fields = std::array<std::string, 9>;

// Fields is a nine-element array, so SplitJobLine always returns exactly nine entries and fills
// the missing ones with empty strings.
TEST(UpdateJobfileTest, SplittingRule) {
    struct Case {
        const char* line;
        Fields fields;
    };
    // Splitting is positional. Only the first eight ';' separate fields, and the ninth field ends
    // at the next ';'.
    const Case cases[] = {
        {"6;/tmp/update_12_5.xml;12;5;3;1;s;-;Klevantor",
         {"6", "/tmp/update_12_5.xml", "12", "5", "3", "1", "s", "-", "Klevantor"}},
        // Ten or more fields: the first nine; the rest after the ninth ';' is dropped.
        {"6;f;1;2;3;4;-;-;Name;zehn;elf", {"6", "f", "1", "2", "3", "4", "-", "-", "Name"}},
        // Five fields leave fields 6 to 9 empty.
        {"6;c;setup.exe;/a/;/b/", {"6", "c", "setup.exe", "/a/", "/b/", "", "", "", ""}},
        // A trailing ';' gives one empty field, not more.
        {"6;x;", {"6", "x", "", "", "", "", "", "", ""}},
        {"", {"", "", "", "", "", "", "", "", ""}},
        {";;", {"", "", "", "", "", "", "", "", ""}},
        {"ohne Semikolon", {"ohne Semikolon", "", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitJobLine(c.line), c.fields) << c.line;
    }
}

TEST(UpdateJobfileTest, FormatsTheUpdateLineOfModule12) {
    // The aggregate order is: description file, module number, main, minor and patch version,
    // silent flag, module name.
    UpdateJobLine job{"/home/u/tmp/update_12_5.xml", 12, 5, 3, 1, true, "Klevantor"};
    const std::string line = FormatUpdateJobLine(job);
    // silent=true becomes "s" in field 7. Field 8 is "-" here, as the line carries no follow-up
    // program.
    EXPECT_EQ(line, "6;/home/u/tmp/update_12_5.xml;12;5;3;1;s;-;Klevantor");

    job.silent = false;
    // A module number of -1 is written as is; formatting does not range-check it.
    job.modulNr = -1;
    EXPECT_EQ(FormatUpdateJobLine(job), "6;/home/u/tmp/update_12_5.xml;-1;5;3;1;-;-;Klevantor");

    // The line formatted first is parsed back, so the two functions are checked against each
    // other.
    const ParsedJobLine parsed = ParseJobLine(line);
    ASSERT_EQ(parsed.kind, JobLineKind::Update) << parsed.error;
    EXPECT_EQ(parsed.DescriptionFile(), "/home/u/tmp/update_12_5.xml");
    EXPECT_EQ(parsed.modulNr, 12);
    EXPECT_EQ(parsed.hauptversion, 5);
    EXPECT_EQ(parsed.nebenversion, 3);
    EXPECT_EQ(parsed.unterversion, 1);
    EXPECT_TRUE(parsed.silent);
    // The "-" in field 8 reads back as an empty follow-up program.
    EXPECT_EQ(parsed.followUpProgram, "");
    EXPECT_EQ(parsed.ModulName(), "Klevantor");
}

TEST(UpdateJobfileTest, ModuleNameCannotShiftOrBreakTheLine) {
    UpdateJobLine job{"/tmp/update_3_1.xml", 3, 1, 0, 5, false, "Lohn; Gehalt\r\nExtra\tModul"};
    const std::string line = FormatUpdateJobLine(job);
    // In the name, ';' becomes ',' and each of CR, LF and tab becomes one space. That is why CR LF
    // leaves two spaces, the line keeps nine fields and it stays a single line.
    EXPECT_EQ(line, "6;/tmp/update_3_1.xml;3;1;0;5;-;-;Lohn, Gehalt  Extra Modul");

    test::TestSandbox sandbox;
    const auto file = sandbox.Root() / "job.kuj";
    // Two lines are written and read back, so a stray line break in the first would show up as a
    // third line.
    WriteJobfile(file, {line, FormatUpdateJobLine({"/tmp/update_4_1.xml", 4, 1, 0, 1, false, "Zweites"})});
    const std::vector<std::string> lines = ReadJobfileLines(file);
    ASSERT_EQ(lines.size(), 2u);
    const ParsedJobLine parsed = ParseJobLine(lines[0]);
    ASSERT_EQ(parsed.kind, JobLineKind::Update);
    // The patch version before the name is still in its own field, so the name shifted nothing.
    EXPECT_EQ(parsed.unterversion, 5);
    EXPECT_EQ(parsed.ModulName(), "Lohn, Gehalt  Extra Modul");
    EXPECT_EQ(ParseJobLine(lines[1]).ModulName(), "Zweites");
}

TEST(UpdateJobfileTest, RefusesFieldsThatWouldMoveTheOthers) {
    // Unlike the module name, path fields are refused with ArgumentError rather than repaired when
    // they hold ';' or a line break.
    EXPECT_THROW(FormatUpdateJobLine({"/tmp/a;b/update_1_1.xml", 1, 1, 0, 1, false, "M"}), ArgumentError);
    EXPECT_THROW(FormatUpdateJobLine({"/tmp/a\nb/update_1_1.xml", 1, 1, 0, 1, false, "M"}), ArgumentError);
    EXPECT_THROW(FormatCopyJobLine("../x.exe", "/a/", "/b/"), ArgumentError);
    EXPECT_THROW(FormatCopyJobLine("x;y.exe", "/a/", "/b/"), ArgumentError);
    // Copy folders must end with '/'. "/a" lacks it and is refused.
    EXPECT_THROW(FormatCopyJobLine("x.exe", "/a", "/b/"), ArgumentError);
    EXPECT_THROW(FormatCopyJobLine("x.exe", "/a/", "/b;c/"), ArgumentError);
    // A copy line has five fields: marker, "c", file name, source folder, target folder.
    EXPECT_EQ(FormatCopyJobLine("x.exe", "/a/", "/b/"), "6;c;x.exe;/a/;/b/");
}

TEST(UpdateJobfileTest, ParsesWhatTheExecutorMayUse) {
    struct Case {
        const char* line;
        JobLineKind kind;
    };
    // The format marker must be exactly "6". Numbers must be plain unsigned digits, and the module
    // number may not have leading zeros. The description file must be an absolute path, and copy
    // lines need a plain file name and both folders with a trailing '/'.
    const Case cases[] = {
        {"6;/t/update_1_2.xml;1;2;3;4;-;-;Name", JobLineKind::Update},
        {"6;/t/update_1_2.xml;1;2;3;4;s;/opt/x/danach;Name", JobLineKind::Update},
        {"6;/t/update_1_2.xml;1;2;3;4", JobLineKind::Update}, // fields 7 to 9 missing: normal, no follow-up
        {"6;c;setup.exe;/quelle/;/ziel/", JobLineKind::Copy},
        {"5;/t/update_1_2.xml;1;2;3;4;-;-;Name", JobLineKind::Invalid},  // format marker
        {"06;/t/update_1_2.xml;1;2;3;4;-;-;Name", JobLineKind::Invalid}, // format marker not as written
        {"x;c;setup.exe;/quelle/;/ziel/", JobLineKind::Invalid},
        {"", JobLineKind::Invalid},
        {"6;/t/update_1_2.xml;../1;2;3;4;-;-;Name", JobLineKind::Invalid}, // module number names files
        {"6;/t/update_1_2.xml;012;2;3;4;-;-;Name", JobLineKind::Invalid},
        {"6;/t/update_1_2.xml;1;2;+3;4;-;-;Name", JobLineKind::Invalid},
        {"6;/t/update_1_2.xml;1;2;3;;-;-;Name", JobLineKind::Invalid},
        {"6;;1;2;3;4;-;-;Name", JobLineKind::Invalid},
        {"6;update_1_2.xml;1;2;3;4;-;-;Name", JobLineKind::Invalid}, // relative description file
        {"6;c;../setup.exe;/quelle/;/ziel/", JobLineKind::Invalid},
        {"6;c;sub/setup.exe;/quelle/;/ziel/", JobLineKind::Invalid},
        {"6;c;setup.exe;/quelle;/ziel/", JobLineKind::Invalid},
        {"6;c;setup.exe;/quelle/", JobLineKind::Invalid},
    };
    for (const Case& c : cases) {
        const ParsedJobLine parsed = ParseJobLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << c.line;
        // The error text is empty exactly when the line is valid, so callers can rely on either
        // the kind or the error.
        EXPECT_EQ(parsed.error.empty(), c.kind != JobLineKind::Invalid) << c.line << ": " << parsed.error;
    }

    // An upper-case "S" in field 7 and a follow-up program in field 8.
    const ParsedJobLine follow = ParseJobLine("6;/t/u.xml;1;2;3;4;S;/opt/x/danach;Name");
    EXPECT_FALSE(follow.silent); // "s" only, case-sensitive
    EXPECT_EQ(follow.followUpProgram, "/opt/x/danach");

    // For copy lines the three fields after "c" are kept verbatim, slashes included.
    const ParsedJobLine copy = ParseJobLine("6;c;setup.exe;/quelle/;/ziel/");
    EXPECT_EQ(copy.copyFileName, "setup.exe");
    EXPECT_EQ(copy.copySourceFolder, "/quelle/");
    EXPECT_EQ(copy.copyTargetFolder, "/ziel/");
}

TEST(UpdateJobfileTest, FileIsUtf8WithCrLfAfterEveryLineAndReplacedWhole) {
    test::TestSandbox sandbox;
    // The jobfile lives directly in the work folder under a fixed name.
    const auto file = std::filesystem::path(JobfilePath());
    EXPECT_EQ(file.parent_path().string() + "/", GetWorkDir());
    EXPECT_EQ(file.filename(), "QK_Update_Jobfile.kuj");

    // The old content is longer and has two lines, so a write that only overwrote the start would
    // leave remains behind.
    test::WriteFileBytes(file, "alter Inhalt, der länger ist als der neue\r\nzweite Zeile\r\n");
    WriteJobfile(file, {"6;/t/u.xml;1;2;3;4;-;-;Müller"});
    // A single line still gets its CR LF, and the "ü" is stored as UTF-8 bytes.
    EXPECT_EQ(test::ReadFileBytes(file), "6;/t/u.xml;1;2;3;4;-;-;Müller\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

    // A line with its own CR LF would become two jobs, so the write is refused.
    EXPECT_THROW(WriteJobfile(file, {"zwei\r\nZeilen"}), ArgumentError);
    // A missing parent folder is not created; the write fails with FileIoError.
    EXPECT_THROW(WriteJobfile(sandbox.Root() / "fehlt" / "job.kuj", {"x"}), FileIoError);

    EXPECT_TRUE(DeleteJobfile(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(DeleteJobfile(file)); // a missing file is no error
    // Reading a missing jobfile gives no lines rather than an error.
    EXPECT_TRUE(ReadJobfileLines(file).empty());
}

TEST(UpdateJobfileTest, ReaderSplitsAnyLineEndAndHonoursByteOrderMarks) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    // CR, LF and CR LF each end one line. An empty line between two ends is kept. A final line end
    // adds no empty last line, so "\r\n" alone gives one empty line and empty content gives none.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},
        {"\xEF\xBB\xBFä\r\n", {"ä"}},
        {"\xFF\xFE" + Utf8ToUtf16LeBytes("6;x\r\nö\r\n"), {"6;x", "ö"}},
        {"", {}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitJobfileText(c.content), c.lines);
    }
}

} // namespace
} // namespace quorvel
