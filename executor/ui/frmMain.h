#pragma once
// The executor's only window, TfrmMain of unit mainExe: which job of the run is being applied
// (lblUpdateCount, pbUpdateCount), how far the current download has come (lblUpdateProgress,
// pbUpdateProgress), and the abort button btnAbort. It owns the executor's logic (TMainExe)
// and forwards its events to it. UI thread only; needs a QApplication.

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "executor/mainExe.h"
#include "platform/qt/QtProgressView.h"

namespace quorvel {

class TfrmMain : public QWidget, public TMainExeView {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 383;
    static constexpr int kClientHeight = 118;

    // Builds the window and runs FormCreate (which may throw, e.g. for a job file that cannot
    // be read). `arguments` without the program name.
    explicit TfrmMain(std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TMainExe& Logic() { return FLogic; }

    // TMainExeView
    void SetUpdateCountText(const std::string& text) override;
    void SetUpdateCountMaximum(int maximum) override;
    void SetUpdateCountPosition(int position) override;
    int UpdateCountPosition() const override { return FUpdateCountPosition; }
    ProgressView& DownloadProgress() override { return *FDownloadProgress; }
    void DisableAbortButton() override;
    void Redraw() override;
    void SetStartTimerEnabled(bool enabled) override;
    void Close() override;

    QFrame* pnlMain = nullptr;
    QLabel* lblUpdateCount = nullptr;
    QProgressBar* pbUpdateCount = nullptr;
    QLabel* lblUpdateProgress = nullptr;
    QProgressBar* pbUpdateProgress = nullptr;
    QPushButton* btnAbort = nullptr;
    QTimer* timerStart = nullptr;

private:
    class AutoSizeProgress;
    void BuildControls();

    std::unique_ptr<ProgressView> FDownloadProgress;
    int FUpdateCountPosition = 0;
    TMainExe FLogic;
};

} // namespace quorvel
