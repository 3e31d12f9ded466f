/*
 * Keeps the installed-updates log and the per-update text files. Both are read through DecodeText
 * and rewritten whole with CR LF line ends. SaveTempEntry writes an update's description into a
 * file named after its module and version numbers. AddLastTempEntry later reads that file back and
 * puts a new block above the old log lines: a header with date, module and version, the trimmed
 * description and two empty lines. The constructor reads the log only once, so Content() does not
 * show entries added after that.
 */
#include "common/Klasse_UserLog.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/Folders.h"
#include "platform/Errors.h"
#include "platform/LocaleFormat.h"
#include "platform/TextFile.h"

namespace quorvel {

namespace {

constexpr const char* kRuler = "=======================";

// Removes blanks, control characters and line breaks at both ends.
std::string TrimText(const std::string& text) {
    // Every byte up to and including the blank counts as space. Because of the unsigned cast,
    // bytes above 0x7F, such as parts of UTF-8 sequences, never count as space.
    const auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace

std::string TUserLog::UpdateTextFile(int ModulNr, int Hauptversion, int Nebenversion, int Unterversion) {
    // Example: module 3, version 2.1.0 gives "<temp>/QK_UpdateTXT_3_2_1_0.tmp".
    return GetTempDir() + "QK_UpdateTXT_" + std::to_string(ModulNr) + "_" + std::to_string(Hauptversion) +
           "_" + std::to_string(Nebenversion) + "_" + std::to_string(Unterversion) + ".tmp";
}

std::string TUserLog::LogFile() {
    return GetWorkDir() + "QK_Userlog.txt";
}

TUserLog::TUserLog() {
    if (auto bytes = ReadFileIfExists(LogFile())) {
        FContent = JoinLinesCrLf(SplitLines(DecodeText(*bytes).text));
    }
}

void TUserLog::SaveTempEntry(int ModulNr, int Hauptversion, int Nebenversion, int Unterversion,
                             const std::string& LogText) const {
    const std::string file = UpdateTextFile(ModulNr, Hauptversion, Nebenversion, Unterversion);
    // A missing older file (ENOENT) is not an error; any other unlink failure throws before
    // anything is written.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw QuorvelError(file + " konnte nicht gelöscht werden.");
    }
    ReplaceFileWhole(file, JoinLinesCrLf(SplitLines(LogText)));
}

void TUserLog::AddLastTempEntry(const std::string& ModulBez, int ModulNr, int Hauptversion, int Nebenversion,
                                int Unterversion) {
    std::string description;
    if (auto bytes = ReadFileIfExists(UpdateTextFile(ModulNr, Hauptversion, Nebenversion, Unterversion))) {
        description = JoinLinesCrLf(SplitLines(DecodeText(*bytes).text));
    }

    const std::string file = LogFile();
    DecodedText old;
    if (auto bytes = ReadFileIfExists(file)) {
        old = DecodeText(*bytes);
    }
    std::vector<std::string> lines = {
        kRuler,
        "Installationsdatum: " + FormatShortDate(LocalNow()),
        "Modul: " + ModulBez,
        "Version: " + std::to_string(Hauptversion) + "." + std::to_string(Nebenversion) + "." +
            std::to_string(Unterversion),
        kRuler,
        TrimText(description),
        "",
        "",
    };
    // The old lines follow the new block, which keeps the newest entry at the top.
    for (std::string& line : SplitLines(old.text)) {
        lines.push_back(std::move(line));
    }
    // A log without byte-order mark is written as UTF-8, which holds every module name; one
    // read as windows-1252 is thereby converted without loss.
    const TextEncoding encoding =
        old.encoding == TextEncoding::Windows1252 ? TextEncoding::Utf8 : old.encoding;
    ReplaceFileWhole(file, EncodeText(JoinLinesCrLf(lines), encoding));
}

} // namespace quorvel
