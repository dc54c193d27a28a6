#pragma once

#include <QString>

class IAxis;
class QLineEdit;

// What the plan windows share.
namespace ModPlan {

// Whether the offset in `box` (already a number) is a whole number of the axis's pulses. When not,
// asks whether to put the recommended value in its place: Yes does and passes, No gives the box
// the focus and fails. A check that cannot be made fails without a message. `label` names the
// axis in the question ("X軸 ").
bool CheckOffsetValue(const IAxis* axis, QLineEdit* box, const QString& label);

} // namespace ModPlan
