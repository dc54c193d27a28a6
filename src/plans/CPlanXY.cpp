#include "CPlanXY.h"

#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"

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
