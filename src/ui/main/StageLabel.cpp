/*
 * Makes a QLabel look and act like a closed drop-down list. The constructor gives it the base and
 * text colours of an input field and reserves room on the right. paintEvent draws a box and arrow
 * in that room. The two mouse handlers turn a left press and release inside the label into
 * clicked().
 */
#include "StageLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kArrowSpace = 14;
}

StageLabel::StageLabel(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The label's background and text take the input-field colours, as an editable list box has.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
    setPalette(pal);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setIndent(4);
    // The right margin keeps the text from running under the arrow.
    setContentsMargins(0, 0, kArrowSpace, 0);
    setCursor(Qt::PointingHandCursor);
}

void StageLabel::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms a click; any other button disarms it.
    mPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void StageLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left press and the release both over the label, so dragging off before
    // releasing cancels it.
    const bool click = mPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    mPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click) emit clicked();
}

void StageLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter p(this);
    // A thin box like a drop-down list's, and its arrow.
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setRenderHint(QPainter::Antialiasing);
    // The arrow is centred in the reserved 14 pixels, one pixel in from the border: a triangle 7
    // wide and 4 high around the vertical middle.
    const double cx = width() - kArrowSpace / 2.0 - 1, cy = height() / 2.0;
    QPainterPath arrow;
    arrow.moveTo(cx - 3.5, cy - 1.8);
    arrow.lineTo(cx + 3.5, cy - 1.8);
    arrow.lineTo(cx, cy + 2.2);
    arrow.closeSubpath();
    p.fillPath(arrow, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
}
