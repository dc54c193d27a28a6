// The wait/cancel window shown during long runs, offscreen.
#include "app/frmCancel.h"

#include "QtPrinters.h"
#include "ScriptedDesktop.h"
#include "WindowChecks.h"
#include "app/ModSystem.h"
#include "app/Twips.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

namespace {

// gCancelRequested is a global flag, cleared before and after every test so one test's cancel
// cannot leak into the next.
class WaitDialog : public ::testing::Test {
protected:
    void SetUp() override {
        gCancelRequested = false;
        dlg.show();
        QApplication::processEvents();
        // The height before any message is the base that grown() compares against.
        plainHeight = dlg.height();
    }
    void TearDown() override {
        gCancelRequested = false;
        // Every test must also end without any error report.
        EXPECT_TRUE(desktop.errorReports.isEmpty());
    }
    int cancelLeft() const { return dlg.cmdCancel()->x(); }
    int grown() const { return dlg.height() - plainHeight; }

    ScriptedDesktop desktop;
    frmCancel dlg;
    int plainHeight = 0;
    // The height one message adds, converted from twips like the other expected sizes.
    const int growth = Twips::px(2772 + 150);
};

// With no OK button shown, cancel sits at 1200 twips from the left and the wait-time label is
// hidden but already reads 0秒.
TEST_F(WaitDialog, Window_captionsSizeAndFlags) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("実行中"));
    EXPECT_EQ(dlg.size(), QSize(Twips::px(4296), Twips::px(1752)));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dlg.cmdCancel()->text(), QStringLiteral("中止(&E)"));
    EXPECT_EQ(cancelLeft(), Twips::px(1200));
    EXPECT_FALSE(dlg.cmdOK()->isVisible());
    EXPECT_FALSE(dlg.lblWaitTime()->isVisible());
    EXPECT_EQ(dlg.lblWaitTime()->text(), QStringLiteral("0秒"));
    EXPECT_EQ(dlg.lblStatus()->alignment(), Qt::AlignCenter);
    ExpectCaptionsFit(&dlg);
    EXPECT_FALSE(dlg.lblMessage()->isVisible());
}

// A second click leaves the flag set. Esc, a platform close request and QWidget::close all leave
// the window shown. Both close paths set the flag, which is cleared before each one to prove it.
// Only Unload hides the window and drops the stay-on-top flag.
TEST_F(WaitDialog, Cancel_raisesTheRequestAndTheWindowStays) {
    dlg.cmdCancel()->click();
    EXPECT_TRUE(gCancelRequested);
    dlg.cmdCancel()->click();
    EXPECT_TRUE(gCancelRequested);
    EXPECT_TRUE(dlg.isVisible());

    // Neither Esc nor a close request ends it: its owner does. A close request is a cancel
    // request, as the button is: whoever closes the window of a run wants the run to stop.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dlg.cmdCancel(), &esc);
    // The close request goes through the QWindow, as a window manager's would, so the handle must
    // exist.
    ASSERT_NE(dlg.windowHandle(), nullptr);
    gCancelRequested = false;
    dlg.windowHandle()->close();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(gCancelRequested);
    gCancelRequested = false;
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(gCancelRequested);
    dlg.Unload();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
}

// ShowMessage appends CRLF to the text, shows OK with the focus, and moves cancel to 2160 twips.
// The return flag stays set after HideMessage until the next message.
TEST_F(WaitDialog, Message_okSetsTheReturnFlag_hideGoesBackToThePlainWindow) {
    EXPECT_FALSE(dlg.flgReturn());
    dlg.ShowMessage(QStringLiteral("治具を交換してください"));
    EXPECT_FALSE(dlg.flgReturn());
    EXPECT_EQ(dlg.lblMessage()->text(), QStringLiteral("治具を交換してください\r\n"));
    EXPECT_TRUE(dlg.cmdOK()->isVisible());
    EXPECT_EQ(dlg.cmdOK()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(dlg.focusWidget(), dlg.cmdOK());
    EXPECT_EQ(cancelLeft(), Twips::px(2160));
    EXPECT_EQ(grown(), growth);
    EXPECT_TRUE(dlg.lblMessage()->isVisible());
    ExpectCaptionsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("frmCancel-message"));

    // The operator answers with the Enter key as well: OK has the focus.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter goes to the focused OK, which sets the return flag without requesting a cancel.
    QApplication::sendEvent(dlg.focusWidget(), &enter);
    EXPECT_TRUE(dlg.flgReturn());
    EXPECT_FALSE(gCancelRequested);

    dlg.HideMessage();
    EXPECT_EQ(dlg.lblMessage()->text(), QString());
    EXPECT_FALSE(dlg.cmdOK()->isVisible());
    EXPECT_EQ(cancelLeft(), Twips::px(1200));
    EXPECT_EQ(dlg.focusWidget(), dlg.cmdCancel());
    EXPECT_EQ(grown(), 0);
    EXPECT_TRUE(dlg.flgReturn()) << "only a new message clears it";

    // Without a message, hiding changes nothing.
    dlg.HideMessage();
    EXPECT_EQ(grown(), 0);
}

// ShowWaitTime reuses the OK button as continue and grows the window by the same amount as a
// message. RefreshWaitTime only rewrites the seconds.
TEST_F(WaitDialog, WaitTime_showsTheCounterAndTheContinueButton) {
    dlg.ShowWaitTime(30);
    EXPECT_FALSE(dlg.flgReturn());
    EXPECT_EQ(dlg.cmdOK()->text(), QStringLiteral("継続(&C)"));
    EXPECT_TRUE(dlg.cmdOK()->isVisible());
    EXPECT_EQ(dlg.lblMessage()->text(), QStringLiteral("待機中..."));
    EXPECT_TRUE(dlg.lblWaitTime()->isVisible());
    EXPECT_EQ(dlg.lblWaitTime()->text(), QStringLiteral("30秒"));
    EXPECT_EQ(grown(), growth);
    ExpectCaptionsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("frmCancel-wait"));
    dlg.RefreshWaitTime(29);
    EXPECT_EQ(dlg.lblWaitTime()->text(), QStringLiteral("29秒"));
    dlg.cmdOK()->click();
    EXPECT_TRUE(dlg.flgReturn());

    dlg.HideMessage();
    EXPECT_FALSE(dlg.lblWaitTime()->isVisible());
    EXPECT_FALSE(dlg.cmdOK()->isVisible());
    EXPECT_EQ(grown(), 0);
}

// A second show grows the window again, to twice the growth, but one HideMessage takes back only
// one growth and a further hide changes nothing. The height is restored before the next case so
// each starts from plainHeight.
TEST_F(WaitDialog, Messages_growTheWindowEachTime_oneHideShrinksItOnce) {
    const struct {
        const char* what;
        std::function<void(frmCancel*)> show;
        bool okShown;
    } cases[] = {
        {"ShowMessage", [](frmCancel* d) { d->ShowMessage(QStringLiteral("一")); }, true},
        {"ShowMessageOnly", [](frmCancel* d) { d->ShowMessageOnly(QStringLiteral("一")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show(&dlg);
        c.show(&dlg);
        EXPECT_EQ(grown(), 2 * growth);
        EXPECT_EQ(dlg.cmdOK()->isVisible(), c.okShown);
        EXPECT_EQ(cancelLeft(), Twips::px(c.okShown ? 2160 : 1200));
        dlg.HideMessage();
        EXPECT_EQ(grown(), growth);
        dlg.HideMessage(); // the message is gone: nothing more
        EXPECT_EQ(grown(), growth);
        dlg.setFixedSize(dlg.width(), plainHeight);
    }
}

// The way a long run uses it: progress per point, the cancel button seen at the next step.
TEST_F(WaitDialog, ARun_showsProgressAndEndsAtTheNextStepAfterCancel) {
    const int points = 10;
    dlg.prgStatus()->setMaximum(points);
    dlg.prgStatus()->setValue(dlg.prgStatus()->minimum());
    int done = 0;
    // The flag is tested at the top of each step. The cancel click at i = 4 ends the loop before
    // step 5, so progress and label stay at 4 of 10.
    for (int i = 1; i <= points && !gCancelRequested; ++i) {
        done = i;
        dlg.lblStatus()->setText(QStringLiteral("%1 / %2 指示行").arg(i).arg(points));
        dlg.prgStatus()->setValue(i);
        if (i == 4) dlg.cmdCancel()->click();
        QApplication::processEvents();
    }
    EXPECT_EQ(done, 4);
    EXPECT_EQ(dlg.prgStatus()->value(), 4);
    EXPECT_EQ(dlg.lblStatus()->text(), QStringLiteral("4 / 10 指示行"));
}

} // namespace
