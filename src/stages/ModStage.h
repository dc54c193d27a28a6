#pragma once

#include <QString>
#include <QtGlobal>

class IAxis;

namespace ModStage {

enum RecommendResult { WholePulses = 0, Proposed = 1, CheckFailed = 3 };

// Whether `length` is a whole number of the axis's pulses; when not, proposes
// (nearest pulse count + 1) × step per pulse.
int GetRecommendedValue(const IAxis* axis, double length, double* proposal);

struct SpeedTriple {
    qint32 F = 0;
    qint32 S = 0;
    qint32 R = -1; // -1: not a speed text
};

// "S<start>F<top>R<rate>" in any letter case.
SpeedTriple ParseSpeedText(const QString& text);

} // namespace ModStage
