// The settings windows of the serial controllers (frmRZ80, frmRZ40), offscreen through the
// scripted desktop: loading, checks and their messages, the tab switch, change tracking, Set and
// the closing question, line settings, the device path of the port, registration, looks, and the
// RZ-40's division counts. The cell editor has its own file.
#include "DeviceSettingsFixture.h"
#include "app/VbError.h"

namespace {

using namespace settings_test;

// Runs each TYPED_TEST below once for every family in Families, Rz80 and then Rz40. TypeParam is
// the family struct, and the fixture's members must be reached through `this->`, since the fixture
// is a dependent base.
TYPED_TEST_SUITE(SettingsTest, Families);

// ---- loading -----------------------------------------------------------------------------------

TYPED_TEST(SettingsTest, Open_showsTheControllerAndTheFirstAxis_unchanged) {
    this->open();
    auto* f = this->form.get();
    EXPECT_EQ(f->windowTitle(), TypeParam::caption());
    EXPECT_EQ(f->mobjDevice, this->device.get());
    // The port list has eight entries, COM1 to COM8. Its index is the port number minus one: the
    // fixture's port number 2 shows as "COM2", and later choosePort(0) stores port number 1 while
    // choosePort(2) stores 3.
    EXPECT_EQ(f->cmbDeviceConnect->count(), 8);
    EXPECT_EQ(f->cmbDeviceConnect->itemText(7), QStringLiteral("COM8"));
    EXPECT_EQ(f->cmbDeviceConnect->currentText(), QStringLiteral("COM2"));
    // Built from the fixture's SetCommParam(19200, 7, 2.0, "E", 1): the speed, parity "E" shown as
    // a word, data bits 7, stop bits 2, and handshaking 1 shown as XonXoff. The three lines are
    // joined by "\n".
    EXPECT_EQ(f->lblConnectDetail->text(), QStringLiteral("通信速度 19200bps\nﾊﾟﾘﾃｨ 偶数 ; ﾃﾞｰﾀﾋﾞｯﾄ 7 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 2\nﾌﾛｰ制御 XonXoff"));
    QStringList delimiters;
    for (int i = 0; i < f->cmbDelimiter->count(); ++i) delimiters << f->cmbDelimiter->itemText(i);
    EXPECT_EQ(delimiters, TypeParam::delimiters());
    EXPECT_EQ(f->cmbDelimiter->currentText(), QStringLiteral("CR"));
    EXPECT_EQ(f->txtTimeOut->text(), QStringLiteral("3"));
    EXPECT_EQ(f->txtStopTimeOut->text(), QStringLiteral("45"));
    // The window keeps its own working copy of the line settings in these members, loaded from the
    // device. The line settings tests show that the device receives them only on Set.
    EXPECT_EQ(f->mCOMSpeed, 19200);
    EXPECT_EQ(f->mParity, QStringLiteral("E"));
    EXPECT_EQ(f->mDatabit, 7);
    EXPECT_EQ(f->mStopbit, 2.0);
    EXPECT_EQ(f->mHandshaking, 1);

    // The grid: headings, then one row per speed level from the family's first level to 5.
    ASSERT_EQ(this->grid()->rowCount(), TypeParam::kRows);
    ASSERT_EQ(this->grid()->columnCount(), 3);
    QStringList columns, rows;
    for (int c = 0; c < 3; ++c) columns << this->grid()->horizontalHeaderItem(c)->text();
    for (int r = 0; r < TypeParam::kRows; ++r) rows << this->grid()->verticalHeaderItem(r)->text();
    EXPECT_EQ(columns, QStringList({"最小速度(pps) ", "最大速度(pps) ", "加減速時間(msec) "}));
    EXPECT_EQ(rows, TypeParam::rowHeaders());
    // Row r holds level kFirstLevel + r. For RZ-80, row 0 is level 2, so axis 1 shows 1201, 1701
    // and 12. For RZ-40, row 0 is level 0, so it shows 1001, 1501 and 10.
    for (int r = 0; r < TypeParam::kRows; ++r) {
        const int level = TypeParam::kFirstLevel + r;
        EXPECT_EQ(this->cell(r, 0), QString::number(this->slow(1, level))) << "row " << r;
        EXPECT_EQ(this->cell(r, 1), QString::number(this->fast(1, level))) << "row " << r;
        EXPECT_EQ(this->cell(r, 2), QString::number(this->rate(1, level))) << "row " << r;
    }
    EXPECT_EQ(this->grid()->currentRow(), 0);
    EXPECT_EQ(this->grid()->currentColumn(), 0);
    EXPECT_TRUE(f->optReverseOrigin[1]->isChecked());
    EXPECT_EQ(f->txtStepPerPulse->text(), QStringLiteral("0.5"));
    EXPECT_EQ(f->txtUnit->text(), QStringLiteral("mm"));
    EXPECT_EQ(f->tbsTarget->tabText(0), QStringLiteral("X軸"));
    EXPECT_EQ(f->tbsTarget->tabText(1), QStringLiteral("Y軸"));
    EXPECT_EQ(f->tbsTarget->currentIndex(), 0);
    EXPECT_FALSE(f->IsChanged());

    // Showing the other axis is no change either.
    f->tbsTarget->setCurrentIndex(1);
    // ShownAxis is the zero-based tab index, while device->axis is one-based: tab 1 shows axis 2.
    // The last row is level 5 in both families, so it holds fast(2, 5) = 2000 + 500 + 1 + 500 =
    // 3001.
    EXPECT_EQ(f->ShownAxis(), 1);
    EXPECT_EQ(this->cell(TypeParam::kRows - 1, 1), QString::number(this->fast(2, 5)));
    EXPECT_TRUE(f->optReverseOrigin[0]->isChecked());
    EXPECT_EQ(f->txtStepPerPulse->text(), QStringLiteral("0.25"));
    EXPECT_EQ(f->txtUnit->text(), QStringLiteral("deg"));
    EXPECT_FALSE(f->IsChanged());
    EXPECT_TRUE(this->desktop.boxes.isEmpty());
}

TYPED_TEST(SettingsTest, Open_controlsTakeTheirLimitsAndFilters) {
    this->open();
    auto* f = this->form.get();
    // Five characters hold the largest time-out the window accepts, 86399, as the time-out tests
    // below show.
    EXPECT_EQ(f->txtTimeOut->maxLength(), 5);
    EXPECT_EQ(f->txtStopTimeOut->maxLength(), 5);
    EXPECT_EQ(f->txtStepPerPulse->maxLength(), 6);
    EXPECT_EQ(f->txtUnit->maxLength(), 10);
    EXPECT_EQ(f->txtEdit->maxLength(), 7);
    EXPECT_TRUE(f->txtEdit->isHidden());
    EXPECT_TRUE(f->txtTimeOut->alignment() & Qt::AlignRight);
    EXPECT_TRUE(f->txtStepPerPulse->alignment() & Qt::AlignRight);

    // Time-outs take digits only; the amount per pulse digits and "."; the unit anything.
    const struct {
        QLineEdit* box;
        const char* typed;
        const char* kept;
    } cases[] = {
        {f->txtTimeOut, "1a.-2 ", "12"},
        {f->txtStopTimeOut, "9.9x", "99"},
        {f->txtStepPerPulse, "0.-5e", "0.5"},
        {f->txtUnit, "μm 2.", "μm 2."},
    };
    // Each typed string goes in key by key through type(), and `kept` is what the box's filter
    // lets through. For example, "1a.-2 " keeps only "12", and "0.-5e" keeps "0.5" because the
    // minus sign and "e" are refused.
    for (const auto& c : cases) {
        c.box->clear();
        c.box->setFocus();
        type(c.box, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.kept)) << c.box->objectName().toStdString();
        // Backspace always passes.
        press(c.box, Qt::Key_Backspace, QStringLiteral("\b"));
        // Backspace removes the last kept character, so "12" becomes "1" and "μm 2." becomes "μm
        // 2". This shows that the filter passes it even in the digit-only boxes.
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.kept).chopped(1)) << c.box->objectName().toStdString();
    }

    // The number and unit boxes select their whole text when they get the focus.
    for (QLineEdit* box : {f->txtTimeOut, f->txtStopTimeOut, f->txtStepPerPulse, f->txtUnit}) {
        box->setText(QStringLiteral("12"));
        // Focus goes to another control first, so the box gets a fresh focus-in. processEvents
        // then handles whatever the focus change posted before the selection is read.
        f->cmdConnectDetail->setFocus();
        box->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box->selectedText(), QStringLiteral("12")) << box->objectName().toStdString();
    }
}

// ---- checks of the shown axis ------------------------------------------------------------------

struct CellValue {
    int row, column;
    const char* text;
};
struct GridCheckCase {
    const char* what;
    std::vector<CellValue> cells; // row -1 stands for the last row
    int row, column;               // the cell made current (row -1: the last)
    // Picks the expected warning. SpeedRange is resolved per family, because the two families name
    // different upper limits.
    enum Message { Number, SpeedRange, RateRange, SlowAboveFast } message;
};

const GridCheckCase kGridChecks[] = {
    {"empty minimum speed", {{0, 0, ""}}, 0, 0, GridCheckCase::Number},
    {"letters in maximum speed", {{1, 1, "abc"}}, 1, 1, GridCheckCase::Number},
    {"empty acceleration time", {{2, 2, ""}}, 2, 2, GridCheckCase::Number},
    {"minimum speed 0", {{0, 0, "0"}}, 0, 0, GridCheckCase::SpeedRange},
    {"minimum speed rounds to 0", {{1, 0, "0.4"}}, 1, 0, GridCheckCase::SpeedRange},
    {"maximum speed one past the limit", {{-1, 1, "+1"}}, -1, 1, GridCheckCase::SpeedRange},
    {"acceleration 1,001", {{0, 2, "1001"}}, 0, 2, GridCheckCase::RateRange},
    {"acceleration a fraction above 1,000", {{1, 2, "1000.4"}}, 1, 2, GridCheckCase::RateRange},
    {"acceleration a fraction below 0", {{2, 2, "-0.4"}}, 2, 2, GridCheckCase::RateRange},
    {"minimum above maximum", {{1, 0, "2000"}, {1, 1, "1000"}}, 1, 0, GridCheckCase::SlowAboveFast},
    // The first failing cell of the first failing row wins.
    {"two faults", {{-1, 2, "5000"}, {1, 1, "x"}}, 1, 1, GridCheckCase::Number},
};

TYPED_TEST(SettingsTest, GridCheck_refusesTabSwitchAndSet_withTheMessageOnTheCell) {
    for (const GridCheckCase& c : kGridChecks) {
        SCOPED_TRACE(c.what);
        this->desktop.boxes.clear();
        this->open();
        auto* f = this->form.get();
        // Taken before any edit, to show later that a refused check writes nothing back into axis
        // 1.
        const QList<qint32> before = this->speedsOf(1);
        for (const CellValue& v : c.cells) {
            QString text = QString::fromUtf8(v.text);
            if (text == QLatin1String("+1")) text = QString::number(TypeParam::kMaxSpeed + 1);
            this->setCell(v.row < 0 ? TypeParam::kRows - 1 : v.row, v.column, text);
        }
        const int row = c.row < 0 ? TypeParam::kRows - 1 : c.row;
        QString message;
        switch (c.message) {
        case GridCheckCase::Number: message = ModCommon::kNumberRequired; break;
        case GridCheckCase::SpeedRange: message = TypeParam::speedRange(); break;
        case GridCheckCase::RateRange: message = kRateRange; break;
        case GridCheckCase::SlowAboveFast: message = kSlowAboveFast; break;
        }
        // Focus is moved away from the grid, so that finding it on the grid afterwards proves the
        // refused check moved it to the faulty cell.
        f->txtUnit->setFocus();

        // The tab switch is refused: one warning, the tab returns to 0, and the faulty cell is
        // made current.
        f->tbsTarget->setCurrentIndex(1);
        EXPECT_EQ(this->warnings(), QStringList({message}));
        EXPECT_EQ(f->tbsTarget->currentIndex(), 0);
        EXPECT_EQ(f->ShownAxis(), 0);
        EXPECT_EQ(this->grid()->currentRow(), row);
        EXPECT_EQ(this->grid()->currentColumn(), c.column);
        EXPECT_EQ(f->focusWidget(), this->grid());

        f->txtUnit->setFocus();
        // Set refuses with the same message, so two warnings are collected in total. The window
        // stays, and neither the speeds nor the port number reach the device.
        EXPECT_FALSE(f->ClickSet());
        EXPECT_EQ(this->warnings(), QStringList({message, message}));
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(this->grid()->currentRow(), row);
        EXPECT_EQ(this->grid()->currentColumn(), c.column);
        EXPECT_EQ(f->focusWidget(), this->grid());
        EXPECT_EQ(this->speedsOf(1), before);
        EXPECT_EQ(this->device->GetPortNumber(), 2);
        // Destroys the window, so the next case opens a fresh one on the device, which still holds
        // the fixture values.
        this->form.reset();
    }
}

TYPED_TEST(SettingsTest, BoxChecks_stepPerPulseAndUnitRefuseTabSwitchAndSet) {
    const struct {
        const char* what;
        const char* step;
        const char* unit;
        const QString* message;
        bool onStep;
    } cases[] = {
        {"amount per pulse 0", "0", "mm", &ModCommon::kNonZeroRequired, true},
        {"amount per pulse 0.0", "0.0", "mm", &ModCommon::kNonZeroRequired, true},
        {"amount per pulse empty", "", "mm", &ModCommon::kNonZeroRequired, true},
        {"unit empty", "0.5", "", &ModCommon::kTextRequired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->desktop.boxes.clear();
        this->open();
        auto* f = this->form.get();
        f->txtStepPerPulse->setText(QString::fromUtf8(c.step));
        f->txtUnit->setText(QString::fromUtf8(c.unit));
        QWidget* box = c.onStep ? f->txtStepPerPulse : f->txtUnit;
        // The grid takes the focus, so the move to the faulty box after each refused check can be
        // seen.
        this->grid()->setFocus();

        f->tbsTarget->setCurrentIndex(1);
        EXPECT_EQ(this->warnings(), QStringList({*c.message}));
        EXPECT_EQ(f->tbsTarget->currentIndex(), 0);
        EXPECT_EQ(f->focusWidget(), box);

        this->grid()->setFocus();
        EXPECT_FALSE(f->ClickSet());
        EXPECT_EQ(this->warnings(), QStringList({*c.message, *c.message}));
        EXPECT_EQ(f->focusWidget(), box);
        EXPECT_TRUE(f->isVisible());
        // The device still holds axis 1's fixture values, 0.5 and "mm", after both refusals.
        EXPECT_EQ(this->device->axis(1)->StepPerPulse(), 0.5);
        EXPECT_EQ(this->device->axis(1)->Unit(), QStringLiteral("mm"));
        this->form.reset();
    }
}

TYPED_TEST(SettingsTest, Limits_topSpeedAndAccelerationBoundsAreAccepted_andStored) {
    this->open();
    auto* f = this->form.get();
    // Every row is first made valid (speeds 1 and kMaxSpeed, rate 0), so only the cells set next
    // decide the outcome.
    this->fillValidRows(TypeParam::kMaxSpeed);
    // Row 0 holds minimum = maximum = the limit, which shows that equal speeds pass. Row 1's rate
    // of 1000 shows that the upper rate bound is accepted.
    this->setCell(0, 0, QString::number(TypeParam::kMaxSpeed)); // S = F = the limit
    this->setCell(1, 2, QStringLiteral("1000"));
    // The switch to axis 2 passes without a warning. Axis 2 is then refilled with a maximum of 1,
    // which makes every row 1..1 before row 0 is changed.
    f->tbsTarget->setCurrentIndex(1);
    EXPECT_TRUE(this->desktop.boxes.isEmpty()) << this->boxTexts().value(0).toStdString();
    EXPECT_EQ(f->ShownAxis(), 1);
    this->fillValidRows(1);
    // Decimals round to the whole number stored: 1.5 to 2, 2.5 to 2.
    this->setCell(0, 0, QStringLiteral("1.5"));
    this->setCell(0, 1, QStringLiteral("2.5"));
    ASSERT_TRUE(f->ClickSet()) << this->boxTexts().value(0).toStdString();
    EXPECT_TRUE(this->desktop.boxes.isEmpty());

    CSerialAxis* x = this->device->axis(1);
    const int first = TypeParam::kFirstLevel;
    EXPECT_EQ(x->SpeedSlow(first), TypeParam::kMaxSpeed);
    EXPECT_EQ(x->SpeedFast(first), TypeParam::kMaxSpeed);
    EXPECT_EQ(x->SpeedRate(first), 0);
    EXPECT_EQ(x->SpeedRate(first + 1), 1000);
    EXPECT_EQ(x->SpeedFast(5), TypeParam::kMaxSpeed);
    CSerialAxis* y = this->device->axis(2);
    EXPECT_EQ(y->SpeedSlow(first), 2);
    EXPECT_EQ(y->SpeedFast(first), 2);
    EXPECT_EQ(y->SpeedFast(5), 1);
}

// ---- changes and the closing question --------------------------------------------------------

TYPED_TEST(SettingsTest, Changes_eachEditAsksTheSaveQuestionOnCancel_viewingAndLineSettingsDoNot) {
    using Self = std::remove_pointer_t<decltype(this)>;
    // Each case acts on a freshly opened window, then presses Cancel. `changes` says whether the
    // window must count that act as a change and ask the save question.
    const struct {
        const char* what;
        std::function<void(Self*)> act;
        bool changes;
    } cases[] = {
        {"nothing", [](Self*) {}, false},
        {"command time-out", [](Self* t) { t->form->txtTimeOut->setText(QStringLiteral("4")); }, true},
        {"stop time-out", [](Self* t) { t->form->txtStopTimeOut->setText(QStringLiteral("4")); }, true},
        {"unit", [](Self* t) { t->form->txtUnit->setText(QStringLiteral("nm")); }, true},
        {"amount per pulse", [](Self* t) { t->form->txtStepPerPulse->setText(QStringLiteral("2")); }, true},
        {"origin option", [](Self* t) { t->form->optReverseOrigin[0]->click(); }, true},
        {"port list", [](Self* t) { t->choosePort(0); }, true},
        {"another delimiter", [](Self* t) { t->chooseDelimiter(QStringLiteral("CR+LF")); }, true},
        {"the device's delimiter", [](Self* t) { t->chooseDelimiter(QStringLiteral("CR")); }, false},
        {"a committed cell edit", [](Self* t) { t->editCell(1, 1, QStringLiteral("7777")); }, true},
        {"a committed cell edit of the same text", [](Self* t) { t->editCell(0, 0, t->cell(0, 0)); }, true},
        {"a cell edit discarded with Esc",
         [](Self* t) {
             type(t->grid(), QStringLiteral("9"));
             press(t->form->txtEdit, Qt::Key_Escape);
         },
         false},
        {"looking at the other axis and back",
         [](Self* t) {
             t->form->tbsTarget->setCurrentIndex(1);
             t->form->tbsTarget->setCurrentIndex(0);
         },
         false},
        {"device path typed", [](Self* t) { t->form->cmbDevicePath->setEditText(QStringLiteral("/dev/ttyACM0")); }, true},
        {"new line settings",
         [](Self* t) {
             // The driver is built before the click, so its zero-delay timer fires inside the line
             // dialog's exec(). Option 5 of Speed is 38400. Saving there only updates the working
             // copy, which is not a change.
             ModalDriver<frmComPort> driver([](frmComPort* d) {
                 d->option(frmComPort::Speed, 5)->click();
                 d->cmdSave()->click();
             });
             t->form->cmdConnectDetail->click();
             EXPECT_TRUE(driver.ran());
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->desktop.boxes.clear();
        this->open();
        this->grid()->setFocus();
        c.act(this);
        EXPECT_EQ(this->form->IsChanged(), c.changes);
        // Cancel (answered Cancel: the window stays when asked)
        this->desktop.answers.enqueue(IDesktop::Answer::Cancel);
        this->form->cmdFunction[1]->click();
        if (c.changes) {
            ASSERT_EQ(this->desktop.boxes.size(), 1);
            EXPECT_EQ(this->desktop.boxes[0].text, ModCommon::kSaveQuestion);
            EXPECT_EQ(this->desktop.boxes[0].buttons, IDesktop::Buttons::YesNoCancel);
            EXPECT_EQ(this->desktop.boxes[0].icon, IDesktop::Icon::None);
            EXPECT_TRUE(this->form->isVisible());
        } else {
            EXPECT_TRUE(this->desktop.boxes.isEmpty()) << this->boxTexts().value(0).toStdString();
            EXPECT_FALSE(this->form->isVisible());
        }
        this->desktop.answers.clear();
        this->form.reset();
    }
}

TYPED_TEST(SettingsTest, CloseQuestion_cancelStays_noDiscards_yesApplies) {
    // The fixture values of axis 1, taken before any window opens, so the No and Cancel cases can
    // show that nothing reached the device.
    const QList<qint32> before = this->speedsOf(1);
    const struct {
        IDesktop::Answer answer;
        bool stays, applied;
    } cases[] = {
        {IDesktop::Answer::Cancel, true, false},
        {IDesktop::Answer::No, false, false},
        {IDesktop::Answer::Yes, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        this->desktop.boxes.clear();
        this->open();
        this->editCell(0, 1, QStringLiteral("9999"));
        this->form->txtTimeOut->setText(QStringLiteral("7"));
        this->desktop.answers.enqueue(c.answer);
        // The window's close box asks as Cancel does.
        this->form->close();
        EXPECT_EQ(this->boxTexts(), QStringList({ModCommon::kSaveQuestion}));
        EXPECT_EQ(this->form->isVisible(), c.stays);
        EXPECT_EQ(this->device->TimeOut(), c.applied ? 7 : 3);
        EXPECT_EQ(this->device->axis(1)->SpeedFast(TypeParam::kFirstLevel),
                  c.applied ? 9999 : this->fast(1, TypeParam::kFirstLevel));
        if (!c.stays) {
            // After Yes the window closes Accepted, after No it closes Rejected, and after Cancel
            // it stays open without a result to check.
            EXPECT_EQ(this->form->result(), c.applied ? QDialog::Accepted : QDialog::Rejected);
        }
        this->form.reset();
        if (!c.applied) {
            // Checked after the window is destroyed, so even a window left open by Cancel writes
            // nothing when it goes away.
            EXPECT_EQ(this->speedsOf(1), before);
        }
    }
}

// The question is asked and answered Yes, then the rate check refuses 1001. The window still
// closes, Rejected, and the time-out of 7 is not applied either, even though that value is valid.
TYPED_TEST(SettingsTest, CloseQuestion_yesWithARefusedValue_warnsAndClosesWithoutApplying) {
    this->open();
    this->form->txtTimeOut->setText(QStringLiteral("7"));
    this->setCell(0, 2, QStringLiteral("1001"));
    this->desktop.answers.enqueue(IDesktop::Answer::Yes);
    // The grid has no open editor, so Esc reaches the window and acts as its cancel button.
    press(this->grid(), Qt::Key_Escape, QStringLiteral("\x1b")); // Esc is the cancel button's
    EXPECT_EQ(this->boxTexts(), QStringList({ModCommon::kSaveQuestion, kRateRange}));
    EXPECT_FALSE(this->form->isVisible());
    EXPECT_EQ(this->form->result(), QDialog::Rejected);
    EXPECT_EQ(this->device->TimeOut(), 3);
    EXPECT_EQ(this->device->axis(1)->SpeedRate(TypeParam::kFirstLevel), this->rate(1, TypeParam::kFirstLevel));
}

// ---- Set ---------------------------------------------------------------------------------------

TYPED_TEST(SettingsTest, Set_writesEveryValueIntoControllerAndAxes_andLeavesItDisconnected) {
    // The controller is connected first, so that Set can be seen to disable it and close the port
    // it held open.
    this->connect();
    this->open();
    auto* f = this->form.get();
    // Axis 1 through the operator's keys; axis 2 after switching tabs.
    for (int r = 0; r < TypeParam::kRows; ++r) {
        this->editCell(r, 0, QString::number(100 + r));
        this->editCell(r, 1, QString::number(200 + r));
        this->editCell(r, 2, QString::number(300 + r));
    }
    f->optReverseOrigin[0]->click();
    f->txtStepPerPulse->setText(QStringLiteral("0.125"));
    f->txtUnit->setText(QStringLiteral("μm"));
    f->tbsTarget->setCurrentIndex(1);
    ASSERT_EQ(f->ShownAxis(), 1);
    for (int r = 0; r < TypeParam::kRows; ++r) {
        this->setCell(r, 0, QString::number(400 + r));
        this->setCell(r, 1, QString::number(500 + r));
        this->setCell(r, 2, QString::number(600 + r));
    }
    f->optReverseOrigin[1]->click();
    f->txtStepPerPulse->setText(QStringLiteral("2"));
    f->txtUnit->setText(QStringLiteral("pls"));
    this->choosePort(0);
    this->chooseDelimiter(TypeParam::delimiters().last());
    f->txtTimeOut->setText(QStringLiteral("12"));
    f->txtStopTimeOut->setText(QStringLiteral("345"));
    // These values are written straight into the working copy, without the line dialog, to show
    // that Set carries each of them into the device.
    f->mCOMSpeed = 38400;
    f->mParity = QStringLiteral("O");
    f->mDatabit = 8;
    f->mStopbit = 1.0;
    f->mHandshaking = 3;

    ASSERT_TRUE(f->ClickSet()) << this->boxTexts().value(0).toStdString();
    EXPECT_TRUE(this->desktop.boxes.isEmpty());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_FALSE(f->IsChanged());

    auto* d = this->device.get();
    // Set leaves the controller disabled, its former port closed and the device marked dirty.
    EXPECT_FALSE(d->Enabled());
    EXPECT_FALSE(this->port[1]->PortOpen()) << "the port the controller had open is closed";
    EXPECT_TRUE(d->IsDirty());
    EXPECT_EQ(d->GetPortNumber(), 1);
    EXPECT_EQ(d->COMObj(), this->port[0]);
    EXPECT_EQ(d->Delimiter(), ModDevice::DelimiterFromName(TypeParam::delimiters().last()));
    EXPECT_EQ(d->TimeOut(), 12);
    EXPECT_EQ(d->StopTimeOut(), 345);
    EXPECT_EQ(d->COMSpeed(), 38400);
    EXPECT_EQ(d->Parity(), QStringLiteral("O"));
    EXPECT_EQ(d->Databit(), 8);
    EXPECT_EQ(d->Stopbit(), 1.0);
    EXPECT_EQ(d->Handshaking(), 3);
    for (int a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        CSerialAxis* axis = d->axis(a);
        const int base = a == 1 ? 100 : 400;
        for (int level = 0; level < 6; ++level) {
            // A negative r marks levels the grid does not show: levels 0 and 1 on the RZ-80, and
            // none on the RZ-40.
            const int r = level - TypeParam::kFirstLevel;
            if (r < 0) {
                // Levels the grid does not show keep their values.
                EXPECT_EQ(axis->SpeedSlow(level), this->slow(a, level));
                EXPECT_EQ(axis->SpeedFast(level), this->fast(a, level));
                EXPECT_EQ(axis->SpeedRate(level), this->rate(a, level));
                continue;
            }
            // For example, RZ-80 axis 2 at level 3: r = 1 and base = 400, so the stored values are
            // 401, 501 and 601.
            EXPECT_EQ(axis->SpeedSlow(level), base + r) << "level " << level;
            EXPECT_EQ(axis->SpeedFast(level), base + 100 + r) << "level " << level;
            EXPECT_EQ(axis->SpeedRate(level), base + 200 + r) << "level " << level;
        }
        EXPECT_EQ(axis->ReverseOrigin(), a == 2);
        EXPECT_EQ(axis->StepPerPulse(), a == 1 ? 0.125 : 2.0);
        EXPECT_EQ(axis->Unit(), a == 1 ? QStringLiteral("μm") : QStringLiteral("pls"));
    }
    // Set sends nothing but the RZ-40's division counts (checked with the RZ-40 below).
    for (const QString& w : this->port[1]->writtenTexts()) EXPECT_TRUE(w.startsWith(QStringLiteral("S:"))) << w.toStdString();
}

TYPED_TEST(SettingsTest, Set_withoutChanges_stillDisconnects) {
    this->connect();
    this->open();
    ASSERT_TRUE(this->form->ClickSet());
    EXPECT_FALSE(this->device->Enabled());
    EXPECT_EQ(this->device->GetPortNumber(), 2);
    EXPECT_EQ(this->device->COMSpeed(), 19200);
    // speedsOf lists slow, fast and rate for each level in order, so index 3 * 5 + 1 = 16 is level
    // 5's fast value.
    EXPECT_EQ(this->speedsOf(2).value(3 * 5 + 1), this->fast(2, 5));
}

TYPED_TEST(SettingsTest, Set_requiresADelimiterFromTheListAndNumericTimeOuts) {
    using Self = std::remove_pointer_t<decltype(this)>;
    const struct {
        const char* what;
        std::function<void(Self*)> act;
        std::function<QWidget*(Self*)> focus;
        const QString* message;
    } cases[] = {
        {"no delimiter",
         [](Self* t) { t->form->cmbDelimiter->setCurrentIndex(-1); },
         [](Self* t) -> QWidget* { return t->form->cmbDelimiter; }, &ModCommon::kChoiceRequired},
        {"empty command time-out",
         [](Self* t) { t->form->txtTimeOut->clear(); },
         [](Self* t) -> QWidget* { return t->form->txtTimeOut; }, &ModCommon::kNumberRequired},
        {"pasted letters in the stop time-out",
         [](Self* t) { t->form->txtStopTimeOut->setText(QStringLiteral("1x")); },
         [](Self* t) -> QWidget* { return t->form->txtStopTimeOut; }, &ModCommon::kNumberRequired},
        {"a day in the command time-out",
         [](Self* t) { t->form->txtTimeOut->setText(QStringLiteral("86400")); },
         [](Self* t) -> QWidget* { return t->form->txtTimeOut; }, &ModCommon::kTimeOutRange},
        {"99999 in the stop time-out",
         [](Self* t) { t->form->txtStopTimeOut->setText(QStringLiteral("99999")); },
         [](Self* t) -> QWidget* { return t->form->txtStopTimeOut; }, &ModCommon::kTimeOutRange},
        {"empty device path",
         [](Self* t) { t->form->cmbDevicePath->setEditText(QString()); },
         [](Self* t) -> QWidget* { return t->form->cmbDevicePath; }, &ModCommon::kTextRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->desktop.boxes.clear();
        this->open();
        c.act(this);
        EXPECT_FALSE(this->form->ClickSet());
        EXPECT_EQ(this->warnings(), QStringList({*c.message}));
        EXPECT_EQ(this->form->focusWidget(), c.focus(this));
        EXPECT_TRUE(this->form->isVisible());
        EXPECT_EQ(this->device->Delimiter(), QStringLiteral("\r"));
        EXPECT_EQ(this->device->TimeOut(), 3);
        EXPECT_EQ(this->device->StopTimeOut(), 45);
        EXPECT_EQ(this->device->axis(1)->SpeedFast(5), this->fast(1, 5));
        this->form.reset();
    }
}

TYPED_TEST(SettingsTest, TimeOuts_upToADayLessASecond_areStoredAsTyped) {
    // 0 and 86399 are the accepted bounds for both time-outs and are stored exactly as typed, with
    // no warning.
    for (const qint32 seconds : {0, 86399}) {
        SCOPED_TRACE(seconds);
        this->open();
        this->form->txtTimeOut->setText(QString::number(seconds));
        this->form->txtStopTimeOut->setText(QString::number(seconds));
        EXPECT_TRUE(this->form->ClickSet());
        EXPECT_EQ(this->boxTexts(), QStringList());
        EXPECT_EQ(this->device->TimeOut(), seconds);
        EXPECT_EQ(this->device->StopTimeOut(), seconds);
        this->form.reset();
    }
    // What a time of day cannot hold never reaches the controller another way either.
    for (const qint32 seconds : {86400, 99999, -1}) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(this->device->SetTimeOut(seconds), VbError);
        EXPECT_THROW(this->device->SetStopTimeOut(seconds), VbError);
        EXPECT_EQ(this->device->TimeOut(), 86399);
        EXPECT_EQ(this->device->StopTimeOut(), 86399);
    }
}

TYPED_TEST(SettingsTest, Delimiter_eachListEntryIsStored) {
    // Each family's list entry must survive the round trip through Set: stored as a delimiter,
    // then turned back into the same name by DelimiterToName.
    for (const QString& name : TypeParam::delimiters()) {
        SCOPED_TRACE(name.toStdString());
        this->open();
        this->chooseDelimiter(name);
        ASSERT_TRUE(this->form->ClickSet());
        EXPECT_EQ(ModDevice::DelimiterToName(this->device->Delimiter()), name);
        this->form.reset();
    }
}

// ---- line settings -----------------------------------------------------------------------------

TYPED_TEST(SettingsTest, LineSettings_savedChoiceIsShownButNotApplied_cancelClosesWithoutQuestion) {
    this->open();
    auto* f = this->form.get();
    // The dialog starts from the window's working copy. Saving there changes only that copy and
    // the detail label, not the device, and is no change, so Cancel closes without a question.
    ModalDriver<frmComPort> driver([](frmComPort* d) {
        // The dialog opens on the working copy.
        EXPECT_EQ(d->mCOMSpeed, 19200);
        EXPECT_EQ(d->mParity, QStringLiteral("E"));
        EXPECT_EQ(d->mDatabit, 7);
        EXPECT_EQ(d->mStopbit, 2.0);
        EXPECT_EQ(d->mHandshaking, 1);
        d->option(frmComPort::Speed, 3)->click();       // 9600
        d->option(frmComPort::Parity, 0)->click();      // none
        d->option(frmComPort::DataBit, 2)->click();     // 8
        d->option(frmComPort::StopBit, 0)->click();     // 1
        d->option(frmComPort::Handshaking, 2)->click(); // RTS/CTS
        d->cmdSave()->click();
    });
    f->cmdConnectDetail->click();
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(f->mCOMSpeed, 9600);
    EXPECT_EQ(f->mParity, QStringLiteral("N"));
    EXPECT_EQ(f->mDatabit, 8);
    EXPECT_EQ(f->mStopbit, 1.0);
    EXPECT_EQ(f->mHandshaking, 2);
    EXPECT_EQ(f->lblConnectDetail->text(), QStringLiteral("通信速度 9600bps\nﾊﾟﾘﾃｨ なし ; ﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\nﾌﾛｰ制御 RTS/CTS"));
    EXPECT_FALSE(f->IsChanged());

    f->cmdFunction[1]->click();
    EXPECT_TRUE(this->desktop.boxes.isEmpty());
    EXPECT_FALSE(f->isVisible());
    // The device keeps 19200, E and handshaking 1, because the saved line settings lived only in
    // the working copy of the window that was cancelled.
    EXPECT_EQ(this->device->COMSpeed(), 19200);
    EXPECT_EQ(this->device->Parity(), QStringLiteral("E"));
    EXPECT_EQ(this->device->Handshaking(), 1);
}

TYPED_TEST(SettingsTest, LineSettings_cancelledDialogKeepsTheWorkingCopy_setAppliesASavedOne) {
    this->open();
    auto* f = this->form.get();
    // A cancelled dialog leaves the working copy as it was. A later saved dialog changes only the
    // speed, and Set applies it while parity, data bits, stop bits and handshaking keep their
    // fixture values.
    ModalDriver<frmComPort> cancelled([](frmComPort* d) { d->cmdCancel()->click(); });
    f->cmdConnectDetail->click();
    ASSERT_TRUE(cancelled.ran());
    EXPECT_EQ(f->mCOMSpeed, 19200);
    EXPECT_EQ(f->mHandshaking, 1);

    ModalDriver<frmComPort> saved([](frmComPort* d) {
        d->option(frmComPort::Speed, 5)->click(); // 38400
        d->cmdSave()->click();
    });
    f->cmdConnectDetail->click();
    ASSERT_TRUE(saved.ran());
    ASSERT_TRUE(f->ClickSet());
    EXPECT_EQ(this->device->COMSpeed(), 38400);
    EXPECT_EQ(this->device->Parity(), QStringLiteral("E"));
    EXPECT_EQ(this->device->Databit(), 7);
    EXPECT_EQ(this->device->Stopbit(), 2.0);
    EXPECT_EQ(this->device->Handshaking(), 1);
    EXPECT_TRUE(this->desktop.boxes.isEmpty());
}

// ---- device path of the port -------------------------------------------------------------------

TYPED_TEST(SettingsTest, DevicePath_showsWhatTheChosenComStandsFor_andOffersThePresentDevices) {
    this->open();
    auto* f = this->form.get();
    // COM2 shows slot 1's configured path. Slots 2 and 4 have no path set by the fixture and show
    // /dev/ttyS2 and /dev/ttyS4.
    EXPECT_EQ(f->cmbDevicePath->currentText(), QStringLiteral("/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0"));
    QStringList offered;
    for (int i = 0; i < f->cmbDevicePath->count(); ++i) offered << f->cmbDevicePath->itemText(i);
    EXPECT_EQ(offered, SerialPortList::PresentDevices());
    this->choosePort(0);
    EXPECT_EQ(f->cmbDevicePath->currentText(), QStringLiteral("/dev/ttyUSB7"));
    this->choosePort(4);
    EXPECT_EQ(f->cmbDevicePath->currentText(), QStringLiteral("/dev/ttyS4"));
    // A path for this run only is named, but the configured one is what the list edits.
    this->ports.SetOverridePath(1, QStringLiteral("/tmp/sim/ttySIM1"));
    this->choosePort(1);
    EXPECT_EQ(f->cmbDevicePath->currentText(), QStringLiteral("/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0"));
    EXPECT_TRUE(f->cmbDevicePath->toolTip().contains(QStringLiteral("/tmp/sim/ttySIM1")));
}

TYPED_TEST(SettingsTest, DevicePath_typedPathIsStoredForTheChosenComOnSet_only) {
    this->open();
    auto* f = this->form.get();
    // Index 2 is COM3. The typed path waits in the window until Set, which stores it for slot 2
    // alone and sets port number 3.
    this->choosePort(2);
    f->cmbDevicePath->setFocus();
    f->cmbDevicePath->lineEdit()->selectAll();
    type(f->cmbDevicePath->lineEdit(), QStringLiteral("/dev/ttyACM3"));
    EXPECT_TRUE(f->IsChanged());
    EXPECT_EQ(this->ports.ConfiguredPath(2), QStringLiteral("/dev/ttyS2")) << "nothing before Set";
    ASSERT_TRUE(f->ClickSet()) << this->boxTexts().value(0).toStdString();
    EXPECT_EQ(this->device->GetPortNumber(), 3);
    EXPECT_EQ(this->ports.ConfiguredPath(2), QStringLiteral("/dev/ttyACM3"));
    EXPECT_EQ(this->ports.DevicePath(2), QStringLiteral("/dev/ttyACM3"));
    EXPECT_EQ(this->ports.ConfiguredPath(0), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(this->ports.ConfiguredPath(1), QStringLiteral("/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0"));
    this->form.reset();

    // Typed, then the window closed without saving: the slot keeps its path.
    this->open();
    this->form->cmbDevicePath->setEditText(QStringLiteral("/dev/ttyUSB0"));
    // Answering No to the save question discards the typed path, so slot 1 keeps its configured
    // path.
    this->desktop.answers.enqueue(IDesktop::Answer::No);
    this->form->cmdFunction[1]->click();
    EXPECT_EQ(this->ports.ConfiguredPath(1), QStringLiteral("/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0"));
}

// ---- registration and looks --------------------------------------------------------------------

TYPED_TEST(SettingsTest, Factory_createsTheWindowBoundToTheController) {
    // The static lambda runs RegisterWindows once per process, although this test runs once for
    // each family.
    static const bool registered = [] {
        RegisterWindows();
        return true;
    }();
    ASSERT_TRUE(registered);
    // CreateDetailForm hands back a new window, which the unique_ptr then owns. The dynamic_cast
    // checks that it is the family's own form type.
    std::unique_ptr<QWidget> w(this->device->CreateDetailForm());
    auto* f = dynamic_cast<typename TypeParam::Form*>(w.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mobjDevice, this->device.get());
    EXPECT_EQ(f->windowTitle(), TypeParam::caption());
}

TYPED_TEST(SettingsTest, Window_everyCaptionFitsItsControl_andEverythingLiesInside) {
    this->open();
    auto* f = this->form.get();
    EXPECT_FALSE(f->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f->minimumSize(), f->maximumSize()) << "a fixed border";
    const QRect inside = f->rect();
    // `template` is needed because the form's type depends on TypeParam.
    for (QWidget* w : f->template findChildren<QWidget*>()) {
        if (!w->isVisibleTo(f)) continue;
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(inside.contains(QRect(w->mapTo(f, QPoint(0, 0)), w->size()))) << name;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // The caption (without its mnemonic marker) inside the button's edges.
            const QString caption = QString(b->text()).remove(QLatin1Char('&'));
            // A push button's caption, without its "&" marker, must fit inside an 8-pixel
            // horizontal and 4-pixel vertical allowance.
            EXPECT_GE(b->width() - 8, b->fontMetrics().horizontalAdvance(caption)) << name;
            EXPECT_GE(b->height() - 4, b->fontMetrics().height()) << name;
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << name;
            EXPECT_GE(b->height(), b->sizeHint().height()) << name;
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // Every line of the label fits across and all lines fit down.
            const QStringList lines = l->text().split(QLatin1Char('\n'));
            // A negative indent is counted as 0.
            const int indent = qMax(0, l->indent());
            for (const QString& line : lines)
                EXPECT_GE(l->contentsRect().width() - indent, l->fontMetrics().horizontalAdvance(line)) << name;
            EXPECT_GE(l->contentsRect().height(), l->fontMetrics().lineSpacing() * lines.size()) << name;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_GE(g->width(), g->minimumSizeHint().width()) << name;
            EXPECT_GE(g->height(), g->minimumSizeHint().height()) << name;
        }
    }
    // The headings of the grid are whole, and the grid shows every row without scrolling.
    auto* g = this->grid();
    // Each row heading must fit the vertical header's width, and each column heading must fit its
    // column.
    for (int r = 0; r < g->rowCount(); ++r)
        EXPECT_GE(g->verticalHeader()->width(), g->fontMetrics().horizontalAdvance(g->verticalHeaderItem(r)->text()))
            << r;
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(g->columnWidth(c), g->fontMetrics().horizontalAdvance(g->horizontalHeaderItem(c)->text())) << c;
    // The viewport must hold every row and all three columns at column 0's width without
    // scrolling.
    EXPECT_GE(g->viewport()->height(), g->rowCount() * g->rowHeight(0));
    EXPECT_GE(g->viewport()->width(), 3 * g->columnWidth(0));

    reviewShot(f, f->objectName());
}

// ---- the RZ-40's division counts -----------------------------------------------------------------

class Rz40Settings : public SettingsTest<Rz40> {
protected:
    // A count that the list does not hold, as a configuration file can bring it.
    void storeCount(int axis, int count) {
        // The count goes in through a configuration text instead of the window's list, so values
        // that the list lacks (5, 7) can be stored on an axis.
        ConfigReader r = ConfigReader::fromText(QStringLiteral("\"AxisDivisionCount\",%1\r\n\"[AxisEnd]\",\"\"\r\n").arg(count));
        ASSERT_TRUE(device->axis(axis)->ReadObject(r));
        ASSERT_EQ(device->axis(axis)->GetDivisionCount(), count);
    }
};

TEST_F(Rz40Settings, DivisionCount_listShowsEachAxisCount_aClickIsAChange) {
    open();
    QStringList entries;
    for (int i = 0; i < form->cmbDivisionCount->count(); ++i) entries << form->cmbDivisionCount->itemText(i);
    // The list holds only 1, 2 and 10. Axis 1's count of 2 and axis 2's count of 1 are shown per
    // tab, and viewing them is no change.
    EXPECT_EQ(entries, QStringList({"1", "2", "10"}));
    EXPECT_EQ(form->cmbDivisionCount->currentText(), QStringLiteral("2"));
    EXPECT_EQ(form->lblDivisionCount->text(), QStringLiteral("分割数"));
    form->tbsTarget->setCurrentIndex(1);
    EXPECT_EQ(form->cmbDivisionCount->currentText(), QStringLiteral("1"));
    EXPECT_FALSE(form->IsChanged());
    // Setting the index and then emitting activated together stand for the operator's choice, and
    // that choice marks the window as changed.
    form->cmbDivisionCount->setCurrentIndex(2);
    emit form->cmbDivisionCount->activated(2);
    EXPECT_TRUE(form->IsChanged());
}

TEST_F(Rz40Settings, DivisionCount_setOnAConnectedController_sendsEachAxisCountBeforeThePortCloses) {
    connect();
    open();
    form->cmbDivisionCount->setCurrentIndex(2); // axis 1: 10
    form->tbsTarget->setCurrentIndex(1);
    form->cmbDivisionCount->setCurrentIndex(1); // axis 2: 2
    ASSERT_TRUE(form->ClickSet());
    // One command per axis, ending in the CR delimiter: "S:" + axis number + count. Axis 1 with
    // count 10 gives "S:110", and axis 2 with count 2 gives "S:22". Both are written before the
    // port is closed.
    EXPECT_EQ(port[1]->written(), QByteArray("S:110\rS:22\r"));
    EXPECT_FALSE(port[1]->PortOpen());
    EXPECT_EQ(device->axis(1)->GetDivisionCount(), 10);
    EXPECT_EQ(device->axis(2)->GetDivisionCount(), 2);
}

TEST_F(Rz40Settings, DivisionCount_storedCountOutsideTheList_isShownAndMustBeChosenBeforeLeavingTheAxis) {
    storeCount(1, 5);
    open();
    // A count of 5 selects no entry (index -1) and shows up only as the placeholder. Opening the
    // window this way is no change.
    EXPECT_EQ(form->cmbDivisionCount->currentIndex(), -1);
    EXPECT_EQ(form->cmbDivisionCount->placeholderText(), QStringLiteral("5"));
    EXPECT_FALSE(form->IsChanged());
    reviewShot(form.get(), QStringLiteral("frmRZ40_divisionCount5"));

    form->tbsTarget->setCurrentIndex(1);
    // Neither leaving the axis nor Set is allowed while no entry is chosen. The device keeps 5 and
    // port number 2 until entry 0 is chosen, after which Set stores 1.
    EXPECT_EQ(warnings(), QStringList({ModCommon::kChoiceRequired}));
    EXPECT_EQ(form->tbsTarget->currentIndex(), 0);
    EXPECT_EQ(form->focusWidget(), form->cmbDivisionCount);
    EXPECT_FALSE(form->ClickSet());
    EXPECT_EQ(warnings(), QStringList({ModCommon::kChoiceRequired, ModCommon::kChoiceRequired}));
    EXPECT_EQ(device->axis(1)->GetDivisionCount(), 5);
    EXPECT_EQ(device->GetPortNumber(), 2);

    form->cmbDivisionCount->setCurrentIndex(0);
    emit form->cmbDivisionCount->activated(0);
    ASSERT_TRUE(form->ClickSet());
    EXPECT_EQ(device->axis(1)->GetDivisionCount(), 1);
}

TEST_F(Rz40Settings, DivisionCount_storedCountOutsideTheListOnTheHiddenAxis_setShowsThatAxisAndAsks) {
    storeCount(2, 7);
    open();
    EXPECT_EQ(form->cmbDivisionCount->currentText(), QStringLiteral("2"));
    EXPECT_TRUE(form->cmbDivisionCount->placeholderText().isEmpty());
    form->txtUnit->setText(QStringLiteral("nm"));
    // Set finds the unlisted 7 on the hidden axis 2, switches to that tab, shows 7 as the
    // placeholder and puts the focus on the list. It applies nothing, not even axis 1's unit.
    EXPECT_FALSE(form->ClickSet());
    EXPECT_EQ(warnings(), QStringList({ModCommon::kChoiceRequired}));
    EXPECT_EQ(form->tbsTarget->currentIndex(), 1);
    EXPECT_EQ(form->ShownAxis(), 1);
    EXPECT_EQ(form->cmbDivisionCount->placeholderText(), QStringLiteral("7"));
    EXPECT_EQ(form->focusWidget(), form->cmbDivisionCount);
    EXPECT_EQ(device->axis(1)->Unit(), QStringLiteral("mm")) << "nothing applied";

    // Axis 1's edit was kept when the window moved to axis 2.
    form->cmbDivisionCount->setCurrentIndex(2);
    ASSERT_TRUE(form->ClickSet());
    EXPECT_EQ(device->axis(1)->Unit(), QStringLiteral("nm"));
    EXPECT_EQ(device->axis(2)->GetDivisionCount(), 10);
}

TEST_F(Rz40Settings, OriginReturnRows_areCheckedLikeTheDriveSpeeds) {
    open();
    setCell(0, 0, QString());
    EXPECT_FALSE(form->ClickSet());
    EXPECT_EQ(warnings(), QStringList({ModCommon::kNumberRequired}));
    setCell(0, 0, QStringLiteral("1"));
    // Rows 0 and 1 of the RZ-40 are levels 0 and 1. 20001 is one past its 20,000 limit and gets
    // the RZ-40 range message, with row 1 made current.
    setCell(1, 1, QStringLiteral("20001"));
    EXPECT_FALSE(form->ClickSet());
    EXPECT_EQ(warnings().last(), QStringLiteral("設定可能な値は、1～20,000です。"));
    EXPECT_EQ(grid()->currentRow(), 1);
    setCell(1, 1, QStringLiteral("20000"));
    ASSERT_TRUE(form->ClickSet());
    EXPECT_EQ(device->axis(1)->SpeedSlow(0), 1);
    EXPECT_EQ(device->axis(1)->SpeedFast(1), 20000);
}

} // namespace
