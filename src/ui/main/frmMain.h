#pragma once

#include "app/IDesktop.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>

class DeviceDiagram;
class IDevice;
class PictureButton;
class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The application's home window: the device diagram on the left (the PC, the registered devices
// with their ports and connection state, and the stage type of each controller axis), the device
// type list and the plan kind on the right, and the menus for configuration files, devices, plans
// and tools. Closing it ends the application; while a plan or teaching window is open (a run may
// be driving the axes), every axis is stopped and the run ended before its questions are asked.
//
// The window shows and forwards: every command goes to gSystem / gDevices, and the window draws
// what they hold afterwards.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Connection test of every device: at start-up (after the window is drawn) and from the
    // connection button. Shows the busy pointer while it runs.
    void ConnectTest();

    // A note that the devices are simulated, shown in the caption and across the diagram; an
    // empty text removes it.
    void SetDemoBanner(const QString& text);
    QString DemoBanner() const { return mDemoBanner; }

    // Slot (0, 1) of the device chosen in the diagram, −1 for none.
    int SelectedDevice() const { return mSelectedDevice; }
    // Index (0..9) of the stage label whose list was opened last, −1 for none.
    int SelectedStageLabel() const { return mSelectedStageLabel; }

    // The instruction-file tool in the first of `folders` that has it: "ExcelHelper" or
    // "ExcelHelper.exe", whichever is an executable file (in that order); empty when none has.
    static QString FindExcelHelper(const QStringList& folders);
    // Where the tool is looked for: the application folder, then the folder of the running
    // executable, where the build puts the tool beside it (the demo and --app-dir take the
    // application folder elsewhere).
    static QStringList ExcelHelperFolders();
    // Starts the tool found in `folders` (ツール → 指示ファイル作成ヘルパー: ExcelHelperFolders), in
    // the application folder; the error box when none has it. Raises VbError when it cannot start.
    void StartExcelHelper(const QStringList& folders);
    // The text of the version box: the title, CR LF, "Version major.minor.revision" and four blanks.
    static QString VersionText();
    // The least width of a small box whose caption must show whole in its title bar.
    static int CaptionWidth(const QString& caption);

    static inline const QString kTitle = QStringLiteral("Trelvo");
    // After the plan's display name.
    static inline const QString kPlanWindowMissing = QStringLiteral("の計測画面は、まだ用意されていません。");
    static inline const QString kExcelHelperMissing = QStringLiteral("ExcelHelper.exe が見つかりません。");

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void formLoad();

    // The diagram, from the registry: the first two devices with their lines, ports, names
    // and stage labels; the connection button; the device type list.
    void RefreshDeviceDiagram();
    // Registers a device of type `listIndex` and shows it in the next slot.
    void AddDeviceToDiagram(int listIndex);
    // The plan option buttons, the plan description, the measure button and the file label.
    void RefreshPlanPanel();
    int GetPlanTypeIndex() const;
    void DeleteDeviceAt(int slot);

    void setConnectButton(bool allConnected);
    void setStageLabel(int k, const QString& text);
    void selectDevice(int slot);
    IDevice* selectedDevice() const;
    void showStageList(int k);
    void chooseStage(int row);
    void hideStageList();
    void setPlanKind(int index);
    void refreshFileLabel();

    // Menu enabling, run when a menu opens and after every refresh.
    void updateFileMenu();
    void updateDeviceMenu();
    void updatePlanMenu();
    void updateToolMenu();
    void updateMenus();

    // The save question before the configuration is replaced or the window closes. False when
    // the operator cancelled, or chose to save and the save did not happen.
    bool saveChangesFirst();
    // A close while a plan or teaching window is open: every axis stopped and the runs ended
    // first, the questions once the runs have unwound (CloseDuringRun.h).
    void stopRunsThenClose();
    void finishClose(const QStringList& stopProblems);

    void fileNew();
    void fileOpen();
    void fileSave();
    void fileSaveAs();
    void saveTo(const QString& fileName);
    // Blocks the window and every handler; the returned function unblocks them (for qScopeGuard).
    std::function<void()> blockWhileTesting();
    void openCurrentPlanWindow();
    void openPlanWindow(QWidget* window);
    void showModal(QWidget* window);
    void deviceSettings();
    void openInstructionBook();
    bool closeOpenBooks();
    void showVersion();

    // Runs a command handler: an unexpected error shows the error report box labelled
    // "frmMain <handler>", and the window stays usable.
    void guarded(const char* handler, const std::function<void()>& body);

    int mSelectedDevice = -1;
    int mSelectedStageLabel = -1;
    bool mflgUpdating = false;
    // While devices are tested their tests let window messages run; nothing the operator does may
    // act meanwhile (a new configuration would delete the device under test).
    bool mTesting = false;
    QString mDemoBanner;
    // The plan or teaching window while it is open (this window is disabled meanwhile).
    QPointer<QWidget> mPlanWindow;
    // A close that stopped the runs waits for them to unwind before it asks its questions.
    bool mCloseUnderWay = false;
    // Its questions were answered: the close goes through.
    bool mCloseAgreed = false;
    // The instruction book opened last from the tool menu: the next dialog starts there.
    QString mLastBook;
    IDesktop::FileDialog mDlgFile;

    QLabel* lblConfigFileName = nullptr;
    DeviceDiagram* picDevices = nullptr;
    QListWidget* lstStages = nullptr;
    QFrame* fraDevices = nullptr;
    QComboBox* cmbDevices = nullptr;
    QFrame* fraPlanType = nullptr;
    QButtonGroup* optPlanTypeGroup = nullptr;
    std::array<QRadioButton*, 2> optPlanType{};
    QPlainTextEdit* txtPlanInfo = nullptr;
    PictureButton* cmdMeasure = nullptr;
    QPushButton* cmdQuit = nullptr;
    QPushButton* cmdStopAll = nullptr;

    QMenu* mnuFile = nullptr;
    QAction* mnuFileNew = nullptr;
    QAction* mnuFileOpen = nullptr;
    QAction* mnuFileSave = nullptr;
    QAction* mnuFileSaveAs = nullptr;
    QAction* mnuFileQuit = nullptr;
    QMenu* mnuDevice = nullptr;
    QAction* mnuDeviceConfig = nullptr;
    QAction* mnuDeviceDelete = nullptr;
    QAction* mnuDeviceTerminal = nullptr;
    QAction* mnuDeviceRemote = nullptr;
    QMenu* mnuPlan = nullptr;
    QAction* mnuPlanConfig = nullptr;
    QMenu* mnuPlanType = nullptr;
    std::array<QAction*, 2> mnuPlanTypeItem{};
    QMenu* mnuTool = nullptr;
    QAction* mnuToolTeaching = nullptr;
    QAction* mnuToolExcelHelper = nullptr;
    QAction* mnuToolOpenBook = nullptr;
    QAction* mnuToolTrafficLog = nullptr;
    std::array<QAction*, 2> mnuToolOption{};
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpManual = nullptr;
    QAction* mnuHelpVersion = nullptr;
};
