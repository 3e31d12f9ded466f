#include "frontend/ui/mainFrontend.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include "common/Log.h"
#include "common/Quillbox.h"
#include "frontend/ui/Glyphs.h"
#include "platform/SystemPaths.h"
#include "platform/qt/QtApplication.h"

namespace quorvel {

namespace {

constexpr int kClientWidth = 975;
constexpr int kClientHeight = 74;

} // namespace

bool IsAutostartModus(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "-a";
}

TfrmMain::TfrmMain(std::vector<std::string> arguments, UpdateSearch search)
    : FArguments(std::move(arguments)), FSucheUpdates(std::move(search)) {
    BuildControls();
    try {
        FormCreate();
    } catch (...) {
        ReportException(std::current_exception());
        FCreateFailed = true;
    }
}

bool TfrmMain::ShowMainForm() const {
    // A failed automatic run leaves the program running with its window in the tray. With no
    // tray to wait in, the window is shown, or the user could neither reach nor end it.
    return FShowMainForm || (FCreateFailed && !SystemTrayAvailable());
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

void TfrmMain::BuildControls() {
    setObjectName("frmMain");
    setWindowTitle("Quorvel Online-Updater");
    // A fixed dialog border with system menu and minimise button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);

    ilIcons = {glyphs::UpdaterIcon()};
    setWindowIcon(ilIcons.front());

    auto button = [this](const char* name, const QString& caption, const QIcon& glyph, QRect geometry) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setIcon(glyph);
        b->setGeometry(geometry);
        return b;
    };
    btnStart = button("btnStart", "Suche Updates", glyphs::SearchGlyph(), {12, 8, 141, 59});
    btnStart->setIconSize({32, 32});

    lblFortschritt = new QLabel("Bereit.", this);
    lblFortschritt->setObjectName("lblFortschritt");
    lblFortschritt->setGeometry(159, 14, 32, 13);

    pbFortschritt = new QProgressBar(this);
    pbFortschritt->setObjectName("pbFortschritt");
    pbFortschritt->setGeometry(159, 30, 614, 17);
    pbFortschritt->setRange(0, 100);
    pbFortschritt->setValue(0);
    pbFortschritt->setTextVisible(false);

    btnEinstellungen =
        button("btnEinstellungen", "Einstellungen", glyphs::SettingsGlyph(), {779, 8, 137, 29});
    btnInstallierteUpdates = button("btnInstallierteUpdates", "Installierte Updates",
                                    glyphs::InstalledGlyph(), {779, 38, 137, 29});
    btnQuillbox = button("btnQuillbox", QString(), glyphs::FeedbackGlyph(), {922, 19, 45, 37});
    btnQuillbox->setIconSize({24, 24});
    FRightAnchored = {{btnEinstellungen, 779}, {btnInstallierteUpdates, 779}, {btnQuillbox, 922}};

    // The bar takes no focus, and the toolkit leaves such widgets out of an ordering; it is
    // given a focus policy just long enough to take its place in the chain.
    pbFortschritt->setFocusPolicy(Qt::TabFocus);
    setTabOrder(btnStart, btnEinstellungen);
    setTabOrder(btnEinstellungen, pbFortschritt);
    setTabOrder(pbFortschritt, btnQuillbox);
    setTabOrder(btnQuillbox, btnInstallierteUpdates);
    pbFortschritt->setFocusPolicy(Qt::NoFocus);

    tiUpdater = new QSystemTrayIcon(ilIcons.front(), this);
    tiUpdater->setObjectName("tiUpdater");
    tiUpdater->setToolTip("Quorvel Online-Updater");
    tiUpdater->setVisible(true);

    connect(btnStart, &QPushButton::clicked, this, ReportingErrors([this](bool) { btnStartClick(); }));
    connect(btnEinstellungen, &QPushButton::clicked, this,
            ReportingErrors([this](bool) { btnEinstellungenClick(); }));
    connect(btnInstallierteUpdates, &QPushButton::clicked, this,
            ReportingErrors([this](bool) { btnInstallierteUpdatesClick(); }));
    connect(btnQuillbox, &QPushButton::clicked, this, ReportingErrors([this](bool) { btnQuillboxClick(); }));
    connect(tiUpdater, &QSystemTrayIcon::activated, this,
            ReportingErrors([this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) {
                    tiUpdaterDblClick();
                }
            }));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    FitProgressLabel();
}

void TfrmMain::FormCreate() {
    FAutostartModus = IsAutostartModus(FArguments);
    // The usage tracker and the update notification window join the owned objects here.
    FUpdates = std::make_unique<TUpdates>();
    FUpdateCheck = std::make_unique<TUpdateCheck>(*FUpdates);
    FShowMainForm = !FAutostartModus;
    if (FAutostartModus) {
        LogMessage(LogOpenRun);
        Log("FormCreate - AutostartModus aktiv");
        SucheUpdates(false);
        RequestTerminate();
    }
}

void TfrmMain::FormShow() {
    Log("QuorvelOnlineUpdater gestartet");
    qApp->setProperty("HelpFile",
                      QString::fromStdString((ProgramFileFolder() / "quorvel-online-updater.chm").string()));
}

void TfrmMain::FormDestroy() {
    Log("QuorvelOnlineUpdater beendet");
    try {
        LogMessage(LogSaveFrontend);
    } catch (...) {
        // The save failed: say so, and still close the log run, stop the tracker and free
        // what the window owns.
        ReportException(std::current_exception());
    }
    LogMessage(LogCloseRun);
    // The collection goes first, then the checker bound to it; nothing uses them in between.
    FUpdates.reset();
    FUpdateCheck.reset();
}

void TfrmMain::SucheUpdates(bool IgnoreCheckInterval) {
    if (FSucheUpdates) {
        FSucheUpdates(*this, IgnoreCheckInterval);
    }
}

void TfrmMain::RequestTerminate() {
    FTerminateRequested = true;
    // Queued, so that the program's message loop, once it runs, ends at once; bound to this
    // window, so that the request dies with it.
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TfrmMain::tiUpdaterDblClick() {
    tiUpdater->setVisible(false);
    showNormal();
    raise();
    activateWindow();
}

void TfrmMain::btnStartClick() {
    SucheUpdates(true);
}

void TfrmMain::btnEinstellungenClick() {
    if (FShowEinstellungen) {
        FShowEinstellungen();
    }
}

void TfrmMain::btnInstallierteUpdatesClick() {
    if (FShowInstallierteUpdates) {
        FShowInstallierteUpdates();
    }
}

void TfrmMain::btnQuillboxClick() {
    StartQuillbox();
}

bool TfrmMain::SystemTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::MinimizeToTray() {
    if (!isMinimized() || !SystemTrayAvailable()) {
        return;
    }
    hide();
    tiUpdater->setVisible(true);
}

bool TfrmMain::event(QEvent* event) {
    // A label's new text asks its parent for a new layout; the progress label grows with it.
    if (event->type() == QEvent::LayoutRequest) {
        FitProgressLabel();
    }
    return QWidget::event(event);
}

void TfrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Hidden once the state change is complete, never from inside it.
        QMetaObject::invokeMethod(this, &TfrmMain::MinimizeToTray, Qt::QueuedConnection);
    }
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitProgressLabel();
    // Each time the window becomes visible, also after a restore from the tray; not when the
    // desktop merely uncovers it.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        QCoreApplication::exit(0);
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int dx = width() - kClientWidth;
    for (const auto& anchor : FRightAnchored) {
        anchor.control->move(anchor.designLeft + dx, anchor.control->y());
    }
}

void TfrmMain::FitProgressLabel() {
    // The label is as wide as its text, like a self-sizing label, and stays one line high.
    lblFortschritt->resize(lblFortschritt->sizeHint().width(), 13);
}

} // namespace quorvel
