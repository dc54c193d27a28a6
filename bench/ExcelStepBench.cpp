// Instruction-book run figures against trelvo-sim at a time scale so fast that motion takes no
// time, without wire emulation (no wire time): what is left per row is the run's own overhead,
// the serial layer's and the simulator's answers. Goal: under 1 ms per row beyond them.
//  1. CPlanExcelStep::ContinuousDrive over a book of N rows (two axes and a command cell holding
//     a STOP in every tenth row), with the pauses passed over as "run --no-pause" does: wall and
//     processor time per row;
//  2. the same absolute moves sent straight through the axes, row by row, as the floor that the
//     serial exchange itself costs; the difference is the plan's own share;
//  3. trelvo-cli "run --no-pause" on the same book as a whole process (start-up, connection test
//     and reading the book included), per row.
// Usage: trelvo_excelstep_bench [--sim PATH] [--cli PATH] [--rows N] [--rounds N]
#include "BenchSupport.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "plans/CPlanExcelStep.h"
#include "plans/IExcelStepControl.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

double rowX(int r) {
    return (r % 100) * 10.0;
}
double rowY(int r) {
    return (r / 100 % 100) * 10.0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("trelvo-cli"));
    int rows = 10000, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim"))
            sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--cli"))
            cli = args.at(++i);
        else if (args.at(i) == QLatin1String("--rows"))
            rows = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
    }
    QTemporaryDir dir;
    BeginBenchSystem(dir.path());
    ConsoleDesktop desktop;
    InstallDesktop(&desktop);

    // The book: X and Y in pulses (one pulse a unit), a STOP every tenth row.
    const QString bookPath = dir.filePath(QStringLiteral("座標指示.xlsx"));
    {
        CWorkbook book;
        CWorksheet* sheet = book.AppendLoadedWorksheet(QStringLiteral("座標指示"));
        sheet->SetValue(1, 1, QStringLiteral("X軸"));
        sheet->SetValue(1, 2, QStringLiteral("Y軸"));
        sheet->SetValue(1, 3, QStringLiteral("計測"));
        for (int r = 0; r < rows; ++r) {
            sheet->SetValue(r + 2, 1, rowX(r));
            sheet->SetValue(r + 2, 2, rowY(r));
            if (r % 10 == 9) sheet->SetValue(r + 2, 3, QStringLiteral("STOP"));
        }
        WorkbookWriter::Save(book, bookPath);
    }

    CSimulatorProcess p;
    const QString link = dir.filePath(QStringLiteral("ttySTEP"));
    CRZ80* rz = ConnectFastRz80(p, sim, link);
    if (!rz) return 1;
    for (int k = 1; k <= 2; ++k)
        rz->axis(k)->SetStepPerPulse(1);
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
    auto* plan = dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan());
    plan->SetSijiFileName(bookPath);
    plan->SetDriveAxesFromRegistry();
    const QString config = dir.filePath(QStringLiteral("bench.kvt"));
    if (!gSystem->SaveToFile(config)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(gSystem->ErrMsg()));
        return 1;
    }
    if (!plan->StartDrive()) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(plan->ErrMsg()));
        return 1;
    }
    std::printf(
        "instruction-book run of %d rows (a STOP every tenth, passed over), simulated RZ-80 at time scale "
        "1000000, no wire emulation\n",
        rows);

    NoPauseControl control;
    const Figure run = measure(rounds, rows, [&] {
        if (plan->ContinuousDrive(control)) return true;
        std::fprintf(stderr, "run failed: %s\n", qPrintable(plan->ErrMsg()));
        return false;
    });
    plan->Terminate();
    // The floor: the same absolute moves straight through the axes.
    const Figure straight = measure(rounds, rows, [&] {
        IAxis* x = rz->axis(1);
        IAxis* y = rz->axis(2);
        for (int r = 0; r < rows; ++r)
            if (!x->MoveAByUnit(rowX(r)) || !y->MoveAByUnit(rowY(r))) return false;
        return true;
    });
    std::printf("1. CPlanExcelStep::ContinuousDrive: %.3f ms per row wall, %.3f ms processor\n", run.wallMs,
                run.cpuMs);
    std::printf("2. the same moves straight through the axes: %.3f ms per row wall, %.3f ms processor\n",
                straight.wallMs, straight.cpuMs);
    std::printf("   the plan's own share: %.3f ms per row (goal: under 1 ms)\n",
                run.wallMs - straight.wallMs);

    // The whole command line tool on the same book.
    delete gSystem;
    gSystem = nullptr;
    const Figure tool = measure(1, rows, [&] {
        QProcess c;
        c.start(cli, {QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                      QStringLiteral("--port"), QStringLiteral("COM1=") + link, QStringLiteral("--config"),
                      config, QStringLiteral("connect"), QStringLiteral("run --no-pause")});
        c.closeWriteChannel();
        if (!c.waitForFinished(30 * 60 * 1000) || c.exitCode() != 0) {
            std::fprintf(stderr, "trelvo-cli failed: %s\n", c.readAllStandardError().constData());
            return false;
        }
        return true;
    });
    std::printf(
        "3. trelvo-cli \"run --no-pause\", whole process: %.3f ms per row wall (start-up, connection and "
        "book included)\n",
        tool.wallMs);
    std::printf("   its share beyond the moves: %.3f ms per row\n", tool.wallMs - straight.wallMs);
    p.Stop();
    delete gComPorts;
    return 0;
}
