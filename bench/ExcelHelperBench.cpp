// The instruction-file helper on a 10,000-point raster (100 × 100): the points made, the book
// filled and saved as .xlsx. Goal: under 1 s in all.
// Usage: trelvo_excelhelper_bench [--side N] [--rounds N]
#include "InstructionBookMaker.h"
#include "InstructionPoints.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Each round builds the raster and saves it to the same file in a temporary folder, and the
// fastest round of each figure is reported.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int side = 100, rounds = 3;
    const QStringList args = app.arguments();
    // Stopping at i + 1 makes a flag with no value after it ignored; --side is held to at least 2
    // and --rounds to at least 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--side"))
            side = std::max(2, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("raster.xlsx"));
    InstructionBookMaker::Options options;
    options.command = QStringLiteral("W1");
    options.every = 10;
    double bestMake = 1e300, bestAll = 1e300;
    size_t count = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        std::vector<InstructionPoints::Point> points;
        QString error;
        // Both axes run from 0 to 0.1 × (side − 1) at a pitch of 0.1; side 100 gives 0 to 9.9.
        if (!InstructionPoints::MakeRaster({0, 0.1 * (side - 1), 0.1, 0, 0.1 * (side - 1), 0.1, true}, points,
                                           &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const double make = clock.nsecsElapsed() / 1e6;
        InstructionBookMaker::Save(points, options, file);
        // One clock serves both figures, so the total includes making the points.
        const double all = clock.nsecsElapsed() / 1e6;
        // Each minimum is kept on its own, so the two bests may come from different rounds.
        bestMake = std::min(bestMake, make);
        bestAll = std::min(bestAll, all);
        count = points.size();
    }
    std::printf("raster of %d × %d = %zu points, a command every 10th row, saved as .xlsx (%lld bytes)\n",
                side, side, count, static_cast<long long>(QFileInfo(file).size()));
    std::printf("points made: %.1f ms; made, filled and saved: %.1f ms (goal: under 1000 ms)\n", bestMake,
                bestAll);
    // The exit status is 0 only when the best total time is under 1000 ms.
    return bestAll < 1000 ? 0 : 1;
}
