#pragma once
// The user-interface seam on Qt Widgets, installed by each program's entry: German message
// boxes centred over the main window, event dispatch while the logic waits, the hourglass,
// and work handed from worker threads to the UI thread. Needs a QApplication.

#include <QPointer>
#include <QWidget>

#include "platform/UserInterface.h"

namespace quorvel {

class QtUserInterface : public UserInterface {
public:
    // Message boxes are centred over `mainWindow` while it is visible, else on the screen.
    void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    ModalResult MessageBox(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                           int helpContext) override;
    void ProcessMessages() override;
    // Idempotent: a second SetBusyCursor(true) needs only one SetBusyCursor(false).
    void SetBusyCursor(bool busy) override;
    // Any thread; the work runs on the UI thread when its event loop next dispatches events.
    void PostToUiThread(std::function<void()> work) override;

private:
    QPointer<QWidget> mainWindow_;
    bool busy_ = false;
};

// The caption of a message box of this kind ("Warnung", "Fehler", "Information",
// "Bestätigung"; the application's name for a custom box).
std::string MsgDlgCaption(MsgDlgType type);

// The caption of a standard dialog button (German).
std::string MsgDlgButtonCaption(MsgDlgBtn button);

// Installs a user interface for as long as it lives and restores the previous one after.
class ScopedUserInterface {
public:
    explicit ScopedUserInterface(UserInterface& ui) : previous_(InstallUserInterface(&ui)) {}
    ~ScopedUserInterface() { InstallUserInterface(previous_); }
    ScopedUserInterface(const ScopedUserInterface&) = delete;
    ScopedUserInterface& operator=(const ScopedUserInterface&) = delete;

private:
    UserInterface* previous_;
};

} // namespace quorvel
