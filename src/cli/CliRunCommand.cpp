#include "CliRunCommand.h"

#include "CCliSession.h"
#include "CliPreviewCommands.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "plans/IExcelStepControl.h"

#include <QTextStream>

#include <poll.h>
#include <unistd.h>

namespace {

// The run window on a terminal: progress and messages on standard output, a pause resumed by
// Enter on standard input (or not held at all).
class CliRunControl : public IExcelStepControl {
public:
    CliRunControl(QTextStream& out, QTextStream& err, bool noPause)
        : mOut(out), mErr(err), mNoPause(noPause) {}

    bool flgReturn() const override {
        if (!mPaused) return false;
        if (mNoPause || mResume) return true;
        // A line on standard input resumes; nothing there yet leaves the pause as it is.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0) {
                // Nobody can answer any more: the run ends as a cancel would.
                mInputClosed = true;
                gCancelRequested = true;
                return false;
            }
            if (c == '\n') break;
            pollfd more{STDIN_FILENO, POLLIN, 0};
            if (::poll(&more, 1, 0) <= 0) return false;
        }
        mResume = true;
        return true;
    }
    void ShowMessage(const QString& strMsg) override {
        mOut << "message " << strMsg << '\n';
        mOut.flush();
        if (!mNoPause) {
            mErr << QStringLiteral("Enter キーで再開します。") << '\n';
            mErr.flush();
        }
        mPaused = true;
        mResume = false;
    }
    void HideMessage() override {
        mPaused = false;
        mResume = false;
    }
    void ShowWaitTime(int iTime) override {
        mOut << "wait " << iTime << '\n';
        mOut.flush();
    }
    void RefreshWaitTime(int) override {}
    void ShowStatus(const QString& text) override {
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // "3 / 5 指示行" → "3 / 5".
        QString progress = lines.value(0);
        progress.remove(QStringLiteral(" 指示行"));
        mOut << progress << '\n';
        mOut.flush();
        if (lines.size() > 1 && lines.at(1) != mLastSkip) {
            mLastSkip = lines.at(1);
            mErr << mLastSkip << '\n';
            mErr.flush();
        }
    }
    void ShowPositionAll() override {}

    bool InputClosed() const { return mInputClosed; }

private:
    QTextStream& mOut;
    QTextStream& mErr;
    bool mNoPause;
    bool mPaused = false;
    mutable bool mResume = false;
    mutable bool mInputClosed = false;
    QString mLastSkip;
};

bool runExcelStep(CCliSession& s, CPlanExcelStep& plan, bool noPause, bool resume) {
    plan.SetDriveAxesFromRegistry();
    if (plan.AxesCount() == 0)
        return s.fail(QStringLiteral("run: 駆動軸がありません。機器を登録してください。"));
    if (plan.IsErr()) return s.fail(plan.ErrMsg());
    if (!plan.IsReady())
        return s.fail(QStringLiteral("run: 軸が設定されていないか、機器が接続されていません。"));
    if (!plan.StartDrive()) {
        plan.Terminate();
        return s.fail(plan.ErrMsg());
    }
    CliRunControl control(s.out(), s.err(), noPause);
    const bool ok = plan.ContinuousDrive(control, resume ? CPlanExcelStep::Resume::Continue
                                                         : CPlanExcelStep::Resume::FromStart);
    if (!plan.JournalProblem().isEmpty())
        s.err() << QStringLiteral("run: 再開用の記録を書けませんでした: ") << plan.JournalProblem() << '\n';
    if (plan.ResumedFrom() > 0) s.out() << "resumed from row " << plan.ResumedFrom() << '\n';
    const qint32 reached = plan.CurrentPoint();
    plan.Terminate();
    if (gCancelRequested || Termination::Pending()) {
        // Like the run window's 中止: the run ends at a row, and nothing drives the axes back.
        s.err() << QStringLiteral("実行を中止しました (%1 / %2 指示行)。軸は止まった位置のままです。")
                       .arg(reached)
                       .arg(plan.TotalPoint())
                << '\n';
        s.err().flush();
        if (control.InputClosed())
            return s.fail(QStringLiteral("run: 標準入力が閉じられたため、一時停止から再開できません。"));
        return false;
    }
    if (!ok) {
        // The row the run stopped at is not finished: a --resume starts with it.
        if (plan.FailedRow() > 0)
            s.err() << QStringLiteral("run: %1 / %2 指示行 (シートの %3 行目) で止まりました。")
                           .arg(plan.FailedRow())
                           .arg(plan.TotalPoint())
                           .arg(plan.FailedRow() + 1)
                    << '\n';
        return s.fail(plan.ErrMsg());
    }
    s.out() << "ran " << plan.TotalPoint() << " rows\n";
    return true;
}

bool runPlan(CCliSession& s, const QString& name, const QStringList& a) {
    // One option at most: --no-pause (STOP and MSG do not wait), --resume (an interrupted run
    // goes on after its last finished point or row; without it a run starts from its first) or
    // --dry-run.
    const bool noPause = a.size() == 1 && a.at(0) == QLatin1String("--no-pause");
    const bool resume = a.size() == 1 && a.at(0) == QLatin1String("--resume");
    // --dry-run: the run looked at without moving anything, as preview does.
    if (a.size() == 1 && a.at(0) == QLatin1String("--dry-run")) return PreviewCurrentPlan(s, name);
    if (!a.isEmpty() && !noPause && !resume)
        return s.fail(
            name +
            QStringLiteral(": 引数は --no-pause、--resume、--dry-run のどれか一つだけが指定できます。"));
    IPlan* plan = gSystem->GetCurrentPlan();
    if (auto* step = dynamic_cast<CPlanExcelStep*>(plan)) {
        return runExcelStep(s, *step, noPause, resume);
    }
    auto* xy = dynamic_cast<CPlanXY*>(plan);
    if (!xy)
        return s.fail(name + QStringLiteral(": この計画はここでは実行できません: ") +
                      (plan ? plan->ClassName() : QString()));
    if (!xy->IsReady())
        return s.fail(name + QStringLiteral(": 軸が設定されていないか、機器が接続されていません。"));
    const bool ok = xy->Measure(resume ? CPlanXY::Resume::Continue : CPlanXY::Resume::FromStart);
    if (!xy->JournalProblem().isEmpty())
        s.err() << name << QStringLiteral(": 再開用の記録を書けませんでした: ") << xy->JournalProblem() << '\n';
    if (!ok) return s.fail(xy->ErrMsg());
    if (xy->ResumedFrom() > 0) s.out() << "resumed from point " << xy->ResumedFrom() << '\n';
    s.out() << "measured " << xy->AxesCount() << " axes\n";
    return true;
}

} // namespace

void AddRunCommand(CCliSession& session) {
    for (const QString& name : {QStringLiteral("run"), QStringLiteral("measure")})
        session.addCommand(name,
                           [&session, name](const QStringList& a) { return runPlan(session, name, a); });
}
