#pragma once

#include <QToolButton>

// A device picture in the diagram: a picture button that behaves like an option button (a click
// selects it; only code deselects it). It reports every mouse press with its button, so that a
// right press can select the device and pop up the device menu, and a double click.
class DeviceButton : public QToolButton {
    Q_OBJECT
public:
    explicit DeviceButton(QWidget* parent = nullptr);

signals:
    void mousePressed(Qt::MouseButton button);
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
};
