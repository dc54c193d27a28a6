// The controller killed, hung up or frozen while trelvo-cli's run waits at a pause: a STOP held
// until Enter and a W wait of an instruction book, and the pause between two points of an index
// run. Nothing talks to the controller during the pause; the run ends with status 1 as soon as it
// next does (the reply time-out and a second at most), naming the reason, and its journal stays
// for a resume.
#include "InstructionBook.h"
#include "SimulatedCli.h"
#include "WaitFor.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "devices/rz80/CRZ80.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "plans/RunJournal.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

enum class Pause { BookStop, BookWait, IndexPause };
enum class Fault { Kill, HangUp, Freeze };

struct Cell {
    Pause pause;
    Fault fault;
};

const char* pauseName(Pause p) {
    switch (p) {
    case Pause::BookStop: return "BookStop";
    case Pause::BookWait: return "BookWait";
    case Pause::IndexPause: return "IndexPause";
    }
    return "";
}
const char* faultName(Fault f) {
    switch (f) {
    case Fault::Kill: return "Sigkill";
    case Fault::HangUp: return "HangUp";
    case Fault::Freeze: return "Sigstop";
    }
    return "";
}

// The waits last two seconds: time enough to meet the fault inside them.
constexpr int kPauseMs = 2000;

class PauseFaults : public SimulatedCli, public ::testing::WithParamInterface<Cell> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startSimulator(QStringLiteral("20")));
        config = dir.filePath(QStringLiteral("plan.kvt"));
        ModSystem::SetAppPath(dir.path());
        gBasePath = dir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
        gDevices->AddDevice(std::make_unique<CRZ80>());
        auto* rz = dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1")));
        for (int k = 1; k <= 2; ++k) rz->axis(k)->SetStepPerPulse(0.001);
        if (GetParam().pause == Pause::IndexPause) {
            // Four points 0.1 mm apart on axis 1, a pause before each after the first.
            gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
            auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
            plan->SetAxis(0, rz->axis(1));
            plan->SetPitch(0, 0.1);
            plan->SetRange(0, 0.3);
            plan->SetTriggerAfterWait(0);
            plan->SetStepStop(true);
            plan->SetStepStopWait(kPauseMs);
        } else {
            const QString book = dir.filePath(QStringLiteral("座標指示.xlsx"));
            const QString command = GetParam().pause == Pause::BookStop ? QStringLiteral("STOP")
                                                                        : QStringLiteral("W%1").arg(kPauseMs / 1000);
            WriteInstructionBook(book, {QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral("計測")},
                                 {{1.0, 0.5, QVariant()}, {2.0, 1.0, command}, {3.0, 1.5, QVariant()}});
            gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanExcelStep"));
            dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan())->SetSijiFileName(book);
        }
        ASSERT_TRUE(gSystem->SaveToFile(config)) << gSystem->ErrMsg().toStdString();
        delete gSystem;
        gSystem = nullptr;
    }
    void TearDown() override {
        if (sim.IsRunning()) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
        SimulatedCli::TearDown();
    }
    qint32 journalDone() const {
        RunJournal::Entry e;
        return RunJournal::Read(config + QStringLiteral(".journal"), &e) ? e.done : -1;
    }
};

TEST_P(PauseFaults, RunEndsWithStatus1_soonAfterItNextTalksToTheController_keepingItsJournal) {
    const Cell cell = GetParam();
    QProcess p;
    start(p, {cell.pause == Pause::IndexPause ? QStringLiteral("measure")
              : cell.pause == Pause::BookStop ? QStringLiteral("run")
                                              : QStringLiteral("run --no-pause")});
    // At the pause: the STOP's prompt; otherwise the journal of the point or row before the wait
    // (a book row's journal is kept before its commands run).
    QString out;
    const auto atPause = [&] {
        out += QString::fromUtf8(p.readAllStandardOutput());
        if (cell.pause == Pause::BookStop) return out.contains(QStringLiteral("message 一時停止中\n"));
        return journalDone() == 1;
    };
    ASSERT_TRUE(waitFor(atPause, 60000)) << out.toStdString() << p.readAllStandardError().toStdString();
    const qsizetype takenBefore = commandsTaken().size();
    const int signal = cell.fault == Fault::Kill ? SIGKILL : cell.fault == Fault::HangUp ? SIGTERM : SIGSTOP;
    ::kill(static_cast<pid_t>(sim.ProcessId()), signal);
    if (cell.fault != Fault::Freeze) {
        // Its line is gone (a stop signal closes it on the way out).
        ASSERT_TRUE(waitFor([&] { return !sim.IsRunning(); }));
    }
    QElapsedTimer clock;
    clock.start();
    // The longest the run may still take: what is left of the wait (the STOP: until Enter), then
    // the reply time-out (1 s) and a second, with room for the process's end.
    qint64 allowedMs = 1000 + 1000 + 1500;
    if (cell.pause == Pause::BookStop) {
        QThread::msleep(200);
        EXPECT_EQ(p.state(), QProcess::Running) << "nothing talks to the controller at a STOP";
        p.write("\n");
        clock.restart();
    } else {
        allowedMs += kPauseMs;
    }
    const bool finished = p.waitForFinished(30000);
    const qint64 ms = clock.elapsed();
    if (cell.fault == Fault::Freeze) ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
    ASSERT_TRUE(finished);
    out += QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << err.toStdString();
    EXPECT_LT(ms, allowedMs);
    const QString reason = cell.fault == Fault::Freeze
                               ? QStringLiteral("応答待ちの時間（1秒）内に機器から正しい応答がありませんでした。")
                               : QStringLiteral("機器が接続されていません。");
    EXPECT_TRUE(err.contains(reason) || (cell.fault != Fault::Freeze && err.contains(QStringLiteral("通信が切れたため"))))
        << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("ran "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("measured"))) << out.toStdString();
    // Kept for a resume, at the point or row finished before the one that failed.
    EXPECT_GE(journalDone(), 1);

    if (cell.fault == Fault::Freeze) {
        // Woken, the controller takes what was sent before the silence was known (the first
        // move after the pause at most), then the stop; no second move.
        ASSERT_TRUE(waitFor([&] { return commandsTaken().mid(takenBefore).contains(QStringLiteral("L:W")); }, 20000))
            << commandsTaken().mid(takenBefore).join(QLatin1Char(' ')).toStdString();
        const QStringList after = commandsTaken().mid(takenBefore);
        const QStringList moves = after.filter(QRegularExpression(QStringLiteral("^[AM]:")));
        EXPECT_LE(moves.size(), 1) << after.join(QLatin1Char(' ')).toStdString();
        EXPECT_GT(after.lastIndexOf(QStringLiteral("L:W")), after.lastIndexOf(QStringLiteral("G:")))
            << after.join(QLatin1Char(' ')).toStdString();
    }
}

std::vector<Cell> cells() {
    std::vector<Cell> all;
    for (Pause p : {Pause::BookStop, Pause::BookWait, Pause::IndexPause})
        for (Fault f : {Fault::Kill, Fault::HangUp, Fault::Freeze}) all.push_back({p, f});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cells, PauseFaults, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(pauseName(info.param.pause)) + "_" + faultName(info.param.fault);
                         });

} // namespace
