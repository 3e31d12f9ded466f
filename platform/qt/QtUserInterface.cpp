#include "platform/qt/QtUserInterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

#include <utility>
#include <vector>

namespace quorvel {

namespace {

struct ButtonKind {
    MsgDlgBtn button;
    ModalResult result;
    const char* caption;
    const char* name; // objectName of the dialog's button
};

// The buttons in the order in which a message box lays them out, with their results.
constexpr ButtonKind kButtonKinds[] = {
    {mbYes, ModalResult::mrYes, "Ja", "Yes"},
    {mbNo, ModalResult::mrNo, "Nein", "No"},
    {mbOK, ModalResult::mrOk, "OK", "OK"},
    {mbCancel, ModalResult::mrCancel, "Abbrechen", "Cancel"},
    {mbAbort, ModalResult::mrAbort, "Abbrechen", "Abort"},
    {mbRetry, ModalResult::mrRetry, "Wiederholen", "Retry"},
    {mbIgnore, ModalResult::mrIgnore, "Ignorieren", "Ignore"},
    {mbAll, ModalResult::mrAll, "Alle", "All"},
    {mbNoToAll, ModalResult::mrNoToAll, "Nein für alle", "NoToAll"},
    {mbYesToAll, ModalResult::mrYesToAll, "Ja für alle", "YesToAll"},
    {mbHelp, ModalResult::mrHelp, "Hilfe", "Help"},
    {mbClose, ModalResult::mrClose, "Schließen", "Close"},
};

QMessageBox::Icon IconOf(MsgDlgType type) {
    switch (type) {
    case MsgDlgType::Warning:
        return QMessageBox::Warning;
    case MsgDlgType::Error:
        return QMessageBox::Critical;
    case MsgDlgType::Information:
        return QMessageBox::Information;
    case MsgDlgType::Confirmation:
        return QMessageBox::Question;
    case MsgDlgType::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Enter presses the OK button, else Yes, else Retry; Escape the Cancel button, else No,
// else OK. Without such a button the key does nothing.
constexpr MsgDlgBtn kDefaultOrder[] = {mbOK, mbYes, mbRetry};
constexpr MsgDlgBtn kEscapeOrder[] = {mbCancel, mbNo, mbOK};

} // namespace

std::string MsgDlgCaption(MsgDlgType type) {
    switch (type) {
    case MsgDlgType::Warning:
        return "Warnung";
    case MsgDlgType::Error:
        return "Fehler";
    case MsgDlgType::Information:
        return "Information";
    case MsgDlgType::Confirmation:
        return "Bestätigung";
    case MsgDlgType::Custom:
        break;
    }
    return QGuiApplication::applicationDisplayName().toStdString();
}

std::string MsgDlgButtonCaption(MsgDlgBtn button) {
    for (const auto& kind : kButtonKinds) {
        if (kind.button == button) {
            return kind.caption;
        }
    }
    return {};
}

ModalResult QtUserInterface::MessageBox(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                                        int helpContext) {
    // Centred over the main window while the user can see it; a hidden main window (the
    // automatic mode, or minimised to the tray) would place the box where nobody looks.
    QWidget* parent = (mainWindow_ && mainWindow_->isVisible()) ? mainWindow_.data() : nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(MsgDlgCaption(type)));
    box.setIcon(IconOf(type));
    box.setTextFormat(Qt::PlainText); // messages carry file names and server texts, never markup
    box.setText(QString::fromStdString(text));
    box.setProperty("helpContext", helpContext);
    box.setWindowModality(Qt::ApplicationModal);

    if ((buttons & (mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll | mbNoToAll |
                    mbYesToAll | mbHelp | mbClose)) == 0) {
        buttons = mbOK; // a box without a button could not be answered
    }
    std::vector<std::pair<QAbstractButton*, ModalResult>> added;
    auto find = [&](MsgDlgBtn wanted) -> QPushButton* {
        for (const auto& kind : kButtonKinds) {
            if (kind.button == wanted && (buttons & wanted)) {
                return box.findChild<QPushButton*>(kind.name);
            }
        }
        return nullptr;
    };
    for (const auto& kind : kButtonKinds) {
        if (buttons & kind.button) {
            // One role for all keeps the buttons in the order above on every desktop style.
            QPushButton* button = box.addButton(QString::fromUtf8(kind.caption), QMessageBox::ActionRole);
            button->setObjectName(kind.name);
            added.emplace_back(button, kind.result);
        }
    }
    for (MsgDlgBtn candidate : kDefaultOrder) {
        if (QPushButton* button = find(candidate)) {
            box.setDefaultButton(button);
            break;
        }
    }
    for (MsgDlgBtn candidate : kEscapeOrder) {
        if (QPushButton* button = find(candidate)) {
            box.setEscapeButton(button);
            break;
        }
    }

    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, result] : added) {
        if (button == clicked) {
            return result;
        }
    }
    return ModalResult::mrCancel;
}

void QtUserInterface::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtUserInterface::SetBusyCursor(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void QtUserInterface::PostToUiThread(std::function<void()> work) {
    // A queued call on the application object runs on the thread that owns it, the UI thread,
    // whichever thread posts it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

} // namespace quorvel
