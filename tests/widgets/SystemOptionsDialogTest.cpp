// The system options dialog, offscreen through the scripted desktop.
#include "app/frmOptionSystem.h"

#include "QtPrinters.h"
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "WindowChecks.h"
#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "serial/CTrafficLogFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// Every test starts from the same system: the app path and base path point at fresh temporary
// folders, a new CSystem is created as the global gSystem, and the tests queue
// `desktop.fileAnswers` and `desktop.answers` and then read `desktop.boxes` and `desktop.dialogs`
// to see what the dialog asked.
class SystemOptionsDialog : public ::testing::Test {
protected:
    // The three values set after Initiate are the baseline that `expectUnchanged` compares
    // against: template kTemplate, default kDefault, connect test on.
    void SetUp() override {
        ModSystem::SetAppPath(appDir.path());
        gBasePath = baseDir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
        gSystem->SetTemplateConfigFileName(kTemplate);
        gSystem->SetDefaultConfigFileName(kDefault);
        gSystem->SetConnectTestInLoading(true);
    }
    // The dialog is destroyed before gSystem is deleted and the globals are cleared. The USB
    // driver path and traffic log path are process-wide settings that the last two tests change,
    // so they are emptied here, and the program log that a saved log file starts is stopped.
    void TearDown() override {
        dlg.reset();
        UsbDriverLibrary::SetConfiguredPath(QString());
        CTrafficLogFile::SetConfiguredPath(QString());
        CTrafficLogFile::StopProgramLog();
        delete gSystem;
        gSystem = nullptr;
        gBasePath.clear();
        ModSystem::SetAppPath(QString());
    }

    // Resetting `dlg` first destroys any dialog from an earlier `open`. The factory result is cast
    // to frmOptionSystem to reach its widget accessors, and processing events after `show` lets
    // `isVisible` and the layout checks see the shown window.
    void open() {
        dlg.reset(static_cast<frmOptionSystem*>(CreateSystemOptionsDialog(nullptr)));
        dlg->show();
        QApplication::processEvents();
    }
    // Row 0 is the template (new-file) name and row 1 is the default name loaded at start-up, as
    // the Load test checks.
    QString label(int i) const { return dlg->lblConfigFileName(i)->text(); }
    // Reads the values held by gSystem, not what the dialog shows, so it only changes after a
    // save.
    void expectStored(const QString& templ, const QString& def, bool test) const {
        EXPECT_EQ(gSystem->TemplateConfigFileName(), templ);
        EXPECT_EQ(gSystem->DefaultConfigFileName(), def);
        EXPECT_EQ(gSystem->ConnectTestInLoading(), test);
    }
    void expectUnchanged() const { expectStored(kTemplate, kDefault, true); }
    // `desktop.boxes` keeps every message box since the fixture was made unless a test clears it.
    // Any box that is not the Yes/No/Cancel save question fails here, so a zero return means
    // nothing was asked at all.
    int saveQuestions() const {
        int n = 0;
        for (const auto& box : desktop.boxes) {
            EXPECT_EQ(box.text, ModCommon::kSaveQuestion);
            EXPECT_EQ(box.buttons, IDesktop::Buttons::YesNoCancel);
            ++n;
        }
        return n;
    }

    // Non-ASCII names in both a POSIX and a Windows form, so the checks show both pass through
    // load and save unchanged.
    const QString kTemplate = QStringLiteral("/home/op/ひな形.kvt");
    const QString kDefault = QStringLiteral("C:\\data\\既定.kvt");
    ScriptedDesktop desktop;
    TempDir appDir;
    TempDir baseDir;
    std::unique_ptr<frmOptionSystem> dlg;
};

// Right after loading, the rows and checkbox mirror gSystem and the dialog reports no change.
TEST_F(SystemOptionsDialog, Load_showsTheSystemValuesUnchanged) {
    open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("システム・オプション"));
    EXPECT_EQ(label(0), kTemplate);
    EXPECT_EQ(label(1), kDefault);
    EXPECT_TRUE(dlg->chkConnectTestInLoading()->isChecked());
    EXPECT_FALSE(dlg->IsChanged());

    // The captions, in full.
    const auto text = [&](const char* name) {
        // Widgets are found by object name, such as "Label1(0)". A missing name is reported, but
        // `qobject_cast` of a null pointer yields null, so the lambda then returns an empty string
        // instead of crashing.
        auto* w = dlg->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        return QString();
    };
    EXPECT_EQ(text("Label1(0)"), QStringLiteral(" 新規作成時に使用する設定ファイル名"));
    EXPECT_EQ(text("Label1(1)"), QStringLiteral(" 起動時に読み込む既定の設定ファイル名"));
    for (const char* i : {"0", "1"}) {
        EXPECT_EQ(text((std::string("cmdClearFileName(") + i + ")").c_str()), QStringLiteral("ファイル名を消去する"));
        EXPECT_EQ(text((std::string("cmdCurrentToDefault(") + i + ")").c_str()), QStringLiteral("現在の設定ファイルを使用する"));
        EXPECT_EQ(text((std::string("cmdFileName(") + i + ")").c_str()), QStringLiteral("..."));
    }
    EXPECT_TRUE(dlg->cmdFileName(0)->font().bold());
    EXPECT_EQ(text("chkConnectTestInLoading"), QStringLiteral("設定ファイル読み込み時に接続テストを行う"));
    EXPECT_EQ(text("cmdSave"), QStringLiteral("設定(&S)"));
    EXPECT_EQ(text("cmdCancel"), QStringLiteral("取消(&C)"));
    EXPECT_TRUE(dlg->cmdSave()->isDefault());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    ExpectCaptionsFit(dlg.get(), {QStringLiteral("lblConfigFileName(0)"), QStringLiteral("lblConfigFileName(1)")});
    SaveScreenshot(dlg.get(), QStringLiteral("frmOptionSystem"));

    // An unchecked box loads unchecked.
    dlg.reset();
    // The checkbox is filled from gSystem when the dialog opens, so the value is changed first and
    // the dialog is opened again.
    gSystem->SetConnectTestInLoading(false);
    open();
    EXPECT_FALSE(dlg->chkConnectTestInLoading()->isChecked());
}

TEST_F(SystemOptionsDialog, RowButtons_changeOnlyTheirOwnRow) {
    // A configuration saved (or loaded) becomes the current file.
    const QString current = baseDir.file(QStringLiteral("現在.kvt"));
    // Saving makes this file the current one, which the "use current file" buttons copy into their
    // row.
    ASSERT_TRUE(gSystem->SaveToFile(current)) << gSystem->ErrMsg().toStdString();
    ASSERT_EQ(gSystem->CurrentFile(), current);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        // The row not being clicked must keep its loaded value: kDefault when row 0 is tested,
        // kTemplate when row 1 is.
        const QString other = row == 0 ? kDefault : kTemplate;
        open();
        dlg->cmdClearFileName(row)->click();
        EXPECT_EQ(label(row), QString());
        EXPECT_EQ(label(1 - row), other);
        EXPECT_TRUE(dlg->IsChanged());
        dlg->cmdCurrentToDefault(row)->click();
        EXPECT_EQ(label(row), current);
        EXPECT_EQ(label(1 - row), other);
        // Nothing reaches the system before 設定(&S).
        expectUnchanged();
        dlg->cmdSave()->click();
        EXPECT_FALSE(dlg->isVisible());
        // Row 0 replaces only the template, giving (current, kDefault, true). Row 1 replaces only
        // the default, giving (kTemplate, current, true).
        expectStored(row == 0 ? current : kTemplate, row == 1 ? current : kDefault, true);
        // Restores the baseline so the next row's `expectUnchanged` and `other` checks hold.
        gSystem->SetTemplateConfigFileName(kTemplate);
        gSystem->SetDefaultConfigFileName(kDefault);
    }
    // Saving with changes closes without the save question.
    EXPECT_EQ(saveQuestions(), 0);
}

// With no current file, the button still writes an empty name into the row and counts as a change.
TEST_F(SystemOptionsDialog, CurrentFileButton_withNoCurrentFileSetsAnEmptyName) {
    ASSERT_EQ(gSystem->CurrentFile(), QString());
    open();
    dlg->cmdCurrentToDefault(1)->click();
    EXPECT_EQ(label(1), QString());
    EXPECT_TRUE(dlg->IsChanged());
    dlg->cmdSave()->click();
    expectStored(kTemplate, QString(), true);
}

TEST_F(SystemOptionsDialog, Browse_choosesAFileOrLeavesEverythingWhenCancelled) {
    open();
    // Cancelled: label and change state stay.
    desktop.fileAnswers.enqueue(QString());
    dlg->cmdFileName(0)->click();
    // A cancelled browse still records its file dialog, so the title, filter and open-mode flags
    // can be checked.
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("設定ファイルを選択"));
    EXPECT_EQ(desktop.dialogs[0].filter, QStringLiteral("設定ファイル (*.kvt)|*.kvt"));
    EXPECT_TRUE(desktop.dialogs[0].fileMustExist);
    EXPECT_FALSE(desktop.dialogs[0].save);
    EXPECT_EQ(label(0), kTemplate);
    EXPECT_FALSE(dlg->IsChanged());
    // Closing now asks nothing.
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(saveQuestions(), 0);

    // Chosen: the row shows it; the next browse starts from that name.
    open();
    // `desktop.dialogs` is not cleared between opens, so after this browse and the next one it
    // holds three entries.
    const QString chosen = QStringLiteral("/srv/設定/選んだ.kvt");
    desktop.fileAnswers.enqueue(chosen);
    dlg->cmdFileName(1)->click();
    EXPECT_EQ(label(1), chosen);
    EXPECT_EQ(label(0), kTemplate);
    EXPECT_TRUE(dlg->IsChanged());
    desktop.fileAnswers.enqueue(QString());
    dlg->cmdFileName(0)->click();
    ASSERT_EQ(desktop.dialogs.size(), 3);
    // The third dialog browses row 0 but starts from row 1's newly chosen name.
    EXPECT_EQ(desktop.dialogs[2].fileName, chosen);
    EXPECT_EQ(label(0), kTemplate);
    dlg->cmdSave()->click();
    expectStored(kTemplate, chosen, true);
}

TEST_F(SystemOptionsDialog, Save_storesEveryValueInTheSystem) {
    open();
    dlg->cmdClearFileName(0)->click();
    desktop.fileAnswers.enqueue(QStringLiteral("/x/y.kvt"));
    dlg->cmdFileName(1)->click();
    // The box was loaded checked from the baseline, so one click turns it off.
    dlg->chkConnectTestInLoading()->click();
    EXPECT_FALSE(dlg->chkConnectTestInLoading()->isChecked());
    dlg->cmdSave()->click();
    EXPECT_FALSE(dlg->isVisible());
    // Saving accepts the dialog, and all three edited values reach gSystem together.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    expectStored(QString(), QStringLiteral("/x/y.kvt"), false);
    EXPECT_EQ(saveQuestions(), 0);
}

enum class CloseBy { CloseBox, CancelButton, Escape };

// Each way of closing is tried with each answer to the save question: Yes saves and closes, No
// closes without saving, and Cancel keeps the window open with its edits.
TEST_F(SystemOptionsDialog, CloseAfterAChange_yesSavesNoDiscardsCancelStays) {
    struct Case {
        CloseBy how;
        IDesktop::Answer answer;
        bool staysOpen;
        bool stored;
    };
    const Case cases[] = {
        {CloseBy::CloseBox, IDesktop::Answer::Yes, false, true},
        {CloseBy::CloseBox, IDesktop::Answer::No, false, false},
        {CloseBy::CloseBox, IDesktop::Answer::Cancel, true, false},
        {CloseBy::CancelButton, IDesktop::Answer::Yes, false, true},
        {CloseBy::CancelButton, IDesktop::Answer::No, false, false},
        {CloseBy::CancelButton, IDesktop::Answer::Cancel, true, false},
        {CloseBy::Escape, IDesktop::Answer::Yes, false, true},
        {CloseBy::Escape, IDesktop::Answer::No, false, false},
        {CloseBy::Escape, IDesktop::Answer::Cancel, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "close " << static_cast<int>(c.how) << " answer " << static_cast<int>(c.answer));
        // Boxes are cleared so each case counts only its own question. The template and connect
        // test are reset because the Yes cases store their edits, while the default is never
        // edited here.
        desktop.boxes.clear();
        gSystem->SetTemplateConfigFileName(kTemplate);
        gSystem->SetConnectTestInLoading(true);
        open();
        dlg->cmdClearFileName(0)->click();
        dlg->chkConnectTestInLoading()->click();
        // Consumed by the save question that closing with unsaved edits asks.
        desktop.answers.enqueue(c.answer);
        switch (c.how) {
        case CloseBy::CloseBox: dlg->close(); break;
        case CloseBy::CancelButton: dlg->cmdCancel()->click(); break;
        case CloseBy::Escape: {
            // Escape is sent to the dialog itself, with no focus handling involved.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dlg.get(), &esc);
            break;
        }
        }
        EXPECT_EQ(saveQuestions(), 1);
        EXPECT_EQ(dlg->isVisible(), c.staysOpen);
        // Yes stores exactly the two edits: an empty template and the connect test off.
        if (c.stored) expectStored(QString(), kDefault, false);
        else expectUnchanged();
        if (c.staysOpen) {
            // The window keeps what the operator did.
            EXPECT_EQ(label(0), QString());
            EXPECT_FALSE(dlg->chkConnectTestInLoading()->isChecked());
            EXPECT_TRUE(dlg->IsChanged());
        }
    }
}

// With no edit, neither the cancel button nor the close box asks anything or stores anything.
TEST_F(SystemOptionsDialog, CloseWithoutAChange_closesWithoutAsking) {
    open();
    dlg->cmdCancel()->click();
    EXPECT_FALSE(dlg->isVisible());
    open();
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(saveQuestions(), 0);
    expectUnchanged();
}

} // namespace

namespace {

TEST_F(SystemOptionsDialog, UsbDriver_showsTheConfiguredOne_andStoresTheChoice) {
    // Set before opening because the text box is filled from it on load.
    UsbDriverLibrary::SetConfiguredPath(QStringLiteral("/opt/a.so"));
    open();
    EXPECT_EQ(dlg->txtUsbDriver()->text(), QStringLiteral("/opt/a.so"));
    dlg->cmdUsbDriverSim()->click();
    EXPECT_EQ(dlg->txtUsbDriver()->text(), QStringLiteral("sim"));
    // Nothing is stored before the save.
    EXPECT_EQ(UsbDriverLibrary::ConfiguredPath(), QStringLiteral("/opt/a.so"));
    desktop.fileAnswers.enqueue(QStringLiteral("/opt/b.so"));
    dlg->cmdUsbDriverFile()->click();
    EXPECT_EQ(dlg->txtUsbDriver()->text(), QStringLiteral("/opt/b.so"));
    dlg->cmdSave()->click();
    EXPECT_EQ(UsbDriverLibrary::ConfiguredPath(), QStringLiteral("/opt/b.so"));

    // Cleared and closed with "No": the configured one stays.
    open();
    dlg->txtUsbDriver()->clear();
    // Unlike `clear()`, this key press goes through the line edit's own key handling, as an
    // operator's typing would. Closing then asks the save question, which is answered No.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(dlg->txtUsbDriver(), &typed);
    EXPECT_EQ(dlg->txtUsbDriver()->text(), QStringLiteral("x"));
    desktop.answers.enqueue(IDesktop::Answer::No);
    dlg->cmdCancel()->click();
    EXPECT_EQ(UsbDriverLibrary::ConfiguredPath(), QStringLiteral("/opt/b.so"));
    // The single box counted is the save question asked by cancel.
    EXPECT_EQ(saveQuestions(), 1);
}

// The traffic log file: chosen here, written from the save on (not only after a restart); a
// file that cannot be written is said at once.
TEST_F(SystemOptionsDialog, CommLogFile_savedChoiceStartsTheFile_andOneThatCannotBeOpenedIsSaid) {
    open();
    EXPECT_EQ(dlg->txtCommLogFile()->text(), QString());
    const QString file = baseDir.file(QStringLiteral("通信.log"));
    desktop.fileAnswers.enqueue(file);
    dlg->cmdCommLogFile()->click();
    EXPECT_EQ(dlg->txtCommLogFile()->text(), file);
    // Choosing a file in the dialog does not start logging yet.
    EXPECT_EQ(CTrafficLogFile::Program(), nullptr) << "nothing before the save";
    dlg->cmdSave()->click();
    EXPECT_EQ(CTrafficLogFile::ConfiguredPath(), file);
    // The save starts the log at once, and the file then exists on disk.
    ASSERT_NE(CTrafficLogFile::Program(), nullptr);
    EXPECT_EQ(CTrafficLogFile::Program()->Path(), file);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(desktop.boxes.isEmpty());

    open();
    EXPECT_EQ(dlg->txtCommLogFile()->text(), file);
    // The folder "missing" is never created, so this file cannot be opened.
    const QString nowhere = baseDir.file(QStringLiteral("missing/comm.log"));
    dlg->txtCommLogFile()->setText(nowhere);
    // `setText` emits no `textEdited`, so the signal is sent by hand as an operator edit would
    // send it.
    emit dlg->txtCommLogFile()->textEdited(nowhere);
    dlg->cmdSave()->click();
    // The failure is shown at once in one message box naming the path, and no log is left running.
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.boxes[0].text.contains(nowhere)) << desktop.boxes[0].text.toStdString();
    EXPECT_EQ(CTrafficLogFile::Program(), nullptr);

    // Emptied: no file any more.
    open();
    dlg->txtCommLogFile()->clear();
    // An emptied path, saved, clears the configured path and leaves no log running.
    emit dlg->txtCommLogFile()->textEdited(QString());
    dlg->cmdSave()->click();
    EXPECT_EQ(CTrafficLogFile::ConfiguredPath(), QString());
    EXPECT_EQ(CTrafficLogFile::Program(), nullptr);
    ExpectCaptionsFit(dlg.get());
    SaveScreenshot(dlg.get(), QStringLiteral("frmOptionSystem-commlog"));
}

} // namespace
