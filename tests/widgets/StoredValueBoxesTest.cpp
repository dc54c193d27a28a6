// Every box that shows a stored value, offscreen: a value longer than the box lets the operator
// type (or with more digits than its text shows) is shown whole, and opening the window, showing
// the value, leaving the box and then saving or starting the run changes nothing in the
// configuration file.
#include "../app/SystemFixture.h"
#include "WindowChecks.h"
#include "app/ModCommonWidgets.h"
#include "app/SaveQuestionDialog.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/CRZ40J.h"
#include "devices/rz40/frmRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "devices/rz80/frmRZ80.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/CUHD18J.h"
#include "devices/usb/frmUHD18.h"
#include "motion/AxisPanel.h"
#include "motion/frmSTRemote.h"
#include "plans/CPlanXY.h"
#include "plans/frmPlanXY.h"
#include "plans/frmPlanXYOption.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

// Pauses of a run pass at once: the boxes are the point here, not the waiting.
class NoWaitDesktop : public ScriptedDesktop {
public:
    // The run's pauses take no time, so a run in a case ends at once.
    void sleep(int) override {}
    // Each call moves the clock on by 1000 ms, so time measured across a run keeps growing without
    // real waiting.
    quint32 tickCount() override { return mTick += 1000; }

private:
    // Starts at 0, so the first tickCount call returns 1000.
    quint32 mTick = 0;
};

// Public: the cases of the table reach the fixture through a reference.
class StoredValueBoxes : public SystemFixture {
public:
    // Closes the window before the fixture's own teardown, so a window left open by a failing case
    // is gone before the system it shows.
    void TearDown() override {
        closeWindow();
        SystemFixture::TearDown();
    }
    // A No answer is queued before closing, so a window that asks whether to save on close is told
    // No and writes nothing; clearing afterwards drops the answer when no question came, so it
    // cannot answer a later case.
    void closeWindow() {
        quick.answers.enqueue(IDesktop::Answer::No);
        if (window) window->close();
        window.reset();
        quick.answers.clear();
    }
    // Takes ownership into window, destroying any window held before, then shows and activates it
    // and processes events so the box holds its text before the case reads it; returns the typed
    // pointer because window holds only a QWidget.
    template <class W> W* show(std::unique_ptr<W> w) {
        W* raw = w.get();
        window = std::move(w);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        return raw;
    }
    // Writes the whole configuration to file and returns its bytes; the test compares two such
    // snapshots, so any change to a stored value shows as a byte difference.
    QByteArray saved() {
        EXPECT_TRUE(gSystem->SaveToFile(file)) << gSystem->ErrMsg().toStdString();
        return baseDir.read(file);
    }

    // The index plan on two connected RZ-80 axes of 0.001 per pulse: two points on X.
    CPlanXY* indexPlan() {
        // Also keeps the controller in rz80 for the cases that set a block size on it and open the
        // remote window.
        CTestController* c = addConnected(QStringLiteral("CRZ80"));
        for (int k = 1; k <= 2; ++k)
            c->axis(k)->SetStepPerPulse(0.001);
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        auto* plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetAxis(0, c->axis(1));
        plan->SetRange(0, 2);
        plan->SetPitch(0, 2);
        rz80 = c;
        return plan;
    }
    // Null when the current plan is not a CPlanXY; cases call it only after indexPlan has chosen
    // one.
    CPlanXY* plan() const { return dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan()); }
    // The plan is set before show, so the window shows the plan's values when it first appears.
    frmPlanXY* openIndexWindow() {
        auto w = std::make_unique<frmPlanXY>();
        w->mobjPlan = plan();
        return show(std::move(w));
    }
    // The device list takes the unique_ptr; the raw pointer is kept by the case for opening its
    // window.
    template <class D> D* addDevice() {
        auto d = std::make_unique<D>();
        D* raw = d.get();
        gDevices->AddDevice(std::move(d));
        return raw;
    }

    NoWaitDesktop quick;
    // The same path serves every case, so each saved() call overwrites the file.
    QString file = baseDir.file(QStringLiteral("boxes.kvt"));
    std::unique_ptr<QWidget> window;
    CTestController* rz80 = nullptr;
    // The device or plan the case set up, for its window.
    CRZ80* serial80 = nullptr;
    CRZ40* serial40 = nullptr;
    CUHD18* usb = nullptr;
};

// Each case runs store, then open, then finish; shown is compared with the box text right after
// opening and again after leaving the box.
struct BoxCase {
    const char* name;
    QString shown; // the stored value, whole
    std::function<void(StoredValueBoxes&)> store;
    // Opens the window on the page of the box and gives the box.
    std::function<QLineEdit*(StoredValueBoxes&)> open;
    // 設定, 駆動開始, or nothing (the configuration is saved after it in any case).
    std::function<void(StoredValueBoxes&)> finish;
};

using F = StoredValueBoxes;

QLineEdit* rz80Box(F& f, const char* name) {
    auto* w = f.show(std::make_unique<frmRZ80>(f.serial80));
    return w->findChild<QLineEdit*>(QString::fromUtf8(name));
}
// Page 1 of tbsTarget is made current first, so the box is on the shown page and can take focus in
// the test.
QLineEdit* rz60Box(F& f, const char* name) {
    auto* w = f.show(std::make_unique<frmUHD18>(f.usb));
    w->tbsTarget->setCurrentIndex(1);
    return w->findChild<QLineEdit*>(QString::fromUtf8(name));
}
// A frmSerialControllerSettings window clicks its own set; any other window must be a frmUHD18,
// and otherwise the ASSERT ends this helper and fails the case.
void set(F& f) {
    if (auto* w = dynamic_cast<frmSerialControllerSettings*>(f.window.get())) {
        EXPECT_TRUE(w->ClickSet());
        return;
    }
    auto* u = dynamic_cast<frmUHD18*>(f.window.get());
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->ClickSet());
}
// The run must open exactly one wait window, and its last status must show both points of the
// index plan done.
void start(F& f) {
    auto* w = dynamic_cast<frmPlanXY*>(f.window.get());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->cmdStart()->isEnabled());
    w->cmdStart()->click();
    ASSERT_EQ(f.quick.waitWindows.size(), 1) << "the run went";
    EXPECT_EQ(f.quick.waitWindows.last()->statuses.last(), QStringLiteral("2 / 2 指示行"));
}
// For the remote window, which has no set or start here; the file is still saved and compared
// afterwards.
void nothing(F&) {}

const BoxCase kCases[] = {
    // The settings windows.
    {"RZ-80 travel per pulse, 6 typed", QStringLiteral("0.000390625"),
     [](F& f) { (f.serial80 = f.addDevice<CRZ80>())->axis(1)->SetStepPerPulse(0.000390625); },
     [](F& f) { return rz80Box(f, "txtStepPerPulse"); }, set},
    {"RZ-80 unit, 10 typed", QStringLiteral("micrometres"),
     [](F& f) { (f.serial80 = f.addDevice<CRZ80>())->axis(1)->SetUnit(QStringLiteral("micrometres")); },
     [](F& f) { return rz80Box(f, "txtUnit"); }, set},
    {"RZ-40 travel per pulse in exponent form", QStringLiteral("1.23456E-05"),
     [](F& f) { (f.serial40 = f.addDevice<CRZ40>())->axis(1)->SetStepPerPulse(1.23456e-05); },
     [](F& f) {
         auto* w = f.show(std::make_unique<frmRZ40>(f.serial40));
         return w->txtStepPerPulse;
     },
     set},
    {"RZ-60 travel per pulse, 10 typed", QStringLiteral("0.000390625"),
     [](F& f) { (f.usb = f.addDevice<CUHD18>())->axis(1)->SetStepPerPulse(0.000390625); },
     [](F& f) { return rz60Box(f, "txtStepPerPulse"); }, set},
    {"RZ-60 travel per pulse in exponent form", QStringLiteral("1.23456E-05"),
     [](F& f) { (f.usb = f.addDevice<CUHD18>())->axis(1)->SetStepPerPulse(1.23456e-05); },
     [](F& f) { return rz60Box(f, "txtStepPerPulse"); }, set},
    {"RZ-60 travel per pulse with more digits than the text shows", QStringLiteral("0.3"),
     [](F& f) { (f.usb = f.addDevice<CUHD18>())->axis(1)->SetStepPerPulse(0.1 + 0.2); },
     [](F& f) { return rz60Box(f, "txtStepPerPulse"); }, set},
    {"RZ-60 fast back-off, 6 typed", QStringLiteral("0.00125"),
     [](F& f) { (f.usb = f.addDevice<CUHD18>())->axis(1)->SetReturnHSizeFastByUnit(0.00125); },
     [](F& f) { return rz60Box(f, "txtReturnHSizeFast"); }, set},
    {"RZ-60 slow back-off, 6 typed", QStringLiteral("1234.567"),
     [](F& f) { (f.usb = f.addDevice<CUHD18>())->axis(1)->SetReturnHSizeSlowByUnit(1234.567); },
     [](F& f) { return rz60Box(f, "txtReturnHSizeSlow"); }, set},
    {"RZ-60 unit, 10 typed", QStringLiteral("micrometres"),
     [](F& f) { (f.usb = f.addDevice<CUHD18>())->axis(1)->SetUnit(QStringLiteral("micrometres")); },
     [](F& f) { return rz60Box(f, "txtUnit"); }, set},

    // The index window and its options.
    {"OUT1 time, 3 typed", QStringLiteral("0.25"),
     [](F& f) {
         // OUT1 type 2 makes the OUT1 width apply; a stored 250 is shown as "0.25", so the box is
         // in units 1000 times the stored ones.
         f.indexPlan()->SetTriggerOUT1Type(2);
         f.plan()->SetOUT1Width(250);
     },
     [](F& f) { return f.openIndexWindow()->txtOUT1Width(); }, start},
    {"trigger width, 5 typed", QStringLiteral("100000"),
     [](F& f) {
         // Type 1 makes the trigger width apply.
         f.indexPlan()->SetTriggerOUT1Type(1);
         f.plan()->SetTriggerWidth(100000);
     },
     [](F& f) { return f.openIndexWindow()->txtTriggerWidth(); }, start},
    {"wait after the trigger, 5 typed, with OUT1 chosen", QStringLiteral("1234567"),
     [](F& f) {
         f.indexPlan()->SetTriggerOUT1Type(2);
         f.plan()->SetTriggerAfterWait(1234567);
     },
     [](F& f) { return f.openIndexWindow()->txtTriggerAfterWait(); }, start},
    {"pause time, 5 typed, with no pause chosen", QStringLiteral("1234567"),
     [](F& f) { f.indexPlan()->SetStepStopWait(1234567); },
     [](F& f) { return f.openIndexWindow()->txtStepStopWait(); }, start},
    {"range with more digits than the text shows", QStringLiteral("2"),
     [](F& f) { f.indexPlan()->SetRange(0, 2.0000000000000004); },
     [](F& f) { return f.openIndexWindow()->txtRange(0); }, start},
    {"pitch with more digits than the text shows", QStringLiteral("2"),
     [](F& f) {
         // The range takes the same value as the pitch, so the plan still spans one pitch and
         // start still finds two points.
         f.indexPlan()->SetPitch(0, 1.9999999999999998);
         f.plan()->SetRange(0, 1.9999999999999998);
     },
     [](F& f) { return f.openIndexWindow()->txtPitch(0); }, start},
    {"block size of the axis panel, 7 typed", QStringLiteral("1234.567"),
     [](F& f) {
         // indexPlan is called only to connect the RZ-80 and set rz80; with 0.001 per pulse, a
         // stored 1234567 shows as 1234567 × 0.001 = "1234.567".
         f.indexPlan();
         f.rz80->axis(1)->SetBlockMoveSize(1234567);
     },
     [](F& f) { return f.openIndexWindow()->Panel()->txtBlockMoveSize(0); }, start},
    {"offset with more digits than the text shows", QStringLiteral("0.3"),
     [](F& f) { f.indexPlan()->SetOffset(0, 0.1 + 0.2); },
     [](F& f) {
         // The plan is set before show, as with the index window; this case's finish clicks the
         // dialog's save.
         auto d = std::make_unique<frmPlanXYOption>();
         d->mobjPlan = f.plan();
         return f.show(std::move(d))->txtOffset(0);
     },
     [](F& f) { EXPECT_TRUE(dynamic_cast<frmPlanXYOption*>(f.window.get())->ClickSave()); }},

    // The stage remote window.
    {"block size of the remote window, 7 typed", QStringLiteral("1234.567"),
     [](F& f) {
         f.indexPlan();
         f.rz80->axis(1)->SetBlockMoveSize(1234567);
     },
     [](F& f) {
         // The controller is given before show, and the box is found by its object name for axis
         // 0.
         auto w = std::make_unique<frmSTRemote>();
         w->SetMobjST(f.rz80);
         return f.show(std::move(w))->findChild<QLineEdit*>(QStringLiteral("txtBlockMoveSize_0"));
     },
     nothing},
};

} // namespace

// For each case: reset the system, store the value, snapshot the file, open the box and check its
// text, tab in and out, finish, and require the same bytes with no message box or error report.
TEST_F(StoredValueBoxes, LongStoredValue_isShownWhole_andOpenShowLeaveSaveOrStartKeepsTheFileByteForByte) {
    int shot = 0;
    for (const BoxCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Initiate resets the configuration, and the pointers are cleared so no case reuses a
        // device or controller from the case before.
        gSystem->Initiate();
        serial80 = nullptr;
        serial40 = nullptr;
        usb = nullptr;
        rz80 = nullptr;
        c.store(*this);
        // The snapshot is taken after store and before the window opens, so anything the window
        // writes back makes the later comparison fail.
        const QByteArray before = saved();

        QLineEdit* box = c.open(*this);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.shown);
        // Showing the value must not mark the box as typed into.
        EXPECT_FALSE(ModCommonWidgets::IsEdited(box));
        // The number is padded to two digits: the first case saves "stored-value-01".
        SaveScreenshot(window.get(), QStringLiteral("stored-value-%1").arg(++shot, 2, 10, QLatin1Char('0')));
        // The operator tabs into the box and on out of it.
        box->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        // Tab sent straight to the box moves focus on; leaving a box is when an edited box would
        // write its text back into the stored value.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(box, &tab);
        QApplication::processEvents();
        EXPECT_FALSE(box->hasFocus());
        EXPECT_EQ(box->text(), c.shown);
        // Windows that ask about saving must still see no change after the box is left.
        if (auto* s = dynamic_cast<SaveQuestionDialog*>(window.get())) {
            EXPECT_FALSE(s->IsChanged());
        }

        c.finish(*this);
        EXPECT_EQ(saved(), before);
        QStringList texts;
        // Any message box the desktop recorded fails the case, with their texts joined by "|".
        for (const auto& b : quick.boxes)
            texts << b.text;
        EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(quick.errorReports.isEmpty()) << quick.errorReports.value(0).toStdString();
        // The window, its recorded boxes and its wait windows are cleared, so the next case starts
        // with none; a failed ASSERT above ends the whole test, not just the case.
        closeWindow();
        quick.boxes.clear();
        quick.waitWindows.clear();
    }
}
