#include "RunPreview.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "stages/CStagesList.h"

#include <algorithm>
#include <cmath>
#include <limits>

RunAxis RunAxis::From(IAxis* axis, int level, bool askPosition) {
    RunAxis a;
    if (!axis) return a;
    a.axisID = axis->AxisID();
    a.name = axis->Name();
    a.unit = axis->Unit();
    a.stepPerPulse = axis->StepPerPulse();
    axis->GetSpeedLevelData(level, a.S, a.F, a.R);
    if (gDevices && !axis->StageID().isEmpty()) {
        const auto* device = dynamic_cast<const IDevice*>(axis->Parent());
        const CStagesList* list = device ? gDevices->GetStagesListObject(device) : nullptr;
        if (list && list->Class() == device->ClassName()) {
            for (int i = 1; i < list->count(); ++i) {
                const StageInfo& e = list->entry(i);
                if (e.StageID != axis->StageID()) continue;
                a.travelMin = e.TravelMin;
                a.travelMax = e.TravelMax;
                break;
            }
        }
    }
    if (askPosition && axis->Parent() && axis->Parent()->Enabled()) {
        qint32 pulses = 0;
        if (axis->QueryPosition(pulses)) a.position = pulses * a.stepPerPulse;
    }
    return a;
}

namespace RunPreview {

double MoveSeconds(double pulses, double S, double F, double R) {
    const double d = std::fabs(pulses);
    if (d == 0) return 0;
    S = std::max(S, 1.0);
    F = std::max(F, S);
    const double ramp = std::max(R, 0.0) / 1000.0;
    if (ramp == 0 || F == S) return d / F;
    const double a = (F - S) / ramp;
    const double rampDistance = (S + F) / 2 * ramp; // one ramp, from S to F
    if (d >= 2 * rampDistance) return 2 * ramp + (d - 2 * rampDistance) / F;
    // The triangle: each half covers d/2, reaching v with v² = S² + a·d.
    const double v = std::sqrt(S * S + a * d);
    return 2 * (v - S) / a;
}

namespace {

QString number(double v) {
    return VbConvert::FormatNumber(v);
}

// ModCommon::IsWholePulses (the decimal texts of the value and of the whole pulses compared),
// answered without writing texts where the numbers tell already: a raster of a million points
// is checked point by point.
bool wholePulses(double v, double stepPerPulse) {
    const double nearest = VbConvert::RoundHalfEven(v / stepPerPulse) * stepPerPulse;
    const double off = std::fabs(nearest - v), scale = std::max(std::fabs(v), std::fabs(nearest));
    // A few units in the last place: that pulse, however it is written. Beyond 1e-13 of the
    // value: a text of 15 digits differs. Between the two the texts decide.
    if (off <= scale * 4 * std::numeric_limits<double>::epsilon()) return true;
    if (off > scale * 1e-13) return false;
    return ModCommon::IsWholePulses(v, stepPerPulse, nullptr);
}

QString travelText(const RunAxis& a) {
    const QString lo = a.travelMin ? number(*a.travelMin) : QString();
    const QString hi = a.travelMax ? number(*a.travelMax) : QString();
    return lo + QStringLiteral("～") + hi + a.unit;
}

} // namespace

PreviewResult Check(const RunPlanPoints& plan, const Options& options) {
    PreviewResult r;
    for (const QString& f : plan.planFailures)
        r.failures.push_back({-1, 0, false, f});
    const size_t n = plan.axes.size();
    std::vector<double> at(n, std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> unusable(n, false);
    for (size_t k = 0; k < n; ++k) {
        const RunAxis& a = plan.axes[k];
        at[k] = a.position.value_or(a.assumedPosition);
        if (!(a.stepPerPulse > 0)) {
            unusable[k] = true;
            r.failures.push_back(
                {-1, 0, false, a.name + QStringLiteral(": 1パルスあたりの移動量が設定されていません。")});
        }
        if ((a.travelMin || a.travelMax) && !a.position && !a.absoluteTargets)
            r.notes << a.name + QStringLiteral(": 現在位置が取得できないため、移動範囲を確認していません。");
    }
    r.path.reserve(plan.steps.size());
    r.route.reserve(plan.steps.size() + 1);
    r.route.push_back(at);
    for (size_t s = 0; s < plan.steps.size(); ++s) {
        const RunStep& step = plan.steps[s];
        if (step.isPoint) ++r.points;
        double moveTime = 0;
        int axisMoves = 0;
        for (const QString& why : step.failures)
            r.failures.push_back({int(s), step.number, step.isPoint, why});
        for (const QString& why : step.warnings)
            r.warnings.push_back({int(s), step.number, step.isPoint, why});
        for (size_t k = 0; k < n && k < step.targets.size(); ++k) {
            if (!step.targets[k]) continue;
            const RunAxis& a = plan.axes[k];
            const double v = *step.targets[k];
            auto failure = [&](const QString& why) {
                r.failures.push_back({int(s), step.number, step.isPoint, a.name + QStringLiteral(": ") + why});
            };
            if (!std::isfinite(v)) {
                const QString text = step.texts.value(qsizetype(k));
                failure(text.isEmpty() ? QStringLiteral("数値ではありません。")
                                       : QStringLiteral("数値ではありません (%1)。").arg(text));
                continue;
            }
            if (unusable[k]) continue;
            const double exact = v / a.stepPerPulse;
            if (std::fabs(exact) > 2147483647.0) {
                failure(QStringLiteral("%1%2 はパルス数の範囲 (32ビット) を超えています。")
                            .arg(number(v), a.unit));
                continue;
            }
            // A target the run rounds to the nearest pulse is driven as it stands.
            const bool rounded = k < 32 && (step.rounded >> k & 1u) != 0;
            if (!rounded && !wholePulses(v, a.stepPerPulse))
                failure(QStringLiteral("%1%2 は1パルスあたりの移動量 %3%2 の整数倍ではありません。")
                            .arg(number(v), a.unit, number(a.stepPerPulse)));
            if ((a.position || a.absoluteTargets) &&
                ((a.travelMin && v < *a.travelMin - 1e-9) || (a.travelMax && v > *a.travelMax + 1e-9)))
                failure(QStringLiteral("%1%2 は移動範囲 (%3) の外です。").arg(number(v), a.unit, travelText(a)));
            // The time the move takes from where the axis was.
            const double from = std::isfinite(at[k]) ? at[k] : v;
            const double seconds = MoveSeconds((v - from) / a.stepPerPulse, a.S, a.F, a.R);
            at[k] = v;
            ++axisMoves;
            if (plan.axesOneAfterAnother) {
                // Each axis drives to its end before the next starts: one move each, a corner
                // of the path each.
                moveTime += seconds + options.perMoveMs / 1000.0;
                ++r.moves;
                r.route.push_back(at);
            } else {
                moveTime = std::max(moveTime, seconds);
            }
        }
        if (axisMoves > 0 && !plan.axesOneAfterAnother) {
            ++r.moves;
            moveTime += options.perMoveMs / 1000.0;
            r.route.push_back(at);
        }
        r.moveSeconds += moveTime;
        r.waitSeconds += double(std::max<qint64>(0, step.pauseBeforeMs) + std::max<qint64>(0, step.waitAfterMs)) /
                         1000.0;
        if (step.waitsForOperator) ++r.operatorStops;
        r.path.push_back(at);
    }
    if (r.operatorStops > 0)
        r.notes << QStringLiteral("オペレータの操作を待つ行が %1 行あります (時間に含めていません)。")
                       .arg(r.operatorStops);
    return r;
}

QString FormatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const qint64 tenths = qint64(std::llround(seconds * 10));
    const qint64 h = tenths / 36000, m = tenths / 600 % 60;
    const double s = double(tenths % 600) / 10;
    const QString sec = QString::number(s, 'f', 1) + QStringLiteral("秒");
    if (h > 0) return QStringLiteral("%1時間 %2分 ").arg(h).arg(m) + sec;
    if (m > 0) return QStringLiteral("%1分 ").arg(m) + sec;
    return sec;
}

} // namespace RunPreview
