/*
 * Tests TUpdateCheck, which fetches a module's description update_<module>_<major>.xml from the
 * LocalSource folder or from an HTTPS server below UpdateURL. It copies the file into the temp
 * folder and reads its neben/version tree into a TUpdates. The fixture stores module 1 with major
 * 5 and a registry value naming its target folder, which the description's root attributes point
 * to. Helpers build descriptions from strings, so each case changes one element, attribute or
 * encoding. Boxes are recorded by the scripted interface, and log lines are checked by saving an
 * enabled log.
 */
#include "frontend/discovery/Kommunikation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "common/Folders.h"
#include "common/Log.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "frontend/discovery/UpdateDescription.h"
#include "platform/LocaleFormat.h"
#include "platform/SystemPaths.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

// The key named by verzeichnis_reg_key in RootAttributes. The constructor stores the target folder
// there under "Pfad".
constexpr std::string_view ZielKey = "Software\\Tarnwick\\Module\\Lohn";
// The rootkey must be written exactly "{HKLM}"; the lower-case form is refused in a case below.
const std::string RootAttributes =
    R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_key="Software\Tarnwick\Module\Lohn" verzeichnis_reg_name="Pfad")";

// One version element; `attributes` replaces the usual ones when given.
std::string Version(const std::string& nr, const std::string& beschreibung = "Text",
                    const std::string& attributes = R"(filename="setup.exe" typ="execute")") {
    // An empty nr leaves the attribute out entirely, which is how the cases build a version
    // without nr.
    return "<version " + (nr.empty() ? "" : "nr=\"" + nr + "\" ") + attributes + "><beschreibung>" +
           beschreibung + "</beschreibung></version>";
}

std::string Description(const std::string& body, const std::string& rootAttributes = RootAttributes,
                        const std::string& encoding = "UTF-8") {
    // Lines end in CRLF. The encoding declaration is a parameter, so a test can declare
    // windows-1252 and supply bytes in that encoding.
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<versionen " + rootAttributes + ">\r\n" +
           body + "\r\n</versionen>\r\n";
}

std::string Minor(const std::string& nr, const std::string& versions) {
    return "<neben nr=\"" + nr + "\">" + versions + "</neben>";
}

// A sandbox with module 1 ("Lohn", major version 5) registered for online updates, its target
// folder in the store, and a local update source folder.
class UpdateCheckTest : public ::testing::Test {
protected:
    // Stores the target folder, then module 1's ID, major version 5 and name under the
    // online-update module key "Lohn", all in the LocalMachine store.
    UpdateCheckTest() {
        std::filesystem::create_directories(target);
        WriteText(RegRoot::LocalMachine, ZielKey, "Pfad", target.string());
        const std::string modulKey = std::string(keys::OnlineUpdateModule) + "\\Lohn";
        WriteInteger(RegRoot::LocalMachine, modulKey, keys::UpdateID, 1);
        WriteInteger(RegRoot::LocalMachine, modulKey, keys::UpdateHauptversion, 5);
        WriteText(RegRoot::LocalMachine, modulKey, keys::UpdateModulbezeichnung, "Lohn");
    }

    void UseLocalSource(const std::string& folder) {
        WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, folder);
    }
    // The file goes where UpdateDescriptionLocalPath puts it for this module and major, the path
    // the check reads from.
    void PutOnSource(const std::string& content, int modulNr = 1, int hauptversion = 5) {
        test::WriteFileBytes(UpdateDescriptionLocalPath(source.string(), modulNr, hauptversion), content);
    }
    std::string TempCopy() { return GetTempDir() + "update_1_5.xml"; }
    std::vector<std::pair<int, int>> Offered() const {
        std::vector<std::pair<int, int>> result;
        for (const TUpdateIdentifier& key : updates.SortedUpdateKeys()) {
            result.emplace_back(key.Nebenversion, key.Unterversion);
        }
        return result;
    }

    test::TestSandbox sandbox;
    test::ScriptedUserInterface ui;
    std::filesystem::path target = sandbox.Root() / "opt" / "lohn";
    std::filesystem::path source = sandbox.Root() / "quelle";
    TUpdates updates;
    // `updates` is declared before `check`, so it exists when check takes it.
    TUpdateCheck check{updates};
};

// The lines of one log run, saved as the frontend saves them.
class LogCapture {
public:
    // The log is switched on before the run opens, so the run's lines are kept. Text() saves the
    // run first, because the file holds only saved lines.
    LogCapture() {
        WriteFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, true);
        LogMessage(LogOpenRun);
    }
    ~LogCapture() { LogMessage(LogCloseRun); }
    std::string Text() {
        LogMessage(LogSaveFrontend);
        return test::ReadFileBytes(ProgramFileFolder() / "QuorvelOnlineUpdater_Log.txt");
    }
};

TEST_F(UpdateCheckTest, LocalSourceReadsEveryVersionAndKeepsTheCopy) {
    // The other tests add '/' or not; both forms reach the same file.
    UseLocalSource(source.string()); // without trailing '/'
    const std::string file = Description(
        Minor(
            "1",
            Version("0") +
                Version(
                    "1", "Eins",
                    R"(filename="s.exe" typ="exec_on_restart" still="ja" lizenz_url="https://l" updaterversion="6")")) +
        Minor("2", Version("0")) + Minor("3", ""));
    PutOnSource(file);
    test::WriteFileBytes(target / "siteinfo_1.ini", "hauptversion=5\r\nnebenversion=1\r\nunterversion=0\r\n");

    // The final true forces the fetch; with false the check interval applies, as a later test
    // shows.
    ASSERT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(Offered(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}}));
    const TUpdateNode& node = updates.Update({1, 1, 1});
    EXPECT_EQ(node.Dateiname(), "s.exe");
    EXPECT_EQ(node.Typ(), TUpdateTyp::utExec_on_restart);
    EXPECT_TRUE(node.StillesUpdate());
    EXPECT_EQ(node.LizenzURL(), "https://l");
    EXPECT_EQ(node.UpdaterVersion(), 6);
    EXPECT_EQ(node.BeschreibungRTF(), "Eins");
    // The folder from the registry value gets a trailing '/'.
    EXPECT_EQ(updates.Modul(1).Zielverzeichnis, target.string() + "/");
    EXPECT_EQ(updates.Modul(1).Modulbezeichnung, "Lohn");

    // 3.1.0 installed: 3.1.1 and 3.2.0 remain.
    updates.RemoveOutdatedUpdates();
    EXPECT_EQ(Offered(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}}));

    // The copy stays in the temporary folder for the executor, and each fetch replaces it.
    EXPECT_EQ(check.xmlVersionenFilename(), TempCopy());
    EXPECT_EQ(test::ReadFileBytes(TempCopy()), file);
    const std::string newer = Description(Minor("4", Version("0")));
    PutOnSource(newer);
    ASSERT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_EQ(test::ReadFileBytes(TempCopy()), newer);

    // The hourglass was shown and is gone again.
    EXPECT_GE(ui.BusyCursorChanges(), 2);
    EXPECT_FALSE(ui.Busy());
}

TEST_F(UpdateCheckTest, UnreadableVersionShowsTheWarningAndKeepsWhatWasRead) {
    UseLocalSource(source.string() + "/");
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::pair<int, int>> kept;
        std::string reason; // part of the box's text after the file name
    };
    // Reading stops at the first bad element and keeps what came before. In the first case 1.0
    // stays and 1.2, after the version without nr, is never read. A comment among the versions
    // counts as a version without nr. Root-level faults keep nothing.
    const Case cases[] = {
        {"second of three without nr",
         Description(Minor("1", Version("0") + Version("") + Version("2"))),
         {{1, 0}},
         "\"nr\""},
        {"nr not an integer",
         Description(Minor("1", Version("0")) + Minor("2", Version("1.0"))),
         {{1, 0}},
         "1.0"},
        {"minor nr with sign", Description(Minor("+1", Version("0"))), {}, "+1"},
        {"missing beschreibung",
         Description(Minor("1", R"(<version nr="0" filename="a.exe"/>)")),
         {},
         "beschreibung"},
        {"comment among the versions",
         Description(Minor("1", Version("0") + "<!-- x -->")),
         {{1, 0}},
         "\"nr\""},
        {"root key in lower case",
         Description(
             Minor("1", Version("0")),
             R"(verzeichnis_reg_rootkey="{hklm}" verzeichnis_reg_key="Software\Tarnwick\Module\Lohn" verzeichnis_reg_name="Pfad")"),
         {},
         "Keine gültige Rootkey-Angabe in XML-Datei."},
        {"no folder in the store",
         Description(
             Minor("1", Version("0")),
             R"(verzeichnis_reg_rootkey="{HKLM}" verzeichnis_reg_key="Software\Tarnwick\Module\Fehlt" verzeichnis_reg_name="Pfad")"),
         {},
         "Keine Verzeichnisangabe am angegebenen Registry-Pfad gefunden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates.Clear();
        const size_t before = ui.Messages().size();
        PutOnSource(c.file);
        // Each failure returns false and shows exactly one warning with only an OK button.
        EXPECT_FALSE(check.ReadVersionTree("Lohn", 1, 5, true));
        EXPECT_EQ(Offered(), c.kept);
        ASSERT_EQ(ui.Messages().size(), before + 1);
        const test::RecordedMessage& box = ui.Messages().back();
        EXPECT_EQ(box.type, MsgDlgType::Warning);
        EXPECT_EQ(box.buttons, mbOK);
        // The text starts with the temp copy's path and a blank line; the reason follows after
        // that.
        const std::string head = "Datei \"" + TempCopy() + "\" hat nicht das richtige Format:\r\n\r\n";
        EXPECT_EQ(box.text.substr(0, head.size()), head);
        EXPECT_NE(box.text.find(c.reason, head.size()), std::string::npos) << box.text;
    }
}

TEST_F(UpdateCheckTest, FilesThatAreNotThereOrNotXmlSkipTheModuleSilently) {
    UseLocalSource(source.string());
    struct Case {
        const char* name;
        std::optional<std::string> file; // nullopt: no file on the source
    };
    // Each of these returns false with no box. The unavailability marker counts anywhere in the
    // file, even inside a comment of an otherwise valid description.
    const Case cases[] = {
        {"missing on the source", std::nullopt},
        {"marker in a valid file",
         Description(Minor("1", Version("0"))) + "<!--\r\n" + std::string(UnavailabilityMarker) + "\r\n-->"},
        {"marker page", "<html><body>\r\n<p>" + std::string(UnavailabilityMarker) + "</p>\r\n</body></html>"},
        {"not well-formed", "<versionen><neben nr=\"1\">"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first makes the missing case really missing; the file from the
        // previous case is gone.
        std::filesystem::remove(UpdateDescriptionLocalPath(source.string(), 1, 5));
        if (c.file) {
            PutOnSource(*c.file);
        }
        EXPECT_FALSE(check.ReadVersionTree("Lohn", 1, 5, true));
        EXPECT_EQ(updates.Count(), 0u);
        EXPECT_TRUE(ui.Messages().empty());
        EXPECT_FALSE(ui.Busy());
    }
}

// No minor at all, or minors without versions, are valid: true, with nothing offered.
TEST_F(UpdateCheckTest, EmptyTreesAreValid) {
    UseLocalSource(source.string());
    PutOnSource(Description(""));
    EXPECT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    PutOnSource(Description(Minor("1", "") + Minor("2", "")));
    EXPECT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_EQ(updates.Count(), 0u);
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(UpdateCheckTest, VersionWithAFileNameThatIsNoPlainNameIsRefusedAndTheOthersGoOn) {
    UseLocalSource(source.string());
    LogCapture log;
    // Refused: a path with "..", an absolute path, a backslash, a newline given as a character
    // reference, and no filename. Kept: 1.3 with ok.exe, and 1.6, which has the default
    // attributes. A refusal is only logged; no box is shown and the result stays true.
    PutOnSource(Description(Minor("1", Version("0", "T", R"(filename="../../bin/evil" typ="execute")") +
                                           Version("1", "T", R"(filename="/etc/cron.d/x" typ="execute")") +
                                           Version("2", "T", R"(filename="sub\x.exe" typ="execute")") +
                                           Version("3", "T", R"(filename="ok.exe" typ="execute")") +
                                           Version("4", "T", R"(filename="a&#10;b" typ="execute")") +
                                           Version("5", "T", R"(typ="execute")") + Version("6"))));
    EXPECT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_EQ(Offered(), (std::vector<std::pair<int, int>>{{1, 3}, {1, 6}}));
    EXPECT_TRUE(ui.Messages().empty());
    const std::string text = log.Text();
    EXPECT_NE(
        text.find("GetVersionInfos - Version 5.1.0 abgelehnt: \"filename\" ist kein einfacher Dateiname: "
                  "\"../../bin/evil\"\r\n"),
        std::string::npos)
        << text;
    // A control character in the name does not break the log line.
    EXPECT_NE(
        text.find("GetVersionInfos - Version 5.1.4 abgelehnt: \"filename\" ist kein einfacher Dateiname: "
                  "\"a\\x0Ab\"\r\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Version 5.1.5 abgelehnt"), std::string::npos);
}

TEST_F(UpdateCheckTest, DescriptionInWindows1252ReadsItsUmlauts) {
    UseLocalSource(source.string());
    // The escaped bytes are meant to be read in the declared encoding; BeschreibungRTF is expected
    // to hold the text below.
    PutOnSource(Description(
        Minor("1", Version("0", "{\\rtf1 \xC4nderungen f\xFCr B\xFC\x63her: 5 \x80 g\xFCnstiger}")),
        RootAttributes, "windows-1252"));
    ASSERT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_EQ(updates.Update({1, 1, 0}).BeschreibungRTF(), "{\\rtf1 Änderungen für Bücher: 5 € günstiger}");
}

TEST_F(UpdateCheckTest, LogsEveryStep) {
    UseLocalSource(source.string());
    PutOnSource(Description(Minor("1", Version("0"))));
    // The capture starts before `created` is built, so its Create lines belong to the run.
    LogCapture log;
    TUpdateCheck created(updates);
    ASSERT_TRUE(created.ReadVersionTree("Lohn", 1, 5, true));
    std::filesystem::remove(UpdateDescriptionLocalPath(source.string(), 1, 5));
    ASSERT_FALSE(created.DownloadUpdateXML(1, 5));
    const std::string text = log.Text();
    const std::string tempDir = GetTempDir();
    const std::vector<std::string> expected = {
        "Create - Start",
        "Create - Ende",
        "DownloadUpdateXML - Start; Parameter: 1, 5",
        "DownloadUpdateXML - LocalSource wird verwendet: " + source.string(),
        "DownloadUpdateXML - Ende - Result: True",
        "GetVersionsFromXML - Start Parameter: 1",
        "GetZielVerzeichnis - Start",
        "GetVersionInfos - Ende",
        "DownloadUpdateXML - Start; Parameter: 1, 5",
        "DownloadUpdateXML - Fehler beim Kopieren: \"",
        "DownloadUpdateXML - Ende - Result: False",
    };
    // Each line is searched from the end of the previous match, which enforces the order. Other
    // lines may come between them, and a line may be only the start of a longer one, as the copy
    // error is.
    size_t at = 0;
    for (const std::string& line : expected) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
        at = found + line.size();
    }
}

// The moment `hours` ago, in local time, formatted as the store keeps it. Negative hours give a
// future moment.
std::string HoursAgo(double hours) {
    std::time_t when = std::time(nullptr) - static_cast<std::time_t>(hours * 3600);
    std::tm local{};
    localtime_r(&when, &local);
    return FormatDateTime(local);
}

TEST_F(UpdateCheckTest, CheckIntervalCountsHoursFromTheLastCheck) {
    struct Case {
        std::optional<std::string> stored; // nullopt: not in the store (the default applies)
        std::optional<std::int32_t> hours; // nullopt: 48
        bool passed;
    };
    // With 48 hours, 47.9 hours ago has not passed and 48.1 has. With 0 hours, exactly now counts
    // as passed, and one hour in the future does not. An invalid day or another date format counts
    // as passed, even with a year still ahead.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true}, // "01.01.2012 00:00:00"
        {HoursAgo(1), std::nullopt, false},
        {HoursAgo(47.9), std::nullopt, false},
        {HoursAgo(48.1), std::nullopt, true},
        {HoursAgo(1), 2, false},
        {HoursAgo(0), 0, true},
        {HoursAgo(-1), 0, false}, // a time in the future
        // Texts that no format reads count as long ago rather than stopping every automatic search.
        {"", std::nullopt, true},
        {"kaputt", std::nullopt, true},
        {"12/31/2099 10:00:00 PM", std::nullopt, true},
        {"31.02.2099 00:00:00", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(default)"));
        WriteInteger(RegRoot::CurrentUser, keys::OnlineUpdate, keys::IntervalInHours, c.hours.value_or(48));
        if (c.stored) {
            WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LastCheckDateTime, *c.stored);
        } else if (ValueExists(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LastCheckDateTime)) {
            DeleteValue(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LastCheckDateTime);
        }
        EXPECT_EQ(check.CheckInterval(), c.passed);
    }
}

TEST_F(UpdateCheckTest, WithinTheIntervalNothingIsFetched) {
    UseLocalSource(source.string());
    PutOnSource(Description(Minor("1", Version("0"))));
    // Stores the current local time as the last check.
    check.WriteCheckDateTime();

    const std::string stored =
        ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LastCheckDateTime, "");
    ASSERT_TRUE(ParseDateTime(stored).has_value()) << stored;
    EXPECT_EQ(stored.substr(0, 10), FormatShortDate(LocalNow()));

    // Within the interval an unforced read fetches nothing, not even the temp copy; a forced read
    // ignores the interval.
    EXPECT_FALSE(check.ReadVersionTree("Lohn", 1, 5, false));
    EXPECT_FALSE(std::filesystem::exists(TempCopy()));
    EXPECT_EQ(updates.Count(), 0u);
    EXPECT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_EQ(updates.Count(), 1u);
}

// The same file from a real HTTPS server on 127.0.0.1.
class UpdateCheckHttpsTest : public UpdateCheckTest {
protected:
    // The server needs its folder, so it is started in SetUp after the folder exists. It sits in
    // an optional because it cannot be built with the other members.
    void SetUp() override {
        std::filesystem::create_directories(documents);
        server.emplace(documents);
    }
    void UseServer(const std::string& path) {
        WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL, server->Url(path));
    }
    void Serve(const std::string& content) {
        // The server reads files below `documents`, in Modul_<n>/update_<n>_<major>.xml.
        test::WriteFileBytes(documents / "Modul_1" / "update_1_5.xml", content);
    }

    test::TrustTestAuthority trust;
    std::filesystem::path documents = sandbox.Root() / "www";
    std::optional<test::HttpsTestServer> server;
};

TEST_F(UpdateCheckHttpsTest, FetchesFromTheServerBelowUpdateUrl) {
    // The root copy offers 1.x, the copy below Updates offers 7.0. The result 7.0 and the single
    // GET show the base joined with '/' even without a trailing slash.
    Serve(Description(Minor("1", Version("0") + Version("1"))));
    test::WriteFileBytes(documents / "Updates" / "Modul_1" / "update_1_5.xml",
                         Description(Minor("7", Version("0"))));
    UseServer("Updates"); // without trailing slash

    ASSERT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true)) << server->ServerOutput();
    EXPECT_EQ(Offered(), (std::vector<std::pair<int, int>>{{7, 0}}));
    EXPECT_EQ(server->RequestCount("GET", "/Updates/Modul_1/update_1_5.xml"), 1);
    EXPECT_TRUE(std::filesystem::exists(TempCopy()));
    EXPECT_FALSE(ui.Busy());
}

TEST_F(UpdateCheckHttpsTest, MarkerRedirectAndMissingFileSkipTheModule) {
    Serve(Description(Minor("1", Version("0"))));
    // Base paths for the marker page, a 302 redirect, a 404 status and a folder that does not
    // exist. Each one skips the module with no box.
    for (const char* base : {"__unavailable/", "__redirect/302/", "__status/404/", "fehlt/"}) {
        SCOPED_TRACE(base);
        UseServer(base);
        EXPECT_FALSE(check.ReadVersionTree("Lohn", 1, 5, true));
        EXPECT_EQ(updates.Count(), 0u);
        EXPECT_TRUE(ui.Messages().empty());
    }
    // The redirect's target exists and was never fetched.
    EXPECT_EQ(server->RequestCount("GET", "/Modul_1/update_1_5.xml"), 0);
    // Neither GET nor HEAD reached the redirect's target, so the redirect is not followed.
    EXPECT_EQ(server->RequestCount("HEAD", "/Modul_1/update_1_5.xml"), 0);

    // LocalSource, when set, wins over the server: nothing is requested.
    const size_t requests = server->Requests().size();
    UseServer("");
    UseLocalSource(source.string());
    PutOnSource(Description(Minor("2", Version("0"))));
    EXPECT_TRUE(check.ReadVersionTree("Lohn", 1, 5, true));
    EXPECT_EQ(server->Requests().size(), requests);
}

} // namespace
} // namespace quorvel
