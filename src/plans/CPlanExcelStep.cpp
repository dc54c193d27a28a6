#include "CPlanExcelStep.h"

#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/IDevice.h"

#include <QFileInfo>

void CPlanExcelStep::SetAxesCount(qint32 vData) {
    if (vData < 0) throw VbError(VbError::InvalidCall);
    mAxisIDs = QStringList();
    for (qint32 i = 0; i < vData; ++i) mAxisIDs << QString();
}

IAxisExcel* CPlanExcelStep::GetAxis(qint32 vIndex) const {
    if (vIndex < 0 || vIndex >= mAxisIDs.size() || !gDevices) return nullptr;
    const QString& id = mAxisIDs.at(vIndex);
    return id.isEmpty() ? nullptr : gDevices->GetAxisExcelObject(id);
}

void CPlanExcelStep::SetAxis(qint32 vIndex, IAxisExcel* axis) {
    if (vIndex < 0 || vIndex >= mAxisIDs.size()) throw VbError(VbError::SubscriptOutOfRange);
    mAxisIDs[vIndex] = axis ? axis->AxisID() : QString();
}

void CPlanExcelStep::SetSijiFileName(const QString& v) {
    mSijiFileName = v;
    mDirty = true;
}

bool CPlanExcelStep::IsReady() const {
    try {
        if (mSijiFileName.isEmpty()) return false;
        for (qint32 i = 0; i < mAxisIDs.size(); ++i) {
            IAxisExcel* axis = GetAxis(i);
            if (!axis || !axis->ParentDevice() || !axis->ParentDevice()->Enabled()) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CPlanExcelStep::IsErr() {
    if (QFileInfo(mSijiFileName).isFile()) return false;
    mErrMsg = QStringLiteral("指示ファイルが見つかりません。\r\n") + mSijiFileName;
    return true;
}

QString CPlanExcelStep::PlanInfo() const { return QStringLiteral("●指示ﾌｧｲﾙ名\r\n") + mSijiFileName; }

QWidget* CPlanExcelStep::CreatePlanForm() { return WindowFactory::CreatePlanForm(this); }

IAxis* CPlanExcelStep::Axes(qint32 index) const { return As<IAxis>(GetAxis(index)); }

void CPlanExcelStep::ClearDeviceReference(const QString& strDeviceKey) {
    for (auto& id : mAxisIDs)
        if (!id.isEmpty() && id.left(id.indexOf(QLatin1String("->"))) == strDeviceKey) id.clear();
}

bool CPlanExcelStep::LoadFromFile(ConfigReader& iFile) {
    try {
        while (!iFile.atEnd()) {
            const auto [key, value] = iFile.readPair();
            if (key == QLatin1String("[PlanEnd]")) break;
            if (key == QLatin1String("PlanSijiFileName")) mSijiFileName = value.toText();
        }
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_LoadFromFile"), e);
        return false;
    }
}

bool CPlanExcelStep::SaveToFile(ConfigWriter& iFile) {
    try {
        iFile.writeText(QStringLiteral("PlanSijiFileName"), mSijiFileName);
        iFile.writeText(QStringLiteral("[PlanEnd]"), QString());
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_SaveToFile"), e);
        return false;
    }
}
