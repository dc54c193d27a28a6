#pragma once

#include <QString>

struct AxisState;

// What an axis operation controller shows on its window: per slot a position label, a unit label
// and a block-size text box, and the application's pointer while a blocking motion runs. The
// window that owns the controller implements it; tests record it.
class IControlAxisView {
public:
    virtual ~IControlAxisView() = default;

    virtual void ShowPositionText(int slot, const QString& text) = 0;
    virtual void ShowUnitText(int slot, const QString& text) = 0;
    virtual QString BlockSizeText(int slot) const = 0;
    virtual void ShowBlockSizeText(int slot, const QString& text) = 0;
    // true: the hourglass pointer; false: the normal pointer.
    virtual void SetWaitCursor(bool on) = 0;
    // What the controller reported of the slot's axis with its position (moving, travel end,
    // homed); a state not known when the controller is not connected or said nothing.
    virtual void ShowAxisState(int /*slot*/, const AxisState& /*state*/) {}
};
