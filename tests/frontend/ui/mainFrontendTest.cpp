/*
 * Checks the updater's main window: controls, captions, geometry, anchoring, tab order and tray
 * behaviour. It also covers the automatic mode chosen by a leading "-a", errors from the search
 * and the buttons, and the orderly end of the message loop and the log. In-process tests build a
 * TfrmMain in a fresh sandbox, with a scripted user interface that records the message boxes. The
 * search is injected as a callback, so no real search runs. Tests that need a process, a signal or
 * a log file copy a program into a sandbox folder and run it there. Their scenarios, at the end of
 * the file, are reached through the test program's "--scenario" switch.
 */
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/Log.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "frontend/ui/mainFrontend.h"
#include "platform/Errors.h"
#include "platform/SystemPaths.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The main window on a desktop with a tray to minimise into.
class TfrmMainWithTray : public TfrmMain {
public:
    // The defaults give no arguments, which is interactive mode, and an empty search.
    explicit TfrmMainWithTray(std::vector<std::string> arguments = {}, UpdateSearch search = {})
        : TfrmMain(std::move(arguments), std::move(search)) {}

protected:
    // The offscreen desktop has no tray, so this override is the only way to reach the tray path
    // in these tests.
    bool SystemTrayAvailable() const override { return true; }
};

// Every test runs in a sandbox: settings, log switch and folders never touch the machine.
// A form created in automatic mode has a queued request to end the message loop; tests do
// not serve events while such a form lives.
class MainWindowTest : public ::testing::Test {
protected:
    test::TestSandbox sandbox_;
    test::ScriptedUserInterface ui_;
};

// The geometry is x, y, width and height relative to the form.
struct ControlCase {
    const char* name;
    const char* className;
    const char* text;
    QRect geometry;
};

TEST_F(MainWindowTest, HasEveryControlWithItsCaptionAndPlace) {
    TfrmMain frm({});
    const ControlCase controls[] = {
        {"btnStart", "QPushButton", "Suche Updates", {12, 8, 141, 59}},
        {"pbFortschritt", "QProgressBar", "", {159, 30, 614, 17}},
        {"btnEinstellungen", "QPushButton", "Einstellungen", {779, 8, 137, 29}},
        {"btnInstallierteUpdates", "QPushButton", "Installierte Updates", {779, 38, 137, 29}},
        {"btnQuillbox", "QPushButton", "", {922, 19, 45, 37}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = frm.findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), c.className);
        EXPECT_EQ(control->geometry(), c.geometry);
        // Only buttons are checked for caption and icon; the progress bar's empty text column goes
        // unused.
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), c.text);
            EXPECT_FALSE(button->icon().isNull()); // every button carries a glyph
        }
    }
    EXPECT_EQ(frm.pbFortschritt->value(), 0);

    // The label sizes itself to its text, at its place.
    ASSERT_EQ(frm.findChild<QLabel*>("lblFortschritt"), frm.lblFortschritt);
    EXPECT_EQ(frm.lblFortschritt->text(), "Bereit.");
    EXPECT_EQ(frm.lblFortschritt->pos(), QPoint(159, 14));
    EXPECT_EQ(frm.lblFortschritt->height(), 13);
    EXPECT_EQ(frm.lblFortschritt->width(), frm.lblFortschritt->sizeHint().width());

    EXPECT_EQ(frm.tiUpdater->objectName(), "tiUpdater");
    EXPECT_EQ(frm.tiUpdater->toolTip(), "Quorvel Online-Updater");
    EXPECT_TRUE(frm.tiUpdater->isVisible()); // visible from the start, in both modes
    ASSERT_FALSE(frm.ilIcons.isEmpty());
    // cacheKey equality shows the tray icon uses the first image of ilIcons itself.
    EXPECT_EQ(frm.tiUpdater->icon().cacheKey(), frm.ilIcons.front().cacheKey());
}

TEST_F(MainWindowTest, IsAFixedCentredWindowWithMinimiseButtonOnly) {
    TfrmMain frm({});
    EXPECT_EQ(frm.objectName(), "frmMain");
    EXPECT_EQ(frm.windowTitle(), "Quorvel Online-Updater");
    EXPECT_EQ(frm.size(), QSize(975, 74));
    // The size is fixed: its minimum and maximum are equal.
    EXPECT_EQ(frm.minimumSize(), frm.maximumSize());
    const Qt::WindowFlags flags = frm.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(frm.windowType(), Qt::Window); // its own taskbar button
    EXPECT_EQ(frm.font().family(), "Tahoma");
    EXPECT_EQ(frm.font().pointSize(), 8);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // A tolerance of 2 absorbs half-pixel rounding on each axis, since 975 is odd.
    EXPECT_LE((frm.geometry().center() - screenCentre).manhattanLength(), 2);

    // A picture for a person to look at.
    frm.show();
    // Events are processed so the window is laid out and painted before it is grabbed.
    QCoreApplication::processEvents();
    const QImage picture = frm.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(975, 74));
    // The screenshot goes to a "screenshots" folder beside the binary folder.
    const fs::path folder = test::BinDir().parent_path() / "screenshots";
    fs::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / "frmMain.png").string())));
}

TEST_F(MainWindowTest, ControlsAnchoredTopRightFollowTheRightEdge) {
    TfrmMain frm({});
    frm.show();
    // setFixedSize is needed because minimum and maximum are equal. The width grows from 975 to
    // 1075, 100 pixels.
    frm.setFixedSize(1075, 74);
    // The right-anchored controls move by the same 100 pixels (779 to 879, 922 to 1022). btnStart
    // stays put, and the progress bar keeps its 614-pixel width.
    EXPECT_EQ(frm.btnEinstellungen->pos(), QPoint(879, 8));
    EXPECT_EQ(frm.btnInstallierteUpdates->pos(), QPoint(879, 38));
    EXPECT_EQ(frm.btnQuillbox->pos(), QPoint(1022, 19));
    EXPECT_EQ(frm.btnStart->pos(), QPoint(12, 8));
    EXPECT_EQ(frm.pbFortschritt->geometry(), QRect(159, 30, 614, 17));
}

TEST_F(MainWindowTest, TabOrderRunsStartSettingsProgressFeedbackInstalled) {
    TfrmMain frm({});
    const std::vector<QWidget*> expected = {frm.btnStart, frm.btnEinstellungen, frm.pbFortschritt,
                                            frm.btnQuillbox, frm.btnInstallierteUpdates};
    std::vector<QWidget*> chain;
    QWidget* w = frm.btnStart;
    // The walk records only the five controls, in the order met. It stops back at btnStart or
    // after 10 entries, so a broken chain cannot loop forever.
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            chain.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != frm.btnStart && chain.size() < 10);
    EXPECT_EQ(chain, expected);

    // With the keyboard, the bar that takes no focus is passed over.
    frm.show();
    frm.activateWindow();
    // Key presses only move focus in an active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
    frm.btnStart->setFocus();
    std::vector<QWidget*> visited;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    // Three Tab presses from btnStart reach the next three focusable controls in chain order.
    EXPECT_EQ(visited,
              (std::vector<QWidget*>{frm.btnEinstellungen, frm.btnQuillbox, frm.btnInstallierteUpdates}));
}

TEST_F(MainWindowTest, TheProgressLabelGrowsWithItsText) {
    TfrmMain frm({});
    frm.show();
    frm.lblFortschritt->setText("[01/12] Überprüfe Buchhaltung Professional...");
    QCoreApplication::processEvents();
    // The long text needs more than 100 pixels, so a label fixed at its first width would fail
    // here.
    EXPECT_GT(frm.lblFortschritt->width(), 100);
    EXPECT_EQ(frm.lblFortschritt->width(), frm.lblFortschritt->sizeHint().width());
    EXPECT_EQ(frm.lblFortschritt->height(), 13);
}

TEST_F(MainWindowTest, MinimiseGoesToTheTrayAndADoubleClickOnTheIconBringsTheWindowBack) {
    TfrmMainWithTray frm;
    frm.show();
    QCoreApplication::processEvents();
    // With a tray, minimising hides the window and leaves only the icon.
    frm.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(frm.tiUpdater->isVisible());

    emit frm.tiUpdater->activated(QSystemTrayIcon::Trigger); // a single click does nothing
    QCoreApplication::processEvents();
    EXPECT_FALSE(frm.isVisible());

    // A double click restores the window from minimised and hides the tray icon again.
    emit frm.tiUpdater->activated(QSystemTrayIcon::DoubleClick);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frm.isVisible());
    EXPECT_FALSE(frm.isMinimized());
    EXPECT_FALSE(frm.tiUpdater->isVisible());
    // The restore also sets the application's "HelpFile" property to the .chm file in the program
    // folder.
    EXPECT_EQ(qApp->property("HelpFile").toString().toStdString(),
              (ProgramFileFolder() / "quorvel-online-updater.chm").string());

    // And again: the way to the tray stays open after a restore.
    frm.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(frm.tiUpdater->isVisible());
}

TEST_F(MainWindowTest, WithoutATrayMinimisingLeavesTheWindowOnTheTaskbar) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen desktop has none
    TfrmMain frm({});
    frm.show();
    frm.showMinimized();
    QCoreApplication::processEvents();
    // Without a tray the window stays visible and minimised.
    EXPECT_TRUE(frm.isVisible());
    EXPECT_TRUE(frm.isMinimized());
}

struct ModeCase {
    std::vector<std::string> arguments;
    bool automatic;
};

// Each ModeCase gets a fresh sandbox and scripted interface from MainWindowTest.
class ModeTest : public MainWindowTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, OnlyMinusAAsFirstArgumentRunsOneSearchInsideCreationAndEnds) {
    const ModeCase& c = GetParam();
    std::vector<bool> searches;
    // The callback records each search's ignoreCheckInterval argument, so the test sees whether
    // and how the constructor searched.
    TfrmMain frm(c.arguments,
                 [&](TfrmMain&, bool ignoreCheckInterval) { searches.push_back(ignoreCheckInterval); });
    EXPECT_EQ(IsAutostartModus(c.arguments), c.automatic);
    EXPECT_EQ(frm.AutostartModus(), c.automatic);
    // Automatic mode never asks to show the form; interactive mode does.
    EXPECT_EQ(frm.ShowMainForm(), !c.automatic);
    // Only automatic mode asks to end the message loop, the queued request the fixture comment
    // warns about.
    EXPECT_EQ(frm.TerminateRequested(), c.automatic);
    // The constructor shows nothing in either mode; the tray icon is already visible.
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(frm.tiUpdater->isVisible());
    // Automatic mode searches exactly once during construction with false, so the check interval
    // is honoured.
    EXPECT_EQ(searches, c.automatic ? std::vector<bool>{false} : std::vector<bool>{});
    EXPECT_TRUE(ui_.Messages().empty());
}

// Only an exact "-a" in first place counts, and arguments after it are ignored. "-A", "/a", "-a "
// with a space, "-auto", "" and "-a" in second place are all interactive.
INSTANTIATE_TEST_SUITE_P(Arguments, ModeTest,
                         ::testing::Values(ModeCase{{}, false}, ModeCase{{"-a"}, true},
                                           ModeCase{{"-a", "-x"}, true}, ModeCase{{"-A"}, false},
                                           ModeCase{{"/a"}, false}, ModeCase{{"-x", "-a"}, false},
                                           ModeCase{{"-a "}, false}, ModeCase{{"-auto"}, false},
                                           ModeCase{{""}, false}));

TEST_F(MainWindowTest, AFailedAutomaticSearchIsShownAndTheProgramStaysInTheTray) {
    auto failing = [](TfrmMain&, bool) {
        throw RegistryError("Schlüssel HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\OnlineUpdateModule\\ "
                            "konnte nicht geöffnet werden");
    };
    {
        TfrmMainWithTray frm({"-a"}, failing);
        // The error's text reaches the message box unchanged, once, as an Error box.
        ASSERT_EQ(ui_.Messages().size(), 1u);
        EXPECT_EQ(ui_.Messages()[0].text, "Schlüssel HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Module\\"
                                          "OnlineUpdateModule\\ konnte nicht geöffnet werden");
        EXPECT_EQ(ui_.Messages()[0].type, MsgDlgType::Error);
        // After a failure the automatic run neither ends nor shows itself; with a tray it waits
        // there.
        EXPECT_FALSE(frm.TerminateRequested());
        EXPECT_FALSE(frm.ShowMainForm());
        EXPECT_TRUE(frm.tiUpdater->isVisible());
    }
    // Without a tray the hidden program could neither be reached nor ended: it shows itself.
    TfrmMain frm({"-a"}, failing);
    // This form adds the second message; the first came from the form with a tray.
    EXPECT_EQ(ui_.Messages().size(), 2u);
    EXPECT_FALSE(frm.TerminateRequested());
    EXPECT_TRUE(frm.ShowMainForm());
}

TEST_F(MainWindowTest, ButtonsRunTheirHandlersAndAnErrorLeavesTheWindowUsable) {
    std::vector<bool> searches;
    // The first search throws and the second succeeds, so the test sees whether a failure blocks
    // later clicks.
    TfrmMain frm({}, [&](TfrmMain&, bool ignoreCheckInterval) {
        searches.push_back(ignoreCheckInterval);
        if (searches.size() == 1) {
            throw QuorvelError("Suche fehlgeschlagen");
        }
    });
    int settings = 0;
    int installed = 0;
    // The two dialog handlers are injected, so the clicks only count calls.
    frm.SetShowEinstellungen([&] { ++settings; });
    frm.SetShowInstallierteUpdates([&] { ++installed; });
    frm.show();
    QCoreApplication::processEvents();

    QTest::mouseClick(frm.btnStart, Qt::LeftButton);
    QTest::mouseClick(frm.btnStart, Qt::LeftButton);
    // Both clicks searched, each with ignoreCheckInterval true: a manual search ignores the
    // interval, and the first error did not disable the button.
    EXPECT_EQ(searches, (std::vector<bool>{true, true}));
    QTest::mouseClick(frm.btnEinstellungen, Qt::LeftButton);
    QTest::mouseClick(frm.btnInstallierteUpdates, Qt::LeftButton);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(installed, 1);
    QTest::mouseClick(frm.btnQuillbox, Qt::LeftButton); // no installation folder in the sandbox

    // Exactly two boxes appear: the search failure and the Quillbox load failure. The two dialog
    // buttons add none.
    ASSERT_EQ(ui_.Messages().size(), 2u);
    EXPECT_EQ(ui_.Messages()[0].text, "Suche fehlgeschlagen");
    EXPECT_EQ(ui_.Messages()[0].type, MsgDlgType::Error);
    EXPECT_EQ(ui_.Messages()[1].text, "Quillbox.DLL konnte nicht geladen werden.");
    EXPECT_TRUE(frm.isVisible());
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheMessageLoop) {
    TfrmMain frm({});
    frm.show();
    // The close is queued so it runs only once exec() has started the loop.
    QTimer::singleShot(0, &frm, [&] { frm.close(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); }); // a guard, not the expected way out
    // exec() returns 0 when the close ends the loop; 99 would mean the guard fired.
    EXPECT_EQ(QApplication::exec(), 0);
}

// --- Runs of a program copied into the sandbox, so that its log lands there -----------------

struct ProgramRun {
    // This is false when the program was still running after 60 seconds and had to be killed.
    bool finished = false;
    // This stays -1 unless the process exited normally.
    int exitCode = -1;
    // Standard output and standard error are merged here.
    std::string output;
};

// The program is copied into the folder, replacing an older copy, and run from there with both
// output channels merged. The wait is up to 60 seconds, and a hung process is killed and reaped so
// no child outlives the test.
ProgramRun RunCopy(const fs::path& program, const fs::path& folder, const QStringList& arguments) {
    fs::create_directories(folder);
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(copy.string()), arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(60000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A crash or kill gives -1, so a crash cannot pass as exit code 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The output is read after the process has ended, so everything it wrote is included.
    run.output = process.readAll().toStdString();
    return run;
}

// The file is split on CR LF only. For example "a\r\n\r\n" gives "a" and "". Text after the last
// CR LF is not returned and fails the check below.
std::vector<std::string> LogLines(const fs::path& file) {
    const std::string content = test::ReadFileBytes(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(content.substr(start, end - start));
    }
    EXPECT_EQ(start, content.size()) << "every line ends with CR LF";
    return lines;
}

class ProgramRunTest : public MainWindowTest {
protected:
    // Logging is switched on in the sandbox settings before each run, so the program writes a log
    // file.
    void SetUp() override { WriteFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, true); }
    fs::path Folder() const { return sandbox_.Root() / "programm"; }
    // The log is expected beside the program copy, in Folder().
    fs::path LogFile() const { return Folder() / "QuorvelOnlineUpdater_Log.txt"; }
};

TEST_F(ProgramRunTest, TheAutomaticModeEndsByItselfWithoutShowingTheWindow) {
    // The copy of the real updater runs with "-a" and must end by itself within the RunCopy
    // timeout.
    const ProgramRun run = RunCopy(test::BinDir() / "QuorvelOnlineUpdater", Folder(), {"-a"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = LogLines(LogFile());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "FormCreate - AutostartModus aktiv");
    // The last real line is the end message. The empty line after it is kept by LogLines as a
    // final element.
    EXPECT_EQ(lines[lines.size() - 2], "QuorvelOnlineUpdater beendet");
    EXPECT_EQ(lines.back(), ""); // the empty line after the last
    // The window's show handler writes this; it never ran.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QuorvelOnlineUpdater gestartet"), 0);
}

// Whether the process has taken over SIGTERM (from /proc/<pid>/status, "SigCgt").
bool CatchesSigterm(qint64 pid) {
    // The kernel lists caught signals as a hexadecimal mask on the "SigCgt:" line.
    const std::string status = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) {
        return false;
    }
    // "SigCgt:" is 7 characters long. stoull skips the tab after it and reads the mask in base 16.
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    // Signal n is bit n - 1 of the mask.
    return (mask >> (SIGTERM - 1)) & 1u;
}

TEST_F(ProgramRunTest, TheInteractiveWindowEndsInOrderWhenTheSessionEnds) {
    fs::create_directories(Folder());
    const fs::path copy = Folder() / "QuorvelOnlineUpdater";
    // The sandbox folder is fresh, so no overwrite option is needed.
    fs::copy_file(test::BinDir() / "QuorvelOnlineUpdater", copy);
    QProcess process;
    process.start(QString::fromStdString(copy.string()), {});
    ASSERT_TRUE(process.waitForStarted());
    // The test polls for up to 1000 × 10 ms = 10 s until the program catches SIGTERM. A signal
    // sent earlier would meet the default action and kill the process without an orderly end.
    for (int i = 0; i < 1000 && !CatchesSigterm(process.processId()); ++i) {
        QThread::msleep(10);
    }
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(30000));
    // A normal exit with code 0 shows the signal ended the program through its own handler and not
    // by default termination.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The destroy handler saved the log: no search ran, so the log run was never opened and
    // the file is empty, but it is there.
    EXPECT_TRUE(fs::is_regular_file(LogFile()));
    EXPECT_EQ(test::ReadFileBytes(LogFile()), "");
}

TEST_F(ProgramRunTest, ARestoreFromTheTrayShowsTheWindowAgainAndLogsItsStartAgain) {
    // This test program copies itself and runs the "restore-from-tray" scenario below.
    const ProgramRun run =
        RunCopy(fs::read_symlink("/proc/self/exe"), Folder(), {"--scenario", "restore-from-tray"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The scenario opens its log run before the window is created, so the update checker's
    // creation lines come first.
    EXPECT_EQ(
        LogLines(LogFile()),
        (std::vector<std::string>{"Create - Start", "Create - Ende", "QuorvelOnlineUpdater gestartet",
                                  "QuorvelOnlineUpdater gestartet", "QuorvelOnlineUpdater beendet", ""}));
}

TEST_F(ProgramRunTest, ALogThatCannotBeSavedIsReportedAndTheLogRunIsClosedAllTheSame) {
    const ProgramRun run =
        RunCopy(fs::read_symlink("/proc/self/exe"), Folder(), {"--scenario", "log-save-fails"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The scenario prints each error box to standard output, and the merged output carries it
    // here.
    EXPECT_NE(run.output.find("error box: "), std::string::npos) << run.output;
    // Saved again once the file can be written: the run was closed, so the file is empty.
    EXPECT_TRUE(fs::is_regular_file(LogFile()));
    EXPECT_EQ(test::ReadFileBytes(LogFile()), "");
}

} // namespace

// The scenarios behind the program runs above, in a copy of this test program.
namespace test {

// Returns 0 after a known scenario and 2 for an unknown name. Each scenario records its message
// boxes in a local scripted interface.
int RunScenario(const std::string& name) {
    ScriptedUserInterface ui;
    if (name == "restore-from-tray") {
        // The log run is opened before the window exists, so the window's lines fall inside it.
        LogMessage(LogOpenRun);
        TfrmMainWithTray frm;
        frm.show();
        QCoreApplication::processEvents();
        frm.showMinimized();
        QCoreApplication::processEvents();
        // The double-click handler is called directly rather than through the icon's signal.
        frm.tiUpdaterDblClick();
        QCoreApplication::processEvents();
        return 0;
    }
    if (name == "log-save-fails") {
        // A folder where the log file belongs: the file cannot be created, whoever runs this.
        const fs::path blocker = ProgramFileFolder() / "QuorvelOnlineUpdater_Log.txt";
        fs::create_directories(blocker);
        LogMessage(LogOpenRun);
        { TfrmMain frm({}); }
        // Only Error boxes are printed, each with the prefix the parent test looks for.
        for (const auto& message : ui.Messages()) {
            if (message.type == MsgDlgType::Error) {
                std::cout << "error box: " << message.text << std::endl;
            }
        }
        // Once the blocker is gone, the next save can create the file.
        fs::remove(blocker);
        LogMessage(LogSaveFrontend);
        return 0;
    }
    std::cerr << "unknown scenario " << name << std::endl;
    return 2;
}

} // namespace test
} // namespace quorvel
