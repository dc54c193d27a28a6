// An operator's session in demo mode, through the main window as it is started: the terminal
// shows the simulated RZ-80's reply to "Q:"; the RZ-80's drive speeds, port, device path and
// time-outs are changed in its settings window and saved; after a restart on the same demo
// folder they are all there again.
#include "../widgets/DeviceSettingsFixture.h"
#include "WaitFor.h"

#include "ScriptedDesktop.h"
#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "devices/CDevices.h"
#include "devices/CSerialAxis.h"
#include "serial/CComPorts.h"
#include "serial/frmTerminal.h"
#include "ui/RegisterWindows.h"
#include "ui/main/DeviceButton.h"
#include "ui/main/DeviceDiagram.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace settings_test;

namespace {

class DemoSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // The demo folder lives under the data home: a fresh one for the test.
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        RegisterWindows();
    }

    void TearDown() override {
        stop(/*writeSettings=*/false);
        qunsetenv("XDG_DATA_HOME");
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    // What main() does for `trelvo --demo`: start the simulators, the core and the window, and
    // test the connections of the default configuration.
    void start() {
        AppStart::Options options;
        QString problem;
        demo = std::make_unique<CDemoMode>();
        ASSERT_TRUE(demo->Start(&options, &problem, QStringLiteral(TRELVO_SIM_PATH))) << problem.toStdString();
        ASSERT_TRUE(AppStart::StartCore(options, &problem)) << problem.toStdString();
        window = std::make_unique<frmMain>();
        window->SetDemoBanner(CDemoMode::Banner());
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(gSystem->ConnectTestInLoading());
        window->ConnectTest();
    }
    // Closing the window (nothing is left unsaved) and the shutdown that writes kvt.ini.
    void stop(bool writeSettings) {
        if (!window) return;
        window->close();
        window.reset();
        AppStart::StopCore(writeSettings);
        demo.reset();
    }

    CRZ80* rz80() const { return dynamic_cast<CRZ80*>(gDevices->GetDevice(QStringLiteral("Dev1"))); }
    QAction* menuItem(const char* name) const {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    void chooseDevice(int slot) { window->findChild<DeviceDiagram*>()->imgDevice(slot)->click(); }

    QTemporaryDir home;
    QuickDesktop desktop;
    std::unique_ptr<CDemoMode> demo;
    std::unique_ptr<frmMain> window;
};

TEST_F(DemoSession, TheTerminalShowsTheReplyToQ_andChangedSettingsOutliveARestart) {
    start();
    ASSERT_NE(rz80(), nullptr);
    ASSERT_TRUE(rz80()->Enabled()) << rz80()->ErrMsg().toStdString();

    // The terminal, from the device menu of the RZ-80.
    chooseDevice(0);
    QString reply;
    {
        ModalDriver<frmTerminal> driver([&](frmTerminal* t) {
            type(t->txtSendData(), QStringLiteral("Q:"));
            press(t->txtSendData(), Qt::Key_Return);
            // The echo of what was sent, then the reply, which ends with the line's delimiter (CR LF
            // in the demo configuration).
            EXPECT_TRUE(waitFor([&] { return t->txtReceiveData()->toPlainText().count(QLatin1Char('\n')) >= 2; }))
                << t->txtReceiveData()->toPlainText().toStdString();
            reply = t->txtReceiveData()->toPlainText();
            reviewShot(t, QStringLiteral("frmTerminal-demo-Q"));
            t->close();
        });
        menuItem("mnuDeviceTerminal")->trigger();
        ASSERT_TRUE(driver.ran());
    }
    EXPECT_EQ(reply.section(QLatin1Char('\n'), 0, 0), QStringLiteral("> Q:"));
    const QString line = reply.section(QLatin1Char('\n'), 1, 1).remove(QLatin1Char('\r'));
    EXPECT_EQ(line.size(), 27) << reply.toStdString();
    EXPECT_TRUE(line.endsWith(QLatin1Char('R')) || line.endsWith(QLatin1Char('B'))) << line.toStdString();

    // The settings window: new drive speeds on both axes, COM3 on a device path of its own, new
    // time-outs; Set, then save the configuration.
    const QString path3 = QStringLiteral("/dev/ttyUSB5");
    {
        ModalDriver<frmRZ80> driver([&](frmRZ80* f) {
            auto edit = [f](int row, int column, const QString& text) {
                f->msgSpeedSetting->setCurrentCell(row, column);
                f->msgSpeedSetting->setFocus();
                type(f->msgSpeedSetting, text.left(1));
                type(f->txtEdit, text.mid(1));
                press(f->txtEdit, Qt::Key_Return);
            };
            edit(0, 0, QStringLiteral("150"));
            edit(0, 1, QStringLiteral("12345"));
            edit(3, 2, QStringLiteral("250"));
            f->tbsTarget->setCurrentIndex(1);
            EXPECT_EQ(f->tbsTarget->currentIndex(), 1) << "the X axis values were refused";
            edit(1, 1, QStringLiteral("54321"));
            f->cmbDeviceConnect->setCurrentIndex(2);
            emit f->cmbDeviceConnect->activated(2);
            f->cmbDevicePath->setEditText(path3);
            f->txtTimeOut->setText(QStringLiteral("7"));
            f->txtStopTimeOut->setText(QStringLiteral("95"));
            reviewShot(f, QStringLiteral("frmRZ80-demo-changed"));
            f->cmdFunction[0]->click();
            EXPECT_FALSE(f->isVisible()) << desktop.boxes.value(0).text.toStdString();
        });
        chooseDevice(0);
        menuItem("mnuDeviceConfig")->trigger();
        ASSERT_TRUE(driver.ran());
    }
    EXPECT_FALSE(rz80()->Enabled()) << "Set leaves the controller disconnected";
    // ... and the diagram shows it at once: the RZ-80's line is drawn as not connected.
    const DeviceDiagram* diagram = window->findChild<DeviceDiagram*>();
    EXPECT_NE(diagram->deviceLinesColor(0), diagram->connectedColor());
    EXPECT_EQ(diagram->deviceLinesColor(1), diagram->connectedColor());
    const QString file = gSystem->CurrentFile();
    ASSERT_FALSE(file.isEmpty());
    menuItem("mnuFileSave")->trigger();
    EXPECT_FALSE(gSystem->IsDirty());
    stop(/*writeSettings=*/true);

    // The restart, on the same demo folder.
    start();
    EXPECT_EQ(gSystem->CurrentFile(), file);
    CRZ80* device = rz80();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetPortNumber(), 3);
    EXPECT_EQ(device->TimeOut(), 7);
    EXPECT_EQ(device->StopTimeOut(), 95);
    EXPECT_EQ(gComPorts->ConfiguredPath(2), path3);
    // The grid's rows are speed levels 2 to 5.
    EXPECT_EQ(device->axis(1)->SpeedSlow(2), 150);
    EXPECT_EQ(device->axis(1)->SpeedFast(2), 12345);
    EXPECT_EQ(device->axis(1)->SpeedRate(5), 250);
    EXPECT_EQ(device->axis(2)->SpeedFast(3), 54321);
    // The RZ-40 on COM2 is untouched and still connects; the RZ-80 now looks for COM3.
    IDevice* rz40 = gDevices->GetDevice(QStringLiteral("Dev2"));
    ASSERT_NE(rz40, nullptr);
    EXPECT_TRUE(rz40->Enabled()) << rz40->ErrMsg().toStdString();
    EXPECT_FALSE(device->Enabled());
}

// A jog started from the terminal (9,999,999 pulses) still runs when the operator closes the main
// window: the shutdown stops it before the application lets go of the line, within the stop
// time-out, and the simulator's traffic log shows the stop after the start.
TEST_F(DemoSession, AJogFromTheTerminal_isStoppedWhenTheWindowCloses) {
    start();
    ASSERT_NE(rz80(), nullptr);
    ASSERT_TRUE(rz80()->Enabled()) << rz80()->ErrMsg().toStdString();
    chooseDevice(0);
    {
        ModalDriver<frmTerminal> driver([&](frmTerminal* t) {
            for (const char* command : {"M:1+P9999999", "G:"}) {
                type(t->txtSendData(), QString::fromLatin1(command));
                press(t->txtSendData(), Qt::Key_Return);
            }
            t->close();
        });
        menuItem("mnuDeviceTerminal")->trigger();
        ASSERT_TRUE(driver.ran());
    }
    ASSERT_TRUE(rz80()->IsBusy()) << "the jog runs";
    const qint32 stopTimeOut = rz80()->StopTimeOut();
    QElapsedTimer t;
    t.start();
    stop(/*writeSettings=*/true);
    EXPECT_LT(t.elapsed(), (stopTimeOut + 1) * 1000);

    QFile log(QDir(CDemoMode::Folder()).filePath(CDemoMode::kLogCOM1));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList commands;
    QString lastReady;
    for (const QString& line : QString::fromLatin1(log.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral(" < "))) commands << line.section(QStringLiteral(" < "), 1);
        if (line.contains(QStringLiteral(" > ")) && line.section(QStringLiteral(" > "), 1).size() == 5)
            lastReady = line.section(QStringLiteral(" > "), 1); // "R\r\n" or "B\r\n", escaped
    }
    const qsizetype jog = commands.indexOf(QStringLiteral("M:1+P9999999"));
    ASSERT_GE(jog, 0) << commands.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(commands.lastIndexOf(QStringLiteral("L:W")), jog)
        << commands.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(lastReady, QStringLiteral("R\\r\\n")) << "the last ready check found it stopped";
}

} // namespace
