// QuorvelUpdate as its own process, in a sandbox, against a local HTTPS server (once through a
// proxy), with real update programs that record where and with which arguments they ran.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "ExecutorWorld.h"
#include "tests/support/ProxyTestServer.h"

namespace quorvel::test {
namespace {

// The expected message lines, exactly as Messages() returns them, with the severity tag in
// brackets.
const std::string kAllInstalled = "[Information] Alle anstehenden Updates wurden installiert.";
const std::string kRestart =
    "[Information] Um die Updates abzuschließen, ist ein Neustart erforderlich.\r\n\r\n"
    "Bitte starten Sie Ihren Rechner neu. Die verbleibenden Updates werden dann automatisch "
    "installiert.";
const std::string kLocked =
    "[Warnung] Das Update konnte nicht durchgeführt werden, da das Ziel gesperrt ist. "
    "Möglicherweise läuft bereits ein Update?\r\nBitte versuchen Sie es ggf. später noch mal.";

// True when `wanted` appear in `lines` in this order (other lines may lie between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // Each search starts just past the previous match, so a wanted line that repeats must occur
    // again further on; an empty wanted list gives true.
    auto at = lines.begin();
    for (const auto& w : wanted) {
        at = std::find(at, lines.end(), w);
        if (at == lines.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

std::string WithoutSlash(const fs::path& folder) {
    std::string text = folder.string();
    // Trailing slashes are dropped so that a folder compares equal to the working folder the
    // update programs record; the size check keeps a bare '/' as it is.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

class ExecutorProgram : public ::testing::Test {
protected:
    ExecutorWorld world;
    TrustTestAuthority trust;
    std::optional<HttpsTestServer> server;

    // The server root must exist before the server starts on it; the user's update URL then points
    // at the server, so the executor downloads from it.
    void StartServer() {
        fs::create_directories(world.ServerRoot());
        server.emplace(world.ServerRoot());
        WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL, server->Url());
    }
};

TEST_F(ExecutorProgram, ThreeJobsForTwoModulesRunInOrderAndAreRecorded) {
    StartServer();
    world.RegisterModule(12);
    world.RegisterModule(10100);
    // Module 12 starts at 5.1.1, so its two jobs bring it to 5.1.2 and then 5.1.3.
    WriteFileBytes(world.SiteInfoFile(12),
                   "[Version]\r\nhauptversion=5\r\nnebenversion=1\r\nunterversion=1\r\n");
    const std::string xml12 = world.WriteDescription(
        12, 5, {{"1", "2", "setup12_1_2.sh", "execute", ""}, {"1", "3", "setup12_1_3.sh", "execute", ""}});
    const std::string xml10100 =
        world.WriteDescription(10100, 2, {{"0", "5", "setup10100.sh", "execute", ""}});
    world.PutOnServer(12, "setup12_1_2.sh", world.UpdateProgram("12-1.2"));
    world.PutOnServer(12, "setup12_1_3.sh", world.UpdateProgram("12-1.3"));
    world.PutOnServer(10100, "setup10100.sh", world.UpdateProgram("10100-0.5"));
    world.WriteUpdateText(12, 5, 1, 2, "Behebt den Druckfehler.");
    // Padded text, which the user log shows trimmed.
    world.WriteUpdateText(12, 5, 1, 3, "\r\n  Neue Vorlagen.  \r\n");
    world.WriteUpdateText(10100, 2, 0, 5, "Schnellere Suche.");
    // Job order: both module-12 jobs in version order, then the one for module 10100.
    world.WriteJobs({ExecutorWorld::JobLine(xml12, 12, 5, 1, 2, false, "Klevantor"),
                     ExecutorWorld::JobLine(xml12, 12, 5, 1, 3, false, "Klevantor"),
                     ExecutorWorld::JobLine(xml10100, 10100, 2, 0, 5, false, "Fernwartung")});

    const auto outcome = world.RunExecutor();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.Messages(), std::vector<std::string>{kAllInstalled}) << outcome.output;
    // Each update program ran once, in job order, from its target folder; only module 10100
    // gets the argument for unattended installation.
    EXPECT_EQ(world.RecordLines(),
              (std::vector<std::string>{
                  "12-1.2|" + WithoutSlash(world.TargetFolder(12)) + "|",
                  "12-1.3|" + WithoutSlash(world.TargetFolder(12)) + "|",
                  "10100-0.5|" + WithoutSlash(world.TargetFolder(10100)) + "|/RMT_AUTO_UPDATE",
              }));
    EXPECT_EQ(world.SiteInfo(12, "hauptversion"), "5");
    EXPECT_EQ(world.SiteInfo(12, "nebenversion"), "1");
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "3");
    EXPECT_EQ(world.SiteInfo(12, "gesperrt"), "0");
    EXPECT_EQ(world.SiteInfo(10100, "unterversion"), "5");
    EXPECT_EQ(world.SiteInfo(10100, "gesperrt"), "0");
    // The lock's holder record goes with the lock.
    EXPECT_EQ(ReadFileBytes(world.SiteInfoFile(12)).find("gesperrt_von"), std::string::npos);
    // The update files were deleted after they ran.
    EXPECT_FALSE(fs::exists(world.TargetFolder(12) / "setup12_1_3.sh"));
    EXPECT_FALSE(fs::exists(world.TargetFolder(10100) / "setup10100.sh"));
    // Each update file was fetched exactly once.
    EXPECT_EQ(server->RequestCount("GET", "/Modul_12/setup12_1_2.sh"), 1);
    EXPECT_EQ(server->RequestCount("GET", "/Modul_10100/setup10100.sh"), 1);

    // The installed-updates log: three entries, newest first, each with its update's text.
    const auto userLog = Lines(world.UserLog());
    std::vector<std::string> versions;
    for (const auto& line : userLog) {
        if (line.rfind("Version: ", 0) == 0) {
            versions.push_back(line);
        }
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"Version: 2.0.5", "Version: 5.1.3", "Version: 5.1.2"}));
    // Each description must follow its own module line, so texts are not swapped between entries.
    EXPECT_TRUE(InOrder(userLog, {"Modul: Fernwartung", "Schnellere Suche.", "Modul: Klevantor",
                                  "Neue Vorlagen.", "Modul: Klevantor", "Behebt den Druckfehler."}))
        << world.UserLog();

    const auto log = world.LogLines();
    ASSERT_FALSE(log.empty());
    // The executor's log opens with a timestamp line.
    EXPECT_EQ(log.front().rfind("Timestamp: ", 0), 0u);
    const std::string target = (world.TargetFolder(12) / "setup12_1_2.sh").string();
    const std::string url = server->Url("Modul_12/setup12_1_2.sh");
    EXPECT_TRUE(
        InOrder(log, {"QuorvelUpdate gestartet", "mainExe - Ziel festgelegt: " + target,
                      "mainExe - Quelle festgelegt: " + url, "mainExe - HTTPS-Quelle wird verwendet: " + url,
                      "mainExe - Update wird angewendet", "mainExe - Update erfolgreich angewendet",
                      "mainExe - Neue Version wird eingetragen: 5.1.2 in " +
                          (world.TargetFolder(12) / "siteinfo_12").string(),
                      "mainExe - Ende", "QuorvelUpdate beendet"}))
        << ReadFileBytes(world.Install() / "QuorvelUpdate_Log.txt");
    // One 'Ende' line per job, three in all.
    EXPECT_EQ(std::count(log.begin(), log.end(), "mainExe - Ende"), 3);
}

TEST_F(ExecutorProgram, RefusesToRunWithoutExactlyOneArgument) {
    world.RegisterModule(12);
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "execute", ""}});
    world.PutInLocalSource(12, "setup.sh", world.UpdateProgram("12"));
    // A local source is configured, so any run that went ahead would find its file without a
    // server.
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

    // Both no argument and the flag given twice count as the wrong argument count; each gives the
    // warning and still exits with 0.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"-DoUpdateJobs", "-DoUpdateJobs"}}) {
        const auto outcome = world.RunExecutor(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.Messages(),
                  std::vector<std::string>{"[Warnung] Dieses Programm ist nicht alleine "
                                           "lauffähig.\r\n\r\nBitte starten Sie den \"Quorvel "
                                           "Online-Updater\"."})
            << outcome.output;
    }
    EXPECT_TRUE(world.RecordLines().empty());
    // No run wrote a version, and the site file was never created, so unterversion reads empty.
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "");
}

TEST_F(ExecutorProgram, FormatMarkerOtherThanSixEndsTheRunBeforeThatLine) {
    world.RegisterModule(12);
    const std::string xml =
        world.WriteDescription(12, 5, {{"1", "2", "a.sh", "execute", ""}, {"1", "3", "b.sh", "execute", ""}});
    world.PutInLocalSource(12, "a.sh", world.UpdateProgram("a"));
    world.PutInLocalSource(12, "b.sh", world.UpdateProgram("b"));
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    std::string second = ExecutorWorld::JobLine(xml, 12, 5, 1, 3, false, "Klevantor");
    // Setting the first character to '7' makes the format marker differ from 6, the marker the
    // copy line below also starts with.
    second[0] = '7';

    // On the first line: the executor ends at once.
    world.WriteJobs({second});
    auto outcome = world.RunExecutor();
    // The run ends silently: no message at all, not even the final one.
    EXPECT_TRUE(outcome.Messages().empty()) << outcome.output;
    EXPECT_TRUE(world.RecordLines().empty());

    // On the second line: the first job is applied, then the run ends without the final message.
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor"), second});
    outcome = world.RunExecutor();
    EXPECT_TRUE(outcome.Messages().empty()) << outcome.output;
    ASSERT_EQ(world.RecordLines().size(), 1u);
    EXPECT_EQ(world.RecordLines()[0].substr(0, 2), "a|");
    // The first job's version 5.1.2 is written before the run stops at the second line.
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "2");
}

TEST_F(ExecutorProgram, CopyLineCopiesTheFileAndEnds) {
    const fs::path source = world.Root() / "quelle";
    const fs::path target = world.Root() / "ziel-kopie";
    fs::create_directories(target);
    WriteFileBytes(source / "Vorlage 1.dot", "neu");
    WriteFileBytes(target / "Vorlage 1.dot", "alt");
    world.RegisterModule(12);
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "a.sh", "execute", ""}});
    world.PutInLocalSource(12, "a.sh", world.UpdateProgram("a"));
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    // A copy line is marker 6, type c, file name, source folder and target folder, separated by
    // ';' and with both folders ending in '/'; the file name contains a blank.
    world.WriteJobs({"6;c;Vorlage 1.dot;" + source.string() + "/;" + target.string() + "/",
                     ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

    const auto outcome = world.RunExecutor();

    // The existing file is overwritten with the source's content.
    EXPECT_EQ(ReadFileBytes(target / "Vorlage 1.dot"), "neu");
    EXPECT_TRUE(outcome.Messages().empty()) << outcome.output;
    EXPECT_TRUE(world.RecordLines().empty()) << "the executor ends after a copy line";
}

TEST_F(ExecutorProgram, LockedModuleFailsTheJobAndIsUnlockedAfterwards) {
    world.RegisterModule(12);
    world.PutInLocalSource(12, "a.sh", world.UpdateProgram("a"));
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    struct Case {
        std::string still;
        bool message;
    };
    // still is the quiet flag of the description: only the exact lower-case 'ja' suppresses the
    // lock message, while 'Ja' still shows it.
    for (const Case& c : {Case{"", true}, Case{"ja", false}, Case{"Ja", true}}) {
        SCOPED_TRACE("still=" + c.still);
        const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "a.sh", "execute", c.still}});
        // A lock without a holder record, as older files carry it.
        WriteFileBytes(world.SiteInfoFile(12),
                       "hauptversion=5\r\nnebenversion=1\r\nunterversion=1\r\ngesperrt=1\r\n");
        world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

        const auto outcome = world.RunExecutor();

        EXPECT_EQ(outcome.Messages(),
                  c.message ? std::vector<std::string>{kLocked} : std::vector<std::string>{})
            << outcome.output;
        EXPECT_TRUE(world.RecordLines().empty());
        // The lock is cleared although the job failed, and the version stays at 5.1.1.
        EXPECT_EQ(world.SiteInfo(12, "gesperrt"), "0");
        EXPECT_EQ(world.SiteInfo(12, "unterversion"), "1");
        EXPECT_TRUE(Contains(world.LogLines(), "mainExe - Ziel ist gesperrt - Update abgebrochen"));
    }
    // Unlocked, the next run succeeds.
    const auto outcome = world.RunExecutor();
    EXPECT_EQ(outcome.Messages(), std::vector<std::string>{kAllInstalled}) << outcome.output;
    EXPECT_EQ(world.RecordLines().size(), 1u);
}

TEST_F(ExecutorProgram, LocalSourceIsCopiedWholeWithoutAnyRequest) {
    StartServer(); // configured as update source, but the local source wins
    world.RegisterModule(12);
    // Larger than two copy blocks and not a multiple of one.
    const std::string program = world.UpdateProgram("lokal", 2 * 1048576 + 12345);
    world.PutInLocalSource(12, "setup.sh", program);
    // A local source as the settings window stores it, with a trailing separator.
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource,
              world.LocalSource().string() + "/");
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "exec_on_restart", ""}});
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

    const auto outcome = world.RunExecutor();

    // exec_on_restart adds the restart message after the success message.
    EXPECT_EQ(outcome.Messages(), (std::vector<std::string>{kAllInstalled, kRestart})) << outcome.output;
    EXPECT_EQ(ReadFileBytes(world.TargetFolder(12) / "setup.sh"), program);
    // Not a single request reached the server, although it is configured as the update URL.
    EXPECT_TRUE(server->Requests().empty());
    // The log shows the source as stored, trailing separator included.
    EXPECT_TRUE(Contains(world.LogLines(),
                         "mainExe - LocalSource wird verwendet: " + world.LocalSource().string() + "/"));
}

TEST_F(ExecutorProgram, FileWithUnavailabilityMarkerIsDeletedNotRun) {
    StartServer();
    world.RegisterModule(12);
    WriteFileBytes(world.SiteInfoFile(12), "hauptversion=5\r\nnebenversion=1\r\nunterversion=1\r\n");
    // If it were run, the program would create the file 'ran'; its body also carries the marker of
    // a missing file, so it must be treated as a failed download.
    world.PutOnServer(12, "setup.sh",
                      "#!/bin/sh\ntouch '" + (world.Root() / "ran").string() +
                          "'\n<p>Datei steht nicht zur Verf&uuml;gung.</p>\n");
    const std::string url = server->Url("Modul_12/setup.sh");
    // With still=ja only the message is suppressed; the file is still deleted and the lock
    // released.
    for (const std::string still : {"", "ja"}) {
        SCOPED_TRACE("still=" + still);
        const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "execute", still}});
        world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

        const auto outcome = world.RunExecutor();

        const std::string info =
            "[Information] \"" + url +
            "\" konnte nicht heruntergeladen werden. Bitte versuchen Sie es zu einem späteren "
            "Zeitpunkt nochmal.";
        EXPECT_EQ(outcome.Messages(),
                  still == "ja" ? std::vector<std::string>{} : std::vector<std::string>{info})
            << outcome.output;
        EXPECT_FALSE(fs::exists(world.Root() / "ran"));
        EXPECT_FALSE(fs::exists(world.TargetFolder(12) / "setup.sh"));
        EXPECT_EQ(world.SiteInfo(12, "unterversion"), "1");
        EXPECT_EQ(world.SiteInfo(12, "gesperrt"), "0");
        EXPECT_TRUE(Contains(world.LogLines(),
                             "mainExe - Datei konnte nicht heruntergeladen werden: " + url + " - Abbruch"));
    }
    // Failed jobs add nothing to the user log.
    EXPECT_EQ(world.UserLog(), "");
}

TEST_F(ExecutorProgram, UpdateAtNextStartRunsOnceThroughTheBootRunner) {
    StartServer();
    world.RegisterModule(12);
    // Blanks and a quote in the name: the script must hand them to no shell interpretation.
    const std::string name = "setup 12's $HOME.sh";
    world.PutOnServer(12, name, world.UpdateProgram("neustart"));
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", name, "exec_on_restart", ""}});
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

    const auto outcome = world.RunExecutor();

    EXPECT_EQ(outcome.Messages(), (std::vector<std::string>{kAllInstalled, kRestart})) << outcome.output;
    const fs::path target = world.TargetFolder(12) / name;
    EXPECT_TRUE(fs::exists(target)) << "the update file waits in its target folder";
    EXPECT_TRUE(world.RecordLines().empty()) << "nothing runs before the next start";
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "2");
    const fs::path script = world.TempFolder() / "update.sh";
    const std::string folder = world.TargetFolder(12).string() + "/";
    // 'cd ... || exit 1' keeps the program from running in any other folder. Each single quote in
    // the name is written as '\'' so that the name reaches the shell literally, and the file is
    // removed once it has run.
    EXPECT_EQ(ReadFileBytes(script), "#!/bin/sh\n"
                                     "umask 022\n"
                                     "cd -- '" +
                                         folder +
                                         "' || exit 1\n"
                                         "'./setup 12'\\''s $HOME.sh'\n"
                                         "rm -f -- '" +
                                         folder + "setup 12'\\''s $HOME.sh'\n");
    // RunOnce holds the script path in double quotes.
    EXPECT_EQ(ReadText(RegRoot::LocalMachine, keys::RunOnce, keys::RunOnceValue, ""),
              "\"" + script.string() + "\"");
    EXPECT_TRUE(Contains(world.LogLines(), "mainExe - Update wird in RunOnce eingetragen: " +
                                               script.string() + " für " + target.string() + " ..."));

    // The next start of the machine.
    EXPECT_EQ(RunTestProgram({(BinDir() / "quorvel-runonce").string()}, world.Root() / "runonce.txt"), 0)
        << ReadFileBytes(world.Root() / "runonce.txt");
    EXPECT_EQ(world.RecordLines(),
              std::vector<std::string>{"neustart|" + WithoutSlash(world.TargetFolder(12)) + "|"});
    EXPECT_FALSE(fs::exists(target));
    // The RunOnce value is gone after the run, which is why the second start below runs nothing.
    EXPECT_FALSE(ValueExists(RegRoot::LocalMachine, keys::RunOnce, keys::RunOnceValue));
    // And the start after that runs nothing.
    EXPECT_EQ(RunTestProgram({(BinDir() / "quorvel-runonce").string()}, world.Root() / "runonce.txt"), 0);
    EXPECT_EQ(world.RecordLines().size(), 1u);
}

TEST_F(ExecutorProgram, RunEndingInAFailureStillAsksForTheRestartAScheduledUpdateNeeds) {
    StartServer();
    world.RegisterModule(12);
    world.PutOnServer(12, "neustart.sh", world.UpdateProgram("neustart"));
    const std::string xml = world.WriteDescription(
        12, 5, {{"1", "2", "neustart.sh", "exec_on_restart", ""}, {"1", "3", "fehlt.sh", "execute", ""}});
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor"),
                     ExecutorWorld::JobLine(xml, 12, 5, 1, 3, false, "Klevantor")});

    const auto outcome = world.RunExecutor();

    // The second job fails because fehlt.sh is not on the server, so the success message is
    // missing, yet the restart message still comes because the first job scheduled a start at
    // restart.
    EXPECT_EQ(outcome.Messages(), std::vector<std::string>{kRestart}) << outcome.output;
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "2");
    // The RunOnce entry of the first job survives the later failure.
    EXPECT_TRUE(ValueExists(RegRoot::LocalMachine, keys::RunOnce, keys::RunOnceValue));
}

TEST_F(ExecutorProgram, FollowUpProgramStartsOnlyAfterASuccessfulJob) {
    StartServer();
    world.RegisterModule(12);
    const fs::path followUp = world.Root() / "nachher.sh";
    WriteFileBytes(followUp, world.UpdateProgram("nachher"));
    // The follow-up program must be executable to be started.
    fs::permissions(followUp, fs::perms::owner_all);
    world.PutOnServer(12, "setup.sh", world.UpdateProgram("setup"));
    const std::string xml = world.WriteDescription(
        12, 5, {{"1", "2", "setup.sh", "execute", ""}, {"1", "3", "fehlt.sh", "execute", ""}});

    // The second job fails (its file is not on the server): its follow-up program does not start.
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor", followUp.string()),
                     ExecutorWorld::JobLine(xml, 12, 5, 1, 3, false, "Klevantor", followUp.string())});
    const auto outcome = world.RunExecutor();

    EXPECT_TRUE(outcome.Messages().empty()) << outcome.output;
    // The follow-up program may still be running when the executor ends; after two records appear,
    // the pause gives a third record, which must not come, time to show up.
    ASSERT_TRUE(WaitFor([&] { return world.RecordLines().size() >= 2; }))
        << ReadFileBytes(world.RecordFile());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto records = world.RecordLines();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].substr(0, 6), "setup|");
    // The follow-up program ran with the sandbox root, the folder it lies in, as its working
    // folder.
    EXPECT_EQ(records[1], "nachher|" + WithoutSlash(world.Root()) + "|");
    EXPECT_TRUE(Contains(world.LogLines(), "mainExe - Aufruf-EXE gestartet: " + followUp.string()));
    EXPECT_TRUE(Contains(world.LogLines(), "mainExe - Status war ungleich 0: -1 - Abbruch"));
}

TEST_F(ExecutorProgram, DownloadsThroughTheConfiguredProxy) {
    StartServer();
    // The proxy requires these credentials, so a download only succeeds if the executor sends
    // them.
    ProxyTestServer proxy("quorvel", "Geheim-1");
    WriteFlag(RegRoot::CurrentUser, keys::Proxy, keys::ProxyAktiv, true);
    WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyServer, "127.0.0.1");
    WriteInteger(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPort, proxy.Port());
    WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyUsername, proxy.Username());
    // The password is stored scrambled with the proxy-password key rather than as plain text.
    WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPassword,
              ScrambleText(proxy.Password(), keys::ProxyPasswordScrambleKey));
    world.RegisterModule(12);
    world.PutOnServer(12, "setup.sh", world.UpdateProgram("proxy"));
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "execute", ""}});
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});

    const auto outcome = world.RunExecutor();

    EXPECT_EQ(outcome.Messages(), std::vector<std::string>{kAllInstalled})
        << outcome.output << proxy.Output();
    EXPECT_EQ(world.RecordLines().size(), 1u);
    // At least one CONNECT shows that the download was tunnelled through the proxy rather than
    // sent directly.
    EXPECT_GE(proxy.ConnectRequests(), 1);
    EXPECT_TRUE(Contains(world.LogLines(), "StartDownload - Proxy aktiv"));
}

} // namespace
} // namespace quorvel::test
