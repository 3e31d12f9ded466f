// The settings tool as its own process in a sandbox: import, export, add, query and delete.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/RegFile.h"
#include "common/Settings.h"
#include "platform/RegistryStore.h"
#include "platform/Utf16.h"
#include "tests/support/TestProcess.h"
#include "tests/support/TestSandbox.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// The result of one run of the tool.
struct ToolResult {
    int exitCode;
    std::string output; // standard output and error together
};

class TarnwickRegTest : public ::testing::Test {
protected:
    ToolResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), (BinDir() / "tarnwick-reg").string());
        // Each run writes to its own numbered file, so one run's output never mixes with an
        // earlier run's output.
        const fs::path output = sandbox.Root() / ("tool-output-" + std::to_string(++runs_) + ".txt");
        const int code = RunTestProgram(args, output);
        return {code, ReadFileBytes(output)};
    }

    TestSandbox sandbox;

private:
    int runs_ = 0;
};

// The HKLM key, without its root, that kImport fills and that the test exports again.
constexpr const char* kModule = "Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung";

// Every value kind, both roots, a wrapped binary value, a key deletion and a value deletion.
const std::string kImport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung]\r\n"
    "\"Update_ID\"=dword:0000002a\r\n"
    "\"Update_Modulbezeichnung\"=\"Buchhaltung \\\"Plus\\\"\"\r\n"
    "@=\"C:\\\\Programme\\\\\"\r\n"
    "\"Gross\"=hex(b):00,01,00,00,01,00,00,00\r\n"
    "\"Pfad\"=hex(2):24,00,48,00,4f,00,4d,00,45,00,00,00\r\n"
    "\"Roh\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a,1b,1c,1d\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung\\Leer]\r\n"
    "\r\n"
    "[HKCU\\Software\\Tarnwick\\OnlineUpdate]\r\n"
    "\"IntervalInHours\"=\"72\"\r\n"
    "\"LastNewsID\"=-\r\n"
    "\r\n"
    "[-HKCU\\Software\\Tarnwick\\Alt]\r\n";

// The expected export of the module key alone. It matches the HKLM part of kImport byte for byte,
// including the empty subkey Leer. It ends after that subkey's blank line because the HKCU
// sections are not under the exported key.
const std::string kExport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung]\r\n"
    "\"Update_ID\"=dword:0000002a\r\n"
    "\"Update_Modulbezeichnung\"=\"Buchhaltung \\\"Plus\\\"\"\r\n"
    "@=\"C:\\\\Programme\\\\\"\r\n"
    "\"Gross\"=hex(b):00,01,00,00,01,00,00,00\r\n"
    "\"Pfad\"=hex(2):24,00,48,00,4f,00,4d,00,45,00,00,00\r\n"
    "\"Roh\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a,1b,1c,1d\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung\\Leer]\r\n"
    "\r\n";

TEST_F(TarnwickRegTest, ImportThenExportGivesTheFileBack) {
    // These two values exist before the import so that the "=-" value deletion and the "[-...Alt]"
    // key deletion have something to remove; Alt also has a subkey Unter.
    WriteInteger(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "LastNewsID", 5);
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\Alt\\Unter", "X", "weg");
    const fs::path file = sandbox.Root() / "modul.reg";
    WriteFileBytes(file, kImport);

    const ToolResult imported = Run({"import", file.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_EQ(imported.output, "Der Vorgang wurde erfolgreich beendet.\n");
    EXPECT_EQ(ReadInteger(RegRoot::LocalMachine, kModule, "Update_ID", -1), 42);
    // The file names the value "Gross", so reading it as "gross" shows that value names match
    // without regard to case.
    EXPECT_EQ(ReadInteger(RegRoot::LocalMachine, kModule, "gross", -1), 0x100);
    // The default 48 would show through if the string "72" were not read as a number.
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "IntervalInHours", 48),
              72);
    EXPECT_FALSE(ValueExists(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "LastNewsID"));
    // The key deletion also removed Alt's subkey Unter, which made the key exist before the
    // import.
    EXPECT_FALSE(RegistryStore::ForRoot(RegRoot::CurrentUser).KeyExists("Software\\Tarnwick\\Alt"));

    const fs::path exported = sandbox.Root() / "export.reg";
    // The short root form HKLM is accepted here, and the long form in the second export.
    const ToolResult result = Run({"export", std::string("HKLM\\") + kModule, exported.string(), "/y"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string bytes = ReadFileBytes(exported);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE"); // UTF-16LE with byte-order mark
    EXPECT_EQ(Utf16LeBytesToUtf8(std::string_view(bytes).substr(2)), kExport);

    // The exported file brings the same key into an empty store.
    {
        // A second sandbox gives an empty store for the rest of this block.
        TestSandbox other;
        ASSERT_EQ(Run({"import", exported.string()}).exitCode, 0);
        const fs::path again = other.Root() / "again.reg";
        ASSERT_EQ(Run({"export", std::string("HKEY_LOCAL_MACHINE\\") + kModule, again.string()}).exitCode, 0);
        // Importing the exported file into the empty store and exporting again must give the
        // identical bytes, byte-order mark included.
        EXPECT_EQ(ReadFileBytes(again), bytes);
    }
}

// Only the last line of the file is malformed. The lines before it would change IntervalInHours,
// create Neu and delete the module key, so the checks show that nothing is written unless the
// whole file parses.
TEST_F(TarnwickRegTest, BrokenFileChangesNothingAndNamesFileAndLine) {
    WriteInteger(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "IntervalInHours", 48);
    WriteInteger(RegRoot::LocalMachine, kModule, "Update_ID", 7);
    const fs::path file = sandbox.Root() / "kaputt.reg";
    WriteFileBytes(
        file, EncodeRegFileBytes("Windows Registry Editor Version 5.00\r\n"
                                 "\r\n"
                                 "[HKCU\\Software\\Tarnwick\\OnlineUpdate]\r\n"
                                 "\"IntervalInHours\"=dword:00000018\r\n"
                                 "[HKLM\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Neu]\r\n"
                                 "\"Update_ID\"=dword:00000009\r\n"
                                 "[-HKLM\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\Buchhaltung]\r\n"
                                 "[HKCU\\Software\\Tarnwick\\OnlineUpdate]\r\n"
                                 "\"Disable\"=dword:1x\r\n"));

    const ToolResult result = Run({"import", file.string()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("Fehler in der Datei " + file.string() + ", Zeile 9:"), std::string::npos)
        << result.output;
    // Still 48, not 24 from the file's first section.
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "IntervalInHours", -1),
              48);
    EXPECT_EQ(ReadInteger(RegRoot::LocalMachine, kModule, "Update_ID", -1), 7);
    EXPECT_FALSE(RegistryStore::ForRoot(RegRoot::LocalMachine)
                     .KeyExists("Software\\Tarnwick\\Module\\OnlineUpdateModule\\Neu"));

    // A file that does not exist also fails.
    const ToolResult missing = Run({"import", (sandbox.Root() / "fehlt.reg").string()});
    EXPECT_NE(missing.exitCode, 0);
}

// One add: the /t and /d arguments, the value expected in the store, and a line expected in the
// query output.
struct AddCase {
    const char* type;
    const char* data;
    RegValue stored;
    const char* queryLine;
};

TEST_F(TarnwickRegTest, AddQueryAndDeleteEachType) {
    // The cases use a type name in lower case, hex and decimal input for the same number, the
    // largest DWORD, and lower-case binary digits, which the query prints in upper case. DWORD and
    // QWORD values are always printed in hex.
    const std::vector<AddCase> cases = {
        {"REG_SZ", "https://updates.example.test/", RegValue::String("https://updates.example.test/"),
         "    Wert    REG_SZ    https://updates.example.test/"},
        {"reg_expand_sz", "$HOME/x", RegValue::ExpandString("$HOME/x"),
         "    Wert    REG_EXPAND_SZ    $HOME/x"},
        {"REG_DWORD", "0x48", RegValue::DWord(72), "    Wert    REG_DWORD    0x48"},
        {"REG_DWORD", "4294967295", RegValue::DWord(0xFFFFFFFFu), "    Wert    REG_DWORD    0xffffffff"},
        {"REG_QWORD", "72", RegValue::QWord(72), "    Wert    REG_QWORD    0x48"},
        {"REG_BINARY", "00ff10", RegValue::Binary({0, 0xFF, 0x10}), "    Wert    REG_BINARY    00FF10"},
    };
    const std::string key = "HKCU\\Software\\Tarnwick\\Test";
    const RegistryStore store = RegistryStore::ForRoot(RegRoot::CurrentUser);
    for (const AddCase& c : cases) {
        // Every case writes the same value name, so /f is needed to replace the previous case's
        // value and type.
        const ToolResult added = Run({"add", key, "/v", "Wert", "/t", c.type, "/d", c.data, "/f"});
        ASSERT_EQ(added.exitCode, 0) << c.type << ": " << added.output;
        EXPECT_EQ(store.GetValue("Software\\Tarnwick\\Test", "Wert"), c.stored) << c.type;
        const ToolResult query = Run({"query", key, "/v", "Wert"});
        EXPECT_EQ(query.exitCode, 0);
        EXPECT_NE(query.output.find(c.queryLine), std::string::npos) << query.output;
    }

    // Without /f an existing value is only replaced when the user agrees; here nobody answers.
    const ToolResult refused = Run({"add", key, "/v", "Wert", "/d", "neu"});
    EXPECT_NE(refused.exitCode, 0);
    // The refused add left the last case's binary value in place.
    EXPECT_EQ(store.GetValue("Software\\Tarnwick\\Test", "Wert"), cases.back().stored);

    // Each of these must fail: a non-number, 2^32 (one more than the largest DWORD), a non-hex
    // digit, an unaccepted type, an unaccepted root (HKCR) and an unknown command.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"add", key, "/v", "Zahl", "/t", "REG_DWORD", "/d", "abc", "/f"},
             {"add", key, "/v", "Zahl", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
             {"add", key, "/v", "Zahl", "/t", "REG_BINARY", "/d", "0g", "/f"},
             {"add", key, "/v", "Zahl", "/t", "REG_MULTI_SZ", "/d", "x", "/f"},
             {"add", "HKCR\\Software\\X", "/v", "Zahl", "/d", "1", "/f"},
             {"frobnicate", key}}) {
        EXPECT_NE(Run(bad).exitCode, 0) << bad[0] << " " << bad.back();
    }
    // No failed add created the value.
    EXPECT_FALSE(store.GetValue("Software\\Tarnwick\\Test", "Zahl").has_value());

    // "WERT" deletes "Wert", so names in delete also match without regard to case.
    ASSERT_EQ(Run({"delete", key, "/v", "WERT", "/f"}).exitCode, 0);
    EXPECT_FALSE(store.GetValue("Software\\Tarnwick\\Test", "Wert").has_value());
    EXPECT_NE(Run({"query", key, "/v", "Wert"}).exitCode, 0);
    // A second delete of the same value fails, because the value is gone.
    EXPECT_NE(Run({"delete", key, "/v", "Wert", "/f"}).exitCode, 0);

    // /ve sets the key's default value, and the add creates both missing parent keys.
    ASSERT_EQ(Run({"add", key + "\\Unter\\Tiefer", "/ve", "/d", "x", "/f"}).exitCode, 0);
    // /s lists the whole subtree. The default value is shown as "(Standard)" under the key's full
    // long-form path.
    const ToolResult tree = Run({"query", "HKEY_CURRENT_USER\\Software\\Tarnwick", "/s"});
    EXPECT_NE(
        tree.output.find(
            "HKEY_CURRENT_USER\\Software\\Tarnwick\\Test\\Unter\\Tiefer\n    (Standard)    REG_SZ    x"),
        std::string::npos)
        << tree.output;
    // Without /v the key is deleted with all its subkeys, while its parent stays.
    ASSERT_EQ(Run({"delete", key, "/f"}).exitCode, 0);
    EXPECT_FALSE(store.KeyExists("Software\\Tarnwick\\Test"));
    EXPECT_TRUE(store.KeyExists("Software\\Tarnwick"));
}

} // namespace
} // namespace quorvel::test
