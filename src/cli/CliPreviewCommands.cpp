/*
 * Checks and times the current plan's run without moving anything, and prints the result as keyed
 * lines. Only CPlanXY and CPlanExcelStep plans are handled: each supplies RunPlanPoints, and
 * RunPreview::Check turns them into counts, failures, warnings, notes and time estimates. The
 * caller gets false when any failure was found. AddPreviewCommands registers it as preview, and
 * the name argument lets other commands reuse it with their own name in messages.
 */
#include "CliPreviewCommands.h"

#include "CCliSession.h"
#include "app/CSystem.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "plans/RunPreview.h"

#include <QTextStream>

bool PreviewCurrentPlan(CCliSession& session, const QString& name) {
    IPlan* plan = gSystem->GetCurrentPlan();
    auto* xy = dynamic_cast<CPlanXY*>(plan);
    auto* step = dynamic_cast<CPlanExcelStep*>(plan);
    // A missing plan also ends here, printed with an empty class name.
    if (!xy && !step)
        return session.fail(name + QStringLiteral(": この計画はここでは確認できません: ") +
                            (plan ? plan->ClassName() : QString()));
    // Positions only from connected controllers: the travel is checked from where the axes
    // stand, and nothing is sent to a controller that is not connected.
    RunPlanPoints points;
    if (xy) {
        points = xy->RunPoints(true);
    } else {
        // The drive axes a run takes.
        step->SetDriveAxesFromRegistry();
        points = step->RunPoints(true);
    }
    const PreviewResult r = RunPreview::Check(points);
    QTextStream& out = session.out();
    out << "preview plan " << plan->ClassName() << '\n';
    out << "preview points " << r.points << '\n';
    out << "preview moves " << r.moves << '\n';
    for (const PreviewFailure& f : r.failures) {
        // Reasons may hold CRLF line breaks; each becomes a space so every failure stays on one
        // line.
        QString reason = f.reason;
        reason.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        // A negative step marks a failure of the whole plan; otherwise the number is a sheet row
        // for book plans, a point, or the move that follows that point.
        if (f.step < 0)
            out << "fail plan " << reason << '\n';
        else if (points.numbersAreRows)
            out << "fail row " << f.number << ' ' << reason << '\n';
        else if (f.isPoint)
            out << "fail point " << f.number << ' ' << reason << '\n';
        else
            out << "fail move-after-point " << f.number << ' ' << reason << '\n';
    }
    // What does nothing at run time: the run goes on past it, so it fails nothing.
    for (const PreviewFailure& w : r.warnings) {
        if (points.numbersAreRows)
            out << "warning row " << w.number << ' ' << w.reason << '\n';
        else
            out << "warning point " << w.number << ' ' << w.reason << '\n';
    }
    for (const QString& n : r.notes)
        out << "note " << n << '\n';
    // The three estimates print with one decimal, e.g. 12.34 as 12.3, and the total is then
    // repeated through FormatDuration.
    out << "estimate seconds " << QString::number(r.totalSeconds(), 'f', 1) << '\n';
    out << "estimate moves " << QString::number(r.moveSeconds, 'f', 1) << '\n';
    out << "estimate waits " << QString::number(r.waitSeconds, 'f', 1) << '\n';
    out << "estimate " << RunPreview::FormatDuration(r.totalSeconds()) << '\n';
    // All output is written before this check, so every failure line appears even when the command
    // returns false.
    if (!r.failures.empty())
        return session.fail(name + (points.numbersAreRows
                                        ? QStringLiteral(": 実行できない行が %1 件あります。")
                                        : QStringLiteral(": 実行できない点が %1 件あります。"))
                                       .arg(r.failures.size()));
    return true;
}

void AddPreviewCommands(CCliSession& session) {
    session.addCommand(QStringLiteral("preview"), [&session](const QStringList& a) {
        if (!a.isEmpty()) return session.fail(QStringLiteral("preview: 引数は不要です。"));
        return PreviewCurrentPlan(session, QStringLiteral("preview"));
    });
}
