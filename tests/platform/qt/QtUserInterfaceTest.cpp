/*
 * Checks the Qt user interface: message boxes (kind, German captions, button order, placement,
 * keyboard defaults and returned result), work posted from a worker thread to the UI thread, the
 * busy cursor, the progress view's label and bar, and the reporting of errors that escape event
 * handlers. The message box tests go through AnswerBox. It schedules a timer before the blocking
 * MessageBox call, and that timer polls from the box's own event loop until the box is visible. It
 * then hands the box to a callback that reads its state and closes it. The error tests create a
 * ScriptedUserInterface and check the messages it recorded.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/Errors.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtProgressView.h"
#include "platform/qt/QtUserInterface.h"
#include "tests/support/ScriptedUserInterface.h"

namespace quorvel {
namespace {

// Runs `answer` on the message box as soon as it is up, then returns what MessageBox returned.
ModalResult AnswerBox(QtUserInterface& ui, MsgDlgType type, MsgDlgButtons buttons,
                      const std::function<void(QMessageBox&)>& answer) {
    // Set only after the callback has run, so a MessageBox call that returns without ever showing
    // a box fails the EXPECT below.
    bool answered = false;
    // The lambda captures itself by reference and reschedules itself, which is valid because
    // `poll` lives until AnswerBox returns, and it stops rescheduling once it has answered.
    std::function<void()> poll = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Both conditions are needed: the callback must not read or click a box that is not yet
        // the active modal widget or not yet shown, so it retries every 5 ms.
        if (box == nullptr || !box->isVisible()) {
            QTimer::singleShot(5, poll);
            return;
        }
        answered = true;
        answer(*box);
    };
    // Scheduled before the call because MessageBox blocks until the box closes; the timer can only
    // fire from the event loop the modal box runs.
    QTimer::singleShot(0, poll);
    ModalResult result = ui.MessageBox("Text der Meldung", type, buttons, 0);
    EXPECT_TRUE(answered);
    return result;
}

// Finds a button by its objectName; a missing one is reported as a test failure and comes back as
// nullptr.
QPushButton* Button(QMessageBox& box, const char* name) {
    auto* button = box.findChild<QPushButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// One row of the table: the type and buttons to ask for, the button objectName or key to press,
// and the result, window title and icon expected.
struct BoxCase {
    MsgDlgType type;
    MsgDlgButtons buttons;
    const char* press; // button objectName, or "Escape" / "Enter"
    ModalResult expected;
    const char* title;
    QMessageBox::Icon icon;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsKindAndGermanButtonsAndReturnsThePressedButtonsResult) {
    const BoxCase& c = GetParam();
    QtUserInterface ui;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // Title, icon and text are copied inside the callback, before the press closes the box.
    ModalResult result = AnswerBox(ui, c.type, c.buttons, [&](QMessageBox& box) {
        title = box.windowTitle();
        icon = box.icon();
        text = box.text();
        // The two key names exercise the box's escape and default buttons; any other name is
        // clicked as a button.
        if (std::string(c.press) == "Escape") {
            QTest::keyClick(&box, Qt::Key_Escape);
        } else if (std::string(c.press) == "Enter") {
            QTest::keyClick(&box, Qt::Key_Return);
        } else if (QPushButton* button = Button(box, c.press)) {
            button->click();
        } else {
            box.done(0); // let the test end; the missing button is reported above
        }
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(title.toStdString(), c.title);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(text, "Text der Meldung");
}

// Each type has a German title and a Qt icon: Warning gives "Warnung" with Warning, Error gives
// "Fehler" with Critical, Information gives "Information", Confirmation gives "Bestätigung" with
// Question.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxTest,
    ::testing::Values(
        BoxCase{MsgDlgType::Warning, mbAbort | mbRetry, "Abort", ModalResult::mrAbort, "Warnung",
                QMessageBox::Warning},
        BoxCase{MsgDlgType::Warning, mbAbort | mbRetry, "Retry", ModalResult::mrRetry, "Warnung",
                QMessageBox::Warning},
        BoxCase{MsgDlgType::Error, mbOK, "OK", ModalResult::mrOk, "Fehler", QMessageBox::Critical},
        BoxCase{MsgDlgType::Information, mbOK, "Enter", ModalResult::mrOk, "Information",
                QMessageBox::Information},
        BoxCase{MsgDlgType::Confirmation, mbYesNo, "No", ModalResult::mrNo, "Bestätigung",
                QMessageBox::Question},
        // Escape means Cancel, else No, else OK; Enter means OK, else Yes, else Retry.
        BoxCase{MsgDlgType::Confirmation, mbYesNo, "Escape", ModalResult::mrNo, "Bestätigung",
                QMessageBox::Question},
        BoxCase{MsgDlgType::Confirmation, mbYesNo | mbCancel, "Escape", ModalResult::mrCancel, "Bestätigung",
                QMessageBox::Question},
        BoxCase{MsgDlgType::Confirmation, mbYesNo, "Enter", ModalResult::mrYes, "Bestätigung",
                QMessageBox::Question},
        BoxCase{MsgDlgType::Warning, mbAbortRetryIgnore, "Enter", ModalResult::mrRetry, "Warnung",
                QMessageBox::Warning},
        BoxCase{MsgDlgType::Warning, mbAbortRetryIgnore, "Ignore", ModalResult::mrIgnore, "Warnung",
                QMessageBox::Warning},
        BoxCase{MsgDlgType::Confirmation, mbYes | mbNo | mbAll | mbNoToAll | mbYesToAll, "NoToAll",
                ModalResult::mrNoToAll, "Bestätigung", QMessageBox::Question},
        BoxCase{MsgDlgType::Information, mbClose | mbHelp, "Close", ModalResult::mrClose, "Information",
                QMessageBox::Information},
        // A box asked for without any button still gets one, so it can be answered.
        BoxCase{MsgDlgType::Error, 0, "OK", ModalResult::mrOk, "Fehler", QMessageBox::Critical}));

// All twelve buttons are asked for at once, and their left-to-right order is read from their
// positions rather than from the child list. Both Cancel and Abort carry the caption "Abbrechen".
TEST(MessageBoxLayout, LaysTheButtonsOutInTheStandardOrderWithGermanCaptions) {
    QtUserInterface ui;
    std::vector<std::pair<int, QString>> shown;
    AnswerBox(ui, MsgDlgType::Warning,
              mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll | mbNoToAll | mbYesToAll |
                  mbHelp | mbClose,
              [&](QMessageBox& box) {
                  for (auto* button : box.findChildren<QPushButton*>()) {
                      // Maps the button's top-left corner into box coordinates, so the x value is
                      // comparable even when buttons sit inside a nested button box.
                      shown.emplace_back(button->mapTo(&box, QPoint(0, 0)).x(), button->text());
                  }
                  Button(box, "Cancel")->click();
              });
    // Sorting by x alone turns the positions into display order.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList captions;
    for (const auto& entry : shown) {
        captions << entry.second;
    }
    EXPECT_EQ(captions,
              QStringList({"Ja", "Nein", "OK", "Abbrechen", "Abbrechen", "Wiederholen", "Ignorieren", "Alle",
                           "Nein für alle", "Ja für alle", "Hilfe", "Schließen"}));
}

// The window frame is centred near (490, 210) plus its decoration. The box's frame centre must lie
// within 4 pixels of it, counted over both axes together.
TEST(MessageBoxPlacement, IsCentredOverTheVisibleMainWindowAndShownAsPlainText) {
    QWidget mainWindow;
    mainWindow.setGeometry(40, 60, 900, 300);
    mainWindow.show();
    QtUserInterface ui;
    ui.SetMainWindow(&mainWindow);
    QPoint boxCentre;
    Qt::TextFormat format = Qt::AutoText;
    AnswerBox(ui, MsgDlgType::Information, mbOK, [&](QMessageBox& box) {
        boxCentre = box.frameGeometry().center();
        format = box.textFormat();
        Button(box, "OK")->click();
    });
    EXPECT_LE((boxCentre - mainWindow.frameGeometry().center()).manhattanLength(), 4);
    EXPECT_EQ(format, Qt::PlainText);
}

// The worker is joined before any event is processed. A count of zero therefore shows the work was
// queued rather than run on the worker, and ProcessMessages then runs it on the test thread.
TEST(PostToUiThread, WorkFromAWorkerRunsOnTheUiThreadWhenMessagesAreProcessed) {
    QtUserInterface ui;
    std::thread::id ranOn;
    int runs = 0;
    std::thread worker([&] {
        ui.PostToUiThread([&] {
            ranOn = std::this_thread::get_id();
            ++runs;
        });
    });
    worker.join();
    EXPECT_EQ(runs, 0); // not before the UI thread serves its events
    ui.ProcessMessages();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// QApplication's override cursors stack. A null cursor after a single false shows that two true
// calls set only one, and the extra false call leaves the stack alone.
TEST(BusyCursor, SwitchesTheHourglassOnOnceAndOffAgain) {
    QtUserInterface ui;
    ui.SetBusyCursor(true);
    ui.SetBusyCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.SetBusyCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ui.SetBusyCursor(false); // not busy: nothing to restore, nobody else's cursor is touched
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Text, maximum and position are passed straight to the label and the bar.
TEST(QtProgressViewTest, ShowsTextAndPositionOnLabelAndBar) {
    QLabel label;
    QProgressBar bar;
    QtProgressView view(&label, &bar);
    view.SetStatusText("[01/03] Überprüfe Modul...");
    view.SetMaximum(3);
    view.SetPosition(2);
    EXPECT_EQ(label.text(), "[01/03] Überprüfe Modul...");
    EXPECT_EQ(bar.maximum(), 3);
    EXPECT_EQ(bar.value(), 2);
    EXPECT_EQ(view.Maximum(), 3);
}

// A null label is accepted. Positions are clamped to 0..maximum: 1500 becomes 1000 and -5 becomes
// 0. Lowering the maximum from 1000 to 500 drags position 800 down to 500.
TEST(QtProgressViewTest, ClampsPositionsOutsideTheRangeInsteadOfFreezingTheBar) {
    QProgressBar bar;
    QtProgressView view(nullptr, &bar);
    view.SetMaximum(1000);
    view.SetPosition(400);
    view.SetPosition(1500); // more arrived than announced
    EXPECT_EQ(view.Position(), 1000);
    EXPECT_EQ(bar.value(), 1000);
    view.SetPosition(-5);
    EXPECT_EQ(bar.value(), 0);
    view.SetPosition(800);
    view.SetMaximum(500); // a smaller maximum pulls the position along
    EXPECT_EQ(view.Position(), 500);
    EXPECT_EQ(bar.value(), bar.maximum());
}

// Five GiB is 5368709120, beyond the int range of QProgressBar. The view keeps the full 64-bit
// maximum but gives the bar scaled values, so half the size gives a bar ratio of 0.5 and the full
// size gives the bar's maximum.
TEST(QtProgressViewTest, ScalesSizesBeyondTheBarsRange) {
    QProgressBar bar;
    QtProgressView view(nullptr, &bar);
    const long long fiveGigabytes = 5LL * 1024 * 1024 * 1024;
    view.SetMaximum(fiveGigabytes);
    view.SetPosition(fiveGigabytes / 2);
    EXPECT_EQ(view.Maximum(), fiveGigabytes);
    EXPECT_NEAR(static_cast<double>(bar.value()) / bar.maximum(), 0.5, 1e-6);
    view.SetPosition(fiveGigabytes);
    EXPECT_EQ(bar.value(), bar.maximum());
}

// A receiver that calls `raise` on a User event, so a test can throw from inside event dispatch.
class Throwing : public QObject {
public:
    std::function<void()> raise;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            raise();
            return true;
        }
        return QObject::event(e);
    }
};

// The exception does not leave sendEvent: the first call returns false, meaning the event counts
// as unhandled, and each throw becomes one Error message. A QuorvelError keeps its text, while any
// other thrown value, here an int, becomes "Unbekannter Fehler.".
TEST(GeneralErrorReport, AnErrorEscapingAnEventHandlerIsShownAndTheProgramGoesOn) {
    test::ScriptedUserInterface ui;
    Throwing receiver;
    receiver.raise = [] { throw QuorvelError("Schlüssel konnte nicht geöffnet werden"); };
    QEvent first(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &first));
    receiver.raise = [] { throw 42; };
    QEvent second(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &second);

    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_EQ(ui.Messages()[0].text, "Schlüssel konnte nicht geöffnet werden");
    EXPECT_EQ(ui.Messages()[0].type, MsgDlgType::Error);
    EXPECT_EQ(ui.Messages()[0].buttons, mbOK);
    EXPECT_EQ(ui.Messages()[1].text, "Unbekannter Fehler.");
}

// The ReportingErrors wrapper turns the first click's exception into one message. The second click
// still reaches the slot, which shows the connection survived, and the button is not left pressed.
TEST(GeneralErrorReport, AWrappedHandlerReportsItsErrorAndStaysConnected) {
    test::ScriptedUserInterface ui;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, ReportingErrors([&](bool) {
        if (++clicks == 1) {
            throw FileIoError("Datei kann nicht geschrieben werden");
        }
    }));
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Datei kann nicht geschrieben werden");
    EXPECT_FALSE(button.isDown());
}

} // namespace
} // namespace quorvel
