// The RZ-60 settings window, offscreen through the scripted desktop.
#include "devices/usb/frmUHD18.h"

#include "DeviceSettingsFixture.h"
#include "ScriptedDesktop.h"
#include "WindowChecks.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/UsbDriverLibrary.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>

#include <memory>

namespace {

// Each test gets a fresh CUHD18 and opens the frmUHD18 window on it through open(). The scripted
// desktop records message boxes, queued answers and error reports instead of showing anything, so
// tests check the exact warnings a step produced.
class UHD18Settings : public ::testing::Test {
protected:
    // The window is reset before the device it was opened on with device.get(). The configured
    // driver library path is then cleared so the path set by the save test does not carry into
    // later tests.
    void TearDown() override {
        dlg.reset();
        device.reset();
        UsbDriverLibrary::SetConfiguredPath(QString());
    }
    // Each call builds a new window and replaces any earlier one held in dlg. Processing events
    // after show lets the window finish its layout before a test reads it.
    void open() {
        dlg = std::make_unique<frmUHD18>(device.get());
        dlg->show();
        QApplication::processEvents();
    }
    // cell and setCell dereference the table item without a check, so row and column must lie
    // inside msgSpeedSetting.
    QString cell(int r, int c) const { return dlg->msgSpeedSetting->item(r, c)->text(); }
    void setCell(int r, int c, const QString& text) { dlg->msgSpeedSetting->item(r, c)->setText(text); }
    // Returns all recorded box texts in order. The table test clears the desktop per case, so the
    // list holds exactly that case's warnings.
    QStringList warnings() const {
        QStringList texts;
        for (const auto& box : desktop.boxes)
            texts << box.text;
        return texts;
    }

    ScriptedDesktop desktop;
    // Every test starts from a default device; the first test shows its default division count as
    // 80.
    std::unique_ptr<CUHD18> device = std::make_unique<CUHD18>();
    std::unique_ptr<frmUHD18> dlg;
};

// Tab index n shows axis(n). Axis 2's speed level 3 is set to all-zero registers, which the window
// cannot convert, so tab 2 row 3 shows three empty cells while tab 1 row 3 keeps its values. The
// return size set in units comes back as the text 12.5, and none of this counts as a change.
TEST_F(UHD18Settings, Opening_showsTheDeviceTab_andEachAxisInRealUnits) {
    device->SetUnitNo(5);
    device->axis(2)->SetSpeedLevelData(3, qint16(0), qint16(0), qint16(0), qint16(0)); // cannot be converted
    device->axis(2)->SetReturnHSizeFastByUnit(12.5);
    open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("RZ-60の設定"));
    EXPECT_EQ(dlg->ShownTab(), 0);
    EXPECT_EQ(dlg->cmbUnitNo->currentText(), QStringLiteral("5"));
    EXPECT_EQ(dlg->cmbDivisionCount->currentText(), QStringLiteral("80"));
    EXPECT_FALSE(dlg->cmdFunction[0]->isEnabled()); // not open: nothing to read
    EXPECT_FALSE(dlg->fraStepSwitch->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->IsChanged());
    ExpectCaptionsFit(dlg.get());
    SaveScreenshot(dlg.get(), QStringLiteral("frmUHD18-device"));

    dlg->tbsTarget->setCurrentIndex(1);
    EXPECT_EQ(std::tuple(cell(0, 0), cell(0, 1), cell(0, 2)),
              std::tuple(QString("2000"), QString("20000"), QString("200")));
    EXPECT_EQ(std::tuple(cell(3, 0), cell(3, 1), cell(3, 2)),
              std::tuple(QString("1000"), QString("5000"), QString("100")));
    ExpectCaptionsFit(dlg.get());
    SaveScreenshot(dlg.get(), QStringLiteral("frmUHD18-axis"));
    dlg->tbsTarget->setCurrentIndex(2);
    EXPECT_EQ(dlg->ShownTab(), 2);
    EXPECT_EQ(std::tuple(cell(3, 0), cell(3, 1), cell(3, 2)), std::tuple(QString(), QString(), QString()));
    EXPECT_EQ(dlg->txtReturnHSizeFast->text(), QStringLiteral("12.5"));
    EXPECT_FALSE(dlg->IsChanged());
}

// Each case puts one bad value into axis tab 1 and tries to leave for tab 0. Leaving is refused:
// the tab stays at 1, one warning is shown, and the current cell moves to the bad row. For rows 2
// and 4 the current column is 0 rather than the edited column.
TEST_F(UHD18Settings, LeavingAnAxisTab_refusesRowsThatCannotBeStored) {
    const struct {
        int row, column;
        QString text;
        QString warning;
    } cases[] = {
        {2, 2, "0", "加速時間(R)を0に設定できるのは、初速(S) = 定速(F) の場合だけです。"},
        {1, 1, "4095501", "設定可能な値は、0～4,095,500です。"},
        {1, 0, "-1", "設定可能な値は、0～4,095,500です。"},
        {4, 0, "0", "初速(S)は、1～4,095,500の範囲でなければなりません。"},
        {0, 2, "", "数字を入力してください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        desktop.boxes.clear();
        open();
        dlg->tbsTarget->setCurrentIndex(1);
        // F becomes 2000 while S stays 1000, so an R of 0 breaks the rule that R may be 0 only
        // when S equals F.
        if (c.row == 2) setCell(2, 1, QStringLiteral("2000")); // S 1000, F 2000, R 0
        setCell(c.row, c.column, c.text);
        dlg->tbsTarget->setCurrentIndex(0);
        EXPECT_EQ(dlg->ShownTab(), 1);
        EXPECT_EQ(dlg->tbsTarget->currentIndex(), 1);
        EXPECT_EQ(warnings(), QStringList{c.warning});
        EXPECT_EQ(dlg->msgSpeedSetting->currentRow(), c.row);
        // The conversion's refusal points at the row's S cell.
        EXPECT_EQ(dlg->msgSpeedSetting->currentColumn(), c.row == 2 || c.row == 4 ? 0 : c.column);
        // Saving is refused too while the bad row stands. The window is dropped so the next case
        // opens on the unedited device.
        EXPECT_FALSE(dlg->ClickSet());
        dlg.reset();
    }
}

// The device is opened through the simulator library, so the read button is enabled. The stored
// rate and range registers (51, 500) differ from the typed 100, since the window converts the row
// before storing it. After saving, the device is no longer Enabled.
TEST_F(UHD18Settings, Save_writesRegistersUnitAndDivision_andClosesAnOpenUnit) {
    UsbDriverLibrary::SetConfiguredPath(QStringLiteral(TRELVO_RZ60SIM_PATH));
    ASSERT_TRUE(device->DeviceOpen(0)) << device->ErrMsg().toStdString();
    open();
    EXPECT_TRUE(dlg->cmdFunction[0]->isEnabled());
    // List index i holds unit i here, as index 3 gives unit 3 further down.
    dlg->cmbUnitNo->setCurrentIndex(9);
    dlg->cmbDivisionCount->setCurrentText(QStringLiteral("16"));
    dlg->tbsTarget->setCurrentIndex(2);
    setCell(5, 0, QStringLiteral("1000"));
    setCell(5, 1, QStringLiteral("5000"));
    setCell(5, 2, QStringLiteral("100"));
    dlg->txtUnit->setText(QStringLiteral("ｍｍ"));
    dlg->optReverseOrigin[1]->click();
    ASSERT_TRUE(dlg->ClickSet()) << warnings().join(QLatin1Char('|')).toStdString();
    const CUHD18J& a = *device->axis(2);
    EXPECT_EQ(std::tuple(a.SpeedStart(5), a.SpeedConst(5), a.SpeedRate(5), a.SpeedRange(5)),
              std::tuple(qint16(1000), qint16(5000), qint16(51), qint16(500)));
    EXPECT_EQ(a.Unit(), QStringLiteral("ｍｍ"));
    EXPECT_TRUE(a.ReverseOrigin());
    EXPECT_EQ(device->UnitNo(), 9);
    EXPECT_EQ(device->GetDivisionCount(), 16);
    EXPECT_FALSE(device->Enabled());
    // Rows never visited keep their registers.
    EXPECT_EQ(device->axis(1)->SpeedRow(0).rate, 227);
}

// For units not in the list the combo has no current item and shows the number marked out of
// range. Saving without a choice writes the same unit back unchanged.
TEST_F(UHD18Settings, UnitNumberOutsideTheList_isShownOutOfRange_keptBySaving_andReplacedOnlyByAChoice) {
    for (qint32 unit : {16, 65536, -1}) {
        SCOPED_TRACE(unit);
        device->SetUnitNo(unit);
        open();
        EXPECT_EQ(dlg->cmbUnitNo->currentIndex(), -1);
        EXPECT_EQ(dlg->cmbUnitNo->placeholderText(), QStringLiteral("%1（範囲外）").arg(unit));
        EXPECT_EQ(dlg->cmbUnitNo->toolTip(), CUHD18::UnitOutOfRangeText(unit));
        EXPECT_FALSE(dlg->IsChanged());
        ASSERT_TRUE(dlg->ClickSet()) << warnings().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(device->UnitNo(), unit);
        dlg.reset();
    }
    // A unit chosen from the list replaces it.
    open();
    // setCurrentIndex does not emit activated, so the test emits it itself to act as the user's
    // pick.
    dlg->cmbUnitNo->setCurrentIndex(3);
    emit dlg->cmbUnitNo->activated(3);
    ASSERT_TRUE(dlg->ClickSet());
    EXPECT_EQ(device->UnitNo(), 3);
    // Reopened, the saved unit is an ordinary list entry and the out-of-range tooltip is gone.
    open();
    EXPECT_EQ(dlg->cmbUnitNo->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(dlg->cmbUnitNo->toolTip().isEmpty());
}

// With switch exchange off, the division combo shows nothing. Saving fails with an error report
// naming the button handler, not with a message box.
TEST_F(UHD18Settings, WithoutTheSwitchOutput_theDivisionIsEmpty_andSavingReportsAnError) {
    device->SetSwitchExchange(false);
    open();
    EXPECT_EQ(dlg->cmbDivisionCount->currentText(), QString());
    EXPECT_FALSE(dlg->ClickSet());
    ASSERT_EQ(desktop.errorReports.size(), 1);
    EXPECT_TRUE(desktop.errorReports.at(0).contains(QStringLiteral("frmUHD18 cmdFunction_Click")))
        << desktop.errorReports.at(0).toStdString();
}

// The step box takes digits and one point only, the unit box any text; both select their whole
// text when they get the focus, as the serial controllers' windows do.
TEST_F(UHD18Settings, NumberAndUnitBoxes_filterKeysAndSelectOnFocus) {
    // Typed key by key, the minus, the second character after the point and the e are dropped,
    // leaving 0.5. Backspace still works.
    open();
    dlg->txtStepPerPulse->clear();
    dlg->txtStepPerPulse->setFocus();
    settings_test::type(dlg->txtStepPerPulse, QStringLiteral("0.-5e"));
    EXPECT_EQ(dlg->txtStepPerPulse->text(), QStringLiteral("0.5"));
    settings_test::press(dlg->txtStepPerPulse, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(dlg->txtStepPerPulse->text(), QStringLiteral("0."));
    dlg->txtUnit->clear();
    dlg->txtUnit->setFocus();
    settings_test::type(dlg->txtUnit, QString::fromUtf8("μm 2."));
    EXPECT_EQ(dlg->txtUnit->text(), QString::fromUtf8("μm 2."));

    // Events are processed after each focus change so the focus handling can select the whole text
    // before it is read.
    dlg->txtStepPerPulse->setText(QStringLiteral("12"));
    dlg->txtStepPerPulse->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dlg->txtStepPerPulse->selectedText(), QStringLiteral("12"));
    dlg->txtUnit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dlg->txtUnit->selectedText(), QString::fromUtf8("μm 2."));
}

// The division change marks the window changed. Closing with cmdFunction[2] asks a question, and
// the queued No closes the window without saving, so the device keeps 80. Exactly one box is
// recorded.
TEST_F(UHD18Settings, CloseAfterAChange_asksAndNoKeepsTheController) {
    open();
    dlg->cmbDivisionCount->setCurrentText(QStringLiteral("250"));
    EXPECT_TRUE(dlg->IsChanged());
    desktop.answers.enqueue(IDesktop::Answer::No);
    dlg->cmdFunction[2]->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(device->GetDivisionCount(), 80);
    EXPECT_EQ(warnings().size(), 1);
}

} // namespace
