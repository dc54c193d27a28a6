#pragma once

#include <QLabel>

// The stage type of one controller axis in the diagram. Clicking it opens the stage list; the
// small triangle at its right end says so.
class StageLabel : public QLabel {
    Q_OBJECT
public:
    explicit StageLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool mPressed = false;
};
