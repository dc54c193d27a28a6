/*
 * Draws the small state strip beside an axis position: a dot with moving or stopped, then "原点" and
 * "リミット", each coloured when set and grey when not, or a grey dash while the state is unknown.
 * Show copies the flags and rebuilds the tooltip, and paintEvent draws from the copies.
 */
#include "AxisStateMarker.h"

#include "devices/IAxis.h"

#include <QPainter>
#include <QStringList>

namespace {

// The widest text the strip can draw; the size hint is built on it, so the marker keeps one width
// whatever it shows.
const QString kWidest = QStringLiteral("● 駆動中  原点  リミット");
const QColor kGrey(0xb0, 0xb0, 0xb0);

} // namespace

AxisStateMarker::AxisStateMarker(QWidget* parent, const QString& objectName) : QWidget(parent) {
    setObjectName(objectName);
    Show(AxisState{});
}

QSize AxisStateMarker::sizeHint() const {
    return {fontMetrics().horizontalAdvance(kWidest) + 8, fontMetrics().height() + 4};
}

void AxisStateMarker::Show(const AxisState& s) {
    mKnown = s.known;
    // Moving, limit and homed only count when the state is known, so an unknown state never leaves
    // a stale flag behind.
    mMoving = s.known && s.moving;
    mLimit = s.known && s.limit;
    mHomed = s.known && s.homed;
    QStringList tip;
    if (!mKnown) {
        tip << QStringLiteral("状態不明");
    } else {
        tip << (mMoving ? QStringLiteral("駆動中") : QStringLiteral("停止中"));
        tip << (mHomed ? QStringLiteral("原点復帰済み") : QStringLiteral("原点未復帰"));
        if (mLimit) tip << QStringLiteral("リミット（移動端）で停止");
    }
    setToolTip(tip.join(QStringLiteral("・")));
    update();
}

void AxisStateMarker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    int x = 2;
    // The baseline that centres the text vertically in the widget.
    const int y = (height() + fm.ascent() - fm.descent()) / 2;
    auto part = [&](const QColor& colour, const QString& text) {
        p.setPen(colour);
        p.drawText(x, y, text);
        // Each part advances x by its own width plus two spaces.
        x += fm.horizontalAdvance(text) + fm.horizontalAdvance(QStringLiteral("  "));
    };
    if (!mKnown) {
        part(kGrey, QStringLiteral("● ―"));
        return;
    }
    part(mMoving ? QColor(0x1f, 0x9d, 0x1f) : QColor(0x50, 0x50, 0x50),
         mMoving ? QStringLiteral("● 駆動中") : QStringLiteral("● 停止"));
    part(mHomed ? QColor(0x1c, 0x5f, 0xd0) : kGrey, QStringLiteral("原点"));
    part(mLimit ? QColor(0xd0, 0x1c, 0x1c) : kGrey, QStringLiteral("リミット"));
}
