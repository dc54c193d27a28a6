#include "PositionText.h"

#include <algorithm>
#include <cmath>

namespace PositionText {

int Decimals(double stepPerPulse) {
    const double step = std::fabs(stepPerPulse);
    if (!std::isfinite(step) || step == 0) return 0;
    double scaled = step;
    for (int d = 0; d < 6; ++d, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) return d;
    return 6;
}

QString Text(double value, double stepPerPulse) {
    const int decimals = Decimals(stepPerPulse);
    // A value that rounds to zero from below reads as zero.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
    return QString::number(value, 'f', decimals);
}

} // namespace PositionText
