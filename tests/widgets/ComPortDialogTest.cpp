// The line settings dialog, offscreen through the scripted desktop.
#include "serial/frmComPort.h"

#include "QtPrinters.h"
#include "ScriptedDesktop.h"
#include "WindowChecks.h"
#include "app/ModCommon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>

namespace {

using G = frmComPort::Group;

// The five line values the dialog reads and writes; parity is a one-letter text such as "N", "O"
// or "E".
struct LineSettings {
    qint32 speed;
    const char* parity;
    qint16 databit;
    double stopbit;
    qint32 handshaking;
};

class ComPortDialog : public ::testing::Test {
protected:
    // A dialog holding `s`, shown as the settings windows show it (the values first).
    void open(const LineSettings& s) {
        dlg = std::make_unique<frmComPort>();
        dlg->mCOMSpeed = s.speed;
        dlg->mParity = QString::fromUtf8(s.parity);
        dlg->mDatabit = s.databit;
        dlg->mStopbit = s.stopbit;
        dlg->mHandshaking = s.handshaking;
        dlg->mflgSet = true; // whatever it was, showing starts unsaved
        dlg->show();
        QApplication::processEvents();
    }
    // Index of the chosen option of a group, -1 for none.
    int chosen(G group) const {
        // option returns null past a group's last option, which ends the scan; -1 means no option
        // is checked.
        for (int i = 0; dlg->option(group, i); ++i)
            if (dlg->option(group, i)->isChecked()) return i;
        return -1;
    }
    void expectValues(const LineSettings& s) const {
        EXPECT_EQ(dlg->mCOMSpeed, s.speed);
        EXPECT_EQ(dlg->mParity, QString::fromUtf8(s.parity));
        EXPECT_EQ(dlg->mDatabit, s.databit);
        EXPECT_EQ(dlg->mStopbit, s.stopbit);
        EXPECT_EQ(dlg->mHandshaking, s.handshaking);
    }
    // Each box must be the save question with Yes, No and Cancel and no icon. boxes is cleared
    // only where a test clears it, so the count adds up across cases.
    int saveQuestions() const {
        int n = 0;
        for (const auto& box : desktop.boxes) {
            EXPECT_EQ(box.text, ModCommon::kSaveQuestion);
            EXPECT_EQ(box.buttons, IDesktop::Buttons::YesNoCancel);
            EXPECT_EQ(box.icon, IDesktop::Icon::None);
            ++n;
        }
        return n;
    }

    ScriptedDesktop desktop;
    std::unique_ptr<frmComPort> dlg;
};

// In option order these defaults are speed 3, parity 0, data bits 2, stop bits 0 and handshaking
// 2.
const LineSettings kDefaults{9600, "N", 8, 1.0, 2};

TEST_F(ComPortDialog, Window_captionsOfFramesOptionsAndButtons) {
    open(kDefaults);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("通信項目の設定"));
    QStringList frames;
    for (auto* box : dlg->findChildren<QGroupBox*>()) frames << box->title();
    EXPECT_EQ(frames, (QStringList{QStringLiteral("通信速度"), QStringLiteral("パリティ"), QStringLiteral("データビット"),
                                   QStringLiteral("ストップビット"), QStringLiteral("フロー制御")}));
    const std::pair<G, QStringList> options[] = {
        {G::Speed, {"1200", "2400", "4800", "9600", "19200", "38400"}},
        {G::Parity, {QStringLiteral("なし"), QStringLiteral("奇数"), QStringLiteral("偶数")}},
        {G::DataBit, {"6", "7", "8"}},
        {G::StopBit, {"1", "1.5", "2"}},
        {G::Handshaking, {QStringLiteral("なし"), "Xon/Xoff", "RTS/CTS", "RTS/XOnOff"}},
    };
    for (const auto& [group, captions] : options) {
        QStringList shown;
        for (int i = 0; dlg->option(group, i); ++i) shown << dlg->option(group, i)->text();
        EXPECT_EQ(shown, captions);
    }
    // The speed group has six options, 0 to 5.
    EXPECT_EQ(dlg->option(G::Speed, 6), nullptr);
    EXPECT_EQ(dlg->cmdSave()->text(), QStringLiteral("設定(&S)"));
    EXPECT_TRUE(dlg->cmdSave()->isDefault());
    EXPECT_EQ(dlg->cmdCancel()->text(), QStringLiteral("取消(&C)"));
    // A fixed border without minimise and maximise boxes.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    EXPECT_FALSE(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ExpectCaptionsFit(dlg.get());
    SaveScreenshot(dlg.get(), QStringLiteral("frmComPort"));
}

TEST_F(ComPortDialog, Load_choosesTheOptionOfEachValueAndNoneForValuesNotOffered) {
    struct Case {
        LineSettings in;
        int speed, parity, databit, stopbit, handshaking; // chosen option, -1 none
    };
    const Case cases[] = {
        {kDefaults, 3, 0, 2, 0, 2},
        {{1200, "O", 6, 1.5, 0}, 0, 1, 0, 1, 0},
        {{38400, "E", 7, 2.0, 3}, 5, 2, 1, 2, 3},
        {{19200, "N", 8, 1.0, 1}, 4, 0, 2, 0, 1},
        {{57600, "M", 5, 3.0, 7}, -1, -1, -1, -1, -1},
        {{115200, "n", 8, 1.0, -1}, -1, -1, 2, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.speed);
        open(c.in);
        EXPECT_EQ(chosen(G::Speed), c.speed);
        EXPECT_EQ(chosen(G::Parity), c.parity);
        EXPECT_EQ(chosen(G::DataBit), c.databit);
        EXPECT_EQ(chosen(G::StopBit), c.stopbit);
        EXPECT_EQ(chosen(G::Handshaking), c.handshaking);
        // Showing clears the flag that open set, and nothing counts as changed yet.
        EXPECT_FALSE(dlg->mflgSet);
        EXPECT_FALSE(dlg->IsChanged());
        // Saving without a choice keeps every value, also those no option stands for.
        dlg->cmdSave()->click();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_TRUE(dlg->mflgSet);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        expectValues(c.in);
        EXPECT_EQ(saveQuestions(), 0);
    }
}

// 57600 is offered by no speed option, so any speed click changes the value. The test also expects
// IsChanged after clicking the option already chosen, such as Parity 0 for the loaded "N".
TEST_F(ComPortDialog, Save_takesTheValueOfEveryOption) {
    struct Case {
        G group;
        int index;
        LineSettings out;
    };
    const LineSettings in{57600, "N", 8, 1.0, 0};
    const Case cases[] = {
        {G::Speed, 0, {1200, "N", 8, 1.0, 0}},    {G::Speed, 1, {2400, "N", 8, 1.0, 0}},
        {G::Speed, 2, {4800, "N", 8, 1.0, 0}},    {G::Speed, 3, {9600, "N", 8, 1.0, 0}},
        {G::Speed, 4, {19200, "N", 8, 1.0, 0}},   {G::Speed, 5, {38400, "N", 8, 1.0, 0}},
        {G::Parity, 0, {57600, "N", 8, 1.0, 0}},  {G::Parity, 1, {57600, "O", 8, 1.0, 0}},
        {G::Parity, 2, {57600, "E", 8, 1.0, 0}},  {G::DataBit, 0, {57600, "N", 6, 1.0, 0}},
        {G::DataBit, 1, {57600, "N", 7, 1.0, 0}}, {G::DataBit, 2, {57600, "N", 8, 1.0, 0}},
        {G::StopBit, 0, {57600, "N", 8, 1.0, 0}}, {G::StopBit, 1, {57600, "N", 8, 1.5, 0}},
        {G::StopBit, 2, {57600, "N", 8, 2.0, 0}}, {G::Handshaking, 0, {57600, "N", 8, 1.0, 0}},
        {G::Handshaking, 1, {57600, "N", 8, 1.0, 1}}, {G::Handshaking, 2, {57600, "N", 8, 1.0, 2}},
        {G::Handshaking, 3, {57600, "N", 8, 1.0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " option " << c.index);
        open(in);
        dlg->option(c.group, c.index)->click();
        EXPECT_TRUE(dlg->IsChanged());
        dlg->cmdSave()->click();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_TRUE(dlg->mflgSet);
        expectValues(c.out);
    }
    // Saving never asks the save question.
    EXPECT_EQ(saveQuestions(), 0);
}

// Every way of closing without 設定(&S): the close box, 取消(&C) and Esc.
enum class CloseBy { CloseBox, CancelButton, Escape };

// Esc is sent straight to the dialog as a key press rather than through a button.
void closeBy(frmComPort* dlg, CloseBy how) {
    switch (how) {
    case CloseBy::CloseBox: dlg->close(); break;
    case CloseBy::CancelButton: dlg->cmdCancel()->click(); break;
    case CloseBy::Escape: {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dlg, &esc);
        break;
    }
    }
}

// No closes without saving, Cancel keeps the dialog open unsaved, and Yes saves and closes,
// whichever of the three ways closed it.
TEST_F(ComPortDialog, CloseAfterAChange_asksTheSaveQuestion) {
    struct Case {
        CloseBy how;
        IDesktop::Answer answer;
        bool staysOpen;
        bool saved;
    };
    const Case cases[] = {
        {CloseBy::CloseBox, IDesktop::Answer::No, false, false},
        {CloseBy::CloseBox, IDesktop::Answer::Cancel, true, false},
        {CloseBy::CloseBox, IDesktop::Answer::Yes, false, true},
        {CloseBy::CancelButton, IDesktop::Answer::No, false, false},
        {CloseBy::CancelButton, IDesktop::Answer::Cancel, true, false},
        {CloseBy::CancelButton, IDesktop::Answer::Yes, false, true},
        {CloseBy::Escape, IDesktop::Answer::No, false, false},
        {CloseBy::Escape, IDesktop::Answer::Cancel, true, false},
        {CloseBy::Escape, IDesktop::Answer::Yes, false, true},
    };
    // These are the values of the options clicked below: speed 2, parity 2, data bits 1, stop bits
    // 2 and handshaking 1.
    const LineSettings changed{4800, "E", 7, 2.0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "close " << static_cast<int>(c.how) << " answer " << static_cast<int>(c.answer));
        // Each case counts its questions from zero.
        desktop.boxes.clear();
        open(kDefaults);
        dlg->option(G::Speed, 2)->click();
        dlg->option(G::Parity, 2)->click();
        dlg->option(G::DataBit, 1)->click();
        dlg->option(G::StopBit, 2)->click();
        dlg->option(G::Handshaking, 1)->click();
        // The scripted desktop gives this queued answer to the question the close raises, so it
        // must be queued before closing.
        desktop.answers.enqueue(c.answer);
        closeBy(dlg.get(), c.how);
        EXPECT_EQ(saveQuestions(), 1);
        EXPECT_EQ(dlg->isVisible(), c.staysOpen);
        EXPECT_EQ(dlg->mflgSet, c.saved);
        // Without saving, the members keep the values the dialog was opened with, even though the
        // options were clicked.
        expectValues(c.saved ? changed : kDefaults);
        if (c.staysOpen) {
            // Still changed: closing again asks again; No then closes without saving.
            EXPECT_TRUE(dlg->IsChanged());
            desktop.answers.enqueue(IDesktop::Answer::No);
            dlg->close();
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_FALSE(dlg->mflgSet);
            // Two questions: the one that was cancelled and the one answered No.
            EXPECT_EQ(saveQuestions(), 2);
        }
    }
}

TEST_F(ComPortDialog, CloseWithoutAChange_closesWithoutAsking) {
    for (CloseBy how : {CloseBy::CloseBox, CloseBy::CancelButton, CloseBy::Escape}) {
        SCOPED_TRACE(static_cast<int>(how));
        // The speed here has no option, and closing without a click must still not ask the
        // question.
        open({57600, "N", 8, 1.0, 2});
        closeBy(dlg.get(), how);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(dlg->mflgSet);
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
    }
    EXPECT_EQ(saveQuestions(), 0);
}

TEST_F(ComPortDialog, Exec_asTheSettingsWindowsRunIt) {
    // The caller's whole use: set the values, run it modal, read the flag and the values back.
    frmComPort d;
    d.mCOMSpeed = 57600;
    d.mParity = QStringLiteral("N");
    d.mDatabit = 8;
    d.mStopbit = 1;
    d.mHandshaking = 2;
    // The clicks are queued so they run inside exec's event loop.
    QTimer::singleShot(0, &d, [&] {
        d.option(G::StopBit, 2)->click();
        d.cmdSave()->click();
    });
    d.exec();
    EXPECT_TRUE(d.mflgSet);
    EXPECT_EQ(d.mCOMSpeed, 57600);
    // Stop bits option 2 is 2.0; speed and handshaking keep their values because no option of
    // theirs was clicked.
    EXPECT_EQ(d.mStopbit, 2.0);
    EXPECT_EQ(d.mHandshaking, 2);

    // Run again and left with the close box: the flag starts false again and stays so.
    QTimer::singleShot(0, &d, [&] { d.close(); });
    d.exec();
    // The save from the first run does not carry over into the second.
    EXPECT_FALSE(d.mflgSet);
    EXPECT_EQ(saveQuestions(), 0);
}

} // namespace
