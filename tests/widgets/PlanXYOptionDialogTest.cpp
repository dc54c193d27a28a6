// The offsets dialog of the index position plan, offscreen through the scripted desktop.
#include "../app/SystemFixture.h"
#include "QtPrinters.h"
#include "WindowChecks.h"
#include "app/ModCommon.h"
#include "plans/CPlanXY.h"
#include "plans/frmPlanXYOption.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// The question expected for 0.0015 in the X slot: with 0.001 per pulse that is 1.5 pulses, which
// no whole pulse count gives.
const QString kQuestion = QStringLiteral("X軸 のオフセット値： 0.0015\r\nこの値は１ﾊﾟﾙｽあたり移動量で割り切れないため\r\n"
                                         "ﾊﾟﾙｽ値へ丸め誤差なく変換できません。\r\n推奨値に置き換えますか？");

// One controller whose axis 1 moves 0.001 mm per pulse sits in slot 0; slot 1 has no axis. The
// offsets start at 1.5 and -2.
class PlanXYOptionDialog : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        CTestController* c = addController();
        c->axis(1)->SetStepPerPulse(0.001);
        c->axis(1)->SetUnit(QStringLiteral("mm"));
        plan.SetAxis(0, c->axis(1));
        plan.SetOffset(0, 1.5);
        plan.SetOffset(1, -2);
    }
    void TearDown() override {
        // The dialog is destroyed before the base teardown, and any error report the scripted
        // desktop collected then fails the test.
        dlg.reset();
        SystemFixture::TearDown();
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }
    // Each call builds a fresh dialog; the plan pointer is set before show, and processEvents lets
    // the show settle before the test reads the boxes.
    void open() {
        dlg = std::make_unique<frmPlanXYOption>();
        dlg->mobjPlan = &plan;
        dlg->show();
        QApplication::processEvents();
    }
    // Types into an offset box and leaves it, as the operator does.
    void enter(int slot, const QString& text) {
        QLineEdit* box = dlg->txtOffset(slot);
        box->setFocus();
        box->setText(text);
        // Moving the focus to the save button is what leaves the box, which is when the dialog
        // reacts to the typed text.
        dlg->cmdSave()->setFocus();
    }
    // The texts of every message box the scripted desktop recorded, in the order they were shown.
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : desktop.boxes) out << b.text;
        return out;
    }

    CPlanXY plan;
    std::unique_ptr<frmPlanXYOption> dlg;
};

TEST_F(PlanXYOptionDialog, Open_showsTheOffsetsAndTheUnitOfEachSlotsAxis) {
    open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("オプション"));
    EXPECT_EQ(dlg->txtOffset(0)->text(), QStringLiteral("1.5"));
    EXPECT_EQ(dlg->txtOffset(1)->text(), QStringLiteral("-2"));
    EXPECT_EQ(dlg->lblUnit(0)->text(), QStringLiteral("mm"));
    EXPECT_EQ(dlg->lblUnit(1)->text(), QString()) << "no axis in slot 1";
    EXPECT_EQ(dlg->cmdSave()->text(), QStringLiteral("設定(&S)"));
    EXPECT_EQ(dlg->cmdCancel()->text(), QStringLiteral("取消(&C)"));
    EXPECT_FALSE(dlg->IsChanged());
    ExpectCaptionsFit(dlg.get());
    SaveScreenshot(dlg.get(), QStringLiteral("frmPlanXYOption"));

    // Digits, "." and "-" only.
    QLineEdit* box = dlg->txtOffset(0);
    box->setFocus();
    box->clear();
    // Each key event carries only its text (key code 0); "a" and "x" are refused, so "-", "1", "."
    // and "5" leave "-1.5".
    for (const char* c : {"-", "a", "1", ".", "x", "5"}) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(c));
        QApplication::sendEvent(box, &key);
    }
    EXPECT_EQ(box->text(), QStringLiteral("-1.5"));
}

// Each case types X and Y, queues answers for any question, and states whether Set saves, the
// boxes shown and the offsets stored afterwards.
TEST_F(PlanXYOptionDialog, Set_checksEachOffsetAgainstItsAxisPulses) {
    const struct {
        const char* what;
        QString x, y;
        QList<IDesktop::Answer> answers;
        bool saved;
        double storedX, storedY;
        QStringList boxes;
    } cases[] = {
        {"whole pulses", QStringLiteral("-0.25"), QStringLiteral("7"), {}, true, -0.25, 7, {}},
        {"not whole, recommended value taken", QStringLiteral("0.0015"), QStringLiteral("3"), {IDesktop::Answer::Yes}, true,
         0.003, 3, {kQuestion}},
        {"not whole, refused", QStringLiteral("0.0015"), QStringLiteral("3"), {IDesktop::Answer::No}, false, 1.5, -2,
         {kQuestion}},
        {"no number", QStringLiteral("-"), QStringLiteral("3"), {}, false, 1.5, -2, {ModCommon::kNumberRequired}},
        {"no number in the slot without axis", QStringLiteral("1"), QString(), {}, false, 1.5, -2, {ModCommon::kNumberRequired}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Offsets are reset every pass because a saved case has changed them on the plan.
        plan.SetOffset(0, 1.5);
        plan.SetOffset(1, -2);
        desktop.boxes.clear();
        // Answers are queued before the dialog opens so the question raised inside ClickSave takes
        // them in order.
        for (auto a : c.answers) desktop.answers.enqueue(a);
        open();
        enter(0, c.x);
        enter(1, c.y);
        EXPECT_EQ(dlg->ClickSave(), c.saved);
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(plan.Offset(0), c.storedX);
        EXPECT_EQ(plan.Offset(1), c.storedY);
        // Saving closes the dialog; a refusal keeps it open with the focus on the box that was
        // refused.
        EXPECT_EQ(dlg->isVisible(), !c.saved);
        if (!c.saved) {
            // Only the last case types "1" in X and leaves Y empty, so only there is slot 1 the
            // refused box.
            EXPECT_EQ(dlg->focusWidget(), dlg->txtOffset(c.x == QLatin1String("1") ? 1 : 0)) << "the refused box";
        } else {
            EXPECT_EQ(dlg->mobjPlan, nullptr) << "closing lets the plan go";
        }
        // The dialog is destroyed before the next case builds another.
        dlg.reset();
    }
}

TEST_F(PlanXYOptionDialog, Closing_asksOnlyAfterAChange_yesSavesNoDiscardsCancelStays) {
    open();
    // Typing the value already shown is not a change, so closing asks nothing and succeeds.
    enter(0, QStringLiteral("1.5")); // the same value: no change
    desktop.boxes.clear();
    EXPECT_TRUE(dlg->close());
    EXPECT_TRUE(desktop.boxes.isEmpty());

    // Cancel keeps the dialog open and stores nothing, No closes without storing, Yes stores 4;
    // Yes with "x" shows its warning and then closes with 1.5 kept.
    const struct {
        IDesktop::Answer answer;
        QString typed;
        bool closes;
        double stored;
    } cases[] = {
        {IDesktop::Answer::Cancel, QStringLiteral("4"), false, 1.5},
        {IDesktop::Answer::No, QStringLiteral("4"), true, 1.5},
        {IDesktop::Answer::Yes, QStringLiteral("4"), true, 4},
        // Yes with a refused value: its warning, then the window closes without storing.
        {IDesktop::Answer::Yes, QStringLiteral("x"), true, 1.5},
    };
    for (const auto& c : cases) {
        plan.SetOffset(0, 1.5);
        open();
        enter(0, c.typed);
        EXPECT_TRUE(dlg->IsChanged());
        desktop.boxes.clear();
        desktop.answers.enqueue(c.answer);
        EXPECT_EQ(dlg->close(), c.closes);
        // Whatever the answer, the first box is always the save question.
        EXPECT_EQ(boxTexts().value(0), ModCommon::kSaveQuestion);
        EXPECT_EQ(plan.Offset(0), c.stored);
        dlg.reset();
    }
}

} // namespace
