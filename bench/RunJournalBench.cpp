// Index run figures with the resume journal, against trelvo-sim at a time scale so fast that
// motion takes no time, without wire emulation.
//  1. Per point, CPlanXY::Measure over a side × side raster (no output at the points), in three
//     set-ups: no configuration file (no journal), the configuration on disk (its journal
//     beside it), and the configuration in a folder holding 5,000 other files. Beside it, a
//     minimal client: the same commands the run sent (taken from the simulator's log) written
//     to the same pseudo-terminal of the same simulator, each reply read before the next
//     command, with nothing else around them. Goal: the run at most 1.5 times the client, and
//     at most 0.1 ms per point more, in every set-up.
//  2. The kill test: trelvo-cli runs a long raster of a saved configuration and is killed
//     (SIGKILL) at a random moment, N times: the journal must be whole, written at most about a
//     second before the kill, and "run --resume" must go on from the point after its last one.
// The machine may be shared with other work: compare the figures of one run with each other,
// not with another run's.
// Usage: trelvo_journal_bench [--sim PATH] [--cli PATH] [--side N] [--rounds N] [--kills N]
//                             [--kill-side N] [--keep-log PATH]
// --keep-log copies the simulator's log of the first run (commands and replies, without their
// times) to PATH: two builds' logs compare byte for byte.
#include "BenchSupport.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "plans/CPlanXY.h"
#include "plans/RunJournal.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// One exchange of the run as the simulator logged it: the command, and how many bytes of reply
// came back for it.
struct Exchange {
    QByteArray command;
    qsizetype replyBytes = 0;
};

QByteArray unescaped(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == '\\') out += '\\';
        else if (c == 'x' && i + 2 < text.size()) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

// The exchanges of the simulator's log from byte `from` on.
std::vector<Exchange> exchangesIn(const QString& log, qint64 from) {
    QFile f(log);
    std::vector<Exchange> out;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0 || blank + 2 >= line.size()) continue;
        const char tag = line[blank + 1];
        const QByteArray text = line.mid(blank + 3);
        if (tag == '<') out.push_back({unescaped(text), 0});
        else if (tag == '>' && !out.empty()) out.back().replyBytes += unescaped(text).size();
    }
    return out;
}

// The minimal client: each command with CR LF, its reply read whole, on a raw terminal.
bool replay(const QString& link, const std::vector<Exchange>& exchanges) {
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    char buffer[512];
    bool ok = true;
    for (const Exchange& e : exchanges) {
        const QByteArray line = e.command + "\r\n";
        if (::write(fd, line.constData(), size_t(line.size())) != line.size()) {
            ok = false;
            break;
        }
        for (qsizetype got = 0; got < e.replyBytes;) {
            const ssize_t n = ::read(fd, buffer, std::min<size_t>(sizeof buffer, size_t(e.replyBytes - got)));
            if (n <= 0) {
                ok = false;
                break;
            }
            got += n;
        }
        if (!ok) break;
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("trelvo-cli"));
    QString keepLog;
    int side = 40, rounds = 3, kills = 20, killSide = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim"))
            sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--cli"))
            cli = args.at(++i);
        else if (args.at(i) == QLatin1String("--side"))
            side = std::max(2, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--kills"))
            kills = std::max(0, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--kill-side"))
            killSide = std::max(2, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--keep-log"))
            keepLog = args.at(++i);
    }
    // On the disk, where an operator's configuration is (not a RAM disk).
    QTemporaryDir dir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("journal-bench-XXXXXX")));
    BeginBenchSystem(dir.path());
    ConsoleDesktop desktop;
    InstallDesktop(&desktop);

    CSimulatorProcess p;
    const QString link = dir.filePath(QStringLiteral("ttyJOURNAL"));
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    if (!p.Start(QStringLiteral("rz80"), link,
                 {QStringLiteral("--time-scale"), QStringLiteral("1000000"), QStringLiteral("--log"), log}, 10000,
                 sim)) {
        std::fprintf(stderr, "%s\n", qPrintable(p.error()));
        return 1;
    }
    gComPorts->SetOverridePath(0, link);
    gSystem = new CSystem;
    gSystem->Initiate();
    {
        auto owned = std::make_unique<CRZ80>();
        gDevices->AddDevice(std::move(owned));
    }
    auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
    if (!rz || !rz->ConnectTest()) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    for (int slot = 0; slot < 2; ++slot) {
        rz->axis(slot + 1)->SetStepPerPulse(1);
        plan->SetAxis(slot, rz->axis(slot + 1));
        plan->SetPitch(slot, 10);
        plan->SetRange(slot, 10.0 * (side - 1));
    }
    plan->SetTriggerOUT1Type(0);
    plan->SetTriggerAfterWait(0);
    const int points = side * side;
    std::printf("index run of %d × %d = %d points, simulated RZ-80 at time scale 1000000, no wire emulation,\n"
                "configuration under %s\n",
                side, side, points, qPrintable(dir.path()));

    auto runOnce = [&] {
        if (plan->Measure()) return true;
        std::fprintf(stderr, "run failed: %s\n", qPrintable(plan->ErrMsg()));
        return false;
    };
    // The commands of one run, as the simulator took them.
    const qint64 before = QFileInfo(log).size();
    if (!runOnce()) return 1;
    QThread::msleep(200); // the log is written as the simulator goes
    const std::vector<Exchange> exchanges = exchangesIn(log, before);
    if (!keepLog.isEmpty()) {
        QFile in(log), out(keepLog);
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            for (const QByteArray& line : in.readAll().split('\n'))
                if (const qsizetype blank = line.indexOf(' '); blank >= 0) out.write(line.mid(blank + 1) + '\n');
    }

    const char* names[] = {"no configuration file", "configuration on disk", "configuration among 5,000 files"};
    Figure run[3];
    run[0] = measure(rounds, points, runOnce);
    const QString config = dir.filePath(QStringLiteral("bench.kvt"));
    if (!gSystem->SaveToFile(config)) return 1;
    run[1] = measure(rounds, points, runOnce);
    const QString crowded = dir.filePath(QStringLiteral("crowded"));
    QDir().mkpath(crowded);
    for (int i = 0; i < 5000; ++i) {
        QFile f(QDir(crowded).filePath(QStringLiteral("measurement-%1.csv").arg(i)));
        if (f.open(QIODevice::WriteOnly)) f.write("0\n");
    }
    if (!gSystem->SaveToFile(QDir(crowded).filePath(QStringLiteral("bench.kvt")))) return 1;
    run[2] = measure(rounds, points, runOnce);
    const QString killConfigDir = dir.filePath(QStringLiteral("kill"));
    QDir().mkpath(killConfigDir);
    const QString killConfig = QDir(killConfigDir).filePath(QStringLiteral("kill.kvt"));
    for (int slot = 0; slot < 2; ++slot) plan->SetRange(slot, 10.0 * (killSide - 1));
    if (!gSystem->SaveToFile(killConfig)) return 1;

    // The line is the client's alone from here on.
    delete gSystem;
    gSystem = nullptr;
    const Figure client = measure(rounds, points, [&] { return replay(link, exchanges); });

    std::printf("%zu commands per run (%.1f per point)\n", exchanges.size(), double(exchanges.size()) / points);
    std::printf("%-34s %10s %10s %8s %12s\n", "set-up", "run ms/pt", "client", "ratio", "extra ms/pt");
    for (int i = 0; i < 3; ++i)
        std::printf("%-34s %10.4f %10.4f %8.2f %12.4f\n", names[i], run[i].wallMs, client.wallMs,
                    run[i].wallMs / client.wallMs, run[i].wallMs - client.wallMs);
    std::printf("goal: ratio at most 1.5 and extra at most 0.1 ms per point in every row\n");

    // 2. The kill test.
    int whole = 0, fresh = 0, resumed = 0;
    double worstLagMs = 0;
    const QStringList base{QStringLiteral("--app-dir"), dir.path(), QStringLiteral("--base-dir"), dir.path(),
                           QStringLiteral("--port"), QStringLiteral("COM1=") + link, QStringLiteral("--config"),
                           killConfig, QStringLiteral("connect")};
    const QString journal = RunJournal::PathFor(killConfig);
    for (int k = 0; k < kills; ++k) {
        RunJournal::Remove(journal);
        QProcess c;
        c.start(cli, base + QStringList{QStringLiteral("run")});
        c.closeWriteChannel();
        if (!c.waitForStarted()) return 1;
        // A random moment once the run is under way (its first journal written).
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(journal) && clock.elapsed() < 20000 && c.state() == QProcess::Running)
            QThread::msleep(5);
        QThread::msleep(100 + QRandomGenerator::global()->bounded(1400));
        if (c.state() != QProcess::Running) {
            std::fprintf(stderr, "kill %d: the run ended before the kill; give a larger --kill-side\n", k + 1);
            continue;
        }
        ::kill(pid_t(c.processId()), SIGKILL);
        const QDateTime killedAt = QDateTime::currentDateTimeUtc();
        c.waitForFinished();
        const RunJournal::Loaded l = RunJournal::Load(journal);
        if (l.kind != RunJournal::Loaded::Kind::Valid) {
            std::printf("kill %d: journal not whole: %s\n", k + 1, qPrintable(l.reason));
            continue;
        }
        ++whole;
        const double lag = QFileInfo(journal).lastModified().toUTC().msecsTo(killedAt);
        worstLagMs = std::max(worstLagMs, lag);
        if (lag <= 1200) ++fresh;
        QThread::msleep(100); // the move under way at the kill ends in the controller
        QProcess r;
        r.start(cli, base + QStringList{QStringLiteral("run --resume")});
        r.closeWriteChannel();
        r.waitForFinished(10 * 60 * 1000);
        const QString out = QString::fromUtf8(r.readAllStandardOutput()) + QString::fromUtf8(r.readAllStandardError());
        if (r.exitCode() == 0 && out.contains(QStringLiteral("resumed from point %1").arg(l.entry.done + 1)))
            ++resumed;
        else
            std::printf("kill %d: resume failed (exit %d): %s\n", k + 1, r.exitCode(), qPrintable(out.left(400)));
    }
    if (kills > 0) {
        std::printf("kill test, %d kills of a %d × %d run: journal whole %d, written at most 1.2 s before the kill %d "
                    "(latest %.0f ms), resumed from the point after it %d\n",
                    kills, killSide, killSide, whole, fresh, worstLagMs, resumed);
    }
    p.Stop();
    delete gComPorts;
    return 0;
}
