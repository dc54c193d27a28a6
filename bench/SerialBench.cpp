// Serial link figures against trelvo-sim on a pseudo-terminal:
//  1. "!:" round trips per second through our serial layer, beside a minimal poll()/read() loop
//     on the same pseudo-terminal (goal: at least 0.9 of it);
//  2. processor seconds the client spends in a 10-second motion wait (goal with 9600-baud wire
//     emulation: under 0.05 s), and the same without wire emulation;
//  3. ready checks per second with 9600-baud wire emulation against the wire's limit
//     (7 characters each way at 10 bits: goal within 2 %);
//  4. processor seconds of a 10-second two-axis wait of the RZ-60 on its simulated unit, loaded
//     through dlopen like a driver (goal: no more than the serial wait of 2; a busy loop would
//     spend the whole 10 s);
//  5. "!:" round trips per second with the traffic log off, recording into its ring only, and
//     recording with a log file written beside (goal: the log costs the round trip under 5 %).
//     The three run by turns in one session on one simulator; the best of each is kept.
// Usage: trelvo_serial_bench [--sim PATH] [--usb-driver PATH] [--seconds N] [--log-only]
// (--log-only: figure 5 alone)
#include "BenchSupport.h"
#include "app/IDesktop.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"
#include "serial/CTrafficLog.h"
#include "serial/CTrafficLogFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The least a client can do: write the query, wait in poll() for the reply line, read it.
double baselineRate(const QString& link, double seconds) {
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    QElapsedTimer clock;
    clock.start();
    long count = 0;
    char buf[256];
    while (clock.elapsed() < seconds * 1000) {
        if (::write(fd, "!:\r\n", 4) != 4) break;
        int got = 0;
        bool done = false;
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;
            const ssize_t n = ::read(fd, buf + got, sizeof buf - static_cast<size_t>(got));
            if (n <= 0) break;
            got += static_cast<int>(n);
            done = got >= 2 && buf[got - 2] == '\r' && buf[got - 1] == '\n';
        }
        if (!done) break;
        ++count;
    }
    const double rate = count / (clock.elapsed() / 1000.0);
    ::close(fd);
    return rate;
}

// Counts the pauses between ready checks: one per check of a motion wait, a figure that does not
// depend on the machine's load.
class CountingDesktop : public ConsoleDesktop {
public:
    long pauses = 0;
    void sleep(int milliseconds) override {
        ++pauses;
        ConsoleDesktop::sleep(milliseconds);
    }
};

struct Client {
    std::unique_ptr<CRZ80> rz80;
    bool connect(const QString& link) {
        gComPorts->SetOverridePath(0, link);
        rz80 = std::make_unique<CRZ80>();
        rz80->SetKey(QStringLiteral("Dev1"));
        return rz80->ConnectTest();
    }
    double readyRate(double seconds) {
        QElapsedTimer clock;
        clock.start();
        long count = 0;
        while (clock.elapsed() < seconds * 1000) {
            if (rz80->IsBusy()) {
                std::fprintf(stderr, "unexpected busy reply\n");
                return 0;
            }
            ++count;
        }
        return count / (clock.elapsed() / 1000.0);
    }
    // Processor time of a motion wait that lasts its whole stop time-out on a moving axis.
    double waitCpu(int seconds, long* checks) {
        rz80->SetStopTimeOut(seconds);
        rz80->axis(1)->SetSpeedLevel(2); // 1000 pulses/s: the move below outlasts the wait
        auto* desktop = static_cast<CountingDesktop*>(&Desktop());
        const long pausesBefore = desktop->pauses;
        const double before = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const bool ended = rz80->axis(1)->Move(5000000);
        const double used = cpuSeconds() - before;
        *checks = desktop->pauses - pausesBefore;
        std::printf("    (wait lasted %.2f s, motion %s)\n", clock.elapsed() / 1000.0, ended ? "ended" : "still running");
        rz80->SetStopTimeOut(10);
        rz80->DriveStop(true);
        return used;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    double seconds = 3;
    QString usbDriver = QStringLiteral("sim");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim")) sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--seconds")) seconds = args.at(++i).toDouble();
        else if (args.at(i) == QLatin1String("--usb-driver")) usbDriver = args.at(++i);
    }
    QTemporaryDir dir;
    gComPorts = new CComPorts;
    CountingDesktop desktop;
    InstallDesktop(&desktop);
    const bool logOnly = args.contains(QStringLiteral("--log-only"));

    // 1. Round trips without wire emulation.
    if (!logOnly) {
        CSimulatorProcess p;
        const QString link = dir.filePath(QStringLiteral("ttyBENCH1"));
        if (!p.Start(QStringLiteral("rz80"), link, {}, 10000, sim)) {
            std::fprintf(stderr, "%s\n", qPrintable(p.error()));
            return 1;
        }
        double base = 0, ours = 0;
        Client c;
        // Alternate so that a passing load on the machine touches both alike; keep the best.
        for (int round = 0; round < 2; ++round) {
            base = std::max(base, baselineRate(link, seconds));
            if (!c.rz80 && !c.connect(link)) {
                std::fprintf(stderr, "connect failed: %s\n", qPrintable(c.rz80->ErrMsg()));
                return 1;
            }
            ours = std::max(ours, c.readyRate(seconds));
            c.rz80.reset(); // closes the port for the next baseline run
        }
        std::printf("1. ready-check round trips, no wire emulation\n");
        std::printf("   baseline poll()/read() loop: %.0f /s\n", base);
        std::printf("   serial layer (CRZ80::IsBusy): %.0f /s\n", ours);
        std::printf("   ratio: %.3f (goal >= 0.9)\n", base > 0 ? ours / base : 0.0);
    }

    // 2 and 3. Motion waits and the wire's limit.
    if (!logOnly) std::printf("2. processor time of a 10-second motion wait\n");
    for (const bool wire : {true, false}) {
        if (logOnly) break;
        CSimulatorProcess p;
        const QString link = dir.filePath(wire ? QStringLiteral("ttyBENCH2") : QStringLiteral("ttyBENCH3"));
        const QStringList simArgs = wire ? QStringList{QStringLiteral("--baud"), QStringLiteral("9600")} : QStringList{};
        if (!p.Start(QStringLiteral("rz80"), link, simArgs, 10000, sim)) {
            std::fprintf(stderr, "%s\n", qPrintable(p.error()));
            return 1;
        }
        Client c;
        if (!c.connect(link)) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(c.rz80->ErrMsg()));
            return 1;
        }
        long checks = 0;
        const double cpu = c.waitCpu(10, &checks);
        std::printf("   %s: %.4f s of processor time%s, %ld ready checks\n",
                    wire ? "9600-baud wire emulation" : "no wire emulation", cpu, wire ? " (goal < 0.05 s)" : "", checks);
        if (wire) {
            const double limit = 9600.0 / 10.0 / 7.0;
            const double rate = c.readyRate(seconds);
            std::printf("3. ready checks at 9600 baud: %.1f /s, wire limit %.1f /s, %.2f%% of the limit (goal >= 98%%)\n",
                        rate, limit, 100.0 * rate / limit);
            // The same line with the least a client can do: what is left to the limit is the
            // simulator's and the system's, not the serial layer's.
            c.rz80.reset();
            const double base = baselineRate(link, seconds);
            std::printf("   minimal poll()/read() loop on the same line: %.1f /s, %.2f%% of the limit\n", base,
                        100.0 * base / limit);
        }
    }

    // 4. The RZ-60's two-axis wait: both axes drive far longer than the wait's time-out.
    if (!logOnly) {
        UsbDriverLibrary::SetOverridePath(usbDriver);
        CUHD18 rz60;
        if (!rz60.DeviceOpen(0)) {
            std::fprintf(stderr, "%s\n", qPrintable(rz60.ErrMsg()));
            return 1;
        }
        rz60.SetStopTimeOut(10);
        rz60.axis(1)->SetSpeedLevel(2); // 1000 pulses/s
        rz60.axis(2)->SetSpeedLevel(2);
        auto* desktop = static_cast<CountingDesktop*>(&Desktop());
        const long pausesBefore = desktop->pauses;
        const double before = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const bool ended = rz60.Move(90000, 90000);
        const double used = cpuSeconds() - before;
        std::printf("4. processor time of a 10-second two-axis wait, RZ-60 on the simulated unit\n");
        std::printf("    (wait lasted %.2f s, motion %s)\n", clock.elapsed() / 1000.0,
                    ended ? "ended" : "still running at the time-out, axes stopped");
        std::printf("   %.4f s of processor time, %ld polls\n", used, desktop->pauses - pausesBefore);
        rz60.DriveStop(true);
    }
    // 5. What the traffic log costs a round trip.
    {
        CSimulatorProcess p;
        const QString link = dir.filePath(QStringLiteral("ttyBENCH5"));
        if (!p.Start(QStringLiteral("rz80"), link, {}, 10000, sim)) {
            std::fprintf(stderr, "%s\n", qPrintable(p.error()));
            return 1;
        }
        Client c;
        if (!c.connect(link)) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(c.rz80->ErrMsg()));
            return 1;
        }
        CTrafficLog& log = CTrafficLog::Instance();
        CTrafficLogFile file(log);
        const QString logPath = dir.filePath(QStringLiteral("bench-comm.log"));
        // Short turns in rotation, so that the machine's other load falls on all three alike;
        // the best and the median turn of each are printed, with the processor time (all threads
        // of the process, the file writer's included) per round trip.
        constexpr int kTurns = 9;
        const double turn = std::max(0.5, seconds / 3);
        std::vector<double> rates[3], cpu[3];
        for (int round = 0; round < kTurns; ++round) {
            for (int mode = 0; mode < 3; ++mode) {
                log.SetEnabled(mode > 0);
                QString why;
                if (mode == 2 && !file.Start(logPath, &why)) {
                    std::fprintf(stderr, "%s\n", qPrintable(why));
                    return 1;
                }
                const double before = cpuSeconds();
                QElapsedTimer clock;
                clock.start();
                const double rate = c.readyRate(turn);
                if (mode == 2) file.Stop(); // the writer's last lines count too
                const double trips = rate * clock.elapsed() / 1000.0;
                rates[mode].push_back(rate);
                cpu[mode].push_back(trips > 0 ? (cpuSeconds() - before) * 1e6 / trips : 0);
            }
        }
        log.SetEnabled(true);
        const auto best = [](std::vector<double> v) { return *std::max_element(v.begin(), v.end()); };
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const char* names[3] = {"log off:              ", "log on, ring only:    ", "log on, ring and file:"};
        std::printf("5. ready-check round trips and the traffic log (%d turns of %.1f s each, in rotation)\n", kTurns, turn);
        for (int mode = 0; mode < 3; ++mode) {
            std::printf("   %s best %.0f /s, median %.0f /s, %.1f us processor time per round trip (median)",
                        names[mode], best(rates[mode]), median(rates[mode]), median(cpu[mode]));
            if (mode > 0)
                std::printf(", cost %.2f%% (best) %.2f%% (median) (goal < 5%%)",
                            100.0 * (1.0 - best(rates[mode]) / best(rates[0])),
                            100.0 * (1.0 - median(rates[mode]) / median(rates[0])));
            std::printf("\n");
        }
        std::printf("   log file: %lld bytes\n", static_cast<long long>(QFileInfo(logPath).size()));
        // What recording alone costs, without the line and the simulator: one sent and one
        // received line (a round trip's share) into a ring of the real size.
        CTrafficLog ring;
        constexpr int kLines = 1000000;
        const double before = cpuSeconds();
        for (int i = 0; i < kLines / 2; ++i) {
            ring.AddSerial(0, CTrafficLog::Kind::Send, "!:\r\n", 4);
            ring.AddSerial(0, CTrafficLog::Kind::Receive, "R\r\n", 3);
        }
        const double perLine = (cpuSeconds() - before) * 1e9 / kLines;
        std::printf(
            "   recording alone: %.0f ns per line, %.2f us per round trip (%.3f%% of a round trip at the "
            "best rate with the log off)\n",
            perLine, 2 * perLine / 1000, best(rates[0]) * 2 * perLine / 1e7);
        // What the file writer does with each line on its own thread: read, format, encode.
        const double formatStart = cpuSeconds();
        const CTrafficLog::Batch all = ring.Read(0, true);
        qsizetype bytes = 0;
        for (const CTrafficLog::Entry& e : all.entries)
            bytes += CTrafficLog::FileLine(CTrafficLog::FormatLine(e)).size();
        std::printf(
            "   file writer thread: %.0f ns per line to read, format and encode (%lld lines, %lld bytes)\n",
            (cpuSeconds() - formatStart) * 1e9 / std::max<size_t>(1, all.entries.size()),
            static_cast<long long>(all.entries.size()), static_cast<long long>(bytes));
    }
    delete gComPorts;
    return 0;
}
