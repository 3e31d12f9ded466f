#pragma once
// The update job file, the only way in which the frontend hands work to the executor: one job
// line per update, fields separated by ';' without quoting. Both programs use this one reader
// and writer.
//
//   update line (nine fields): 6;<description file>;<module>;<major>;<minor>;<patch>;<s|->;<follow-up
//   program|->;<module name> copy line (five fields):   6;c;<file name>;<source folder>;<target folder>
//
// The file is UTF-8 without a byte-order mark, every line ended by CR LF, and is written whole
// (a temporary file beside it, then a rename). Readers split lines at CR LF, CR or LF and honour
// a byte-order mark.
//
// Line functions are pure and never throw. File functions block while they read or write and
// throw FileIoError; any thread may call them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr std::string_view JobfileName = "QK_Update_Jobfile.kuj";
// The format marker that opens every job line.
inline constexpr std::int32_t JobLineFormat = 6;

// The working folder followed by the job file's name.
std::string JobfilePath();

// --- Writing -----------------------------------------------------------------------------

struct UpdateJobLine {
    std::string descriptionFile; // full path of the frontend's copy of the description file
    std::int32_t modulNr = 0;
    std::int32_t hauptversion = 0;
    std::int32_t nebenversion = 0;
    std::int32_t unterversion = 0;
    bool silent = false;
    std::string modulName;
};

// "6;<file>;<module>;<major>;<minor>;<patch>;<s|->;-;<name>". The module name cannot break the
// line: each ';' in it becomes ',', and each line break or other control character becomes a
// blank, so that the executor reads every field in its place and the whole name.
// Throws ArgumentError when the description file path holds a ';' or a control character: such a
// path cannot be written without moving the fields after it.
std::string FormatUpdateJobLine(const UpdateJobLine& job);

// "6;c;<file name>;<source folder>;<target folder>". Both folders must end in '/'. Throws
// ArgumentError when the file name is not a plain file name or a folder holds a ';' or a control
// character.
std::string FormatCopyJobLine(std::string_view fileName, std::string_view sourceFolder,
                              std::string_view targetFolder);

// Writes the lines as the job file at `file`, each ended by CR LF, replacing the file in one
// step. Throws FileIoError naming the file when it cannot be written; an old file then stays as
// it was. Throws ArgumentError when a line holds a line break.
void WriteJobfile(const std::filesystem::path& file, const std::vector<std::string>& lines);

// Deletes the job file; a missing file is no error. False when it exists and cannot be deleted.
bool DeleteJobfile(const std::filesystem::path& file);

// --- Reading -----------------------------------------------------------------------------

// All lines of the job file in order. A missing file gives no lines; a final line break does
// not add an empty line. Throws FileIoError when the file exists but cannot be read.
std::vector<std::string> ReadJobfileLines(const std::filesystem::path& file);

// The same for the file's content (byte-order mark honoured).
std::vector<std::string> SplitJobfileText(std::string_view content);

// The executor's splitting rule: the text before the first ';' is the next field and reading
// goes on after it; with no ';' left, the whole rest is the field. Nine fields are taken; fields
// the line does not have are empty, and whatever follows the ninth field's ';' is ignored.
std::array<std::string, 9> SplitJobLine(std::string_view line);

enum class JobLineKind {
    Update,  // a nine-field update line whose fields are all usable
    Copy,    // a copy line whose fields are all usable
    Invalid, // format marker not 6, or a field that must not be used (see `error`)
};

struct ParsedJobLine {
    JobLineKind kind = JobLineKind::Invalid;
    std::array<std::string, 9> fields; // as split, whatever the kind
    std::string error;                 // German, why the line is Invalid; empty otherwise

    // Update lines: fields 3 to 6 as numbers (their texts are exactly the numbers' decimal form
    // when the line is valid, so they are safe to use as parts of file names), fields 7 and 8.
    std::int32_t modulNr = 0;
    std::int32_t hauptversion = 0;
    std::int32_t nebenversion = 0;
    std::int32_t unterversion = 0;
    bool silent = false;         // field 7 is exactly "s"
    std::string followUpProgram; // field 8 unless it is "-"; empty for none

    // Copy lines: fields 3 to 5.
    std::string copyFileName; // a plain file name
    std::string copySourceFolder;
    std::string copyTargetFolder;

    // Field 2 of an update line, field 9 of an update line.
    const std::string& DescriptionFile() const { return fields[1]; }
    const std::string& ModulName() const { return fields[8]; }
};

// Parses one job line. Pure and total: any text gives a result, never an exception.
// Both kinds need field 1 to be exactly "6".
// An update line is valid when field 2 is an absolute path and fields 3 to 6 are numbers written
// exactly as the frontend writes them (decimal, no leading zeros, no '+', '-' only when
// negative). Field 8 empty or "-" means no follow-up program.
// A copy line (field 2 exactly "c") is valid when field 3 is a plain file name and fields 4 and
// 5 are folders ending in '/'.
ParsedJobLine ParseJobLine(std::string_view line);

} // namespace quorvel
