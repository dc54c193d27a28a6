#pragma once

#include <QComboBox>

// A drop-down list whose entry changes only by a choice in its opened list: a click on an entry,
// or Enter on the highlighted one. Qt's combo box steps through a closed list on the mouse wheel,
// the arrow keys and typed letters, and reports each step as `activated`, the signal a deliberate
// choice also gives; here the wheel does nothing, and those keys open the list instead.
//
// The main window registers a device on `activated` of its device type list: without this, one
// notch of the wheel over the list registered a device.
class ChoiceList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
