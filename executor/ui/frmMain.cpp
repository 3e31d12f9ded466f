#include "executor/ui/frmMain.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "platform/qt/QtApplication.h"

namespace quorvel {

// The download's label and bar. The label sizes itself to its text, as the window's labels do,
// so that "Download startet..." is never cut to the width of "Arbeite...".
class TfrmMain::AutoSizeProgress : public ProgressView {
public:
    AutoSizeProgress(QLabel* label, QProgressBar* bar) : label_(label), view_(label, bar) {}
    void SetStatusText(const std::string& text) override {
        label_->setText(QString::fromStdString(text));
        label_->adjustSize();
        label_->repaint();
    }
    void SetMaximum(long long maximum) override { view_.SetMaximum(maximum); }
    long long Maximum() const override { return view_.Maximum(); }
    void SetPosition(long long position) override { view_.SetPosition(position); }

private:
    QLabel* label_;
    QtProgressView view_;
};

TfrmMain::TfrmMain(std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), FLogic(*this, std::move(arguments)) {
    BuildControls();
    FLogic.FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildControls() {
    setObjectName("frmMain");
    setWindowTitle("Quorvel Online-Update");
    // A fixed border and a title bar without system menu and without buttons: the window is
    // closed by the executor alone, and stopped only through btnAbort.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName("pnlMain");
    pnlMain->setGeometry(0, 0, kClientWidth, kClientHeight);

    auto label = [this](const char* name, QRect geometry) {
        auto* l = new QLabel("Arbeite...", pnlMain);
        l->setObjectName(name);
        l->setGeometry(geometry);
        return l;
    };
    auto bar = [this](const char* name, QRect geometry) {
        auto* b = new QProgressBar(pnlMain);
        b->setObjectName(name);
        b->setGeometry(geometry);
        b->setRange(0, 100);
        b->setValue(0);
        b->setTextVisible(false);
        return b;
    };
    lblUpdateCount = label("lblUpdateCount", {7, 4, 47, 13});
    pbUpdateCount = bar("pbUpdateCount", {7, 20, 369, 17});
    lblUpdateProgress = label("lblUpdateProgress", {7, 43, 47, 13});
    pbUpdateProgress = bar("pbUpdateProgress", {7, 59, 369, 17});

    btnAbort = new QPushButton("&Abbrechen", pnlMain);
    btnAbort->setObjectName("btnAbort");
    btnAbort->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnAbort->setGeometry(134, 86, 113, 25);
    connect(btnAbort, &QPushButton::clicked, this, ReportingErrors([this](bool) { FLogic.btnAbortClick(); }));

    timerStart = new QTimer(this);
    timerStart->setObjectName("timerStart");
    timerStart->setSingleShot(true);
    timerStart->setInterval(1000);
    connect(timerStart, &QTimer::timeout, this,
            ReportingErrors([this](auto&&...) { FLogic.timerStartTimer(); }));

    FDownloadProgress = std::make_unique<AutoSizeProgress>(lblUpdateProgress, pbUpdateProgress);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

void TfrmMain::SetUpdateCountText(const std::string& text) {
    lblUpdateCount->setText(QString::fromStdString(text));
    lblUpdateCount->adjustSize();
}

void TfrmMain::SetUpdateCountMaximum(int maximum) {
    // A bar with the range 0..0 would show a busy animation instead of an empty bar.
    pbUpdateCount->setRange(0, maximum > 0 ? maximum : 1);
}

void TfrmMain::SetUpdateCountPosition(int position) {
    FUpdateCountPosition = position;
    pbUpdateCount->setValue(position);
}

void TfrmMain::DisableAbortButton() {
    btnAbort->setEnabled(false);
}

void TfrmMain::Redraw() {
    if (isVisible()) {
        repaint();
    }
}

void TfrmMain::SetStartTimerEnabled(bool enabled) {
    if (enabled) {
        timerStart->start();
    } else {
        timerStart->stop();
    }
}

void TfrmMain::Close() {
    timerStart->stop();
    close();
    // Also without a window (silent mode) the executor ends here, once control is back in the
    // event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace quorvel
