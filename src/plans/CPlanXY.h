#pragma once

#include "IPlan.h"
#include "RunJournal.h"
#include "RunPreview.h"
#include "devices/UnreadValue.h"

#include <array>
#include <functional>

class CMeterRun;
class CRZ80;

// The index position plan: one or two axes stepped over a grid at a fixed pitch, with a pause and
// (on an RZ-80) a trigger pulse or an OUT1 pulse at each point, and back to where they started.
class CPlanXY : public IPlan {
public:
    static constexpr int kSlots = 2;
    // The trigger widths an RZ-80 takes, in microseconds.
    static constexpr qint32 kMinTriggerWidth = 10;
    static constexpr qint32 kMaxTriggerWidth = 100000;

    QString ErrMsg() const override { return mErrMsg; }
    bool IsDirty() const override { return mDirty; }

    // Slot 0 is the X axis (inner loop), slot 1 the Y axis. Raise SubscriptOutOfRange outside 0..1.
    IAxis* GetAxis(int slot) const;
    void SetAxis(int slot, IAxis* axis);
    QString AxisID(int slot) const;
    double Pitch(int slot) const;
    void SetPitch(int slot, double v);
    double Range(int slot) const;
    void SetRange(int slot, double v);
    double Offset(int slot) const;
    void SetOffset(int slot, double v);
    bool StepStop() const { return mStepStop; }
    void SetStepStop(bool v);
    qint32 StepStopWait() const { return mStepStopWait; }
    void SetStepStopWait(qint32 v);
    qint32 TriggerOUT1Type() const { return mTriggerOUT1Type; }
    void SetTriggerOUT1Type(qint32 v);
    qint32 TriggerWidth() const { return mTriggerWidth; }
    void SetTriggerWidth(qint32 v);
    qint32 TriggerAfterWait() const { return mTriggerAfterWait; }
    void SetTriggerAfterWait(qint32 v);
    qint32 OUT1Width() const { return mOUT1Width; }
    void SetOUT1Width(qint32 v);

    // Slot 0 holds an axis and every set slot's controller is connected.
    bool IsReady() const;
    // What keeps IsReady false, for the operator ("X軸が選ばれていません。"); empty when ready.
    QString MissingForStart() const;

    // What to do with the journal of an interrupted run of the same points: start from the first
    // point (the journal dropped), go on after its last finished point, or ask the operator
    // through the desktop.
    enum class Resume { FromStart, Continue, Ask };
    // Runs the grid, with its progress in the desktop's wait window. True when it ended normally
    // or was cancelled (gCancelRequested); false after an error, with ErrMsg. After an error the
    // axes are left where they are. With a configuration file, the run keeps its journal beside
    // it (RunJournal) until it completes.
    bool Measure(Resume resume = Resume::FromStart);
    // The instruments a run reads at each point, where the trigger fires (null: none). Whoever
    // sets it finishes it after the run.
    void SetMeterRun(CMeterRun* run) { mMeterRun = run; }
    // The points an interrupted run of these same points finished, from its journal (0 when
    // there is nothing to go on with).
    qint32 ResumablePoints() const;
    // What a run started now may do with the journal beside the configuration: nothing there, go
    // on after its last finished point, or refused with the reason (a journal that is not whole,
    // not of these points, or whose axes no longer stand where it left them). Asks the axes
    // where they stand.
    RunJournal::Verdict ResumeVerdict() const;
    // The journal as a run started with `resume` treats it (for Ask, through the desktop): what a
    // window decides before it starts the run.
    RunJournal::Decision DecideResume(Resume resume) const;
    // The point a resumed run went on from (1-based), 0 when the last run started from the first.
    qint32 ResumedFrom() const { return mResumedFrom; }
    // Why the journal could not be kept during the last run ("" when it was).
    QString JournalProblem() const { return mJournalProblem; }
    // Why the last run could not put the controller's trigger width back or switch OUT1 off
    // ("" when it could). Measure then returned false with it in ErrMsg, after the run's own
    // error; also after a cancel, which is otherwise no failure.
    QString OutputProblem() const { return mOutputProblem; }

    // The run as its steps, as Measure would drive them: the points in order, the returns at the
    // end of each row and to the start, with the pauses and output waits. Targets are in the axis
    // unit, counted from where the axes stand now when `askPositions` and they answer, else
    // from 0 (the same points wherever the axes stand: what the journal's fingerprint takes).
    RunPlanPoints RunPoints(bool askPositions) const;
    // The checks before a run (RunPreview::BeforeRun of its points, from where the run will
    // start: for a run that goes on after an interrupted one, where that one began). What every
    // start of the plan goes through first.
    RunPreview::Verdict RunChecks(Resume resume) const;

    QString ClassName() const override { return QStringLiteral("CPlanXY"); }
    QString Name() const override { return QStringLiteral("インデックス・ポジション"); }
    QString PlanInfo() const override;
    QWidget* CreatePlanForm() override;
    qint32 MetersCount() const override { return 0; }
    IMeter* Meters(const QString&) const override { return nullptr; }
    qint32 AxesCount() const override { return mAxesCount; }
    IAxis* Axes(qint32 index) const override;
    void ClearDeviceReference(const QString& strDeviceKey) override;
    // Reads the record; a value that cannot be read (or an axis that is not there) is passed over,
    // the others are read, and the operator is told which ones in a warning box.
    bool LoadFromFile(ConfigReader& iFile) override;
    // Writes the three lengths of every slot, also of an empty one, so that every reader finds
    // each slot's lengths after its axis line.
    bool SaveToFile(ConfigWriter& iFile) override;
    // The values the last load could not read.
    const QList<UnreadValue>& UnreadValues() const { return mUnread; }

private:
    static void checkSlot(int slot);
    // The run itself; Measure puts back what it changed on the output controller.
    bool runGrid(Resume resume);
    // What the run changed on the controller of its output, put back on every way out of the
    // run; "" when it went back, else why not.
    struct OutputChange {
        CRZ80* controller = nullptr;
        qint32 triggerWidth = 0; // the width to put back, 0 for none
        bool out1 = false;       // OUT1 to switch off
    };
    QString putOutputBack();
    // RunPoints, counted from `startPulses` (per slot) when given. With `visit`, the steps are
    // handed to it one by one (with the plan's axes as known so far) instead of listed.
    RunPlanPoints runPoints(bool askPositions, const std::vector<qint32>* startPulses,
                            const std::function<void(const RunPlanPoints&, const RunStep&)>& visit = {}) const;
    // RunJournal::Fingerprint(RunPoints(false)), worked out while the points are made, and the
    // number of points.
    QString pointsFingerprint(qint32* points = nullptr) const;
    // Whether positions (pulses) lie on the grid's way at or after the journal's last finished
    // point: where a run killed between two writes of its journal may have left the axes.
    bool onWayAfter(const RunJournal::Entry& entry, const std::vector<qint32>& now) const;
    // The run stands still at each point (a pause, the wait after an output), where its journal
    // is brought up to date.
    bool waitsAtEveryPoint() const;
    // A pause that lets window messages run (beyond 500 ms) and ends early on a cancel.
    // The longest rest of a pause of up to 500 ms between two looks at the window messages.
    static constexpr quint32 kShortPauseSliceMs = 100;
    static void waitMs(qint32 ms);
    void outputAtPoint(CRZ80* controller);
    // Why a journal that is whole and of these points still cannot be gone on with: its start,
    // origin and positions against the grid as set up now ("" when they fit).
    QString implausibleJournal(const RunJournal::Entry& entry) const;
    // The controller whose trigger or OUT1 a run uses: slot 0's, when it is an RZ-80.
    CRZ80* outputController() const;

    // Axes are held as their references (Dev1->2) and resolved through the registry each time,
    // so a deleted device never leaves a dangling axis behind.
    std::array<QString, kSlots> mAxisIDs;
    std::array<double, kSlots> mPitch{};
    std::array<double, kSlots> mRange{};
    std::array<double, kSlots> mOffset{};
    bool mStepStop = false;
    qint32 mStepStopWait = 100;
    qint32 mTriggerOUT1Type = 1;
    qint32 mTriggerWidth = 10;
    qint32 mTriggerAfterWait = 100;
    qint32 mOUT1Width = 100;
    qint32 mAxesCount = 0;
    qint32 mResumedFrom = 0;
    QString mJournalProblem;
    OutputChange mOutputChange;
    CMeterRun* mMeterRun = nullptr;
    QString mOutputProblem;
    bool mDirty = false;
    QString mErrMsg;
    QList<UnreadValue> mUnread;
};
