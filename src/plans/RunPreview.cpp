/*
 * Describes each axis from the live device, then checks a run plan before anything moves.
 * `RunAxis::From` reads an axis's pulse size, its speed data for a level, the stage's travel
 * limits and, on request, its current position. `Check` walks the plan's steps in order, carrying
 * each axis's position from step to step. Along the way it records what cannot run, estimates the
 * time of each move and collects the path and the route corners. `BeforeRun` turns that result
 * into a verdict to go, ask or refuse, and `Confirm` puts that verdict to the operator through the
 * desktop.
 */
#include "RunPreview.h"

#include "app/CSystem.h"
#include "app/IDesktop.h"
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
    // A null axis gives a default-constructed RunAxis.
    if (!axis) return a;
    a.axisID = axis->AxisID();
    a.name = axis->Name();
    a.unit = axis->Unit();
    a.stepPerPulse = axis->StepPerPulse();
    axis->GetSpeedLevelData(level, a.S, a.F, a.R);
    if (gDevices && !axis->StageID().isEmpty()) {
        const auto* device = dynamic_cast<const IDevice*>(axis->Parent());
        const CStagesList* list = device ? gDevices->GetStagesListObject(device) : nullptr;
        // Travel limits are taken only when the stage list's class matches the device's class. The
        // search starts at entry 1, so entry 0 is never matched, and the first entry with the
        // axis's stage ID wins.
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
    // The position is asked only of an enabled parent. A failed query leaves it unset, and Check
    // then treats the axis's start as `assumedPosition`.
    if (askPosition && axis->Parent() && axis->Parent()->Enabled()) {
        qint32 pulses = 0;
        if (axis->QueryPosition(pulses)) a.position = pulses * a.stepPerPulse;
    }
    return a;
}

namespace RunPreview {

// Time of a move with a trapezoid or triangle speed profile: S is the start speed (at least 1), F
// the top speed (at least S), R the ramp time in ms. For example, with 1000 pulses, S=100, F=500
// and R=200, the ramp is 0.2 s, a=2000 and one ramp covers 60 pulses. That gives 0.4 + 880/500 =
// 2.16 s. At 100 pulses the speed never reaches F: v = √210000 ≈ 458, so the move takes about
// 0.358 s.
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
    // The value is rounded to the nearest whole multiple of the pulse size, with ties to even.
    const double nearest = VbConvert::RoundHalfEven(v / stepPerPulse) * stepPerPulse;
    const double off = std::fabs(nearest - v), scale = std::max(std::fabs(v), std::fabs(nearest));
    // A few units in the last place: that pulse, however it is written. Beyond 1e-13 of the
    // value: a text of 15 digits differs. Between the two the texts decide.
    if (off <= scale * 4 * std::numeric_limits<double>::epsilon()) return true;
    if (off > scale * 1e-13) return false;
    return ModCommon::IsWholePulses(v, stepPerPulse, nullptr);
}

QString travelText(const RunAxis& a) {
    // A missing bound leaves its side empty, e.g. "0～mm" when only the minimum is known.
    const QString lo = a.travelMin ? number(*a.travelMin) : QString();
    const QString hi = a.travelMax ? number(*a.travelMax) : QString();
    return lo + QStringLiteral("～") + hi + a.unit;
}

} // namespace

PreviewResult Check(const RunPlanPoints& plan, const Options& options) {
    using Kind = PreviewFailure::Kind;
    PreviewResult r;
    // Plan-level failures carry step -1, which Where reports as the plan itself.
    for (const QString& f : plan.planFailures)
        r.failures.push_back({-1, 0, false, f});
    if (!plan.tooLarge.isEmpty()) r.failures.push_back({-1, 0, false, plan.tooLarge, Kind::TooLarge});
    const size_t n = plan.axes.size();
    std::vector<double> at(n, std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> unusable(n, false);
    for (size_t k = 0; k < n; ++k) {
        const RunAxis& a = plan.axes[k];
        at[k] = a.position.value_or(a.assumedPosition);
        // A pulse size that is zero, negative or NaN marks the axis unusable. Its targets are then
        // checked only for being finite.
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
    // The route begins at the start positions, and each later corner is appended as moves happen.
    // `path` gets exactly one entry per step.
    r.route.push_back(at);
    for (size_t s = 0; s < plan.steps.size(); ++s) {
        const RunStep& step = plan.steps[s];
        if (step.isPoint) ++r.points;
        double moveTime = 0;
        int axisMoves = 0;
        for (const QString& why : step.failures)
            r.failures.push_back({int(s), step.number, step.isPoint, why});
        for (const QString& why : step.passedOver)
            r.failures.push_back({int(s), step.number, step.isPoint, why, Kind::PassedOver});
        for (const QString& why : step.warnings)
            r.warnings.push_back({int(s), step.number, step.isPoint, why});
        // An empty target means the axis does not move in this step. Axes beyond either list are
        // ignored.
        for (size_t k = 0; k < n && k < step.targets.size(); ++k) {
            if (!step.targets[k]) continue;
            const RunAxis& a = plan.axes[k];
            const double v = *step.targets[k];
            auto failure = [&](const QString& why, Kind kind = Kind::CannotRun) {
                r.failures.push_back(
                    {int(s), step.number, step.isPoint, a.name + QStringLiteral(": ") + why, kind});
            };
            // A non-finite target is reported with the step's text, if it has one. It leaves the
            // axis's tracked position unchanged.
            if (!std::isfinite(v)) {
                const QString text = step.texts.value(qsizetype(k));
                failure(text.isEmpty() ? QStringLiteral("数値ではありません。")
                                       : QStringLiteral("数値ではありません (%1)。").arg(text));
                continue;
            }
            if (unusable[k]) continue;
            const double exact = v / a.stepPerPulse;
            // A target whose pulse count is beyond the qint32 range cannot be driven, so it is
            // rejected before the rounding and travel checks.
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
            // Travel is checked only when the start is known or targets are absolute, with a 1e-9
            // tolerance at each bound.
            if ((a.position || a.absoluteTargets) &&
                ((a.travelMin && v < *a.travelMin - 1e-9) || (a.travelMax && v > *a.travelMax + 1e-9)))
                failure(QStringLiteral("%1%2 は移動範囲 (%3) の外です。").arg(number(v), a.unit, travelText(a)),
                        Kind::OutsideTravel);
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
                // Axes moving together take as long as the slowest, and the step counts as one
                // move and one route corner below.
                moveTime = std::max(moveTime, seconds);
            }
        }
        if (axisMoves > 0 && !plan.axesOneAfterAnother) {
            ++r.moves;
            moveTime += options.perMoveMs / 1000.0;
            r.route.push_back(at);
        }
        r.moveSeconds += moveTime;
        // Negative pauses and waits count as zero.
        r.waitSeconds += double(std::max<qint64>(0, step.pauseBeforeMs) + std::max<qint64>(0, step.waitAfterMs)) /
                         1000.0;
        if (step.waitsForOperator) ++r.operatorStops;
        r.path.push_back(at);
    }
    // When the plan was too large, the steps walked were only the corners. The totals are replaced
    // with the whole run's, and the per-move overhead is added for every move.
    if (!plan.tooLarge.isEmpty()) {
        // Only the corners were listed: the count and the time are those of the whole run.
        r.points = plan.whole.points;
        r.moves = plan.whole.moves;
        r.moveSeconds = plan.whole.moveSeconds + double(plan.whole.moves) * options.perMoveMs / 1000.0;
        r.waitSeconds = plan.whole.waitSeconds;
    }
    if (r.operatorStops > 0)
        r.notes << QStringLiteral("オペレータの操作を待つ行が %1 行あります (時間に含めていません)。")
                       .arg(r.operatorStops);
    return r;
}

// Names where a failure lies: the plan, a row, a point, or the move after a point.
QString Where(const RunPlanPoints& plan, const PreviewFailure& f) {
    if (f.step < 0) return QStringLiteral("計画");
    if (plan.numbersAreRows) return QStringLiteral("行 %1").arg(f.number);
    if (f.isPoint) return QStringLiteral("点 %1").arg(f.number);
    return QStringLiteral("点 %1 の後の移動").arg(f.number);
}

// Any CannotRun failure refuses the run, and then only those are listed. Otherwise every failure,
// of any other kind, is listed and the operator is asked. With no failures the decision keeps its
// default, and warnings are listed either way.
Verdict BeforeRun(const RunPlanPoints& plan, const Options& options) {
    using Kind = PreviewFailure::Kind;
    Verdict v;
    v.result = Check(plan, options);
    auto line = [&](const PreviewFailure& f) {
        QString reason = f.reason;
        // Line breaks inside a reason are flattened, because Message joins the reasons with CRLF,
        // one per line.
        reason.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        return Where(plan, f) + QStringLiteral(": ") + reason;
    };
    for (const PreviewFailure& f : v.result.failures)
        if (f.kind == Kind::CannotRun) v.reasons << line(f);
    if (!v.reasons.isEmpty()) {
        v.decision = Verdict::Decision::Refuse;
    } else {
        for (const PreviewFailure& f : v.result.failures)
            v.reasons << line(f);
        if (!v.reasons.isEmpty()) v.decision = Verdict::Decision::Ask;
    }
    for (const PreviewFailure& f : v.result.warnings)
        v.warnings << line(f);
    v.estimate = FormatDuration(v.result.totalSeconds());
    return v;
}

QString Verdict::Message() const {
    // A Go verdict has no message.
    if (decision == Decision::Go) return {};
    // A long list helps nobody in a box: the first few, and how many more the preview lists.
    constexpr qsizetype kShown = 10;
    auto listed = [](const QStringList& lines) {
        QString text = lines.mid(0, kShown).join(QStringLiteral("\r\n"));
        // E.g. 13 reasons show the first 10 and then a line naming 3 more.
        if (lines.size() > kShown)
            text += QStringLiteral("\r\n… ほか %1 件 (プレビューで確認できます)").arg(lines.size() - kShown);
        return text;
    };
    QString text;
    // A refusal ends with the list alone: no warnings, no estimate and no question.
    if (decision == Decision::Refuse) {
        text = QStringLiteral("実行できない箇所が %1 件あるため、駆動を開始できません。\r\n\r\n").arg(reasons.size()) +
               listed(reasons);
        return text;
    }
    text = QStringLiteral("実行前の確認で次の %1 件が見つかりました。\r\n\r\n").arg(reasons.size()) +
           listed(reasons);
    if (!warnings.isEmpty())
        text += QStringLiteral("\r\n\r\n実行時に何もしない命令:\r\n") + listed(warnings);
    text += QStringLiteral("\r\n\r\n所要時間の見積もり: ") + estimate +
            QStringLiteral("\r\n\r\nこのまま駆動を開始しますか？");
    return text;
}

bool Confirm(const Verdict& verdict, const QString& accepted) {
    switch (verdict.decision) {
    case Verdict::Decision::Go:
        return true;
    case Verdict::Decision::Refuse:
        Desktop().messageBox(verdict.Message(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    case Verdict::Decision::Ask:
        // A message that exactly matches `accepted` is taken as already answered Yes, so no box is
        // shown.
        if (!accepted.isEmpty() && verdict.Message() == accepted) return true;
        return Desktop().messageBox(verdict.Message(), IDesktop::Buttons::YesNo, IDesktop::Icon::Warning) ==
               IDesktop::Answer::Yes;
    }
    return false;
}

QString FormatDuration(double seconds) {
    // NaN, infinity and negative values all show as zero.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // The value is capped at 1e15 s so the count of tenths stays within qint64.
    seconds = std::min(seconds, 1e15); // tenths of it still fit a count
    const qint64 tenths = qint64(std::llround(seconds * 10));
    // The time is rounded to tenths first. For example, 3725.04 s gives 37250 tenths: h=1,
    // m=62%60=2, s=50/10=5.0, which reads "1時間 2分 5.0秒".
    const qint64 h = tenths / 36000, m = tenths / 600 % 60;
    const double s = double(tenths % 600) / 10;
    const QString sec = QString::number(s, 'f', 1) + QStringLiteral("秒");
    // A run of weeks is said in days: hours by the thousand are hard to take in.
    if (h >= 24) return QStringLiteral("%1日 %2時間 %3分 ").arg(h / 24).arg(h % 24).arg(m) + sec;
    if (h > 0) return QStringLiteral("%1時間 %2分 ").arg(h).arg(m) + sec;
    if (m > 0) return QStringLiteral("%1分 ").arg(m) + sec;
    return sec;
}

} // namespace RunPreview
