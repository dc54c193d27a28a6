#pragma once

#include "IPlan.h"
#include "RunPreview.h"
#include "spreadsheet/CWorksheet.h"

#include <QPointer>
#include <QStringList>
#include <QVector>

#include <QVariant>

#include <memory>
#include <vector>

namespace RunJournal {
class Keeper;
struct Entry;
}

class CWorkCoordinates;
class IAxisExcel;
class IExcelStepControl;

// The instruction-book step plan: drives axes through the rows of a coordinate instruction book
// (the sheet "座標指示"; row 1 headings, then one row per instruction: a cell per drive axis and
// a command cell), row by row or all rows in turn, optionally in a work coordinate system.
//
//     plan.SetAxesCount(2); plan.SetAxis(0, x); plan.SetAxis(1, y);
//     if (!plan.IsErr() && plan.StartDrive()) { plan.MoveNext(); ...; plan.Terminate(); }
class CPlanExcelStep : public IPlan {
public:
    static const QString kSheetName;
    static const QString kPauseText;

    CPlanExcelStep();
    ~CPlanExcelStep() override;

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

    // The drive axes the registry gives, in slot order: none without devices, axes 1 and 2 of
    // the one device, or axes 1 and 2 of the first two devices (4 axes).
    static QList<IAxisExcel*> RegistryDriveAxes();
    // SetAxesCount and the slots as RegistryDriveAxes gives them.
    void SetDriveAxesFromRegistry();

    // A book is named and every slot holds an axis whose controller is connected.
    bool IsReady() const;
    // What keeps IsReady false, for the operator; empty when ready.
    QString MissingForStart() const;
    // True (with the message in ErrMsg) when the book named is not there.
    bool IsErr();

    // true: a new, empty work coordinate system replaces any other; false: none.
    void SetUseWorkCoord(bool vData);
    CWorkCoordinates* CoordTranslator() const { return mCoord.get(); }
    // 0 at the start, 1..TotalPoint on an instruction row.
    qint32 CurrentPoint() const { return mCurrentRow - 1; }
    qint32 TotalPoint() const { return mTotalPoint; }
    // The sheet being stepped through; null before StartDrive, after Terminate, or when the
    // operator closed its book.
    CWorksheet* InstructionSheet() const { return mSheet; }

    // Opens the book and its sheet, checks the table against the drive axes and notes where
    // the axes stand. False with ErrMsg; nothing moves.
    bool StartDrive();
    // The row moves; each leaves the axes on the row it names. False with ErrMsg when the row
    // could not be driven (the sheet is gone, an axis failed). A work-coordinate row holding a
    // text that is no coordinate moves nothing and leaves its reason in RowMessage.
    bool MoveToActiveRow();
    bool MoveNext();
    bool MovePrevious();
    bool MoveFirst();
    // Every row in turn from the first, with the commands of the command column; ends early on
    // gCancelRequested (or a request to end the process). True when it ran to its end or was
    // cancelled; false with ErrMsg after an error (the axes stay where they are).
    //
    // With a configuration file, the run keeps a journal beside it (RunJournal) after each
    // finished row until it completes; an interrupted run of the same rows can then go on with
    // the row after the last finished one: without asking (Continue), after the operator's Yes
    // through the desktop (Ask), or not at all (FromStart, the journal dropped).
    enum class Resume { FromStart, Continue, Ask };
    bool ContinuousDrive(IExcelStepControl& control, Resume resume = Resume::FromStart);
    // The row a resumed run went on from (1-based instruction row), 0 when the last run started
    // from the first.
    qint32 ResumedFrom() const { return mResumedFrom; }
    // Why the journal could not be kept during the last run ("" when it was).
    QString JournalProblem() const { return mJournalProblem; }
    // Back to the positions the axes had at StartDrive; current row 1.
    bool ReturnToStartPoint();
    // Closes the book (asking about changes) and the spreadsheet program when nothing else is
    // open. False when the operator cancelled at the save question (or the save failed): the
    // book and the sheet stay as they were. Other errors are ignored.
    bool Terminate();

    // The run as its steps, one per instruction row, without moving anything: the targets of
    // the axis cells in the axis unit (through the work coordinate system where one is used),
    // the waits and operator stops of the command cell, and what the run could not drive. The
    // book is the one open in the workbook window as it stands, otherwise read from its file.
    // Positions are asked only when `askPositions` and the controllers are connected.
    RunPlanPoints RunPoints(bool askPositions) const;

    // The checks before a run of the whole book (RunPreview::BeforeRun of RunPoints, positions
    // asked of connected controllers): what every start of the rows goes through first.
    RunPreview::Verdict RunChecks() const;

    // The instruction row (1-based, as CurrentPoint counts) that the last row move or continuous
    // run failed at, 0 when it did not fail there.
    qint32 FailedRow() const { return mFailedRow; }
    // The last ContinuousDrive broke off (cancel, stop-all, a request to end) before its last row
    // was finished; CurrentPoint is the row it was on.
    bool Interrupted() const { return mInterrupted; }

    // Why the row driven last moved nothing, "" when it was driven.
    QString RowMessage() const { return mRowMessage; }
    // The reasons of the rows the last continuous run skipped, in order.
    const QStringList& SkippedRows() const { return mSkippedRows; }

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
    // Drives to sheet row r: selects its first cell, then the axis cells. Raises VbError.
    void driveRow(qint32 r);
    void setRow(qint32 r);
    // Runs the commands of the command cell of row r.
    void runCommands(qint32 r, IExcelStepControl& control);
    void pause(IExcelStepControl& control, const QString& text);
    void waitSeconds(qint64 seconds, IExcelStepControl& control);
    IAxisExcel* driveAxis(qint32 slot) const;
    bool rowMove(const QString& operation, qint32 row);
    // Of the book's rows as the run reads them (every cell of the table) and the drive axes.
    QString rowsFingerprint() const;
    // Whether every axis stands (pulses) on a cell of its column in the journal's last finished
    // row or a later one: where a run killed between two writes of its journal may have left it.
    bool onWayAfter(const RunJournal::Entry& entry, const std::vector<qint32>& now) const;

    QString mSijiFileName;
    // Held as axis references (Dev1->2), resolved through the registry on use.
    QStringList mAxisIDs;
    bool mDirty = false;
    QString mErrMsg;
    std::unique_ptr<CWorkCoordinates> mCoord;
    QPointer<CWorksheet> mSheet;
    QVector<qint32> mStart;
    qint32 mTotalPoint = 0;
    qint32 mColumns = 0;
    qint32 mCurrentRow = 1;
    QString mRowMessage;
    QStringList mSkippedRows;
    qint32 mResumedFrom = 0;
    QString mJournalProblem;
    qint32 mFailedRow = 0;
    bool mInterrupted = false;
    // Per drive axis: where the last row's cell left it (unit), invalid where it moved nothing or
    // was not read back.
    std::vector<QVariant> mRowPositions;
    // The journal of the run under way, for the commands that wait.
    RunJournal::Keeper* mKeeper = nullptr;
};
