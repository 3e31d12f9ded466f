#include "platform/qt/QtProgressView.h"

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {
constexpr long long kBarLimit = std::numeric_limits<int>::max();
}

QtProgressView::QtProgressView(QLabel* label, QProgressBar* bar) : label_(label), bar_(bar) {
    if (bar_) {
        maximum_ = bar_->maximum();
        position_ = std::clamp<long long>(bar_->value(), 0, maximum_);
    }
}

void QtProgressView::SetStatusText(const std::string& text) {
    if (label_) {
        label_->setText(QString::fromStdString(text));
        label_->repaint();
    }
}

void QtProgressView::SetMaximum(long long maximum) {
    maximum_ = std::max(0LL, maximum);
    position_ = std::min(position_, maximum_);
    ShowOnBar();
}

void QtProgressView::SetPosition(long long position) {
    // A bar ignores values outside its range, so a download that outgrows its announced
    // size would freeze it; a full bar is the honest picture then.
    position_ = std::clamp(position, 0LL, maximum_);
    ShowOnBar();
    if (bar_) {
        bar_->repaint();
    }
}

void QtProgressView::ShowOnBar() {
    if (!bar_) {
        return;
    }
    // Sizes beyond the bar's int range are shown scaled down to it.
    const long long barMaximum = std::min(maximum_, kBarLimit);
    const long long barPosition =
        maximum_ <= kBarLimit
            ? position_
            : static_cast<long long>(static_cast<long double>(position_) * barMaximum / maximum_);
    bar_->setRange(0, static_cast<int>(barMaximum));
    bar_->setValue(static_cast<int>(barPosition));
}

} // namespace quorvel
