#include "CliPreviewCommands.h"

#include "CCliSession.h"
#include "app/CSystem.h"
#include "plans/CPlanXY.h"
#include "plans/RunPreview.h"

#include <QTextStream>

void AddPreviewCommands(CCliSession& session) {
    session.addCommand(QStringLiteral("preview"), [&session](const QStringList& a) {
        if (!a.isEmpty()) return session.fail(QStringLiteral("preview: 引数は不要です。"));
        IPlan* plan = gSystem->GetCurrentPlan();
        auto* xy = dynamic_cast<CPlanXY*>(plan);
        if (!xy)
            return session.fail(QStringLiteral("preview: この計画はここでは確認できません: ") +
                                (plan ? plan->ClassName() : QString()));
        // Positions only from connected controllers: the travel is checked from where the axes
        // stand, and nothing is sent to a controller that is not connected.
        const PreviewResult r = RunPreview::Check(xy->RunPoints(true));
        QTextStream& out = session.out();
        out << "preview plan " << xy->ClassName() << '\n';
        out << "preview points " << r.points << '\n';
        out << "preview moves " << r.moves << '\n';
        for (const PreviewFailure& f : r.failures) {
            if (f.step < 0)
                out << "fail plan " << f.reason << '\n';
            else if (f.isPoint)
                out << "fail point " << f.number << ' ' << f.reason << '\n';
            else
                out << "fail move-after-point " << f.number << ' ' << f.reason << '\n';
        }
        for (const QString& n : r.notes)
            out << "note " << n << '\n';
        out << "estimate seconds " << QString::number(r.totalSeconds(), 'f', 1) << '\n';
        out << "estimate moves " << QString::number(r.moveSeconds, 'f', 1) << '\n';
        out << "estimate waits " << QString::number(r.waitSeconds, 'f', 1) << '\n';
        out << "estimate " << RunPreview::FormatDuration(r.totalSeconds()) << '\n';
        if (!r.failures.empty())
            return session.fail(
                QStringLiteral("preview: 実行できない点が %1 件あります。").arg(r.failures.size()));
        return true;
    });
}
