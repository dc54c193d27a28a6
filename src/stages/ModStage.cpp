/*
 * Stage value helpers: one checks a length against an axis's pulse size, and the other reads a
 * speed text into its start, top and rate numbers.
 */
#include "ModStage.h"

#include "app/ModCommon.h"
#include "app/VbConvert.h"
#include "devices/IAxis.h"

namespace ModStage {

// Any failure gives CheckFailed instead of throwing, whether the axis is missing or the axis or
// the check throws; the proposal is written only for Proposed.
int GetRecommendedValue(const IAxis* axis, double length, double* proposal) {
    try {
        if (!axis) return CheckFailed;
        const double step = axis->StepPerPulse();
        qint32 pulses = 0;
        if (ModCommon::IsWholePulses(length, step, &pulses)) return WholePulses;
        if (proposal) *proposal = (static_cast<double>(pulses) + 1.0) * step;
        return Proposed;
    } catch (...) {
        return CheckFailed;
    }
}

SpeedTriple ParseSpeedText(const QString& text) {
    SpeedTriple r;
    const QString t = text.toUpper();
    const qsizetype s = t.indexOf(QLatin1Char('S'));
    const qsizetype f = t.indexOf(QLatin1Char('F'));
    const qsizetype rr = t.indexOf(QLatin1Char('R'));
    // All three letters must be present and S must come before F; any minus sign rejects the text,
    // which leaves R at -1.
    if (s < 0 || f < 0 || rr < 0 || t.contains(QLatin1Char('-')) || s > f) return r;
    double v = 0;
    if (!VbConvert::ParseNumber(t.mid(s + 1, f - s - 1), &v)) return r;
    try {
        r.S = VbConvert::ToLong(v);
        // When R comes before F, only S is kept and R stays -1; a top speed below the start speed
        // also sets R to -1.
        if (f < rr) {
            double fv = 0, rv = 0;
            if (!VbConvert::ParseNumber(t.mid(f + 1, rr - f - 1), &fv) || !VbConvert::ParseNumber(t.mid(rr + 1), &rv)) {
                r.R = -1;
                return r;
            }
            r.F = VbConvert::ToLong(fv);
            r.R = VbConvert::ToLong(rv);
            if (r.F < r.S) r.R = -1;
        }
    } catch (...) {
        r.R = -1;
    }
    return r;
}

} // namespace ModStage
