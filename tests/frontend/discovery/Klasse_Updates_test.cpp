/*
 * Tests TUpdates, which holds offered updates keyed by module, minor and patch, plus one entry per
 * module. The fixture's Offer feeds AddUpdate with major 5 and a target folder per module.
 * RemoveOutdatedUpdates compares each offer with the installed version read from siteinfo_<n>.ini
 * in that folder. SortedUpdateKeys gives the order in which CreateCommandLineParameters and
 * JobLines build the executor's job lines, and WriteRTFFiles writes one text file per update into
 * the temp folder. Each test gets its own fixture, with its own sandbox and TUpdates.
 */
#include "frontend/discovery/Klasse_Updates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Folders.h"
#include "frontend/discovery/UpdateJobfile.h"
#include "platform/Errors.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

using Key = TUpdateIdentifier;

// A sandbox with one target folder per module; the installed version is what the site
// information file says.
class UpdatesTest : public ::testing::Test {
protected:
    // Creates ziel_<n> on every call and returns it with a trailing '/'. The module stores that
    // same string as its Zielverzeichnis.
    std::string TargetFolder(std::int32_t modulNr) {
        auto folder = sandbox.Root() / ("ziel_" + std::to_string(modulNr));
        std::filesystem::create_directories(folder);
        return folder.string() + "/";
    }
    // Writes the content byte for byte, so cases can use CRLF lines, sections and odd spellings.
    void Install(std::int32_t modulNr, const std::string& siteInfoContent) {
        test::WriteFileBytes(TargetFolder(modulNr) + "siteinfo_" + std::to_string(modulNr) + ".ini",
                             siteInfoContent);
    }
    // Major 5, file setup.exe and the licence URL are fixed. The defaults give a non-silent
    // execute update named "Modul".
    void Offer(std::int32_t modulNr, std::int32_t neben, std::int32_t unter, const std::string& still = "",
               const std::string& typ = "execute", const std::string& updaterVersion = "",
               const std::string& name = "Modul", const std::string& rtf = "") {
        updates.AddUpdate(name, modulNr, 5, neben, unter, "setup.exe", still, typ, "https://lizenz",
                          updaterVersion, rtf, TargetFolder(modulNr));
    }

    test::TestSandbox sandbox;
    TUpdates updates;
};

TEST_F(UpdatesTest, KeepsExactlyTheVersionsNewerThanTheInstalledOne) {
    struct Case {
        const char* name;
        const char* siteInfo; // nullptr: no site information file
        std::vector<std::pair<int, int>> offered;
        std::vector<std::pair<int, int>> pending;
    };
    // Minor is compared first, then patch. With 3.2 installed, 3.1 and 3.2 are dropped and 3.3 and
    // 4.0 kept. 2.9 is dropped because minor 2 is below 3. Without a file the installed version
    // counts as 0.0, so only 0.0 is dropped.
    const Case cases[] = {
        {"3.2 installed",
         "hauptversion=5\r\nnebenversion=3\r\nunterversion=2\r\n",
         {{3, 1}, {3, 2}, {3, 3}, {4, 0}},
         {{3, 3}, {4, 0}}},
        {"lower minor with higher patch", "nebenversion=3\r\nunterversion=2\r\n", {{2, 9}}, {}},
        {"no site information file", nullptr, {{0, 0}, {0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        // The major version takes no part: an installed 9.3.2 under major 5 still compares 3.2.
        {"major not compared", "hauptversion=9\r\nnebenversion=3\r\nunterversion=2\r\n", {{3, 3}}, {{3, 3}}},
        // Values that are no integers count as 0; names are compared without case.
        {"unreadable values", "[Version]\r\nNebenVersion=x\r\nunterversion=\r\n", {{0, 0}, {0, 1}}, {{0, 1}}},
        {"blanks around '=' are not the name", "nebenversion = 4\r\n", {{1, 0}}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear and removing the site file keep one case from leaking into the next. TargetFolder
        // recreates the folder.
        updates.Clear();
        std::filesystem::remove(TargetFolder(1) + "siteinfo_1.ini");
        if (c.siteInfo) {
            Install(1, c.siteInfo);
        }
        for (auto [neben, unter] : c.offered) {
            Offer(1, neben, unter);
        }
        updates.RemoveOutdatedUpdates();
        std::vector<std::pair<int, int>> pending;
        for (const Key& key : updates.SortedUpdateKeys()) {
            pending.emplace_back(key.Nebenversion, key.Unterversion);
        }
        EXPECT_EQ(pending, c.pending);
        // The module stays known even when all its updates were dropped.
        EXPECT_EQ(updates.ModulDictionary().count(1), 1u);
    }
}

// At the first Offer no site file exists, so the local minor is 0. The second Offer rereads the
// file and updates the module to 5.1.4. Of the two offers only 1.5 is newer than 1.4. The
// description name follows update_<module>_<major>.xml.
TEST_F(UpdatesTest, SiteInformationIsReadAnewForEveryVersion) {
    Offer(2, 1, 0);
    EXPECT_EQ(updates.Modul(2).LocalNebenversion, 0);
    Install(2, "hauptversion=5\r\nnebenversion=1\r\nunterversion=4\r\n");
    Offer(2, 1, 5);
    const TModulInformation& modul = updates.Modul(2);
    EXPECT_EQ(modul.LocalHauptversion, 5);
    EXPECT_EQ(modul.LocalNebenversion, 1);
    EXPECT_EQ(modul.LocalUnterversion, 4);
    EXPECT_EQ(modul.Zielverzeichnis, TargetFolder(2));
    EXPECT_EQ(modul.XMLFilename, "update_2_5.xml");
    updates.RemoveOutdatedUpdates();
    ASSERT_EQ(updates.SortedUpdateKeys(), (std::vector<Key>{{2, 1, 5}}));
}

// Keys are compared as signed integers: -1 sorts first, and minor 10 comes after 2, not before it
// as text would.
TEST_F(UpdatesTest, SortsByModuleThenMinorThenPatchAsSignedNumbers) {
    for (Key key :
         {Key{12, 1, 0}, Key{3, 2, 5}, Key{12, 0, 9}, Key{-1, 0, 0}, Key{3, 10, 0}, Key{3, 2, -1}}) {
        Offer(key.ModulNr, key.Nebenversion, key.Unterversion);
    }
    EXPECT_EQ(updates.SortedUpdateKeys(),
              (std::vector<Key>{{-1, 0, 0}, {3, 2, -1}, {3, 2, 5}, {3, 10, 0}, {12, 0, 9}, {12, 1, 0}}));
}

TEST_F(UpdatesTest, ReadsAttributeTextsExactly) {
    struct Case {
        const char* still;
        const char* typ;
        const char* updaterVersion;
        bool silent;
        TUpdateTyp typResult;
        std::int32_t updaterVersionResult;
    };
    // still counts only as exactly "ja". typ maps only the exact lower-case words, anything else
    // giving utNone, so trailing blanks break both. updaterVersion is read as an integer: "007"
    // gives 7 and "-3" gives -3, while "", "1.2" and "abc" give -1.
    const Case cases[] = {
        {"ja", "execute", "12", true, TUpdateTyp::utExecute, 12},
        {"Ja", "exec_on_restart", "", false, TUpdateTyp::utExec_on_restart, -1},
        {"JA", "Execute", "1.2", false, TUpdateTyp::utNone, -1},
        {"nein", "", "-3", false, TUpdateTyp::utNone, -3},
        {"", "EXEC_ON_RESTART", "abc", false, TUpdateTyp::utNone, -1},
        {"ja ", "execute ", "007", false, TUpdateTyp::utNone, 7},
    };
    // Each case gets a new patch number, so no offer replaces an earlier one.
    std::int32_t unter = 0;
    for (const Case& c : cases) {
        Offer(1, 0, ++unter, c.still, c.typ, c.updaterVersion);
        const TUpdateNode& node = updates.Update({1, 0, unter});
        EXPECT_EQ(node.StillesUpdate(), c.silent) << c.still;
        EXPECT_EQ(node.Typ(), c.typResult) << c.typ;
        EXPECT_EQ(node.UpdaterVersion(), c.updaterVersionResult) << c.updaterVersion;
        EXPECT_EQ(node.Dateiname(), "setup.exe");
        EXPECT_EQ(node.LizenzURL(), "https://lizenz");
        EXPECT_TRUE(node.CommandLineParam().empty());
    }
}

TEST_F(UpdatesTest, ReplacesZortInTheModuleName) {
    struct Case {
        const char* given;
        const char* stored;
    };
    // Every upper-case occurrence is replaced, even back to back. Other spellings stay as they
    // are.
    const Case cases[] = {
        {"ZORT Lohn", "Klevantor Lohn"},    {"ZORT und ZORT", "Klevantor und Klevantor"},
        {"ZORTZORT", "KlevantorKlevantor"}, {"zort Zort", "zort Zort"},
        {"Buchhaltung", "Buchhaltung"},
    };
    for (const Case& c : cases) {
        Offer(4, 1, 0, "", "execute", "", c.given);
        EXPECT_EQ(updates.Modul(4).Modulbezeichnung, c.stored);
    }
}

// The same key twice: the count stays 1, and every attribute and the description come from the
// second call.
TEST_F(UpdatesTest, LaterDuplicateVersionWins) {
    Offer(1, 2, 3, "", "execute", "1", "Modul", "erste");
    Offer(1, 2, 3, "ja", "exec_on_restart", "2", "Modul", "zweite");
    ASSERT_EQ(updates.Count(), 1u);
    const TUpdateNode& node = updates.Update({1, 2, 3});
    EXPECT_EQ(node.BeschreibungRTF(), "zweite");
    EXPECT_TRUE(node.StillesUpdate());
    EXPECT_EQ(node.Typ(), TUpdateTyp::utExec_on_restart);
    EXPECT_EQ(node.UpdaterVersion(), 2);
}

TEST_F(UpdatesTest, ClearEmptiesBothMapsAndLookupsOfMissingEntriesFail) {
    Offer(1, 0, 1);
    Offer(2, 0, 1);
    updates.Clear();
    EXPECT_EQ(updates.Count(), 0u);
    EXPECT_TRUE(updates.SortedUpdateKeys().empty());
    EXPECT_TRUE(updates.ModulDictionary().empty());
    // A lookup of a missing key throws ArgumentError instead of returning an empty entry.
    EXPECT_THROW(updates.Update({1, 0, 1}), ArgumentError);
    EXPECT_THROW(updates.Modul(1), ArgumentError);
    // Nothing pending: nothing to prepare, no file written.
    updates.CreateCommandLineParameters();
    updates.WriteRTFFiles();
    EXPECT_TRUE(updates.JobLines().empty());
}

// Offered out of order: 12.1.3 first, then 12.1.2, then module 3. The lines come out sorted:
// module 3 first, then patch 2 before patch 3. Silent 1.2 carries "s", the others "-". The ';' in
// "Fibu; Plus" turns into ',' so the line's fields stay apart. Module 12's last AddUpdate used the
// default name.
TEST_F(UpdatesTest, JobLinesInTheOrderTheExecutorAppliesThem) {
    Offer(12, 1, 3, "", "execute", "", "ZORT Lohn");
    Offer(12, 1, 2, "ja");
    Offer(3, 0, 5, "", "execute", "", "Fibu; Plus");
    updates.RemoveOutdatedUpdates();
    updates.CreateCommandLineParameters();

    const std::string temp = GetTempDir();
    // The module name of a module is the one of its last AddUpdate.
    EXPECT_EQ(updates.JobLines(), (std::vector<std::string>{
                                      "6;" + temp + "update_3_5.xml;3;5;0;5;-;-;Fibu, Plus",
                                      "6;" + temp + "update_12_5.xml;12;5;1;2;s;-;Modul",
                                      "6;" + temp + "update_12_5.xml;12;5;1;3;-;-;Modul",
                                  }));
    // Each line is read back by the job-line parser as an update line.
    for (const std::string& line : updates.JobLines()) {
        EXPECT_EQ(ParseJobLine(line).kind, JobLineKind::Update) << line;
    }
}

// Per the expected text, RTF control words are dropped and \par becomes CRLF. A plain string is
// written as it is. Files are named QK_UpdateTXT_<module>_<major>_<minor>_<patch>.tmp.
TEST_F(UpdatesTest, WritesThePlainTextOfEachDescriptionAsUpdateTextFile) {
    Offer(7, 2, 1, "", "execute", "", "Modul",
          R"({\rtf1\ansi\ansicpg1252 Neu: Gr\'fc\'dfe\par Zweite Zeile})");
    Offer(7, 2, 2, "", "execute", "", "Modul", "Kein RTF, nur Text");
    const std::string temp = GetTempDir();
    // An older text file of the same update is replaced.
    test::WriteFileBytes(temp + "QK_UpdateTXT_7_5_2_2.tmp", "alter Text, der länger ist\r\n");

    // The older, longer file is replaced as a whole, so none of its old text remains.
    updates.WriteRTFFiles();
    const std::string first = test::ReadFileBytes(temp + "QK_UpdateTXT_7_5_2_1.tmp");
    EXPECT_NE(first.find("Neu: Grüße\r\nZweite Zeile"), std::string::npos) << first;
    EXPECT_EQ(first.find("rtf1"), std::string::npos) << first;
    const std::string second = test::ReadFileBytes(temp + "QK_UpdateTXT_7_5_2_2.tmp");
    EXPECT_NE(second.find("Kein RTF, nur Text"), std::string::npos) << second;
    EXPECT_EQ(second.find("alter Text"), std::string::npos) << second;
}

} // namespace
} // namespace quorvel
