#include "ChoiceList.h"

#include <QKeyEvent>
#include <QWheelEvent>

void ChoiceList::wheelEvent(QWheelEvent* event) {
    // The window under the pointer may scroll instead.
    event->ignore();
}

void ChoiceList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Keys that move the focus or belong to the dialog, and modifiers on their own.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        QComboBox::keyPressEvent(event);
        return;
    default:
        break;
    }
    const bool modified = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modified && event->key() != Qt::Key_Down && event->key() != Qt::Key_Up) {
        event->ignore();
        return;
    }
    // Space, F4, the arrows, letters: open the list, where the choice is made.
    showPopup();
    event->accept();
}
