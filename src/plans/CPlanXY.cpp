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
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/rz80/CRZ80.h"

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

bool CPlanXY::Measure() {
    CRZ80* controller = nullptr;
    std::unique_ptr<IWaitWindow> wait;
    try {
        // Preparation. Whatever can refuse the run does so before anything moves.
        std::array<IAxis*, kSlots> axes{GetAxis(0), GetAxis(1)};
        if (!axes[0]) throw VbError(91, QStringLiteral("オブジェクト変数または With ブロック変数が設定されていません。"));
        if (IDevice* device = As<IDevice>(axes[0]->Parent()); device && device->ClassName() == QLatin1String("CRZ80"))
            controller = dynamic_cast<CRZ80*>(device);
        // A width the controller would refuse (one loaded from a file, say) is named as such,
        // rather than as the controller's silent refusal.
        if (controller && mTriggerOUT1Type == 1 && (mTriggerWidth < kMinTriggerWidth || mTriggerWidth > kMaxTriggerWidth)) {
            mErrMsg = QStringLiteral("[CPlanXY_Measure] トリガ幅(%1μ秒)が%2～%3μ秒の範囲に収まっていません。")
                          .arg(mTriggerWidth)
                          .arg(kMinTriggerWidth)
                          .arg(kMaxTriggerWidth);
            return false;
        }
        for (IAxis* a : axes)
            if (a) check(a->SetSpeedLevel(5), a);
        mAxesCount = axes[1] ? 2 : 1;
        // Where the run starts and ends. A query that fails is no position: taken as 0 it would
        // send the axes to 0 at the end of the run.
        std::array<qint32, kSlots> start{}, rowStart{}, pitchPulses{};
        for (int k = 0; k < mAxesCount; ++k) check(axes[k]->QueryPosition(start[k]), axes[k]);
        qint32 restoreWidth = 0;
        if (controller && mTriggerOUT1Type == 1) {
            const qint32 width = controller->GetTriggerWidth();
            // 0 is no width: the query failed.
            if (width == 0) throw operationFailed(controller->ErrMsg());
            if (width != mTriggerWidth) {
                restoreWidth = width;
                check(controller->SetTriggerWidth(mTriggerWidth), controller);
            }
        } else if (controller && mTriggerOUT1Type == 2) {
            check(controller->SetIOStatusEx(1, false), controller);
        }
        gCancelRequested = false;
        // A stop-all from here on ends the run as a cancel does, and nothing drives afterwards.
        const quint64 stops = StopAll::Count();
        double total = 1;
        for (int k = 0; k < mAxesCount; ++k) total = VbConvert::ToLong(total * (mRange[k] / mPitch[k] + 1));
        const qint32 points = static_cast<qint32>(total);
        qint32 done = 0;
        wait = Desktop().showWaitWindow();
        wait->setProgressRange(0, points);
        wait->setProgress(0);

        for (int k = 0; k < mAxesCount; ++k)
            if (mOffset[k] != 0) check(axes[k]->MoveByUnit(mOffset[k]), axes[k]);

        // The grid, row by row: X forward from the row start and back to it, Y once per row.
        for (int k = 0; k < mAxesCount; ++k) {
            check(axes[k]->QueryPosition(rowStart[k]), axes[k]);
            pitchPulses[k] = VbConvert::ToLong(mPitch[k] / axes[k]->StepPerPulse());
        }
        const qint32 cx = VbConvert::ToLong(mRange[0] / mPitch[0]);
        const qint32 cy = mAxesCount >= 2 ? VbConvert::ToLong(mRange[1] / mPitch[1]) : 0;
        bool firstPoint = true;
        for (qint32 i = 0; i <= cy && !cancelled(); ++i) {
            for (qint32 j = 0; j <= cx; ++j) {
                Desktop().doEvents();
                if (cancelled()) break;
                if (mStepStop && mStepStopWait > 0 && !firstPoint) waitMs(mStepStopWait);
                firstPoint = false;
                outputAtPoint(controller);
                ++done;
                wait->setStatus(QStringLiteral("%1 / %2 指示行").arg(done).arg(points));
                wait->setProgress(done);
                if (cancelled()) break;
                if (j < cx) check(axes[0]->Move(pitchPulses[0]), axes[0]);
            }
            if (cancelled()) break;
            check(axes[0]->MoveA(rowStart[0]), axes[0]);
            if (i < cy) check(axes[1]->Move(pitchPulses[1]), axes[1]);
        }

        // Back to where the run started (also after a cancel); not when the process is to end:
        // nobody would be there to see the return through, and the shutdown stops the axes.
        const bool ending = Termination::Requested();
        const bool stoppedAll = StopAll::Since(stops);
        if (!ending && !stoppedAll)
            for (int k = 0; k < mAxesCount; ++k)
                check(axes[k]->MoveA(start[k]), axes[k]);
        if (restoreWidth != 0) check(controller->SetTriggerWidth(restoreWidth), controller);
        if (controller && mTriggerOUT1Type == 2) check(controller->SetIOStatusEx(1, false), controller);
        if (ending) {
            mErrMsg = QStringLiteral("[CPlanXY_Measure] 終了の要求により計測を中断しました。");
            return false;
        }
        if (stoppedAll) {
            gCancelRequested = true;
            mErrMsg = QStringLiteral("[CPlanXY_Measure] 全軸停止により計測を中断しました。");
            return false;
        }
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
        size_t axes = 0, ranges = 0, pitches = 0, offsets = 0;
        while (!iFile.atEnd()) {
            const auto [key, value] = iFile.readPair();
            if (key == QLatin1String("[PlanEnd]")) break;
            if (key == QLatin1String("PlanAxis")) {
                if (axes < kSlots) {
                    IAxis* axis = gDevices ? gDevices->GetAxisObject(value.toText()) : nullptr;
                    mAxisIDs[axes] = axis ? axis->AxisID() : QString();
                }
                ++axes;
            } else if (key == QLatin1String("PlanRange")) {
                if (ranges < kSlots) mRange[ranges] = value.toDouble();
                ++ranges;
            } else if (key == QLatin1String("PlanPitch")) {
                if (pitches < kSlots) mPitch[pitches] = value.toDouble();
                ++pitches;
            } else if (key == QLatin1String("PlanOffset")) {
                if (offsets < kSlots) mOffset[offsets] = value.toDouble();
                ++offsets;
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
        }
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanXY_LoadFromFile"), e);
        return false;
    }
}

bool CPlanXY::SaveToFile(ConfigWriter& iFile) {
    try {
        for (size_t slot = 0; slot < kSlots; ++slot) {
            if (mAxisIDs[slot].isEmpty()) {
                iFile.writeText(QStringLiteral("PlanAxis"), QString());
                continue;
            }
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
