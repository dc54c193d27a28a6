#pragma once

#include "IPlan.h"

#include <QStringList>

class IAxisExcel;

// The instruction-book step plan: drives axes through the rows of a coordinate instruction book.
// This class holds its settings and its record; runs come with the plan window.
class CPlanExcelStep : public IPlan {
public:
    QString ErrMsg() const override { return mErrMsg; }
    bool IsDirty() const override { return mDirty; }

    // Creates the drive-axis slots anew, all empty.
    void SetAxesCount(qint32 vData);
    // Slot 0..AxesCount-1; null for an empty slot or a bad index.
    IAxisExcel* GetAxis(qint32 vIndex) const;
    // An object without the instruction-book view leaves the slot empty. Raises
    // SubscriptOutOfRange for a bad index.
    void SetAxis(qint32 vIndex, IAxisExcel* axis);
    QString SijiFileName() const { return mSijiFileName; }
    void SetSijiFileName(const QString& v);

    // A book is named and every slot holds an axis whose controller is connected.
    bool IsReady() const;
    // True (with the message in ErrMsg) when the book named is not there.
    bool IsErr();

    QString ClassName() const override { return QStringLiteral("CPlanExcelStep"); }
    QString Name() const override { return QStringLiteral("Excelポジション・ステップ実行"); }
    QString PlanInfo() const override;
    QWidget* CreatePlanForm() override;
    qint32 MetersCount() const override { return 0; }
    IMeter* Meters(const QString&) const override { return nullptr; }
    qint32 AxesCount() const override { return static_cast<qint32>(mAxisIDs.size()); }
    IAxis* Axes(qint32 index) const override;
    void ClearDeviceReference(const QString& strDeviceKey) override;
    bool LoadFromFile(ConfigReader& iFile) override;
    bool SaveToFile(ConfigWriter& iFile) override;

private:
    QString mSijiFileName;
    // Held as axis references (Dev1->2), resolved through the registry on use.
    QStringList mAxisIDs;
    bool mDirty = false;
    QString mErrMsg;
};
