// The live map's cost to a run: a 100 x 100 raster's readings of trelvo-sim's instrument over TCP,
// each point as an index run takes it (the reading, the row to the results table, the window's
// events let run), row by row by turns with the map window open (every row drawn into it, redrawn
// at most every 100 ms) and without it, in one run. Without the stages' moves, so the figure is
// the worst case: a real point takes the moves' time besides. Goal: per-point time within 5 %.
// Usage: trelvo_metermap_bench [--sim PATH] [--side N]   (a display, or QT_QPA_PLATFORM=offscreen)
#include "meters/CMeterRun.h"
#include "meters/CMeterText.h"
#include "serial/CSimulatorProcess.h"
#include "ui/MeterMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    int side = 100;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim")) sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--side")) side = args.at(++i).toInt();
    }
    QTemporaryDir dir;
    CSimulatorProcess p;
    if (!p.Start(QStringLiteral("rz80"), dir.filePath(QStringLiteral("ttyBENCH1")),
                 {QStringLiteral("--meter-tcp"), QStringLiteral("0"), QStringLiteral("--meter-field"),
                  QStringLiteral("0,0,1000,1,0,0.01")},
                 10000, sim)) {
        std::fprintf(stderr, "%s\n", qPrintable(p.error()));
        return 1;
    }
    quint16 port = 0;
    for (const QString& line : p.StartupLines())
        if (line.startsWith(QLatin1String("meter-tcp "))) port = quint16(line.section(QLatin1Char(':'), 1).toUInt());
    CMeterText meter;
    meter.SetTcp(QStringLiteral("127.0.0.1"), port);
    QVariant why;
    if (!meter.ConnectTest(why)) {
        std::fprintf(stderr, "%s\n", qPrintable(meter.ErrMsg()));
        return 1;
    }
    CMeterRun::Options options;
    options.resultsFile = dir.filePath(QStringLiteral("results.csv"));
    CMeterRun run({&meter}, {}, options);
    frmMeterMap map;
    map.setGrid(side, side, run.Headings().mid(2), {});
    map.show();
    bool mapOpen = false;
    run.SetRowSink([&](qint32 point, const QList<double>& positions, const QList<std::optional<double>>& values) {
        if (mapOpen) map.view()->addPoint(point, positions, values);
    });
    double ns[2] = {0, 0};
    qint64 count[2] = {0, 0};
    QElapsedTimer clock;
    for (int row = 0; row < side; ++row) {
        mapOpen = row % 2 == 0;
        clock.start();
        for (int column = 0; column < side; ++column) {
            QApplication::processEvents();
            if (!run.AtPoint(row * side + column + 1)) {
                std::fprintf(stderr, "%s\n", qPrintable(run.ErrMsg()));
                return 1;
            }
        }
        ns[mapOpen] += double(clock.nsecsElapsed());
        count[mapOpen] += side;
    }
    run.Finish();
    const double closed = ns[0] / 1e3 / double(count[0]), open = ns[1] / 1e3 / double(count[1]);
    std::printf("%d x %d raster, instrument over TCP: %.1f us a point with the map open, %.1f us without it: "
                "%+.1f %% (goal within 5 %%); the map drawn %d times\n",
                side, side, open, closed, (open - closed) * 100 / closed, map.view()->paintCount());
    return 0;
}
