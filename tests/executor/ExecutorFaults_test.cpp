// Faults around the executor as a process: each ends with a clear message or log line, leaves
// no module locked for good and no half file run, and the next run succeeds.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "ExecutorWorld.h"

namespace quorvel::test {
namespace {

const std::string kAllInstalled = "[Information] Alle anstehenden Updates wurden installiert.";

// Files in the folder other than the site information file.
std::vector<std::string> OtherFiles(const fs::path& folder, int module) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "siteinfo_" + std::to_string(module) + ".ini") {
            names.push_back(name);
        }
    }
    return names;
}

class ExecutorFaults : public ::testing::Test {
protected:
    ExecutorWorld world;
    TrustTestAuthority trust;
    std::optional<HttpsTestServer> server;
    std::string program;

    void SetUp() override {
        fs::create_directories(world.ServerRoot());
        server.emplace(world.ServerRoot());
        world.RegisterModule(12);
        WriteFileBytes(world.SiteInfoFile(12),
                       "hauptversion=5\r\nnebenversion=1\r\nunterversion=1\r\ngesperrt=0\r\n");
        // Large enough that a download is still under way when the test interferes.
        program = world.UpdateProgram("setup", 1048576);
        world.PutOnServer(12, "setup.sh", program);
        const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "execute", ""}});
        world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "Klevantor")});
    }

    void UseUpdateUrl(const std::string& url) {
        WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL, url);
    }

    void ExpectNextRunSucceeds() {
        UseUpdateUrl(server->Url());
        const auto outcome = world.RunExecutor();
        EXPECT_EQ(outcome.Messages(), std::vector<std::string>{kAllInstalled}) << outcome.output;
        EXPECT_EQ(world.RecordLines(),
                  std::vector<std::string>{"setup|" + world.TargetFolder(12).string() + "|"});
        EXPECT_EQ(world.SiteInfo(12, "unterversion"), "2");
        EXPECT_EQ(world.SiteInfo(12, "gesperrt"), "0");
        EXPECT_EQ(OtherFiles(world.TargetFolder(12), 12), std::vector<std::string>{});
    }
};

TEST_F(ExecutorFaults, ServerStopsInTheMiddleOfTheDownload) {
    // Half the file, then silence (30 s) until the server goes away.
    UseUpdateUrl(server->Url("__stall/"));
    fs::path output;
    auto executor = world.StartExecutor(&output);
    ASSERT_TRUE(WaitFor([&] { return server->RequestCount("GET", "/__stall/Modul_12/setup.sh") == 1; }))
        << server->ServerOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.reset(); // the server goes away with half the file sent

    ASSERT_TRUE(WaitFor([&] { return !executor->Running(); }, 60));
    const std::string text = ReadFileBytes(output);
    EXPECT_EQ(text.find(kAllInstalled), std::string::npos) << text;
    EXPECT_TRUE(Contains(world.LogLines(), "mainExe - Status war ungleich 0: -1 - Abbruch"));
    EXPECT_TRUE(world.RecordLines().empty());
    EXPECT_EQ(OtherFiles(world.TargetFolder(12), 12), std::vector<std::string>{}) << "no half file is left";
    EXPECT_EQ(world.SiteInfo(12, "gesperrt"), "0");
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "1");

    fs::create_directories(world.ServerRoot());
    server.emplace(world.ServerRoot());
    ExpectNextRunSucceeds();
}

TEST_F(ExecutorFaults, TargetFolderThatCannotBeWritten) {
    // A folder below a regular file cannot be created or written, not even by root.
    const fs::path blocker = world.Root() / "blocker";
    WriteFileBytes(blocker, "");
    WriteText(RegRoot::LocalMachine, ModuleKey(12), "Pfad", (blocker / "modul12").string());
    UseUpdateUrl(server->Url());

    const auto outcome = world.RunExecutor();

    const auto messages = outcome.Messages();
    ASSERT_EQ(messages.size(), 1u) << outcome.output;
    EXPECT_EQ(messages[0].rfind("[Fehler] ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find((blocker / "modul12").string()), std::string::npos) << messages[0];
    const auto log = world.LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("mainExe - Fehler: ", 0) == 0;
    }));
    EXPECT_TRUE(Contains(log, "mainExe - Ende"));
    EXPECT_TRUE(world.RecordLines().empty());
    EXPECT_EQ(server->RequestCount("GET", "/Modul_12/setup.sh"), 0)
        << "nothing is fetched into a locked-out folder";

    WriteText(RegRoot::LocalMachine, ModuleKey(12), "Pfad", world.TargetFolder(12).string());
    ExpectNextRunSucceeds();
}

TEST_F(ExecutorFaults, ExecutorKilledDuringAJobAndStartedAgain) {
    // Half the file, then silence: the executor is surely in the middle of the job.
    UseUpdateUrl(server->Url("__stall/"));
    fs::path output;
    auto executor = world.StartExecutor(&output);
    const pid_t pid = executor->Pid();
    ASSERT_TRUE(WaitFor([&] { return server->RequestCount("GET", "/__stall/Modul_12/setup.sh") == 1; }))
        << server->ServerOutput();
    ASSERT_EQ(world.SiteInfo(12, "gesperrt"), "1");
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !executor->Running(); }));

    // The killed executor's lock is still there, with its holder.
    EXPECT_EQ(world.SiteInfo(12, "gesperrt"), "1");
    EXPECT_EQ(world.SiteInfo(12, "gesperrt_von").rfind(std::to_string(pid) + ";", 0), 0u);
    EXPECT_TRUE(world.RecordLines().empty());

    ExpectNextRunSucceeds();
    EXPECT_TRUE(Contains(world.LogLines(), "mainExe - Sperre eines beendeten Updates (Prozess " +
                                               std::to_string(pid) + ") wird aufgehoben"));
    EXPECT_EQ(world.SiteInfo(12, "gesperrt_von"), "");
}

} // namespace
} // namespace quorvel::test
