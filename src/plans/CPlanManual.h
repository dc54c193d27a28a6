#pragma once

#include "IPlan.h"

#include <QPointer>
#include <QStringList>

#include <utility>
#include <vector>

class CWorksheet;

// The manual position plan: records the current positions of chosen axes into the sheet
// "座標指示" of a book, one row each time the operator asks. In teaching mode (ClassBehaviorMode
// 1) it builds the coordinate instruction sheet that the instruction-book step plan runs.
//
// The axes are held as axis references (Dev1->2), resolved through the registry on use. The plan
// is never the current plan of a configuration: it lives as long as its teaching window.
class CPlanManual : public IPlan {
public:
    static constexpr const char* kSheetName = "座標指示";
    static constexpr const char* kCommandHeading = "計測";

    CPlanManual() = default;
    ~CPlanManual() override;
    CPlanManual(const CPlanManual&) = delete;
    CPlanManual& operator=(const CPlanManual&) = delete;

    QString ErrMsg() const override { return mErrMsg; }
    bool IsDirty() const override { return mDirty; }

    qint32 ClassBehaviorMode() const { return mClassBehaviorMode; }
    void SetClassBehaviorMode(qint32 vData) { mClassBehaviorMode = vData; }

    qint32 AxesCount() const override { return static_cast<qint32>(mAxisIDs.size()); }
    // Appends the axis under its AxisID; an axis already listed stays where it is.
    void AxesAdd(IAxis* vobj);
    // By 1-based position or by AxisID; raises "subscript out of range" when there is none.
    void AxesRemove(qint32 index);
    void AxesRemove(const QString& axisID);
    void AxesRemoveAll();
    // By 1-based position or by AxisID; null when absent (or its controller was deleted).
    IAxis* Axes(qint32 index) const override;
    IAxis* Axes(const QString& axisID) const;
    const QStringList& AxisIDs() const { return mAxisIDs; }

    // Nothing adds instruments; the list is kept for the interface.
    qint32 MetersCount() const override { return static_cast<qint32>(mMeters.size()); }
    void MetersAdd(IMeter* vobj);
    void MetersRemove(const QString& key);
    void MetersRemoveAll();
    IMeter* Meters(const QString& indexKey) const override;

    // A full path or the new-book marker.
    QString ExcelFileName() const { return mExcelFileName; }
    void SetExcelFileName(const QString& vData);

    // At least one axis, every axis's controller connected, and a book named.
    bool IsReady() const;
    // What keeps IsReady false, for the operator; empty when ready.
    QString MissingForStart() const;
    // The output check: a named book that does not exist, or no book at all, is refused with a
    // warning box.
    static bool CheckOutputTargets(const QString& bookName);

    // Opens the book (a new one for the marker) and its sheet "座標指示", writes the headings
    // "name(unit)" per axis and "計測" in row 1 and selects A2.
    bool OpenDataSheet();
    // One recorded point: the position of each axis, in its unit, from the active cell of the
    // teaching sheet to the right; then the cell below is selected. Every position is read
    // before anything is written: a failed query writes nothing.
    bool FetchData();
    // Forgets the sheet and the instruments; the book stays open.
    void Terminate();
    // The sheet OpenDataSheet opened; null before, after Terminate, or when its book was closed.
    CWorksheet* DataSheet() const;

    QString ClassName() const override { return QStringLiteral("CPlanManual"); }
    QString Name() const override { return QStringLiteral("マニュアル・ポジション計測"); }
    QString PlanInfo() const override;
    QWidget* CreatePlanForm() override;
    void ClearDeviceReference(const QString& strDeviceKey) override;
    bool LoadFromFile(ConfigReader& iFile) override;
    bool SaveToFile(ConfigWriter& iFile) override;

private:
    qint32 mClassBehaviorMode = 0;
    QStringList mAxisIDs;
    std::vector<std::pair<QString, IMeter*>> mMeters;
    QString mExcelFileName;
    QPointer<CWorksheet> mDataSheet;
    bool mDirty = false;
    QString mErrMsg;
};
