/*
 * Builds, writes, reads and parses the job-file lines that hand update and copy work from the
 * frontend to the executor. The writers refuse or neutralise ';' and control characters, so every
 * field stays in its place. ParseJobLine accepts numbers only in the exact std::to_string form
 * that FormatUpdateJobLine produces, so a line written by one program reads back field for field
 * in the other. Files are written through ReplaceFileWhole; reading decodes the text before
 * splitting it into lines.
 */
#include "frontend/discovery/UpdateJobfile.h"

#include <optional>
#include <system_error>

#include "common/Folders.h"
#include "frontend/discovery/UpdateDescription.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

namespace quorvel {

namespace {

bool IsControl(char c) {
    // The cast keeps bytes from 0x80 up from turning negative, so UTF-8 text never counts as
    // control characters.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HoldsSeparatorOrControl(std::string_view text) {
    for (char c : text) {
        if (c == ';' || IsControl(c)) {
            return true;
        }
    }
    return false;
}

// A module name is the last field and only ever shown; it is kept readable but cannot cut the
// line short or start a new one.
std::string FieldSafeName(std::string_view name) {
    // Example: "A;B\nC" becomes "A,B C"; the length stays the same.
    std::string result(name);
    for (char& c : result) {
        if (c == ';') {
            c = ',';
        } else if (IsControl(c)) {
            c = ' ';
        }
    }
    return result;
}

// Field texts that name numbers are used as parts of file names by the executor; they are only
// accepted in the exact form the frontend writes them.
bool ReadCanonicalNumber(const std::string& text, std::int32_t& value) {
    auto number = ParseDecimal(text);
    // The round trip refuses any other spelling: "05" parses to 5 but prints as "5", and "-0"
    // prints as "0". value is left untouched on failure.
    if (!number || std::to_string(*number) != text) {
        return false;
    }
    value = *number;
    return true;
}

} // namespace

std::string JobfilePath() {
    return GetWorkDir() + std::string(JobfileName);
}

std::string FormatUpdateJobLine(const UpdateJobLine& job) {
    // Only this field is checked: the numbers come from std::to_string, and the module name is
    // neutralised.
    if (HoldsSeparatorOrControl(job.descriptionFile)) {
        throw ArgumentError("Der Pfad \"" + FieldSafeName(job.descriptionFile) +
                            "\" enthält ein Semikolon oder ein Steuerzeichen und kann nicht in die "
                            "Auftragsdatei geschrieben werden.");
    }
    // Example: file "/tmp/update_12_3.xml", module 12, version 3.1.4, silent, name "Kasse" give
    // "6;/tmp/update_12_3.xml;12;3;1;4;s;-;Kasse". The follow-up field is always "-".
    return std::to_string(JobLineFormat) + ";" + job.descriptionFile + ";" + std::to_string(job.modulNr) +
           ";" + std::to_string(job.hauptversion) + ";" + std::to_string(job.nebenversion) + ";" +
           std::to_string(job.unterversion) + ";" + (job.silent ? "s" : "-") + ";-;" +
           FieldSafeName(job.modulName);
}

std::string FormatCopyJobLine(std::string_view fileName, std::string_view sourceFolder,
                              std::string_view targetFolder) {
    // IsPlainFileName allows ';', so it is refused separately here.
    if (!IsPlainFileName(fileName) || fileName.find(';') != std::string_view::npos) {
        throw ArgumentError("\"" + FieldSafeName(fileName) + "\" ist kein einfacher Dateiname.");
    }
    for (std::string_view folder : {sourceFolder, targetFolder}) {
        if (folder.empty() || folder.back() != '/' || HoldsSeparatorOrControl(folder)) {
            throw ArgumentError("Der Ordner \"" + FieldSafeName(folder) +
                                "\" kann nicht in die Auftragsdatei geschrieben werden.");
        }
    }
    return std::to_string(JobLineFormat) + ";c;" + std::string(fileName) + ";" + std::string(sourceFolder) +
           ";" + std::string(targetFolder);
}

void WriteJobfile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) {
        // Every line is checked before anything is written, so a bad line leaves an existing file
        // as it was.
        if (line.find_first_of("\r\n") != std::string::npos) {
            throw ArgumentError("Eine Zeile der Auftragsdatei enthält einen Zeilenumbruch.");
        }
        content += line;
        // The last line also ends in CR LF; readers do not turn that into an empty line.
        content += "\r\n";
    }

    // Replaced whole, so that the executor finds the old file or the new one, never a part of it.
    ReplaceFileWhole(file.string(), content);
}

bool DeleteJobfile(const std::filesystem::path& file) {
    std::error_code error;
    // Removing a missing file sets no error, so a missing file counts as deleted.
    std::filesystem::remove(file, error);
    return !error;
}

std::vector<std::string> SplitJobfileText(std::string_view content) {
    return SplitLines(DecodeText(content).text);
}

std::vector<std::string> ReadJobfileLines(const std::filesystem::path& file) {
    const std::optional<std::string> content = ReadFileIfExists(file.string());
    return content ? SplitJobfileText(*content) : std::vector<std::string>{};
}

std::array<std::string, 9> SplitJobLine(std::string_view line) {
    std::array<std::string, 9> fields;
    bool exhausted = false;
    for (std::string& field : fields) {
        // Without this flag, the rest of the line would be copied again into every remaining
        // field; instead they stay empty. Example: "6;c;a.txt;/x/;/y/" fills fields 0 to 4 and
        // leaves 5 to 8 empty.
        if (exhausted) {
            break;
        }
        size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos) {
            field = std::string(line);
            exhausted = true;
        } else {
            field = std::string(line.substr(0, semicolon));
            line.remove_prefix(semicolon + 1);
        }
    }
    return fields;
}

ParsedJobLine ParseJobLine(std::string_view line) {
    ParsedJobLine parsed;
    parsed.fields = SplitJobLine(line);
    const auto& f = parsed.fields;

    std::int32_t format = 0;
    // The marker must be exactly "6"; "06" or " 6" is refused.
    if (!ReadCanonicalNumber(f[0], format) || format != JobLineFormat) {
        parsed.error = "Unbekanntes Format der Auftragszeile: \"" + FieldSafeName(f[0]) + "\"";
        return parsed;
    }

    // A field 2 of "c" could never pass the absolute-path test below, so checking for a copy line
    // first is unambiguous.
    if (f[1] == "c") {
        if (!IsPlainFileName(f[2])) {
            parsed.error = "Kopierauftrag mit ungültigem Dateinamen: \"" + FieldSafeName(f[2]) + "\"";
            return parsed;
        }
        // Only the trailing '/' is required of the folders; fields after the fifth are ignored.
        if (f[3].empty() || f[3].back() != '/' || f[4].empty() || f[4].back() != '/') {
            parsed.error = "Kopierauftrag ohne gültige Ordnerangabe";
            return parsed;
        }
        parsed.kind = JobLineKind::Copy;
        parsed.copyFileName = f[2];
        parsed.copySourceFolder = f[3];
        parsed.copyTargetFolder = f[4];
        return parsed;
    }

    if (f[1].empty() || f[1].front() != '/') {
        parsed.error = "Auftragszeile ohne gültige Beschreibungsdatei: \"" + FieldSafeName(f[1]) + "\"";
        return parsed;
    }
    // Checks stop at the first bad number; fields parsed before it may already be set, but the
    // kind stays Invalid.
    if (!ReadCanonicalNumber(f[2], parsed.modulNr) || !ReadCanonicalNumber(f[3], parsed.hauptversion) ||
        !ReadCanonicalNumber(f[4], parsed.nebenversion) || !ReadCanonicalNumber(f[5], parsed.unterversion)) {
        parsed.error = "Auftragszeile mit ungültiger Modul- oder Versionsnummer";
        return parsed;
    }
    // Anything but exactly "s", including "S", means not silent.
    parsed.silent = f[6] == "s";
    parsed.followUpProgram = f[7] == "-" ? std::string() : f[7];
    parsed.kind = JobLineKind::Update;
    return parsed;
}

} // namespace quorvel
