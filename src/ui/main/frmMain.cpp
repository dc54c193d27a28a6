/*
 * Builds and runs the application's main window: a fixed-size form with a device diagram, a
 * device-registration list, a plan-kind panel and menus, all working on the global system and
 * device registry. Every operator-triggered handler runs through guarded, which drops events while
 * a connection test or file load holds mTesting and otherwise passes the body to
 * ModCommon::RunHandler under a handler name. Device changes redraw the diagram through
 * RefreshDeviceDiagram, plan changes go through RefreshPlanPanel, and both end in updateMenus so
 * the menu items follow the state. Closing asks about unsaved work and open books directly. While
 * a plan window is open, it first stops all runs and finishes the close once the application is
 * idle.
 */
#include "frmMain.h"

#include "ChoiceList.h"
#include "CloseDuringRun.h"
#include "DeviceButton.h"
#include "DeviceDiagram.h"
#include "MenuWindows.h"
#include "ModalWindow.h"
#include "PictureButton.h"
#include "StageChoice.h"
#include "StageLabel.h"
#include "app/Termination.h"
#include "app/Twips.h"
#include "motion/StopAllKeys.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/DeviceClassTable.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IMeter.h"
#include "devices/IStageController.h"
#include "plans/IPlan.h"
#include "plans/ModPlan.h"
#include "app/WindowTitle.h"
#include "devices/ModDevice.h"
#include "motion/KeyReference.h"
#include "serial/frmTrafficLog.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "stages/CStagesList.h"
#include "ui/Pictures.h"
#include "ui/help/frmManual.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtMath>

#ifndef TRELVO_VERSION_MAJOR
// These are used only when the build defines no version; VersionText then shows 0.0.0.
#define TRELVO_VERSION_MAJOR 0
#define TRELVO_VERSION_MINOR 0
#define TRELVO_VERSION_PATCH 0
#endif

namespace {

const QString kFileLabelPrefix = QStringLiteral(" 現在の設定ファイル  ");
const QString kNewConfig = QStringLiteral("【新規設定】");
const QString kConnectTestCaption = QStringLiteral("接続テスト(&C)");
const QString kConnectedCaption = QStringLiteral("接続完了(&C)");
const QStringList kPlanClasses = {QStringLiteral("CPlanExcelStep"), QStringLiteral("CPlanXY")};
const QStringList kPlanCaptions = {QStringLiteral("Excelポジション・ステップ実行"), QStringLiteral("インデックス・ポジション")};
constexpr int kDiagramSlots = 2; // the device list stops at two devices
constexpr int kStageListRows = 10;
const QSize kButtonPicture(32, 32);
// The connection button holds two lines of caption under its picture.
const QSize kConnectPicture(28, 28);

// Both accessors throw a VbError when their global is unset, so a handler gets an exception
// instead of a null dereference.
CSystem& sys() {
    if (!gSystem) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return *gSystem;
}

CDevices& registry() {
    if (!gDevices) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return *gDevices;
}

// The hourglass while devices are tested or a file loads; restored however the work ends.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is forbidden, so each override cursor that is set is restored exactly once.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Texts built with \r\n line breaks, such as VersionText, are turned into \n before a plain-text
// widget or message box shows them.
QString displayText(const QString& text) { return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

} // namespace

using Twips::px;

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    // Fixed border, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    buildLayout();
    buildMenus();
    // Both sizes are given in Twips units through px. The menu bar height is added because the
    // fixed size covers the whole main window, menu bar included.
    setFixedSize(px(8964), px(5496) + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    // Loading runs last because formLoad fills the device list, draws the diagram and updates
    // menus that buildLayout and buildMenus created.
    guarded("Form_Load", [this] { formLoad(); });
}

frmMain::~frmMain() {
    // Gone before its close could ask: nothing is closing any more.
    if (mCloseUnderWay) Termination::EndClose();
}

// ---------------------------------------------------------------- layout

void frmMain::buildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);

    lblConfigFileName = new QLabel(central);
    lblConfigFileName->setObjectName(QStringLiteral("lblConfigFileName"));
    // Every control gets an absolute geometry from Twips::rect and none is in a layout, so moving
    // a control means changing its numbers here.
    lblConfigFileName->setGeometry(Twips::rect(60, 36, 8830, 300));
    lblConfigFileName->setAutoFillBackground(true);
    lblConfigFileName->setFrameShape(QFrame::Panel);
    lblConfigFileName->setFrameShadow(QFrame::Sunken);
    QPalette grey = lblConfigFileName->palette();
    grey.setColor(QPalette::Window, grey.color(QPalette::Midlight));
    lblConfigFileName->setPalette(grey);
    // The path can be selected with the mouse for copying, but not edited.
    lblConfigFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);

    picDevices = new DeviceDiagram(central);
    picDevices->setGeometry(Twips::rect(60, 400, 5232, 5016));

    // A heading of the right-hand panels: white on blue, as the steps of the work read.
    auto heading = [](QWidget* parent, const QString& text, int index) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QStringLiteral("lblMenu(%1)").arg(index));
        l->setGeometry(Twips::rect(90, 90, 3310, 330));
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, QColor(0x1b, 0x4f, 0x9c));
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        l->setIndent(6);
        return l;
    };

    fraDevices = new QFrame(central);
    fraDevices->setObjectName(QStringLiteral("fraDevices"));
    fraDevices->setFrameShape(QFrame::StyledPanel);
    fraDevices->setGeometry(Twips::rect(5400, 400, 3490, 1020));
    heading(fraDevices, QStringLiteral("機器を登録する"), 1);
    // Only a choice in the opened list registers a device: not the wheel, not keys on the closed list.
    cmbDevices = new ChoiceList(fraDevices);
    cmbDevices->setObjectName(QStringLiteral("cmbDevices"));
    cmbDevices->setGeometry(Twips::rect(90, 540, 3310, 360));
    connect(cmbDevices, &QComboBox::activated, this, [this](int index) {
        guarded("cmbDevices_Click", [this, index] {
            // The item data, not the row, carries the device-list index; formLoad sets it equal to
            // the row.
            const int listIndex = cmbDevices->itemData(index).toInt();
            // Clearing the choice right away keeps the closed list blank between registrations.
            cmbDevices->setCurrentIndex(-1);
            AddDeviceToDiagram(listIndex);
        });
    });

    fraPlanType = new QFrame(central);
    fraPlanType->setObjectName(QStringLiteral("fraPlanType"));
    fraPlanType->setFrameShape(QFrame::StyledPanel);
    fraPlanType->setGeometry(Twips::rect(5400, 1530, 3490, 3330));
    heading(fraPlanType, QStringLiteral("位置決め方法を決める"), 0);
    optPlanTypeGroup = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* opt = new QRadioButton(kPlanCaptions.at(i), fraPlanType);
        opt->setObjectName(QStringLiteral("optPlanType(%1)").arg(i));
        opt->setGeometry(Twips::rect(150, 510 + 330 * i, 3250, 330));
        optPlanTypeGroup->addButton(opt, i);
        optPlanType[static_cast<size_t>(i)] = opt;
        // Clicking the kind already chosen starts a new, empty plan of that kind.
        connect(opt, &QRadioButton::clicked, this, [this, i] {
            // Ignored while RefreshPlanPanel is setting the buttons, so that only the operator's
            // clicks change the plan.
            if (mflgUpdating) return;
            guarded("optPlanType_Click", [this, i] { setPlanKind(i); });
        });
    }
    auto* note = new QLabel(QStringLiteral("(RZ-80使用時はトリガ出力が可能)"), fraPlanType);
    note->setObjectName(QStringLiteral("lblPlanNote"));
    note->setGeometry(Twips::rect(420, 1170, 3000, 300));

    txtPlanInfo = new QPlainTextEdit(fraPlanType);
    txtPlanInfo->setObjectName(QStringLiteral("txtPlanInfo"));
    txtPlanInfo->setGeometry(Twips::rect(90, 1530, 2430, 1710));
    txtPlanInfo->setReadOnly(true);
    txtPlanInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtPlanInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    cmdMeasure = new PictureButton(fraPlanType);
    cmdMeasure->setObjectName(QStringLiteral("cmdMeasure"));
    cmdMeasure->setGeometry(Twips::rect(2610, 1530, 790, 900));
    cmdMeasure->setToolTip(QStringLiteral("計測画面へ"));
    // The button stays disabled until RefreshPlanPanel finds a current plan.
    cmdMeasure->setEnabled(false);
    connect(cmdMeasure, &QPushButton::clicked, this,
            [this] { guarded("cmdMeasure_Click", [this] { openCurrentPlanWindow(); }); });

    cmdQuit = new QPushButton(QStringLiteral("終了(&X)"), central);
    cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
    cmdQuit->setGeometry(Twips::rect(7650, 4980, 1240, 390));
    connect(cmdQuit, &QPushButton::clicked, this, [this] { guarded("cmdQuit_Click", [this] { close(); }); });

    // Stops every axis of every connected controller, whatever started it (a window, the terminal).
    cmdStopAll = StopAllKeys::MakeButton(central);
    cmdStopAll->setGeometry(Twips::rect(5400, 4980, 2150, 390));

    // The drop-down stage list lies over everything and may reach past the diagram.
    lstStages = new QListWidget(central);
    lstStages->setObjectName(QStringLiteral("lstStages"));
    lstStages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstStages->setFrameShape(QFrame::Box);
    lstStages->hide();
    // Esc closes the list here, rather than stopping the axes.
    lstStages->setProperty("escapeTaken", true);
    // The window filters the list's key presses; eventFilter handles Esc and Enter there.
    lstStages->installEventFilter(this);
    connect(lstStages, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        guarded("lstStages_Click", [this, item] { chooseStage(lstStages->row(item)); });
    });

    connect(picDevices->cmdConnectTest(), &QPushButton::clicked, this,
            [this] { guarded("cmdConnectTest_Click", [this] { ConnectTest(); }); });
    for (int i = 0; i < DeviceDiagram::kSlots; ++i) {
        DeviceButton* img = picDevices->imgDevice(i);
        // A press with any button records the slot in mSelectedDevice. Only the right button also
        // checks the slot's picture and opens the device menu at the cursor; a left click checks
        // it through clicked.
        connect(img, &DeviceButton::mousePressed, this, [this, i](Qt::MouseButton button) {
            guarded("imgDevice_MouseDown", [this, i, button] {
                mSelectedDevice = i;
                if (button != Qt::RightButton) return;
                selectDevice(i);
                mnuDevice->popup(QCursor::pos());
            });
        });
        // Selecting is not guarded, so it still updates the checked picture during a connection
        // test, while the window is disabled.
        connect(img, &QToolButton::clicked, this, [this, i] { selectDevice(i); });
        connect(img, &DeviceButton::doubleClicked, this, [this, i] {
            guarded("imgDevice_DblClick", [this, i] {
                mSelectedDevice = i;
                deviceSettings();
            });
        });
    }
    // There are two stage labels per slot. Label k belongs to slot k / 2 and axis k % 2 + 1, the
    // numbering that showStageList and chooseStage use. For example, k = 3 is axis 2 of slot 1.
    for (int k = 0; k < 2 * DeviceDiagram::kSlots; ++k)
        connect(picDevices->lblStage(k), &StageLabel::clicked, this,
                [this, k] { guarded("lblStage_Click", [this, k] { showStageList(k); }); });
}

void frmMain::buildMenus() {
    // Each action runs its body through guarded under the handler name. The name pointer is
    // captured, not copied, so it must outlive the action, as a string literal does.
    auto action = [this](QMenu* menu, const char* name, const QString& text, const char* handler,
                         std::function<void()> body, const QKeySequence& key = {}) {
        auto* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, handler, body = std::move(body)] { guarded(handler, body); });
        return a;
    };
    auto menu = [this](const char* name, const QString& title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    mnuFile = menu("mnuFile", QStringLiteral("ファイル(&F)"));
    mnuFileNew = action(mnuFile, "mnuFileNew", QStringLiteral("新規作成(&N)"), "mnuFileNew_Click", [this] { fileNew(); },
                        QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuFileOpen = action(mnuFile, "mnuFileOpen", QStringLiteral("開く(&O)..."), "mnuFileOpen_Click",
                         [this] { fileOpen(); }, QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFileSave = action(mnuFile, "mnuFileSave", QStringLiteral("上書き保存(&S)"), "mnuFileSave_Click",
                         [this] { fileSave(); }, QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuFileSaveAs = action(mnuFile, "mnuFileSaveAs", QStringLiteral("名前をつけて保存(&A)..."), "mnuFileSaveAs_Click",
                           [this] { fileSaveAs(); });
    mnuFile->addSeparator();
    mnuFileQuit = action(mnuFile, "mnuFileQuit", QStringLiteral("終了(&X)"), "mnuFileQuit_Click", [this] { close(); });
    // Both save items start disabled; updateFileMenu sets them each time the menu opens and after
    // each refresh.
    mnuFileSave->setEnabled(false);
    mnuFileSaveAs->setEnabled(false);
    connect(mnuFile, &QMenu::aboutToShow, this, [this] { guarded("mnuFile_Click", [this] { updateFileMenu(); }); });

    mnuDevice = menu("mnuDevice", QStringLiteral("機器(&D)"));
    mnuDeviceConfig = action(mnuDevice, "mnuDeviceConfig", QStringLiteral("機器情報の設定(&C)"), "mnuDeviceConfig_Click",
                             [this] { deviceSettings(); });
    mnuDevice->addSeparator();
    mnuDeviceDelete = action(mnuDevice, "mnuDeviceDelete", QStringLiteral("機器の削除(&E)"), "mnuDeviceDelete_Click",
                             [this] {
                                 // Deletes the slot last pressed or selected; with none (-1),
                                 // nothing happens.
                                 if (mSelectedDevice >= 0) DeleteDeviceAt(mSelectedDevice);
                             });
    mnuDevice->addSeparator();
    mnuDeviceTerminal = action(mnuDevice, "mnuDeviceTerminal", QStringLiteral("ターミナル画面(&T)"),
                               "mnuDeviceTerminal_Click", [this] {
                                   // The terminal gets the selected device. showModal returns at
                                   // once when no creator is registered or the creator returns
                                   // null.
                                   if (IDevice* d = selectedDevice()) showModal(MenuWindows::Create(MenuWindows::Kind::Terminal, d));
                               });
    mnuDeviceRemote = action(mnuDevice, "mnuDeviceRemote", QStringLiteral("操作画面(&R)"), "mnuDeviceRemote_Click", [this] {
        if (IDevice* d = selectedDevice()) showModal(d->CreateRemoteForm());
    });
    connect(mnuDevice, &QMenu::aboutToShow, this, [this] { guarded("mnuDevice_Click", [this] { updateDeviceMenu(); }); });

    mnuPlan = menu("mnuPlan", QStringLiteral("計測(&P)"));
    mnuPlanConfig = action(mnuPlan, "mnuPlanConfig", QStringLiteral("計測画面"), "mnuPlanConfig_Click",
                           [this] { openCurrentPlanWindow(); });
    mnuPlanType = mnuPlan->addMenu(QStringLiteral("計測手順選択"));
    mnuPlanType->setObjectName(QStringLiteral("mnuPlanType"));
    for (int i = 0; i < 2; ++i) {
        // An empty object name is given here and replaced with an indexed name just below.
        QAction* item = action(mnuPlanType, "", kPlanCaptions.at(i), "mnuPlanTypeItem_Click", [this, i] { setPlanKind(i); });
        item->setObjectName(QStringLiteral("mnuPlanTypeItem(%1)").arg(i));
        item->setCheckable(true);
        mnuPlanTypeItem[static_cast<size_t>(i)] = item;
    }
    connect(mnuPlan, &QMenu::aboutToShow, this, [this] { guarded("mnuPlan_Click", [this] { updatePlanMenu(); }); });

    mnuTool = menu("mnuTool", QStringLiteral("ツール(&T)"));
    mnuToolTeaching = action(mnuTool, "mnuToolTeaching", QStringLiteral("ティーチング(&C)"), "mnuToolTeaching_Click",
                             [this] { openPlanWindow(MenuWindows::Create(MenuWindows::Kind::Teaching)); });
    mnuToolExcelHelper = action(mnuTool, "mnuToolExcelHelper", QStringLiteral("指示ファイル作成ヘルパー(&S)"),
                                "mnuToolExcelHelper_Click", [this] { StartExcelHelper(ExcelHelperFolders()); });
    mnuToolOpenBook = action(mnuTool, "mnuToolOpenBook", QStringLiteral("指示ファイルを開く(&B)..."),
                             "mnuToolOpenBook_Click", [this] { openInstructionBook(); });
    mnuToolTrafficLog = action(mnuTool, "mnuToolTrafficLog", QStringLiteral("通信ログ(&L)..."), "mnuToolTrafficLog_Click",
                               [] { frmTrafficLog::ShowWindow(); }, frmTrafficLog::Shortcut());
    mnuTool->addSeparator();
    mnuToolOption[0] = action(mnuTool, "", QStringLiteral("駆動オプション(&D)..."), "mnuToolOption_Click",
                              [this] { showModal(MenuWindows::Create(MenuWindows::Kind::DriveOptions)); });
    mnuToolOption[1] = action(mnuTool, "", QStringLiteral("システムオプション(&O)..."), "mnuToolOption_Click",
                              [this] { showModal(MenuWindows::Create(MenuWindows::Kind::SystemOptions)); });
    mnuToolOption[0]->setObjectName(QStringLiteral("mnuToolOption(0)"));
    mnuToolOption[1]->setObjectName(QStringLiteral("mnuToolOption(1)"));
    connect(mnuTool, &QMenu::aboutToShow, this, [this] { guarded("mnuTool_Click", [this] { updateToolMenu(); }); });

    mnuHelp = menu("mnuHelp", QStringLiteral("ヘルプ(&H)"));
    mnuHelpManual = action(mnuHelp, "mnuHelpManual", QStringLiteral("マニュアル(&M)"), "mnuHelpManual_Click",
                           [] { frmManual::ShowWindow(); });
    KeyReference::AddAction(this, mnuHelp, [] { return 0; });
    mnuHelpVersion = action(mnuHelp, "mnuHelpVersion", QStringLiteral("バージョン情報(&V)"), "mnuHelpVersion_Click",
                            [this] { showVersion(); });
}

void frmMain::formLoad() {
    // The configuration in use, its changes and whether it may be written, then the demo's note.
    WindowTitle::Keep(this, [this] {
        // The lambda reads mDemoBanner, so a banner set by SetDemoBanner is kept whenever this
        // title is composed.
        const QString title = WindowTitle::Compose(kTitle, gSystem ? gSystem->CurrentFile() : QString(),
                                                   gSystem && gSystem->IsDirty());
        return mDemoBanner.isEmpty() ? title : title + QStringLiteral(" — ") + mDemoBanner;
    });
    setWindowIcon(Pictures::AppIcon());
    // The device types; one whose controller this build does not contain stays in the list,
    // greyed, so the list reads the same everywhere.
    const QStringList names = registry().SetDeviceNameCombo();
    auto* model = qobject_cast<QStandardItemModel*>(cmbDevices->model());
    for (int i = 0; i < names.size(); ++i) {
        // Each row's data is its own row number, which the activated handler reads back as the
        // list index.
        cmbDevices->addItem(names.at(i), i);
        // Greying needs the combo's QStandardItemModel and assumes that names and DeviceTypes line
        // up by index.
        if (model && !DeviceClassTable::Contains(registry().DeviceTypes().at(i).className))
            model->item(i)->setEnabled(false);
    }
    // The list starts blank, and nothing is selected in the diagram yet.
    cmbDevices->setCurrentIndex(-1);
    mSelectedDevice = mSelectedStageLabel = -1;
    cmdMeasure->setPicture(Pictures::Picture(QStringLiteral("imlConnect"), QStringLiteral("Measre"), kButtonPicture));
    picDevices->imgPC()->setPixmap(Pictures::Picture(QStringLiteral("imlDevice"), QStringLiteral("PC"),
                                                     picDevices->imgPC()->size()));
    setConnectButton(false);
    RefreshDeviceDiagram();
    // With devices loaded, the first slot starts selected so the device menu has a target.
    if (registry().Count() > 0) selectDevice(0);
    RefreshPlanPanel();
}

void frmMain::SetDemoBanner(const QString& text) {
    mDemoBanner = text;
    // The title is set here as well, in the same form as the formLoad lambda, so the banner shows
    // at once. The diagram also shows the banner, hidden when it is empty.
    setWindowTitle(WindowTitle::Compose(kTitle, gSystem ? gSystem->CurrentFile() : QString(),
                                        gSystem && gSystem->IsDirty()) +
                   (text.isEmpty() ? QString() : QStringLiteral(" — ") + text));
    picDevices->demoBanner()->setText(text);
    picDevices->demoBanner()->setVisible(!text.isEmpty());
}

// ---------------------------------------------------------------- diagram

void frmMain::setConnectButton(bool allConnected) {
    PictureButton* b = picDevices->cmdConnectTest();
    // Picture and caption switch together. Both captions keep &C, so Alt+C reaches the button in
    // either state.
    b->setPicture(Pictures::Picture(QStringLiteral("imlConnect"),
                                    allConnected ? QStringLiteral("ConnectOK") : QStringLiteral("ConnectTest"), kConnectPicture));
    b->setText(allConnected ? kConnectedCaption : kConnectTestCaption);
}

void frmMain::setStageLabel(int k, const QString& text) {
    StageLabel* l = picDevices->lblStage(k);
    l->setText(text);
    l->setToolTip(text);
}

void frmMain::RefreshDeviceDiagram() {
    // The stage list is closed first because the label it belongs to may change or disappear.
    hideStageList();
    CDevices& devices = registry();
    bool allConnected = true;
    for (int i = 0; i < DeviceDiagram::kSlots; ++i) {
        // Registry numbers start at 1 and slots at 0, so slot i shows device i + 1.
        IDevice* d = i < devices.Count() ? devices.GetDevice(i + 1) : nullptr;
        // Past the controllers' slots only instruments are drawn: the picture, the name and
        // where it is reached; its key and whether it is ready in the tip.
        if (i >= kDiagramSlots && d && !As<IMeter>(d)) d = nullptr;
        DeviceButton* img = picDevices->imgDevice(i);
        if (!d) {
            img->setIcon(QIcon());
            img->setToolTip(QString());
            img->hide();
            picDevices->lblDevice(i)->clear();
            picDevices->lblDevice2(i)->clear();
            picDevices->setDeviceLines(i, false);
        } else {
            img->setIcon(Pictures::Icon(QStringLiteral("imlDevice"), CDevices::GetDeviceIconKey(d->ClassName())));
            img->setToolTip(As<IMeter>(d) ? QStringLiteral("%1: %2 (%3)").arg(d->Key(), d->Name(),
                                                                            d->Enabled() ? QStringLiteral("接続済み")
                                                                                         : QStringLiteral("未接続"))
                                          : d->Name());
            img->show();
            picDevices->lblDevice(i)->setText(d->Name());
            picDevices->lblDevice2(i)->setText(d->ConnectPort());
            picDevices->setDeviceLines(i, true);
            picDevices->setDeviceLinesConnected(i, d->Enabled());
            // allConnected starts true and turns false for any shown device that is not connected.
            // With no devices, the button shows the connected picture, but it is disabled below.
            if (!d->Enabled()) allConnected = false;
        }
        // Stage labels appear only for a positioner that is also a stage controller. Every other
        // slot empties and hides both of its labels.
        auto* st = d && d->DeviceType() == IDevice::PositionerType ? As<IStageController>(d) : nullptr;
        if (st) {
            const CStagesList* catalogue = devices.GetStagesListObject(d);
            for (int n = 1; n <= 2; ++n) {
                const IAxis* axis = st->Axes(n);
                // Without a catalogue or an axis, the label shows the not-chosen text.
                setStageLabel(2 * i + n - 1, catalogue && axis ? catalogue->GetStageNameByStageID(axis->StageID())
                                                                : CStagesList::kNotChosen);
                picDevices->lblStage(2 * i + n - 1)->show();
            }
            picDevices->setStageLine(i, true);
        } else {
            picDevices->setStageLine(i, false);
            for (int n = 0; n < 2; ++n) {
                setStageLabel(2 * i + n, QString());
                picDevices->lblStage(2 * i + n)->hide();
            }
        }
        img->setChecked(false);
    }
    // The selection is cleared because slot contents may have moved. formLoad and fileOpen select
    // slot 0 again afterwards.
    mSelectedDevice = mSelectedStageLabel = -1;
    // New devices can be registered only while fewer than two exist.
    cmbDevices->setEnabled(devices.Count() < 2);
    picDevices->cmdConnectTest()->setEnabled(devices.Count() > 0);
    setConnectButton(allConnected);
    updateMenus();
}

void frmMain::AddDeviceToDiagram(int listIndex) {
    CDevices& devices = registry();
    // The new device takes slot Count() from before the add. For example, with one device
    // registered it lands in slot 1 as device 2.
    const int slot = devices.Count();
    std::unique_ptr<IDevice> owned = devices.CreateDeviceObjectByListIndex(listIndex);
    IDevice* d = owned.get();
    // The registry takes ownership; d is only borrowed from here on.
    devices.AddDevice(std::move(owned));
    // Only a device that lands in a drawn slot is drawn, and only that slot changes. It is shown
    // as not connected, with the not-chosen text on both stage labels when it is a positioner.
    if (slot < kDiagramSlots) {
        DeviceButton* img = picDevices->imgDevice(slot);
        img->setIcon(Pictures::Icon(QStringLiteral("imlDevice"), CDevices::GetDeviceIconKey(d->ClassName())));
        img->setToolTip(d->Name());
        img->show();
        selectDevice(slot);
        picDevices->lblDevice(slot)->setText(d->Name());
        picDevices->lblDevice2(slot)->setText(d->ConnectPort());
        picDevices->setDeviceLinesConnected(slot, false);
        picDevices->setDeviceLines(slot, true);
        const bool stages = d->DeviceType() == IDevice::PositionerType;
        picDevices->setStageLine(slot, stages);
        for (int n = 0; n < 2; ++n) {
            setStageLabel(2 * slot + n, stages ? CStagesList::kNotChosen : QString());
            picDevices->lblStage(2 * slot + n)->setVisible(stages);
        }
    }
    cmbDevices->setEnabled(devices.Count() < 2);
    // A new device is untested, so the button goes back to the test picture, whatever the others'
    // state.
    setConnectButton(false);
    picDevices->cmdConnectTest()->setEnabled(true);
    updateMenus();
}

void frmMain::ConnectTest() {
    // Re-entering while a test is running returns at once.
    if (mTesting) return;
    BusyCursor busy;
    // blockWhileTesting disables the window and sets mTesting, which also makes guarded drop every
    // handler. The guard undoes both however the block ends. It is declared after busy, so it runs
    // before the cursor is restored.
    const auto unblock = qScopeGuard(blockWhileTesting());
    try {
        CDevices& devices = registry();
        // The overall result of the test decides the button picture.
        setConnectButton(devices.ConnectTestAllDevices());
        // Only slots whose lines are shown are updated; names, ports and stage labels stay as they
        // were.
        for (int i = 0; i < qMin(devices.Count(), int(DeviceDiagram::kSlots)); ++i)
            if (picDevices->deviceLinesVisible(i)) picDevices->setDeviceLinesConnected(i, devices.GetDevice(i + 1)->Enabled());
        updateMenus();
    } catch (...) {
        // A failed test only restores the pointer; the diagram shows what is known.
    }
}

void frmMain::selectDevice(int slot) {
    mSelectedDevice = slot;
    // Checks the slot's picture and unchecks the others; -1 unchecks all of them.
    for (int i = 0; i < DeviceDiagram::kSlots; ++i) picDevices->imgDevice(i)->setChecked(i == slot);
}

IDevice* frmMain::selectedDevice() const {
    // No slot or no registry gives null; the slot is turned into a 1-based registry number.
    if (mSelectedDevice < 0 || !gDevices) return nullptr;
    return gDevices->GetDevice(mSelectedDevice + 1);
}

void frmMain::DeleteDeviceAt(int slot) {
    // Everything is redrawn, which also clears the selection.
    registry().DeleteDevice(slot + 1);
    RefreshDeviceDiagram();
}

// ---------------------------------------------------------------- stage list

void frmMain::showStageList(int k) {
    // Clicking any stage label while the list is open only closes it.
    if (lstStages->isVisible()) {
        hideStageList();
        return;
    }
    mSelectedStageLabel = k;
    // Label k belongs to device k / 2 + 1.
    IDevice* d = registry().GetDevice(k / 2 + 1);
    const CStagesList* catalogue = d ? registry().GetStagesListObject(d) : nullptr;
    if (!catalogue) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    lstStages->clear();
    lstStages->addItems(catalogue->SetStageNameList());
    // The current stage is highlighted so that the keys start from it.
    int current = -1;
    // The search starts at catalogue row 1. An axis with no stage ID, or with one not found from
    // that row on, leaves the row at -1 and nothing highlighted.
    if (auto* st = As<IStageController>(d))
        if (const IAxis* axis = st->Axes(k % 2 + 1); axis && !axis->StageID().isEmpty())
            for (int i = 1; i < catalogue->count() && current < 0; ++i)
                if (catalogue->entry(i).StageID == axis->StageID()) current = i;
    lstStages->setCurrentRow(current);

    // The list is placed at the label's left edge, in central-widget coordinates.
    QWidget* area = centralWidget();
    const StageLabel* label = picDevices->lblStage(k);
    const QPoint at = label->mapTo(area, QPoint(0, 0));
    const int frame = 2 * lstStages->frameWidth();
    // It is at most ten rows tall. For example, 20 names with a row height of 16 and a frame width
    // of 1 give 10 × 16 + 2 = 162, plus a scroll bar in the width.
    const int rows = qMin(lstStages->count(), kStageListRows);
    const int rowHeight = qMax(1, lstStages->sizeHintForRow(0));
    const int height = rows * rowHeight + frame;
    const int scroll = lstStages->count() > rows ? lstStages->verticalScrollBar()->sizeHint().width() : 0;
    const int textWidth = lstStages->fontMetrics().horizontalAdvance(catalogue->GetLongestStageName());
    // It is as wide as 1.1 times the longest name plus frame and scroll bar, or the label if that
    // is wider. The next line cuts it short of the window's right edge.
    int width = qMax(qCeil(1.1 * textWidth) + frame + scroll, label->width());
    width = qMin(width, area->width() - at.x() - 2);
    // The lower labels open upwards.
    int y = k > 4 ? at.y() - height : at.y() + label->height();
    // After the up-or-down choice, the list is kept inside the central widget. It is pinned to the
    // top when taller than the space.
    y = qBound(0, y, qMax(0, area->height() - height));
    lstStages->setGeometry(at.x(), y, width, height);
    lstStages->show();
    lstStages->raise();
    // Focus goes to the list so that the arrow keys, Esc and Enter work on it at once.
    lstStages->setFocus();
}

void frmMain::hideStageList() {
    if (lstStages->isVisible()) lstStages->hide();
}

void frmMain::chooseStage(int row) {
    // The label index is read before the list is hidden.
    const int k = mSelectedStageLabel;
    hideStageList();
    // No label or no row does nothing beyond closing the list.
    if (k < 0 || row < 0) return;
    const int slot = k / 2;
    IDevice* d = registry().GetDevice(slot + 1);
    auto* st = As<IStageController>(d);
    const CStagesList* catalogue = d ? registry().GetStagesListObject(d) : nullptr;
    if (!st || !catalogue) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    // The labels start from their current texts, so Apply changes only what it touches. They are
    // written back only when Apply returns true.
    StageChoice::Labels labels{picDevices->lblStage(2 * slot)->text(), picDevices->lblStage(2 * slot + 1)->text()};
    if (StageChoice::Apply(*catalogue, *st, k % 2 + 1, row, labels)) {
        setStageLabel(2 * slot, labels[0]);
        setStageLabel(2 * slot + 1, labels[1]);
    }
    updateMenus();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the stage list are taken. Esc closes the list without a choice, and
    // Return or Enter chooses the current row as a click would. Everything else goes on to the
    // base class.
    if (watched == lstStages && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            hideStageList();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded("lstStages_Click", [this] { chooseStage(lstStages->currentRow()); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- plans

int frmMain::GetPlanTypeIndex() const {
    const IPlan* plan = gSystem ? gSystem->GetCurrentPlan() : nullptr;
    if (!plan) return -1;
    // CPlanXY maps to radio index 1 and any other class to 0; no system or no plan gives -1.
    return plan->ClassName() == QLatin1String("CPlanXY") ? 1 : 0;
}

void frmMain::RefreshPlanPanel() {
    const int index = GetPlanTypeIndex();
    {
        // mflgUpdating is held only while the buttons change, and the scope guard clears it even
        // when a call throws.
        mflgUpdating = true;
        const auto done = qScopeGuard([this] { mflgUpdating = false; });
        if (index < 0) {
            // An exclusive group does not let all of its buttons be unchecked, so exclusivity is
            // lifted for the moment.
            optPlanTypeGroup->setExclusive(false);
            for (QRadioButton* opt : optPlanType) opt->setChecked(false);
            optPlanTypeGroup->setExclusive(true);
        } else {
            optPlanType.at(static_cast<size_t>(index))->setChecked(true);
        }
    }
    const IPlan* plan = sys().GetCurrentPlan();
    txtPlanInfo->setPlainText(plan ? displayText(plan->PlanInfo()) : QString());
    cmdMeasure->setEnabled(plan != nullptr);
    refreshFileLabel();
    updateMenus();
}

void frmMain::setPlanKind(int index) {
    // The index selects the class in kPlanClasses at the same position as its caption in
    // kPlanCaptions.
    sys().SetCurrentPlanByClassName(kPlanClasses.at(index));
    RefreshPlanPanel();
}

void frmMain::refreshFileLabel() {
    const QString file = gSystem ? gSystem->CurrentFile() : QString();
    // An empty file name shows the new-configuration text; the tool tip holds the bare path.
    lblConfigFileName->setText(kFileLabelPrefix + (file.isEmpty() ? kNewConfig : file));
    lblConfigFileName->setToolTip(file);
}

// The current plan's window; a plan whose window this build does not contain yet says so.
void frmMain::openCurrentPlanWindow() {
    const IPlan* plan = sys().GetCurrentPlan();
    if (!plan) return;
    // A plan without a window of its own gets only the message, and the main window stays as it
    // is.
    if (!WindowFactory::HasPlanForm(plan)) {
        Desktop().messageBox(plan->Name() + kPlanWindowMissing, IDesktop::Buttons::Ok, IDesktop::Icon::Information);
        return;
    }
    openPlanWindow(sys().CreateCurrentPlanForm());
}

// A plan or teaching window: modeless, with the main window minimised and disabled until the
// window is gone.
void frmMain::openPlanWindow(QWidget* window) {
    if (!window) return;
    try {
        // Delete-on-close makes closing destroy the window, which fires destroyed and restores the
        // main window.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // A window that is not top-level becomes its own window, so that minimising the main
        // window does not take it along.
        if (!window->isWindow()) window->setParent(nullptr, window->windowFlags() | Qt::Window);
        // closeEvent checks mPlanWindow to decide whether runs must be stopped before closing.
        mPlanWindow = window;
        // The connection is tied to this window, so the lambda is dropped if the main window goes
        // first.
        connect(window, &QObject::destroyed, this, [this] {
            setEnabled(true);
            showNormal();
            activateWindow();
            RefreshPlanPanel();
        });
        window->show();
        setEnabled(false);
        showMinimized();
    } catch (...) {
        setEnabled(true);
        showNormal();
        throw;
    }
}

// ---------------------------------------------------------------- menus

void frmMain::updateFileMenu() {
    const bool haveFile = gSystem && !gSystem->CurrentFile().isEmpty();
    mnuFileSave->setEnabled(haveFile);
    // Save needs a file name. Save As is also offered for unsaved changes that have no file yet.
    mnuFileSaveAs->setEnabled(haveFile || (gSystem && gSystem->IsDirty()));
}

void frmMain::updateDeviceMenu() {
    // A disabled item says why, in its tip (the menu shows tips) and as its status tip.
    auto explain = [](QAction* a, const QString& why) {
        a->setEnabled(why.isEmpty());
        a->setStatusTip(why);
        // An enabled item's tip is its caption without the mnemonic '&'.
        a->setToolTip(why.isEmpty() ? QString(a->text()).remove(QLatin1Char('&')) : why);
    };
    // A menu hides its actions' tool tips unless told to show them.
    mnuDevice->setToolTipsVisible(true);
    IDevice* d = selectedDevice();
    // Without a selected device, all four items share one explanation, which depends on whether
    // any device is registered.
    if (!d) {
        const QString why = registry().Count() > 0
                                ? QStringLiteral("機器の図でコントローラをクリックして選ぶと使えます。")
                                : QStringLiteral("機器が登録されていません。「機器を登録する」から登録してください。");
        for (QAction* a : {mnuDeviceConfig, mnuDeviceDelete, mnuDeviceTerminal, mnuDeviceRemote}) explain(a, why);
        return;
    }
    const QString notConnected =
        QStringLiteral("%1 は接続されていません。接続テストで接続すると使えます。").arg(ModDevice::GetDeviceLabel(d));
    // Windows that this build does not contain keep their items disabled.
    explain(mnuDeviceConfig, !d->HaveDetailSetting() || !WindowFactory::HasDetailForm(d)
                                 ? QStringLiteral("この機器には設定画面がありません。")
                                 : QString());
    // The terminal checks the connection before the window's availability, so an unconnected
    // device reports the connection.
    explain(mnuDeviceTerminal, !d->Enabled() ? notConnected
                               : !MenuWindows::Has(MenuWindows::Kind::Terminal)
                                   ? QStringLiteral("ターミナル画面はありません。")
                                   : QString());
    // The operation window checks its availability before the connection, so a device without one
    // never shows the connection message.
    explain(mnuDeviceRemote, !d->HaveRemoteMode() || !WindowFactory::HasRemoteForm(d)
                                 ? QStringLiteral("この機器には操作画面がありません。")
                             : !d->Enabled() ? notConnected
                                             : QString());
    // Deleting needs only a registered device; the selection was already checked above.
    explain(mnuDeviceDelete, registry().Count() > 0 ? QString() : QStringLiteral("機器が登録されていません。"));
}

void frmMain::updatePlanMenu() {
    const int index = GetPlanTypeIndex();
    // The item matching the current plan is checked; with no plan (-1), none is.
    for (int i = 0; i < 2; ++i) mnuPlanTypeItem.at(static_cast<size_t>(i))->setChecked(i == index);
    const IPlan* plan = gSystem ? gSystem->GetCurrentPlan() : nullptr;
    mnuPlanConfig->setEnabled(plan != nullptr);
}

void frmMain::updateToolMenu() {
    // Each item follows whether its window kind is registered in MenuWindows.
    mnuToolTeaching->setEnabled(MenuWindows::Has(MenuWindows::Kind::Teaching));
    mnuToolOption[0]->setEnabled(MenuWindows::Has(MenuWindows::Kind::DriveOptions));
    mnuToolOption[1]->setEnabled(MenuWindows::Has(MenuWindows::Kind::SystemOptions));
}

void frmMain::updateMenus() {
    updateFileMenu();
    updateDeviceMenu();
    updatePlanMenu();
    updateToolMenu();
}

// ---------------------------------------------------------------- files

bool frmMain::saveChangesFirst() {
    // True means the caller may drop the current work: nothing was unsaved, it was saved now, or
    // the operator chose No. Cancel and any other answer return false.
    if (!sys().IsDirty()) return true;
    switch (ModCommon::AskSaveChanges()) {
    case IDesktop::Answer::Yes:
        fileSave();
        // A save that did not happen (dialog cancelled, write failed) keeps the work open.
        return !sys().IsDirty();
    case IDesktop::Answer::No: return true;
    default: return false;
    }
}

void frmMain::fileNew() {
    if (!saveChangesFirst()) return;
    sys().LoadTemplateConfigFile();
    RefreshDeviceDiagram();
    RefreshPlanPanel();
}

void frmMain::fileOpen() {
    if (!saveChangesFirst()) return;
    const QString name = ModSystem::GetConfigFileName(mDlgFile, 0);
    // An empty name stops the open with nothing changed.
    if (name.isEmpty()) return;
    {
        BusyCursor busy;
        // The window is blocked as during a connection test, so no handler runs while the file
        // loads. Both the block and the busy cursor end before the refreshes below.
        const auto unblock = qScopeGuard(blockWhileTesting());
        // The result shows in the diagram and the file label.
        sys().LoadFromFile(name);
        // The loaded configuration decides whether its devices are tested right away.
        if (sys().ConnectTestInLoading()) registry().ConnectTestAllDevices();
    }
    RefreshDeviceDiagram();
    // As in formLoad, the first slot is selected after the redraw cleared the selection.
    if (registry().Count() > 0) selectDevice(0);
    RefreshPlanPanel();
}

void frmMain::fileSave() {
    // A configuration without a file name goes to Save As.
    if (sys().CurrentFile().isEmpty()) {
        fileSaveAs();
        return;
    }
    saveTo(sys().CurrentFile());
}

void frmMain::fileSaveAs() {
    const QString name = ModSystem::GetConfigFileName(mDlgFile, 1);
    if (name.isEmpty()) return;
    saveTo(name);
}

void frmMain::saveTo(const QString& fileName) {
    // A save that failed says why, as the plan windows do: the file on disk is the old one.
    if (!sys().SaveToFile(fileName))
        Desktop().messageBox(sys().ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    // The plan panel, file label and menus are refreshed whether or not the save worked.
    RefreshPlanPanel();
}

std::function<void()> frmMain::blockWhileTesting() {
    // Returns the undo as a function for qScopeGuard, so each caller pairs the block with its
    // release.
    mTesting = true;
    setEnabled(false);
    return [this] {
        mTesting = false;
        setEnabled(true);
    };
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The questions of a close that stopped the runs first were answered: it goes through.
    if (mCloseAgreed) {
        event->accept();
        return;
    }
    // Closing waits for a running connection test; a failing question keeps the window.
    bool close = false;
    // guarded returns at once during a connection test, leaving close false, so the close is
    // ignored.
    guarded("Form_QueryUnload", [this, &close] {
        hideStageList();
        // A close under way asks its questions once the runs have unwound.
        if (mCloseUnderWay) return;
        // A plan or teaching window may be driving the axes from inside one of its handlers.
        if (mPlanWindow) {
            stopRunsThenClose();
            return;
        }
        // closeOpenBooks runs only after the save question lets the close go on.
        close = saveChangesFirst() && closeOpenBooks();
    });
    // close stays false on every early return, so the event is ignored. A deferred close comes
    // back through mCloseAgreed.
    if (close) event->accept();
    else event->ignore();
}

void frmMain::stopRunsThenClose() {
    // mCloseUnderWay makes further close attempts do nothing until finishClose clears it.
    mCloseUnderWay = true;
    // The problems of stopping are collected now and reported only once the application is idle,
    // in finishClose.
    const QStringList problems = CloseDuringRun::StopEverything();
    CloseDuringRun::WhenIdle(this, [this, problems] { finishClose(problems); });
}

void frmMain::finishClose(const QStringList& stopProblems) {
    bool agreed = false;
    guarded("Form_QueryUnload", [this, &stopProblems, &agreed] {
        StopAllKeys::ReportProblems(stopProblems);
        agreed = saveChangesFirst() && closeOpenBooks();
    });
    // The flag and Termination's close state end whether or not the operator agreed.
    mCloseUnderWay = false;
    Termination::EndClose();
    // Cancelled: the application stays open, the axes stopped and the run ended.
    if (!agreed) return;
    // This lets the close below pass closeEvent without asking again.
    mCloseAgreed = true;
    close();
    // The plan and run windows would keep the application running: it ends as on a stop signal
    // (every event loop left, the axes stopped again by the shutdown, kvt.ini written).
    Termination::Request();
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // On each activation, such as a return from a plan window, the stage list is closed and the
    // plan panel reloaded, since the plan may have changed meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guarded("Form_Activate", [this] {
            hideStageList();
            RefreshPlanPanel();
        });
}

// ---------------------------------------------------------------- devices and tools

void frmMain::showModal(QWidget* window) { ModalWindow::Show(this, window); }

void frmMain::deviceSettings() {
    IDevice* d = selectedDevice();
    // Without a selection, or for a device with no detail settings, nothing happens.
    if (!d || !d->HaveDetailSetting()) return;
    QWidget* w = d->CreateDetailForm();
    if (!w) return;
    showModal(w);
    // After the settings window closes, the registry re-checks connections and the diagram is
    // redrawn, which clears the selection.
    registry().CheckConnection();
    RefreshDeviceDiagram();
}

QString frmMain::FindExcelHelper(const QStringList& folders) {
    // Folders are tried in order, and within each the bare name before the .exe name. The first
    // executable file found wins, and its absolute path is returned; none gives an empty string.
    for (const QString& folder : folders)
        for (const QString& name : {QStringLiteral("ExcelHelper"), QStringLiteral("ExcelHelper.exe")}) {
            const QFileInfo f(ModCommon::JoinPath(folder, name));
            if (f.isFile() && f.isExecutable()) return f.absoluteFilePath();
        }
    return {};
}

QStringList frmMain::ExcelHelperFolders() {
    QStringList folders{ModSystem::AppPath()};
    const QString beside = QCoreApplication::applicationDirPath();
    // The executable's folder is added only when it resolves to a different directory from the
    // application path. Two paths that both fail to resolve compare equal.
    if (QFileInfo(beside).canonicalFilePath() != QFileInfo(folders.first()).canonicalFilePath()) folders << beside;
    return folders;
}

void frmMain::StartExcelHelper(const QStringList& folders) {
    const QString program = FindExcelHelper(folders);
    // Without a helper, the operator is told and nothing is started.
    if (program.isEmpty()) {
        Desktop().messageBox(kExcelHelperMissing, IDesktop::Buttons::Ok, IDesktop::Icon::Error);
        return;
    }
    // Started directly, without a shell, in the application folder.
    if (!QProcess::startDetached(program, {}, ModSystem::AppPath()))
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" ") + program);
}

void frmMain::openInstructionBook() {
    IDesktop::FileDialog dlg;
    // The last book is passed in, and it is replaced only after a book opens.
    const QString file = ModPlan::GetSijiFileName(dlg, mLastBook);
    if (file.isEmpty()) return;
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    CWorkbook* book = nullptr;
    try {
        book = ModExcelDisplay::OpenExcelBook(app, file);
    } catch (const VbError& e) {
        // A book that cannot be read is the operator's input, not a fault of the program.
        Desktop().messageBox(e.description(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return;
    }
    // Only a book that opened becomes mLastBook.
    mLastBook = file;
    app->ActivateWorkbook(book);
    app->SetVisible(true);
}

bool frmMain::closeOpenBooks() {
    // Books opened from here go with the application: a changed one is asked about first, and
    // Cancel keeps everything open.
    return ModExcelDisplay::GetExcelApplication()->Quit();
}

QString frmMain::VersionText() {
    // For example, with no version defined the text is the title, a \r\n break, then "Version
    // 0.0.0" followed by four spaces.
    return kTitle + QStringLiteral("\r\nVersion ") + QString::number(TRELVO_VERSION_MAJOR) + QLatin1Char('.') +
           QString::number(TRELVO_VERSION_MINOR) + QLatin1Char('.') + QString::number(TRELVO_VERSION_PATCH) +
           QStringLiteral("    ");
}

int frmMain::CaptionWidth(const QString& caption) {
    // Title bars draw their caption in a bold font beside the window menu and three buttons.
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // For example, a caption 90 pixels wide in a font with a line height of 15 gives 90 + 6 × 15 +
    // 40 = 220.
    return fm.horizontalAdvance(caption) + 6 * fm.height() + 40;
}

void frmMain::showVersion() {
    const QString caption = QStringLiteral("バージョン情報");
    QMessageBox box(QMessageBox::Information, caption, displayText(VersionText()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("frmVersion"));
    // The box is as narrow as its two short lines; a window manager then cut its caption short.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

void frmMain::guarded(const char* handler, const std::function<void()>& body) {
    // Every handler is dropped, not queued, while a connection test or file load holds mTesting.
    if (mTesting) return;
    ModCommon::RunHandler(QStringLiteral("frmMain ") + QString::fromLatin1(handler), body);
}
