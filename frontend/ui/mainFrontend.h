#pragma once
// The frontend's main window: the start button of the update search, the progress label and
// bar, the buttons for the settings, the installed-updates log and the feedback tool, and the
// tray icon. Its creation (FormCreate) chooses the mode from the command line; in the
// automatic mode one search runs inside the creation, the window is never shown, and the
// program ends afterwards. UI thread only.

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/discovery/Klasse_Updates.h"
#include "frontend/discovery/Kommunikation.h"

namespace quorvel {

// True when the first argument after the program's name is exactly "-a".
bool IsAutostartModus(const std::vector<std::string>& arguments);

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // One update search: the start button passes IgnoreCheckInterval true, the automatic mode
    // false. Errors escape it.
    using UpdateSearch = std::function<void(TfrmMain& form, bool IgnoreCheckInterval)>;

    // Builds the window and runs FormCreate. `arguments` are the command-line arguments after
    // the program's name. An error that escapes FormCreate is shown in the error box and the
    // window is created all the same.
    explicit TfrmMain(std::vector<std::string> arguments, UpdateSearch search = {});
    // Runs FormDestroy.
    ~TfrmMain() override;

    bool AutostartModus() const { return FAutostartModus; }
    // Whether the program shows this window at start.
    bool ShowMainForm() const;
    // Whether FormCreate has asked the program to end (the automatic run is complete).
    bool TerminateRequested() const { return FTerminateRequested; }

    // The pending-update collection and the update checker bound to it, owned from FormCreate
    // to FormDestroy.
    TUpdates& Updates() { return *FUpdates; }
    TUpdateCheck& UpdateCheck() { return *FUpdateCheck; }

    // What the settings and installed-updates buttons open (modally); those windows are
    // created after the main window.
    void SetShowEinstellungen(std::function<void()> show) { FShowEinstellungen = std::move(show); }
    void SetShowInstallierteUpdates(std::function<void()> show) {
        FShowInstallierteUpdates = std::move(show);
    }

    void SucheUpdates(bool IgnoreCheckInterval);

    void tiUpdaterDblClick();
    void btnStartClick();
    void btnEinstellungenClick();
    void btnInstallierteUpdatesClick();
    void btnQuillboxClick();

    QPushButton* btnStart;
    QLabel* lblFortschritt;
    QProgressBar* pbFortschritt;
    QPushButton* btnEinstellungen;
    QPushButton* btnInstallierteUpdates;
    QPushButton* btnQuillbox;
    QSystemTrayIcon* tiUpdater;
    QList<QIcon> ilIcons;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Whether the desktop offers a tray to minimise into. Without one, minimising leaves the
    // window on the taskbar: hidden, it could never be brought back.
    virtual bool SystemTrayAvailable() const;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void MinimizeToTray();
    void RequestTerminate();
    void FitProgressLabel();

    struct RightAnchor {
        QWidget* control;
        int designLeft;
    };

    std::unique_ptr<TUpdates> FUpdates;
    std::unique_ptr<TUpdateCheck> FUpdateCheck;
    std::vector<std::string> FArguments;
    UpdateSearch FSucheUpdates;
    std::function<void()> FShowEinstellungen;
    std::function<void()> FShowInstallierteUpdates;
    std::vector<RightAnchor> FRightAnchored;
    bool FAutostartModus = false;
    bool FShowMainForm = true;
    bool FCreateFailed = false;
    bool FTerminateRequested = false;
};

} // namespace quorvel
