// The 通信ログ window on controllers played by trelvo-sim: the traffic of the real serial layer,
// as it happens, with the port filter, pause and saving.
#include "serial/frmTrafficLog.h"

#include "ScriptedDesktop.h"
#include "SimulatedSystem.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "WindowChecks.h"
#include "app/CSystem.h"
#include "app/Cp932Codec.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "serial/CComPorts.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <memory>

namespace {

class TrafficLogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SimulatedSystem::Begin(appDir.path());
        SimulatedSystem::Initiate();
    }
    void TearDown() override {
        window.reset();
        SimulatedSystem::End();
    }
    template <class Device> Device* connectSimulated(CSimulatorProcess& sim, const QString& model, int com) {
        return SimulatedSystem::ConnectSimulated<Device>(
            sim, model, appDir.path(), com, {QStringLiteral("--time-scale"), QStringLiteral("50")});
    }
    QStringList shownLines() const {
        const QString text = window->txtLog()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // The lines shown from the last one that contains `from` on (the ring of the process holds
    // the traffic of earlier tests too).
    QStringList linesFrom(const QString& from) const {
        const QStringList all = shownLines();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].contains(from)) return all.mid(i);
        return {};
    }
    void choosePort(const QString& name) {
        const int i = window->cmbPort()->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        window->cmbPort()->setCurrentIndex(i);
        emit window->cmbPort()->activated(i);
    }

    TempDir appDir;
    ScriptedDesktop desktop;
    CSimulatorProcess sim80, sim40;
    std::unique_ptr<frmTrafficLog> window;
};

int linesFromText(const QString& text) { return text.isEmpty() ? 0 : static_cast<int>(text.count(QLatin1Char('\n')) + 1); }

// The text of a line after its time: "COM1 > !:<CR><LF>".
QString body(const QString& line) { return line.mid(13); }

} // namespace

TEST_F(TrafficLogWindow, Move_showsCommandThenReadyPollsInOrder_filterAndPauseWork) {
    CRZ80* rz80 = connectSimulated<CRZ80>(sim80, QStringLiteral("rz80"), 1);
    CRZ40* rz40 = connectSimulated<CRZ40>(sim40, QStringLiteral("rz40"), 2);
    window = std::make_unique<frmTrafficLog>();
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("通信ログ"));
    // What went on before the window was opened is there: both connection tests.
    ASSERT_TRUE(waitFor([&] { return !linesFrom(QStringLiteral(" COM2 > ")).isEmpty(); }));

    // More lines than the window shows at once.
    qint32 p1 = 0, p2 = 0;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(rz40->GetPosition(p1, p2));
    ASSERT_TRUE(rz80->Move(1000, 0)) << rz80->ErrMsg().toStdString();
    // The move command, then the ready polls: "!:" answered "B" while driving, then "R".
    ASSERT_TRUE(waitFor([&] {
        const QStringList l = linesFrom(QStringLiteral("+P1000"));
        return l.size() >= 2 && body(l.constLast()) == QStringLiteral("COM1 < R<CR><LF>");
    })) << shownLines().join('\n').toStdString();
    // The view follows the newest line.
    QApplication::processEvents();
    const QScrollBar* bar = window->txtLog()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    const QStringList move = linesFrom(QStringLiteral("+P1000"));
    EXPECT_TRUE(body(move[0]).startsWith(QStringLiteral("COM1 > "))) << move[0].toStdString();
    EXPECT_TRUE(move[0].endsWith(QStringLiteral("<CR><LF>")));
    int polls = 0;
    for (qsizetype i = 1; i < move.size(); ++i) {
        if (body(move[i]) != QStringLiteral("COM1 > !:<CR><LF>")) continue;
        ++polls;
        ASSERT_LT(i + 1, move.size());
        // Every poll is answered before anything else goes out on the line.
        EXPECT_TRUE(body(move[i + 1]).startsWith(QStringLiteral("COM1 < "))) << move[i + 1].toStdString();
    }
    EXPECT_GE(polls, 1);
    EXPECT_EQ(body(move[move.size() - 2]), QStringLiteral("COM1 > !:<CR><LF>"));
    // Times of day with milliseconds, in order.
    for (qsizetype i = 1; i < move.size(); ++i) {
        EXPECT_EQ(move[i].at(8), QLatin1Char('.')) << move[i].toStdString();
        EXPECT_LE(move[i - 1].left(12), move[i].left(12));
    }
    SaveScreenshot(window.get(), QStringLiteral("frmTrafficLog"));
    ExpectCaptionsFit(window.get());

    // The filter shows one port's lines, all of them; "すべて" shows both again.
    choosePort(QStringLiteral("COM2"));
    QStringList lines = shownLines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& l : lines) EXPECT_TRUE(body(l).startsWith(QStringLiteral("COM2 "))) << l.toStdString();
    ASSERT_TRUE(rz80->GetPosition(p1, p2));
    ASSERT_TRUE(rz40->GetPosition(p1, p2));
    ASSERT_TRUE(waitFor([&] { return shownLines().size() > lines.size(); }));
    for (const QString& l : shownLines()) EXPECT_TRUE(body(l).startsWith(QStringLiteral("COM2 "))) << l.toStdString();
    choosePort(QStringLiteral("すべて"));
    EXPECT_FALSE(linesFrom(QStringLiteral(" COM1 ")).isEmpty());
    EXPECT_FALSE(linesFrom(QStringLiteral(" COM2 ")).isEmpty());

    // Paused, the view holds still while the ring goes on; resuming shows what came meanwhile.
    window->cmdPause()->click();
    ASSERT_TRUE(window->cmdPause()->isChecked());
    const QString frozen = window->txtLog()->toPlainText();
    const quint64 before = CTrafficLog::Instance().NextSeq();
    ASSERT_TRUE(rz40->GetPosition(p1, p2));
    const quint64 added = CTrafficLog::Instance().NextSeq() - before;
    ASSERT_GE(added, 2u);
    ASSERT_TRUE(waitFor([&] { return window->lblStatus()->text().contains(QStringLiteral("未表示 %1 行").arg(added)); }))
        << window->lblStatus()->text().toStdString();
    EXPECT_EQ(window->txtLog()->toPlainText(), frozen);
    window->cmdPause()->click();
    ASSERT_TRUE(waitFor([&] { return shownLines().size() >= linesFromText(frozen) + 2; }));
    const QStringList after = shownLines();
    EXPECT_TRUE(body(after[after.size() - 2]).startsWith(QStringLiteral("COM2 > ")));
    EXPECT_TRUE(body(after.constLast()).startsWith(QStringLiteral("COM2 < ")));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(TrafficLogWindow, SaveAs_writesTheShownLinesAsCp932WithCrLf) {
    CTrafficLog log;
    log.AddSerial(0, CTrafficLog::Kind::Send, "!:\r\n");
    QByteArray reply;
    Cp932Codec::encode(QStringLiteral("ｴﾗｰ\r\n"), &reply);
    log.AddSerial(0, CTrafficLog::Kind::Receive, reply);
    log.AddCall(2, "Vandrix_Trig_Out", {2}, 0);
    window = std::make_unique<frmTrafficLog>(log);
    window->show();
    ASSERT_EQ(shownLines().size(), 3);

    const QString path = appDir.file(QStringLiteral("saved.log"));
    desktop.fileAnswers.enqueue(path);
    window->cmdSave()->click();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QStringList lines = shownLines();
    EXPECT_EQ(Cp932Codec::decode(bytes), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    EXPECT_TRUE(bytes.contains("COM1 < \xb4\xd7\xb0<CR><LF>\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("USB2 Vandrix_Trig_Out(2) = 0\r\n"));

    // The USB filter keeps the driver calls only.
    choosePort(QStringLiteral("USB"));
    ASSERT_EQ(shownLines().size(), 1);
    EXPECT_TRUE(shownLines()[0].endsWith(QStringLiteral("USB2 Vandrix_Trig_Out(2) = 0")));

    // A cancelled dialog writes nothing.
    QFile::remove(path);
    window->cmdSave()->click();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}
