// The executor's progress window, offscreen: its controls, and whole executor runs in-process
// (the same RunQuorvelUpdate the program calls) with message boxes answered and recorded.

#include "executor/ui/frmMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <optional>

#include "../ExecutorWorld.h"
#include "executor/ui/ExecutorProgram.h"
#include "platform/qt/QtUserInterface.h"

namespace quorvel::test {
namespace {

// Answers every message box with OK and records its text; serves Qt events while the logic waits.
class RecordingQtUserInterface : public QtUserInterface {
public:
    // Every box gets mrOk whatever its type or buttons, so any code that branches on the answer
    // takes the OK path. The texts are kept in the order shown, and the tests compare the whole
    // vector.
    ModalResult MessageBox(const std::string& text, MsgDlgType, MsgDlgButtons, int) override {
        messages.push_back(text);
        return ModalResult::mrOk;
    }
    std::vector<std::string> messages;
};

// Records which top-level windows were shown.
class ShowRecorder : public QObject {
public:
    // The filter sits on the application object, so it sees events for every object. Constructor
    // and destructor tie it to the recorder's lifetime.
    ShowRecorder() { qApp->installEventFilter(this); }
    ~ShowRecorder() override { qApp->removeEventFilter(this); }
    // Child widgets also get Show events when their window appears. Only widgets that are windows
    // are counted, so control names never enter the list. Returning false lets every event go on
    // to its target.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            shown.push_back(object->objectName().toStdString());
        }
        return false;
    }
    std::vector<std::string> shown;
};

// Records the executor window's state at the moment it is hidden (closed).
class HideRecorder : public QObject {
public:
    HideRecorder() { qApp->installEventFilter(this); }
    ~HideRecorder() override { qApp->removeEventFilter(this); }
    // The dynamic_cast keeps only the executor form. `seen` keeps the first Hide, so a later Hide
    // of the same form cannot overwrite the recorded state.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (auto* form = dynamic_cast<TfrmMain*>(object);
            form != nullptr && event->type() == QEvent::Hide && !seen) {
            seen = true;
            abortEnabled = form->btnAbort->isEnabled();
            counter = form->lblUpdateCount->text().toStdString();
        }
        return false;
    }
    bool seen = false;
    bool abortEnabled = true;
    std::string counter;
};

// Returns the first top-level TfrmMain, or nullptr while no such window exists. The timer
// callbacks then skip that tick.
TfrmMain* ExecutorWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = dynamic_cast<TfrmMain*>(widget)) {
            return form;
        }
    }
    return nullptr;
}

// The final message after a run in which every job succeeded; it is compared exactly.
const std::string kAllInstalled = "Alle anstehenden Updates wurden installiert.";

class ExecutorWindowTest : public ::testing::Test {
protected:
    ExecutorWorld world;
    RecordingQtUserInterface ui;
    // Members are built in declaration order, so `ui` exists before `installed` takes it, and
    // `installed` is destroyed first.
    ScopedUserInterface installed{ui};

    void SetUp() override {
        // In-process, the diagnostic log would land beside the test program.
        WriteFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, false);
        // Module 12 is the module that every job line and description below uses.
        world.RegisterModule(12);
    }
};

TEST_F(ExecutorWindowTest, ControlsCaptionsAndGeometry) {
    // Only the state after construction is checked: the form is never shown, and timerStart is
    // still inactive.
    TfrmMain form({"-DoUpdateJobs"});

    EXPECT_EQ(form.objectName(), "frmMain");
    EXPECT_EQ(form.windowTitle(), "Quorvel Online-Update");
    EXPECT_EQ(form.size(), QSize(383, 118));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed border";
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form.font().family(), "Tahoma");
    EXPECT_EQ(form.font().pointSize(), 8);
    // primaryScreen can be null, and the check is then skipped. A tolerance of 2 covers half-pixel
    // centres from odd sizes such as the width 383.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint offset = form.geometry().center() - screen->availableGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << "centred on the screen (up to rounding)";
    }

    struct Control {
        QWidget* widget;
        const char* name;
        QRect geometry;
    };
    // Each control is checked for its object name, its geometry inside its parent, and that
    // findChild by that name returns the same pointer as the public member.
    for (const Control& c : {Control{form.pnlMain, "pnlMain", {0, 0, 383, 118}},
                             Control{form.lblUpdateCount, "lblUpdateCount", {7, 4, 47, 13}},
                             Control{form.pbUpdateCount, "pbUpdateCount", {7, 20, 369, 17}},
                             Control{form.lblUpdateProgress, "lblUpdateProgress", {7, 43, 47, 13}},
                             Control{form.pbUpdateProgress, "pbUpdateProgress", {7, 59, 369, 17}},
                             Control{form.btnAbort, "btnAbort", {134, 86, 113, 25}}}) {
        ASSERT_NE(c.widget, nullptr) << c.name;
        EXPECT_EQ(c.widget->objectName(), c.name);
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.name;
        EXPECT_EQ(form.findChild<QWidget*>(c.name), c.widget);
    }
    // Before the job loop: both labels "Arbeite...", both bars empty, the button ready.
    EXPECT_EQ(form.lblUpdateCount->text(), "Arbeite...");
    EXPECT_EQ(form.lblUpdateProgress->text(), "Arbeite...");
    EXPECT_EQ(form.pbUpdateCount->value(), 0);
    EXPECT_EQ(form.pbUpdateProgress->value(), 0);
    EXPECT_EQ(form.btnAbort->text(), "&Abbrechen");
    EXPECT_FALSE(form.btnAbort->icon().isNull());
    EXPECT_TRUE(form.btnAbort->isEnabled());
    EXPECT_TRUE(form.timerStart->isSingleShot());
    EXPECT_EQ(form.timerStart->interval(), 1000);
    EXPECT_FALSE(form.timerStart->isActive());
}

TEST_F(ExecutorWindowTest, RunShowsEachJobAndTheDownloadAndSavesAScreenshot) {
    TrustTestAuthority trust;
    fs::create_directories(world.ServerRoot());
    HttpsTestServer server(world.ServerRoot());
    // Each file arrives in ten pieces 50 ms apart, so the window can be seen mid-download.
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL, server.Url("__slow/"));
    std::vector<VersionEntry> versions;
    std::vector<std::string> jobs;
    // Patches 2 to 4 of minor 1, each with its own program on the server. The executor then has
    // three jobs for the counter to step through.
    for (int patch = 2; patch <= 4; ++patch) {
        const std::string file = "setup_1_" + std::to_string(patch) + ".sh";
        versions.push_back({"1", std::to_string(patch), file, "execute", ""});
        world.PutOnServer(12, file, world.UpdateProgram(file, 200000));
    }
    // One description for module 12, major 5. Each job line points to it, with minor 1, its patch
    // and silent false.
    const std::string xml = world.WriteDescription(12, 5, versions);
    for (int patch = 2; patch <= 4; ++patch) {
        jobs.push_back(ExecutorWorld::JobLine(xml, 12, 5, 1, patch, false, "Klevantor"));
    }
    world.WriteJobs(jobs);

    ShowRecorder shows;
    std::vector<std::string> counterTexts;
    std::vector<std::pair<int, int>> counterBars;
    QImage screenshot;
    // The callbacks run only while the run serves Qt events. So the samples show the window during
    // the run, not after it.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TfrmMain* form = ExecutorWindow();
        if (form == nullptr) {
            return;
        }
        const std::string text = form->lblUpdateCount->text().toStdString();
        // A counter text is stored only when it changes, together with the first bar's value and
        // maximum at that moment. Expected: "Arbeite..." at 0 of 100, then 1 of 3, 2 of 3 and 3 of
        // 3.
        if (counterTexts.empty() || counterTexts.back() != text) {
            counterTexts.push_back(text);
            counterBars.emplace_back(form->pbUpdateCount->value(), form->pbUpdateCount->maximum());
        }
        const QProgressBar* bar = form->pbUpdateProgress;
        // Taken once: the first tick at which the second bar is strictly between empty and full
        // while the download label shows. The slow server path keeps that state up long enough to
        // catch.
        if (screenshot.isNull() && form->lblUpdateProgress->text() == "Download läuft..." &&
            bar->value() > 0 && bar->value() < bar->maximum()) {
            screenshot = form->grab().toImage();
        }
    });
    watch.start();

    EXPECT_EQ(RunQuorvelUpdate({"-DoUpdateJobs"}), 0);

    // Message boxes go through the recording interface, so the executor form is the only window
    // shown.
    EXPECT_EQ(shows.shown, std::vector<std::string>{"frmMain"});
    EXPECT_EQ(ui.messages, std::vector<std::string>{kAllInstalled});
    // Three record lines, one for each of the three jobs.
    EXPECT_EQ(world.RecordLines().size(), 3u);
    EXPECT_EQ(counterTexts, (std::vector<std::string>{"Arbeite...", "Update 1 von 3 wird durchgeführt...",
                                                      "Update 2 von 3 wird durchgeführt...",
                                                      "Update 3 von 3 wird durchgeführt..."}));
    EXPECT_EQ(counterBars, (std::vector<std::pair<int, int>>{{0, 100}, {1, 3}, {2, 3}, {3, 3}}));

    ASSERT_FALSE(screenshot.isNull()) << "the download was never seen under way";
    EXPECT_EQ(screenshot.size(), QSize(383, 118));
    // The PNG goes into a screenshots folder beside the binary's folder, and its path is printed.
    const fs::path folder = BinDir().parent_path() / "screenshots";
    fs::create_directories(folder);
    const fs::path file = folder / "executor_frmMain_download.png";
    ASSERT_TRUE(screenshot.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << std::endl;
}

TEST_F(ExecutorWindowTest, SilentFirstLineRunsEveryJobWithoutAnyWindow) {
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    world.PutInLocalSource(12, "a.sh", world.UpdateProgram("a"));
    world.PutInLocalSource(12, "b.sh", world.UpdateProgram("b"));
    const std::string xml = world.WriteDescription(
        12, 5, {{"1", "2", "a.sh", "execute", "ja"}, {"1", "3", "b.sh", "execute", ""}});
    // The first job is marked silent and its version has still "ja". No window appears for any
    // job, not even for the second, non-silent one.
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, true, "Klevantor"),
                     ExecutorWorld::JobLine(xml, 12, 5, 1, 3, false, "Klevantor")});
    ShowRecorder shows;

    EXPECT_EQ(RunQuorvelUpdate({"-DoUpdateJobs"}), 0);

    // The streamed message is evaluated only when the check fails, that is when `shown` has an
    // entry. So front() never runs on an empty vector.
    EXPECT_TRUE(shows.shown.empty()) << shows.shown.front();
    EXPECT_EQ(world.RecordLines().size(), 2u);
    EXPECT_EQ(ui.messages, std::vector<std::string>{kAllInstalled}) << "the messages are still shown";
}

TEST_F(ExecutorWindowTest, AbortButtonStopsTheRunBeforeTheNextJob) {
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, world.LocalSource().string());
    // The first program runs for a while; the user clicks meanwhile.
    world.PutInLocalSource(12, "a.sh", world.UpdateProgram("a", 0, "sleep 0.5"));
    world.PutInLocalSource(12, "b.sh", world.UpdateProgram("b"));
    const std::string xml =
        world.WriteDescription(12, 5, {{"1", "2", "a.sh", "execute", ""}, {"1", "3", "b.sh", "execute", ""}});
    // The second and third lines name the same version 1.3, so the counter counts three jobs.
    world.WriteJobs({ExecutorWorld::JobLine(xml, 12, 5, 1, 2, false, "K"),
                     ExecutorWorld::JobLine(xml, 12, 5, 1, 3, false, "K"),
                     ExecutorWorld::JobLine(xml, 12, 5, 1, 3, false, "K")});
    bool clicked = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TfrmMain* form = ExecutorWindow();
        // The click must land while the first job runs. That holds when the record is still empty
        // and the counter shows job 1. `clicked` keeps it to a single click.
        if (!clicked && form != nullptr && form->isVisible() && world.RecordLines().empty() &&
            form->lblUpdateCount->text() == "Update 1 von 3 wird durchgeführt...") {
            QTest::mouseClick(form->btnAbort, Qt::LeftButton);
            clicked = true;
        }
    });
    watch.start();
    // The window's state when it closes at the end of the run.
    HideRecorder closing;

    EXPECT_EQ(RunQuorvelUpdate({"-DoUpdateJobs"}), 0);

    ASSERT_TRUE(clicked);
    ASSERT_TRUE(closing.seen);
    EXPECT_FALSE(closing.abortEnabled) << "the button stays disabled until the end";
    // At closing the counter already shows job 2, yet only one record exists: the second job was
    // announced but never run.
    EXPECT_EQ(closing.counter, "Update 2 von 3 wird durchgeführt...");
    EXPECT_EQ(world.RecordLines().size(), 1u) << "the job under way is completed, no later one starts";
    // The site information carries the first job's patch 2.
    EXPECT_EQ(world.SiteInfo(12, "unterversion"), "2");
    EXPECT_TRUE(ui.messages.empty()) << "no final message after an abort";
}

} // namespace
} // namespace quorvel::test
