/*
 * Builds the frontend's icons at run time by running one drawing function per requested pixel size
 * onto a transparent, antialiased pixmap and collecting the pixmaps into one QIcon. Each public
 * function hands Draw a lambda that places its shapes as fractions of the side length s, so the
 * same picture scales from 16 up to 48 pixels. Pen widths are fractions of s as well, except that
 * InstalledGlyph keeps its thin lines at least one pixel wide.
 */
#include "frontend/ui/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <numbers>

namespace quorvel::glyphs {

namespace {

using Painting = std::function<void(QPainter&, double size)>;

// One icon with the picture drawn at each size a desktop asks for.
QIcon Draw(const Painting& paint, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared first, and whatever a glyph
        // leaves unpainted, such as the corners around the disc, shows the background.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, size);
        // Painting ends before the pixmap is stored, so the icon gets the finished picture with no
        // painter still active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon UpdaterIcon() {
    return Draw(
        [](QPainter& p, double s) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x1f, 0x5f, 0xb4));
            // The disc is inset by half a pixel so its antialiased edge stays inside the pixmap;
            // at s = 16 it spans 0.5 to 15.5.
            p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
            const QRectF ring(s * 0.25, s * 0.25, s * 0.5, s * 0.5);
            QPen pen(Qt::white, s * 0.1, Qt::SolidLine, Qt::FlatCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc
            // starts at 100° and sweeps 280° round to 20°, leaving the gap from 20° to 100° at the
            // top right for the head.
            p.drawArc(ring, 100 * 16, 280 * 16);
            // The arrow head at the open end of the ring, pointing along it.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            const double cx = s * 0.5;
            const double top = s * 0.25;
            QPainterPath head;
            // A triangle whose flat side stands across the ring's top and whose tip points right
            // into the gap; at s = 32 the side runs from y = 3.84 to 12.16 and the tip sits at
            // (22.4, 8).
            head.moveTo(cx + s * 0.02, top - s * 0.13);
            head.lineTo(cx + s * 0.2, top);
            head.lineTo(cx + s * 0.02, top + s * 0.13);
            head.closeSubpath();
            p.drawPath(head);
        },
        {16, 24, 32, 48});
}

QIcon SearchGlyph() {
    return Draw(
        [](QPainter& p, double s) {
            p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), s * 0.1, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(QColor(0xcf, 0xe6, 0xfa));
            p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.52, s * 0.52));
            p.setPen(QPen(QColor(0x6b, 0x45, 0x1f), s * 0.16, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.6, s * 0.6), QPointF(s * 0.86, s * 0.86));
        },
        {16, 32});
}

QIcon SettingsGlyph() {
    return Draw(
        [](QPainter& p, double s) {
            const QPointF c(s / 2, s / 2);
            const QColor metal(0x5a, 0x67, 0x78);
            p.setPen(Qt::NoPen);
            p.setBrush(metal);
            for (int tooth = 0; tooth < 8; ++tooth) {
                // Each tooth is drawn straight above the centre, then turned by tooth × 45°, so
                // eight cover the full circle; save and restore stop the turns from adding up. A
                // tooth reaches from 0.27s to 0.47s, so the body drawn next hides its inner end.
                p.save();
                p.translate(c);
                p.rotate(tooth * 45.0);
                p.drawRect(QRectF(-s * 0.08, -s * 0.47, s * 0.16, s * 0.2));
                p.restore();
            }
            p.drawEllipse(c, s * 0.33, s * 0.33);
            p.setBrush(Qt::white);
            p.drawEllipse(c, s * 0.13, s * 0.13);
        },
        {16, 32});
}

QIcon InstalledGlyph() {
    return Draw(
        [](QPainter& p, double s) {
            // At least one pixel wide: 1 at s = 16 and 2 at s = 32.
            p.setPen(QPen(QColor(0x70, 0x70, 0x70), std::max(1.0, s / 16)));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(s * 0.15, s * 0.06, s * 0.6, s * 0.82));
            p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), std::max(1.0, s / 16)));
            for (int line = 0; line < 3; ++line) {
                const double y = s * (0.25 + 0.15 * line);
                p.drawLine(QPointF(s * 0.25, y), QPointF(s * 0.62, y));
            }
            p.setPen(QPen(QColor(0x2e, 0x9e, 0x3e), s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(s * 0.45, s * 0.7);
            tick.lineTo(s * 0.6, s * 0.85);
            tick.lineTo(s * 0.9, s * 0.5);
            // Without a brush the open tick path is only stroked, not filled as a triangle.
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        },
        {16, 32});
}

QIcon FeedbackGlyph() {
    return Draw(
        [](QPainter& p, double s) {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(s * 0.06, s * 0.1, s * 0.88, s * 0.6), s * 0.15, s * 0.15);
            QPainterPath tail;
            tail.moveTo(s * 0.25, s * 0.62);
            tail.lineTo(s * 0.2, s * 0.92);
            tail.lineTo(s * 0.48, s * 0.66);
            tail.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2e, 0x8b, 0x57));
            // Bubble and tail are merged into one outline and filled as one area.
            p.drawPath(bubble.united(tail));
            p.setBrush(Qt::white);
            for (int dot = 0; dot < 3; ++dot) {
                p.drawEllipse(QPointF(s * (0.3 + 0.2 * dot), s * 0.4), s * 0.06, s * 0.06);
            }
        },
        {16, 24, 32});
}

} // namespace quorvel::glyphs
