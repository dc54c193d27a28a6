// The index position window and the conventions every plan window shares (file menu, closing,
// the axis panel), offscreen through the scripted desktop on test controllers.
#include "../app/SystemFixture.h"
#include "QtPrinters.h"
#include "WaitFor.h"
#include "WindowChecks.h"
#include "app/ModCommon.h"
#include "motion/AxisPanel.h"
#include "plans/CPlanXY.h"
#include "plans/RunJournal.h"
#include "plans/frmPlanXY.h"
#include "plans/frmRunPreview.h"
#include "ui/PathView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// The common ending of every not-whole-pulses question; each case puts the axis and field before
// it.
const QString kNotWholeTail =
    QStringLiteral("\r\nこの値は１ﾊﾟﾙｽあたり移動量で割り切れないため\r\n"
                   "ﾊﾟﾙｽ値へ丸め誤差なく変換できません。\r\n推奨値に置き換えますか？");

// Two connected controllers, CRZ80 and CRZ40, with both axes at 0.001 per pulse. X is axis 1 of
// the RZ-80 (range 4, pitch 2: points 0, 2, 4) and Y is its axis 2 (range 2, pitch 2: points 0,
// 2), so a run has 3 × 2 = 6 points.
class PlanXYWindow : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        rz80 = addConnected(QStringLiteral("CRZ80"));
        rz40 = addConnected(QStringLiteral("CRZ40"));
        for (CTestController* c : {rz80, rz40})
            for (int k = 1; k <= 2; ++k)
                c->axis(k)->SetStepPerPulse(0.001);
        gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
        // The plan is the system's current plan, so what the window edits is what gSystem saves
        // and marks dirty.
        plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
        plan->SetAxis(0, rz80->axis(1));
        plan->SetAxis(1, rz80->axis(2));
        plan->SetRange(0, 4);
        plan->SetPitch(0, 2);
        plan->SetRange(1, 2);
        plan->SetPitch(1, 2);
    }
    void TearDown() override {
        // Clears every busy flag so the close is not refused, and queues No for the save question.
        // The controllers are null-checked because a test may drop them with the configuration.
        if (w) {
            for (CTestController* c : {rz80, rz40})
                if (c)
                    for (int k = 1; k <= 2; ++k)
                        c->axis(k)->busy = false;
            desktop.answers.enqueue(IDesktop::Answer::No);
            w->close();
            w.reset();
        }
        SystemFixture::TearDown();
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }
    frmPlanXY& open() {
        w = std::make_unique<frmPlanXY>();
        w->mobjPlan = plan;
        w->show();
        // The window is made the active window so that focus changes made by the tests take effect
        // and focusWidget reports them.
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        QApplication::processEvents();
        return *w;
    }
    // Types into a box and leaves it for the start button, as the operator does.
    void enter(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->setText(text);
        // Moving the focus on to the exit button with a Tab reason is what leaves the box and
        // stores its value.
        w->cmdExit()->setFocus(Qt::TabFocusReason);
    }
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : desktop.boxes)
            out << b.text;
        return out;
    }
    // The focus widget's object name, such as "cmbAxis(0)", or an empty string when nothing has
    // the focus.
    QString focused() const { return w->focusWidget() ? w->focusWidget()->objectName() : QString(); }
    // The X axis on a stage whose travel the catalogue gives: -1 to 3 mm.
    void useTravel() {
        // Writes a stage catalogue of quoted key/value lines giving stage T1 a travel of -1 to 3,
        // reloads gDevices from it and gives the X axis that stage. An ASSERT here returns only
        // from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        QFile stages(appDir.file(QStringLiteral("Stage.ini")));
        ASSERT_TRUE(stages.open(QIODevice::WriteOnly));
        stages.write("\"Class\",\"CRZ80\"\r\n\"StageID\",\"T1\"\r\n\"TravelMin\",-1\r\n\"TravelMax\",3\r\n"
                     "\"ClassEnd\",\"\"\r\n");
        stages.close();
        gDevices->Initiate(appDir.path());
        rz80->axis(1)->SetStageID(QStringLiteral("T1"));
    }

public:
    // Public so the run-check lambdas, which only get a PlanXYWindow pointer, can reach the
    // controllers.
    CTestController* rz80Controller() const { return rz80; }
    CTestController* rz40Controller() const { return rz40; }

protected:
    CTestController* rz80 = nullptr;
    CTestController* rz40 = nullptr;
    CPlanXY* plan = nullptr;
    std::unique_ptr<frmPlanXY> w;
};

TEST_F(PlanXYWindow, Open_showsThePlan_listsEveryAxisWithItsController_andFits) {
    open();
    // The window's name, then the configuration it saves: none yet, with changes.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("インデックス・ポジション — 新規 *"));
    QStringList entries;
    for (int i = 0; i < w->cmbAxis(0)->count(); ++i)
        entries << w->cmbAxis(0)->itemText(i);
    // "なし" comes first, then both axes of each controller with the same text; entries 1 and 2 are
    // the RZ-80's, 3 and 4 the RZ-40's.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("なし"), QStringLiteral("X軸(TEST - COM1)"),
                                    QStringLiteral("Y軸(TEST - COM1)"), QStringLiteral("X軸(TEST - COM1)"),
                                    QStringLiteral("Y軸(TEST - COM1)")}));
    EXPECT_EQ(w->cmbAxis(1)->count(), 5);
    EXPECT_EQ(w->cmbAxis(0)->currentIndex(), 1);
    EXPECT_EQ(w->cmbAxis(1)->currentIndex(), 2);
    EXPECT_EQ(w->txtRange(0)->text(), QStringLiteral("4"));
    EXPECT_EQ(w->txtPitch(0)->text(), QStringLiteral("2"));
    // Points per slot are range / pitch + 1: 4 / 2 + 1 = 3 for X and 2 / 2 + 1 = 2 for Y.
    EXPECT_EQ(w->lblPoint(0)->text(), QStringLiteral("3"));
    EXPECT_EQ(w->lblPoint(1)->text(), QStringLiteral("2"));
    EXPECT_TRUE(w->optStepStop(0)->isChecked());
    EXPECT_EQ(w->txtStepStopWait()->text(), QStringLiteral("100"));
    EXPECT_TRUE(w->optTriggerOUT1Type(1)->isChecked());
    EXPECT_EQ(w->txtOUT1Width()->text(), QStringLiteral("0.1"));
    EXPECT_TRUE(w->optTriggerOUT1Type(0)->isEnabled()) << "X on an RZ-80";
    EXPECT_TRUE(w->cmdStart()->isEnabled());
    EXPECT_EQ(w->cmdStart()->text(), QStringLiteral("駆動開始(&S)"));
    EXPECT_EQ(w->cmdExit()->text(), QStringLiteral("戻る(&X)"));
    EXPECT_EQ(w->mnuOptionRun()->text(), QStringLiteral("実行オプション(&M)..."));
    EXPECT_EQ(w->mnuFileSave()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(w->mnuFileSaveAs()->text(), QStringLiteral("名前を付けて保存(&A)..."));
    EXPECT_TRUE(w->mnuFileSaveAs()->shortcut().isEmpty());
    EXPECT_EQ(w->mnuFileClose()->text(), QStringLiteral("閉じる(&X)"));
    EXPECT_TRUE(w->Panel()->cmdMoveF(0)->isEnabled());
    // Zero pulses at 0.001 per pulse, shown with three decimals.
    EXPECT_EQ(w->Panel()->lblPosition(0)->text(), QStringLiteral("0.000")) << "0.001 per pulse";
    EXPECT_EQ(w->Panel()->cmdReturnR(1)->text(), QStringLiteral("座標0に戻る"));
    // Fails only if the plan is dirty while the system is not.
    EXPECT_FALSE(plan->IsDirty() && !gSystem->IsDirty());
    ExpectCaptionsFit(w.get());
    SaveScreenshot(w.get(), QStringLiteral("frmPlanXY"));
}

TEST_F(PlanXYWindow, ChoosingAxes_setsThePlan_andTheOutputFollowsTheXController) {
    open();
    // X on the RZ-40's first axis: no output frame; the panel drives the new axis.
    w->cmbAxis(0)->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the handler
    // a user's choice would run.
    emit w->cmbAxis(0)->activated(3);
    EXPECT_EQ(plan->AxisID(0), rz40->axis(1)->AxisID());
    // The RZ-40 has no output frame, so the OUT1 choice and the trigger width box are disabled.
    EXPECT_FALSE(w->optTriggerOUT1Type(1)->isEnabled());
    EXPECT_FALSE(w->txtTriggerWidth()->isEnabled());
    EXPECT_EQ(w->Panel()->Axis(0), rz40->axis(1));
    // The settings shown again pick the RZ-40's entry, not the RZ-80's of the same name.
    w->ShowSettings();
    // ShowSettings selects by the axis itself: index 3, although index 1 has the same text.
    EXPECT_EQ(w->cmbAxis(0)->currentIndex(), 3);

    // Y emptied: its boxes and panel row are disabled.
    w->cmbAxis(1)->setCurrentIndex(0);
    emit w->cmbAxis(1)->activated(0);
    EXPECT_TRUE(plan->AxisID(1).isEmpty());
    EXPECT_FALSE(w->txtRange(1)->isEnabled());
    // The test expects this panel button to be disabled and the Y readout empty once Y is emptied.
    EXPECT_FALSE(w->Panel()->cmdMoveF(4)->isEnabled());
    EXPECT_TRUE(w->Panel()->lblPosition(1)->text().isEmpty());

    // No X axis: the start is not offered; the output follows any RZ-80 of the registry.
    w->cmbAxis(0)->setCurrentIndex(0);
    emit w->cmbAxis(0)->activated(0);
    EXPECT_FALSE(w->cmdStart()->isEnabled());
    // With no X axis the output options no longer follow X; they stay enabled because the registry
    // holds an RZ-80.
    EXPECT_TRUE(w->optTriggerOUT1Type(1)->isEnabled());
}

TEST_F(PlanXYWindow, Editing_storesWhatTheBoxesHold) {
    open();
    enter(w->txtOUT1Width(), QStringLiteral("0.5"));
    // The box shows 0.5 and the plan holds 500: the shown value times 1000; later cases pair 0.1
    // with 100 the same way.
    EXPECT_EQ(plan->OUT1Width(), 500);
    enter(w->txtTriggerWidth(), QStringLiteral("250"));
    EXPECT_EQ(plan->TriggerWidth(), 250);
    enter(w->txtRange(0), QStringLiteral("6"));
    EXPECT_EQ(plan->Range(0), 6);
    // Range 6 with pitch 2 gives 6 / 2 + 1 = 4 points.
    EXPECT_EQ(w->lblPoint(0)->text(), QStringLiteral("4"));

    // A key in the wait box chooses the pause; its value is stored on leaving.
    w->txtStepStopWait()->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QApplication::sendEvent(w->txtStepStopWait(), &key);
    // One key that edits the wait box is enough to choose the pause, before the box is left.
    EXPECT_TRUE(w->optStepStop(1)->isChecked());
    EXPECT_TRUE(plan->StepStop());
    // Digits only there.
    QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    QApplication::sendEvent(w->txtStepStopWait(), &dot);
    EXPECT_FALSE(w->txtStepStopWait()->text().contains(QLatin1Char('.')));
    enter(w->txtStepStopWait(), QStringLiteral("1500"));
    EXPECT_EQ(plan->StepStopWait(), 1500);

    // "<<" takes the position without its sign as the range.
    rz80->axis(2)->MoveA(-1500);
    w->Panel()->ShowPositions();
    w->cmdPositionToRange(1)->click();
    EXPECT_EQ(w->txtRange(1)->text(), QStringLiteral("1.500")) << "as the readout shows it";
    EXPECT_EQ(plan->Range(1), 1.5);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

// Every check before a run: its message, the control that gets the focus, and whether the run
// may go on.
TEST_F(PlanXYWindow, ABoxLeftUnedited_storesNothing_butTheShownValueTypedBackAfterAnEdit_isStoredAgain) {
    // Each case names a box, the text it shows at open, another text, how to read the stored
    // value, and the two numbers those texts store.
    struct Case {
        const char* name;
        std::function<QLineEdit*(frmPlanXY&)> box;
        QString shown, other;
        std::function<double(const CPlanXY&)> value;
        double shownValue, otherValue;
    };
    const Case cases[] = {
        {"OUT1 time", [](frmPlanXY& w) { return w.txtOUT1Width(); }, "0.1", "0.5",
         [](const CPlanXY& p) { return double(p.OUT1Width()); }, 100, 500},
        {"trigger width", [](frmPlanXY& w) { return w.txtTriggerWidth(); }, "10", "250",
         [](const CPlanXY& p) { return double(p.TriggerWidth()); }, 10, 250},
        {"wait after the trigger", [](frmPlanXY& w) { return w.txtTriggerAfterWait(); }, "100", "300",
         [](const CPlanXY& p) { return double(p.TriggerAfterWait()); }, 100, 300},
        {"pause time", [](frmPlanXY& w) { return w.txtStepStopWait(); }, "100", "1500",
         [](const CPlanXY& p) { return double(p.StepStopWait()); }, 100, 1500},
        {"range", [](frmPlanXY& w) { return w.txtRange(0); }, "4", "6",
         [](const CPlanXY& p) { return p.Range(0); }, 4, 6},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* box = c.box(*w);
        // Every box must start with the text the plan gave it, or the values below would not
        // match.
        ASSERT_EQ(box->text(), c.shown);
        box->setFocus();
        // Entering and leaving without typing must leave the stored value as it was.
        w->cmdExit()->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(c.value(*plan), c.shownValue);
        enter(box, c.other);
        EXPECT_EQ(c.value(*plan), c.otherValue);
        // Typing back the text shown at open, after another value was stored, must store it again
        // and not be taken as unchanged.
        enter(box, c.shown);
        EXPECT_EQ(c.value(*plan), c.shownValue);
    }
    EXPECT_TRUE(desktop.boxes.isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(PlanXYWindow, PauseTimeBox_onlyAKeyThatEditsItChoosesThePause) {
    struct Case {
        const char* name;
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool pause;
    };
    // Only keys that edit the text (a digit, Backspace, Delete) choose the pause; navigation, a
    // modifier alone, or a letter the box refuses do not.
    const Case cases[] = {
        {"Tab through", Qt::Key_Tab, QString(), Qt::NoModifier, false},
        {"Shift+Tab back", Qt::Key_Backtab, QString(), Qt::ShiftModifier, false},
        {"an arrow", Qt::Key_Left, QString(), Qt::NoModifier, false},
        {"Shift alone", Qt::Key_Shift, QString(), Qt::ShiftModifier, false},
        {"a letter the box refuses", Qt::Key_A, QStringLiteral("a"), Qt::NoModifier, false},
        {"a digit", Qt::Key_5, QStringLiteral("5"), Qt::NoModifier, true},
        {"backspace", Qt::Key_Backspace, QString(), Qt::NoModifier, true},
        {"delete", Qt::Key_Delete, QString(), Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pause is reset before each open because an editing case has turned it on.
        plan->SetStepStop(false);
        open();
        QLineEdit* box = w->txtStepStopWait();
        box->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // The wait box holds "100", so with the cursor at 1 both Backspace and Delete have a
        // character to remove.
        box->setCursorPosition(1);
        QKeyEvent key(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(box, &key);
        EXPECT_EQ(w->optStepStop(1)->isChecked(), c.pause);
        EXPECT_EQ(plan->StepStop(), c.pause);
        // No answers the save question, since an editing case has changed the plan.
        desktop.answers.enqueue(IDesktop::Answer::No);
        w->close();
        w.reset();
    }
}

// setUp changes the window or plan before the check; answers feed its questions; passes is
// CheckBeforeRun's result; messages are the expected box texts in order; focus, when not empty,
// names the control that must get it; after runs extra checks.
struct RunCheckCase {
    const char* name;
    std::function<void(PlanXYWindow*, frmPlanXY&, CPlanXY&)> setUp;
    QList<IDesktop::Answer> answers;
    bool passes;
    QStringList messages;
    QString focus;
    std::function<void(frmPlanXY&, CPlanXY&)> after;
};

// Lets gtest print a case by its name.
void PrintTo(const RunCheckCase& c, std::ostream* os) {
    *os << c.name;
}

class PlanXYRunChecks : public PlanXYWindow, public ::testing::WithParamInterface<RunCheckCase> {};

// For range 10 and pitch 3 the recommended values are range 9 and pitch 3.
const QString kRangeNotMultiple =
    QStringLiteral("移動範囲が移動ピッチで割り切れません。\r\n\r\n推奨値に置き換えますか？\r\n"
                   "[推奨値]\r\n移動範囲：9\r\n移動ピッチ：3");

// Y's range 1 below its pitch 2 is refused; so are an empty range and a zero pitch.
const RunCheckCase kRunChecks[] = {
    {"noXAxis",
     [](PlanXYWindow*, frmPlanXY&, CPlanXY& p) { p.SetAxis(0, nullptr); },
     {},
     false,
     {QStringLiteral("X軸は必須です。")},
     QStringLiteral("cmbAxis(0)"),
     {}},
    {"sameAxisTwice",
     [](PlanXYWindow*, frmPlanXY&, CPlanXY& p) { p.SetAxis(1, p.GetAxis(0)); },
     {},
     false,
     {QStringLiteral("軸駆動順序の指定が矛盾しています。")},
     QStringLiteral("cmbAxis(1)"),
     {}},
    {"rangeLessThanPitch",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtRange(1)->setText(QStringLiteral("1")); },
     {},
     false,
     {QStringLiteral("移動範囲 >= 移動ピッチ にしてしください。")},
     QStringLiteral("txtRange(1)"),
     {}},
    {"noRange",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtRange(0)->clear(); },
     {},
     false,
     {ModCommon::kNumberRequired},
     QStringLiteral("txtRange(0)"),
     {}},
    {"zeroPitch",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtPitch(0)->setText(QStringLiteral("0")); },
     {},
     false,
     {ModCommon::kNonZeroRequired},
     QStringLiteral("txtPitch(0)"),
     {}},
    {"rangeNotAMultiple_Yes",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         // 10 / 3 is not whole; Yes takes range 9 and pitch 3, giving 9 / 3 + 1 = 4 points and a
         // passing check.
         f.txtRange(0)->setText(QStringLiteral("10"));
         f.txtPitch(0)->setText(QStringLiteral("3"));
     },
     {IDesktop::Answer::Yes},
     true,
     {kRangeNotMultiple},
     QString(),
     [](frmPlanXY& f, CPlanXY& p) {
         EXPECT_EQ(f.txtRange(0)->text(), QStringLiteral("9"));
         EXPECT_EQ(p.Range(0), 9);
         EXPECT_EQ(p.Pitch(0), 3);
         EXPECT_EQ(f.lblPoint(0)->text(), QStringLiteral("4"));
     }},
    {"rangeNotAMultiple_No",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         f.txtRange(0)->setText(QStringLiteral("10"));
         f.txtPitch(0)->setText(QStringLiteral("3"));
     },
     {IDesktop::Answer::No},
     false,
     {kRangeNotMultiple},
     QStringLiteral("txtRange(0)"),
     [](frmPlanXY& f, CPlanXY& p) {
         // On No, the 10 stays in the box and is what the plan holds.
         EXPECT_EQ(f.txtRange(0)->text(), QStringLiteral("10"));
         EXPECT_EQ(p.Range(0), 10);
     }},
    {"rangeNotWholePulses_Yes",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtRange(1)->setText(QStringLiteral("2.0004")); },
     {IDesktop::Answer::Yes, IDesktop::Answer::Yes},
     true,
     {QStringLiteral("Y軸 の移動範囲： 2.0004") + kNotWholeTail,
      QStringLiteral("移動範囲が移動ピッチで割り切れません。\r\n\r\n推奨値に置き換えますか？\r\n"
                     "[推奨値]\r\n移動範囲：2\r\n移動ピッチ：2")},
     QString(),
     [](frmPlanXY& f, CPlanXY& p) {
         EXPECT_EQ(f.txtRange(1)->text(), QStringLiteral("2"));
         EXPECT_EQ(p.Range(1), 2);
     }},
    {"pitchNotWholePulses_No",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtPitch(0)->setText(QStringLiteral("0.0005")); },
     {IDesktop::Answer::No},
     false,
     {QStringLiteral("X軸 の移動ピッチ： 0.0005") + kNotWholeTail},
     QStringLiteral("txtPitch(0)"),
     {}},
    {"tooManyPoints",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         // Range 100000 at pitch 0.001 is 100,000,001 points per axis, and the product of both is
         // far above 2,147,483,647.
         for (int s = 0; s < 2; ++s) {
             f.txtRange(s)->setText(QStringLiteral("100000"));
             f.txtPitch(s)->setText(QStringLiteral("0.001"));
         }
     },
     {},
     false,
     {QStringLiteral("移動点数が多過ぎます。最大点数は 2,147,483,647 点です。")},
     QStringLiteral("txtRange(0)"),
     {}},
    {"onePointTooMany",
     [](PlanXYWindow* t, frmPlanXY& f, CPlanXY& p) {
         // At 1 per pulse the range is whole pulses; with Y removed, 2147483647 / 1 + 1 =
         // 2,147,483,648 points, one over the maximum. ShowSettings makes the window show the
         // removed Y.
         t->rz80Controller()->axis(1)->SetStepPerPulse(1);
         p.SetAxis(1, nullptr);
         f.ShowSettings();
         f.txtRange(0)->setText(QStringLiteral("2147483647"));
         f.txtPitch(0)->setText(QStringLiteral("1"));
     },
     {},
     false,
     {QStringLiteral("移動点数が多過ぎます。最大点数は 2,147,483,647 点です。")},
     QStringLiteral("txtRange(0)"),
     {}},
    {"pauseTooShort",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         // With the pause chosen, 99 is below the least of 100.
         f.optStepStop(1)->setChecked(true);
         f.txtStepStopWait()->setText(QStringLiteral("99"));
     },
     {},
     false,
     {QStringLiteral("一時停止時間は 100 ～ 60,000 の値を指定してください。")},
     QStringLiteral("txtStepStopWait"),
     {}},
    {"pauseNotANumber",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         f.optStepStop(1)->setChecked(true);
         f.txtStepStopWait()->clear();
     },
     {},
     false,
     {ModCommon::kNumberRequired},
     QStringLiteral("txtStepStopWait"),
     {}},
    {"pauseOff_anyWaitPasses",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtStepStopWait()->setText(QStringLiteral("1")); },
     {},
     true,
     {},
     QString(),
     {}},
    {"triggerWidthOutOfRange",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtTriggerWidth()->setText(QStringLiteral("9")); },
     {},
     false,
     {QStringLiteral("トリガ幅は 10 ～ 100,000 の値を指定してください。")},
     QStringLiteral("txtTriggerWidth"),
     {}},
    {"triggerAfterWaitOutOfRange",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) { f.txtTriggerAfterWait()->setText(QStringLiteral("60001")); },
     {},
     false,
     {QStringLiteral("トリガ出力後の軸停止時間は 100 ～ 60,000 の値を指定してください。")},
     QStringLiteral("txtTriggerAfterWait"),
     {}},
    {"out1TimeOutOfRange",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         // Choosing OUT1 type 2 makes the OUT1 time checked; 61 is above its most of 60.
         f.optTriggerOUT1Type(2)->setChecked(true);
         f.txtOUT1Width()->setText(QStringLiteral("61"));
     },
     {},
     false,
     {QStringLiteral("OUT1出力時間は 0.1 ～ 60 の値を指定してください。")},
     QStringLiteral("txtOUT1Width"),
     {}},
    {"out1TimeAtItsLeast",
     [](PlanXYWindow*, frmPlanXY& f, CPlanXY&) {
         f.optTriggerOUT1Type(2)->setChecked(true);
         f.txtOUT1Width()->setText(QStringLiteral("0.1"));
     },
     {},
     true,
     {},
     QString(),
     {}},
    {"noOutputOnAnRZ40_boxesNotChecked",
     [](PlanXYWindow* t, frmPlanXY& f, CPlanXY& p) {
         // With X on the RZ-40 there is no output, so a trigger width of 1 is not checked and the
         // run passes.
         p.SetAxis(0, t->rz40Controller()->axis(1));
         p.SetAxis(1, nullptr);
         f.ShowSettings();
         f.txtTriggerWidth()->setText(QStringLiteral("1"));
     },
     {},
     true,
     {},
     QString(),
     {}},
};

TEST_P(PlanXYRunChecks, MessageAndFocus) {
    const RunCheckCase& c = GetParam();
    open();
    c.setUp(this, *w, *plan);
    for (auto a : c.answers)
        desktop.answers.enqueue(a);
    EXPECT_EQ(w->CheckBeforeRun(), c.passes);
    EXPECT_EQ(boxTexts(), c.messages);
    for (const auto& b : desktop.boxes)
        EXPECT_EQ(b.icon, IDesktop::Icon::Warning);
    if (!c.focus.isEmpty()) {
        EXPECT_EQ(focused(), c.focus);
    }
    // An answer left in the queue means a question the case expected was never asked.
    EXPECT_TRUE(desktop.answers.isEmpty()) << "a question was not asked";
    if (c.after) c.after(*w, *plan);
}

INSTANTIATE_TEST_SUITE_P(EveryCheck, PlanXYRunChecks, ::testing::ValuesIn(kRunChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlanXYWindow, Start_runsThePlanWithWhatTheBoxesHold_evenWithoutLeavingThem) {
    open();
    // Typed, and the start pressed by its key: the box was never left.
    w->txtTriggerAfterWait()->setText(QStringLiteral("150"));
    // The text is set without leaving the box, so the click must read the boxes itself for 150 to
    // be stored.
    w->cmdStart()->click();
    EXPECT_EQ(plan->TriggerAfterWait(), 150);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(desktop.waitWindows.size(), 1);
    // The last status of the one wait window counts 6 of 6 lines, one per point of the 3 × 2
    // raster.
    EXPECT_EQ(desktop.waitWindows[0]->statuses.last(), QStringLiteral("6 / 6 指示行"));
    EXPECT_FALSE(desktop.waitWindows[0]->open);
    EXPECT_TRUE(w->isVisible()) << "the window is back after the run";

    // A failed check runs nothing.
    w->txtTriggerAfterWait()->setText(QStringLiteral("1"));
    w->cmdStart()->click();
    EXPECT_EQ(desktop.waitWindows.size(), 1);
}

TEST_F(PlanXYWindow, Start_aFailedRunSaysWhy_andTheWindowComesBack) {
    open();
    // The first move succeeds and the next fails, so the axis stops one pitch of 2 mm from the
    // start.
    rz80->axis(1)->failMovesAfter = 1; // the second pitch of the first row fails
    w->cmdStart()->click();
    // The failure is reported as one warning naming the method and the error code.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("[CPlanXY_Measure] 8020:回線が切断されました。")});
    EXPECT_EQ(desktop.boxes.value(0).icon, IDesktop::Icon::Warning);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Panel()->lblPosition(0)->text(), QStringLiteral("2.000"))
        << "where the failure left the axis: one pitch on";
}

TEST_F(PlanXYWindow, Start_whileAnAxisMoves_isRefusedWithTheReason) {
    open();
    // A busy Y axis is enough for the start to be refused: no wait window, only the reason on the
    // status line.
    rz80->axis(2)->busy = true;
    w->cmdStart()->click();
    EXPECT_TRUE(desktop.waitWindows.isEmpty());
    EXPECT_EQ(w->lblStatus()->text(), AxisPanel::kBusyForRunText);
}

// ---------------------------------------------------------------- the shared conventions

TEST_F(PlanXYWindow, Closing_whileAnAxisMoves_isRefusedAndSaysWhy) {
    open();
    // While X moves, closing is refused before any save question, and the status line says why.
    rz80->axis(1)->busy = true;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->lblStatus()->text(), CHandDriveInput::kMovingText);
    EXPECT_TRUE(desktop.boxes.isEmpty()) << "no question before the axis stopped";

    rz80->axis(1)->busy = false;
    // waitFor polls until the status line clears after the axis stops; then No answers the save
    // question and the close succeeds.
    ASSERT_TRUE(waitFor([this] { return w->lblStatus()->text().isEmpty(); })) << "the status line clears";
    desktop.answers.enqueue(IDesktop::Answer::No);
    EXPECT_TRUE(w->close());
}

struct SaveQuestionCase {
    const char* name;
    IDesktop::Answer answer;
    bool closes;
    bool saved;
};
void PrintTo(const SaveQuestionCase& c, std::ostream* os) {
    *os << c.name;
}
class PlanXYSaveQuestion : public PlanXYWindow, public ::testing::WithParamInterface<SaveQuestionCase> {};

TEST_P(PlanXYSaveQuestion, ClosingWithChanges) {
    const SaveQuestionCase& c = GetParam();
    // The configuration is saved first so it has a file, and the edit below makes it dirty again.
    const QString file = baseDir.file(QStringLiteral("plan.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(file));
    open();
    enter(w->txtRange(0), QStringLiteral("8"));
    ASSERT_TRUE(gSystem->IsDirty());
    desktop.answers.enqueue(c.answer);
    w->mnuFileClose()->trigger();
    EXPECT_EQ(boxTexts(), QStringList{ModCommon::kSaveQuestion});
    EXPECT_EQ(!w->isVisible(), c.closes);
    EXPECT_EQ(!gSystem->IsDirty(), c.saved);
    if (c.saved) {
        // On Yes the file is loaded into a fresh CSystem to prove what was written reads back.
        CSystem again;
        ASSERT_TRUE(again.LoadFromFile(file)) << again.ErrMsg().toStdString();
    }
    if (!c.closes) {
        // Cancel left the window open, so it is closed here with No.
        desktop.answers.enqueue(IDesktop::Answer::No);
        EXPECT_TRUE(w->close());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PlanXYSaveQuestion,
                         ::testing::Values(SaveQuestionCase{"Yes", IDesktop::Answer::Yes, true, true},
                                           SaveQuestionCase{"No", IDesktop::Answer::No, true, false},
                                           SaveQuestionCase{"Cancel", IDesktop::Answer::Cancel, false,
                                                            false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlanXYWindow, FileMenu_followsTheFile_andSaveWithoutOneAsksForAName) {
    // A configuration without file and without changes: nothing to save.
    ASSERT_TRUE(gSystem->SaveToFile(baseDir.file(QStringLiteral("first.kvt"))));
    gSystem->LoadTemplateConfigFile();
    // The template holds other controllers, so the fixture's pointers are dropped and TearDown
    // skips them.
    rz80 = rz40 = nullptr; // gone with the configuration
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    plan = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    open();
    w->UpdateFileMenu();
    EXPECT_FALSE(w->mnuFileSave()->isEnabled());
    // Save As is enabled exactly when the configuration is dirty; Save stays disabled while there
    // is no file, even after an edit.
    EXPECT_EQ(w->mnuFileSaveAs()->isEnabled(), gSystem->IsDirty());
    enter(w->txtStepStopWait(), QStringLiteral("300"));
    w->UpdateFileMenu();
    EXPECT_FALSE(w->mnuFileSave()->isEnabled());
    EXPECT_TRUE(w->mnuFileSaveAs()->isEnabled());

    // 上書き保存 without a file: the save dialog, then the file.
    const QString file = baseDir.file(QStringLiteral("named.kvt"));
    // The file name the save dialog will return, queued before the save asks for it.
    desktop.fileAnswers.enqueue(file);
    w->FileSave();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_TRUE(desktop.dialogs[0].save);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(gSystem->CurrentFile(), file);
    EXPECT_FALSE(gSystem->IsDirty());
    w->UpdateFileMenu();
    EXPECT_TRUE(w->mnuFileSave()->isEnabled());
    EXPECT_TRUE(w->mnuFileSaveAs()->isEnabled());

    // With a file: saved there, no dialog.
    enter(w->txtStepStopWait(), QStringLiteral("400"));
    w->mnuFileSave()->trigger();
    // With a file, Save writes there without a second dialog.
    EXPECT_EQ(desktop.dialogs.size(), 1);
    EXPECT_FALSE(gSystem->IsDirty());
    // Save as, cancelled: nothing happens.
    enter(w->txtStepStopWait(), QStringLiteral("500"));
    // No file answer is queued, so the Save As dialog is cancelled: a second dialog, and the
    // configuration stays dirty.
    w->mnuFileSaveAs()->trigger();
    EXPECT_EQ(desktop.dialogs.size(), 2);
    EXPECT_TRUE(gSystem->IsDirty());
    EXPECT_TRUE(desktop.boxes.isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(PlanXYWindow, Keys_actOnlyWhileTheWindowItselfHasTheFocus_andARefusedPressChangesNothing) {
    open();
    w->setFocus();
    // Key events go straight to the window, not to a child, as they do while the window itself has
    // the focus.
    auto key = [this](QEvent::Type type, int k, Qt::KeyboardModifiers mods) {
        QKeyEvent e(type, k, mods);
        QApplication::sendEvent(w.get(), &e);
    };
    // Ctrl+L: a block move of panel axis 1 ("-" by default), by its block size.
    rz80->axis(2)->SetBlockMoveSize(250);
    key(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
    key(QEvent::KeyRelease, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(rz80->axis(2)->GetPosition(), -250);
    EXPECT_EQ(w->Panel()->lblPosition(1)->text(), QStringLiteral("-0.250"));
    // Shift+3 then Shift+Q: the speed index for Q and W.
    key(QEvent::KeyPress, Qt::Key_NumberSign, Qt::ShiftModifier);
    key(QEvent::KeyRelease, Qt::Key_NumberSign, Qt::ShiftModifier);
    EXPECT_EQ(w->Panel()->KeySpeedIndex(), 2);
    EXPECT_EQ(w->Panel()->lblKeySpeed()->text(), QStringLiteral("キー速度: 3")) << "the level the keys chose, shown";
    // Alt is no axis: ignored.
    key(QEvent::KeyPress, Qt::Key_K, Qt::AltModifier);
    EXPECT_EQ(rz80->axis(1)->GetPosition(), 0);

    // With a box focused the keys are the box's.
    w->txtRange(0)->setFocus();
    QKeyEvent e(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier);
    QApplication::sendEvent(w->txtRange(0), &e);
    EXPECT_EQ(rz80->axis(1)->GetPosition(), 0);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

} // namespace

// プレビュー: the run checked and timed without anything moving, the failing points listed with
// their numbers and drawn in the path.
TEST_F(PlanXYWindow, Preview_listsWhatWouldFailAndTheEstimate_withoutMovingAnything) {
    // Propagates a failed assertion inside useTravel as this test's own.
    ASSERT_NO_FATAL_FAILURE(useTravel());
    open();
    // X: points 0, 2 and 4 mm from 0; the travel ends at 3.
    const qint32 x0 = rz80->axis(1)->GetPosition(), y0 = rz80->axis(2)->GetPosition();
    frmRunPreview* preview = w->OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    // X reaches 4 mm in both rows, beyond the travel's 3; points are numbered across both rows, so
    // the failures are points 3 and 6.
    ASSERT_EQ(preview->lstFailures()->topLevelItemCount(), 2) << "point 3 in both rows";
    EXPECT_EQ(preview->lstFailures()->topLevelItem(0)->text(0), QStringLiteral("3"));
    EXPECT_EQ(preview->lstFailures()->topLevelItem(0)->text(1),
              QStringLiteral("X軸: 4mm は移動範囲 (-1～3mm) の外です。"));
    EXPECT_EQ(preview->lstFailures()->topLevelItem(1)->text(0), QStringLiteral("6"));
    EXPECT_TRUE(preview->lblEstimate()->text().startsWith(QStringLiteral("所要時間の見積もり: "))) << preview->lblEstimate()->text().toStdString();
    // The path view draws all 6 points, failing ones included.
    EXPECT_EQ(preview->picPath()->points().size(), 6);
    EXPECT_EQ(rz80->axis(1)->GetPosition(), x0);
    EXPECT_EQ(rz80->axis(2)->GetPosition(), y0);
    ExpectCaptionsFit(preview);

    // The next preview replaces this one.
    QPointer<frmRunPreview> first = preview;
    frmRunPreview* second = w->OpenPreview();
    QApplication::processEvents();
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
}

// 駆動開始 after an interrupted run of the same points: the operator is asked whether to go on.
TEST_F(PlanXYWindow, Start_afterAnInterruptedRunOfTheSamePoints_asksWhetherToGoOn) {
    const QString config = baseDir.file(QStringLiteral("plan.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(config));
    // The journal lives beside the configuration file, under its name plus ".journal".
    const QString journal = config + QStringLiteral(".journal");
    // Cancelled after point 4 (the first of the second row), on its way back to the start.
    auto interrupted = [&] {
        // The journal names the plan class, fingerprints the current run points and records point
        // 4 of 6 as where the run stopped.
        RunJournal::Write(journal, {QStringLiteral("CPlanXY"), RunJournal::Fingerprint(plan->RunPoints(false)), 4, 6,
                                    {0, 0}, {0, 0}, {0, 2000}, {0, 0}});
    };
    open();
    // Yes resumes at point 5 and No starts from the first point (0); either way the run completes
    // and removes the journal.
    for (const auto answer : {IDesktop::Answer::Yes, IDesktop::Answer::No}) {
        interrupted();
        desktop.boxes.clear();
        desktop.answers.enqueue(answer);
        w->cmdStart()->click();
        ASSERT_FALSE(desktop.boxes.isEmpty());
        EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("前回の実行は 4 点目で中断されました。5 点目から再開しますか？"));
        EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNo);
        EXPECT_EQ(plan->ResumedFrom(), answer == IDesktop::Answer::Yes ? 5 : 0);
        EXPECT_FALSE(QFile::exists(journal)) << "the run completed";
    }
    // Axes moved since, or other points: the operator is told why it cannot go on, and the run
    // starts from the first point only on Yes.
    interrupted();
    // X now stands at 3000 pulses where the journal says 0, so resuming is refused; No runs
    // nothing and keeps the journal.
    rz80->axis(1)->MoveA(3000);
    desktop.boxes.clear();
    desktop.answers.enqueue(IDesktop::Answer::No);
    w->cmdStart()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text,
              QStringLiteral("前回の実行を再開できません。") + rz80->axis(1)->Name() +
                  QStringLiteral("の位置 (3000 パルス) が、前回の実行が軸を残した位置 (0 パルス) と違います。"
                                 "コントローラの電源が入れ直されたか、軸が動かされた可能性があります。\r\n\r\n"
                                 "最初の点から実行し直しますか？"));
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNo);
    EXPECT_EQ(rz80->axis(1)->GetPosition(), 3000) << "No: nothing runs";
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_TRUE(w->isVisible());

    // X is back at 0 but range 2 changes the points, so the journal's fingerprint no longer
    // matches; Yes starts over and the completed run removes the journal.
    rz80->axis(1)->MoveA(0);
    enter(w->txtRange(0), QStringLiteral("2"));
    desktop.boxes.clear();
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    w->cmdStart()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("今の設定とは別の点の実行のものです")))
        << desktop.boxes[0].text.toStdString();
    EXPECT_EQ(plan->ResumedFrom(), 0);
    EXPECT_FALSE(QFile::exists(journal)) << "Yes: the run started over and completed";
}

// 駆動開始 makes the preview's checks before anything moves: points beyond the stage's travel and
// a raster too large to check are asked about, with the reasons and the estimate (No runs
// nothing, Yes runs); what cannot run at all is refused with its reason.
TEST_F(PlanXYWindow, Start_checksTheRunAsThePreviewDoes_askingOrRefusing) {
    ASSERT_NO_FATAL_FAILURE(useTravel());
    open(); // X: 0, 2 and 4 from 0; the travel ends at 3

    // The question lists points 3 and 6 beyond the travel and the estimate; No runs nothing and
    // keeps the window.
    desktop.answers.enqueue(IDesktop::Answer::No);
    w->cmdStart()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    const QString question = desktop.boxes[0].text;
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNo);
    EXPECT_TRUE(question.contains(QStringLiteral("点 3: X軸: 4mm は移動範囲 (-1～3mm) の外です。"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("点 6: X軸: 4mm は移動範囲 (-1～3mm) の外です。"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("所要時間の見積もり: "))) << question.toStdString();
    EXPECT_TRUE(desktop.waitWindows.isEmpty()) << "No: nothing runs";
    EXPECT_TRUE(w->isVisible());

    desktop.answers.enqueue(IDesktop::Answer::Yes);
    w->cmdStart()->click();
    ASSERT_EQ(desktop.waitWindows.size(), 1) << "Yes: the run goes";
    EXPECT_EQ(desktop.waitWindows[0]->statuses.last(), QStringLiteral("6 / 6 指示行"));

    // 20,000,002 points: too many to check one by one.
    desktop.boxes.clear();
    // Range 10000 at pitch 0.001 gives 10,000,001 X points, times 2 Y points: 20,000,002, too many
    // to check one by one. No is answered, so the wait window count stays 1.
    enter(w->txtRange(0), QStringLiteral("10000"));
    enter(w->txtPitch(0), QStringLiteral("0.001"));
    desktop.answers.enqueue(IDesktop::Answer::No);
    w->cmdStart()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes[0].text.contains(
        QStringLiteral("計画: 移動点数が多過ぎるため、各点を確認できません (20,000,002 点)。")))
        << desktop.boxes[0].text.toStdString();
    EXPECT_EQ(desktop.waitWindows.size(), 1);

    // An offset between pulses (from a file; the options dialog would not take it): refused.
    desktop.boxes.clear();
    enter(w->txtRange(0), QStringLiteral("2"));
    enter(w->txtPitch(0), QStringLiteral("2"));
    // 0.0005 mm at 0.001 per pulse is half a pulse, shown as 0 pulses; the refusal has only an OK
    // button and needs no queued answer.
    plan->SetOffset(0, 0.0005);
    w->cmdStart()->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::Ok);
    EXPECT_TRUE(desktop.boxes[0].text.contains(QStringLiteral("計画: X軸: オフセット値 0.0005mm は 0 パルスです")))
        << desktop.boxes[0].text.toStdString();
    EXPECT_EQ(desktop.waitWindows.size(), 1) << "nothing ran";
}
