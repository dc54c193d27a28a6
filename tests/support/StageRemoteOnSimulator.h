#pragma once

#include "ScriptedDesktop.h"
#include "SimulatedSystem.h"
#include "WaitFor.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "motion/frmSTRemote.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// The stage remote window over one controller, the test's parameter: "rz80" or "rz40" played by
// trelvo-sim through the real serial layer (motion 20 times faster than real time, home at 0,0),
// or "rz60" on the simulated USB unit at the same pace. Answers boxes through a `Desktop`.
template <class Desktop = ScriptedDesktop>
class StageRemoteOnSimulator : public ::testing::TestWithParam<const char*> {
protected:
    // The simulator's arguments beyond the pace and the home position.
    virtual QStringList extraSimArgs() const { return {}; }

    // Connects the controller; the window comes with reopen().
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SimulatedSystem::Begin(dir.path());
        model = QString::fromLatin1(GetParam());
        if (model == QLatin1String("rz60")) {
            qputenv("TRELVO_RZ60SIM_TIME_SCALE", "20");
            UsbDriverLibrary::SetConfiguredPath(QStringLiteral(TRELVO_RZ60SIM_PATH));
        } else {
            const QStringList args = QStringList{QStringLiteral("--time-scale"), QStringLiteral("20"),
                                                 QStringLiteral("--home"), QStringLiteral("0,0")} +
                                     extraSimArgs();
            ASSERT_TRUE(SimulatedSystem::StartSimulator(sim, model, dir.path(), 1, args));
        }
        SimulatedSystem::Initiate();
        if (model == QLatin1String("rz80"))
            gDevices->AddDevice(std::make_unique<CRZ80>());
        else if (model == QLatin1String("rz60"))
            gDevices->AddDevice(std::make_unique<CUHD18>());
        else
            gDevices->AddDevice(std::make_unique<CRZ40>());
        device = gDevices->GetDevice(QStringLiteral("Dev1"));
        QVariant message;
        ASSERT_TRUE(device->ConnectTest(message)) << device->ErrMsg().toStdString();
        st = As<IStageController>(device);
    }

    void reopen() {
        window.reset();
        window = std::make_unique<frmSTRemote>();
        window->SetMobjST(st);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(waitFor([this] { return window->hasFocus(); }));
        ASSERT_NE(window->ControlAxis(), nullptr);
    }

    void TearDown() override {
        window.reset();
        SimulatedSystem::End();
        sim.Stop();
        UsbDriverLibrary::SetConfiguredPath(QString());
        qunsetenv("TRELVO_RZ60SIM_TIME_SCALE");
    }

    template <class W = QPushButton> W* child(const QString& name) const {
        W* w = window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    qint32 position(int axis) const { return st->Axes(axis)->GetPosition(); }

    QTemporaryDir dir;
    Desktop desktop;
    CSimulatorProcess sim;
    QString model;
    IDevice* device = nullptr;
    IStageController* st = nullptr;
    std::unique_ptr<frmSTRemote> window;
};
