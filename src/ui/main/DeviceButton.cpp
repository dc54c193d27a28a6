#include "DeviceButton.h"

#include <QMouseEvent>
#include <QPainter>

DeviceButton::DeviceButton(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::StrongFocus);
}

void DeviceButton::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button());
    QToolButton::mousePressEvent(event);
}

void DeviceButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    else QToolButton::mouseDoubleClickEvent(event);
}

// An option button: clicking the chosen one leaves it chosen.
void DeviceButton::nextCheckState() { setChecked(true); }

// The chosen device also carries a frame in the selection colour, so it stands out at a glance.
void DeviceButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!isChecked()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}
