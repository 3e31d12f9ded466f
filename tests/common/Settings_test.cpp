/*
 * Tests the settings layer: typed reads with defaults through ReadText, ReadInteger and ReadFlag,
 * writes, value deletion, subkey listing, and the on-disk store behind them, reached through
 * RegistryStore::ForRoot and RegistryDatabaseFile. A parameterised suite fixes how each stored
 * kind converts to text, integer and flag. Further tests cover names compared without case,
 * failures that surface as a German read or write error text, store files that are damaged or
 * cannot be written, the ScrambleText cipher used for the proxy password, and two forked processes
 * writing one key at once.
 */
#include "common/Settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "common/SettingKeys.h"
#include "platform/Errors.h"
#include "platform/SystemPaths.h"
#include "platform/Utf16.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "Software\\Tarnwick\\OnlineUpdate";

// Copies each character of the string as one byte.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Binary data holding the UTF-16 little-endian form of UTF-8 text, used to build binary values
// that read as text.
std::vector<std::uint8_t> Utf16Bytes(std::string_view utf8) {
    return Bytes(Utf8ToUtf16LeBytes(utf8));
}

// The exact message every failed write or removal throws; the root appears under its long name.
std::string WriteErrorText(std::string_view root, std::string_view key) {
    return "Der Registry-Schl\xC3\xBCssel " + std::string(root) + "\\" + std::string(key) +
           " konnte nicht zum Schreiben ge\xC3\xB6"
           "ffnet werden.";
}

// Returns the what() text of any std::exception the call throws, or "<no error>" when it returns
// normally, so one EXPECT_EQ checks both that it failed and how.
template <typename Fn> std::string ErrorText(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

class SettingsTest : public ::testing::Test {
protected:
    test::TestSandbox sandbox;
};

// What each stored kind reads as. Texts are read with the default "DEF", integers with 48
// (the IntervalInHours default) and flags once with each default.
struct ReadCase {
    const char* label;
    // A stored RegValue, or nullopt when nothing is written for the case.
    std::optional<RegValue> stored; // nullopt: the value does not exist
    std::string text;
    std::int32_t integer;
    // The flag read with default true and with default false; the two differ exactly when the
    // stored value yields no number.
    bool flagDefaultTrue;
    bool flagDefaultFalse;
};

class SettingsReadRules : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadRules, EachKindReadsAsTextIntegerAndFlag) {
    const ReadCase& c = GetParam();
    // The missing case writes nothing, so every read below falls back to its default.
    if (c.stored) {
        RegistryStore::ForRoot(RegRoot::CurrentUser).SetValue(kKey, "Value", *c.stored);
    }
    EXPECT_EQ(ReadText(RegRoot::CurrentUser, kKey, "Value", "DEF"), c.text);
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, kKey, "Value", 48), c.integer);
    EXPECT_EQ(ReadFlag(RegRoot::CurrentUser, kKey, "Value", true), c.flagDefaultTrue);
    EXPECT_EQ(ReadFlag(RegRoot::CurrentUser, kKey, "Value", false), c.flagDefaultFalse);
    // ValueExists is true for every stored kind, even those whose reads give the defaults.
    EXPECT_EQ(ValueExists(RegRoot::CurrentUser, kKey, "Value"), c.stored.has_value());
}

// Text reads as an integer only when the whole text is a decimal number within 64 bits, and then
// keeps the low 32 bits: 4294967368 is 2^32 + 72 and reads as 72. Numbers never read as text.
// DWord 0xFFFFFFFF reads as -1 and QWords keep their low 32 bits. Binary reads as UTF-16 text up
// to the first zero unit, and as an integer only with 4 or 8 bytes, so FE,FF,FF,FF as the low 32
// bits gives -2. A flag is the integer being nonzero, else its default.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsReadRules,
    ::testing::Values(
        ReadCase{"missing", std::nullopt, "DEF", 48, true, false},
        ReadCase{"text", RegValue::String("hallo"), "hallo", 48, true, false},
        ReadCase{"empty_text_is_not_the_default", RegValue::String(""), "", 48, true, false},
        ReadCase{"text_72", RegValue::String("72"), "72", 72, true, true},
        ReadCase{"text_abc", RegValue::String("abc"), "abc", 48, true, false},
        ReadCase{"text_digit_0", RegValue::String("0"), "0", 0, false, false},
        ReadCase{"text_digit_1", RegValue::String("1"), "1", 1, true, true},
        ReadCase{"text_negative", RegValue::String("-5"), "-5", -5, true, true},
        ReadCase{"text_64bit_keeps_low_32", RegValue::String("4294967368"), "4294967368", 72, true, true},
        ReadCase{"text_beyond_64bit", RegValue::String("99999999999999999999"), "99999999999999999999", 48,
                 true, false},
        ReadCase{"text_number_with_junk", RegValue::String("72h"), "72h", 48, true, false},
        ReadCase{"expand_string_unexpanded", RegValue::ExpandString("%TEMP%\\x"), "%TEMP%\\x", 48, true,
                 false},
        ReadCase{"expand_string_number", RegValue::ExpandString("12"), "12", 12, true, true},
        ReadCase{"dword", RegValue::DWord(72), "DEF", 72, true, true},
        ReadCase{"dword_zero", RegValue::DWord(0), "DEF", 0, false, false},
        ReadCase{"dword_signed", RegValue::DWord(0xFFFFFFFFu), "DEF", -1, true, true},
        ReadCase{"qword_72", RegValue::QWord(72), "DEF", 72, true, true},
        ReadCase{"qword_low_32_bits", RegValue::QWord(0x100000005ull), "DEF", 5, true, true},
        ReadCase{"qword_low_bits_zero", RegValue::QWord(0x100000000ull), "DEF", 0, false, false},
        ReadCase{"binary_utf16_text",
                 RegValue::Binary(Utf16Bytes(std::string("Pr\xC3\xBC"
                                                         "fung\0",
                                                         8))),
                 "Pr\xC3\xBC"
                 "fung",
                 48, true, false},
        ReadCase{"binary_4_bytes", RegValue::Binary({0x48, 0, 0, 0}), "H", 72, true, true},
        ReadCase{"binary_8_bytes", RegValue::Binary({0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}),
                 "\xEF\xBF\xBE\xEF\xBF\xBF\xC8\x81\xD0\x83", -2, true, true},
        ReadCase{"binary_9_bytes", RegValue::Binary({1, 0, 0, 0, 0, 0, 0, 0, 0}), "\x01", 48, true, false},
        ReadCase{"binary_empty", RegValue::Binary({}), "", 0, false, false}),
    [](const ::testing::TestParamInfo<ReadCase>& testCase) { return std::string(testCase.param.label); });

// Reads on an empty store return their defaults without creating either store's database file.
TEST_F(SettingsTest, EmptyStoreGivesTheDefaultsAndCreatesNothing) {
    EXPECT_EQ(ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL, keys::DefaultUpdateURL),
              keys::DefaultUpdateURL);
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, keys::OnlineUpdate, keys::IntervalInHours,
                          keys::DefaultIntervalInHours),
              48);
    EXPECT_TRUE(ReadFlag(RegRoot::CurrentUser, keys::OnlineUpdate, keys::NewsAktiv, true));
    EXPECT_EQ(ReadText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, ""), "");
    EXPECT_FALSE(ValueExists(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad));
    EXPECT_FALSE(fs::exists(RegistryDatabaseFile(RegRoot::CurrentUser)));
    EXPECT_FALSE(fs::exists(RegistryDatabaseFile(RegRoot::LocalMachine)));
}

TEST_F(SettingsTest, NamesAreComparedWithoutCaseAndTrailingBackslashIsIgnored) {
    WriteText(RegRoot::CurrentUser, "Software\\Tarnwick\\OnlineUpdate", "LocalSource", "/srv/quelle/");
    // Key and value names match in another case and with a trailing backslash on the key.
    EXPECT_EQ(ReadText(RegRoot::CurrentUser, "SOFTWARE\\tarnwick\\onlineupdate\\", "localsource", ""),
              "/srv/quelle/");

    // Umlauts fold too: "ÄNDERUNG" and "änderung" are one key.
    WriteInteger(RegRoot::CurrentUser, "Software\\\xC3\x84NDERUNG", "Z\xC3\x84HLER", 7);
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, "software\\\xC3\xA4nderung", "z\xC3\xA4hler", 0), 7);

    // A value of the same name in another case and another kind replaces it.
    WriteInteger(RegRoot::CurrentUser, kKey, "LOCALSOURCE", 5);
    const auto values = RegistryStore::ForRoot(RegRoot::CurrentUser).ListValues(kKey);
    ASSERT_TRUE(values.has_value());
    // Only one value remains, so the write replaced the existing one rather than adding a second.
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ(values->front().second, RegValue::DWord(5));
    // The value is now a DWord, and a text read of a number gives the default.
    EXPECT_EQ(ReadText(RegRoot::CurrentUser, kKey, "LocalSource", "DEF"), "DEF");
}

TEST_F(SettingsTest, WritesStoreTheirKinds) {
    WriteText(RegRoot::CurrentUser, kKey, "T",
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    // -7 is stored as the DWord 0xFFFFFFF9 (its two's complement) and reads back as -7.
    WriteInteger(RegRoot::CurrentUser, kKey, "I", -7);
    // Flags are stored as the DWords 1 and 0.
    WriteFlag(RegRoot::CurrentUser, kKey, "F", true);
    WriteFlag(RegRoot::CurrentUser, kKey, "G", false);
    const RegistryStore store = RegistryStore::ForRoot(RegRoot::CurrentUser);
    EXPECT_EQ(store.GetValue(kKey, "T"), RegValue::String("Gr\xC3\xBC\xC3\x9F"
                                                          "e"));
    EXPECT_EQ(store.GetValue(kKey, "I"), RegValue::DWord(0xFFFFFFF9u));
    EXPECT_EQ(store.GetValue(kKey, "F"), RegValue::DWord(1));
    EXPECT_EQ(store.GetValue(kKey, "G"), RegValue::DWord(0));
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, kKey, "I", 0), -7);

    // Removal finds the value through a lowercase name.
    DeleteValue(RegRoot::CurrentUser, kKey, "t");
    EXPECT_FALSE(ValueExists(RegRoot::CurrentUser, kKey, "T"));
    // Removing what is not there fails like any other removal that cannot be done.
    EXPECT_EQ(ErrorText([] { DeleteValue(RegRoot::CurrentUser, kKey, "T"); }),
              WriteErrorText("HKEY_CURRENT_USER", kKey));
    // A key that does not exist also fails, with RegistryError.
    EXPECT_THROW(DeleteValue(RegRoot::CurrentUser, "Software\\Nirgends", "T"), RegistryError);
}

TEST_F(SettingsTest, ListSubkeysSortsWithoutCaseAndFailsOnAMissingKey) {
    const std::string parent(keys::OnlineUpdateModule);
    for (const char* name : {"beta", "Alpha", "GAMMA", "alpha2", "Delta"}) {
        WriteInteger(RegRoot::LocalMachine, parent + "\\" + name, "Update_ID", 1);
    }
    WriteInteger(RegRoot::LocalMachine, parent + "\\beta\\Unter", "X", 1); // not a direct subkey

    // The stale entry shows that the list is cleared before it is filled.
    std::vector<std::string> list{"stale"};
    EXPECT_TRUE(ListSubkeys(RegRoot::LocalMachine, parent + "\\", list));
    // Sorted without case, so Alpha comes before alpha2 and Delta before GAMMA; beta\Unter is not
    // a direct subkey and is absent.
    EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "alpha2", "beta", "Delta", "GAMMA"}));

    list = {"stale"};
    EXPECT_EQ(
        ErrorText([&] { ListSubkeys(RegRoot::LocalMachine, "Software\\Tarnwick\\Fehlt", list); }),
        "Der Registry-Schl\xC3\xBCssel HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Fehlt konnte nicht zum Lesen "
        "ge\xC3\xB6"
        "ffnet werden.");
    // A failed listing still leaves the list empty.
    EXPECT_TRUE(list.empty());

    // A key without subkeys lists none, and that is no error.
    EXPECT_TRUE(ListSubkeys(RegRoot::LocalMachine, parent + "\\Alpha", list));
    EXPECT_TRUE(list.empty());
}

TEST_F(SettingsTest, StoreThatCannotBeCreatedGivesDefaultsAndTheWriteError) {
    // The store's folder is taken by a regular file: no one, root included, can create it.
    const fs::path folder = RegistryDatabaseFile(RegRoot::CurrentUser).parent_path();
    // A regular file is written at the path where the store's folder belongs.
    test::WriteFileBytes(folder, "kein Ordner");

    // Reads do not fail; they give the default.
    EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, kKey, "IntervalInHours", 48), 48);
    const std::string expected = WriteErrorText("HKEY_CURRENT_USER", kKey);
    EXPECT_EQ(ErrorText([] { WriteText(RegRoot::CurrentUser, kKey, "UpdateURL", "x"); }), expected);
    // With a trailing backslash on the key, the message still names the key without it.
    EXPECT_EQ(
        ErrorText([] { WriteInteger(RegRoot::CurrentUser, std::string(kKey) + "\\", "IntervalInHours", 1); }),
        expected);
    EXPECT_EQ(ErrorText([] { WriteFlag(RegRoot::CurrentUser, kKey, "Disable", true); }), expected);
    EXPECT_EQ(ErrorText([] { DeleteValue(RegRoot::CurrentUser, kKey, "Disable"); }), expected);
    // No failed write touched the blocking file.
    EXPECT_EQ(test::ReadFileBytes(folder), "kein Ordner");
}

// A store file damaged in different ways: reads give defaults, writes fail and leave it as it was.
TEST_F(SettingsTest, DamagedStoreFileReadsAsDefaultsAndRefusesWrites) {
    const fs::path file = RegistryDatabaseFile(RegRoot::CurrentUser);
    WriteText(RegRoot::CurrentUser, kKey, "UpdateURL", "https://example.test/");
    WriteInteger(RegRoot::CurrentUser, kKey, "IntervalInHours", 72);
    const std::string good = test::ReadFileBytes(file);
    // The good file must be longer than 100 bytes for pagesGarbled to keep a 100-byte intact
    // prefix and garble the rest with 0xA5.
    ASSERT_GT(good.size(), 100u);

    std::string pagesGarbled = good.substr(0, 100) + std::string(good.size() - 100, '\xA5');
    for (const std::string& damaged :
         {std::string(4096, 'x'), std::string("SQLite format 3"), pagesGarbled}) {
        for (const char* suffix : {"-wal", "-shm"}) {
            // Side files with these suffixes, left by the good store, are removed before each
            // damaged file is written.
            fs::remove(file.string() + suffix);
        }
        test::WriteFileBytes(file, damaged);
        EXPECT_EQ(ReadText(RegRoot::CurrentUser, kKey, "UpdateURL", "DEF"), "DEF");
        EXPECT_EQ(ReadInteger(RegRoot::CurrentUser, kKey, "IntervalInHours", 48), 48);
        EXPECT_FALSE(ValueExists(RegRoot::CurrentUser, kKey, "UpdateURL"));
        std::vector<std::string> list;
        // Listing, unlike the reads, reports the damage as a RegistryError.
        EXPECT_THROW(ListSubkeys(RegRoot::CurrentUser, "Software", list), RegistryError);
        EXPECT_EQ(ErrorText([] { WriteInteger(RegRoot::CurrentUser, kKey, "IntervalInHours", 24); }),
                  WriteErrorText("HKEY_CURRENT_USER", kKey));
        // The failed write left the damaged bytes exactly as written.
        EXPECT_EQ(test::ReadFileBytes(file), damaged);
    }
}

// Outside a sandbox the machine-wide store belongs to root. Someone else still reads it, and
// their writes fail with the write error and change nothing.
TEST_F(SettingsTest, MachineStoreWithoutTheRightToWrite) {
    const fs::path file = RegistryDatabaseFile(RegRoot::LocalMachine);
    WriteText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, "/opt/tarnwick/");

    const auto attempt = [] {
        const bool readable =
            ReadText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, "") == "/opt/tarnwick/";
        const std::string error =
            ErrorText([] { WriteText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, "/tmp/"); });
        return readable && error == WriteErrorText("HKEY_LOCAL_MACHINE", keys::StdEinstellungen);
    };

    if (geteuid() == 0) {
        // Permissions do not stop root: try it as an ordinary user in a child process.
        fs::permissions(sandbox.Root(), fs::perms::others_exec | fs::perms::others_read,
                        fs::perm_options::add);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is changed before the user because after setuid the process may no longer
            // change its group; the attempt runs only if both succeed.
            const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && attempt();
            // _exit ends the child without running exit handlers and reports the result through
            // the exit status alone.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        // The store file becomes read-only for everyone, and its folder keeps only owner read and
        // enter rights, so nothing new can be created there.
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(attempt());
        // Gives the owner full rights on the folder again once the attempt is over.
        fs::permissions(file.parent_path(), fs::perms::owner_all);
    }
    // Back in the test process, the value is unchanged after the refused write.
    EXPECT_EQ(ReadText(RegRoot::LocalMachine, keys::StdEinstellungen, keys::Pfad, ""), "/opt/tarnwick/");
}

TEST(ScrambleText, KnownValueAndRoundTripForEveryKey) {
    EXPECT_EQ(ScrambleText("A", 23), "V"); // 0x41 ^ 23 = 0x56
    EXPECT_EQ(ScrambleText("Geheim", 0), "Geheim");

    std::string text;
    // Every ASCII character from 1 to 127, followed below by characters needing two, three and
    // four UTF-8 bytes.
    for (int c = 1; c < 128; ++c) {
        text += static_cast<char>(c);
    }
    text += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"; // ä € and a character outside the BMP
    // The length is counted in UTF-16 code units, which the scrambled text must keep.
    const std::size_t units = Utf8ToUtf16(text).size();
    // Every key in the accepted range 0 to 31 must keep the unit count and undo itself when
    // applied a second time.
    for (int key = 0; key <= 31; ++key) {
        const std::string scrambled = ScrambleText(text, key);
        EXPECT_EQ(Utf8ToUtf16(scrambled).size(), units) << key;
        EXPECT_EQ(ScrambleText(scrambled, key), text) << key;
    }
}

TEST(ScrambleText, ControlCharactersStayAsTheyAre) {
    const std::string controls("\x01\x02\t\n\r\x1f", 6);
    // Characters below 32 come back unchanged even with key 31, and empty text stays empty.
    EXPECT_EQ(ScrambleText(controls, 31), controls);
    EXPECT_EQ(ScrambleText("", 5), "");
}

TEST(ScrambleText, KeyOutsideZeroToThirtyOneIsAnArgumentError) {
    EXPECT_THROW(ScrambleText("x", 32), ArgumentError);
    EXPECT_EQ(ErrorText([] { ScrambleText("x", 32); }),
              "Key muss ein Integer zwischen 0 und 31 sein, ist aber 32");
    // Both ends of the range are checked: 32 and -1 each give the same message with their own
    // value.
    EXPECT_EQ(ErrorText([] { ScrambleText("x", -1); }),
              "Key muss ein Integer zwischen 0 und 31 sein, ist aber -1");
}

TEST_F(SettingsTest, ProxyPasswordIsStoredScrambledNotInClear) {
    const std::string password = "geheim!";
    WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPassword,
              ScrambleText(password, keys::ProxyPasswordScrambleKey));
    const std::string stored = ReadText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPassword, "");
    EXPECT_NE(stored, password);
    EXPECT_EQ(ScrambleText(stored, keys::ProxyPasswordScrambleKey), password);
    // The plain password appears nowhere in the store file's bytes.
    EXPECT_EQ(test::ReadFileBytes(RegistryDatabaseFile(RegRoot::CurrentUser)).find(password),
              std::string::npos);
}

// Two programs writing the same key at once: every write of each lands.
TEST_F(SettingsTest, TwoProcessesWritingOneKeyAtOnceLoseNothing) {
    // Each of the two processes writes its own 1000 values.
    constexpr int kWrites = 1000;
    const std::string key = "Software\\Tarnwick\\Gemeinsam";
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            try {
                for (int i = 0; i < kWrites; ++i) {
                    // Names P0_i and P1_i never collide between the processes, and each holds its
                    // own index i.
                    WriteInteger(RegRoot::CurrentUser, key,
                                 "P" + std::to_string(process) + "_" + std::to_string(i), i);
                }
            } catch (...) {
                // Any exception marks the child as failed, which its exit status reports.
                ok = false;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto values = RegistryStore::ForRoot(RegRoot::CurrentUser).ListValues(key);
    ASSERT_TRUE(values.has_value());
    std::set<std::string> seen;
    for (const auto& [name, value] : *values) {
        const std::size_t underscore = name.find('_');
        ASSERT_NE(underscore, std::string::npos) << name;
        // Each value must equal the number after the underscore in its name, so no write was lost
        // or swapped.
        EXPECT_EQ(value, RegValue::DWord(static_cast<std::uint32_t>(std::stoi(name.substr(underscore + 1)))))
            << name;
        seen.insert(name);
    }
    // All 2000 names are present and distinct, and the store holds no other values under the key.
    EXPECT_EQ(seen.size(), 2u * kWrites);
    EXPECT_EQ(values->size(), 2u * kWrites);
}

} // namespace
} // namespace quorvel
