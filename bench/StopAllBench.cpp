// How long the stop-all takes from the key press to the stop on the line, against trelvo-sim on a
// pseudo-terminal (9600-baud wire emulation), while a long move of an RZ-80 waits as every motion
// wait of the application does (ready checks, window messages, short rests between them).
//
// A second thread presses Pause at a random moment of the wait, as the window system would hand
// a key over at any time; the figure is the time from that moment until the stop command has been
// written to the port (the wire then takes 4 characters × 1.04 ms more at 9600 baud), and until the
// move's wait has ended. The refresh period of the windows (200 ms) is the goal.
// Usage: trelvo_stopall_bench [--sim PATH] [--presses N]
#include "BenchSupport.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "app/QtDesktop.h"
#include "devices/CDevices.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "motion/StopAll.h"
#include "motion/StopAllKeys.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString simPath = CSimulatorProcess::DefaultProgram();
    int presses = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--sim")) simPath = args[i + 1];
        if (args[i] == QLatin1String("--presses")) presses = args[i + 1].toInt();
    }
    QtDesktop desktop;
    InstallDesktop(&desktop);
    QTemporaryDir dir;
    BeginBenchSystem(dir.path());
    CSimulatorProcess sim;
    const QString link = dir.filePath(QStringLiteral("ttyBENCH"));
    if (!sim.Start(QStringLiteral("rz80"), link, {QStringLiteral("--baud"), QStringLiteral("9600")}, 20000,
                   simPath)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }
    gComPorts->SetOverridePath(0, link);
    gSystem = new CSystem;
    gSystem->Initiate();
    gDevices->AddDevice(std::make_unique<CRZ80>());
    auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
    if (!rz || !rz->ConnectTest()) {
        std::fprintf(stderr, "no connection: %s\n", rz ? qPrintable(rz->ErrMsg()) : "");
        return 1;
    }
    QWidget window;
    window.show();
    StopAllKeys::Install();

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> pressedAt{0};
    qint64 writtenAt = 0;
    StopAll::SetObserver(&clock, [&](bool) { writtenAt = clock.nsecsElapsed(); });

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(60, 400);
    std::vector<double> toWrite, toEnd;
    for (int i = 0; i < presses; ++i) {
        StopAll::ResetRule();
        const int ms = delay(random);
        // The key arrives from outside the event loop, at a moment of its own.
        QThread* presser = QThread::create([&, ms] {
            QThread::msleep(static_cast<unsigned long>(ms));
            pressedAt = clock.nsecsElapsed();
            QCoreApplication::postEvent(&window,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Pause, Qt::NoModifier));
        });
        writtenAt = 0;
        presser->start();
        rz->axis(1)->Move(i % 2 == 0 ? 5000000 : -5000000); // ends at the stop-all
        const qint64 endedAt = clock.nsecsElapsed();
        presser->wait();
        delete presser;
        QCoreApplication::processEvents();
        if (writtenAt == 0) {
            std::fprintf(stderr, "press %d: no stop went out\n", i);
            return 1;
        }
        toWrite.push_back((writtenAt - pressedAt) / 1e6);
        toEnd.push_back((endedAt - pressedAt) / 1e6);
        rz->WaitNotBusy();
    }
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const double median = v[v.size() / 2];
        const double p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
        std::printf("%-42s median %6.2f ms   95%% %6.2f ms   max %6.2f ms\n", what, median, p95, v.back());
    };
    std::printf("stop-all during a motion wait, RZ-80 on trelvo-sim at 9600 baud, %d presses\n", presses);
    report("key press -> stop written to the port", toWrite);
    report("key press -> the move's wait has ended", toEnd);
    std::printf(
        "(on the wire: + 4 characters = 4.2 ms at 9600 baud; goal: within one refresh period, 200 ms)\n");
    StopAll::SetObserver(&clock, nullptr);
    delete gSystem;
    gSystem = nullptr;
    delete gComPorts;
    gComPorts = nullptr;
    sim.Stop();
    return 0;
}
