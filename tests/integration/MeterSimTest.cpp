// Instruments played by trelvo-sim: over TCP, over a pseudo-terminal standing for a serial line
// and for a /dev/usbtmc device file; read by trelvo-cli's index runs and directly.

#include "SimulatedCli.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/rz80/CRZ80.h"
#include "meters/CMeterCommand.h"
#include "meters/CMeterText.h"
#include "meters/MeterTransport.h"
#include "plans/CPlanXY.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/WorkbookReader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>

#include <cmath>
#include <functional>
#include <set>

namespace {

// The simulator's field: a spot at (95, 95) pulses, sigma 60, amplitude 100 on 1, noise 0.5.
constexpr double kX0 = 95, kY0 = 95, kSigma = 60, kAmplitude = 100, kOffset = 1, kNoise = 0.5;
double field(double x, double y) {
    return kOffset + kAmplitude * std::exp(-((x - kX0) * (x - kX0) + (y - kY0) * (y - kY0)) / (2 * kSigma * kSigma));
}
const QStringList kFieldArgs{QStringLiteral("--meter-field"), QStringLiteral("95,95,60,100,1,0.5"),
                             QStringLiteral("--meter-channels"), QStringLiteral("2")};

enum class Link { Tcp, Serial, File };

class MeterSim : public SimulatedCli {
protected:
    QString meterLink() const { return dir.filePath(QStringLiteral("ttyMETER")); }

    // The simulator with its instrument on TCP and on a second pseudo-terminal.
    void startWithMeter(const QStringList& extra = {}) {
        QFile::remove(dir.filePath(QStringLiteral("sim.log"))); // a fresh record of the commands
        ASSERT_NO_FATAL_FAILURE(startSimulator(QStringLiteral("1000000"), QStringList{QStringLiteral("--meter-tcp"), QStringLiteral("0"),
                                                                                  QStringLiteral("--meter-link"), meterLink()} +
                                                                          kFieldArgs + extra));
        for (const QString& line : sim.StartupLines())
            if (line.startsWith(QLatin1String("meter-tcp 127.0.0.1:"))) tcpPort = quint16(line.section(QLatin1Char(':'), 1).toUInt());
        ASSERT_NE(tcpPort, 0) << sim.StartupLines().join(QLatin1Char('\n')).toStdString();
    }

    void linkMeter(CMeterText& m, Link link) const {
        switch (link) {
        case Link::Tcp: m.SetTcp(QStringLiteral("127.0.0.1"), tcpPort); break;
        case Link::Serial: m.SetSerial(2, MeterTransport::SerialSettings{}); break;
        case Link::File: m.SetFile(meterLink()); break;
        }
    }

    // A configuration: the RZ-80 on COM1 (0.001 mm a pulse on both axes), an index plan of
    // nx × ny points 0.01 mm apart, and the instrument "PD" (2 values, in V) reached by `link`.
    void writeConfig(Link link, int nx, int ny, int timeOutMs = 1000) {
        writeConfigWith(nx, ny, [&] {
            auto meter = std::make_unique<CMeterText>();
            meter->SetName(QStringLiteral("PD"));
            meter->SetUnit(QStringLiteral("V"));
            meter->SetDataCount(2);
            meter->SetReplyTimeOutMs(timeOutMs);
            meter->SetSetupCommand(QStringLiteral("CONF:VOLT:DC"));
            linkMeter(*meter, link);
            return meter;
        });
    }
    void writeConfigWith(int nx, int ny, const std::function<std::unique_ptr<IDevice>()>& makeMeter) {
        ModSystem::SetAppPath(dir.path());
        gBasePath = dir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
        gDevices->AddDevice(std::make_unique<CRZ80>());
        auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        rz->SetPortNumber(1);
        rz->axis(1)->SetStepPerPulse(0.001);
        rz->axis(2)->SetStepPerPulse(0.001);
        rz->axis(1)->SetUnit(QStringLiteral("mm"));
        rz->axis(2)->SetUnit(QStringLiteral("mm"));
        gDevices->AddDevice(makeMeter());
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetAxis(0, rz->axis(1));
        plan->SetPitch(0, 0.01);
        plan->SetRange(0, 0.01 * (nx - 1));
        if (ny > 1) {
            plan->SetAxis(1, rz->axis(2));
            plan->SetPitch(1, 0.01);
            plan->SetRange(1, 0.01 * (ny - 1));
        }
        plan->SetTriggerOUT1Type(0);
        plan->SetTriggerAfterWait(0);
        config = dir.filePath(QStringLiteral("meter.kvt"));
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
        delete gSystem;
        gSystem = nullptr;
    }

    int runCli(const QStringList& commands, QString* out, QString* err) {
        QProcess p;
        start(p, commands, {QStringLiteral("--port"), QStringLiteral("COM2=") + meterLink()});
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

    // The results table's rows (without the byte-order mark and the headings), each as its fields.
    QList<QStringList> results(QString* headings) const {
        QFile f(dir.filePath(QStringLiteral("results.csv")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString()); // every row ends with its line end
        *headings = lines.isEmpty() ? QString() : lines.takeFirst();
        QList<QStringList> rows;
        for (const QString& l : lines) rows << l.split(QLatin1Char(','));
        return rows;
    }

    quint16 tcpPort = 0;
};

struct RasterCase {
    Link link;
    int nx, ny;
    const char* name;
};

} // namespace

// A raster over the simulated spot: every point's row holds the positions read back and the
// instrument's values for them: the noise-free value equal to the field there, the reading
// within its noise. The whole 20 × 20 over TCP; smaller over the serial line and the device file.
TEST_F(MeterSim, Raster_writesEveryPointWithTheFieldAtItsReadBackPosition) {
    const RasterCase cases[] = {{Link::Tcp, 20, 20, "tcp"}, {Link::Serial, 5, 4, "serial"}, {Link::File, 4, 3, "file"}};
    ASSERT_NO_FATAL_FAILURE(startWithMeter());
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(writeConfig(c.link, c.nx, c.ny));
        QFile::remove(dir.filePath(QStringLiteral("results.csv")));
        QString out, err;
        ASSERT_EQ(runCli({QStringLiteral("run --results results.csv --book results.xlsx")}, &out, &err), 0)
            << (out + err).toStdString();
        QString headings;
        const QList<QStringList> rows = results(&headings);
        EXPECT_EQ(headings.toStdString(), (c.ny > 1 ? QStringLiteral("点,時刻,X軸(mm),Y軸(mm),PD_1(V),PD_2(V)")
                                                   : QStringLiteral("点,時刻,X軸(mm),PD_1(V),PD_2(V)"))
                                          .toStdString());
        ASSERT_EQ(rows.size(), c.nx * c.ny);
        std::set<std::pair<long, long>> visited;
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList& r = rows[i];
            ASSERT_EQ(r.size(), c.ny > 1 ? 6 : 5) << r.join(QLatin1Char(',')).toStdString();
            EXPECT_EQ(r[0], QString::number(i + 1));
            const double x = r[2].toDouble() / 0.001;
            const double y = c.ny > 1 ? r[3].toDouble() / 0.001 : 0;
            const double reading = r[r.size() - 2].toDouble(), exact = r[r.size() - 1].toDouble();
            EXPECT_NEAR(exact, field(x, y), 1e-6 * field(x, y)) << r.join(QLatin1Char(',')).toStdString();
            EXPECT_LE(std::abs(reading - exact), kNoise * (1 + 1e-6)) << r.join(QLatin1Char(',')).toStdString();
            visited.insert({std::lround(x), std::lround(y)});
        }
        // Every grid point once: 10 pulses apart from where the run began.
        std::set<std::pair<long, long>> grid;
        const long x0 = visited.begin()->first, y0 = visited.begin()->second;
        for (int j = 0; j < c.ny; ++j)
            for (int i = 0; i < c.nx; ++i) grid.insert({x0 + 10 * i, y0 + 10 * j});
        EXPECT_EQ(visited, grid);
        EXPECT_TRUE(out.contains(QStringLiteral("\npoint %1 ").arg(c.nx * c.ny))) << out.toStdString();

        // The same table as a book: headings and every row, numbers as numbers.
        const auto book = WorkbookReader::Read(dir.filePath(QStringLiteral("results.xlsx")));
        ASSERT_NE(book, nullptr);
        const CWorksheet* sheet = book->FindWorksheet(QStringLiteral("測定結果"));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->Value(1, 1).toString(), QStringLiteral("点"));
        const int last = c.nx * c.ny + 1;
        EXPECT_EQ(sheet->Value(last, 1).toDouble(), c.nx * c.ny);
        EXPECT_EQ(sheet->Value(last, 2).toString(), rows.last()[1]);
        EXPECT_EQ(sheet->Value(last, 6 - (c.ny > 1 ? 0 : 1)).toDouble(), rows.last().last().toDouble());
        EXPECT_TRUE(sheet->Value(last + 1, 1).isNull() || sheet->Value(last + 1, 1).toString().isEmpty());
    }
}

struct FaultCase {
    const char* fault;
    Link link;
    const char* reason;
};

// A reading that fails (no reply, a reply that is no number, the connection gone) ends the run at
// that point with the instrument's reason; the rows of the points before it stay in the table,
// and nothing drives after the failure. The connection test is the instrument's first reading,
// points 1 and 2 its second and third; the fault starts with point 3.
TEST_F(MeterSim, FailedReading_endsTheRunThere_keepingEarlierPoints) {
    const FaultCase cases[] = {
        {"no-reply", Link::Tcp, "300 ミリ秒以内に応答がありませんでした"},
        {"garbage", Link::Tcp, "応答を数値として読めません: \"#?!OVLD x\""},
        {"hangup", Link::Tcp, "TCP 127.0.0.1:"},
        {"hangup", Link::Serial, "COM2 の接続が切れました"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_NO_FATAL_FAILURE(startWithMeter({QStringLiteral("--meter-fault"), QString::fromLatin1(c.fault),
                                                QStringLiteral("--meter-fault-after"), QStringLiteral("3")}));
        ASSERT_NO_FATAL_FAILURE(writeConfig(c.link, 5, 1, 300));
        QString out, err;
        EXPECT_EQ(runCli({QStringLiteral("run --results results.csv"), QStringLiteral("pos")}, &out, &err), 1) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("[CMeterText_GetData] Dev2"))) << err.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("\npos "))) << out.toStdString();
        QString headings;
        const QList<QStringList> rows = results(&headings);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1][0], QStringLiteral("2"));
        // The steps to points 2 and 3, then nothing: no step on, no return to the start.
        EXPECT_EQ(commandsTaken(QStringLiteral("G:")).size(), 2) << commandsTaken().join(QLatin1Char(' ')).toStdString();
        sim.Stop();
        delete gComPorts;
        gComPorts = nullptr;
    }
}

// Told to record failed readings as missing, the run goes on: empty values where the reading
// failed, and the count said at the end.
TEST_F(MeterSim, RecordMissing_keepsGoingWithEmptyValues) {
    ASSERT_NO_FATAL_FAILURE(startWithMeter({QStringLiteral("--meter-fault"), QStringLiteral("garbage"),
                                            QStringLiteral("--meter-fault-after"), QStringLiteral("3")}));
    ASSERT_NO_FATAL_FAILURE(writeConfig(Link::Tcp, 4, 1, 300));
    QString out, err;
    ASSERT_EQ(runCli({QStringLiteral("run --results results.csv --record-missing")}, &out, &err), 0) << (out + err).toStdString();
    QString headings;
    const QList<QStringList> rows = results(&headings);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_NE(rows[1][3], QString());
    for (int i = 2; i < 4; ++i) EXPECT_EQ(rows[i].mid(3), (QStringList{QString(), QString()}));
    EXPECT_TRUE(out.contains(QStringLiteral("\npoint 4 0.03 values - -\n"))) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("計測器の値が 2 回読めず"))) << err.toStdString();
}

// One reading straight from the instrument: a fault is said within the reply time-out and a
// second, and only a connection that went away leaves the instrument not ready.
TEST_F(MeterSim, Fetch_failsWithinItsTimeOut_andOnlyAHangUpEndsTheConnection) {
    struct Case {
        const char* fault;
        Link link;
        bool stillReady;
    };
    const Case cases[] = {{"no-reply", Link::Tcp, true},  {"garbage", Link::File, true}, {"hangup", Link::Tcp, false},
                          {"no-reply", Link::File, true}, {"hangup", Link::File, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_NO_FATAL_FAILURE(startWithMeter({QStringLiteral("--meter-fault"), QString::fromLatin1(c.fault),
                                                QStringLiteral("--meter-fault-after"), QStringLiteral("1")}));
        CMeterText meter;
        meter.SetReplyTimeOutMs(400);
        meter.SetDataCount(2);
        linkMeter(meter, c.link);
        QVariant why;
        ASSERT_TRUE(meter.ConnectTest(why)) << meter.ErrMsg().toStdString();
        EXPECT_TRUE(std::isfinite(meter.HoleValue()));
        QList<double> values;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(meter.Fetch(values));
        EXPECT_LT(t.elapsed(), 400 + 1000);
        EXPECT_TRUE(values.isEmpty());
        EXPECT_TRUE(std::isnan(meter.HoleValue()));
        EXPECT_FALSE(meter.ErrMsg().isEmpty());
        EXPECT_EQ(meter.Enabled(), c.stillReady) << meter.ErrMsg().toStdString();
        sim.Stop();
        delete gComPorts;
        gComPorts = nullptr;
    }
}

// The command instrument with a small script: its values come from the environment the run gives
// it (the position read back and the point's number). A script that hangs is ended after its
// time-out, one that exits with another status than 0 fails the reading with its message; either
// ends the run at that point with the rows before it kept.
TEST_F(MeterSim, CommandInstrument_readsWhatItsEnvironmentSays_andItsFaultsEndTheRun) {
    const QString script = dir.filePath(QStringLiteral("camera.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "case \"$1\" in\n"
                "  hang) [ \"$TRELVO_POINT\" -ge 3 ] && exec sleep 30 ;;\n"
                "  fail) [ \"$TRELVO_POINT\" -ge 3 ] && { echo \"camera not ready\" >&2; exit 3; } ;;\n"
                "esac\n"
                "echo \"${TRELVO_POS_1:-0}, $TRELVO_POINT\"\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_NO_FATAL_FAILURE(startWithMeter());
    struct Case {
        const char* mode;
        int exitCode;
        int rows;
        const char* reason;
    };
    const Case cases[] = {
        {"ok", 0, 4, ""},
        {"hang", 1, 2, "ミリ秒以内に終わらなかったため、終了させました"},
        {"fail", 1, 2, "が終了コード 3 で終わりました。camera not ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(writeConfigWith(4, 1, [&] {
            auto meter = std::make_unique<CMeterCommand>();
            meter->SetName(QStringLiteral("cam"));
            meter->SetProgram(script, {QString::fromLatin1(c.mode)});
            meter->SetTimeOutMs(500);
            meter->SetDataCount(2);
            return meter;
        }));
        QString out, err;
        ASSERT_EQ(runCli({QStringLiteral("run --results results.csv")}, &out, &err), c.exitCode) << (out + err).toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason))) << err.toStdString();
        QString headings;
        const QList<QStringList> rows = results(&headings);
        EXPECT_EQ(headings.toStdString(), QStringLiteral("点,時刻,X軸(mm),cam_1(),cam_2()").toStdString());
        ASSERT_EQ(rows.size(), c.rows);
        for (const QStringList& r : rows) {
            ASSERT_EQ(r.size(), 5);
            EXPECT_EQ(r[3], r[2]); // the position it was given is the one read back
            EXPECT_EQ(r[4], r[0]); // and the point's number
        }
    }
}

// A run that a failed reading ended goes on with --resume in the same table: the rows of the
// points before it stay, the resumed points follow, each point once and in order.
TEST_F(MeterSim, ResumedRun_goesOnInTheSameTable) {
    // Readings: 1 the connection test, 2 and 3 points 1 and 2, 4 (point 3) garbage; then normal.
    ASSERT_NO_FATAL_FAILURE(startWithMeter({QStringLiteral("--meter-fault"), QStringLiteral("garbage"),
                                            QStringLiteral("--meter-fault-after"), QStringLiteral("3"),
                                            QStringLiteral("--meter-fault-for"), QStringLiteral("1")}));
    ASSERT_NO_FATAL_FAILURE(writeConfig(Link::Tcp, 5, 1, 300));
    QString out, err;
    ASSERT_EQ(runCli({QStringLiteral("run --results results.csv")}, &out, &err), 1) << (out + err).toStdString();
    QString headings;
    ASSERT_EQ(results(&headings).size(), 2);
    ASSERT_EQ(runCli({QStringLiteral("run --resume --results results.csv")}, &out, &err), 0) << (out + err).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("resumed from point 3"))) << out.toStdString();
    const QList<QStringList> rows = results(&headings);
    EXPECT_EQ(headings, QStringLiteral("点,時刻,X軸(mm),PD_1(V),PD_2(V)"));
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i][0], QString::number(i + 1));
        EXPECT_NEAR(rows[i][2].toDouble(), rows[0][2].toDouble() + 0.01 * i, 1e-9);
    }
}

// SIGTERM while a reading waits for a reply does not wait for the reply time-out (here 60 s):
// the run ends at once with the process's status for it, the rows before kept.
TEST_F(MeterSim, StopSignalDuringAReplyWait_endsTheRunAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startWithMeter({QStringLiteral("--meter-fault"), QStringLiteral("no-reply"),
                                            QStringLiteral("--meter-fault-after"), QStringLiteral("3")}));
    ASSERT_NO_FATAL_FAILURE(writeConfig(Link::Tcp, 5, 1, 60000));
    QProcess p;
    start(p, {QStringLiteral("run --results results.csv")});
    QByteArray out;
    ASSERT_TRUE(waitFor([&] {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        return out.contains("\npoint 2 ");
    }));
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_LT(t.elapsed(), 30000);
    EXPECT_EQ(p.exitCode(), 143) << (out + p.readAll()).toStdString();
    QString headings;
    EXPECT_EQ(results(&headings).size(), 2);
}
