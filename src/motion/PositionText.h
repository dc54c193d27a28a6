#pragma once

#include <QString>

// How an axis position reads in the windows: always with the decimals its travel per pulse can
// give (0.001 mm per pulse: three), so that the figures of a moving axis do not jump in width.
namespace PositionText {

// The decimals of a travel per pulse (0.001 → 3, 0.5 → 1, 2 → 0), at most 6.
int Decimals(double stepPerPulse);
// `value` with the decimals of `stepPerPulse`; never "-0.000".
QString Text(double value, double stepPerPulse);

} // namespace PositionText
