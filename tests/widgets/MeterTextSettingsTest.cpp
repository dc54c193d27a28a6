// The text instrument's settings window against the instrument that trelvo-sim plays on TCP.
#include "meters/CMeterText.h"
#include "meters/frmMeterText.h"

#include "ScriptedDesktop.h"
#include "serial/CSimulatorProcess.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

class MeterTextSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts the simulator with its meter on TCP. The port it listens on is read back from its
        // startup lines.
        ASSERT_TRUE(sim.Start(QStringLiteral("rz80"), dir.filePath(QStringLiteral("tty")),
                              {QStringLiteral("--meter-tcp"), QStringLiteral("0"), QStringLiteral("--meter-field"),
                               QStringLiteral("0,0,1000,2,0.5,0")},
                              10000, QStringLiteral(TRELVO_SIM_PATH)))
            << sim.error().toStdString();
        for (const QString& line : sim.StartupLines())
            if (line.startsWith(QLatin1String("meter-tcp 127.0.0.1:"))) port = quint16(line.section(QLatin1Char(':'), 1).toUInt());
        ASSERT_NE(port, 0);
        meter.SetKey(QStringLiteral("Dev3"));
        // The meter starts on the closed port 1, so each test reaches the simulator only through
        // the port typed into the form.
        meter.SetTcp(QStringLiteral("127.0.0.1"), 1);
        // A short reply timeout bounds how long each failing read waits.
        meter.SetReplyTimeOutMs(300);
    }
    void TearDown() override {
        // Disconnects the meter before stopping the simulator it may still be connected to.
        meter.Disconnect();
        sim.Stop();
    }
    // A port on which nothing listens (a privileged one, which no test can be serving).
    static quint16 closedPort() { return 1; }

    // Finds a button by its shown text. If no button matches, it records a failure naming the
    // text.
    static QPushButton* button(QWidget& form, const QString& text) {
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }

    ScriptedDesktop desktop;
    QTemporaryDir dir;
    CSimulatorProcess sim;
    quint16 port = 0;
    CMeterText meter;
};

// 読み取りテスト reads with what the window shows: the value at the simulator's origin (the
// field's peak, amplitude + offset), or the reason the reading failed.
TEST_F(MeterTextSettings, ReadTestShowsTheReadingOrTheExactReason) {
    struct Case {
        const char* what;
        bool reachable;
        QString query;
        QString expectedStart;
    };
    // The third case reaches the simulator but sends a query that gets no reply, so the failure
    // comes from the reply timeout, not from the connection.
    const Case cases[] = {
        {"reading", true, QStringLiteral("READ?"), QStringLiteral("読み取り値: 2.5 V")},
        {"nobody listens", false, QStringLiteral("READ?"), QStringLiteral("読み取れませんでした: ")},
        {"no reply to the query", true, QStringLiteral("CONF:VOLT:DC"), QStringLiteral("読み取れませんでした: ")},
    };
    for (const Case& c : cases) {
        frmMeterText form(&meter);
        form.optLink(1)->setChecked(true);
        // The reachable cases use the simulator's port. The unreachable case uses port 1.
        form.spnTcpPort()->setValue(c.reachable ? port : closedPort());
        form.txtQuery()->setText(c.query);
        form.txtUnit()->setText(QStringLiteral("V"));
        form.cmdTest()->click();
        EXPECT_TRUE(form.lblTest()->text().startsWith(c.expectedStart)) << c.what << ": " << form.lblTest()->text().toStdString();
        // For each failing case the label must hold more than the fixed prefix, meaning a reason
        // follows it.
        if (!c.reachable || c.query != QLatin1String("READ?")) {
            EXPECT_GT(form.lblTest()->text().size(), c.expectedStart.size()) << c.what << ": the reason is said";
        }
        // Each case closes its form, so the next one starts from the meter's settings as they are.
        form.reject();
    }
}

TEST_F(MeterTextSettings, OkKeepsTheSettingsShownAndCancelPutsBackThoseBeforeATest) {
    {
        // The test is run with the edited port before Cancel. Cancel must still leave the meter
        // with the name, port 1 and delimiter it had before the form opened.
        frmMeterText form(&meter);
        form.txtName()->setText(QStringLiteral("光量"));
        form.spnTcpPort()->setValue(port);
        form.cboDelimiter()->setCurrentIndex(2);
        form.cmdTest()->click();
        button(form, QStringLiteral("キャンセル"))->click();
    }
    EXPECT_EQ(meter.Name(), QStringLiteral("計測器"));
    EXPECT_EQ(meter.TcpPort(), 1);
    EXPECT_EQ(meter.Delimiter(), QStringLiteral("\n"));
    {
        // OK copies the shown name, port and timeout into the meter and marks it as changed.
        frmMeterText form(&meter);
        form.txtName()->setText(QStringLiteral("光量"));
        form.spnTcpPort()->setValue(port);
        form.spnTimeOut()->setValue(700);
        button(form, QStringLiteral("OK"))->click();
    }
    EXPECT_EQ(meter.Name(), QStringLiteral("光量"));
    EXPECT_EQ(meter.TcpPort(), port);
    EXPECT_EQ(meter.ReplyTimeOutMs(), 700);
    EXPECT_TRUE(meter.IsDirty());
}

} // namespace
