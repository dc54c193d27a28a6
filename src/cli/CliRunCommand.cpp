#include "CliRunCommand.h"

#include "CCliSession.h"
#include "CliPreviewCommands.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "app/VbConvert.h"
#include "devices/IAxis.h"
#include "devices/IMeter.h"
#include "meters/CMeterRun.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "plans/IExcelStepControl.h"
#include "plans/RunPreview.h"
#include "spreadsheet/ResultsBook.h"

#include <QDir>
#include <QFile>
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

// The checks before a run, as the windows make them: a run that cannot run is refused with every
// reason; points outside the stage's travel, a run too large to check or rows the run would pass
// over run only with --force. Warnings (commands that do nothing) are printed and the run goes on.
bool checkBeforeRun(CCliSession& s, const QString& name, const RunPreview::Verdict& v, bool force) {
    for (const QString& w : v.warnings)
        s.err() << name << QStringLiteral(": 警告: ") << w << '\n';
    using Decision = RunPreview::Verdict::Decision;
    if (v.decision == Decision::Go) return true;
    for (const QString& reason : v.reasons)
        s.err() << name << ": " << reason << '\n';
    if (v.decision == Decision::Refuse)
        return s.fail(name + QStringLiteral(": 実行できない箇所が %1 件あるため、実行しません。").arg(v.reasons.size()));
    if (!force)
        return s.fail(name + QStringLiteral(": 移動範囲の外に出る点、確認しきれないほど大きな実行、または"
                                            "飛ばされる行があります (見積もり %1)。"
                                            "それでも実行するには --force を付けてください。")
                                 .arg(v.estimate));
    s.err() << name << QStringLiteral(": --force により実行します (見積もり %1)。").arg(v.estimate) << '\n';
    s.err().flush();
    return true;
}

bool runExcelStep(CCliSession& s, const QString& name, CPlanExcelStep& plan, bool noPause, bool resume,
                  bool force) {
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
    // The book as the run will read it, now that the start found it sound.
    if (!checkBeforeRun(s, name, plan.RunChecks(), force)) {
        plan.Terminate();
        return false;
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
            s.err() << name
                    << QStringLiteral(": %1 / %2 指示行 (シートの %3 行目) で止まりました。")
                           .arg(plan.FailedRow())
                           .arg(plan.TotalPoint())
                           .arg(plan.FailedRow() + 1)
                    << '\n';
        return s.fail(plan.ErrMsg());
    }
    s.out() << "ran " << plan.TotalPoint() << " rows\n";
    return true;
}

// The index run with its instruments: every ready instrument is read at each point, each point's
// values printed ("point N X Y values V..."), and with --results the table kept in FILE.
bool measureXY(CCliSession& s, const QString& name, CPlanXY& xy, CPlanXY::Resume how, const CMeterRun::Options& options) {
    for (IMeter* m : CMeterRun::NotReadyMeters())
        s.err() << name << QStringLiteral(": 計測器 %1 は接続されていないため読みません。").arg(m->Key()) << '\n';
    QList<IAxis*> axes;
    for (int slot = 0; slot < CPlanXY::kSlots; ++slot)
        if (IAxis* a = xy.GetAxis(slot)) axes << a;
    CMeterRun meters(CMeterRun::EnabledMeters(), axes, options);
    const bool reading = !meters.Meters().isEmpty() || !options.resultsFile.isEmpty();
    if (reading) {
        meters.SetRowSink([&s](qint32 point, const QList<double>& positions, const QList<std::optional<double>>& values) {
            QTextStream& out = s.out();
            out << "point " << point;
            for (double p : positions) out << ' ' << VbConvert::FormatNumberExact(p);
            out << " values";
            for (const auto& v : values) out << ' ' << (v ? VbConvert::FormatNumberExact(*v) : QStringLiteral("-"));
            out << '\n';
            out.flush();
        });
        xy.SetMeterRun(&meters);
    }
    const bool ok = xy.Measure(how);
    xy.SetMeterRun(nullptr);
    meters.Finish();
    if (meters.MissingCount() > 0)
        s.err() << name << QStringLiteral(": 計測器の値が %1 回読めず、空欄として記録しました。最初の理由: ").arg(meters.MissingCount())
                << meters.FirstMissingReason() << '\n';
    return ok;
}

bool runPlan(CCliSession& s, const QString& name, const QStringList& a) {
    // One option at most of --no-pause (STOP and MSG do not wait), --resume (an interrupted run
    // goes on after its last finished point or row; without it a run starts from its first) and
    // --dry-run; --force besides (what the checks before the run would only ask about runs all
    // the same).
    QStringList options = a;
    const bool force = options.removeAll(QStringLiteral("--force")) > 0;
    // --results FILE: the index run's table of positions and instrument values; --record-missing:
    // a failed reading is kept as an empty value instead of ending the run.
    CMeterRun::Options meterOptions;
    meterOptions.recordMissing = options.removeAll(QStringLiteral("--record-missing")) > 0;
    if (const qsizetype at = options.indexOf(QStringLiteral("--results")); at >= 0) {
        if (at + 1 >= options.size()) return s.fail(name + QStringLiteral(": --results には結果ファイル名を指定してください。"));
        meterOptions.resultsFile = QDir::current().absoluteFilePath(options.at(at + 1));
        options.remove(at, 2);
    }
    // --book FILE.xlsx: the results table also as a book (sheet 測定結果), made when the run ends.
    QString book;
    if (const qsizetype at = options.indexOf(QStringLiteral("--book")); at >= 0) {
        if (at + 1 >= options.size() || meterOptions.resultsFile.isEmpty())
            return s.fail(name + QStringLiteral(": --book には結果ブックのファイル名と --results の指定が必要です。"));
        book = QDir::current().absoluteFilePath(options.at(at + 1));
        options.remove(at, 2);
    }
    const bool noPause = options.size() == 1 && options.at(0) == QLatin1String("--no-pause");
    const bool resume = options.size() == 1 && options.at(0) == QLatin1String("--resume");
    // --dry-run: the run looked at without moving anything, as preview does.
    const bool dryRun = options.size() == 1 && options.at(0) == QLatin1String("--dry-run");
    if ((!options.isEmpty() && !noPause && !resume && !dryRun) || (dryRun && force))
        return s.fail(name + QStringLiteral(": 引数は --no-pause、--resume、--dry-run のどれか一つだけが指定できます"
                                            " (--no-pause、--resume には --force も付けられます)。"));
    if (dryRun) return PreviewCurrentPlan(s, name);
    IPlan* plan = gSystem->GetCurrentPlan();
    if (auto* step = dynamic_cast<CPlanExcelStep*>(plan)) {
        if (!meterOptions.resultsFile.isEmpty())
            return s.fail(name + QStringLiteral(": --results はインデックス・ポジションの計測でだけ使えます。"));
        return runExcelStep(s, name, *step, noPause, resume, force);
    }
    auto* xy = dynamic_cast<CPlanXY*>(plan);
    if (!xy)
        return s.fail(name + QStringLiteral(": この計画はここでは実行できません: ") +
                      (plan ? plan->ClassName() : QString()));
    if (!xy->IsReady())
        return s.fail(name + QStringLiteral(": 軸が設定されていないか、機器が接続されていません。"));
    const CPlanXY::Resume how = resume ? CPlanXY::Resume::Continue : CPlanXY::Resume::FromStart;
    if (!checkBeforeRun(s, name, xy->RunChecks(how), force)) return false;
    const bool ok = measureXY(s, name, *xy, how, meterOptions);
    // Also after a failed run: the book holds the points the table kept.
    if (!book.isEmpty() && QFile::exists(meterOptions.resultsFile)) {
        QString why;
        if (!ResultsBook::WriteFromCsv(meterOptions.resultsFile, book, &why)) {
            if (ok) return s.fail(name + QStringLiteral(": ") + why);
            s.err() << name << ": " << why << '\n';
        } else {
            s.out() << "book " << book << '\n';
        }
    }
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
