/*
 * Exercises the site-information helpers against real files under a sandbox root:
 * GetStrInfoFromIni reads one name=value line, SetStrInfoInIni rewrites or creates the file, and
 * GetZielVerzeichnis and GetModulPfad resolve folders from registry values. Reads are checked for
 * first-match lookup without regard to case, the .ini suffix rule, byte encodings and line-end
 * styles. Writes are checked for replacing, appending and removing lines, keeping encoding and
 * permissions, and failing without leaving anything behind. gtest builds a new fixture, and so a
 * new TestSandbox, for each test, so every file a test writes lives under its own root.
 */
#include "common/SiteInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/Settings.h"
#include "platform/Errors.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TestSandbox;
using test::WriteFileBytes;

class SiteInfoTest : public ::testing::Test {
protected:
    // Every path the tests use lies under the sandbox root; names are often given without .ini so
    // that the helper has to add the suffix itself.
    std::string Path(const std::string& name) const { return (sandbox_.Root() / name).string(); }
    TestSandbox sandbox_;
};

TEST_F(SiteInfoTest, ReadsTheFirstMatchingNameWithoutCaseAndWithBlanksSignificant) {
    // One file holds CRLF line ends, a section header, a name with a trailing blank, a value
    // containing '=', the same name again in upper case, an empty value and a last line without a
    // line end.
    WriteFileBytes(Path("siteinfo_7.ini"), "[Version]\r\nhauptversion=3\r\nNebenVersion=1\r\ngesperrt = 1\r\n"
                                           "key=a=b\r\nHAUPTVERSION=9\r\nleer=\r\nletzte=ohne Zeilenende");
    struct Case {
        const char* name;
        const char* expected;
    };
    // hauptversion gives 3, not 9, because the first match wins. 'gesperrt' finds nothing, since
    // the stored name is 'gesperrt ' with its blank, while 'gesperrt ' matches and keeps the
    // leading blank of ' 1'. 'key' splits at the first '=' only, and '[Version]' is no name=value
    // line, so it reads empty.
    const Case cases[] = {
        {"hauptversion", "3"}, {"nebenversion", "1"}, {"unterversion", ""},
        {"gesperrt", ""},      {"gesperrt ", " 1"},   {"key", "a=b"},
        {"leer", ""},          {"[Version]", ""},     {"letzte", "ohne Zeilenende"},
    };
    for (const Case& c : cases) {
        // The case name is streamed into the failure text so that a broken lookup shows which name
        // it was.
        EXPECT_EQ(GetStrInfoFromIni(Path("siteinfo_7"), c.name), c.expected) << c.name;
    }
}

TEST_F(SiteInfoTest, IniSuffixIsAddedOnlyWhenMissing) {
    // Three files with similar names show which path the helper actually opened.
    WriteFileBytes(Path("a.ini"), "x=plain\r\n");
    WriteFileBytes(Path("a.INI.ini"), "x=upper\r\n");
    WriteFileBytes(Path("a.ini.ini"), "x=doubled\r\n");
    // Both a and a.ini open a.ini, so a lower-case suffix that is already there is not doubled.
    // a.INI opens a.INI.ini, so the check for an existing suffix is case-sensitive.
    EXPECT_EQ(GetStrInfoFromIni(Path("a"), "x"), "plain");
    EXPECT_EQ(GetStrInfoFromIni(Path("a.ini"), "x"), "plain");
    EXPECT_EQ(GetStrInfoFromIni(Path("a.INI"), "x"), "upper");

    // Writing follows the same rule: b.ini is used as given and c gains the suffix.
    SetStrInfoInIni(Path("b.ini"), "x", "1");
    SetStrInfoInIni(Path("c"), "x", "1");
    EXPECT_TRUE(fs::exists(Path("b.ini")));
    EXPECT_FALSE(fs::exists(Path("b.ini.ini")));
    EXPECT_TRUE(fs::exists(Path("c.ini")));
}

TEST_F(SiteInfoTest, MissingFileReadsEmptyButUnreadableFileFails) {
    // A missing file reads as an empty value, even when its parent folders are missing too.
    EXPECT_EQ(GetStrInfoFromIni(Path("fehlt"), "hauptversion"), "");
    EXPECT_EQ(GetStrInfoFromIni(Path("kein/ordner/fehlt"), "hauptversion"), "");
    // A folder named ordner.ini exists but cannot be read as a file, which must raise FileIoError
    // rather than read as empty.
    fs::create_directory(Path("ordner.ini"));
    EXPECT_THROW(GetStrInfoFromIni(Path("ordner"), "x"), FileIoError);
}

TEST_F(SiteInfoTest, ReadsEveryEncodingTheFileMayCarry) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    // Every case holds the same line. The UTF-16 strings are built with an explicit length of 28
    // (2 marker bytes plus 13 characters of 2 bytes each) because they contain zero bytes that
    // would otherwise end the literal. The LF-only and CR-only cases put the wanted line second,
    // so that splitting on those line ends is what finds it.
    const Case cases[] = {
        {"utf-8", "modul=Größe\r\n"},
        {"utf-8 bom", "\xEF\xBB\xBFmodul=Größe\r\n"},
        {"windows-1252", "modul=Gr\xF6\xDF\x65\r\n"},
        {"utf-16le bom", std::string("\xFF\xFEm\0o\0d\0u\0l\0=\0G\0r\0\xF6\0\xDF\0e\0\r\0\n\0", 28)},
        {"utf-16be bom", std::string("\xFE\xFF\0m\0o\0d\0u\0l\0=\0G\0r\0\xF6\0\xDF\0e\0\r\0\n", 28)},
        {"lf only", "a=1\nmodul=Größe\n"},
        {"cr only", "a=1\rmodul=Größe\r"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Path("enc.ini"), c.bytes);
        // The name is asked for in upper case, so matching without case is checked under every
        // encoding; the file is rewritten for each case, so no case sees the one before.
        EXPECT_EQ(GetStrInfoFromIni(Path("enc"), "MODUL"), "Größe") << c.label;
    }
}

TEST_F(SiteInfoTest, SetReplacesAppendsAndRemovesTheFirstMatchingLine) {
    // The original holds a section line, a line without '=' and two names that differ only in
    // case, so each case shows that only the first match is touched and all other lines stay byte
    // for byte.
    const std::string original = "[Version]\r\nhauptversion=3\r\ngesperrt=1\r\nohne gleich\r\nGesperrt=5\r\n";
    struct Case {
        const char* name;
        const char* value;
        const char* expected;
    };
    // A differently cased name replaces the whole line, name included (GESPERRT=0). An unknown
    // name is appended with CRLF. An empty value deletes the first matching line, and an empty
    // value for an absent name leaves the file unchanged.
    const Case cases[] = {
        {"gesperrt", "0", "[Version]\r\nhauptversion=3\r\ngesperrt=0\r\nohne gleich\r\nGesperrt=5\r\n"},
        {"GESPERRT", "0", "[Version]\r\nhauptversion=3\r\nGESPERRT=0\r\nohne gleich\r\nGesperrt=5\r\n"},
        {"unterversion", "2",
         "[Version]\r\nhauptversion=3\r\ngesperrt=1\r\nohne gleich\r\nGesperrt=5\r\nunterversion=2\r\n"},
        {"gesperrt", "", "[Version]\r\nhauptversion=3\r\nohne gleich\r\nGesperrt=5\r\n"},
        {"fehlt", "", original.c_str()},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Path("s.ini"), original);
        SetStrInfoInIni(Path("s"), c.name, c.value);
        EXPECT_EQ(ReadFileBytes(Path("s.ini")), c.expected) << c.name << "=" << c.value;
    }
}

TEST_F(SiteInfoTest, SetOnAMissingFileCreatesItWithTheSingleLine) {
    SetStrInfoInIni(Path("siteinfo_12"), "gesperrt", "0");
    // A new file holds just the one line, ended by CRLF, and reading it back closes the round
    // trip.
    EXPECT_EQ(ReadFileBytes(Path("siteinfo_12.ini")), "gesperrt=0\r\n");
    EXPECT_EQ(GetStrInfoFromIni(Path("siteinfo_12"), "gesperrt"), "0");
    // Nothing but the file itself is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox_.Root()), fs::directory_iterator()), 1);
}

TEST_F(SiteInfoTest, SetKeepsTheEncodingAndPermissionsOfAnExistingFile) {
    struct Case {
        const char* label;
        std::string before;
        std::string after;
    };
    // In the Windows-1252 case the smiley has no byte in that code page and is written as '?',
    // while the UTF-8 and UTF-16 files keep all three characters. The UTF-8 file without a marker
    // and with an LF ending comes back with CRLF on every line.
    const Case cases[] = {
        {"windows-1252", "modul=Gr\xF6\xDF\x65\r\n", "modul=Gr\xF6\xDF\x65\r\nv=\xE4\x80?\r\n"},
        {"utf-8 bom", "\xEF\xBB\xBFmodul=x\r\n", "\xEF\xBB\xBFmodul=x\r\nv=ä€☺\r\n"},
        {"utf-16le bom", std::string("\xFF\xFEm\0=\0x\0\r\0\n\0", 12),
         std::string("\xFF\xFEm\0=\0x\0\r\0\n\0v\0=\0\xE4\0\xAC\x20\x3A\x26\r\0\n\0", 26)},
        {"utf-8 without bom", "modul=x\n", "modul=x\r\nv=ä€☺\r\n"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Path("k.ini"), c.before);
        // Narrow permissions are set before each write, so the check below tells whether the
        // rewrite kept them instead of using defaults.
        fs::permissions(Path("k.ini"), fs::perms::owner_read | fs::perms::owner_write);
        SetStrInfoInIni(Path("k.ini"), "v", "ä€☺");
        EXPECT_EQ(ReadFileBytes(Path("k.ini")), c.after) << c.label;
        // Masking with perms::all compares only the permission bits and drops file-type and
        // special bits.
        EXPECT_EQ(fs::status(Path("k.ini")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.label;
    }
}

TEST_F(SiteInfoTest, SetThatCannotWriteFailsAndLeavesNothingBehind) {
    WriteFileBytes(Path("datei"), "kein Ordner");
    // A regular file stands where the parent folder would be, so the target cannot be created; the
    // call must throw and leave the blocking file as it was.
    EXPECT_THROW(SetStrInfoInIni(Path("datei/siteinfo_1"), "gesperrt", "1"), FileIoError);
    EXPECT_EQ(ReadFileBytes(Path("datei")), "kein Ordner");

    // A symbolic link is neither read through nor written through.
    WriteFileBytes(Path("ziel.txt"), "geheim=1\r\n");
    // The link's own name carries the .ini suffix while its target does not.
    fs::create_symlink(Path("ziel.txt"), Path("link.ini"));
    EXPECT_THROW(SetStrInfoInIni(Path("link"), "gesperrt", "1"), FileIoError);
    EXPECT_EQ(ReadFileBytes(Path("ziel.txt")), "geheim=1\r\n");
    // The link must still be a link afterwards, so it was not replaced by a regular file either.
    EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
}

TEST_F(SiteInfoTest, TargetFolderComesFromTheRegistryValueTheElementNames) {
    // Three registry values: a machine-wide folder without a trailing slash, a per-user folder
    // that already has one, and an empty value.
    WriteText(RegRoot::LocalMachine, "Software\\Tarnwick\\Module\\Klevantor", "Pfad",
              "/opt/tarnwick/klevantor");
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\Privat", "Ordner", "/home/user/kv/");
    WriteText(RegRoot::LocalMachine, "Software\\Tarnwick\\Leer", "Pfad", "");
    struct Case {
        const char* attributes;
        const char* expected; // folder, or the start of the error text
        bool conversionError;
    };
    // The root key must be exactly {HKLM} or {HKCU}: lower case, no braces or no attribute at all
    // gives the root-key error. A missing name or key attribute gives a ConversionError, checked
    // by prefix only. An empty value, an absent key, and a value that exists only under the other
    // root all give the no-folder error. A found folder ends with a slash, added only when it is
    // missing.
    const Case cases[] = {
        {R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_name="Pfad" verzeichnis_reg_key="Software\Tarnwick\Module\Klevantor")",
         "/opt/tarnwick/klevantor/", false},
        {R"(verzeichnis_reg_rootkey="{HKCU}" verzeichnis_reg_name="Ordner" verzeichnis_reg_key="Software\Tarnwick\Privat")",
         "/home/user/kv/", false},
        {R"(verzeichnis_reg_rootkey="{hklm}" verzeichnis_reg_name="Pfad" verzeichnis_reg_key="Software\Tarnwick\Module\Klevantor")",
         "Keine gültige Rootkey-Angabe in XML-Datei.", false},
        {R"(verzeichnis_reg_rootkey="HKLM" verzeichnis_reg_name="Pfad" verzeichnis_reg_key="x")",
         "Keine gültige Rootkey-Angabe in XML-Datei.", false},
        {R"(verzeichnis_reg_name="Pfad" verzeichnis_reg_key="x")",
         "Keine gültige Rootkey-Angabe in XML-Datei.", false},
        {R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_name="Pfad")", "Ungültige Typumwandlung", true},
        {R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_key="Software\Tarnwick\Module\Klevantor")",
         "Ungültige Typumwandlung", true},
        {R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_name="Pfad" verzeichnis_reg_key="Software\Tarnwick\Leer")",
         "Keine Verzeichnisangabe am angegebenen Registry-Pfad gefunden.", false},
        {R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_name="" verzeichnis_reg_key="Software\Tarnwick\Fehlt")",
         "Keine Verzeichnisangabe am angegebenen Registry-Pfad gefunden.", false},
        {R"(verzeichnis_reg_rootkey="{HKCU}" verzeichnis_reg_name="Pfad" verzeichnis_reg_key="Software\Tarnwick\Module\Klevantor")",
         "Keine Verzeichnisangabe am angegebenen Registry-Pfad gefunden.", false},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        // The attributes sit on a single root element, which is what the function is handed;
        // ASSERT ends the test if the snippet does not parse.
        ASSERT_TRUE(doc.LoadFromBytes(std::string("<versionen ") + c.attributes + "/>")) << doc.ErrorText();
        // When an error case throws nothing, EXPECT_EQ compares the returned folder with the error
        // text and fails. ConversionError is caught first and checked by prefix; any other
        // QuorvelError must match its text exactly and must not be a conversion case.
        try {
            EXPECT_EQ(GetZielVerzeichnis(doc.DocumentElement()), c.expected) << c.attributes;
        } catch (const ConversionError& e) {
            EXPECT_TRUE(c.conversionError) << c.attributes << ": " << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with(c.expected)) << e.what();
        } catch (const QuorvelError& e) {
            EXPECT_FALSE(c.conversionError) << c.attributes;
            EXPECT_EQ(std::string(e.what()), c.expected) << c.attributes;
        }
    }
}

TEST_F(SiteInfoTest, ModulPfadReadsTheMachineWideModuleKey) {
    // GetModulPfad reads only the machine-wide Module key: it reads empty before the value exists,
    // and a value written only for the current user is not seen.
    EXPECT_EQ(GetModulPfad("STD_EINSTELLUNGEN"), "");
    WriteText(RegRoot::LocalMachine, "Software\\Tarnwick\\Module\\STD_EINSTELLUNGEN", "Pfad",
              "/opt/tarnwick");
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\Module\\Klevantor", "Pfad", "/nur/benutzer");
    EXPECT_EQ(GetModulPfad("STD_EINSTELLUNGEN"), "/opt/tarnwick");
    EXPECT_EQ(GetModulPfad("Klevantor"), "");
}

} // namespace
} // namespace quorvel
