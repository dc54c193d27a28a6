#pragma once

#include <QWidget>

struct AxisState;

// The small marker beside an axis position: moving or stopped, homed, travel end reached, as the
// controller reported them with the position (grey while nothing is known). The tooltip says it
// in words.
class AxisStateMarker : public QWidget {
public:
    AxisStateMarker(QWidget* parent, const QString& objectName);
    void Show(const AxisState& state);
    bool Known() const { return mKnown; }
    bool Moving() const { return mMoving; }
    bool Limit() const { return mLimit; }
    bool Homed() const { return mHomed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool mKnown = false, mMoving = false, mLimit = false, mHomed = false;
};
