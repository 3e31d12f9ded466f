/*
 * Finds a module's target folder from an XML element's attributes and a settings value, and reads
 * or writes single name=value lines of ".ini" files. The two ini functions share WithIniSuffix and
 * FindNameLine, so both act on the same first matching line. Each public function except
 * GetModulPfad logs a start line, and an EndLine object logs the end line however the function
 * leaves. SetStrInfoInIni reads the file, edits its lines in memory, then replaces the whole file
 * with the old encoding and stat.
 */
#include "common/SiteInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/Log.h"
#include "common/Settings.h"
#include "platform/AsciiText.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

namespace quorvel {

namespace {

// "siteinfo_7" becomes "siteinfo_7.ini", while "a.ini" stays as it is.
std::string WithIniSuffix(const std::string& fileName) {
    return fileName.ends_with(".ini") ? fileName : fileName + ".ini";
}

// The index of the first line "name=..." for `name`; lines without '=' carry no name.
std::optional<std::size_t> FindNameLine(const std::vector<std::string>& lines, const std::string& name) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the text before the first '=' is the name, so "Pfad=a=b" has the name "Pfad".
        const std::size_t equals = lines[i].find('=');
        if (equals != std::string::npos &&
            SameTextAscii(std::string_view(lines[i]).substr(0, equals), name)) {
            return i;
        }
    }
    return std::nullopt;
}

// Writes an end line when it goes out of scope, so that it appears also when an error leaves.
class EndLine {
public:
    explicit EndLine(std::string prefix) : prefix_(std::move(prefix)) {}
    ~EndLine() {
        // A destructor that throws during unwinding would end the program, so every log failure is
        // swallowed here.
        try {
            Log(prefix_ + result_);
        } catch (...) {
            // The log never turns a result into a failure.
        }
    }
    EndLine(const EndLine&) = delete;
    EndLine& operator=(const EndLine&) = delete;
    void SetResult(std::string result) { result_ = std::move(result); }

private:
    std::string prefix_;
    std::string result_;
};

} // namespace

std::string GetZielVerzeichnis(const XmlNode& element) {
    Log("GetZielVerzeichnis - Start - Parameters: (XMLNode)");
    // The result stays empty unless SetResult runs, so a failed call logs an end line with no
    // result.
    EndLine end("GetZielVerzeichnis - Ende - Result: ");

    const std::optional<std::string> rootText = element.Attribute("verzeichnis_reg_rootkey");
    RegRoot root = RegRoot::LocalMachine;
    // A missing attribute gives nullopt, which equals neither text, so it throws as well.
    if (rootText == "{HKLM}") {
        root = RegRoot::LocalMachine;
    } else if (rootText == "{HKCU}") {
        root = RegRoot::CurrentUser;
    } else {
        throw QuorvelError("Keine gültige Rootkey-Angabe in XML-Datei.");
    }

    auto requireText = [&element](const char* attribute) {
        std::optional<std::string> text = element.Attribute(attribute);
        if (!text) {
            throw ConversionError(std::string("Ungültige Typumwandlung: Attribut \"") + attribute +
                                  "\" fehlt.");
        }
        return *text;
    };
    const std::string valueName = requireText("verzeichnis_reg_name");
    const std::string key = requireText("verzeichnis_reg_key");

    // With an empty default, a missing value and an empty value both end in the throw below.
    std::string folder = ReadText(root, key, valueName, "");
    if (folder.empty()) {
        throw QuorvelError("Keine Verzeichnisangabe am angegebenen Registry-Pfad gefunden.");
    }
    // "/opt/app" becomes "/opt/app/", so callers can append a file name directly.
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    end.SetResult(folder);
    return folder;
}

std::string GetStrInfoFromIni(const std::string& fileName, const std::string& name) {
    Log("GetStrInfoFromIni - Start - Parameters: " + fileName + ", " + name);
    EndLine end("GetStrInfoFromIni - Ende - Result:´");

    const std::string file = WithIniSuffix(fileName);
    const std::optional<std::string> bytes = ReadFileIfExists(file, false);
    if (!bytes) {
        return {};
    }
    const std::vector<std::string> lines = SplitLines(DecodeText(*bytes).text);
    std::string result;
    if (auto index = FindNameLine(lines, name)) {
        // This finds the same '=' that FindNameLine matched; the value is everything after it and
        // may be empty or hold more '='.
        result = lines[*index].substr(lines[*index].find('=') + 1);
    }
    end.SetResult(result);
    return result;
}

void SetStrInfoInIni(const std::string& fileName, const std::string& name, const std::string& value) {
    Log("SetStrInfoInIni - Start - Parameters: " + fileName + ", " + name + ", " + value);
    EndLine end("SetStrInfoInIni - Ende");

    const std::string file = WithIniSuffix(fileName);
    // The executor writes here with administrator rights into a module's folder: never follow
    // a symbolic link, neither to read what it points to nor to write there.
    struct stat model {};
    // lstat does not follow a link, so a symbolic link is not S_ISREG and is rejected below.
    const bool exists = ::lstat(file.c_str(), &model) == 0;
    if (exists && !S_ISREG(model.st_mode)) {
        throw WriteError(file, "keine reguläre Datei");
    }
    std::optional<std::string> bytes = exists ? ReadFileIfExists(file, true) : std::nullopt;
    DecodedText decoded = bytes ? DecodeText(*bytes) : DecodedText{};
    std::vector<std::string> lines = SplitLines(decoded.text);

    const std::optional<std::size_t> index = FindNameLine(lines, name);
    // Example: with lines "a=1" and "b=2", an empty value for "B" removes "b=2" because names
    // compare without ASCII case. An empty value with no matching line changes nothing, but the
    // file is still rewritten.
    if (!value.empty()) {
        const std::string line = name + "=" + value;
        if (index) {
            lines[*index] = line;
        } else {
            lines.push_back(line);
        }
    } else if (index) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*index));
    }

    // The old file's stat is passed only when the file was read; a new file gets nullptr.
    ReplaceFileWhole(file, EncodeText(JoinLinesCrLf(lines), decoded.encoding), bytes ? &model : nullptr);
}

std::string GetModulPfad(const std::string& moduleKeyName) {
    // Unlike GetZielVerzeichnis, no trailing '/' is added.
    return ReadText(RegRoot::LocalMachine, "Software\\Tarnwick\\module\\" + moduleKeyName, "Pfad", "");
}

} // namespace quorvel
