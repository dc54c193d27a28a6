#pragma once

#include "app/AppStart.h"
#include "app/CDemoMode.h"
#include "ui/RegisterWindows.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

// The operator's session in demo mode: the simulated controllers, the application's core and its
// main window, the devices connected, with the user's folders under `home`.
inline void StartDemoSession(const QTemporaryDir& home, CDemoMode& demo, std::unique_ptr<frmMain>& main) {
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    RegisterWindows();
    AppStart::Options options;
    QString problem;
    ASSERT_TRUE(demo.Start(&options, &problem, QStringLiteral(TRELVO_SIM_PATH))) << problem.toStdString();
    ASSERT_TRUE(AppStart::StartCore(options, &problem)) << problem.toStdString();
    main = std::make_unique<frmMain>();
    main->show();
    QApplication::processEvents();
    main->ConnectTest();
}

// Ends what StartDemoSession() started once the main window is gone.
inline void StopDemoSession(CDemoMode& demo) {
    AppStart::StopCore(false);
    demo.Stop();
    qunsetenv("XDG_DATA_HOME");
}
