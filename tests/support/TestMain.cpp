#include <gtest/gtest.h>

#ifdef TRELVO_TEST_WIDGETS
#include "app/QtDesktop.h"

#include <QApplication>
#endif
#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>

// One Qt application object for the whole test run; widget tests need a QApplication, which
// runs offscreen unless a platform was chosen.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TRELVO_TEST_WIDGETS
#ifdef TRELVO_TEST_SCREEN
    // These tests look at the windows on a screen of a given size (a JSON file of the offscreen
    // platform).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) == "offscreen")
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" TRELVO_TEST_SCREEN, 1);
#endif
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Questions and file dialogs show Qt's texts in Japanese, as the application does.
    QtDesktop::InstallQtTranslation();
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
