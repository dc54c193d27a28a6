// The preview's estimate against the time the run really takes on trelvo-sim at time scale 1
// (motion in real time, as in demo mode), for
//  1. the demo index plan;
//  2. an instruction book on the demo's four axes whose W waits stand partly on rows that move
//     nothing (an empty first cell): the run carries them out, so the estimate must count them.
// Goal: within 10 % each.
// Usage: trelvo_preview_bench [--sim PATH] [--rounds N]
#include "BenchSupport.h"
#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "devices/CDevices.h"
#include "devices/rz80/CRZ80.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "plans/IExcelStepControl.h"
#include "plans/RunPreview.h"
#include "serial/CSimulatorProcess.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/WorkbookWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Eight rows on the demo's four axes (the last one in μm): moves of a few millimetres, W waits of
// 4 s on rows that drive and of 5 s on rows whose first cell is empty.
void writeBook(const QString& path) {
    CWorkbook book;
    CWorksheet* sheet = book.AppendLoadedWorksheet(QStringLiteral("座標指示"));
    const QStringList headings = {QStringLiteral("X1"), QStringLiteral("Y1"), QStringLiteral("X2"),
                                  QStringLiteral("Y2"), QStringLiteral("計測")};
    for (int c = 0; c < headings.size(); ++c)
        sheet->SetValue(1, c + 1, headings.at(c));
    const QList<QVariantList> rows = {
        {2.0, 1.0, 1.0, 1000.0, QVariant()},
        {QVariant(), 0.0, 0.0, 0.0, QStringLiteral("W5")},
        {4.0, 2.0, 2.0, 500.0, QStringLiteral("W4")},
        {QVariant(), 9.0, 9.0, 9000.0, QStringLiteral("W5")},
        {1.0, 3.0, 0.5, 2000.0, QVariant()},
        {QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral("W5")},
        {5.0, 0.0, 1.5, 1000.0, QStringLiteral("W4")},
        {0.0, 0.0, 0.0, 0.0, QVariant()},
    };
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (rows.at(r).at(c).isValid()) sheet->SetValue(r + 2, c + 1, rows.at(r).at(c));
    WorkbookWriter::Save(book, path);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    int rounds = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim"))
            sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
    }
    // The demo set-up in a folder of its own, not the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    ConsoleDesktop desktop;
    InstallDesktop(&desktop);
    CDemoMode demo;
    AppStart::Options options;
    QString problem;
    if (!demo.Start(&options, &problem, sim) || !AppStart::StartCore(options, &problem)) {
        std::fprintf(stderr, "demo start failed: %s\n", qPrintable(problem));
        return 1;
    }
    auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
    auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    if (!rz || !plan || !rz->ConnectTest()) {
        std::fprintf(stderr, "the demo's RZ-80 or index plan is missing\n");
        return 1;
    }
    const RunPlanPoints points = plan->RunPoints(true);
    const PreviewResult estimate = RunPreview::Check(points);
    std::printf("demo index plan: %d points, %d moves, simulated RZ-80 at time scale 1\n", int(estimate.points),
                int(estimate.moves));
    std::printf("estimate: %.3f s (moves %.3f s, waits %.3f s)\n", estimate.totalSeconds(),
                estimate.moveSeconds, estimate.waitSeconds);
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        if (!plan->Measure()) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(plan->ErrMsg()));
            return 1;
        }
        const double s = clock.nsecsElapsed() / 1e9;
        best = std::min(best, s);
        std::printf("run %d: %.3f s\n", r + 1, s);
    }
    const double off = (estimate.totalSeconds() - best) / best * 100;
    std::printf("estimate vs fastest run: %+.1f %% (goal: within 10 %%)\n", off);

    // The instruction book on the demo's four drive axes.
    auto* rz40 = gDevices->GetDevice(QStringLiteral("Dev2"));
    QVariant message;
    if (!rz40 || !rz40->ConnectTest(message)) {
        std::fprintf(stderr, "the demo's RZ-40 is missing\n");
        return 1;
    }
    const QString bookPath = QDir(home.path()).filePath(QStringLiteral("waits.xlsx"));
    writeBook(bookPath);
    CPlanExcelStep step;
    step.SetDriveAxesFromRegistry();
    step.SetSijiFileName(bookPath);
    const PreviewResult bookEstimate = RunPreview::Check(step.RunPoints(true));
    if (!bookEstimate.failures.empty()) {
        std::fprintf(stderr, "the book would fail: %s\n", qPrintable(bookEstimate.failures.front().reason));
        return 1;
    }
    std::printf("\ninstruction book with W on rows that move nothing: %d rows, %d moves, 4 axes\n",
                int(bookEstimate.points), int(bookEstimate.moves));
    std::printf("estimate: %.3f s (moves %.3f s, waits %.3f s)\n", bookEstimate.totalSeconds(),
                bookEstimate.moveSeconds, bookEstimate.waitSeconds);
    double bookBest = 1e300;
    for (int r = 0; r < rounds; ++r) {
        if (!step.StartDrive()) {
            std::fprintf(stderr, "start failed: %s\n", qPrintable(step.ErrMsg()));
            return 1;
        }
        NoPauseControl control;
        QElapsedTimer clock;
        clock.start();
        const bool ok = step.ContinuousDrive(control);
        const double s = clock.nsecsElapsed() / 1e9;
        step.Terminate();
        if (!ok) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(step.ErrMsg()));
            return 1;
        }
        bookBest = std::min(bookBest, s);
        std::printf("run %d: %.3f s\n", r + 1, s);
    }
    const double bookOff = (bookEstimate.totalSeconds() - bookBest) / bookBest * 100;
    std::printf("estimate vs fastest run: %+.1f %% (goal: within 10 %%)\n", bookOff);
    AppStart::StopCore(false);
    demo.Stop();
    return std::fabs(off) <= 10 && std::fabs(bookOff) <= 10 ? 0 : 1;
}
