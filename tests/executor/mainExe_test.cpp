// The executor's logic in-process, without a window: how a job finds its version, who may take
// a module's lock, and which update files are refused before anything is fetched or run.

#include "executor/mainExe.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ExecutorWorld.h"
#include "executor/ModuleLock.h"
#include "tests/support/ScriptedUserInterface.h"

namespace quorvel::test {
namespace {

// Keeps only the last status, maximum and position, and Maximum returns what SetMaximum stored.
class FakeProgress : public ProgressView {
public:
    void SetStatusText(const std::string& text) override { status = text; }
    void SetMaximum(long long m) override { maximum = m; }
    long long Maximum() const override { return maximum; }
    void SetPosition(long long p) override { position = p; }
    std::string status;
    long long maximum = 0;
    long long position = 0;
};

// Every count text is kept in order, but only the last count maximum and position; Close and
// DisableAbortButton just set flags and Redraw does nothing.
class FakeView : public TMainExeView {
public:
    void SetUpdateCountText(const std::string& text) override { countTexts.push_back(text); }
    void SetUpdateCountMaximum(int m) override { countMaximum = m; }
    void SetUpdateCountPosition(int p) override { countPosition = p; }
    int UpdateCountPosition() const override { return countPosition; }
    ProgressView& DownloadProgress() override { return progress; }
    void DisableAbortButton() override { abortEnabled = false; }
    void Redraw() override {}
    void SetStartTimerEnabled(bool enabled) override { timerEnabled = enabled; }
    void Close() override { closed = true; }

    std::vector<std::string> countTexts;
    int countMaximum = 0;
    int countPosition = 0;
    bool abortEnabled = true;
    bool timerEnabled = false;
    bool closed = false;
    FakeProgress progress;
};

// A holder record of a process that has ended.
std::string EndedProcessHolder() {
    // The child exits at once and waitpid reaps it, so its pid names an ended process; the rest is
    // copied from this process's holder from its first ';', so own "100;555;id" and child 101 give
    // "101;555;id".
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string own = CurrentLockHolder();
    return std::to_string(child) + own.substr(own.find(';'));
}

TEST(ModuleLock, HolderStates) {
    const std::string own = CurrentLockHolder();
    const std::string ownPid = std::to_string(::getpid());
    // The middle field: for "100;555;id" find gives 3 and rfind 7, so substr(4, 3) is "555".
    const std::string startTime = own.substr(own.find(';') + 1, own.rfind(';') - own.find(';') - 1);
    struct Case {
        std::string holder;
        LockHolderState state;
    };
    // Only the unchanged own holder is Running; an ended pid or a later start time for the same
    // pid gives Gone, and empty text, a single field, or a non-numeric or negative pid gives
    // Unknown.
    const Case cases[] = {
        {own, LockHolderState::Running},
        {EndedProcessHolder(), LockHolderState::Gone},
        // The same number, but another process (a later start time): the holder has ended.
        {ownPid + ";" + std::to_string(std::stoll(startTime) + 1) + own.substr(own.rfind(';')),
         LockHolderState::Gone},
        // Written before the machine was started again.
        {ownPid + ";" + startTime + ";00000000-0000-0000-0000-000000000000", LockHolderState::Gone},
        {"", LockHolderState::Unknown},
        {"1", LockHolderState::Unknown},
        {"abc;1;x", LockHolderState::Unknown},
        {"-5;1;x", LockHolderState::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetLockHolderState(c.holder), c.state) << c.holder;
    }
    // LockHolderPid reads the first field of a holder.
    EXPECT_EQ(LockHolderPid(own), ::getpid());
}

class ExecutorLogic : public ::testing::Test {
protected:
    // Members are built in declaration order, so world has set its settings and copied the
    // executor before exe is constructed.
    ExecutorWorld world;
    ScriptedUserInterface ui;
    FakeView view;
    TMainExe exe{view, {"-DoUpdateJobs"}};

    void SetUp() override {
        // Module 12 gets its target folder, and the local source setting points at the world's
        // local folder so PutInLocalSource files are found.
        world.RegisterModule(12);
        WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    }

    // Applies a job for module 12, version 5.minor.patch, not silent; a failed ReadJobLine is
    // reported but ApplyUpdateJob is still called.
    bool Apply(const std::string& xml, int minor = 1, int patch = 2) {
        EXPECT_TRUE(exe.ReadJobLine(ExecutorWorld::JobLine(xml, 12, 5, minor, patch, false, "Klevantor")));
        return exe.ApplyUpdateJob();
    }
};

TEST_F(ExecutorLogic, LoadUpdateNodeSelectsByTextOrFallsBackToTheFirstElement) {
    const std::string xml = world.WriteDescription(12, 5,
                                                   {{"1", "2", "a", "execute", ""},
                                                    {"1", "3", "b", "execute", ""},
                                                    {"4", "0", "c", "execute", ""},
                                                    {"05", "1", "d", "execute", ""}});
    struct Case {
        std::string minor, patch, filename;
    };
    // An unknown patch takes the minor's first entry (1.9 gives a), an unknown minor falls back to
    // the first <neben> (7.3 gives b, 7.9 gives a), and 5.1 gives a because "5" is not "05".
    const Case cases[] = {
        {"1", "3", "b"}, {"1", "9", "a"}, {"4", "0", "c"},
        {"7", "3", "b"}, {"7", "9", "a"}, {"05", "1", "d"}, // text, not number: "05" matches only "05"
        {"5", "1", "a"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(exe.LoadUpdateNode(xml, c.minor, c.patch));
        EXPECT_EQ(exe.VersionNode().Attribute("filename"), c.filename) << c.minor << "." << c.patch;
    }
    // Truncated XML and a missing file both make LoadUpdateNode return false.
    WriteFileBytes(world.Root() / "kaputt.xml", "<versionen><neben nr=\"1\">");
    EXPECT_FALSE(exe.LoadUpdateNode((world.Root() / "kaputt.xml").string(), "1", "2"));
    EXPECT_FALSE(exe.LoadUpdateNode((world.Root() / "fehlt.xml").string(), "1", "2"));
}

TEST_F(ExecutorLogic, DescriptionWithoutVersionsFailsWithTheLoadWarning) {
    WriteFileBytes(world.Root() / "leer.xml", "<versionen verzeichnis_reg_rootkey=\"{HKLM}\"/>");
    EXPECT_TRUE(exe.ReadJobLine(
        ExecutorWorld::JobLine((world.Root() / "leer.xml").string(), 12, 5, 1, 2, false, "Klevantor")));
    EXPECT_FALSE(exe.ApplyUpdateJob());
    ASSERT_EQ(ui.Messages().size(), 1u);
    // The warning ends with the description path, minor and patch, each on its own line after a
    // blank line.
    EXPECT_EQ(ui.Messages()[0].text,
              "Fehler beim Laden der Update-XML-Datei.\r\nUpdate wird abgebrochen.\r\n\r\n" +
                  (world.Root() / "leer.xml").string() + "\r\n1\r\n2");
    EXPECT_EQ(ui.Messages()[0].type, MsgDlgType::Warning);
    EXPECT_FALSE(fs::exists(world.SiteInfoFile(12))) << "no lock is touched";
}

TEST_F(ExecutorLogic, LockIsTakenOnlyFromAHolderThatHasEnded) {
    world.PutInLocalSource(12, "setup.sh", world.UpdateProgram("setup"));
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "execute", ""}});
    const std::string running = CurrentLockHolder(); // another executor at work: this process
    struct Case {
        std::string name;
        std::string holder; // "" for none
        bool applied;
        std::string lockAfter;
        std::string holderAfter;
    };
    // A running holder blocks the job and keeps lock and holder; an ended holder is taken over,
    // the program runs once and both are cleared; a lock without holder is refused, yet ends with
    // gesperrt=0.
    const Case cases[] = {
        {"holder still runs", running, false, "1", running},
        {"holder has ended", EndedProcessHolder(), true, "0", ""},
        {"no holder recorded", "", false, "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The site info records 5.1.1 as locked while the job asks for 5.1.2, so unterversion
        // shows whether the update ran.
        std::string siteInfo = "hauptversion=5\r\nnebenversion=1\r\nunterversion=1\r\ngesperrt=1\r\n";
        if (!c.holder.empty()) {
            siteInfo += "gesperrt_von=" + c.holder + "\r\n";
        }
        WriteFileBytes(world.SiteInfoFile(12), siteInfo);
        // The record file is removed so each case counts only its own program runs.
        fs::remove(world.RecordFile());
        const size_t messagesBefore = ui.Messages().size();

        EXPECT_EQ(Apply(xml), c.applied);

        EXPECT_EQ(world.RecordLines().size(), c.applied ? 1u : 0u);
        EXPECT_EQ(world.SiteInfo(12, "gesperrt"), c.lockAfter);
        EXPECT_EQ(world.SiteInfo(12, "gesperrt_von"), c.holderAfter);
        EXPECT_EQ(world.SiteInfo(12, "unterversion"), c.applied ? "2" : "1");
        EXPECT_EQ(ui.Messages().size() - messagesBefore, c.applied ? 0u : 1u);
    }
}

TEST_F(ExecutorLogic, UpdateFilesThatAreNoPlainFileInTheTargetFolderAreNeverFetchedOrRun) {
    const fs::path outside = world.Root() / "ziel" / "evil.sh";
    WriteFileBytes(outside, world.UpdateProgram("evil"));
    WriteFileBytes(world.LocalSource() / "evil.sh", world.UpdateProgram("evil"));
    world.PutInLocalSource(12, "x$HOME.sh", world.UpdateProgram("dollar"));
    // Parent steps, a subfolder, "..", an empty name, a backslash and a $ are all refused without
    // a message; x$HOME.sh exists in the local source, so a missing file is not why it fails.
    for (const std::string filename : {"../evil.sh", "sub/evil.sh", "..", "", "a\\b.sh", "x$HOME.sh"}) {
        SCOPED_TRACE(filename);
        const std::string xml = world.WriteDescription(12, 5, {{"1", "2", filename, "execute", ""}});
        EXPECT_FALSE(Apply(xml));
        EXPECT_TRUE(world.RecordLines().empty());
        // unterversion never reaches 2 and no lock is left set.
        EXPECT_NE(world.SiteInfo(12, "unterversion"), "2");
        EXPECT_NE(world.SiteInfo(12, "gesperrt"), "1");
    }
    EXPECT_TRUE(fs::exists(outside)) << "nothing outside the target folder is touched";
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(ExecutorLogic, JobLineWhoseModuleNumberCouldLeaveTheTargetFolderIsRefused) {
    world.PutInLocalSource(12, "setup.sh", world.UpdateProgram("setup"));
    const std::string xml = world.WriteDescription(12, 5, {{"1", "2", "setup.sh", "execute", ""}});
    // ReadJobLine accepts the module field 12/../12, but ApplyUpdateJob refuses it before any
    // program runs or a site info file is created.
    EXPECT_TRUE(exe.ReadJobLine("6;" + xml + ";12/../12;5;1;2;-;-;Klevantor"));
    EXPECT_FALSE(exe.ApplyUpdateJob());
    EXPECT_TRUE(world.RecordLines().empty());
    EXPECT_FALSE(fs::exists(world.SiteInfoFile(12)));
}

} // namespace
} // namespace quorvel::test
