/*
 * Parses .reg text into an ordered list of RegFileEntry changes, applies such a list to the store
 * root by root, and exports a key tree back to .reg text. ParseRegFile decodes the bytes and hands
 * the text to a one-shot Parser, which walks the lines once and remembers the current [KEY]
 * section so that each value line copies its root and key. Any bad line throws RegFileSyntaxError,
 * so no partial list is returned. Export recurses through ExportKey, which builds value lines with
 * ValueLine and HexLines; EncodeRegFileBytes turns the finished UTF-8 text into UTF-16LE bytes.
 */
#include "common/RegFile.h"

#include <cstdio>
#include <map>

#include "platform/AsciiText.h"
#include "platform/TextFile.h"
#include "platform/Utf16.h"

namespace quorvel {

namespace {

// The first non-blank line of every parsed file must equal this after trimming; export writes it
// followed by an empty line.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Strips only spaces and tabs; any other whitespace stays part of the text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Gives 0..15 for a hex digit of either case and -1 for anything else, which callers test to
// reject a token.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiUpper(c);
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Built for one file and run once: Run moves entries_ out, and file_ refers to the caller's
// string, so a Parser must not outlive the fileName it was given.
class Parser {
public:
    Parser(std::string_view text, const std::string& fileName) : lines_(SplitLines(text)), file_(fileName) {}

    std::vector<RegFileEntry> Run() {
        std::size_t index = 0;
        // Blank lines before the header are allowed and skipped.
        while (index < lines_.size() && Trim(lines_[index]).empty()) {
            ++index;
        }
        if (index >= lines_.size() || Trim(lines_[index]) != kHeader) {
            Fail(static_cast<int>(std::min(index, lines_.empty() ? 0 : lines_.size() - 1)) + 1,
                 "die erste Zeile muss \"" + std::string(kHeader) + "\" lauten");
        }
        // Line numbers are 1-based. Value may move index past continuation lines, and this loop's
        // ++index then resumes after them.
        for (++index; index < lines_.size(); ++index) {
            const int lineNo = static_cast<int>(index) + 1;
            const std::string_view line = Trim(lines_[index]);
            // A file that decoded as Windows-1252 arrives here as raw bytes, so this check is
            // where it fails, naming its first non-UTF-8 line.
            if (!IsValidUtf8(line)) {
                Fail(lineNo, "ung\xC3\xBCltige Zeichenkodierung (erwartet UTF-8 oder UTF-16)");
            }
            if (line.empty() || line.front() == ';') {
                continue;
            }
            if (line.front() == '[') {
                Section(line, lineNo);
            } else if (line.front() == '"' || line.front() == '@') {
                Value(line, index);
            } else {
                Fail(lineNo, "unerwarteter Inhalt");
            }
        }
        return std::move(entries_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& reason) const {
        throw RegFileSyntaxError(file_, line, reason);
    }

    // "[HKCU\Software\X]" records CreateKey and becomes the target of the values below it;
    // "[-HKCU\Software\X]" records DeleteKey and clears section_, so value lines under it fail. A
    // bare root such as "[HKCU]" may be created but not deleted.
    void Section(std::string_view line, int lineNo) {
        if (line.back() != ']') {
            Fail(lineNo, "der Schl\xC3\xBCsselname endet nicht mit \"]\"");
        }
        // The line starts with '[' and ends with ']' here, so it has at least two characters and
        // size() - 2 cannot wrap around.
        std::string_view inside = line.substr(1, line.size() - 2);
        const bool remove = !inside.empty() && inside.front() == '-';
        if (remove) {
            inside.remove_prefix(1);
        }
        RegFileEntry entry;
        if (!ParseRootedKey(inside, entry.root, entry.key)) {
            Fail(lineNo, "unbekannter Stammschl\xC3\xBCssel in \"" + std::string(inside) + "\"");
        }
        if (remove && entry.key.empty()) {
            Fail(lineNo, "ein Stammschl\xC3\xBCssel kann nicht gel\xC3\xB6scht werden");
        }
        entry.action = remove ? RegFileEntry::Action::DeleteKey : RegFileEntry::Action::CreateKey;
        entry.line = lineNo;
        // Copied before the move below, so section_ keeps its own root and key.
        section_ = remove ? std::nullopt : std::optional<RegFileEntry>(entry);
        inSection_ = true;
        entries_.push_back(std::move(entry));
    }

    // "...": the text between the quotes with \\ and \" undone; `pos` ends after the closing quote.
    std::string Quoted(std::string_view line, std::size_t& pos, int lineNo) const {
        std::string out;
        for (++pos; pos < line.size(); ++pos) {
            const char c = line[pos];
            if (c == '"') {
                ++pos;
                return out;
            }
            if (c == '\\') {
                if (pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"')) {
                    out += line[++pos];
                    continue;
                }
                Fail(lineNo, "ung\xC3\xBCltige Escape-Sequenz (erlaubt sind \\\\ und \\\")");
            }
            out += c;
        }
        // Reached only when the line ends before a closing quote.
        Fail(lineNo, "das schlie\xC3\x9F"
                     "ende Anf\xC3\xBChrungszeichen fehlt");
    }

    // index is taken by reference because a hex value may consume continuation lines. The entry
    // starts as a copy of the current section, giving it root and key; '@' leaves name empty, the
    // default value.
    void Value(std::string_view line, std::size_t& index) {
        const int lineNo = static_cast<int>(index) + 1;
        if (!inSection_) {
            Fail(lineNo, "Wert vor dem ersten Schl\xC3\xBCssel");
        }
        if (!section_) {
            Fail(lineNo, "Wert unter einem zu l\xC3\xB6schenden Schl\xC3\xBCssel");
        }
        RegFileEntry entry = *section_;
        entry.line = lineNo;
        std::size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;
        } else {
            entry.name = Quoted(line, pos, lineNo);
        }
        // Blanks may surround '='; e.g. "A" = dword:1 is accepted.
        std::string_view rest = Trim(line.substr(pos));
        if (rest.empty() || rest.front() != '=') {
            Fail(lineNo, "\"=\" fehlt nach dem Wertnamen");
        }
        rest = Trim(rest.substr(1));

        // A lone '-' deletes the value. A quoted text must be followed by nothing but blanks.
        if (rest == "-") {
            entry.action = RegFileEntry::Action::DeleteValue;
        } else if (!rest.empty() && rest.front() == '"') {
            std::size_t at = 0;
            entry.value = RegValue::String(Quoted(rest, at, lineNo));
            if (!Trim(rest.substr(at)).empty()) {
                Fail(lineNo, "unerwarteter Inhalt nach dem Text");
            }
            entry.action = RegFileEntry::Action::SetValue;
        } else if (StartsWithTextAscii(rest, "dword:")) {
            // One to eight hex digits, shifted in four bits at a time: "dword:1a" gives 26. A
            // ninth digit is rejected before it could overflow 32 bits.
            const std::string_view digits = rest.substr(6);
            std::uint32_t number = 0;
            if (digits.empty() || digits.size() > 8) {
                Fail(lineNo, "dword erwartet 1 bis 8 Hexadezimalziffern");
            }
            for (const char c : digits) {
                const int d = HexDigit(c);
                if (d < 0) {
                    Fail(lineNo, "dword erwartet 1 bis 8 Hexadezimalziffern");
                }
                number = (number << 4) | static_cast<std::uint32_t>(d);
            }
            entry.value = RegValue::DWord(number);
            entry.action = RegFileEntry::Action::SetValue;
        } else if (StartsWithTextAscii(rest, "hex")) {
            entry.value = HexValue(rest, index, lineNo);
            entry.action = RegFileEntry::Action::SetValue;
        } else {
            Fail(lineNo, "unbekannte Wertangabe");
        }
        entries_.push_back(std::move(entry));
    }

    // hex:..., hex(N):... with its continuation lines (a line ending in a backslash goes on).
    RegValue HexValue(std::string_view rest, std::size_t& index, int lineNo) {
        // Plain "hex:" means type 3, binary, with the colon at index 3.
        int type = 3;
        std::size_t colon = 3;
        if (rest.size() > 3 && rest[3] == '(') {
            const std::size_t close = rest.find(')');
            // close == 4 means empty parentheses; close above 12 would allow more than eight type
            // digits between index 4 and close.
            if (close == std::string_view::npos || close == 4 || close > 12) {
                Fail(lineNo, "ung\xC3\xBCltige Typangabe hex(...)");
            }
            type = 0;
            for (const char c : rest.substr(4, close - 4)) {
                const int d = HexDigit(c);
                if (d < 0) {
                    Fail(lineNo, "ung\xC3\xBCltige Typangabe hex(...)");
                }
                type = type * 16 + d;
            }
            colon = close + 1;
        }
        if (colon >= rest.size() || rest[colon] != ':') {
            Fail(lineNo, "\":\" fehlt nach hex");
        }
        std::string data(Trim(rest.substr(colon + 1)));
        // Each trailing backslash is dropped and the next trimmed line appended; index moves on so
        // Run skips those lines, while errors still name the value's first line.
        while (!data.empty() && data.back() == '\\') {
            data.pop_back();
            if (++index >= lines_.size()) {
                Fail(lineNo, "die Fortsetzungszeile fehlt am Dateiende");
            }
            data += Trim(lines_[index]);
        }
        std::vector<std::uint8_t> bytes;
        std::string_view list = data;
        // Comma-separated tokens of one or two hex digits: "0a, f,ff" gives 0x0a, 0x0f, 0xff. A
        // trailing comma leaves an empty rest and ends the list; an empty token between commas
        // fails.
        while (!Trim(list).empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view token = Trim(list.substr(0, comma));
            if (token.empty() || token.size() > 2 || HexDigit(token[0]) < 0 ||
                (token.size() == 2 && HexDigit(token[1]) < 0)) {
                Fail(lineNo, "ung\xC3\xBCltiges Byte \"" + std::string(token) + "\"");
            }
            bytes.push_back(static_cast<std::uint8_t>(
                token.size() == 1 ? HexDigit(token[0]) : HexDigit(token[0]) * 16 + HexDigit(token[1])));
            if (comma == std::string_view::npos) {
                break;
            }
            list = list.substr(comma + 1);
        }
        // Decodes the bytes as UTF-16LE and drops every trailing zero character.
        const auto asText = [&] {
            std::string text = Utf16LeBytesToUtf8(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            while (!text.empty() && text.back() == '\0') {
                text.pop_back(); // the terminating zero the registry stores with a string
            }
            return text;
        };
        // Little-endian over at most the first eight bytes: 01,00,00,00 gives 1. Only types 4 and
        // b use it, after their size checks.
        std::uint64_t number = 0;
        for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
            number |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        }
        // Type 1 yields String, 2 ExpandString, 3 Binary, 4 DWord and b QWord; every other type is
        // rejected.
        switch (type) {
        case 1:
            return RegValue::String(asText());
        case 2:
            return RegValue::ExpandString(asText());
        case 3:
            return RegValue::Binary(std::move(bytes));
        case 4:
            if (bytes.size() != 4) {
                Fail(lineNo, "hex(4) erwartet genau 4 Bytes");
            }
            return RegValue::DWord(static_cast<std::uint32_t>(number));
        case 0xb:
            if (bytes.size() != 8) {
                Fail(lineNo, "hex(b) erwartet genau 8 Bytes");
            }
            return RegValue::QWord(number);
        default:
            // Fail never returns, so no value is needed after the switch.
            Fail(lineNo, "Werttyp hex(" + std::to_string(type) + ") wird nicht unterst\xC3\xBCtzt");
        }
    }

    std::vector<std::string> lines_;
    const std::string& file_;
    std::vector<RegFileEntry> entries_;
    std::optional<RegFileEntry> section_; // the key that values go to; nullopt under [-KEY]
    // Tells "no section yet" apart from "under [-KEY]", since section_ is empty in both.
    bool inSection_ = false;
};

// ---- Export -------------------------------------------------------------------------------

std::string Escape(std::string_view text) {
    // Inverse of Quoted: each backslash and quote gets a backslash in front.
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Two lowercase digits: 10 gives "0a".
std::string HexByte(std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[b >> 4], kDigits[b & 15]};
}

// `prefix` followed by the bytes as "xx,xx,...", broken into lines of at most 80 characters
// with a trailing backslash, as the registry editor writes them.
std::string HexLines(std::string prefix, const std::vector<std::uint8_t>& bytes) {
    std::string out;
    std::string line = std::move(prefix);
    // Every byte but the last carries its comma. A token that would take the line past 78
    // characters starts a new line beginning with two spaces, after the old one ends with a
    // backslash. No bytes give the prefix alone with CR LF.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string token = HexByte(bytes[i]);
        if (i + 1 < bytes.size()) {
            token += ',';
        }
        if (line.size() + token.size() > 78) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += token;
    }
    return out + line + "\r\n";
}

// UTF-16LE plus two zero bytes as terminator, which asText strips again on reading.
std::vector<std::uint8_t> TextBytes(std::string_view text) {
    std::string bytes = Utf8ToUtf16LeBytes(text);
    bytes.append(2, '\0');
    return {bytes.begin(), bytes.end()};
}

// Text without CR, LF or a zero character is written quoted; other text goes to hex(1), and expand
// strings always go to hex(2). A DWord is eight lowercase digits (26 gives dword:0000001a); a
// QWord is eight little-endian bytes as hex(b).
std::string ValueLine(const std::string& name, const RegValue& value) {
    const std::string lead = name.empty() ? "@=" : "\"" + Escape(name) + "\"=";
    switch (value.kind) {
    case RegKind::String:
        // The explicit length 3 keeps the zero character in the set of characters searched for.
        if (value.text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
            return lead + "\"" + Escape(value.text) + "\"\r\n";
        }
        return HexLines(lead + "hex(1):", TextBytes(value.text));
    case RegKind::ExpandString:
        return HexLines(lead + "hex(2):", TextBytes(value.text));
    case RegKind::DWord: {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.number & 0xFFFFFFFFu));
        return lead + "dword:" + digits + "\r\n";
    }
    case RegKind::QWord: {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value.number >> (8 * i)));
        }
        return HexLines(lead + "hex(b):", bytes);
    }
    case RegKind::Binary:
        return HexLines(lead + "hex:", value.bytes);
    }
    // Any kind outside the switch produces no line.
    return {};
}

// Writes the key's header, its values, an empty line, then each subkey depth-first. False only
// when this key cannot be listed; results of the recursive calls are not checked, so an unlistable
// subkey is left out and the export still returns true.
bool ExportKey(const RegistryStore& store, const std::string& key, std::string& out) {
    const auto values = store.ListValues(key);
    const auto subkeys = store.ListSubkeys(key);
    if (!values || !subkeys) {
        return false;
    }
    out += "[" + RootedKeyName(store.Root(), key) + "]\r\n";
    for (const auto& [name, value] : *values) {
        out += ValueLine(name, value);
    }
    out += "\r\n";
    for (const std::string& sub : *subkeys) {
        // Below the root (empty key) a subkey's path is just its name.
        ExportKey(store, key.empty() ? sub : key + "\\" + sub, out);
    }
    return true;
}

} // namespace

// The message names file, line and reason; Line() keeps the number separately.
RegFileSyntaxError::RegFileSyntaxError(const std::string& file, int line, const std::string& reason)
    : QuorvelError("Fehler in der Datei " + file + ", Zeile " + std::to_string(line) + ": " + reason + "."),
      line_(line) {}

// The root is the text before the first backslash, short or long name without case.
// "HKLM\Software\X\" gives LocalMachine and "Software\X"; "HKCU" alone gives the empty key.
bool ParseRootedKey(std::string_view text, RegRoot& root, std::string& key) {
    text = Trim(text);
    const std::size_t slash = text.find('\\');
    const std::string_view rootName = text.substr(0, slash);
    if (SameTextAscii(rootName, "HKCU") || SameTextAscii(rootName, "HKEY_CURRENT_USER")) {
        root = RegRoot::CurrentUser;
    } else if (SameTextAscii(rootName, "HKLM") || SameTextAscii(rootName, "HKEY_LOCAL_MACHINE")) {
        root = RegRoot::LocalMachine;
    } else {
        return false;
    }
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    while (!rest.empty() && rest.back() == '\\') {
        rest.remove_suffix(1);
    }
    key = std::string(rest);
    return true;
}

std::string RootedKeyName(RegRoot root, std::string_view key) {
    std::string name = RootName(root);
    if (!key.empty()) {
        name += '\\';
        name += key;
    }
    return name;
}

std::string KindName(RegKind kind) {
    switch (kind) {
    case RegKind::String:
        return "REG_SZ";
    case RegKind::ExpandString:
        return "REG_EXPAND_SZ";
    case RegKind::Binary:
        return "REG_BINARY";
    case RegKind::DWord:
        return "REG_DWORD";
    case RegKind::QWord:
        return "REG_QWORD";
    }
    return "REG_NONE";
}

// Tries the five kinds in order against their KindName without case; "REG_NONE" matches none of
// them.
std::optional<RegKind> KindFromName(std::string_view name) {
    for (const RegKind kind :
         {RegKind::String, RegKind::ExpandString, RegKind::Binary, RegKind::DWord, RegKind::QWord}) {
        if (SameTextAscii(name, KindName(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

std::vector<RegFileEntry> ParseRegFile(std::string_view bytes, const std::string& fileName) {
    // Without a byte-order mark the file must be UTF-8: the parser then names the first line
    // that is not, instead of reading it in another code page.
    const DecodedText decoded = DecodeText(bytes);
    // Only a Windows-1252 result is thrown away; any other decoding's text is used as decoded.
    const std::string text =
        decoded.encoding == TextEncoding::Windows1252 ? std::string(bytes) : decoded.text;
    return Parser(text, fileName).Run();
}

// Roots are handled CurrentUser first, then LocalMachine, and a root without entries opens no
// transaction. Within a root entries run in file order, so a key is created before its values are
// set. If LocalMachine's transaction throws, CurrentUser's changes already stand.
void ApplyRegFile(const std::vector<RegFileEntry>& entries) {
    for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        bool any = false;
        for (const RegFileEntry& entry : entries) {
            any = any || entry.root == root;
        }
        if (!any) {
            continue;
        }
        RegistryStore::ForRoot(root).Transact([&](RegistryBatch& batch) {
            for (const RegFileEntry& entry : entries) {
                if (entry.root != root) {
                    continue;
                }
                switch (entry.action) {
                case RegFileEntry::Action::CreateKey:
                    batch.CreateKey(entry.key);
                    break;
                case RegFileEntry::Action::DeleteKey:
                    batch.DeleteKey(entry.key);
                    break;
                case RegFileEntry::Action::SetValue:
                    batch.SetValue(entry.key, entry.name, entry.value);
                    break;
                case RegFileEntry::Action::DeleteValue:
                    batch.DeleteValue(entry.key, entry.name);
                    break;
                }
            }
        });
    }
}

std::optional<std::string> ExportRegFileText(RegRoot root, std::string_view key) {
    // Trailing backslashes are dropped, so "Software\X\" and "Software\X" export alike.
    std::string normalized(key);
    while (!normalized.empty() && normalized.back() == '\\') {
        normalized.pop_back();
    }
    const RegistryStore store = RegistryStore::ForRoot(root);
    std::string out = std::string(kHeader) + "\r\n\r\n";
    // nullopt only when the top key itself cannot be listed.
    if (!ExportKey(store, normalized, out)) {
        return std::nullopt;
    }
    return out;
}

std::string EncodeRegFileBytes(std::string_view text) {
    // The mark FF FE declares little-endian order for the bytes that follow.
    return "\xFF\xFE" + Utf8ToUtf16LeBytes(text);
}

} // namespace quorvel
