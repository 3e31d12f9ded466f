/*
 * Tests the .reg file reader and writer: ParseRegFile turns file bytes into RegFileEntry records
 * (create key, delete key, delete value, set value) that carry their source line, ApplyRegFile
 * carries them into the settings store, and ExportRegFileText writes a key tree back in the
 * registry editor text format. Describe flattens each entry into one line so that a whole parse
 * compares as a vector of strings. One sample, kSample, with its expected entries kSampleEntries,
 * drives the parse test in four byte encodings, the robustness test and both store tests, and the
 * export test re-reads its own output to check the round trip.
 */
#include "common/RegFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Settings.h"
#include "platform/Utf16.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

// One line per entry, so that a whole parse compares at a glance.
std::string Describe(const RegFileEntry& e) {
    // Every description starts with the entry's line number in the file.
    std::string out = std::to_string(e.line) + " ";
    // Roots come out under their long names, so "hkcu" in the sample is described as
    // HKEY_CURRENT_USER.
    const std::string key = RootedKeyName(e.root, e.key);
    switch (e.action) {
    case RegFileEntry::Action::CreateKey:
        return out + "KEY " + key;
    case RegFileEntry::Action::DeleteKey:
        return out + "DELKEY " + key;
    case RegFileEntry::Action::DeleteValue:
        return out + "DEL " + key + " [" + e.name + "]";
    case RegFileEntry::Action::SetValue:
        // Only SetValue leaves the first switch; its value is described below.
        break;
    }
    // KindName yields the REG_ names seen in kSampleEntries, such as REG_DWORD or REG_EXPAND_SZ.
    out += "SET " + key + " [" + e.name + "] " + KindName(e.value.kind) + " ";
    switch (e.value.kind) {
    case RegKind::String:
    case RegKind::ExpandString:
        return out + e.value.text;
    case RegKind::DWord:
    case RegKind::QWord:
        return out + std::to_string(e.value.number);
    case RegKind::Binary:
        // Each byte is written in decimal followed by a comma, so 01,02,FF,00,7f becomes
        // "1,2,255,0,127," and an empty binary leaves nothing after the kind name.
        for (const auto b : e.value.bytes) {
            out += std::to_string(b) + ",";
        }
        return out;
    }
    return out;
}

std::vector<std::string> Describe(const std::vector<RegFileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(Describe(e));
    }
    return out;
}

// Each line exercises one rule: a comment line, an escaped quote and backslash, the @ default
// value, the typed forms hex(b), hex(2), hex(1) and hex(4), spaces around the equals sign, a byte
// list continued with a trailing backslash, an empty byte list, a lowercase short root with a
// trailing backslash, a value deletion with "-" and a key deletion with "[-".
const char* const kSample =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; Einstellungen f\xC3\xBCr ein Modul\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung]\n"
    "\"Update_ID\"=dword:00000007\n"
    "\"Update_Modulbezeichnung\"=\"Buchhaltung \\\"Plus\\\" C:\\\\Programme\\\\\"\n"
    "@=\"Standardwert\"\n"
    "\"Gro\xC3\x9F\"=hex(b):48,00,00,00,00,00,00,00\n"
    "\"Pfad\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
    "\"Roh\"  =  hex:01,02,FF,\\\n"
    "  00,7f\n"
    "\"Leer\"=hex:\n"
    "\"Text1\"=hex(1):c4,00,00,00\n"
    "\"Vier\"=hex(4):48,00,00,00\n"
    "\n"
    "[hkcu\\Software\\Tarnwick\\OnlineUpdate\\]\n"
    "\"IntervalInHours\"=\"72\"\n"
    "\"Veraltet\"=-\n"
    "\n"
    "[-HKEY_CURRENT_USER\\Software\\Tarnwick\\Alt]\n";

const std::vector<std::string> kSampleEntries = {
    "4 KEY HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung",
    "5 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Update_ID] "
    "REG_DWORD 7",
    "6 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung "
    "[Update_Modulbezeichnung] REG_SZ Buchhaltung \"Plus\" C:\\Programme\\",
    "7 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [] REG_SZ "
    "Standardwert",
    "8 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Gro\xC3\x9F] "
    "REG_QWORD "
    "72",
    "9 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Pfad] "
    "REG_EXPAND_SZ "
    "%TEMP%",
    "10 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Roh] REG_BINARY "
    "1,2,255,0,127,",
    "12 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Leer] "
    "REG_BINARY ",
    "13 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Text1] REG_SZ "
    "\xC3\x84",
    "14 SET HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung [Vier] REG_DWORD "
    "72",
    "16 KEY HKEY_CURRENT_USER\\Software\\Tarnwick\\OnlineUpdate",
    "17 SET HKEY_CURRENT_USER\\Software\\Tarnwick\\OnlineUpdate [IntervalInHours] REG_SZ 72",
    "18 DEL HKEY_CURRENT_USER\\Software\\Tarnwick\\OnlineUpdate [Veraltet]",
    "20 DELKEY HKEY_CURRENT_USER\\Software\\Tarnwick\\Alt",
};

// Puts a carriage return before each line feed to give Windows line ends.
std::string WithCrLf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

TEST(RegFileParse, EveryValueKindInEveryEncoding) {
    const std::string sample = kSample;
    // The same sample as plain UTF-8, UTF-8 with byte order mark and CRLF, UTF-16 little-endian
    // with mark and CRLF, and UTF-16 big-endian with mark; all four must parse to the same
    // entries.
    const std::vector<std::pair<const char*, std::string>> encodings = {
        {"utf8", sample},
        {"utf8_bom_crlf", "\xEF\xBB\xBF" + WithCrLf(sample)},
        {"utf16le_bom_crlf", EncodeRegFileBytes(WithCrLf(sample))},
        {"utf16be_bom",
         [&] {
             std::string le = Utf8ToUtf16LeBytes(sample);
             // Swapping the two bytes of each code unit turns little-endian into big-endian; the
             // bound i + 1 < size never reads past an odd final byte.
             for (std::size_t i = 0; i + 1 < le.size(); i += 2) {
                 std::swap(le[i], le[i + 1]);
             }
             // The big-endian byte order mark goes in front of the swapped units.
             return "\xFE\xFF" + le;
         }()},
    };
    for (const auto& [label, bytes] : encodings) {
        // The label is streamed into the failure message to show which encoding broke.
        EXPECT_EQ(Describe(ParseRegFile(bytes, "sample.reg")), kSampleEntries) << label;
    }
}

// A file cut off anywhere or with any byte changed is either read or refused with the syntax
// error; nothing else escapes (the sanitizer build watches the reads).
TEST(RegFileParse, TruncatedAndGarbledFilesFailCleanly) {
    // Both the UTF-8 LF form and the UTF-16 CRLF form are cut and garbled, so odd lengths also cut
    // a UTF-16 code unit in half.
    for (const std::string& whole : {std::string(kSample), EncodeRegFileBytes(WithCrLf(kSample))}) {
        // The bound includes the full size, so both the empty input and the complete file are
        // parsed too.
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            try {
                ParseRegFile(std::string_view(whole).substr(0, length), "cut.reg");
            } catch (const RegFileSyntaxError&) {
            }
        }
        for (std::size_t at = 0; at < whole.size(); ++at) {
            // Replacements are the characters that carry syntax, plus a NUL byte and 0xFF, which
            // is never valid in UTF-8.
            for (const char replacement : {'\\', '"', '[', '\n', '\0', '\xFF'}) {
                std::string garbled = whole;
                garbled[at] = replacement;
                // Any exception other than RegFileSyntaxError leaves the try and fails the test.
                try {
                    ParseRegFile(garbled, "garbled.reg");
                } catch (const RegFileSyntaxError&) {
                }
            }
        }
    }
}

struct SyntaxCase {
    const char* label;
    std::string body; // after the header line and one empty line; the body starts on line 3
    int line;
};

TEST(RegFileParse, SyntaxErrorsNameFileAndLine) {
    const std::string key = "[HKCU\\Software\\X]\n";
    const std::vector<SyntaxCase> cases = {
        {"value_before_key", "\"a\"=\"b\"\n", 3},
        {"unknown_root", "[HKEY_CLASSES_ROOT\\X]\n", 3},
        {"key_without_bracket", "[HKCU\\Software\\X\n", 3},
        {"root_deletion", "[-HKEY_CURRENT_USER]\n", 3},
        {"value_under_deleted_key", "[-HKCU\\Software\\X]\n\"a\"=\"b\"\n", 4},
        {"unterminated_text", key + "\"a\"=\"b\n", 4},
        {"unterminated_name", key + "\"a=\"b\"\n", 4},
        {"unknown_escape", key + "\"a\"=\"C:\\x\"\n", 4},
        {"junk_after_text", key + "\"a\"=\"b\" c\n", 4},
        {"no_equals", key + "\"a\" \"b\"\n", 4},
        {"unknown_data", key + "\"a\"=text\n", 4},
        {"dword_too_long", key + "\"a\"=dword:123456789\n", 4},
        {"dword_not_hex", key + "\"a\"=dword:0000004g\n", 4},
        {"dword_empty", key + "\"a\"=dword:\n", 4},
        {"bad_byte", key + "\"ok\"=hex:01\n\"a\"=hex:01,zz\n", 5},
        {"byte_too_long", key + "\"a\"=hex:100\n", 4},
        {"qword_wrong_length", key + "\"a\"=hex(b):01,02\n", 4},
        {"dword_hex_wrong_length", key + "\"a\"=hex(4):01,02,03\n", 4},
        {"multi_string_unsupported", key + "\"a\"=hex(7):00,00\n", 4},
        {"bad_type", key + "\"a\"=hex(zz):00\n", 4},
        {"continuation_at_end", key + "\"a\"=hex:01,\\\n", 4},
        {"error_in_continuation_line_names_the_value_line", key + "\"a\"=hex:01,\\\n  zz\n", 4},
        {"stray_line", key + "Update_ID=7\n", 4},
        {"not_utf8",
         key + "\"Gr\xF6\xDF"
               "e\"=\"x\"\n",
         4},
    };
    for (const SyntaxCase& c : cases) {
        try {
            ParseRegFile("Windows Registry Editor Version 5.00\n\n" + c.body, "/tmp/modul.reg");
            // Reached only when the parse accepted a body that should have been refused.
            ADD_FAILURE() << c.label << ": no error";
        } catch (const RegFileSyntaxError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.label;
            const std::string text = e.what();
            // rfind with start position 0 checks only whether the message begins with the file
            // name and line prefix.
            EXPECT_EQ(
                text.rfind("Fehler in der Datei /tmp/modul.reg, Zeile " + std::to_string(c.line) + ": ", 0),
                0u)
                << c.label << ": " << text;
        }
    }
}

TEST(RegFileParse, HeaderIsRequired) {
    // An empty file, the older REGEDIT4 header, and the right header placed after content are all
    // refused.
    for (const std::string& bytes : {std::string(), std::string("REGEDIT4\n[HKCU\\X]\n"),
                                     std::string("\n\n[HKCU\\X]\nWindows Registry Editor Version 5.00\n")}) {
        EXPECT_THROW(ParseRegFile(bytes, "x.reg"), RegFileSyntaxError) << bytes;
    }
    // Blank lines before the header and spaces around it are accepted, and a header alone yields
    // no entries.
    EXPECT_TRUE(ParseRegFile("\n  Windows Registry Editor Version 5.00  \n", "x.reg").empty());
}

TEST(RegFileParse, RootedKeyNames) {
    RegRoot root{};
    std::string key;
    // Long root names match in any case, and trailing backslashes are dropped from the key,
    // doubled ones included.
    ASSERT_TRUE(ParseRootedKey("hkey_local_machine\\Software\\X\\\\", root, key));
    EXPECT_EQ(root, RegRoot::LocalMachine);
    EXPECT_EQ(key, "Software\\X");
    // A root on its own is valid and leaves the key empty.
    ASSERT_TRUE(ParseRootedKey("HKCU", root, key));
    EXPECT_EQ(root, RegRoot::CurrentUser);
    EXPECT_EQ(key, "");
    // HKCR is not an accepted root, and a root name must match in full, not as the prefix of a
    // longer word.
    EXPECT_FALSE(ParseRootedKey("HKCR\\Software", root, key));
    EXPECT_FALSE(ParseRootedKey("HKCUX\\Software", root, key));
}

class RegFileStoreTest : public ::testing::Test {
protected:
    test::TestSandbox sandbox;
};

TEST_F(RegFileStoreTest, ApplyWritesDeletesAndReadsBack) {
    // Set up before the apply: Veraltet is removed by the sample's "-" line, Alt\Unter shows that
    // a key deletion takes its subkeys, and Altbestand shares the prefix "Alt" but must survive.
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "Veraltet", "x");
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\Alt\\Unter", "Wert", "x");
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\Altbestand", "Wert", "bleibt");

    ApplyRegFile(ParseRegFile(kSample, "sample.reg"));

    const std::string module = "Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung";
    EXPECT_EQ(ReadInteger(RegRoot::LocalMachine, module, "Update_ID", -1), 7);
    // The name is looked up in lower case and still finds the value written as Gro\xC3\x9F.
    EXPECT_EQ(ReadInteger(RegRoot::LocalMachine, module, "gro\xC3\x9F", -1), 72);
    EXPECT_EQ(ReadText(RegRoot::LocalMachine, module, "", ""), "Standardwert");
    EXPECT_EQ(ReadText(RegRoot::LocalMachine, module, "Pfad", ""), "%TEMP%");
    // IntervalInHours was written as text "72" and still reads as the integer 72.
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "IntervalInHours", 48),
              72);
    EXPECT_FALSE(ValueExists(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "Veraltet"));
    const RegistryStore user = RegistryStore::ForRoot(RegRoot::CurrentUser);
    EXPECT_FALSE(user.KeyExists("Software\\Tarnwick\\Alt"));
    EXPECT_FALSE(user.KeyExists("Software\\Tarnwick\\Alt\\Unter"));
    EXPECT_EQ(ReadText(RegRoot::CurrentUser, "Software\\Tarnwick\\Altbestand", "Wert", ""), "bleibt");
}

TEST_F(RegFileStoreTest, ExportWritesTheRegistryEditorFormatAndReadsBackTheSame) {
    ApplyRegFile(ParseRegFile(kSample, "sample.reg"));
    RegistryStore machine = RegistryStore::ForRoot(RegRoot::LocalMachine);
    const std::string module = "Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung";
    // Forty bytes, each i * 7 taken modulo 256 (i = 37 gives 259, stored as 3), enough to force
    // the exported byte list onto a continuation line.
    std::vector<std::uint8_t> many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(static_cast<std::uint8_t>(i * 7));
    }
    machine.SetValue(module + "\\Unter", "Lang", RegValue::Binary(many));
    // Text holding a line break is exported as hex(1) bytes, not as a quoted string.
    machine.SetValue(module + "\\Unter", "Zeilen", RegValue::String("eins\r\nzwei"));

    // The trailing backslash on the key is accepted.
    const auto text = ExportRegFileText(RegRoot::LocalMachine, module + "\\");
    ASSERT_TRUE(text.has_value());
    // Expected export: CRLF line ends, the key's values before its subkeys, hex bytes in lower
    // case, Roh joined onto one line, hex(1) and hex(4) values written back as a quoted string and
    // a dword, long byte lists wrapped with a backslash and a two-space indent, and a blank line
    // after each key.
    const std::string expected =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung]\r\n"
        "\"Update_ID\"=dword:00000007\r\n"
        "\"Update_Modulbezeichnung\"=\"Buchhaltung \\\"Plus\\\" C:\\\\Programme\\\\\"\r\n"
        "@=\"Standardwert\"\r\n"
        "\"Gro\xC3\x9F\"=hex(b):48,00,00,00,00,00,00,00\r\n"
        "\"Pfad\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
        "\"Roh\"=hex:01,02,ff,00,7f\r\n"
        "\"Leer\"=hex:\r\n"
        "\"Text1\"=\"\xC3\x84\"\r\n"
        "\"Vier\"=dword:00000048\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung\\Unter]\r\n"
        "\"Lang\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,\\\r\n"
        "  9a,a1,a8,af,b6,bd,c4,cb,d2,d9,e0,e7,ee,f5,fc,03,0a,11\r\n"
        "\"Zeilen\"=hex(1):65,00,69,00,6e,00,73,00,0d,00,0a,00,7a,00,77,00,65,00,69,00,\\\r\n"
        "  00,00\r\n"
        "\r\n";
    EXPECT_EQ(*text, expected);

    // The exported file, read into an emptied store, gives the same store back.
    const std::string bytes = EncodeRegFileBytes(*text);
    // The encoded file begins with the UTF-16 little-endian byte order mark.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Deleting Software empties the store, so the following apply starts from nothing.
    machine.DeleteKey("Software");
    ApplyRegFile(ParseRegFile(bytes, "export.reg"));
    // Exported again, this time without the trailing backslash, the re-read store gives the same
    // text.
    EXPECT_EQ(ExportRegFileText(RegRoot::LocalMachine, module), expected);
    EXPECT_EQ(machine.GetValue(module + "\\Unter", "Zeilen"), RegValue::String("eins\r\nzwei"));

    // A key that does not exist exports as nullopt, not as an empty file.
    EXPECT_EQ(ExportRegFileText(RegRoot::LocalMachine, "Software\\Fehlt"), std::nullopt);
}

} // namespace
} // namespace quorvel
