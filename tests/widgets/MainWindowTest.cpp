/*
 * Drives the main window through the operator's paths and checks what it shows and what it changes
 * in the shared system and device objects. The paths covered are the start-up layout, menus,
 * device registration, connection tests, stage choice, plan kinds, file commands, tool windows and
 * the picture lists. The fixture opens one window per test and finds its controls by object name.
 * It then emits the signals that clicks, presses and menu openings would emit. Questions and file
 * dialogs go to the fixture's desktop double, which takes queued answers in order and records
 * every box and dialog it was asked for. Window creators registered with WindowFactory and
 * MenuWindows are global, so a test that registers one restores the previous one before it ends.
 */
#include "../app/SystemFixture.h"

#include "QtPrinters.h"

#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/DeviceClassTable.h"
#include "meters/CMeterText.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "serial/frmTrafficLog.h"
#include "spreadsheet/frmWorkbook.h"
#include "stages/CStagesList.h"
#include "ui/Pictures.h"
#include "ui/help/frmManual.h"
#include "ui/main/DeviceButton.h"
#include "ui/main/DeviceDiagram.h"
#include "ui/main/MenuWindows.h"
#include "ui/main/PictureButton.h"
#include "ui/main/StageChoice.h"
#include "ui/main/StageLabel.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QThread>
#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QTextBrowser>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include "WaitFor.h"

#include <memory>

namespace {

// Text a stage label is expected to show while its axis has no stage chosen.
const QString kNotChosen = QStringLiteral("(未選択)");
// Caption of the connection button while any registered device is untested or failed its last
// test.
const QString kConnectTest = QStringLiteral("接続テスト(&C)");
// Caption of the connection button once every registered device passed, and also while no device
// is registered.
const QString kConnected = QStringLiteral("接続完了(&C)");

// Positions of the device type list: RZ-40, RZ-60, RZ-80.
constexpr int kTypeRZ40 = 0;
// This entry is enabled only when the build's device class table holds the controller it needs, so
// choosing it may report an error instead of registering.
constexpr int kTypeRZ60 = 1;
constexpr int kTypeRZ80 = 2;

// An RZ-80 section with a single-axis stage, an XY stage and a stage with a long name; an
// RZ-40 section with nothing but the free-setting entry.
const char* const kCatalogue = R"("Class","CRZ80"
"StageID","XA05A"
"ShortName","XA05"
"Name","自動ステージ XA05A"
"StepPerPulse",.002
"Unit","mm"
"DivisionCount",2
"1S",101
"1F",1001
"1R",11
"StageID","XYB10"
"ShortName","XYB10"
"Name","ＸＹステージ　ＸＹＢ１０　μｍ"
"AxesCount",2
"StepPerPulse",5E-05
"Unit","μm"
"ReverseOriginPattern","XY"
"StageID","RT60"
"ShortName","回転60"
"Name","回転ステージ RT60"
"StepPerPulse",0.0025
"Unit","deg"
"ClassEnd",""
"Class","CRZ40"
"ClassEnd",""
)";
// Rows of the opened stage list for the RZ-80 section: the free-setting entry comes first, then
// the catalogue's stages in file order, so the catalogue's first stage XA05A is row 1.
constexpr int kRowFree = 0;
constexpr int kRowXA05 = 1;
constexpr int kRowXYB10 = 2;
constexpr int kRowRT60 = 3;

// A test controller whose windows come from the window factory, as the real controllers' do,
// under a class name that nothing else registers windows for.
class CMenuTestController : public CTestController {
public:
    // The class name passed here is the key the window factory looks windows up by, and no
    // production registration uses it.
    CMenuTestController() : CTestController(QStringLiteral("CMenuTestController")) {}
    // Forwarding to the factory lets each test decide, by registering or clearing a creator,
    // whether this device has a settings or operation window.
    QWidget* CreateDetailForm() override { return WindowFactory::CreateDetailForm(this); }
    QWidget* CreateRemoteForm() override { return WindowFactory::CreateRemoteForm(this); }
};

// A modal window that closes itself as soon as its event loop runs, and counts its showings.
QDialog* selfClosingDialog(int* shown) {
    auto* dialog = new QDialog;
    ++*shown;
    // A zero-delay timer fires only once an event loop runs, which is the modal loop of the
    // showing call, so that call returns at once. Tying it to the dialog drops the timer if the
    // dialog goes first.
    QTimer::singleShot(0, dialog, &QDialog::accept);
    return dialog;
}

// Fixture for every main-window test. It owns the window and relies on SystemFixture for the
// globals, the desktop double and the temporary folders.
class MainWindowTest : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        // Clears any active window left by an earlier test, so activation and focus checks start
        // from nothing.
        QApplication::setActiveWindow(nullptr);
    }

    void TearDown() override {
        if (window) {
            // Leave without the save question.
            desktop.answers.clear();
            // No answers the save question without saving, so a changed configuration neither asks
            // for a file nor writes one.
            desktop.answers.enqueue(IDesktop::Answer::No);
            window->close();
            window.reset();
        }
        // Runs posted events, including those the close queued, while the globals they may touch
        // still exist.
        QApplication::processEvents();
        SystemFixture::TearDown();
    }

    // Writes the stage catalogue into the application folder and starts a fresh configuration
    // that reads it.
    void writeCatalogue() {
        // The catalogue is written in the Windows Japanese code page, and the configuration is
        // started again so that the device object reads it. Two sections are expected: CRZ80 and
        // CRZ40.
        appDir.write(QStringLiteral("Stage.ini"), Cp932File(kCatalogue));
        gSystem->Initiate();
        ASSERT_EQ(gDevices->StagesListCount(), 2);
    }

    // Assigning a new window deletes any earlier one, which the close tests rely on when they open
    // a second window.
    frmMain& open() {
        window = std::make_unique<frmMain>();
        window->show();
        // Lets the show-time handling and layout run, so geometry and visibility checks see the
        // settled window.
        QApplication::processEvents();
        return *window;
    }

    // Searches every descendant of the window by object name. A missing control records a failure
    // naming it and still returns null.
    template <class T> T* child(const QString& name) const {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QAction* action(const QString& name) const { return child<QAction>(name); }
    DeviceDiagram* diagram() const { return child<DeviceDiagram>(QStringLiteral("picDevices")); }
    QComboBox* typeList() const { return child<QComboBox>(QStringLiteral("cmbDevices")); }
    // The connection button is reached through the diagram's accessor rather than by object name.
    PictureButton* connectButton() const { return diagram()->cmdConnectTest(); }
    QListWidget* stageList() const { return child<QListWidget>(QStringLiteral("lstStages")); }
    QRadioButton* planOption(int i) const { return child<QRadioButton>(QStringLiteral("optPlanType(%1)").arg(i)); }
    // Stage labels come two per diagram slot. Label 0 is axis 1 and label 1 is axis 2 of the first
    // controller, as the stage tests show.
    QString stageText(int k) const { return diagram()->lblStage(k)->text(); }

    // Chooses an entry of the device type list as the operator does.
    void registerType(int listIndex) {
        QComboBox* list = typeList();
        // Setting the index alone does not emit activated, which Qt sends only for the operator's
        // own choice. The window registers on activated, so the test emits it itself.
        list->setCurrentIndex(listIndex);
        emit list->activated(listIndex);
    }

    // Device positions start at 1, while diagram slots start at 0. A device that is not a test
    // controller, such as an instrument, gives null here.
    CTestController* device(int position) const { return dynamic_cast<CTestController*>(gDevices->GetDevice(position)); }

    // Emitting aboutToShow runs the menu's enabling and checking code without popping the menu up.
    void openMenu(const QString& name) { emit child<QMenu>(name)->aboutToShow(); }

    void clickStageLabel(int k) { emit diagram()->lblStage(k)->clicked(); }
    void chooseRow(int row) {
        QListWidget* list = stageList();
        // A row can only be chosen from a shown list. This guard stops the helper before emitting
        // a click on a hidden one.
        ASSERT_TRUE(list->isVisible());
        emit list->itemClicked(list->item(row));
    }
    // Opens the stage list of label k and chooses a row, answering the questions with `answers`.
    void chooseStage(int k, int row, std::initializer_list<IDesktop::Answer> answers) {
        // The answers are queued before the click because the questions are asked while the row is
        // handled. Answers left over mean the window asked fewer questions than the test expected.
        for (auto a : answers) desktop.answers.enqueue(a);
        clickStageLabel(k);
        chooseRow(row);
        EXPECT_TRUE(desktop.answers.isEmpty()) << "questions left unasked";
        // Whatever the answers, a handled choice is expected to close the list.
        EXPECT_FALSE(stageList()->isVisible());
    }

    // Box texts in the order the window showed them, so a test can check both which questions came
    // and their order.
    QStringList boxTexts() const {
        QStringList texts;
        for (const auto& b : desktop.boxes) texts << b.text;
        return texts;
    }

    // Null until open() is called. TearDown closes it with a No answer ready.
    std::unique_ptr<frmMain> window;
};

// ---------------------------------------------------------------- start

TEST_F(MainWindowTest, Load_emptyConfigurationShowsNewSettingsAndTheExcelStepPlan) {
    frmMain& w = open();
    // Without a configuration file the title and the file label both say the settings are new.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Trelvo — 新規")) << "no configuration file yet";
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblConfigFileName"))->text(),
              QStringLiteral(" 現在の設定ファイル  【新規設定】"));
    // -1 means no device picture is selected, and for SelectedStageLabel no stage label.
    EXPECT_EQ(w.SelectedDevice(), -1);
    EXPECT_EQ(w.SelectedStageLabel(), -1);

    QComboBox* types = typeList();
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->itemText(kTypeRZ40), QStringLiteral("ポジショナコントローラ RZ-40"));
    EXPECT_EQ(types->itemText(kTypeRZ60), QStringLiteral("ポジショナコントローラ RZ-60"));
    EXPECT_EQ(types->itemText(kTypeRZ80), QStringLiteral("ポジショナコントローラ RZ-80"));
    EXPECT_TRUE(types->isEnabled());
    // A type whose controller this build lacks is listed but cannot be chosen.
    auto* model = qobject_cast<QStandardItemModel*>(types->model());
    ASSERT_NE(model, nullptr);
    // The RZ-60 entry's state follows the build: enabled exactly when the CUHD18 class is in the
    // device class table.
    EXPECT_EQ(model->item(kTypeRZ60)->isEnabled(), DeviceClassTable::Contains(QStringLiteral("CUHD18")));
    EXPECT_TRUE(model->item(kTypeRZ80)->isEnabled());

    EXPECT_TRUE(planOption(0)->isChecked());
    EXPECT_FALSE(planOption(1)->isChecked());
    EXPECT_EQ(planOption(0)->text(), QStringLiteral("Excelポジション・ステップ実行"));
    EXPECT_EQ(planOption(1)->text(), QStringLiteral("インデックス・ポジション"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblPlanNote"))->text(), QStringLiteral("(RZ-80使用時はトリガ出力が可能)"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblMenu(0)"))->text(), QStringLiteral("位置決め方法を決める"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblMenu(1)"))->text(), QStringLiteral("機器を登録する"));

    auto* info = child<QPlainTextEdit>(QStringLiteral("txtPlanInfo"));
    EXPECT_TRUE(info->isReadOnly());
    EXPECT_EQ(info->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The plan describes itself with CRLF line ends, while the text editor holds LF, so the
    // expected text is converted before comparing.
    EXPECT_EQ(info->toPlainText(), gSystem->GetCurrentPlan()->PlanInfo().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    auto* measure = child<PictureButton>(QStringLiteral("cmdMeasure"));
    EXPECT_EQ(measure->toolTip(), QStringLiteral("計測画面へ"));
    EXPECT_FALSE(measure->picture().isNull());
    EXPECT_TRUE(measure->isEnabled());
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdQuit"))->text(), QStringLiteral("終了(&X)"));

    EXPECT_FALSE(diagram()->imgPC()->pixmap().isNull());
    // With no devices each slot's picture, both its line groups and both its stage labels are
    // hidden.
    for (int i = 0; i < DeviceDiagram::kSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(diagram()->imgDevice(i)->isVisible());
        EXPECT_FALSE(diagram()->deviceLinesVisible(i));
        EXPECT_FALSE(diagram()->stageLineVisible(i));
        EXPECT_FALSE(diagram()->lblStage(2 * i)->isVisible());
        EXPECT_FALSE(diagram()->lblStage(2 * i + 1)->isVisible());
    }
    EXPECT_FALSE(stageList()->isVisible());
}

TEST_F(MainWindowTest, Layout_fixedSizeInTwipsWithTheControlsWhereTheyBelong) {
    frmMain& w = open();
    // 8964 × 5496 twips at 15 twips per pixel, below the menu bar.
    EXPECT_EQ(w.centralWidget()->size(), QSize(598, 366));
    // Equal minimum and maximum sizes make the window fixed. The maximise button is also expected
    // to be absent.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);

    const struct {
        const char* name;
        QRect rect;
    } places[] = {
        {"lblConfigFileName", QRect(4, 2, 589, 20)},
        {"picDevices", QRect(4, 27, 349, 334)},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(child<QWidget>(QString::fromLatin1(p.name))->geometry(), p.rect);
    }
    // Inside the diagram.
    EXPECT_EQ(diagram()->imgPC()->geometry(), QRect(8, 16, 39, 39));
    EXPECT_EQ(connectButton()->geometry(), QRect(4, 64, 65, 73));
    for (int i = 0; i < DeviceDiagram::kSlots; ++i) {
        SCOPED_TRACE(i);
        // Slots are 64 pixels apart starting at y = 24, so slot 1's picture sits at y = 88 and its
        // first stage label at the same height.
        EXPECT_EQ(diagram()->imgDevice(i)->geometry(), QRect(184, 24 + 64 * i, 41, 41));
        EXPECT_EQ(diagram()->lblStage(2 * i)->geometry().topLeft(), QPoint(238, 24 + 64 * i));
        EXPECT_EQ(diagram()->lblStage(2 * i)->size(), QSize(106, 22));
        EXPECT_EQ(diagram()->lblDevice(i)->geometry().left(), 72);
        EXPECT_EQ(diagram()->lblDevice(i)->width(), 119);
        // The port above the slot's line, the name below it.
        EXPECT_LT(diagram()->lblDevice2(i)->geometry().bottom(), diagram()->lblDevice(i)->geometry().top());
    }
    // Every control of the right-hand panels lies inside the window and inside its panel.
    for (const char* panel : {"fraDevices", "fraPlanType"}) {
        auto* frame = child<QWidget>(QString::fromLatin1(panel));
        EXPECT_TRUE(w.centralWidget()->rect().contains(frame->geometry())) << panel;
        // Only direct children are checked against the panel, because a nested control's geometry
        // is relative to its own parent.
        for (auto* c : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(frame->rect().contains(c->geometry())) << c->objectName().toStdString();
    }
    EXPECT_TRUE(w.centralWidget()->rect().contains(child<QWidget>(QStringLiteral("cmdQuit"))->geometry()));
}

TEST_F(MainWindowTest, Menus_captionsShortcutsAndSeparators) {
    open();
    // An empty key sequence in this table means the item is expected to have no shortcut.
    const struct {
        const char* name;
        const char* text;
        QKeySequence key;
    } items[] = {
        {"mnuFileNew", "新規作成(&N)", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"mnuFileOpen", "開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"mnuFileSave", "上書き保存(&S)", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"mnuFileSaveAs", "名前をつけて保存(&A)...", {}},
        {"mnuFileQuit", "終了(&X)", {}},
        {"mnuDeviceConfig", "機器情報の設定(&C)", {}},
        {"mnuDeviceDelete", "機器の削除(&E)", {}},
        {"mnuDeviceTerminal", "ターミナル画面(&T)", {}},
        {"mnuDeviceRemote", "操作画面(&R)", {}},
        {"mnuPlanConfig", "計測画面", {}},
        {"mnuPlanTypeItem(0)", "Excelポジション・ステップ実行", {}},
        {"mnuPlanTypeItem(1)", "インデックス・ポジション", {}},
        {"mnuToolTeaching", "ティーチング(&C)", {}},
        {"mnuToolExcelHelper", "指示ファイル作成ヘルパー(&S)", {}},
        {"mnuToolOpenBook", "指示ファイルを開く(&B)...", {}},
        {"mnuToolTrafficLog", "通信ログ(&L)...", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"mnuToolOption(0)", "駆動オプション(&D)...", {}},
        {"mnuToolOption(1)", "システムオプション(&O)...", {}},
        {"mnuHelpManual", "マニュアル(&M)", {}},
        {"mnuHelpVersion", "バージョン情報(&V)", {}},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        QAction* a = action(QString::fromLatin1(item.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(item.text));
        EXPECT_EQ(a->shortcut(), item.key);
    }

    // The menu bar in order, and each menu's items with separators as "-".
    QStringList titles;
    for (QAction* a : window->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("ファイル(&F)"), QStringLiteral("機器(&D)"), QStringLiteral("計測(&P)"),
                                   QStringLiteral("ツール(&T)"), QStringLiteral("ヘルプ(&H)")}));
    // Lists a menu's entries in order, writing each separator as "-", so the whole arrangement
    // compares as one list.
    auto layout = [this](const char* menu) {
        QStringList l;
        for (QAction* a : child<QMenu>(QString::fromLatin1(menu))->actions())
            l << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return l;
    };
    EXPECT_EQ(layout("mnuFile"), (QStringList{QStringLiteral("新規作成(&N)"), QStringLiteral("開く(&O)..."),
                                              QStringLiteral("上書き保存(&S)"), QStringLiteral("名前をつけて保存(&A)..."),
                                              QStringLiteral("-"), QStringLiteral("終了(&X)")}));
    EXPECT_EQ(layout("mnuDevice"), (QStringList{QStringLiteral("機器情報の設定(&C)"), QStringLiteral("-"),
                                                QStringLiteral("機器の削除(&E)"), QStringLiteral("-"),
                                                QStringLiteral("ターミナル画面(&T)"), QStringLiteral("操作画面(&R)")}));
    // The plan-kind items are not direct entries of this menu. Only the measurement item and the
    // plan-choice entry are.
    EXPECT_EQ(layout("mnuPlan"), (QStringList{QStringLiteral("計測画面"), QStringLiteral("計測手順選択")}));
    EXPECT_EQ(layout("mnuTool"), (QStringList{QStringLiteral("ティーチング(&C)"), QStringLiteral("指示ファイル作成ヘルパー(&S)"),
                                              QStringLiteral("指示ファイルを開く(&B)..."), QStringLiteral("通信ログ(&L)..."),
                                              QStringLiteral("-"), QStringLiteral("駆動オプション(&D)..."),
                                              QStringLiteral("システムオプション(&O)...")}));
    // The key-list item has no object name in the item table above, so only its place and caption
    // are checked here.
    EXPECT_EQ(layout("mnuHelp"), (QStringList{QStringLiteral("マニュアル(&M)"), QStringLiteral("キー一覧(&K)..."),
                                              QStringLiteral("バージョン情報(&V)")}));
}

// ヘルプ → マニュアル shows the manual in one window of its own: not a child of the main window
// (which a plan window disables), and not one that keeps the program running after the main
// window closed.
TEST_F(MainWindowTest, HelpMenuManual_opensOneWindowOfItsOwnOnTheManual) {
    frmMain& w = open();
    // The command is triggered twice so the check below proves that the second trigger does not
    // make a second manual window.
    action(QStringLiteral("mnuHelpManual"))->trigger();
    action(QStringLiteral("mnuHelpManual"))->trigger();
    QApplication::processEvents();
    QList<frmManual*> manuals;
    // The manual window has no parent, so it is looked for among the top-level widgets instead of
    // under the main window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmManual*>(top); m && m->isVisible()) manuals << m;
    ASSERT_EQ(manuals.size(), 1);
    QPointer<frmManual> manual = manuals.first();
    EXPECT_EQ(manual->parentWidget(), nullptr);
    EXPECT_FALSE(manual->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(manual->txtManual()->source(), QUrl::fromLocalFile(QStringLiteral(TRELVO_SOURCE_DIR "/docs/manual/manual.md")));
    EXPECT_TRUE(w.findChildren<frmManual*>().isEmpty());
    manual->close();
    QApplication::processEvents();
    // Deletions posted with deleteLater are not run by processEvents alone. Sending them here lets
    // the guarded pointer turn null if the window deletes itself on close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(manual.isNull()) << "closed is gone";
}

// The traffic log window stays open beside the main window (not modal), and there is only one.
TEST_F(MainWindowTest, ToolMenuTrafficLog_opensOneWindowBesideTheMainWindow) {
    frmMain& w = open();
    // A window of its own (no parent that a plan window could disable), one at a time.
    auto logs = [] {
        QList<frmTrafficLog*> found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* log = qobject_cast<frmTrafficLog*>(top)) found << log;
        return found;
    };
    action(QStringLiteral("mnuToolTrafficLog"))->trigger();
    QApplication::processEvents();
    ASSERT_EQ(logs().size(), 1);
    EXPECT_TRUE(logs()[0]->isVisible());
    EXPECT_FALSE(logs()[0]->isModal());
    EXPECT_EQ(logs()[0]->parentWidget(), nullptr);
    EXPECT_TRUE(w.isEnabled());
    // A second trigger while a log window exists must not make another one.
    action(QStringLiteral("mnuToolTrafficLog"))->trigger();
    EXPECT_EQ(logs().size(), 1);
    QPointer<frmTrafficLog> log(logs()[0]);
    log->cmdClose()->click();
    // Deletion of the closed window is deferred, so the check polls until the guarded pointer
    // turns null.
    EXPECT_TRUE(waitFor([&log] { return log.isNull(); })) << "a closed window is let go";
    // After the old window is gone, the command makes exactly one new window.
    action(QStringLiteral("mnuToolTrafficLog"))->trigger();
    EXPECT_EQ(logs().size(), 1);
    logs()[0]->close();
    QApplication::processEvents();
}

// ---------------------------------------------------------------- devices

TEST_F(MainWindowTest, RegisterDevices_typeListDisabledAtTwoAndEnabledAgainAfterADelete) {
    writeCatalogue();
    frmMain& w = open();

    // The first registered device is position 1 in the device object and slot 0 in the diagram.
    registerType(kTypeRZ80);
    ASSERT_EQ(gDevices->Count(), 1);
    EXPECT_EQ(gDevices->GetDevice(1)->ClassName(), QStringLiteral("CRZ80"));
    EXPECT_TRUE(diagram()->imgDevice(0)->isVisible());
    EXPECT_TRUE(diagram()->imgDevice(0)->isChecked());
    EXPECT_FALSE(diagram()->imgDevice(0)->icon().isNull());
    EXPECT_EQ(w.SelectedDevice(), 0);
    // "TEST" and COM1 are the name and port the test controller has by default.
    EXPECT_EQ(diagram()->lblDevice(0)->text(), QStringLiteral("TEST"));
    EXPECT_EQ(diagram()->lblDevice2(0)->text(), QStringLiteral("COM1"));
    EXPECT_TRUE(diagram()->deviceLinesVisible(0));
    EXPECT_EQ(diagram()->deviceLinesColor(0), diagram()->disconnectedColor());
    EXPECT_TRUE(diagram()->stageLineVisible(0));
    EXPECT_EQ(stageText(0), kNotChosen);
    EXPECT_EQ(stageText(1), kNotChosen);
    EXPECT_TRUE(diagram()->lblStage(0)->isVisible());
    EXPECT_TRUE(typeList()->isEnabled());
    EXPECT_TRUE(connectButton()->isEnabled());
    EXPECT_EQ(connectButton()->text(), kConnectTest);

    // Two controllers fill the two controller slots, so the type list is expected to be disabled
    // at a count of two.
    registerType(kTypeRZ40);
    ASSERT_EQ(gDevices->Count(), 2);
    EXPECT_FALSE(typeList()->isEnabled());
    EXPECT_EQ(w.SelectedDevice(), 1);
    EXPECT_TRUE(diagram()->imgDevice(1)->isChecked());
    EXPECT_FALSE(diagram()->imgDevice(0)->isChecked());
    EXPECT_TRUE(diagram()->deviceLinesVisible(1));
    EXPECT_EQ(stageText(2), kNotChosen);

    // Delete the first one through the device menu.
    emit diagram()->imgDevice(0)->mousePressed(Qt::LeftButton);
    EXPECT_EQ(w.SelectedDevice(), 0);
    // Opening the menu first runs its enabling code, so the delete item reflects the new
    // selection.
    openMenu(QStringLiteral("mnuDevice"));
    ASSERT_TRUE(action(QStringLiteral("mnuDeviceDelete"))->isEnabled());
    action(QStringLiteral("mnuDeviceDelete"))->trigger();

    ASSERT_EQ(gDevices->Count(), 1);
    EXPECT_EQ(gDevices->GetDevice(1)->ClassName(), QStringLiteral("CRZ40"));
    EXPECT_TRUE(typeList()->isEnabled());
    EXPECT_EQ(w.SelectedDevice(), -1);
    EXPECT_TRUE(diagram()->imgDevice(0)->isVisible());
    EXPECT_FALSE(diagram()->imgDevice(0)->isChecked());
    EXPECT_FALSE(diagram()->imgDevice(1)->isVisible());
    EXPECT_FALSE(diagram()->deviceLinesVisible(1));
    EXPECT_FALSE(diagram()->stageLineVisible(1));
    EXPECT_TRUE(diagram()->lblDevice(1)->text().isEmpty());
    EXPECT_FALSE(diagram()->lblStage(2)->isVisible());
    // Deleting a device asks no question and reports no error.
    EXPECT_TRUE(desktop.boxes.isEmpty()); // deleted without asking
    EXPECT_TRUE(desktop.errorReports.isEmpty());

    // And the last one: no devices, the connection button is disabled again.
    emit diagram()->imgDevice(0)->mousePressed(Qt::LeftButton);
    openMenu(QStringLiteral("mnuDevice"));
    action(QStringLiteral("mnuDeviceDelete"))->trigger();
    EXPECT_EQ(gDevices->Count(), 0);
    EXPECT_FALSE(connectButton()->isEnabled());
    EXPECT_EQ(connectButton()->text(), kConnected);
}

TEST_F(MainWindowTest, RegisterDevice_typeWithoutAControllerReportsAndRegistersNothing) {
    open();
    // The test needs the build without the CUHD18 class; otherwise the RZ-60 entry would register
    // a device.
    if (DeviceClassTable::Contains(QStringLiteral("CUHD18"))) GTEST_SKIP() << "this build has the USB controller";
    registerType(kTypeRZ60);
    EXPECT_EQ(gDevices->Count(), 0);
    ASSERT_EQ(desktop.errorReports.size(), 1);
    // The report starts with a header naming the form and its handler, followed by an error
    // number.
    EXPECT_TRUE(desktop.errorReports.first().startsWith(QStringLiteral("【frmMain cmbDevices_Click】\r\n91  ")));
    EXPECT_FALSE(diagram()->imgDevice(0)->isVisible());
}

// The wheel over the closed device type list, and keys that step through a closed list, made Qt
// report `activated`: one notch registered a device.
TEST_F(MainWindowTest, RegisterDevice_wheelAndKeysOnTheClosedListRegisterNothing) {
    open();
    QComboBox* list = typeList();
    // A delta of 120 is one wheel notch. The event is sent at the list's centre, with global
    // coordinates mapped from there.
    auto wheel = [list](int delta) {
        const QPointF at(list->width() / 2.0, list->height() / 2.0);
        QWheelEvent e(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &e);
    };
    // Sends both press and release, as a real key stroke would, so any handling tied to either
    // half runs.
    auto key = [list](int k, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(list, &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(list, &up);
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"wheel down", [&] { wheel(-120); }},
        {"wheel down three notches", [&] { wheel(-120), wheel(-120), wheel(-120); }},
        {"wheel up", [&] { wheel(120); }},
        {"down arrow", [&] { key(Qt::Key_Down); }},
        {"page down", [&] { key(Qt::Key_PageDown); }},
        {"end", [&] { key(Qt::Key_End); }},
        {"first letter of an entry", [&] { key(0, QStringLiteral("ポ")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        QApplication::processEvents();
        // Closes the list in case an event opened it, so the next case starts with the list
        // closed.
        list->hidePopup();
        EXPECT_EQ(gDevices->Count(), 0);
        // The current index stays -1, so the closed list still shows no choice after each case.
        EXPECT_EQ(list->currentIndex(), -1);
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
    EXPECT_FALSE(diagram()->imgDevice(0)->isVisible());
}

TEST_F(MainWindowTest, RegisterDevice_choiceInTheOpenedListRegistersOnce) {
    writeCatalogue();
    open();
    QComboBox* list = typeList();
    QAbstractItemView* view = list->view();
    const struct {
        const char* what;
        int listIndex;
        std::function<void()> choose;
    } cases[] = {
        {"Enter on the highlighted entry", kTypeRZ80,
         [view] {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(view, &enter);
         }},
        {"click on an entry", kTypeRZ40,
         [view] {
             // The list ignores the release of the click that opened it for a double-click time.
             QElapsedTimer opened;
             opened.start();
             // Waits the double-click interval plus a 100 ms margin, polling rather than sleeping,
             // so events keep running.
             waitFor([&opened] { return opened.elapsed() > QApplication::doubleClickInterval() + 100; });
             // Clicks at the centre of the highlighted row so that the press and the release land
             // on the same entry.
             const QPoint at = view->visualRect(view->currentIndex()).center();
             for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                 QMouseEvent e(t, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                               t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                 QApplication::sendEvent(view->viewport(), &e);
             }
         }},
    };
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->showPopup();
        // The popup may appear only after events run, so the test waits for the view to be visible
        // before steering it.
        ASSERT_TRUE(waitFor([view] { return view->isVisible(); }));
        // Highlights the entry to choose before the Enter key or the click acts on it.
        view->setCurrentIndex(list->model()->index(c.listIndex, 0));
        c.choose();
        QApplication::processEvents();
        ASSERT_EQ(gDevices->Count(), ++count);
        // The device just added, at position count, must be of the class the type list holds at
        // the chosen index.
        EXPECT_EQ(gDevices->GetDevice(count)->ClassName(), gDevices->DeviceTypes().at(c.listIndex).className);
        EXPECT_FALSE(view->isVisible());
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, ConnectionButton_captionsAndLineColoursFollowTheTest) {
    open();
    // No devices: nothing to test, and nothing is missing either.
    EXPECT_FALSE(connectButton()->isEnabled());
    EXPECT_EQ(connectButton()->text(), kConnected);

    registerType(kTypeRZ80);
    registerType(kTypeRZ40);
    // The untested picture is captured before any test runs, to compare against the picture after
    // each test.
    const QPixmap untested = connectButton()->picture();
    EXPECT_FALSE(untested.isNull());

    // The caption says connected only in the case where both devices answer, and each slot's lines
    // follow its own device.
    const struct {
        bool first, second;
        const QString& caption;
    } cases[] = {
        {false, false, kConnectTest},
        {true, false, kConnectTest},
        {true, true, kConnected},
        {false, true, kConnectTest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        device(1)->connectAnswer = c.first;
        device(2)->connectAnswer = c.second;
        connectButton()->click();
        EXPECT_EQ(connectButton()->text(), c.caption);
        EXPECT_TRUE(connectButton()->isEnabled());
        EXPECT_EQ(diagram()->deviceLinesColor(0), c.first ? diagram()->connectedColor() : diagram()->disconnectedColor());
        EXPECT_EQ(diagram()->deviceLinesColor(1), c.second ? diagram()->connectedColor() : diagram()->disconnectedColor());
        // The picture matches the untested one exactly when the caption still asks for a test.
        EXPECT_EQ(connectButton()->picture().toImage() == untested.toImage(), c.caption == kConnectTest);
        // The busy cursor set during the test must be removed after each run, whatever the result.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the busy pointer is gone
    }
    EXPECT_NE(diagram()->connectedColor(), diagram()->disconnectedColor());
    // Four clicks, one per case, each test device 1 once.
    EXPECT_EQ(device(1)->connectTests, 4);
}

TEST_F(MainWindowTest, ConnectTest_publicRunIsWhatStartUpCalls) {
    // Added before the window opens, so the load shows the controller as registered but not yet
    // tested.
    addController(QStringLiteral("CRZ80"));
    frmMain& w = open();
    // Loaded but not tested yet.
    EXPECT_EQ(connectButton()->text(), kConnectTest);
    EXPECT_EQ(w.SelectedDevice(), 0);
    EXPECT_TRUE(diagram()->imgDevice(0)->isChecked());
    // ConnectTest is public and is expected to do what a click on the connection button does.
    w.ConnectTest();
    EXPECT_EQ(connectButton()->text(), kConnected);
    EXPECT_EQ(diagram()->deviceLinesColor(0), diagram()->connectedColor());
}

TEST_F(MainWindowTest, DeviceMenu_enablingFollowsSelectionConnectionAndWindowsThatExist) {
    auto owned = std::make_unique<CMenuTestController>();
    CMenuTestController* dev = owned.get();
    gDevices->AddDevice(std::move(owned));
    frmMain& w = open();
    const QStringList items = {QStringLiteral("mnuDeviceConfig"), QStringLiteral("mnuDeviceDelete"),
                               QStringLiteral("mnuDeviceTerminal"), QStringLiteral("mnuDeviceRemote")};
    auto enabled = [&] {
        openMenu(QStringLiteral("mnuDevice"));
        QList<bool> l;
        for (const QString& n : items) l << action(n)->isEnabled();
        return l;
    };
    // Register returns the creator it replaces, kept here so the terminal window can be restored
    // at the end.
    const MenuWindows::Creator oldTerminal = MenuWindows::Register(MenuWindows::Kind::Terminal, {});

    // The load selects the first slot; a refresh clears the selection.
    EXPECT_EQ(w.SelectedDevice(), 0);
    w.ConnectTest();
    emit child<QMenu>(QStringLiteral("mnuFile"))->aboutToShow(); // unrelated menus change nothing
    // Only delete is enabled, because no settings, terminal or operation window is registered for
    // this class.
    EXPECT_EQ(enabled(), (QList<bool>{false, true, false, false})); // no windows registered

    // With all three creators registered and the device connected, every item of the device menu
    // is offered.
    WindowFactory::RegisterDetailForm(dev->ClassName(), [](IDevice*) { return new QDialog; });
    WindowFactory::RegisterRemoteForm(dev->ClassName(), [](IDevice*) { return new QDialog; });
    MenuWindows::Register(MenuWindows::Kind::Terminal, [](IDevice*) { return new QDialog; });
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true, true}));

    // A device that is not connected has no terminal and no operation window.
    dev->connectAnswer = false;
    w.ConnectTest();
    EXPECT_EQ(enabled(), (QList<bool>{true, true, false, false}));

    // No selection: nothing.
    connectButton()->click(); // a test refreshes the lines only; the selection stays
    EXPECT_EQ(w.SelectedDevice(), 0);
    // The configuration has changed by now, so New asks whether to save. No discards it and leaves
    // no device to select.
    desktop.answers.enqueue(IDesktop::Answer::No);
    action(QStringLiteral("mnuFileNew"))->trigger(); // replaces the configuration: no device left
    EXPECT_EQ(w.SelectedDevice(), -1);
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false}));

    // Clearing the creators and putting the old terminal creator back keeps later tests unaffected
    // by this one.
    WindowFactory::RegisterDetailForm(QStringLiteral("CMenuTestController"), {});
    WindowFactory::RegisterRemoteForm(QStringLiteral("CMenuTestController"), {});
    MenuWindows::Register(MenuWindows::Kind::Terminal, oldTerminal);
}

TEST_F(MainWindowTest, DevicePicture_rightPressSelectsAndPopsUpTheDeviceMenu) {
    addController(QStringLiteral("CRZ80"));
    addController(QStringLiteral("CRZ40"));
    frmMain& w = open();
    EXPECT_EQ(w.SelectedDevice(), 0);

    DeviceButton* second = diagram()->imgDevice(1);
    // A real right-button press is sent to the picture so that the button's own mouse handling
    // runs, not just a signal.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), second->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(second, &press);
    EXPECT_EQ(w.SelectedDevice(), 1);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(diagram()->imgDevice(0)->isChecked());
    auto* menu = child<QMenu>(QStringLiteral("mnuDevice"));
    // The press is expected to select the device first and then pop up the device menu for it.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(action(QStringLiteral("mnuDeviceDelete"))->isEnabled());
    menu->hide();

    // A left click chooses the picture like an option button: clicking it again keeps it chosen.
    diagram()->imgDevice(0)->click();
    EXPECT_EQ(w.SelectedDevice(), 0);
    diagram()->imgDevice(0)->click();
    EXPECT_TRUE(diagram()->imgDevice(0)->isChecked());
    EXPECT_FALSE(second->isChecked());
}

TEST_F(MainWindowTest, DeviceSettings_doubleClickShowsTheSettingsWindowModalThenRefreshes) {
    auto owned = std::make_unique<CMenuTestController>();
    gDevices->AddDevice(std::move(owned));
    frmMain& w = open();
    int shown = 0;
    QPointer<QWidget> made;
    // The guarded pointer records the made dialog, so the test can see it deleted once it closes.
    WindowFactory::RegisterDetailForm(QStringLiteral("CMenuTestController"), [&](IDevice*) {
        QDialog* d = selfClosingDialog(&shown);
        made = d;
        return d;
    });

    // A double-click on the picture shows the settings window modally. The self-closing dialog
    // lets the call return.
    emit diagram()->imgDevice(0)->doubleClicked();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(made.isNull()); // deleted once closed
    // After the settings window closes, the diagram is refreshed, and the refresh leaves no device
    // selected.
    EXPECT_EQ(w.SelectedDevice(), -1); // the diagram was refreshed
    EXPECT_TRUE(desktop.errorReports.isEmpty());

    // The menu command does the same for the chosen device.
    emit diagram()->imgDevice(0)->mousePressed(Qt::LeftButton);
    openMenu(QStringLiteral("mnuDevice"));
    action(QStringLiteral("mnuDeviceConfig"))->trigger();
    EXPECT_EQ(shown, 2);
    WindowFactory::RegisterDetailForm(QStringLiteral("CMenuTestController"), {});
}

// Instruments are drawn below the two controllers' slots (picture, name, where it is reached, the
// key and its state in the tip); a third controller is not. The instrument's picture opens its
// settings window.
TEST_F(MainWindowTest, Instruments_appearBelowTheControllersWithTheirKeyAndState) {
    // The order is two controllers, an instrument, then a third controller. The instrument is the
    // third device, so its key is Dev3 and it sits in slot 2.
    gDevices->AddDevice(std::make_unique<CMenuTestController>());
    gDevices->AddDevice(std::make_unique<CMenuTestController>());
    auto meter = std::make_unique<CMeterText>();
    meter->SetName(QStringLiteral("光量"));
    // Serial port 3 is expected to show as COM3 under the instrument's name.
    meter->SetSerial(3, MeterTransport::SerialSettings{});
    gDevices->AddDevice(std::move(meter));
    gDevices->AddDevice(std::make_unique<CMenuTestController>());
    open();
    EXPECT_TRUE(diagram()->imgDevice(2)->isVisible());
    EXPECT_EQ(diagram()->lblDevice(2)->text(), QStringLiteral("光量"));
    EXPECT_EQ(diagram()->lblDevice2(2)->text(), QStringLiteral("COM3"));
    EXPECT_EQ(diagram()->imgDevice(2)->toolTip(), QStringLiteral("Dev3: 光量 (未接続)"));
    EXPECT_TRUE(diagram()->deviceLinesVisible(2));
    EXPECT_EQ(diagram()->deviceLinesColor(2), diagram()->disconnectedColor());
    // Slot 2's stage labels are 4 and 5, and an instrument shows none.
    EXPECT_FALSE(diagram()->lblStage(4)->isVisible()) << "an instrument has no stages";
    EXPECT_FALSE(diagram()->imgDevice(3)->isVisible()) << "a controller past the two slots";

    int shown = 0;
    WindowFactory::RegisterDetailForm(QStringLiteral("CMeterText"), [&](IDevice* d) {
        // The creator receives the instrument itself, identified here by its key.
        EXPECT_EQ(d->Key(), QStringLiteral("Dev3"));
        return selfClosingDialog(&shown);
    });
    emit diagram()->imgDevice(2)->doubleClicked();
    EXPECT_EQ(shown, 1);
    WindowFactory::RegisterDetailForm(QStringLiteral("CMeterText"), {});
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, RemoteWindow_opensModalForTheChosenDevice) {
    auto owned = std::make_unique<CMenuTestController>();
    CMenuTestController* dev = owned.get();
    gDevices->AddDevice(std::move(owned));
    frmMain& w = open();
    int shown = 0;
    IDevice* boundTo = nullptr;
    // The creator records which device it was made for, so the test can check it was the chosen
    // one.
    WindowFactory::RegisterRemoteForm(QStringLiteral("CMenuTestController"), [&](IDevice* d) {
        boundTo = d;
        return selfClosingDialog(&shown);
    });
    // The operation item is offered only for a connected device, so a passing test is run first.
    w.ConnectTest();
    openMenu(QStringLiteral("mnuDevice"));
    ASSERT_TRUE(action(QStringLiteral("mnuDeviceRemote"))->isEnabled());
    action(QStringLiteral("mnuDeviceRemote"))->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(boundTo, dev);
    WindowFactory::RegisterRemoteForm(QStringLiteral("CMenuTestController"), {});
}

TEST_F(MainWindowTest, ToolMenu_windowsOfOtherPartsAreOfferedOnceRegistered) {
    open();
    // The previous creators are saved and cleared, so the menu starts with nothing registered and
    // is restored at the end.
    const auto oldDrive = MenuWindows::Register(MenuWindows::Kind::DriveOptions, {});
    const auto oldSystem = MenuWindows::Register(MenuWindows::Kind::SystemOptions, {});
    const auto oldTeaching = MenuWindows::Register(MenuWindows::Kind::Teaching, {});
    openMenu(QStringLiteral("mnuTool"));
    EXPECT_FALSE(action(QStringLiteral("mnuToolTeaching"))->isEnabled());
    // The Excel helper item is offered without any registration, unlike the teaching and option
    // items.
    EXPECT_TRUE(action(QStringLiteral("mnuToolExcelHelper"))->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("mnuToolOption(0)"))->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("mnuToolOption(1)"))->isEnabled());

    int shown = 0;
    MenuWindows::Register(MenuWindows::Kind::DriveOptions, [&](IDevice*) { return selfClosingDialog(&shown); });
    openMenu(QStringLiteral("mnuTool"));
    EXPECT_TRUE(action(QStringLiteral("mnuToolOption(0)"))->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("mnuToolOption(1)"))->isEnabled());
    action(QStringLiteral("mnuToolOption(0)"))->trigger();
    EXPECT_EQ(shown, 1);

    MenuWindows::Register(MenuWindows::Kind::DriveOptions, oldDrive);
    MenuWindows::Register(MenuWindows::Kind::SystemOptions, oldSystem);
    MenuWindows::Register(MenuWindows::Kind::Teaching, oldTeaching);
}

TEST_F(MainWindowTest, ModalWindow_plainWidgetBlocksUntilItIsClosed) {
    open();
    int shown = 0;
    QPointer<QWidget> made;
    // The creator returns a plain widget rather than a dialog. The timer checks, from inside the
    // wait, that the widget is shown application modal, then closes it.
    const auto old = MenuWindows::Register(MenuWindows::Kind::SystemOptions, [&](IDevice*) {
        auto* plain = new QWidget;
        ++shown;
        made = plain;
        QTimer::singleShot(0, plain, [plain] {
            EXPECT_TRUE(plain->isVisible());
            EXPECT_EQ(plain->windowModality(), Qt::ApplicationModal);
            plain->close();
        });
        return plain;
    });
    openMenu(QStringLiteral("mnuTool"));
    action(QStringLiteral("mnuToolOption(1)"))->trigger();
    EXPECT_EQ(shown, 1);
    // The widget is deleted once closed, so the guarded pointer is null after the trigger returns.
    EXPECT_TRUE(made.isNull());
    MenuWindows::Register(MenuWindows::Kind::SystemOptions, old);
}

TEST_F(MainWindowTest, Teaching_minimisesAndDisablesTheMainWindowUntilItsWindowCloses) {
    frmMain& w = open();
    QPointer<QWidget> made;
    // The teaching window is not closed by a timer: the trigger returns while it is still open,
    // and the test closes it itself.
    const auto old = MenuWindows::Register(MenuWindows::Kind::Teaching, [&](IDevice*) {
        made = new QWidget;
        return made.data();
    });
    openMenu(QStringLiteral("mnuTool"));
    action(QStringLiteral("mnuToolTeaching"))->trigger();
    ASSERT_FALSE(made.isNull());
    EXPECT_TRUE(made->isVisible());
    EXPECT_FALSE(w.isEnabled());
    // While the teaching window is open, the main window is both minimised and disabled.
    EXPECT_TRUE(w.isMinimized());

    made->close(); // deleted on close
    QApplication::processEvents();
    // The teaching window deletes itself on close, and the main window comes back enabled and
    // restored.
    EXPECT_TRUE(made.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_FALSE(w.isMinimized());
    MenuWindows::Register(MenuWindows::Kind::Teaching, old);
}

// ---------------------------------------------------------------- stage list

TEST_F(MainWindowTest, StageList_opensBelowTheLabelSizedForTheLongestNameAndClosesAgain) {
    writeCatalogue();
    frmMain& w = open();
    registerType(kTypeRZ80);

    // Label 1 is axis 2 of the RZ-80, so the list shows the RZ-80 section of the catalogue.
    clickStageLabel(1);
    QListWidget* list = stageList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(w.SelectedStageLabel(), 1);
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("--自由設定--"), QStringLiteral("自動ステージ XA05A"),
                                  QStringLiteral("ＸＹステージ　ＸＹＢ１０　μｍ"), QStringLiteral("回転ステージ RT60")}));
    StageLabel* label = diagram()->lblStage(1);
    // The list is placed in the central widget, so the label's position is mapped there before
    // comparing.
    const QPoint labelAt = label->mapTo(w.centralWidget(), QPoint(0, 0));
    EXPECT_EQ(list->geometry().topLeft(), labelAt + QPoint(0, label->height()));
    const int longest = list->fontMetrics().horizontalAdvance(QStringLiteral("ＸＹステージ　ＸＹＢ１０　μｍ"));
    // Worked: if the longest name is 200 pixels wide, the list must be at least 220 pixels wide,
    // or the label's width if that is larger.
    EXPECT_GE(list->width(), qMax(qCeil(1.1 * longest), label->width()));
    EXPECT_TRUE(list->hasFocus());

    // Escape closes it without a choice.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(list, &escape);
    EXPECT_FALSE(list->isVisible());

    // A click on a label while the list is open only closes it.
    clickStageLabel(0);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(w.SelectedStageLabel(), 0);
    clickStageLabel(1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(w.SelectedStageLabel(), 0);
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_TRUE(device(1)->axis(1)->StageID().isEmpty());

    // Enter chooses the highlighted entry, as a click does.
    desktop.answers.enqueue(IDesktop::Answer::No);
    clickStageLabel(0);
    // The highlight is moved directly, so that Enter acts on the RT60 row.
    list->setCurrentRow(kRowRT60);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(device(1)->axis(1)->StageID(), QStringLiteral("RT60"));
    EXPECT_EQ(stageText(0), QStringLiteral("回転60"));

    // Opened again, the list starts at the axis's stage.
    clickStageLabel(0);
    // Reopening the list highlights the row of the stage the axis already has.
    EXPECT_EQ(list->currentRow(), kRowRT60);
}

TEST_F(MainWindowTest, StageList_singleAxisStageWithAndWithoutItsDefaults) {
    writeCatalogue();
    open();
    registerType(kTypeRZ80);
    CTestAxis* x = device(1)->axis(1);
    CTestAxis* y = device(1)->axis(2);

    // Yes: the stage with its settings.
    chooseStage(0, kRowXA05, {IDesktop::Answer::Yes});
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("軸の設定を選択したポジショナ用の既定値に変更しますか？"));
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNo);
    EXPECT_EQ(x->StageID(), QStringLiteral("XA05A"));
    EXPECT_DOUBLE_EQ(x->StepPerPulse(), 0.002);
    EXPECT_EQ(x->GetDivisionCount(), 2);
    EXPECT_EQ(x->setDeviceParamCalls, 1);
    EXPECT_EQ(stageText(0), QStringLiteral("XA05"));
    EXPECT_EQ(stageText(1), kNotChosen);
    // Choosing a stage marks the configuration changed.
    EXPECT_TRUE(gSystem->IsDirty());

    // No: only the stage's name is recorded.
    chooseStage(1, kRowRT60, {IDesktop::Answer::No});
    EXPECT_EQ(y->StageID(), QStringLiteral("RT60"));
    // With No, the axis keeps the test axis's own values, 1.0 per pulse and mm, and nothing is
    // written to the device.
    EXPECT_DOUBLE_EQ(y->StepPerPulse(), 1.0);
    EXPECT_EQ(y->Unit(), QStringLiteral("mm"));
    EXPECT_EQ(y->setDeviceParamCalls, 0);
    EXPECT_EQ(stageText(1), QStringLiteral("回転60"));
    // The other axis keeps its stage.
    EXPECT_EQ(x->StageID(), QStringLiteral("XA05A"));
    EXPECT_EQ(stageText(0), QStringLiteral("XA05"));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, StageList_xyStageAnsweredYesYesSetsBothAxes) {
    writeCatalogue();
    open();
    registerType(kTypeRZ80);
    // An XY stage asks first whether the other axis may change, and then the defaults question.
    // Both are answered Yes.
    chooseStage(1, kRowXYB10, {IDesktop::Answer::Yes, IDesktop::Answer::Yes});
    EXPECT_EQ(boxTexts(), (QStringList{StageChoice::kXYQuestion, StageChoice::kDefaultsQuestion}));
    EXPECT_EQ(StageChoice::kXYQuestion,
              QStringLiteral("このポジショナはXY２軸品です。このポジショナを選択すると他の軸の設定も変化します。よろしいですか？"));
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNo);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(device(1)->axis(n)->StageID(), QStringLiteral("XYB10"));
        EXPECT_DOUBLE_EQ(device(1)->axis(n)->StepPerPulse(), 5E-05);
        EXPECT_EQ(device(1)->axis(n)->Unit(), QStringLiteral("μm"));
        // The catalogue's reverse-origin pattern "XY" is expected to set reverse origin on both
        // axes.
        EXPECT_TRUE(device(1)->axis(n)->ReverseOrigin());
    }
    EXPECT_EQ(stageText(0), QStringLiteral("XYB10"));
    EXPECT_EQ(stageText(1), QStringLiteral("XYB10"));
}

TEST_F(MainWindowTest, StageList_xyStageAnsweredYesNoSetsOnlyTheNames) {
    writeCatalogue();
    open();
    registerType(kTypeRZ80);
    // Yes to the XY question and No to the defaults question records the stage on both axes but
    // leaves their settings alone.
    chooseStage(0, kRowXYB10, {IDesktop::Answer::Yes, IDesktop::Answer::No});
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(device(1)->axis(n)->StageID(), QStringLiteral("XYB10"));
        EXPECT_DOUBLE_EQ(device(1)->axis(n)->StepPerPulse(), 1.0);
        EXPECT_FALSE(device(1)->axis(n)->ReverseOrigin());
    }
    EXPECT_EQ(stageText(0), QStringLiteral("XYB10"));
    EXPECT_EQ(stageText(1), QStringLiteral("XYB10"));
}

TEST_F(MainWindowTest, StageList_xyStageAnsweredNoChangesNothing) {
    writeCatalogue();
    open();
    registerType(kTypeRZ80);
    // The first axis gets a single-axis stage first, so the test can show that a refused XY choice
    // leaves it untouched.
    chooseStage(0, kRowXA05, {IDesktop::Answer::Yes});
    desktop.boxes.clear();
    // Refusing the XY question ends the choice, so the defaults question is never asked.
    chooseStage(1, kRowXYB10, {IDesktop::Answer::No});
    EXPECT_EQ(boxTexts(), QStringList{StageChoice::kXYQuestion});
    EXPECT_EQ(device(1)->axis(1)->StageID(), QStringLiteral("XA05A"));
    EXPECT_TRUE(device(1)->axis(2)->StageID().isEmpty());
    EXPECT_EQ(stageText(0), QStringLiteral("XA05"));
    EXPECT_EQ(stageText(1), kNotChosen);
}

TEST_F(MainWindowTest, StageList_singleAxisStageAfterAnXYStageClearsTheOtherAxis) {
    writeCatalogue();
    open();
    registerType(kTypeRZ80);
    // After an XY stage covers both axes, a single-axis stage on axis 1 must clear axis 2's stage.
    chooseStage(1, kRowXYB10, {IDesktop::Answer::Yes, IDesktop::Answer::Yes});
    chooseStage(0, kRowXA05, {IDesktop::Answer::Yes});
    EXPECT_EQ(device(1)->axis(1)->StageID(), QStringLiteral("XA05A"));
    EXPECT_TRUE(device(1)->axis(2)->StageID().isEmpty());
    EXPECT_EQ(stageText(0), QStringLiteral("XA05"));
    EXPECT_EQ(stageText(1), kNotChosen);
}

TEST_F(MainWindowTest, StageList_freeSettingClearsOneAxisOrBothAfterAnXYStage) {
    writeCatalogue();
    open();
    registerType(kTypeRZ80);

    // Two single-axis stages: the free setting clears only the chosen axis.
    chooseStage(0, kRowXA05, {IDesktop::Answer::No});
    chooseStage(1, kRowRT60, {IDesktop::Answer::No});
    desktop.boxes.clear();
    // The free setting asks no question, so no answers are queued.
    chooseStage(1, kRowFree, {});
    EXPECT_TRUE(desktop.boxes.isEmpty()); // no question
    EXPECT_EQ(device(1)->axis(1)->StageID(), QStringLiteral("XA05A"));
    EXPECT_TRUE(device(1)->axis(2)->StageID().isEmpty());
    EXPECT_EQ(stageText(0), QStringLiteral("XA05"));
    EXPECT_EQ(stageText(1), kNotChosen);

    // An XY stage: the free setting on either axis clears both.
    chooseStage(0, kRowXYB10, {IDesktop::Answer::Yes, IDesktop::Answer::No});
    // The free setting on either axis of an XY stage clears the stage of both axes.
    chooseStage(1, kRowFree, {});
    EXPECT_TRUE(device(1)->axis(1)->StageID().isEmpty());
    EXPECT_TRUE(device(1)->axis(2)->StageID().isEmpty());
    EXPECT_EQ(stageText(0), kNotChosen);
    EXPECT_EQ(stageText(1), kNotChosen);
}

TEST_F(MainWindowTest, StageList_secondControllerUsesItsOwnSlotAndCatalogue) {
    writeCatalogue();
    open();
    // The RZ-40 is registered first, so it takes slot 0 with labels 0 and 1, and the RZ-80 takes
    // slot 1 with labels 2 and 3.
    registerType(kTypeRZ40);
    registerType(kTypeRZ80);
    clickStageLabel(3);
    ASSERT_TRUE(stageList()->isVisible());
    EXPECT_EQ(stageList()->count(), 4); // the RZ-80 section
    // The list is hidden directly, so the next choice opens it fresh from the label.
    stageList()->hide();

    chooseStage(3, kRowXYB10, {IDesktop::Answer::Yes, IDesktop::Answer::No});
    EXPECT_EQ(device(2)->axis(1)->StageID(), QStringLiteral("XYB10"));
    EXPECT_TRUE(device(1)->axis(1)->StageID().isEmpty());
    EXPECT_EQ(stageText(0), kNotChosen);
    EXPECT_EQ(stageText(2), QStringLiteral("XYB10"));
    EXPECT_EQ(stageText(3), QStringLiteral("XYB10"));

    // The RZ-40 section offers only the free setting.
    clickStageLabel(0);
    // Label 0 belongs to the RZ-40, whose catalogue section holds no stages, so only the
    // free-setting entry is listed.
    EXPECT_EQ(stageList()->count(), 1);
}

TEST_F(MainWindowTest, StageList_withoutACatalogueReportsTheError) {
    // No catalogue was written, so opening a stage list is expected to report an error instead of
    // showing the list.
    open();
    registerType(kTypeRZ80);
    EXPECT_EQ(stageText(0), kNotChosen);
    clickStageLabel(0);
    EXPECT_FALSE(stageList()->isVisible());
    ASSERT_EQ(desktop.errorReports.size(), 1);
    EXPECT_TRUE(desktop.errorReports.first().startsWith(QStringLiteral("【frmMain lblStage_Click】\r\n91  ")));
}

TEST_F(MainWindowTest, Diagram_labelsShowTheStagesOfLoadedAxes) {
    writeCatalogue();
    CTestController* c = addController(QStringLiteral("CRZ80"));
    c->axis(1)->SetStageID(QStringLiteral("RT60"));
    // A stage ID missing from the catalogue is expected to show an empty label, not the not-chosen
    // text.
    c->axis(2)->SetStageID(QStringLiteral("GONE"));
    open();
    EXPECT_EQ(stageText(0), QStringLiteral("回転60"));
    EXPECT_EQ(stageText(1), QString()); // not in the catalogue
    EXPECT_TRUE(diagram()->stageLineVisible(0));
}

// ---------------------------------------------------------------- plans

TEST_F(MainWindowTest, PlanKind_optionButtonsAndMenuReplaceThePlan) {
    open();
    auto* info = child<QPlainTextEdit>(QStringLiteral("txtPlanInfo"));
    ASSERT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanExcelStep"));
    EXPECT_FALSE(gSystem->IsDirty());

    // Choosing the other kind replaces the plan and marks the configuration changed.
    planOption(1)->click();
    ASSERT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanXY"));
    EXPECT_TRUE(gSystem->IsDirty());
    EXPECT_TRUE(planOption(1)->isChecked());
    EXPECT_EQ(info->toPlainText(), gSystem->GetCurrentPlan()->PlanInfo().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // The same kind again: a new, empty plan.
    auto* xy = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    // A changed pitch shows whether the next click keeps this plan or makes a new one.
    xy->SetPitch(0, 2.5);
    planOption(1)->click();
    auto* fresh = dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan());
    ASSERT_NE(fresh, nullptr);
    // The new plan's pitch is compared with that of a default-constructed CPlanXY, so the test
    // needs no literal default.
    EXPECT_DOUBLE_EQ(fresh->Pitch(0), CPlanXY().Pitch(0));
    EXPECT_TRUE(planOption(1)->isChecked());

    // The menu does the same and checks the current kind when it opens.
    openMenu(QStringLiteral("mnuPlan"));
    EXPECT_FALSE(action(QStringLiteral("mnuPlanTypeItem(0)"))->isChecked());
    EXPECT_TRUE(action(QStringLiteral("mnuPlanTypeItem(1)"))->isChecked());
    EXPECT_TRUE(action(QStringLiteral("mnuPlanConfig"))->isEnabled());
    action(QStringLiteral("mnuPlanTypeItem(0)"))->trigger();
    ASSERT_EQ(gSystem->GetCurrentPlan()->ClassName(), QStringLiteral("CPlanExcelStep"));
    EXPECT_TRUE(planOption(0)->isChecked());
    EXPECT_FALSE(planOption(1)->isChecked());
    openMenu(QStringLiteral("mnuPlan"));
    EXPECT_TRUE(action(QStringLiteral("mnuPlanTypeItem(0)"))->isChecked());
    EXPECT_FALSE(action(QStringLiteral("mnuPlanTypeItem(1)"))->isChecked());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, PlanWindow_aPlanWithoutItsWindowSaysSo_andOneWithItOpens) {
    frmMain& w = open();
    auto* measure = child<PictureButton>(QStringLiteral("cmdMeasure"));
    // Clearing the creator makes the plan kind have no measurement window.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanExcelStep"), {});
    // The click makes a new plan of this kind for the button to act on.
    planOption(0)->click();
    ASSERT_TRUE(measure->isEnabled());
    measure->click();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("Excelポジション・ステップ実行の計測画面は、まだ用意されていません。"));
    EXPECT_EQ(desktop.boxes[0].icon, IDesktop::Icon::Information);
    EXPECT_TRUE(w.isEnabled()) << "nothing opened, nothing to wait for";
    EXPECT_FALSE(w.isMinimized());

    QPointer<QWidget> made;
    IPlan* boundTo = nullptr;
    // The creator records the plan it receives, so the test can check that the current plan was
    // passed.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanExcelStep"), [&](IPlan* p) {
        boundTo = p;
        made = new QWidget;
        return made.data();
    });
    planOption(0)->click();
    EXPECT_TRUE(measure->isEnabled());
    measure->click();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(boundTo, gSystem->GetCurrentPlan());
    // While the measurement window is open, the main window is disabled; closing the window
    // enables it again.
    EXPECT_FALSE(w.isEnabled());
    made->close();
    QApplication::processEvents();
    EXPECT_TRUE(w.isEnabled());
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanExcelStep"), {});
}

// ---------------------------------------------------------------- files

TEST_F(MainWindowTest, FileMenu_saveItemsFollowTheFileAndChanges) {
    open();
    // Opens the file menu each time so that the two save items' enabling is recomputed before it
    // is read.
    auto state = [this] {
        openMenu(QStringLiteral("mnuFile"));
        return QList<bool>{action(QStringLiteral("mnuFileSave"))->isEnabled(),
                           action(QStringLiteral("mnuFileSaveAs"))->isEnabled()};
    };
    // A new, unchanged configuration: nothing to save.
    EXPECT_EQ(state(), (QList<bool>{false, false}));
    registerType(kTypeRZ80);
    // Registering a device changes the configuration, which offers Save As. Save stays disabled
    // without a file.
    EXPECT_EQ(state(), (QList<bool>{false, true}));

    const QString path = baseDir.file(QStringLiteral("one.kvt"));
    // The queued path is what the save dialog double returns. The dialog itself is recorded with
    // its title.
    desktop.fileAnswers.enqueue(path);
    action(QStringLiteral("mnuFileSaveAs"))->trigger();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("設定ファイルを保存"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(gSystem->CurrentFile(), path);
    EXPECT_FALSE(gSystem->IsDirty());
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblConfigFileName"))->text(), QStringLiteral(" 現在の設定ファイル  ") + path);
    // With a file both are there, changed or not.
    EXPECT_EQ(state(), (QList<bool>{true, true}));

    // Save writes the current file without a dialog.
    QFile::remove(path);
    action(QStringLiteral("mnuFileSave"))->trigger();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(desktop.dialogs.size(), 1);

    // Save as cancelled changes nothing.
    action(QStringLiteral("mnuFileSaveAs"))->trigger();
    EXPECT_EQ(desktop.dialogs.size(), 2);
    EXPECT_EQ(gSystem->CurrentFile(), path);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, FileNew_asksFirstAndCancelKeepsTheConfiguration) {
    open();
    registerType(kTypeRZ80);

    // Cancel to the save question leaves the device registered.
    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    action(QStringLiteral("mnuFileNew"))->trigger();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("設定内容が変更されています。保存しますか。")});
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNoCancel);
    EXPECT_EQ(gDevices->Count(), 1);

    // No discards the changes. The window then shows an empty configuration with the default plan
    // kind.
    desktop.answers.enqueue(IDesktop::Answer::No);
    action(QStringLiteral("mnuFileNew"))->trigger();
    EXPECT_EQ(gDevices->Count(), 0);
    EXPECT_FALSE(diagram()->imgDevice(0)->isVisible());
    EXPECT_FALSE(diagram()->deviceLinesVisible(0));
    EXPECT_TRUE(typeList()->isEnabled());
    EXPECT_TRUE(planOption(0)->isChecked());

    // Unchanged: no question.
    desktop.boxes.clear();
    action(QStringLiteral("mnuFileNew"))->trigger();
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

TEST_F(MainWindowTest, FileOpen_threeDevicesLoadButTheDiagramShowsTwo) {
    for (int i = 0; i < 3; ++i) addController(QStringLiteral("CRZ80"));
    // The plan kind is saved too, so the test can check that loading checks the matching option.
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    const QString path = baseDir.file(QStringLiteral("three.kvt"));
    ASSERT_TRUE(gSystem->SaveToFile(path));
    // Initiate starts a fresh configuration, so the file is loaded into an empty one. The
    // connection test is turned on for loading.
    gSystem->Initiate();
    gSystem->SetConnectTestInLoading(true);

    frmMain& w = open();
    desktop.fileAnswers.enqueue(path);
    action(QStringLiteral("mnuFileOpen"))->trigger();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("設定ファイルを開く"));
    ASSERT_EQ(gDevices->Count(), 3);
    EXPECT_EQ(gSystem->CurrentFile(), path);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(diagram()->imgDevice(i)->isVisible());
        EXPECT_TRUE(diagram()->deviceLinesVisible(i));
        // Tested while loading.
        EXPECT_EQ(diagram()->deviceLinesColor(i), diagram()->connectedColor());
    }
    // The third controller is tested during the load even though the diagram has no slot for it.
    EXPECT_EQ(device(3)->connectTests, 1);
    EXPECT_FALSE(diagram()->imgDevice(2)->isVisible());
    EXPECT_FALSE(diagram()->deviceLinesVisible(2));
    EXPECT_FALSE(diagram()->lblStage(4)->isVisible());
    EXPECT_FALSE(typeList()->isEnabled());
    EXPECT_EQ(connectButton()->text(), kConnected);
    EXPECT_EQ(w.SelectedDevice(), 0);
    EXPECT_TRUE(diagram()->imgDevice(0)->isChecked());
    EXPECT_TRUE(planOption(1)->isChecked());
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblConfigFileName"))->text(), QStringLiteral(" 現在の設定ファイル  ") + path);
}

TEST_F(MainWindowTest, FileOpen_cancelledDialogChangesNothing) {
    addController(QStringLiteral("CRZ80"));
    open();
    // The configuration has changed and no answer is queued. The desktop double answers Cancel, so
    // the file dialog never opens.
    action(QStringLiteral("mnuFileOpen"))->trigger(); // dirty: asked, answered with Cancel by default
    EXPECT_EQ(desktop.dialogs.size(), 0);
    desktop.answers.enqueue(IDesktop::Answer::No);
    // No skips saving. The file dialog opens but is cancelled, since no path is queued, so the
    // loaded device stays.
    action(QStringLiteral("mnuFileOpen"))->trigger(); // the dialog is cancelled
    EXPECT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(gDevices->Count(), 1);
}

TEST_F(MainWindowTest, Close_asksToSaveAndCancelKeepsTheWindow) {
    frmMain& w = open();
    registerType(kTypeRZ80);

    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    // Cancel to the save question refuses the close, so close returns false and the window stays.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("設定内容が変更されています。保存しますか。")});
    EXPECT_EQ(gDevices->Count(), 1);

    // Yes without a file asks for one; cancelling that keeps the work and the window.
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    // Yes without a current file opens the save dialog, and cancelling that also refuses the
    // close.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(desktop.dialogs.size(), 1);
    EXPECT_TRUE(w.isVisible());

    desktop.answers.enqueue(IDesktop::Answer::No);
    // No lets the window close without saving.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, Close_yesSavesThenCloses) {
    frmMain& w = open();
    registerType(kTypeRZ80);
    const QString path = baseDir.file(QStringLiteral("closing.kvt"));
    desktop.answers.enqueue(IDesktop::Answer::Yes);
    // Yes with a path queued saves to that path and then lets the window close.
    desktop.fileAnswers.enqueue(path);
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(gSystem->IsDirty());

    // Unchanged: closes without asking.
    frmMain& again = open();
    desktop.boxes.clear();
    EXPECT_TRUE(again.close());
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

TEST_F(MainWindowTest, SaveFailure_saysWhyAndKeepsTheWorkChanged) {
    open();
    registerType(kTypeRZ80);
    // The folder does not exist, so the save fails and the configuration stays changed.
    desktop.fileAnswers.enqueue(baseDir.file(QStringLiteral("no-such-folder/site.kvt")));
    openMenu(QStringLiteral("mnuFile"));
    action(QStringLiteral("mnuFileSaveAs"))->trigger();
    ASSERT_EQ(desktop.boxes.size(), 1);
    // The box starts with the saving routine's name and an error number; the rest is printed on
    // failure.
    EXPECT_TRUE(desktop.boxes[0].text.startsWith(QStringLiteral("[CSystem_SaveToFile] 76:"))) << desktop.boxes[0].text.toStdString();
    EXPECT_EQ(desktop.boxes[0].icon, IDesktop::Icon::Warning);
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::Ok);
    EXPECT_TRUE(gSystem->IsDirty());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(MainWindowTest, ConnectTest_blocksTheWindow_whatTheOperatorDoesMeanwhileDoesNothing) {
    auto owned = std::make_unique<CTestController>();
    CTestController* dev = owned.get();
    gDevices->AddDevice(std::move(owned));
    frmMain& w = open();
    int runs = 0;
    // A real controller's test lets window messages run: these reach the window during it.
    dev->duringConnectTest = [&] {
        ++runs;
        EXPECT_FALSE(w.isEnabled());
        // Every action here is expected to be ignored while the test runs: no question, no second
        // test, no settings window and no close.
        action(QStringLiteral("mnuFileNew"))->trigger(); // would delete the device under test
        connectButton()->click();                          // a second test inside the first
        emit diagram()->imgDevice(0)->doubleClicked();
        EXPECT_FALSE(w.close());
    };
    w.ConnectTest();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(gDevices->Count(), 1);
    // The device under test is still the same object at position 1, so New did not replace it.
    EXPECT_EQ(gDevices->GetDevice(1), dev);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(connectButton()->text(), kConnected);
    EXPECT_TRUE(desktop.boxes.isEmpty());

    // Afterwards the window answers again.
    dev->duringConnectTest = nullptr;
    connectButton()->click();
    // The nested click did not count as a test: one from ConnectTest and one from this click make
    // two.
    EXPECT_EQ(dev->connectTests, 2);
}

TEST_F(MainWindowTest, QuitCommands_closeTheWindow) {
    frmMain& w = open();
    action(QStringLiteral("mnuFileQuit"))->trigger();
    EXPECT_FALSE(w.isVisible());
    open();
    child<QPushButton>(QStringLiteral("cmdQuit"))->click();
    // The second open replaced the window, so the fixture's pointer is used instead of the first
    // reference.
    EXPECT_FALSE(window->isVisible());
}

// ---------------------------------------------------------------- tools and the rest

TEST_F(MainWindowTest, ExcelHelper_missingToolShowsTheErrorBox) {
    frmMain& w = open();
    // The file has the tool's name but no execute permission, so it is not treated as the tool.
    appDir.write(QStringLiteral("ExcelHelper.exe"), "not a program"); // not executable
    TempDir beside;                                                  // where the executable would be
    EXPECT_TRUE(frmMain::FindExcelHelper({appDir.path(), beside.path()}).isEmpty());
    // (The menu looks beside this test program too, where the build put the real tool.)
    w.StartExcelHelper({appDir.path(), beside.path()});
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("ExcelHelper.exe が見つかりません。"));
    EXPECT_EQ(desktop.boxes[0].icon, IDesktop::Icon::Error);
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::Ok);
}

TEST_F(MainWindowTest, ExcelHelper_startedDirectlyFromTheApplicationFolder) {
    open();
    // A stand-in tool that leaves a mark in the folder it runs in.
    const QString tool = appDir.write(QStringLiteral("ExcelHelper"), "#!/bin/sh\necho started > started.txt\n");
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    EXPECT_EQ(frmMain::FindExcelHelper({appDir.path()}), QFileInfo(tool).absoluteFilePath());

    action(QStringLiteral("mnuToolExcelHelper"))->trigger();
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
    const QString mark = appDir.file(QStringLiteral("started.txt"));
    // The tool runs on its own, so the test polls every 20 ms for up to 20 seconds for the mark to
    // appear.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(mark) && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(mark));
}

// The demo (and --app-dir) take the application folder elsewhere; the build puts the tool beside
// the executables, under its Linux name. It is looked for there too, after the application folder.
TEST_F(MainWindowTest, ExcelHelper_lookedForInTheApplicationFolderThenBesideTheExecutable) {
    // The application folder comes first and the executable's folder second.
    EXPECT_EQ(frmMain::ExcelHelperFolders(), (QStringList{appDir.path(), QCoreApplication::applicationDirPath()}));
    const QString built = QFileInfo(QStringLiteral(TRELVO_EXCELHELPER_PATH)).absoluteFilePath();
    EXPECT_EQ(frmMain::FindExcelHelper({appDir.path(), QFileInfo(built).path()}), built);
    // The application folder's own tool comes first.
    const QString own = appDir.write(QStringLiteral("ExcelHelper.exe"), "#!/bin/sh\n");
    QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::ExeOwner);
    // With an executable file in the application folder, that file is found before the built tool.
    EXPECT_EQ(frmMain::FindExcelHelper({appDir.path(), QFileInfo(built).path()}), QFileInfo(own).absoluteFilePath());
    // One folder is looked in once.
    ModSystem::SetAppPath(QCoreApplication::applicationDirPath());
    EXPECT_EQ(frmMain::ExcelHelperFolders(), QStringList{QCoreApplication::applicationDirPath()});
    ModSystem::SetAppPath(appDir.path());
}

TEST_F(MainWindowTest, VersionText_titleVersionAndFourBlanks) {
    const QString text = frmMain::VersionText();
    // The text is the name, a CRLF, "Version" with three dot-separated numbers, and four trailing
    // blanks.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Trelvo\r\nVersion \\d+\\.\\d+\\.\\d+    $")).match(text).hasMatch())
        << text.toStdString();
}

// The box was as narrow as its two short lines, and a title bar cut "バージョン情報" short.
TEST_F(MainWindowTest, VersionBox_isWideEnoughForItsCaption) {
    open();
    bool shown = false;
    // The timer fires inside the version box's modal loop, so it can inspect the box and then
    // accept it.
    QTimer::singleShot(0, qApp, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no version box";
            // Closes any other modal window that is up, so the trigger below does not wait
            // forever.
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        shown = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("バージョン情報"));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        const QString lines = QString(frmMain::VersionText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(box->text(), lines);
        // The bold font of the MDI title bar is used to measure the caption text roughly as a
        // title bar draws it.
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        const int captionText = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        // The caption width must exceed the text's own width by more than 100 pixels, leaving room
        // for the title bar's icon and buttons.
        EXPECT_GT(frmMain::CaptionWidth(box->windowTitle()), captionText + 100);
        EXPECT_GE(box->width(), frmMain::CaptionWidth(box->windowTitle()));
        box->accept();
    });
    action(QStringLiteral("mnuHelpVersion"))->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, DemoBanner_showsInTheCaptionAndTheDiagram) {
    frmMain& w = open();
    QLabel* banner = diagram()->demoBanner();
    EXPECT_FALSE(banner->isVisible());
    w.SetDemoBanner(QStringLiteral("デモ: シミュレーションのコントローラで動作中"));
    // The banner is appended to the title after the configuration part, with the same separator.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Trelvo — 新規 — デモ: シミュレーションのコントローラで動作中"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral("デモ: シミュレーションのコントローラで動作中"));
    // The banner label must be at least as wide as its text in its own font.
    EXPECT_GE(banner->width(), banner->fontMetrics().horizontalAdvance(banner->text()));
    // An empty banner restores the plain title and hides the label.
    w.SetDemoBanner(QString());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Trelvo — 新規")) << "no configuration file yet";
    EXPECT_FALSE(banner->isVisible());
}

// Saves the window as the operator sees it, for review: set TRELVO_SCREENSHOT_DIR to keep the
// pictures; otherwise they go to a temporary folder. Asserts only that the pictures were written
// and that the captions fit their controls.
TEST_F(MainWindowTest, Screenshot_twoControllersWithStagesAndTheOpenStageList) {
    writeCatalogue();
    CTestController* rz80 = addController(QStringLiteral("CRZ80"));
    CTestController* rz40 = addController(QStringLiteral("CRZ40"));
    rz80->SetName(QStringLiteral("RZ-80"));
    rz40->SetName(QStringLiteral("RZ-40"));
    rz40->SetPortNumber(2);
    rz80->axis(1)->SetStageID(QStringLiteral("XYB10"));
    rz80->axis(2)->SetStageID(QStringLiteral("XYB10"));
    gSystem->SetCurrentPlanByClassName(QStringLiteral("CPlanXY"));
    frmMain& w = open();
    // The RZ-40 fails its test while the RZ-80 passes, so the picture shows both line colours.
    rz40->connectAnswer = false;
    w.ConnectTest();
    w.SetDemoBanner(QStringLiteral("デモ: シミュレーションのコントローラで動作中"));

    TempDir temp;
    const QByteArray keep = qgetenv("TRELVO_SCREENSHOT_DIR");
    // The environment variable chooses a folder that outlives the test; otherwise a temporary
    // folder is used and removed with it.
    const QString folder = keep.isEmpty() ? temp.path() : QString::fromLocal8Bit(keep);
    QDir().mkpath(folder);
    const QString plain = QDir(folder).filePath(QStringLiteral("frmMain-test.png"));
    ASSERT_TRUE(w.grab().save(plain));

    // Label 1 opens the RZ-80's list, with the RT60 row highlighted for the second picture.
    clickStageLabel(1);
    ASSERT_TRUE(stageList()->isVisible());
    stageList()->setCurrentRow(kRowRT60);
    const QString withList = QDir(folder).filePath(QStringLiteral("frmMain-stage-list.png"));
    ASSERT_TRUE(w.grab().save(withList));
    EXPECT_FALSE(QImage(plain).isNull());
    EXPECT_FALSE(QImage(withList).isNull());

    // Captions that must be read in full.
    for (QRadioButton* opt : {planOption(0), planOption(1)})
        EXPECT_LE(opt->sizeHint().width(), opt->width()) << opt->text().toStdString();
    for (const char* name : {"lblPlanNote", "lblMenu(0)", "lblMenu(1)"}) {
        auto* l = child<QLabel>(QString::fromLatin1(name));
        EXPECT_LE(l->sizeHint().width(), l->width()) << name;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(diagram()->lblDevice(i)->sizeHint().width(), diagram()->lblDevice(i)->width());
        EXPECT_LE(diagram()->lblDevice2(i)->sizeHint().height(), diagram()->lblDevice2(i)->height());
    }
    EXPECT_LE(child<QPushButton>(QStringLiteral("cmdQuit"))->sizeHint().width(), child<QPushButton>(QStringLiteral("cmdQuit"))->width());
}

// ---------------------------------------------------------------- pictures

TEST(Pictures, EveryKeyOfEveryListIsDrawn) {
    const struct {
        const char* list;
        QStringList keys;
    } lists[] = {
        {"imlConnect", {"Measre", "ConnectTest", "ConnectOK", "Remote"}},
        {"imlAxisControl",
         {"Home", "Stop", "MoveLeft1", "MoveLeft2", "MoveLeft3", "MoveLeft4", "MoveRight1", "MoveRight2", "MoveRight3",
          "MoveRight4", "MoveDown1", "MoveDown2", "MoveDown3", "MoveDown4", "MoveUp1", "MoveUp2", "MoveUp3", "MoveUp4",
          "MoveBlockLeft", "MoveBlockRight", "Do", "ConnectOK", "ConnectTest", "FileOpen"}},
        {"imlToolBar", {"FileNew", "FileOpen", "FileSave"}},
        {"imlDevice", {"MX600", "RZ80", "RZ40", "RZ60", "MeterRS", "MeterDummy", "PC"}},
    };
    for (const auto& l : lists) {
        for (const QString& key : l.keys) {
            SCOPED_TRACE(std::string(l.list) + "/" + key.toStdString());
            // Each picture is asked for at 32 by 32 logical pixels, and its device-independent
            // size must match.
            const QPixmap pm = Pictures::Picture(QString::fromLatin1(l.list), key, QSize(32, 32));
            ASSERT_FALSE(pm.isNull());
            EXPECT_EQ(pm.deviceIndependentSize().toSize(), QSize(32, 32));
            // Something is drawn, and not over the whole square.
            const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) > 128) ++opaque;
            // Of 32 × 32 = 1024 pixels, more than 51 must be mostly opaque and fewer than all
            // 1024, so the picture is neither empty nor a filled square.
            EXPECT_GT(opaque, img.width() * img.height() / 20);
            EXPECT_LT(opaque, img.width() * img.height());
            // An icon must exist for the same list and key as well.
            EXPECT_FALSE(Pictures::Icon(QString::fromLatin1(l.list), key).isNull());
        }
    }
}

TEST(Pictures, SpeedArrowsDifferAndSharedKeysAreTheSamePicture) {
    auto image = [](const QString& list, const QString& key) {
        return Pictures::Picture(list, key, QSize(24, 24)).toImage();
    };
    const QString axis = QStringLiteral("imlAxisControl");
    // Neighbouring speeds of each direction must differ: three comparisons for each of the four
    // directions.
    for (const QString dir : {"Left", "Right", "Up", "Down"})
        for (int n = 1; n < 4; ++n)
            EXPECT_NE(image(axis, QStringLiteral("Move%1%2").arg(dir).arg(n)),
                      image(axis, QStringLiteral("Move%1%2").arg(dir).arg(n + 1)))
                << dir.toStdString() << n;
    EXPECT_NE(image(axis, QStringLiteral("MoveLeft1")), image(axis, QStringLiteral("MoveRight1")));
    EXPECT_NE(image(axis, QStringLiteral("MoveUp1")), image(axis, QStringLiteral("MoveDown1")));
    // A key shared by two lists must give an identical picture in both.
    EXPECT_EQ(image(QStringLiteral("imlConnect"), QStringLiteral("ConnectOK")), image(axis, QStringLiteral("ConnectOK")));
    EXPECT_EQ(image(QStringLiteral("imlToolBar"), QStringLiteral("FileOpen")), image(axis, QStringLiteral("FileOpen")));
    EXPECT_NE(image(QStringLiteral("imlDevice"), QStringLiteral("RZ80")), image(QStringLiteral("imlDevice"), QStringLiteral("RZ40")));
}

TEST(Pictures, UnknownListsAndKeysGiveNothing) {
    // A device class with no picture key, an unknown list and an empty key each give a null
    // picture.
    EXPECT_TRUE(Pictures::Picture(QStringLiteral("imlDevice"), QStringLiteral("CTestController")).isNull());
    EXPECT_TRUE(Pictures::Picture(QStringLiteral("imlNone"), QStringLiteral("PC")).isNull());
    EXPECT_TRUE(Pictures::Picture(QStringLiteral("imlDevice"), QString()).isNull());
    EXPECT_TRUE(Pictures::Icon(QStringLiteral("imlDevice"), QStringLiteral("Nothing")).isNull());
    EXPECT_FALSE(Pictures::AppIcon().isNull());
}

} // namespace

// The tool menu opens an instruction book in its own window; a changed book is asked about
// before the application closes, and a book that cannot be read is said plainly.
TEST_F(MainWindowTest, OpenBook_showsItsWindow_andClosingAsksForAChangedBook) {
    // The workbook window creator is registered for this test. The scope guard clears it however
    // the test ends, including on a failed assertion.
    WindowFactory::RegisterWorkbookForm([](CWorkbook* b) { return new frmWorkbook(b); });
    const auto unregister = qScopeGuard([] { WindowFactory::RegisterWorkbookForm({}); });
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    frmMain& w = open();

    // The bytes start like a zip archive but are not a book, so opening fails with one box and no
    // error report.
    const QString damaged = baseDir.write(QStringLiteral("damaged.xlsx"), QByteArray("PK\x03\x04 not a book"));
    desktop.fileAnswers.enqueue(damaged);
    action(QStringLiteral("mnuToolOpenBook"))->trigger();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("座標指示ファイルの指定"));
    EXPECT_EQ(app->WorkbooksCount(), 0);
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_TRUE(desktop.errorReports.isEmpty());

    // A small CSV is opened as a book of its own, in a window whose title names the file.
    const QString path = baseDir.write(QStringLiteral("points.csv"), QByteArray("X,Y\r\n1.5,2\r\n"));
    desktop.fileAnswers.enqueue(path);
    action(QStringLiteral("mnuToolOpenBook"))->trigger();
    ASSERT_EQ(app->WorkbooksCount(), 1);
    CWorkbook* book = app->ActiveWorkbook();
    ASSERT_NE(book, nullptr);
    auto* window = qobject_cast<QWidget*>(book->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("points.csv")));

    // Changing a cell marks the book changed, so closing the main window asks about it.
    book->Worksheet(1)->SetValue(2, 1, 3.0);
    desktop.boxes.clear();
    desktop.answers.enqueue(IDesktop::Answer::Cancel);
    // Cancel to the book's question refuses the close and keeps the book open.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("'points.csv' への変更を保存しますか?"));
    EXPECT_EQ(app->WorkbooksCount(), 1);

    // No discards the book's change. The window closes and the book is closed with it.
    desktop.answers.enqueue(IDesktop::Answer::No);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(app->WorkbooksCount(), 0);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}
