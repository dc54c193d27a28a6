#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

// A key event to the widget that has the focus, or to `fallback` while none has.
inline void sendKey(QWidget* fallback, QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(type, key, mods);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QApplication::sendEvent(target, &e);
}

// A left-button press and release at the middle of `w`.
inline void click(QWidget* w) {
    const QPointF pos(w->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}
