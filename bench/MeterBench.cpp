// Instrument figures:
//  1. what reading an instrument adds per point beyond its own reply time: CMeterText's reading
//     over TCP from trelvo-sim's instrument, beside the least a client can do (write the query,
//     wait in poll() for the reply line, read it) on the same instrument (goal: <= 0.2 ms more);
//  2. a results table of 1,000 x 1,000 points with one instrument: the recorder's memory growth
//     over the run (goal: under 5 MB) and the rows in the file (goal: every point). The
//     instrument there answers at once (in process), so that the figure is the recorder's own;
//  3. the results book (.xlsx) made from that table when the run ends: time and memory growth.
// Usage: trelvo_meter_bench [--sim PATH] [--readings N] [--points N]
#include "BenchSupport.h"
#include "devices/IMeter.h"
#include "meters/CMeterRun.h"
#include "meters/CMeterText.h"
#include "serial/CSimulatorProcess.h"
#include "spreadsheet/ResultsBook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Microseconds per reading of the least a client can do.
double baselineMicros(quint16 port, int readings) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    QElapsedTimer clock;
    clock.start();
    char buf[256];
    for (int i = 0; i < readings; ++i) {
        if (::send(fd, "READ?\n", 6, MSG_NOSIGNAL) != 6) return -1;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return -1;
            if (buf[n - 1] == '\n') break;
        }
    }
    const double us = clock.nsecsElapsed() / 1e3 / readings;
    ::close(fd);
    return us;
}

double meterMicros(CMeterText& meter, int readings) {
    QList<double> values;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < readings; ++i)
        if (!meter.Fetch(values)) return -1;
    return clock.nsecsElapsed() / 1e3 / readings;
}

// Resident memory of this process, kB.
long residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// An instrument that answers at once.
class InstantMeter : public IMeter {
public:
    QString Key() const override { return QStringLiteral("Dev2"); }
    bool Enabled() const override { return true; }
    qint32 DataCount() const override { return 1; }
    double HoleValue() const override { return mLast; }
    bool Prepare() override { return true; }
    bool Terminate() override { return true; }
    QString GetData() override { return QString::number(++mLast); }
    bool Fetch(QList<double>& values) override {
        values.clear();
        values << ++mLast;
        return true;
    }
    QString MeterName() const override { return QStringLiteral("PD"); }
    QString MeterUnit() const override { return QStringLiteral("V"); }
    QString ErrMsg() const override { return {}; }

private:
    double mLast = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString sim = CSimulatorProcess::DefaultProgram();
    int readings = 5000;
    qint32 points = 1000 * 1000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sim")) sim = args.at(++i);
        else if (args.at(i) == QLatin1String("--readings")) readings = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--points")) points = args.at(++i).toInt();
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
    // By turns, the best of each.
    double base = 1e300, ours = 1e300;
    for (int round = 0; round < 5; ++round) {
        base = std::min(base, baselineMicros(port, readings));
        ours = std::min(ours, meterMicros(meter, readings));
    }
    std::printf("1. reading over TCP: %.1f us a reading; the least a client can do: %.1f us; added %.3f ms (goal <= 0.2 ms)\n",
                ours, base, (ours - base) / 1000);

    InstantMeter instant;
    CMeterRun::Options options;
    options.resultsFile = dir.filePath(QStringLiteral("results.csv"));
    CMeterRun run({&instant}, {}, options);
    QElapsedTimer clock;
    clock.start();
    long after1000 = 0;
    for (qint32 point = 1; point <= points; ++point) {
        if (!run.AtPoint(point)) {
            std::fprintf(stderr, "%s\n", qPrintable(run.ErrMsg()));
            return 1;
        }
        if (point == 1000) after1000 = residentKb();
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long end = residentKb();
    run.Finish();
    QFile f(options.resultsFile);
    f.open(QIODevice::ReadOnly);
    qint64 rows = -1; // the headings
    while (!f.atEnd()) {
        f.readLine();
        ++rows;
    }
    std::printf("2. results of %d points: %.2f us a point, memory growth %.2f MB after the first 1,000 points (goal < 5 MB), "
                "%lld rows written (goal: %d)\n",
                points, seconds * 1e6 / points, (end - after1000) / 1024.0, static_cast<long long>(rows), points);

    const long beforeBook = residentKb();
    QElapsedTimer bookClock;
    bookClock.start();
    QString bookProblem;
    if (!ResultsBook::WriteFromCsv(options.resultsFile, dir.filePath(QStringLiteral("results.xlsx")), &bookProblem)) {
        std::fprintf(stderr, "%s\n", qPrintable(bookProblem));
        return 1;
    }
    std::printf("3. the results book (.xlsx) of that table: %.1f s, memory growth %.2f MB\n", bookClock.nsecsElapsed() / 1e9,
                (residentKb() - beforeBook) / 1024.0);
    return 0;
}
