/*
 * Tests QtDesktop, the Qt side of IDesktop: how legacy "text|patterns" filters turn into Qt name
 * filters, how message boxes, error reports and file dialogs look and answer, that Qt's own texts
 * read Japanese, and how notices, event pumping, sleeping, the tick and the wait window behave.
 * Blocking calls are driven by ModalDriver, which must be built just before the call so that its
 * queued action runs inside that call's nested exec() loop; ran() is checked afterwards to prove
 * the window was really reached. Tests share application-wide state: the override cursor stack,
 * the top-level widget list and gCancelRequested, which each test leaves as it found it.
 */
#include "app/QtDesktop.h"
#include "app/ModSystem.h"
#include "app/frmCancel.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// Acts on the modal window that the code under test shows, from inside the nested event loop
// of its exec(). If the window is not of the expected kind it is closed, so that a wrong
// window fails the test instead of hanging it.
template <class W> class ModalDriver {
public:
    // Queues the action with a zero timeout, so it can only run once an event loop turns, which in
    // these tests is the exec() of the window the next call opens. The lambda holds this, so the
    // driver must stay alive until the timer has fired.
    explicit ModalDriver(std::function<void(W*)> act) : mAct(std::move(act)) {
        // qApp as the context object keeps the timer tied to the application rather than to a
        // widget that the test might close.
        QTimer::singleShot(0, qApp, [this] { run(); });
    }
    // True only when a modal window of type W was found and the action was run on it; false when
    // no window or a wrong one was there.
    bool ran() const { return mRan; }

private:
    void run() {
        // Looked up at the moment the timer fires, which is after the code under test has shown
        // its window and entered exec().
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* w = qobject_cast<W*>(modal)) {
            mRan = true;
            mAct(w);
        } else if (modal) {
            // Closing the unexpected window ends its exec(), so the blocking call returns and the
            // test reports a failure instead of waiting forever.
            ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
            modal->close();
        } else {
            // Nothing is closed here, because nothing modal is open to stop the test.
            ADD_FAILURE() << "no modal window was shown";
        }
    }
    // The checks and the button press to run on the window; usually captures the test's locals by
    // reference.
    std::function<void(W*)> mAct;
    // Set only in the W branch of run().
    bool mRan = false;
};

} // namespace

// --- qtFilter: the older program's "text|patterns" pairs as Qt name filters ----------------------

TEST(QtDesktopFilter, LegacyPairs_becomeQtNameFilters) {
    // Each case: the legacy filter, the 1-based filter index, the expected Qt filter joined by
    // ";;", and the expected selected filter.
    const struct {
        const char* legacy;
        int index;
        const char* filter;
        const char* selected;
    } cases[] = {
        {"設定ファイル (*.kvt)|*.kvt", 1, "設定ファイル (*.kvt)", "設定ファイル (*.kvt)"},
        // the patterns show in parentheses when the text has none
        {"設定ファイル|*.kvt", 1, "設定ファイル (*.kvt)", "設定ファイル (*.kvt)"},
        // several patterns: Qt separates them with blanks
        {"Excel ブック (*.xls;*.xlsx)|*.xls;*.xlsx|すべてのファイル (*.*)|*.*", 2,
         "Excel ブック (*.xls *.xlsx);;すべてのファイル (*.*)", "すべてのファイル (*.*)"},
        {"Excel ブック|*.xls; *.xlsx", 1, "Excel ブック (*.xls *.xlsx)", "Excel ブック (*.xls *.xlsx)"},
        // the pattern part decides what is listed, as it did in the older program
        {"テキスト (*.txt)|*.csv", 1, "テキスト (*.csv)", "テキスト (*.csv)"},
        // words in parentheses that are no patterns stay
        {"設定ファイル (旧形式)|*.kvt", 1, "設定ファイル (旧形式) (*.kvt)", "設定ファイル (旧形式) (*.kvt)"},
        {"|*.kvt", 1, "(*.kvt)", "(*.kvt)"},
        // a text without its pattern part is dropped
        {"設定ファイル (*.kvt)|*.kvt|半端", 1, "設定ファイル (*.kvt)", "設定ファイル (*.kvt)"},
        // an index outside the list selects none
        {"A|*.a|B|*.b", 0, "A (*.a);;B (*.b)", ""},
        {"A|*.a|B|*.b", 3, "A (*.a);;B (*.b)", ""},
        {"", 1, "", ""},
    };
    for (const auto& c : cases) {
        // Tags every failure inside the loop with the legacy string of its case.
        SCOPED_TRACE(c.legacy);
        QString selected;
        // The index is 1-based: in the Excel case index 2 picks the second pair, so selected
        // becomes "すべてのファイル (*.*)", while index 0 or 3 with two pairs leaves selected empty.
        EXPECT_EQ(QtDesktop::qtFilter(QString::fromUtf8(c.legacy), &selected, c.index), QString::fromUtf8(c.filter));
        EXPECT_EQ(selected, QString::fromUtf8(c.selected));
    }
    // No place for the selected filter is fine.
    EXPECT_EQ(QtDesktop::qtFilter(QStringLiteral("A|*.a"), nullptr, 1), QStringLiteral("A (*.a)"));
}

// --- message boxes -------------------------------------------------------------------------------

TEST(QtDesktopMessageBox, ButtonsIconsAndAnswers) {
    using B = IDesktop::Buttons;
    using I = IDesktop::Icon;
    using A = IDesktop::Answer;
    // Each case: the requested buttons and icon, the Qt buttons and icon that must be shown, the
    // button the driver presses, and the answer messageBox must return.
    const struct {
        B buttons;
        I icon;
        QMessageBox::StandardButtons shown;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButton press;
        A answer;
    } cases[] = {
        {B::Ok, I::Warning, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, A::Ok},
        {B::Ok, I::Information, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, A::Ok},
        {B::OkCancel, I::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question, QMessageBox::Ok, A::Ok},
        {B::OkCancel, I::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question, QMessageBox::Cancel,
         A::Cancel},
        {B::YesNo, I::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::Yes, A::Yes},
        {B::YesNo, I::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::No, A::No},
        {B::YesNoCancel, I::None, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::Yes, A::Yes},
        {B::YesNoCancel, I::None, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::No, A::No},
        {B::YesNoCancel, I::None, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::Cancel, A::Cancel},
        {B::Ok, I::Error, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, A::Ok},
    };
    // One desktop serves every case, so no case relies on a fresh QtDesktop.
    QtDesktop desktop;
    const QString text = QStringLiteral("設定内容が変更されています。保存しますか。");
    // Counts the cases, so a failure names the row of the table it came from.
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        // A new driver per case, built just before messageBox, so its timer fires inside that
        // case's box.
        ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
            // Every box carries the application's name as its title, whatever the buttons or icon.
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Trelvo"));
            EXPECT_EQ(box->text(), text);
            EXPECT_EQ(box->standardButtons(), c.shown);
            EXPECT_EQ(box->icon(), c.qtIcon);
            // Clicking a standard button ends exec() with that button, which messageBox maps to an
            // Answer.
            box->button(c.press)->click();
        });
        EXPECT_EQ(desktop.messageBox(text, c.buttons, c.icon), c.answer);
        // Without this, a messageBox that returned an answer without showing anything would pass.
        EXPECT_TRUE(driver.ran());
    }
}

TEST(QtDesktopMessageBox, ClosingTheBoxCancels) {
    QtDesktop desktop;
    // reject() is what closing the window or pressing Escape does.
    ModalDriver<QMessageBox> driver([](QMessageBox* box) { box->reject(); });
    // With Yes, No and Cancel offered, a box closed without a choice counts as Cancel.
    EXPECT_EQ(desktop.messageBox(QStringLiteral("?"), IDesktop::Buttons::YesNoCancel, IDesktop::Icon::None),
              IDesktop::Answer::Cancel);
    EXPECT_TRUE(driver.ran());
}

// A warning while a file loads came under the hourglass, as if the application were still busy.
TEST(QtDesktopMessageBox, UnderTheBusyPointer_theBoxHasTheNormalOne_andTheBusyOneComesBack) {
    QtDesktop desktop;
    // Pushes the busy pointer, as a long load would, before the box opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ModalDriver<QMessageBox> driver([](QMessageBox* box) {
        // Inside the box the topmost override must be the arrow, so messageBox pushes its own
        // cursor over the busy one.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        box->button(QMessageBox::Ok)->click();
    });
    desktop.messageBox(QStringLiteral("!"), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    EXPECT_TRUE(driver.ran());
    // After the box the busy pointer is on top again, so messageBox popped exactly what it pushed.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // This single restore leaves no override at all, which proves the stack was left balanced.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A question asked while the run window stays on top of the book (a close of the application
// during a run) opened under it, out of sight: a box or file dialog then stays on top too.
TEST(QtDesktopMessageBox, WhileAWindowStaysOnTop_theBoxAndTheFileDialogStayOnTopToo) {
    QtDesktop desktop;
    // Stands in as the run window; only its flag and its visibility matter here.
    QDialog runWindow;
    runWindow.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Both states in one test: first the window is shown, then hidden, so a hidden window with the
    // flag must not count.
    for (bool onTop : {true, false}) {
        SCOPED_TRACE(onTop ? "a window stays on top" : "none does");
        runWindow.setVisible(onTop);
        ModalDriver<QMessageBox> box([onTop](QMessageBox* b) {
            EXPECT_EQ(b->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            // No maps to Answer::No, which the call below checks.
            b->button(QMessageBox::No)->click();
        });
        EXPECT_EQ(desktop.messageBox(QStringLiteral("'座標指示.xlsx' への変更を保存しますか?"),
                                     IDesktop::Buttons::YesNoCancel, IDesktop::Icon::Warning),
                  IDesktop::Answer::No);
        EXPECT_TRUE(box.ran());
        // The same rule is checked for the file dialog, opened through fileDialog with a save
        // request.
        ModalDriver<QFileDialog> dialog([onTop](QFileDialog* fd) {
            EXPECT_EQ(fd->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            fd->reject();
        });
        IDesktop::FileDialog dlg;
        dlg.title = QStringLiteral("設定ファイルを保存");
        dlg.filter = QStringLiteral("設定ファイル (*.kvt)|*.kvt");
        dlg.save = true;
        // A rejected file dialog makes fileDialog return false.
        EXPECT_FALSE(desktop.fileDialog(dlg));
        EXPECT_TRUE(dialog.ran());
    }
}

TEST(QtDesktopMessageBox, ErrorReport_isAnErrorBoxWithOnlyOkAndPlainLineBreaks) {
    QtDesktop desktop;
    ModalDriver<QMessageBox> driver([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Trelvo"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        // The box shows each "\r\n" of the report as a plain "\n", and nothing else of the text
        // changes.
        EXPECT_EQ(box->text(), QStringLiteral("【frmMain mnuSave_Click】\n75  パス名が無効です。\n\n再起動してください。"));
        box->button(QMessageBox::Ok)->click();
    });
    // errorReport returns nothing; the driver checks the box it shows.
    desktop.errorReport(QStringLiteral("【frmMain mnuSave_Click】\r\n75  パス名が無効です。\r\n\r\n再起動してください。"));
    EXPECT_TRUE(driver.ran());
}

// --- file dialogs --------------------------------------------------------------------------------

namespace {
// Builds an open request for .kvt files with "all files" as a second filter, starting in folder,
// where the chosen file must exist.
IDesktop::FileDialog openDialog(const QString& folder) {
    IDesktop::FileDialog dlg;
    dlg.title = QStringLiteral("設定ファイルを開く");
    dlg.filter = QStringLiteral("設定ファイル (*.kvt)|*.kvt|すべてのファイル (*.*)|*.*");
    // 1-based, as in qtFilter: 1 is the .kvt filter.
    dlg.filterIndex = 1;
    dlg.initDir = folder;
    dlg.fileMustExist = true;
    return dlg;
}
} // namespace

TEST(QtDesktopFileDialog, Open_returnsTheChosenFileWithItsFolder) {
    TempDir dir;
    // file holds the path that write hands back, which the driver later selects in the dialog.
    const QString file = dir.write(QStringLiteral("demo.kvt"), "x");
    QtDesktop desktop;
    IDesktop::FileDialog dlg = openDialog(dir.path());
    ModalDriver<QFileDialog> driver([&](QFileDialog* fd) {
        EXPECT_EQ(fd->windowTitle(), dlg.title);
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
        // The legacy pairs arrive as one Qt name filter each, in their order.
        EXPECT_EQ(fd->nameFilters(),
                  (QStringList{QStringLiteral("設定ファイル (*.kvt)"), QStringLiteral("すべてのファイル (*.*)")}));
        EXPECT_EQ(fd->selectedNameFilter(), QStringLiteral("設定ファイル (*.kvt)"));
        // Canonical paths are compared, so a temporary folder reached through a symbolic link
        // still matches.
        EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        fd->selectFile(file);
        static_cast<QDialog*>(fd)->accept(); // as the Open or Save button does
    });
    // ASSERT stops the test before dlg.fileName is read after a failed call.
    ASSERT_TRUE(desktop.fileDialog(dlg));
    EXPECT_TRUE(driver.ran());
    // fileDialog writes the chosen file back into dlg.fileName, as an absolute path.
    EXPECT_EQ(QFileInfo(dlg.fileName).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(dlg.fileName).isAbsolute());
}

TEST(QtDesktopFileDialog, SecondFilterChosenByIndex) {
    TempDir dir;
    QtDesktop desktop;
    IDesktop::FileDialog dlg = openDialog(dir.path());
    // Index 2 selects the second filter, "すべてのファイル (*.*)".
    dlg.filterIndex = 2;
    ModalDriver<QFileDialog> driver([](QFileDialog* fd) {
        EXPECT_EQ(fd->selectedNameFilter(), QStringLiteral("すべてのファイル (*.*)"));
        fd->reject();
    });
    EXPECT_FALSE(desktop.fileDialog(dlg));
    EXPECT_TRUE(driver.ran());
}

TEST(QtDesktopFileDialog, Cancel_returnsFalseAndKeepsTheLastName) {
    TempDir dir;
    QtDesktop desktop;
    IDesktop::FileDialog dlg = openDialog(dir.path());
    // The name left from an earlier dialog; a cancelled dialog must not touch it.
    dlg.fileName = QStringLiteral("/somewhere/last.kvt");
    ModalDriver<QFileDialog> driver([](QFileDialog* fd) { fd->reject(); });
    EXPECT_FALSE(desktop.fileDialog(dlg));
    EXPECT_TRUE(driver.ran());
    EXPECT_EQ(dlg.fileName, QStringLiteral("/somewhere/last.kvt"));
}

TEST(QtDesktopFileDialog, Save_addsTheDefaultExtensionAndStartsWithTheLastName) {
    TempDir dir;
    QtDesktop desktop;
    IDesktop::FileDialog dlg;
    dlg.title = QStringLiteral("設定ファイルを保存");
    dlg.filter = QStringLiteral("設定ファイル (*.kvt)|*.kvt");
    dlg.initDir = dir.path();
    // The last name lies in another folder: the dialog offers only its file name, while initDir
    // decides the folder.
    dlg.fileName = QStringLiteral("/elsewhere/last.kvt");
    // Given without a dot; the dialog takes it as its defaultSuffix.
    dlg.defaultExt = QStringLiteral("kvt");
    dlg.save = true;
    dlg.pathMustExist = true;
    ModalDriver<QFileDialog> driver([&](QFileDialog* fd) {
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(fd->defaultSuffix(), QStringLiteral("kvt"));
        // The last name is offered again, in the dialog's folder.
        ASSERT_EQ(fd->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(fd->selectedFiles().first()).fileName(), QStringLiteral("last.kvt"));
        EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        // Chosen without an extension, so accepting appends the default one: "new" becomes
        // "new.kvt".
        fd->selectFile(QDir(dir.path()).filePath(QStringLiteral("new")));
        static_cast<QDialog*>(fd)->accept(); // as the Open or Save button does
    });
    ASSERT_TRUE(desktop.fileDialog(dlg));
    EXPECT_TRUE(driver.ran());
    // The result is the full path in the chosen folder, with the suffix added.
    EXPECT_EQ(dlg.fileName, QDir(dir.path()).filePath(QStringLiteral("new.kvt")));
}

TEST(QtDesktopFileDialog, NoStartFolder_startsInTheFolderOfTheLastFile) {
    TempDir dir;
    const QString last = dir.write(QStringLiteral("last.kvt"), "x");
    QtDesktop desktop;
    // No start folder is given, so the folder must come from the folder of dlg.fileName.
    IDesktop::FileDialog dlg = openDialog(QString());
    dlg.fileName = last;
    ModalDriver<QFileDialog> driver([&](QFileDialog* fd) {
        EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        fd->reject();
    });
    EXPECT_FALSE(desktop.fileDialog(dlg));
    EXPECT_TRUE(driver.ran());
}

// --- Qt's own texts in Japanese ---------------------------------------------------------------------

namespace {
// A button or label text without its access key: "はい(&Y)" → "はい".
QString withoutAccessKey(QString text) {
    // Matches an access key in parentheses, "(&" and one character and ")"; any '&' left after
    // that, as in "&Open", is dropped too. Static so the pattern is built once.
    static const QRegularExpression key(QStringLiteral("\\(&.\\)"));
    return text.remove(key).remove(QLatin1Char('&'));
}

// Saves what a window shows as NAME.png in TRELVO_SCREENSHOT_DIR, or else in a temporary folder.
void saveShot(QWidget* window, const QString& name) {
    // Static, so the folder lives until the program ends and the pictures stay until then.
    static TempDir temp;
    const QString keep = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR");
    const QString folder = keep.isEmpty() ? temp.path() : keep;
    // mkpath creates the folder and its parents if they are missing, and is harmless if it exists.
    QDir().mkpath(folder);
    // Lets pending layout and painting finish, so the grab shows the finished window.
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}
} // namespace

// Qt's buttons read Yes, No and Cancel unless its Japanese translation is loaded.
TEST(QtDesktopJapanese, QuestionAndWarningButtons_readHaiIieCancelAndOK) {
    using B = IDesktop::Buttons;
    // Each case: the buttons requested, the picture to save or null, and the texts expected.
    const struct {
        B buttons;
        const char* shot; // a picture for review, or none
        QStringList texts;
    } cases[] = {
        {B::YesNoCancel,
         "save-question",
         {QStringLiteral("はい"), QStringLiteral("いいえ"), QStringLiteral("キャンセル")}},
        {B::YesNo, nullptr, {QStringLiteral("はい"), QStringLiteral("いいえ")}},
        {B::OkCancel, nullptr, {QStringLiteral("OK"), QStringLiteral("キャンセル")}},
        {B::Ok, nullptr, {QStringLiteral("OK")}},
    };
    QtDesktop desktop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.join(QLatin1Char('/')).toStdString());
        ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
            // Texts are collected in the fixed order Yes, No, Ok, Cancel, not in their order on
            // screen, so each expected list follows that order.
            QStringList texts;
            for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
                if (QAbstractButton* button = box->button(b)) texts << withoutAccessKey(button->text());
            EXPECT_EQ(texts, c.texts);
            if (c.shot) saveShot(box, QString::fromLatin1(c.shot));
            // The answer does not matter here; only the texts do.
            box->reject();
        });
        desktop.messageBox(QStringLiteral("設定内容が変更されています。保存しますか。"), c.buttons,
                           IDesktop::Icon::None);
        EXPECT_TRUE(driver.ran());
    }
}

TEST(QtDesktopJapanese, FileDialog_labelsAndButtonsReadJapanese) {
    TempDir dir;
    dir.write(QStringLiteral("site.kvt"), "x");
    QtDesktop desktop;
    IDesktop::FileDialog dlg = openDialog(dir.path());
    ModalDriver<QFileDialog> driver([&](QFileDialog* fd) {
        // Qt's own dialog, not one of the platform.
        ASSERT_NE(fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), nullptr);
        EXPECT_EQ(withoutAccessKey(fd->labelText(QFileDialog::FileName)), QStringLiteral("ファイル名:"));
        EXPECT_EQ(withoutAccessKey(fd->labelText(QFileDialog::FileType)), QStringLiteral("ファイルの種類:"));
        EXPECT_EQ(withoutAccessKey(fd->labelText(QFileDialog::LookIn)), QStringLiteral("アドレス:"));
        auto* buttons = fd->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QStringList texts;
        for (QAbstractButton* b : buttons->buttons()) texts << withoutAccessKey(b->text());
        // Sorted, because the order of buttons in a QDialogButtonBox depends on the platform's
        // style.
        texts.sort();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("開く")}));
        // Selects a file so that the saved picture shows a name in the name field.
        fd->selectFile(dir.file(QStringLiteral("site.kvt")));
        saveShot(fd, QStringLiteral("file-dialog"));
        fd->reject();
    });
    EXPECT_FALSE(desktop.fileDialog(dlg));
    EXPECT_TRUE(driver.ran());
}

// The file list's columns: Qt takes sizes and dates from the system's locale (C here: "13 Dec
// 2026") and has no Japanese text for folders ("Folder") or for bytes ("3 bytes").
TEST(QtDesktopJapanese, FileDialog_listShowsTypeSizeAndDateInJapanese) {
    TempDir dir;
    dir.write(QStringLiteral("site.kvt"), "abc");
    // 3000 bytes, shown in kilobytes: 3000 / 1024 ≈ 2.93, which gives "2.9 KB" with one decimal.
    dir.write(QStringLiteral("big.kvt"), QByteArray(3000, 'x'));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QtDesktop desktop;
    IDesktop::FileDialog dlg = openDialog(dir.path());
    // The all-files filter, so every entry is listed.
    dlg.filterIndex = 2;
    // Filled only inside the driver; the cells are columns 1 to 3 of the file list.
    QMap<QString, QStringList> rows; // name → size, type, date
    ModalDriver<QFileDialog> driver([&](QFileDialog* fd) {
        auto* view = fd->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        // The folder's entries come in from a worker thread.
        QDeadlineTimer deadline(20000);
        // Waits for the three entries: two files and the folder sub.
        while (model->rowCount(root) < 3 && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        for (int r = 0; r < model->rowCount(root); ++r) {
            QStringList cells;
            // Column 0 is the name, used as the map's key; columns 1 to 3 become the cells.
            for (int c = 1; c < 4; ++c) cells << model->index(r, c, root).data().toString();
            rows.insert(model->index(r, 0, root).data().toString(), cells);
        }
        fd->reject();
    });
    EXPECT_FALSE(desktop.fileDialog(dlg));
    // ASSERT here, because rows stay empty if the driver never ran.
    ASSERT_TRUE(driver.ran());
    // On failure, prints the names that were listed.
    ASSERT_EQ(rows.size(), 3) << rows.keys().join(' ').toStdString();
    EXPECT_EQ(rows[QStringLiteral("sub")].value(1), QStringLiteral("フォルダー"));
    EXPECT_EQ(rows[QStringLiteral("site.kvt")].value(0), QStringLiteral("3 バイト"));
    EXPECT_EQ(rows[QStringLiteral("big.kvt")].value(0), QStringLiteral("2.9 KB"));
    // The expected date is the file's own modification time in the Japanese short format, so the
    // check does not depend on when the test runs.
    const QString modified = QLocale(QLocale::Japanese, QLocale::Japan)
                                 .toString(QFileInfo(dir.file(QStringLiteral("site.kvt"))).lastModified(), QLocale::ShortFormat);
    EXPECT_EQ(rows[QStringLiteral("site.kvt")].value(2), modified);
    // No cell may keep an English word: folder or byte wording, month abbreviations or AM and PM.
    static const QRegularExpression english(
        QStringLiteral("Folder|bytes|Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec|AM|PM"));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        for (const QString& cell : it.value())
            EXPECT_FALSE(english.match(cell).hasMatch()) << cell.toStdString();
}

// A notice is a box that does not wait: the caller goes on at once, the box stays until closed,
// takes no focus and does not keep the program alive.
TEST(QtDesktopNotice, ShowsABoxWithoutWaiting) {
    QtDesktop desktop;
    // Returns at once, so no driver is needed: the box is looked up afterwards.
    desktop.notice(QStringLiteral("通信ログのファイル /x/comm.log に書き込めません: No space left on device"),
                   IDesktop::Icon::Warning);
    QMessageBox* box = nullptr;
    // The box is found by its object name among the top-level widgets; if several match, the last
    // one found is kept.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->objectName() == QStringLiteral("noticeBox")) box = b;
    ASSERT_NE(box, nullptr);
    // The QPointer turns null once the box is deleted, which the last check relies on.
    QPointer<QMessageBox> guard(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Trelvo"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QStringLiteral("通信ログのファイル /x/comm.log に書き込めません: No space left on device"));
    // Shown without taking the focus away from the window in use.
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    // Closing it does not count toward quitting the application.
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
    box->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    // Runs deletions queued by deleteLater, since processEvents alone may leave them pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The box deleted itself once closed, so no manual delete is needed.
    EXPECT_TRUE(guard.isNull()) << "gone once closed";
}

// --- messages, sleeping, the tick ---------------------------------------------------------------

TEST(QtDesktopEvents, DoEvents_runsPendingMessages) {
    QtDesktop desktop;
    bool ran = false;
    QObject receiver;
    // Posted as a queued event, so nothing runs until events are processed.
    QMetaObject::invokeMethod(&receiver, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ran);
    // doEvents processes the pending event, so ran is true right after it.
    desktop.doEvents();
    EXPECT_TRUE(ran);
}

TEST(QtDesktopEvents, Sleep_advancesTheTickAtLeastByItsLength) {
    QtDesktop desktop;
    // The tick is an unsigned 32-bit count of milliseconds.
    const quint32 before = desktop.tickCount();
    desktop.sleep(25);
    // Unsigned subtraction still gives the time gone across a wrap: from 0xFFFFFFF0 to 0x10 the
    // difference is 0x20, that is 32.
    EXPECT_GE(desktop.tickCount() - before, 25u);
    // Nothing to wait for: returns at once, and the tick never runs backwards.
    desktop.sleep(0);
    // A negative length is treated like zero: no wait.
    desktop.sleep(-5);
    EXPECT_GE(desktop.tickCount(), before);
}

// The wait window of a long run is frmCancel, shown without waiting and gone with the run.
TEST(QtDesktopWaitWindow, ShowsProgressAndItsCancelButtonRaisesTheRequest) {
    QtDesktop desktop;
    // gCancelRequested is global and shared between tests, so it is cleared first.
    gCancelRequested = false;
    {
        // The window lives as long as this unique_ptr; leaving the block destroys both.
        std::unique_ptr<IWaitWindow> wait = desktop.showWaitWindow();
        frmCancel* window = nullptr;
        // Looks for a visible frmCancel among the top-level widgets, since showWaitWindow gives
        // back only the interface.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<frmCancel*>(w); c && c->isVisible()) window = c;
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        // setProgressRange, setProgress and setStatus show up on the bar's range and value and on
        // the label text.
        wait->setProgressRange(0, 18);
        wait->setProgress(4);
        wait->setStatus(QStringLiteral("4 / 18 指示行"));
        EXPECT_EQ(window->prgStatus()->maximum(), 18);
        EXPECT_EQ(window->prgStatus()->value(), 4);
        EXPECT_EQ(window->lblStatus()->text(), QStringLiteral("4 / 18 指示行"));
        // The bar tells the time gone and, once a point was done since it opened, the time left.
        EXPECT_TRUE(window->prgStatus()->isTextVisible());
        // Right after the first progress value the bar shows the time gone and "残り 計測中", because
        // no step has been made yet to measure a rate.
        EXPECT_TRUE(window->prgStatus()->format().startsWith(QStringLiteral("経過 "))) << window->prgStatus()->format().toStdString();
        EXPECT_TRUE(window->prgStatus()->format().endsWith(QStringLiteral("残り 計測中"))) << window->prgStatus()->format().toStdString();
        wait->setProgress(5);
        // The step from 4 to 5 gives a rate, so an estimate replaces "計測中".
        EXPECT_FALSE(window->prgStatus()->format().endsWith(QStringLiteral("計測中"))) << window->prgStatus()->format().toStdString();
        // The window's cancel button sets the global request, which the running work is expected
        // to check.
        window->cmdCancel()->click();
        EXPECT_TRUE(gCancelRequested);
    }
    // Checked without processing events, so the window is gone as soon as the unique_ptr is
    // destroyed, not later.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<frmCancel*>(w)) << "the window goes with the run";
    // Leaves the flag cleared for the tests that follow.
    gCancelRequested = false;
}
