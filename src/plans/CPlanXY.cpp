#include "CPlanXY.h"

#include "app/Termination.h"
#include "motion/StopAll.h"

#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "devices/ModDevice.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/RecordValues.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/rz80/CRZ80.h"
#include "meters/CMeterRun.h"
#include "RunJournal.h"
#include "app/ModCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include <QRegularExpression>

void CPlanXY::checkSlot(int slot) {
    if (slot < 0 || slot >= kSlots) throw VbError(VbError::SubscriptOutOfRange);
}

IAxis* CPlanXY::GetAxis(int slot) const {
    checkSlot(slot);
    const QString& id = mAxisIDs[static_cast<size_t>(slot)];
    return id.isEmpty() || !gDevices ? nullptr : gDevices->GetAxisObject(id);
}

void CPlanXY::SetAxis(int slot, IAxis* axis) {
    checkSlot(slot);
    mAxisIDs[static_cast<size_t>(slot)] = axis ? axis->AxisID() : QString();
    mDirty = true;
}

QString CPlanXY::AxisID(int slot) const {
    checkSlot(slot);
    return mAxisIDs[static_cast<size_t>(slot)];
}

#define CPLANXY_SLOT_PROPERTY(Getter, Setter, member)                                                              \
    double CPlanXY::Getter(int slot) const {                                                                       \
        checkSlot(slot);                                                                                           \
        return member[static_cast<size_t>(slot)];                                                                  \
    }                                                                                                              \
    void CPlanXY::Setter(int slot, double v) {                                                                     \
        checkSlot(slot);                                                                                           \
        member[static_cast<size_t>(slot)] = v;                                                                     \
        mDirty = true;                                                                                             \
    }
CPLANXY_SLOT_PROPERTY(Pitch, SetPitch, mPitch)
CPLANXY_SLOT_PROPERTY(Range, SetRange, mRange)
CPLANXY_SLOT_PROPERTY(Offset, SetOffset, mOffset)
#undef CPLANXY_SLOT_PROPERTY

void CPlanXY::SetStepStop(bool v) {
    mStepStop = v;
    mDirty = true;
}
void CPlanXY::SetStepStopWait(qint32 v) {
    mStepStopWait = v;
    mDirty = true;
}
void CPlanXY::SetTriggerOUT1Type(qint32 v) {
    mTriggerOUT1Type = v;
    mDirty = true;
}
void CPlanXY::SetTriggerWidth(qint32 v) {
    mTriggerWidth = v;
    mDirty = true;
}
void CPlanXY::SetTriggerAfterWait(qint32 v) {
    mTriggerAfterWait = v;
    mDirty = true;
}
void CPlanXY::SetOUT1Width(qint32 v) {
    mOUT1Width = v;
    mDirty = true;
}

bool CPlanXY::IsReady() const {
    if (!GetAxis(0)) return false;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (mAxisIDs[static_cast<size_t>(slot)].isEmpty()) continue;
        IAxis* axis = GetAxis(slot);
        if (!axis || !axis->Parent() || !axis->Parent()->Enabled()) return false;
    }
    return true;
}

QString CPlanXY::MissingForStart() const {
    static const char* const kSlotNames[] = {"X軸", "Y軸"};
    if (mAxisIDs[0].isEmpty()) return QStringLiteral("X軸が選ばれていません。");
    for (int slot = 0; slot < kSlots; ++slot) {
        if (mAxisIDs[static_cast<size_t>(slot)].isEmpty()) continue;
        const QString name = QString::fromUtf8(kSlotNames[slot]);
        IAxis* axis = GetAxis(slot);
        if (!axis || !axis->Parent()) return name + QStringLiteral("の軸が登録されていません。");
        if (!axis->Parent()->Enabled())
            return name + QStringLiteral("のコントローラ (") + ModDevice::GetDeviceLabel(As<IDevice>(axis->Parent())) +
                   QStringLiteral(") が接続されていません。");
    }
    return {};
}

QString CPlanXY::PlanInfo() const {
    using VbConvert::FormatNumber;
    QStringList lines;
    lines << QStringLiteral("●使用軸");
    for (int slot = 0; slot < kSlots; ++slot) {
        IAxis* axis = GetAxis(slot);
        if (!axis) continue;
        const QString unit = axis->Unit();
        const auto i = static_cast<size_t>(slot);
        lines << axis->Name();
        lines << QStringLiteral("   範囲:") + FormatNumber(mRange[i]) + unit + QStringLiteral("  ﾋﾟｯﾁ:") +
                     FormatNumber(mPitch[i]) + unit;
        lines << QStringLiteral("   ｵﾌｾｯﾄ値:") + FormatNumber(mOffset[i]) + unit;
    }
    lines << QString();
    if (mStepStop) {
        lines << QStringLiteral("●軸一時停止処理　する");
        lines << QStringLiteral("　一時停止時間：") + QString::number(mStepStopWait) + QStringLiteral(" ミリ秒");
    } else {
        lines << QStringLiteral("●軸一時停止処理　しない");
    }
    lines << QString();
    switch (mTriggerOUT1Type) {
    case 0: lines << QStringLiteral("●トリガ出力・OUT1のON/OFF なし"); break;
    case 1:
        lines << QStringLiteral("●トリガ出力");
        lines << QStringLiteral("　トリガ幅：") + QString::number(mTriggerWidth) + QStringLiteral(" μ秒");
        lines << QStringLiteral("　出力後の待機時間：") + QString::number(mTriggerAfterWait) + QStringLiteral(" ミリ秒");
        break;
    case 2:
        lines << QStringLiteral("●OUT1のON/OFF");
        lines << QStringLiteral("　OUT1のON時間：") + FormatNumber(mOUT1Width / 1000.0) + QStringLiteral(" 秒");
        break;
    default: break;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QWidget* CPlanXY::CreatePlanForm() { return WindowFactory::CreatePlanForm(this); }

namespace {

// An axis or controller operation that failed ends the run: its "[Class_Op] n:desc" becomes the
// run's error.
VbError operationFailed(const QString& errMsg) {
    static const QRegularExpression form(QStringLiteral("^\\[[^\\]]*\\] (-?\\d+):(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(errMsg);
    if (m.hasMatch()) return VbError(m.captured(1).toInt(), m.captured(2));
    return VbError(51, errMsg); // an empty message gets the standard description
}

void check(bool ok, const IAxis* axis) {
    if (!ok) throw operationFailed(axis->ErrMsg());
}

void check(bool ok, const CRZ80* controller) {
    if (!ok) throw operationFailed(controller->ErrMsg());
}

} // namespace

namespace {
// A cancel from the wait window, or a request to end the process, which ends the run as a
// cancel does.
bool cancelled() {
    if (Termination::Requested()) gCancelRequested = true;
    return gCancelRequested;
}
} // namespace

void CPlanXY::waitMs(qint32 ms) {
    if (ms <= 0) return;
    // A short pause rests in pieces of kShortPauseSliceMs, a long one in pieces of 10 ms; window
    // messages run between them, so that a stop-all (or a cancel) pressed meanwhile acts within the
    // windows' refresh period rather than after the whole pause.
    const quint32 slice = ms <= 500 ? kShortPauseSliceMs : 10;
    const quint32 start = Desktop().tickCount();
    for (bool first = true;; first = false) {
        if (!first || ms > 500) {
            Desktop().doEvents();
            if (cancelled()) return;
        }
        const quint32 elapsed = Desktop().tickCount() - start;
        if (elapsed >= static_cast<quint32>(ms)) return;
        // Rest between looks so that a long pause costs no processor time.
        Desktop().sleep(static_cast<int>(qMin<quint32>(slice, static_cast<quint32>(ms) - elapsed)));
    }
}

void CPlanXY::outputAtPoint(CRZ80* controller) {
    if (!controller) return;
    if (mTriggerOUT1Type == 1) {
        check(controller->TriggerOut(), controller);
        if (mTriggerAfterWait > 0) waitMs(mTriggerAfterWait);
    } else if (mTriggerOUT1Type == 2) {
        check(controller->SetIOStatusEx(1, true), controller);
        waitMs(mOUT1Width);
        check(controller->SetIOStatusEx(1, false), controller);
    }
}

CRZ80* CPlanXY::outputController() const {
    IAxis* x = GetAxis(0);
    if (!x) return nullptr;
    if (IDevice* device = As<IDevice>(x->Parent()); device && device->ClassName() == QLatin1String("CRZ80"))
        return dynamic_cast<CRZ80*>(device);
    return nullptr;
}

RunPlanPoints CPlanXY::RunPoints(bool askPositions) const { return runPoints(askPositions, nullptr); }

namespace {
constexpr double kMaxPoints = 2147483647.0;
// Beyond this many points a preview lists only the corners of the raster: nobody reads a list
// of millions, and the list alone would take the memory of a small machine.
constexpr double kMaxListedPoints = 5e6;

// "1,000,000,001", whatever the locale.
QString grouped(qint64 n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}
} // namespace

RunPlanPoints CPlanXY::runPoints(bool askPositions, const std::vector<qint32>* startPulses,
                                 const std::function<void(const RunPlanPoints&, const RunStep&)>& visit) const {
    using VbConvert::FormatNumber;
    RunPlanPoints r;
    r.planClass = ClassName();
    std::array<IAxis*, kSlots> axes{GetAxis(0), GetAxis(1)};
    if (!axes[0]) {
        r.planFailures << QStringLiteral("X軸は必須です。");
        return r;
    }
    const int count = axes[1] ? 2 : 1;
    std::array<qint32, kSlots> steps{};
    double total = 1;
    for (int k = 0; k < count; ++k) {
        const bool given = startPulses && size_t(k) < startPulses->size();
        r.axes.push_back(RunAxis::From(axes[k], 5, askPositions && !given));
        RunAxis& a = r.axes.back();
        if (given) a.position = (*startPulses)[size_t(k)] * a.stepPerPulse;
        a.assumedPosition = 0; // the grid is counted from where the axes stand
        const auto i = static_cast<size_t>(k);
        const QString name = a.name;
        if (!(mPitch[i] > 0)) {
            r.planFailures << name + QStringLiteral(": 移動ピッチが 0 以下です。");
            continue;
        }
        if (mRange[i] < mPitch[i]) {
            r.planFailures << name + QStringLiteral(": 移動範囲が移動ピッチより小さくなっています。");
            continue;
        }
        // The run steps by the pitch in whole pulses and moves the offset in whole pulses: a
        // length between pulses would be rounded (a pitch under half a pulse to no move at all).
        if (a.stepPerPulse > 0) {
            const struct {
                const char* what;
                double value;
            } lengths[] = {{"移動ピッチ", mPitch[i]}, {"オフセット値", mOffset[i]}};
            for (const auto& l : lengths) {
                const QString what = QString::fromUtf8(l.what);
                const double pulses = l.value / a.stepPerPulse;
                if (std::fabs(pulses) > kMaxPoints) {
                    r.planFailures << name + QStringLiteral(": %1 %2%3 はパルス数の範囲 (32ビット) を超えています。")
                                                 .arg(what, FormatNumber(l.value), a.unit);
                } else if (l.value != 0 && VbConvert::RoundHalfEven(pulses) == 0) {
                    r.planFailures << name + QStringLiteral(": %1 %2%3 は 0 パルスです (1パルスあたりの移動量 %4%3)。")
                                                 .arg(what, FormatNumber(l.value), a.unit, FormatNumber(a.stepPerPulse));
                } else if (!ModCommon::IsWholePulses(l.value, a.stepPerPulse, nullptr)) {
                    r.planFailures << name + QStringLiteral(": %1 %2%3 は1パルスあたりの移動量 %4%3 の整数倍ではありません。")
                                                 .arg(what, FormatNumber(l.value), a.unit, FormatNumber(a.stepPerPulse));
                }
            }
        }
        if (mRange[i] / mPitch[i] + 1 > kMaxPoints) {
            r.planFailures << QStringLiteral("移動点数が多過ぎます。最大点数は 2,147,483,647 点です。");
            continue;
        }
        if (!ModCommon::IsWholePulses(mRange[i], mPitch[i], nullptr))
            r.planFailures << name + QStringLiteral(": 移動範囲 %1 が移動ピッチ %2 で割り切れません。")
                                         .arg(FormatNumber(mRange[i]), FormatNumber(mPitch[i]));
        steps[i] = VbConvert::ToLong(mRange[i] / mPitch[i]);
        total *= steps[i] + 1.0;
    }
    if (r.planFailures.isEmpty() && total > kMaxPoints)
        r.planFailures << QStringLiteral("移動点数が多過ぎます。最大点数は 2,147,483,647 点です。");
    if (!r.planFailures.isEmpty()) return r;

    CRZ80* controller = outputController();
    qint32 outputWait = 0;
    if (controller && mTriggerOUT1Type == 1) outputWait = std::max(0, mTriggerAfterWait);
    if (controller && mTriggerOUT1Type == 2) outputWait = std::max(0, mOUT1Width);
    const qint32 pause = mStepStop ? std::max(0, mStepStopWait) : 0;
    std::array<double, kSlots> start{}, origin{};
    for (int k = 0; k < count; ++k) start[k] = r.axes[k].position.value_or(0.0);
    // With a visitor, each step is handed over once the next one is made (its fields all set)
    // rather than kept: a raster of millions of points is gone through in the room of one.
    std::optional<RunStep> held;
    auto move = [&](int k, double target, bool isPoint, int number) {
        RunStep s;
        s.isPoint = isPoint;
        s.number = number;
        s.targets.resize(size_t(count));
        if (k >= 0) s.targets[size_t(k)] = target;
        if (visit) {
            if (held) visit(r, *held);
            held = std::move(s);
            return &*held;
        }
        r.steps.push_back(std::move(s));
        return &r.steps.back();
    };
    auto handOverLast = [&] {
        if (held) visit(r, *held);
        held.reset();
    };
    for (int k = 0; k < count; ++k) {
        origin[k] = start[k] + mOffset[size_t(k)];
        if (mOffset[size_t(k)] != 0) move(k, origin[k], false, 0);
    }
    const qint32 cx = steps[0], cy = count >= 2 ? steps[1] : 0;
    if (total > kMaxListedPoints) {
        // Too many to list: the corners of the raster stand for it (they are its extent, what
        // the travel is checked against), and its time is worked out from its shape.
        const qint64 points = qint64(cx + 1) * (cy + 1);
        r.tooLarge = QStringLiteral("移動点数が多過ぎるため、各点を確認できません (%1 点)。").arg(grouped(points));
        const std::array<std::pair<qint32, qint32>, 4> corners{
            {{0, 0}, {cx, 0}, {0, cy}, {cx, cy}}};
        for (const auto& [j, i] : corners) {
            if (count < 2 && i > 0) continue;
            RunStep* s = move(0, origin[0] + j * mPitch[0], true, int(qint64(i) * (cx + 1) + j + 1));
            if (count >= 2) s->targets[1] = origin[1] + i * mPitch[1];
        }
        for (int k = 0; k < count; ++k) move(k, start[k], false, int(points));
        RunPlanPoints::Whole& w = r.whole;
        w.points = points;
        auto seconds = [&](int k, double length) {
            const RunAxis& a = r.axes[size_t(k)];
            return a.stepPerPulse > 0 ? RunPreview::MoveSeconds(length / a.stepPerPulse, a.S, a.F, a.R) : 0.0;
        };
        // Per row: cx steps of X and X back to the row start; Y steps between the rows.
        w.moves = qint64(cx + 1) * (cy + 1);
        w.moveSeconds = double(cy + 1) * (cx * seconds(0, mPitch[0]) + seconds(0, cx * mPitch[0]));
        if (count >= 2) w.moveSeconds += cy * seconds(1, mPitch[1]);
        w.moves += cy;
        for (int k = 0; k < count; ++k) {
            const double back = origin[k] + (k == 1 ? cy * mPitch[1] : 0.0) - start[k];
            if (mOffset[size_t(k)] != 0) {
                ++w.moves;
                w.moveSeconds += seconds(k, mOffset[size_t(k)]);
            }
            ++w.moves;
            w.moveSeconds += seconds(k, back);
        }
        w.waitSeconds = (double(points) * outputWait + double(points - 1) * pause) / 1000.0;
        handOverLast();
        return r;
    }
    // A step per point, a row's way back, the offsets and the way back to the start.
    if (!visit) r.steps.reserve(size_t(total) + size_t(cy) + 1 + 2 * size_t(count));
    int number = 0;
    for (qint32 i = 0; i <= cy; ++i) {
        for (qint32 j = 0; j <= cx; ++j) {
            ++number;
            // The first point of a row after the first is reached by the Y step; every other one
            // by an X step, the very first by none.
            RunStep* s = j > 0   ? move(0, origin[0] + j * mPitch[0], true, number)
                         : i > 0 ? move(1, origin[1] + i * mPitch[1], true, number)
                                 : move(-1, 0, true, number);
            if (pause > 0 && number > 1) s->pauseBeforeMs = pause;
            s->waitAfterMs = outputWait;
        }
        move(0, origin[0], false, number);
    }
    for (int k = 0; k < count; ++k) move(k, start[k], false, number);
    handOverLast();
    return r;
}

QString CPlanXY::pointsFingerprint(qint32* points) const {
    std::optional<RunJournal::FingerprintBuilder> fingerprint;
    qint32 counted = 0;
    const RunPlanPoints shape = runPoints(false, nullptr, [&](const RunPlanPoints& plan, const RunStep& s) {
        // The axes are all known before the first step is made.
        if (!fingerprint) fingerprint.emplace(plan);
        if (!s.isPoint) return;
        ++counted;
        fingerprint->point(s);
    });
    if (!fingerprint) fingerprint.emplace(shape);
    // A raster too large to list is fingerprinted by its corners; its run counts every point.
    if (points) *points = shape.tooLarge.isEmpty() ? counted : qint32(shape.whole.points);
    return fingerprint->result();
}

RunPreview::Verdict CPlanXY::RunChecks(Resume resume) const {
    // A run that goes on after an interrupted one drives the grid of that run, from where it
    // began; any other run starts from where the axes stand now.
    if (resume != Resume::FromStart) {
        const RunJournal::Verdict v = ResumeVerdict();
        if (v.kind == RunJournal::Verdict::Kind::Resumable)
            return RunPreview::BeforeRun(runPoints(false, &v.entry.start));
    }
    return RunPreview::BeforeRun(runPoints(true, nullptr));
}

QString CPlanXY::implausibleJournal(const RunJournal::Entry& e) const {
    for (int k = 0; k < kSlots && size_t(k) < e.start.size(); ++k) {
        IAxis* axis = GetAxis(k);
        if (!axis) return QStringLiteral("駆動軸が設定されていません。");
        const auto i = size_t(k);
        const double pulse = axis->StepPerPulse();
        // The run's origin is where the offset move from its start ended.
        const qint64 offset = VbConvert::ToLong(mOffset[i] / pulse);
        if (std::llabs(qint64(e.origin[i]) - e.start[i] - offset) > 1)
            return QStringLiteral("再開用の記録の%1の点の基準位置 (origin=%2) が、開始位置 (start=%3) と"
                                  "オフセット (%4 パルス) に合いません。")
                .arg(axis->Name())
                .arg(e.origin[i])
                .arg(e.start[i])
                .arg(offset);
        // Every point and every position the run passes lies between its start and the grid's far
        // end; the far end must be a 32-bit pulse count.
        const qint64 far = qint64(e.origin[i]) + qint64(VbConvert::ToLong(mRange[i] / mPitch[i])) *
                                                      VbConvert::ToLong(mPitch[i] / pulse);
        const qint64 lo = std::min({qint64(e.start[i]), qint64(e.origin[i]), far}) - 1;
        const qint64 hi = std::max({qint64(e.start[i]), qint64(e.origin[i]), far}) + 1;
        if (far < std::numeric_limits<qint32>::min() || far > std::numeric_limits<qint32>::max())
            return QStringLiteral("再開用の記録の%1の点が、32 ビットのパルス数の範囲を超えます。").arg(axis->Name());
        if (e.at[i] < lo || e.at[i] > hi || e.to[i] < lo || e.to[i] > hi)
            return QStringLiteral("再開用の記録の%1の位置 (at=%2, to=%3) が、開始位置と点の範囲 (%4～%5) の外です。")
                .arg(axis->Name())
                .arg(e.at[i])
                .arg(e.to[i])
                .arg(lo + 1)
                .arg(hi - 1);
    }
    return QString();
}

RunJournal::Verdict CPlanXY::ResumeVerdict() const {
    const QString journal = gSystem ? RunJournal::PathFor(gSystem->CurrentFile()) : QString();
    std::vector<IAxis*> axes;
    for (int k = 0; k < kSlots; ++k)
        if (IAxis* a = GetAxis(k)) axes.push_back(a);
    if (journal.isEmpty() || axes.empty()) return {};
    RunJournal::Expected x;
    x.planClass = ClassName();
    x.fingerprint = pointsFingerprint(&x.total);
    x.axes = axes.size();
    x.withOrigin = true;
    return RunJournal::Examine(
        journal, x, axes, [this](const RunJournal::Entry& e) { return implausibleJournal(e); },
        [this](const RunJournal::Entry& e, const std::vector<qint32>& now) { return onWayAfter(e, now); });
}

bool CPlanXY::waitsAtEveryPoint() const {
    if (mStepStop && mStepStopWait > 0) return true;
    return outputController() && ((mTriggerOUT1Type == 1 && mTriggerAfterWait > 0) || mTriggerOUT1Type == 2);
}

bool CPlanXY::onWayAfter(const RunJournal::Entry& e, const std::vector<qint32>& now) const {
    const size_t count = std::min(now.size(), e.origin.size());
    if (count == 0 || count > size_t(kSlots) || e.done < 1) return false;
    // A run that waits at every point brings the journal up to date before each wait: it is never
    // more than the motion to its `to` behind.
    if (waitsAtEveryPoint()) return false;
    // The grid's steps along each axis, as the run counts them: which step a position stands on
    // (within a pulse), or none.
    std::array<qint32, kSlots> at{};
    std::array<qint32, kSlots> last{};
    for (size_t k = 0; k < count; ++k) {
        IAxis* axis = GetAxis(int(k));
        if (!axis || !(mPitch[k] > 0) || axis->StepPerPulse() == 0) return false;
        const qint64 pitch = VbConvert::ToLong(mPitch[k] / axis->StepPerPulse());
        if (pitch == 0) return false;
        last[k] = VbConvert::ToLong(mRange[k] / mPitch[k]);
        const qint64 off = qint64(now[k]) - e.origin[k];
        const qint64 step = (off + (off >= 0 ? 1 : -1) * std::llabs(pitch) / 2) / pitch;
        if (step < 0 || step > last[k] || std::llabs(off - step * pitch) > 1) return false;
        at[k] = qint32(step);
    }
    const qint64 perRow = qint64(last[0]) + 1;
    const qint64 finished = qint64(e.done) - 1; // the last finished point, counted from 0
    const qint64 point = (count >= 2 ? qint64(at[1]) : 0) * perRow + at[0];
    // A point at or after the last finished one, or the start of a row at or after its row (the
    // way back along X comes before the step to the next row).
    return point >= finished || (at[0] == 0 && count >= 2 && at[1] >= finished / perRow);
}

RunJournal::Decision CPlanXY::DecideResume(Resume resume) const {
    const QString journal = gSystem ? RunJournal::PathFor(gSystem->CurrentFile()) : QString();
    if (journal.isEmpty()) return {};
    const RunJournal::Mode mode = resume == Resume::FromStart  ? RunJournal::Mode::FromStart
                                  : resume == Resume::Continue ? RunJournal::Mode::Continue
                                                               : RunJournal::Mode::Ask;
    return RunJournal::Decide(journal, mode, [this] { return ResumeVerdict(); });
}

qint32 CPlanXY::ResumablePoints() const {
    try {
        const RunJournal::Verdict v = ResumeVerdict();
        return v.kind == RunJournal::Verdict::Kind::Resumable ? v.entry.done : 0;
    } catch (const std::exception&) {
        return 0; // a plan that cannot even list its points has nothing to go on with
    }
}

bool CPlanXY::Measure(Resume resume) {
    mOutputChange = {};
    mOutputProblem.clear();
    const bool ok = runGrid(resume);
    // What the run changed on the controller goes back however the run ended: completed,
    // cancelled, stopped by a stop-all, ended by a request to end the process, or failed.
    mOutputProblem = putOutputBack();
    if (mOutputProblem.isEmpty()) return ok;
    // The run's own error stays first.
    mErrMsg = ok ? mOutputProblem : mErrMsg + QStringLiteral("\r\n") + mOutputProblem;
    return false;
}

QString CPlanXY::putOutputBack() {
    const OutputChange change = std::exchange(mOutputChange, OutputChange{});
    CRZ80* rz = change.controller;
    if (!rz) return {};
    // A controller whose line went down takes nothing: what was sent would go nowhere.
    const bool connected = rz->Enabled();
    auto why = [&] { return connected ? rz->ErrMsg() : QStringLiteral("機器との接続が切れています。"); };
    QStringList problems;
    if (change.triggerWidth != 0 && (!connected || !rz->SetTriggerWidth(change.triggerWidth)))
        problems << QStringLiteral("[CPlanXY_Measure] トリガ幅を元の %1μ秒に戻せませんでした。%2")
                        .arg(change.triggerWidth)
                        .arg(why());
    if (change.out1 && (!connected || !rz->SetIOStatusEx(1, false)))
        problems << QStringLiteral("[CPlanXY_Measure] OUT1 を OFF にできませんでした。%1").arg(why());
    return problems.join(QStringLiteral("\r\n"));
}

bool CPlanXY::runGrid(Resume resume) {
    CRZ80* controller = nullptr;
    std::unique_ptr<IWaitWindow> wait;
    mResumedFrom = 0;
    mJournalProblem.clear();
    try {
        // Preparation. Whatever can refuse the run does so before anything moves.
        std::array<IAxis*, kSlots> axes{GetAxis(0), GetAxis(1)};
        if (!axes[0]) throw VbError(91, QStringLiteral("オブジェクト変数または With ブロック変数が設定されていません。"));
        controller = outputController();
        // A width the controller would refuse (one loaded from a file, say) is named as such,
        // rather than as the controller's silent refusal.
        if (controller && mTriggerOUT1Type == 1 && (mTriggerWidth < kMinTriggerWidth || mTriggerWidth > kMaxTriggerWidth)) {
            mErrMsg = QStringLiteral("[CPlanXY_Measure] トリガ幅(%1μ秒)が%2～%3μ秒の範囲に収まっていません。")
                          .arg(mTriggerWidth)
                          .arg(kMinTriggerWidth)
                          .arg(kMaxTriggerWidth);
            return false;
        }
        const int axesCount = axes[1] ? 2 : 1;

        // An interrupted run of the same points can go on where it stopped; otherwise, or when
        // the operator declines, its journal goes. A journal that does not check out refuses the
        // run before anything moves, unless the operator chose to start over.
        const QString journal = gSystem ? RunJournal::PathFor(gSystem->CurrentFile()) : QString();
        RunJournal::Entry entry;
        entry.planClass = ClassName();
        bool resuming = false;
        if (!journal.isEmpty()) {
            const RunJournal::Decision d = DecideResume(resume);
            if (!d.run && d.refusal.isEmpty()) {
                gCancelRequested = true; // the operator declined both: nothing runs
                return true;
            }
            if (!d.run) {
                mErrMsg = QStringLiteral("[CPlanXY_Measure] ") + RunJournal::Refusal(d.refusal);
                return false;
            }
            resuming = d.resume;
            if (resuming)
                entry = d.entry;
            else
                entry.fingerprint = pointsFingerprint();
        }

        for (IAxis* a : axes)
            if (a) check(a->SetSpeedLevel(5), a);
        mAxesCount = axesCount;
        // Where the run starts and ends. A query that fails is no position: taken as 0 it would
        // send the axes to 0 at the end of the run. A resumed run returns to where the
        // interrupted one began.
        std::array<qint32, kSlots> start{}, rowStart{}, pitchPulses{};
        if (resuming)
            for (int k = 0; k < mAxesCount; ++k) start[k] = entry.start[size_t(k)];
        else
            for (int k = 0; k < mAxesCount; ++k) check(axes[k]->QueryPosition(start[k]), axes[k]);
        if (controller && mTriggerOUT1Type == 1) {
            const qint32 width = controller->GetTriggerWidth();
            // 0 is no width: the query failed.
            if (width == 0) throw operationFailed(controller->ErrMsg());
            if (width != mTriggerWidth) {
                // Put back afterwards even when setting it fails half-way.
                mOutputChange = {controller, width, false};
                check(controller->SetTriggerWidth(mTriggerWidth), controller);
            }
        } else if (controller && mTriggerOUT1Type == 2) {
            check(controller->SetIOStatusEx(1, false), controller);
            mOutputChange = {controller, 0, true};
        }
        gCancelRequested = false;
        // A stop-all from here on ends the run as a cancel does, and nothing drives afterwards.
        const quint64 stops = StopAll::Count();
        double total = 1;
        for (int k = 0; k < mAxesCount; ++k) total = VbConvert::ToLong(total * (mRange[k] / mPitch[k] + 1));
        const qint32 points = static_cast<qint32>(total);
        qint32 done = resuming ? entry.done : 0;
        wait = Desktop().showWaitWindow();
        wait->setProgressRange(0, points);
        wait->setProgress(done);

        for (int k = 0; k < mAxesCount; ++k)
            pitchPulses[k] = VbConvert::ToLong(mPitch[k] / axes[k]->StepPerPulse());
        const qint32 cx = VbConvert::ToLong(mRange[0] / mPitch[0]);
        const qint32 cy = mAxesCount >= 2 ? VbConvert::ToLong(mRange[1] / mPitch[1]) : 0;
        qint32 i0 = 0, j0 = 0;
        // Where the axes stand (pulses) after the run's last motion: what the journal records.
        std::array<qint32, kSlots> here{};
        if (resuming) {
            // Straight to the point after the last finished one, from the grid's own origin.
            for (int k = 0; k < mAxesCount; ++k) rowStart[k] = entry.origin[size_t(k)];
            i0 = std::min(done / (cx + 1), cy + 1);
            j0 = done % (cx + 1);
            if (i0 <= cy) {
                if (mAxesCount >= 2) check(axes[1]->MoveA(rowStart[1] + i0 * pitchPulses[1]), axes[1]);
                check(axes[0]->MoveA(rowStart[0] + j0 * pitchPulses[0]), axes[0]);
            }
            here = {rowStart[0] + j0 * pitchPulses[0], rowStart[1] + i0 * pitchPulses[1]};
            mResumedFrom = done + 1;
        } else {
            for (int k = 0; k < mAxesCount; ++k)
                if (mOffset[k] != 0) check(axes[k]->MoveByUnit(mOffset[k]), axes[k]);
            // The grid, row by row: X forward from the row start and back to it, Y once per row.
            for (int k = 0; k < mAxesCount; ++k) check(axes[k]->QueryPosition(rowStart[k]), axes[k]);
            here = rowStart;
        }
        entry.total = points;
        entry.start.assign(start.begin(), start.begin() + mAxesCount);
        entry.origin.assign(rowStart.begin(), rowStart.begin() + mAxesCount);
        // The first reason a write failed is kept for the caller; every way out of the run
        // (an error included) leaves the journal written and flushed.
        RunJournal::Keeper keeper(journal, [this](const std::exception& e) {
            if (mJournalProblem.isEmpty()) mJournalProblem = FormatOperationError(QStringLiteral("CPlanXY_Measure"), e);
        });
        // `to`: where the motion that follows leaves the axes, so that a run cut off after it
        // (in the pause before the next point, say) is found where it left them.
        auto keepJournal = [&](const std::array<qint32, kSlots>& to) {
            if (journal.isEmpty()) return;
            entry.done = done;
            entry.at.assign(here.begin(), here.begin() + mAxesCount);
            entry.to.assign(to.begin(), to.begin() + mAxesCount);
            keeper.keep(entry);
        };
        // The run stands still for a while at each point: the journal is brought up to date first.
        const bool waitsAtPoint = waitsAtEveryPoint();

        bool firstPoint = true;
        for (qint32 i = i0; i <= cy && !cancelled(); ++i) {
            for (qint32 j = (i == i0 ? j0 : 0); j <= cx; ++j) {
                Desktop().doEvents();
                if (cancelled()) break;
                if (mStepStop && mStepStopWait > 0 && !firstPoint) {
                    keeper.flush();
                    waitMs(mStepStopWait);
                }
                firstPoint = false;
                if (waitsAtPoint) keeper.flush();
                outputAtPoint(controller);
                if (mMeterRun && !mMeterRun->AtPoint(done + 1)) throw operationFailed(mMeterRun->ErrMsg());
                ++done;
                // The next point along the row, or the row's return and the step to the next row.
                keepJournal(j < cx ? std::array<qint32, kSlots>{here[0] + pitchPulses[0], here[1]}
                                   : std::array<qint32, kSlots>{rowStart[0], i < cy ? here[1] + pitchPulses[1] : here[1]});
                wait->setStatus(QStringLiteral("%1 / %2 指示行").arg(done).arg(points));
                wait->setProgress(done);
                if (cancelled()) break;
                if (j < cx) {
                    check(axes[0]->Move(pitchPulses[0]), axes[0]);
                    here[0] += pitchPulses[0];
                }
            }
            if (cancelled()) break;
            check(axes[0]->MoveA(rowStart[0]), axes[0]);
            here[0] = rowStart[0];
            if (i < cy) {
                check(axes[1]->Move(pitchPulses[1]), axes[1]);
                here[1] += pitchPulses[1];
            }
        }
        const bool interrupted = cancelled();
        // A cancelled run goes back to its start (below); the journal says that the axes may be
        // found there as well as where they stand now.
        if (interrupted && done > 0 && done < points) keepJournal(start);
        // Where the run stops going, the journal is written and flushed before anything else.
        keeper.settle();

        // Back to where the run started (also after a cancel); not when the process is to end:
        // nobody would be there to see the return through, and the shutdown stops the axes.
        const bool ending = Termination::Requested();
        const bool stoppedAll = StopAll::Since(stops);
        if (!ending && !stoppedAll)
            for (int k = 0; k < mAxesCount; ++k)
                check(axes[k]->MoveA(start[k]), axes[k]);
        if (ending) {
            mErrMsg = QStringLiteral("[CPlanXY_Measure] 終了の要求により計測を中断しました。");
            return false;
        }
        if (stoppedAll) {
            gCancelRequested = true;
            mErrMsg = QStringLiteral("[CPlanXY_Measure] 全軸停止により計測を中断しました。");
            return false;
        }
        // A completed run leaves nothing to resume, nor does one cancelled after its last point;
        // a run cancelled before keeps its journal.
        if (!interrupted || done >= points) keeper.finish();
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanXY_Measure"), e);
        return false;
    }
}

IAxis* CPlanXY::Axes(qint32 index) const { return GetAxis(index); }

void CPlanXY::ClearDeviceReference(const QString& strDeviceKey) {
    for (auto& id : mAxisIDs) {
        if (id.isEmpty()) continue;
        if (id.left(id.indexOf(QLatin1String("->"))) == strDeviceKey) {
            id.clear();
            mDirty = true;
        }
    }
}

bool CPlanXY::LoadFromFile(ConfigReader& iFile) {
    try {
        mUnread.clear();
        // Range, pitch and offset lines belong to the slot of the axis line before them, where
        // every writer puts them; a slot whose axis line was written alone (by older saves of an
        // empty slot) keeps its lengths. Lines before any axis line count on their own from slot
        // 0, and a second value for the same slot, or one after a third axis line, is passed over.
        int axisLines = 0;
        std::array<size_t, 3> unplaced{0, 0, 0};
        std::array<std::array<bool, kSlots>, 3> taken{};
        auto length = [&](size_t list, std::array<double, kSlots>& field, const ConfigValue& value) {
            const size_t slot = axisLines > 0 ? static_cast<size_t>(axisLines - 1) : unplaced[list]++;
            if (slot >= kSlots || taken[list][slot]) return;
            taken[list][slot] = true;
            field[slot] = value.toDouble();
        };
        while (!iFile.atEnd()) {
            const ConfigReader::Pair pair = iFile.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[PlanEnd]")) break;
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("PlanAxis")) {
                    const size_t slot = static_cast<size_t>(axisLines++);
                    if (slot >= kSlots) return;
                    const QString id = value.toText();
                    IAxis* axis = gDevices ? gDevices->GetAxisObject(id) : nullptr;
                    mAxisIDs[slot] = axis ? axis->AxisID() : QString();
                    // A reference to an axis that is not there would be saved as an empty slot.
                    if (!axis && !id.isEmpty()) mUnread.append({QString(), key, RecordValues::FieldText(value)});
                } else if (key == QLatin1String("PlanRange")) {
                    length(0, mRange, value);
                } else if (key == QLatin1String("PlanPitch")) {
                    length(1, mPitch, value);
                } else if (key == QLatin1String("PlanOffset")) {
                    length(2, mOffset, value);
                } else if (key == QLatin1String("PlanStepStop")) {
                    mStepStop = value.toBool();
                } else if (key == QLatin1String("PlanStepStopWait")) {
                    mStepStopWait = value.toLong();
                } else if (key == QLatin1String("PlanTriggerOUT1Type")) {
                    mTriggerOUT1Type = value.toLong();
                } else if (key == QLatin1String("PlanTriggerWidth")) {
                    mTriggerWidth = value.toLong();
                } else if (key == QLatin1String("PlanTriggerAfterWait")) {
                    mTriggerAfterWait = value.toLong();
                } else if (key == QLatin1String("PlanOUT1Width")) {
                    mOUT1Width = value.toLong();
                }
            });
        }
        mUnread = RecordValues::Within(Name(), mUnread);
        mDirty = false;
        if (!mUnread.isEmpty())
            Desktop().messageBox(RecordValues::WarningText(mUnread), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanXY_LoadFromFile"), e);
        return false;
    }
}

bool CPlanXY::SaveToFile(ConfigWriter& iFile) {
    try {
        // An empty slot writes its lengths too: a reader that counts each kind of line on its
        // own (the older program's) then finds the next slot's lengths in their place.
        for (size_t slot = 0; slot < kSlots; ++slot) {
            iFile.writeText(QStringLiteral("PlanAxis"), mAxisIDs[slot]);
            iFile.writeDouble(QStringLiteral("PlanRange"), mRange[slot]);
            iFile.writeDouble(QStringLiteral("PlanPitch"), mPitch[slot]);
            iFile.writeDouble(QStringLiteral("PlanOffset"), mOffset[slot]);
        }
        iFile.writeBool(QStringLiteral("PlanStepStop"), mStepStop);
        iFile.writeLong(QStringLiteral("PlanStepStopWait"), mStepStopWait);
        iFile.writeLong(QStringLiteral("PlanTriggerOUT1Type"), mTriggerOUT1Type);
        iFile.writeLong(QStringLiteral("PlanTriggerWidth"), mTriggerWidth);
        iFile.writeLong(QStringLiteral("PlanTriggerAfterWait"), mTriggerAfterWait);
        iFile.writeLong(QStringLiteral("PlanOUT1Width"), mOUT1Width);
        iFile.writeText(QStringLiteral("[PlanEnd]"), QString());
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanXY_SaveToFile"), e);
        return false;
    }
}
