#pragma once
// A progress display over a window's label and progress bar (neither owned). Positions and
// maxima are 64-bit, as download sizes are; the bar shows them scaled to its own range.
// UI thread only.

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include "platform/UserInterface.h"

namespace quorvel {

class QtProgressView : public ProgressView {
public:
    // `label` may be null for a display without a status text.
    QtProgressView(QLabel* label, QProgressBar* bar);

    void SetStatusText(const std::string& text) override;
    // A negative maximum counts as 0.
    void SetMaximum(long long maximum) override;
    long long Maximum() const override { return maximum_; }
    // Clamped to 0..Maximum(); the bar is redrawn at once.
    void SetPosition(long long position) override;
    long long Position() const { return position_; }

private:
    void ShowOnBar();

    QPointer<QLabel> label_;
    QPointer<QProgressBar> bar_;
    long long maximum_ = 0;
    long long position_ = 0;
};

} // namespace quorvel
