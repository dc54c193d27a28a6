/*
 * Settings dialog of a two-axis serial controller: port and device path, delimiter, both
 * time-outs, line parameters and, for each axis, its speed table, amount per pulse, unit, origin
 * direction and, for some families, a division count. The constructor lays the controls out in
 * twips from the Family description, then load copies the device's values into the controls and
 * into one AxisCopy per axis. Only one axis is shown at a time: a tab switch checks the shown axis
 * and stores it into its copy before showing the other. apply checks everything, then writes the
 * copies and the line settings to the device. mFilling counts nested fills so that controls set by
 * code do not mark the window changed.
 */
#include "frmSerialControllerSettings.h"

#include "CSerialController.h"
#include "IDevice.h"
#include "ModDevice.h"
#include "app/GridCellEditor.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/Twips.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "serial/CComPorts.h"
#include "serial/SerialPortList.h"
#include "serial/frmComPort.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

using ModCommonWidgets::CheckGridCell;
using ModCommonWidgets::CheckInputControl;
using ModCommonWidgets::SelectComboItemByText;

namespace {

using Twips::px;

constexpr int kClientWidth = 8160;
constexpr int kMargin = 120;
constexpr int kRowPitch = 420;
constexpr int kControlHeight = 360;
constexpr int kLabelWidth = 2160;
// Fields start right of the label column, at 120 + 2160 = 2280 twips.
constexpr int kFieldLeft = kMargin + kLabelWidth;
constexpr int kValueColumnWidth = 1800;
constexpr int kGridRowHeight = 300;
constexpr int kButtonWidth = 1200;
constexpr int kButtonHeight = 390;

// The acceleration-time range message; it matches the 0..1000 check in checkShownAxis.
const QString kRateRange = QStringLiteral("設定可能な値は、0～1,000です。");
const QString kSlowAboveFast = QStringLiteral("最小速度は最大速度以下でなければなりません。");
const QStringList kColumnHeaders = {QStringLiteral("最小速度(pps) "), QStringLiteral("最大速度(pps) "),
                                    QStringLiteral("加減速時間(msec) ")};
// The division counts offered. checkDivisionCounts refuses an axis copy whose count is not one of
// these.
const QStringList kDivisionCounts = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("10")};

// The device path list: offers the serial devices present whenever it opens.
class DevicePathCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Refilling keeps what is typed: the text is saved, signals are blocked while the list is
    // cleared and filled (so editTextChanged does not mark a change), an exact case-sensitive
    // match is selected, or none (index -1), and the text is put back.
    void refill() {
        const QString text = currentText();
        const QSignalBlocker block(this);
        clear();
        addItems(SerialPortList::PresentDevices());
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        setEditText(text);
    }
    // The list is refilled on every opening, so a device that appears while the window is open is
    // offered.
    void showPopup() override {
        refill();
        QComboBox::showPopup();
    }
};

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}

} // namespace

frmSerialControllerSettings::frmSerialControllerSettings(const Family& family, CSerialController* device,
                                                         QWidget* parent)
    : SaveQuestionDialog(family.formName + QLatin1Char(' '), parent), mobjDevice(device), mFamily(family) {
    setObjectName(family.formName);
    setWindowTitle(family.caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(ModCommonWidgets::SettingsFormFont());
    buildControls();
    // load runs under guarded like every handler, so an error while loading is reported rather
    // than leaving the constructor.
    guarded("Form_Load", [this] { load(); });
}

frmSerialControllerSettings::~frmSerialControllerSettings() { mobjDevice = nullptr; }

// ---- layout ------------------------------------------------------------------------------------

void frmSerialControllerSettings::buildControls() {
    // Four rows 420 twips apart: 120, 540, 960 and 1380.
    const int row1 = kMargin, row2 = row1 + kRowPitch, row3 = row2 + kRowPitch, row4 = row3 + kRowPitch;

    // Port, device path, line settings.
    lblPort = makeLabel(this, QStringLiteral("Label1(13)"), QStringLiteral("接続先 "),
                        Twips::rect(kMargin, row1, kLabelWidth, kControlHeight));
    cmbDeviceConnect = new QComboBox(this);
    cmbDeviceConnect->setObjectName(QStringLiteral("cmbDeviceConnect"));
    cmbDeviceConnect->setGeometry(Twips::rect(kFieldLeft, row1, 1140, kControlHeight));
    lblDevicePath = makeLabel(this, QStringLiteral("lblDevicePath"), QStringLiteral("デバイス "),
                              Twips::rect(3540, row1, 960, kControlHeight));
    cmbDevicePath = new DevicePathCombo(this);
    cmbDevicePath->setObjectName(QStringLiteral("cmbDevicePath"));
    cmbDevicePath->setEditable(true);
    cmbDevicePath->setInsertPolicy(QComboBox::NoInsert);
    // Completion offers, it never finishes a path on its own: "/dev/ttyS1" must not become "/dev/ttyS10".
    cmbDevicePath->completer()->setCompletionMode(QCompleter::PopupCompletion);
    cmbDevicePath->completer()->setCaseSensitivity(Qt::CaseSensitive);
    cmbDevicePath->setGeometry(Twips::rect(4500, row1, kClientWidth - kMargin - 4500, kControlHeight));
    cmbDevicePath->view()->setMinimumWidth(px(6000));

    lblConnectDetail = makeLabel(this, QStringLiteral("lblConnectDetail"), QString(),
                                 Twips::rect(3540, row2, 4020, row4 + kControlHeight - row2));
    lblConnectDetail->setFrameShape(QFrame::Panel);
    lblConnectDetail->setFrameShadow(QFrame::Sunken);
    lblConnectDetail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblConnectDetail->setIndent(px(60));
    cmdConnectDetail = new QPushButton(QStringLiteral("..."), this);
    cmdConnectDetail->setObjectName(QStringLiteral("cmdConnectDetail"));
    // No button of this window is pressed by Enter in a box: the window has no default button.
    cmdConnectDetail->setAutoDefault(false);
    cmdConnectDetail->setGeometry(Twips::rect(7620, row2, kClientWidth - kMargin - 7620, kControlHeight));

    // Delimiter and time-outs.
    lblDelimiter = makeLabel(this, QStringLiteral("Label1(0)"), QStringLiteral("デリミタ "),
                             Twips::rect(kMargin, row2, kLabelWidth, kControlHeight));
    cmbDelimiter = new QComboBox(this);
    cmbDelimiter->setObjectName(QStringLiteral("cmbDelimiter"));
    cmbDelimiter->setGeometry(Twips::rect(kFieldLeft, row2, 1140, kControlHeight));
    lblTimeOut = makeLabel(this, QStringLiteral("Label1(1)"), QStringLiteral("命令タイムアウト "),
                           Twips::rect(kMargin, row3, kLabelWidth, kControlHeight));
    txtTimeOut = new QLineEdit(this);
    txtTimeOut->setObjectName(QStringLiteral("txtTimeOut"));
    txtTimeOut->setGeometry(Twips::rect(kFieldLeft, row3, 780, kControlHeight));
    lblTimeOutUnit = makeLabel(this, QStringLiteral("lblTimeOutUnit"), QStringLiteral("秒"),
                               Twips::rect(kFieldLeft + 840, row3, 360, kControlHeight));
    lblStopTimeOutCaption = makeLabel(this, QStringLiteral("Label1(2)"), QStringLiteral("停止確認タイムアウト "),
                                      Twips::rect(kMargin, row4, kLabelWidth, kControlHeight));
    txtStopTimeOut = new QLineEdit(this);
    txtStopTimeOut->setObjectName(QStringLiteral("txtStopTimeOut"));
    txtStopTimeOut->setGeometry(Twips::rect(kFieldLeft, row4, 780, kControlHeight));
    lblStopTimeOut = makeLabel(this, QStringLiteral("lblStopTimeOut"), QStringLiteral("秒"),
                               Twips::rect(kFieldLeft + 840, row4, 360, kControlHeight));
    for (QLineEdit* box : {txtTimeOut, txtStopTimeOut}) {
        box->setAlignment(Qt::AlignRight);
        ModCommonWidgets::InstallBoxBehaviour(box, 3, 5);
    }

    // The axis tabs; the controls of the shown axis lie on the tab page, as the older window had them.
    const int tabTop = row4 + kControlHeight + kMargin;
    tbsTarget = new QTabWidget(this);
    tbsTarget->setObjectName(QStringLiteral("tbsTarget"));
    // Exactly two tabs: tab index a shows mAxisCopy[a], which holds the device's axis(a + 1).
    tbsTarget->addTab(new QWidget, QStringLiteral("X軸"));
    tbsTarget->addTab(new QWidget, QStringLiteral("Y軸"));
    tbsTarget->setFocusPolicy(Qt::TabFocus);
    // The page starts below the tab bar as this system draws it.
    const int tabBarTwips = tbsTarget->tabBar()->sizeHint().height() * Twips::kPerPixel;
    const int pageTop = tabTop + tabBarTwips;
    const int pageLeft = kMargin;

    // Three columns per row: minimum speed, maximum speed and acceleration time; row r shows speed
    // level firstSpeedLevel + r.
    msgSpeedSetting = new QTableWidget(rows(), kColumns, this);
    msgSpeedSetting->setObjectName(QStringLiteral("msgSpeedSetting"));
    msgSpeedSetting->setHorizontalHeaderLabels(kColumnHeaders);
    msgSpeedSetting->setVerticalHeaderLabels(mFamily.rowHeaders);
    msgSpeedSetting->setCornerButtonEnabled(false);
    msgSpeedSetting->setSelectionMode(QAbstractItemView::SingleSelection);
    msgSpeedSetting->setSelectionBehavior(QAbstractItemView::SelectItems);
    msgSpeedSetting->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without scroll bars, the grid is sized below to show every row and column at once.
    msgSpeedSetting->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* top = msgSpeedSetting->horizontalHeader();
    QHeaderView* side = msgSpeedSetting->verticalHeader();
    top->setSectionResizeMode(QHeaderView::Fixed);
    side->setSectionResizeMode(QHeaderView::Fixed);
    top->setSectionsClickable(false);
    side->setSectionsClickable(false);
    top->setMinimumSectionSize(1);
    side->setMinimumSectionSize(1);
    top->setDefaultSectionSize(px(kValueColumnWidth));
    side->setDefaultSectionSize(px(kGridRowHeight));
    // The header row is as tall as a data row, so the grid is rows() + 1 rows high.
    top->setFixedHeight(px(kGridRowHeight));
    side->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The fixed column is as wide as its longest heading, in whole 60-twip steps.
    int headingPx = 0;
    for (const QString& h : mFamily.rowHeaders) headingPx = qMax(headingPx, fontMetrics().horizontalAdvance(h));
    // The heading width plus 10 pixels, in twips, rounded up to a whole multiple of 60: for
    // example 1510 twips become 1560.
    const int headingTwips = ((headingPx + 10) * Twips::kPerPixel + 59) / 60 * 60;
    side->setFixedWidth(px(headingTwips));
    for (int r = 0; r < rows(); ++r)
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            msgSpeedSetting->setItem(r, c, item);
        }
    // The frame lies on both sides, so twice its width is added to the size of the sections.
    const int frame = 2 * msgSpeedSetting->frameWidth();
    const int gridTop = pageTop + kMargin;
    // Width is the row heading plus three value columns plus the frame, each in pixels, so the
    // sections fill the grid exactly.
    msgSpeedSetting->setGeometry(px(pageLeft + kMargin), px(gridTop),
                                 px(headingTwips) + 3 * px(kValueColumnWidth) + frame,
                                 px(kGridRowHeight) * (rows() + 1) + frame);
    txtEdit = new QLineEdit(this);
    txtEdit->setObjectName(QStringLiteral("txtEdit"));
    txtEdit->setAlignment(Qt::AlignRight);
    mCellEditor = new GridCellEditor(msgSpeedSetting, txtEdit, mFamily.formName, 2, 7);
    // A committed cell edit marks the window changed.
    connect(mCellEditor, &GridCellEditor::committed, this, [this](int, int) { changed(); });

    // Amount per pulse, unit, origin direction, division count.
    const int below = (msgSpeedSetting->geometry().bottom() + 1) * Twips::kPerPixel + kMargin;
    const int labelLeft = pageLeft + kMargin;
    const int boxLeft = labelLeft + 2640;
    lblStepPerPulse = makeLabel(this, QStringLiteral("lblStepPerPulse"), QStringLiteral("1ﾊﾟﾙｽあたり表示駆動量 "),
                                Twips::rect(labelLeft, below, 2640, kControlHeight));
    txtStepPerPulse = new QLineEdit(this);
    txtStepPerPulse->setObjectName(QStringLiteral("txtStepPerPulse"));
    txtStepPerPulse->setGeometry(Twips::rect(boxLeft, below, 1140, kControlHeight));
    txtStepPerPulse->setAlignment(Qt::AlignRight);
    ModCommonWidgets::InstallBoxBehaviour(txtStepPerPulse, 2, 6);
    lblUnit = makeLabel(this, QStringLiteral("lblUnit"), QStringLiteral("座標値・駆動量の表示単位 "),
                        Twips::rect(labelLeft, below + kRowPitch, 2640, kControlHeight));
    txtUnit = new QLineEdit(this);
    txtUnit->setObjectName(QStringLiteral("txtUnit"));
    txtUnit->setGeometry(Twips::rect(boxLeft, below + kRowPitch, 1140, kControlHeight));
    ModCommonWidgets::InstallBoxBehaviour(txtUnit, -1, 10);

    const int frameLeft = boxLeft + 1140 + 120;
    const int frameWidth = 2040;
    fraReverseOrigin = new QGroupBox(QStringLiteral("機械原点"), this);
    fraReverseOrigin->setObjectName(QStringLiteral("fraReverseOrigin"));
    fraReverseOrigin->setGeometry(Twips::rect(frameLeft, below - 60, frameWidth, kRowPitch + kControlHeight + 60));
    const QStringList originCaptions = {QStringLiteral("通常"), QStringLiteral("反転")};
    for (int i = 0; i < 2; ++i) {
        optReverseOrigin[static_cast<size_t>(i)] = new QRadioButton(originCaptions.at(i), fraReverseOrigin);
        optReverseOrigin[static_cast<size_t>(i)]->setObjectName(QStringLiteral("optReverseOrigin(%1)").arg(i));
        optReverseOrigin[static_cast<size_t>(i)]->setGeometry(Twips::rect(150 + i * 930, 360, 840, 405));
        connect(optReverseOrigin[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this] { changed(); });
    }
    // 通常 is checked until showAxis sets the shown axis's direction.
    optReverseOrigin[0]->setChecked(true);

    // The division count controls exist only for families that have one; elsewhere both pointers
    // stay null and each use checks cmbDivisionCount first.
    if (mFamily.divisionCount) {
        const int divisionLeft = frameLeft + frameWidth + 120;
        lblDivisionCount = makeLabel(this, QStringLiteral("lblDivisionCount"), QStringLiteral("分割数"),
                                     Twips::rect(divisionLeft, below, 720, kControlHeight));
        cmbDivisionCount = new QComboBox(this);
        cmbDivisionCount->setObjectName(QStringLiteral("cmbDivisionCount"));
        cmbDivisionCount->setGeometry(Twips::rect(divisionLeft + 720, below, 840, kControlHeight));
        connect(cmbDivisionCount, &QComboBox::activated, this, [this](int) { changed(); });
    }

    const int pageBottom = below + kRowPitch + kControlHeight + kMargin;
    tbsTarget->setGeometry(Twips::rect(kMargin, tabTop, kClientWidth - 2 * kMargin, pageBottom - tabTop));
    // The controls are children of the dialog, not of the tab page; lowering the tab widget keeps
    // them drawn over the page.
    tbsTarget->lower();

    // Set and Cancel; the window is at least as tall as the older one.
    const int contentBottom = pageBottom + kMargin + kButtonHeight + kMargin;
    // The window takes whichever is taller, its contents or the family's height less the frame:
    // content ending at 5000 twips against a family client height of 5200 gives 5200.
    const int clientHeight = qMax(contentBottom, mFamily.heightTwips - Twips::kNonClientHeight);
    const int buttonTop = clientHeight - kMargin - kButtonHeight;
    const QStringList buttonCaptions = {QStringLiteral("設定(&S)"), QStringLiteral("取消(&C)")};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(buttonCaptions.at(i), this);
        b->setObjectName(QStringLiteral("cmdFunction(%1)").arg(i));
        b->setAutoDefault(false);
        b->setGeometry(Twips::rect(kClientWidth - kMargin - (2 - i) * kButtonWidth - (1 - i) * 120, buttonTop,
                                 kButtonWidth, kButtonHeight));
        // Same placement as frmAxesList: 設定 starts at 8160-120-2400-120 = 5520, 取消 at
        // 8160-120-1200 = 6840.
        cmdFunction[static_cast<size_t>(i)] = b;
    }
    setFixedSize(px(kClientWidth), px(clientHeight));

    // The focus order of the older window: top to bottom, then the buttons.
    setTabOrder(cmbDeviceConnect, cmbDevicePath);
    setTabOrder(cmbDevicePath, cmdConnectDetail);
    setTabOrder(cmdConnectDetail, cmbDelimiter);
    setTabOrder(cmbDelimiter, txtTimeOut);
    setTabOrder(txtTimeOut, txtStopTimeOut);
    setTabOrder(txtStopTimeOut, tbsTarget);
    setTabOrder(tbsTarget, msgSpeedSetting);
    setTabOrder(msgSpeedSetting, txtStepPerPulse);
    setTabOrder(txtStepPerPulse, txtUnit);
    setTabOrder(txtUnit, optReverseOrigin[0]);
    // last follows the end of the focus chain, so the division count list joins it only when it
    // exists.
    QWidget* last = optReverseOrigin[1];
    setTabOrder(optReverseOrigin[0], last);
    if (cmbDivisionCount) {
        setTabOrder(last, cmbDivisionCount);
        last = cmbDivisionCount;
    }
    setTabOrder(last, cmdFunction[0]);
    setTabOrder(cmdFunction[0], cmdFunction[1]);

    // Changes and handlers.
    for (QLineEdit* box : {txtTimeOut, txtStopTimeOut, txtUnit, txtStepPerPulse})
        connect(box, &QLineEdit::textChanged, this, [this] {
            // Typing marks a change; text set by a load or a shown axis does not, because mFilling
            // is then above zero.
            if (!mFilling) changed();
        });
    // activated comes only from the user, so no mFilling check is needed. The device path is shown
    // again for the newly chosen slot.
    connect(cmbDeviceConnect, &QComboBox::activated, this, [this](int) {
        changed();
        showDevicePath();
    });
    connect(cmbDevicePath, &QComboBox::editTextChanged, this, [this] {
        if (!mFilling) changed();
    });
    connect(cmbDelimiter, &QComboBox::activated, this, [this](int) {
        try {
            // Choosing a delimiter marks a change only when it differs from the device's stored
            // one; choosing the same again does not. An error here is reported under the window's
            // caption.
            if (mobjDevice && ModDevice::DelimiterFromName(cmbDelimiter->currentText()) != mobjDevice->Delimiter())
                changed();
        } catch (const std::exception& e) {
            ModCommon::ShowErrorReport(mFamily.caption + QStringLiteral("  cmbDelimiter_Click"), e);
        }
    });
    connect(tbsTarget, &QTabWidget::currentChanged, this, [this](int index) { tabChanged(index); });
    connect(cmdConnectDetail, &QPushButton::clicked, this, [this] { ClickConnectDetail(); });
    connect(cmdFunction[0], &QPushButton::clicked, this, [this] { ClickSet(); });
    connect(cmdFunction[1], &QPushButton::clicked, this, [this] { reject(); });
}

void frmSerialControllerSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the first show only, so a window moved by the user stays where it is.
    if (mCentred) return;
    mCentred = true;
    ModCommonWidgets::CentreOnScreen(this);
}

// ---- loading and showing -----------------------------------------------------------------------

void frmSerialControllerSettings::load() {
    // The lists are filled even without a device; the method then returns, leaving every other
    // control at its built state.
    ++mFilling;
    cmbDeviceConnect->addItems(ModDevice::PortComboItems(IDevice::SerialConnect));
    cmbDelimiter->addItems(mFamily.delimiterNames);
    if (cmbDivisionCount) cmbDivisionCount->addItems(kDivisionCounts);
    --mFilling;
    if (!mobjDevice) return;

    ++mFilling;
    SelectComboItemByText(cmbDeviceConnect, mobjDevice->ConnectPort());
    showDevicePath();
    SelectComboItemByText(cmbDelimiter, ModDevice::DelimiterToName(mobjDevice->Delimiter()));
    ModCommonWidgets::ShowStored(txtTimeOut, QString::number(mobjDevice->TimeOut()));
    ModCommonWidgets::ShowStored(txtStopTimeOut, QString::number(mobjDevice->StopTimeOut()));
    // The line parameters live in members, not controls: they are only shown as text and are
    // changed through frmComPort.
    mCOMSpeed = mobjDevice->COMSpeed();
    mParity = mobjDevice->Parity();
    mDatabit = mobjDevice->Databit();
    mStopbit = mobjDevice->Stopbit();
    mHandshaking = mobjDevice->Handshaking();
    showConnectDetail();
    --mFilling;

    // All six speed levels are copied, also those before firstSpeedLevel that the grid does not
    // show; apply writes back only from firstSpeedLevel, so those levels stay untouched.
    for (int a = 0; a < 2; ++a) {
        const CSerialAxis* axis = mobjDevice->axis(a + 1);
        AxisCopy& copy = mAxisCopy[static_cast<size_t>(a)];
        // A missing axis leaves its copy at its default values, and apply skips it.
        if (!axis) continue;
        for (int level = 0; level < 6; ++level)
            copy.speeds[static_cast<size_t>(level)] = {axis->SpeedSlow(level), axis->SpeedFast(level),
                                                      axis->SpeedRate(level)};
        copy.reverseOrigin = axis->ReverseOrigin();
        copy.stepPerPulse = axis->StepPerPulse();
        copy.unit = axis->Unit();
        copy.divisionCount = axis->GetDivisionCount();
    }
    {
        // Blocking the tab signal keeps tabChanged from checking and storing an axis that has not
        // been shown yet.
        const QSignalBlocker block(tbsTarget);
        tbsTarget->setCurrentIndex(0);
    }
    showAxis(0);
    // Cleared last, after every fill, so the load itself never counts as a change.
    mflgChanged = false;
}

void frmSerialControllerSettings::showConnectDetail() {
    // The description's lines end in CR LF; a label breaks lines at LF.
    lblConnectDetail->setText(
        ModDevice::MakeConnectInfoText(mCOMSpeed, mParity, mDatabit, mStopbit, mHandshaking)
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// The slot is the list index counted from 0 (COM1 is 0), or -1 with nothing chosen; apply stores
// slot + 1 as the port number.
int frmSerialControllerSettings::chosenSlot() const { return cmbDeviceConnect->currentIndex(); }

void frmSerialControllerSettings::showDevicePath() {
    ++mFilling;
    const int slot = chosenSlot();
    // The path can only be edited when the port slots exist and a slot is chosen.
    const bool available = gComPorts && slot >= 0;
    cmbDevicePath->setEnabled(available);
    static_cast<DevicePathCombo*>(cmbDevicePath)->refill();
    // The box shows the configured path; the tooltip also names the path in use for this run when
    // the two differ.
    const QString path = available ? gComPorts->ConfiguredPath(slot) : QString();
    cmbDevicePath->setCurrentIndex(cmbDevicePath->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive));
    cmbDevicePath->setEditText(path);
    // A long path shows from its start.
    cmbDevicePath->lineEdit()->setCursorPosition(0);
    QString tip;
    if (available) {
        // Slot 0 is named COM1 in the tooltip.
        tip = QStringLiteral("COM%1 が指すデバイス").arg(slot + 1);
        const QString inUse = gComPorts->DevicePath(slot);
        if (inUse != path) tip += QStringLiteral("\n(この実行中は %1 を使います)").arg(inUse);
    }
    cmbDevicePath->setToolTip(tip);
    --mFilling;
}

void frmSerialControllerSettings::showAxis(int index) {
    ++mFilling;
    mShownAxis = index;
    const AxisCopy& copy = mAxisCopy[static_cast<size_t>(index)];
    for (int r = 0; r < rows(); ++r) {
        // Grid row r shows speed level firstSpeedLevel + r: with firstSpeedLevel 1, row 0 holds
        // level 1.
        const CSerialAxis::Speed& s = copy.speeds[static_cast<size_t>(mFamily.firstSpeedLevel + r)];
        msgSpeedSetting->item(r, 0)->setText(QString::number(s.S));
        msgSpeedSetting->item(r, 1)->setText(QString::number(s.F));
        msgSpeedSetting->item(r, 2)->setText(QString::number(s.R));
    }
    optReverseOrigin[copy.reverseOrigin ? 1 : 0]->setChecked(true);
    ModCommonWidgets::ShowStored(txtStepPerPulse, VbConvert::FormatNumber(copy.stepPerPulse));
    ModCommonWidgets::ShowStored(txtUnit, copy.unit);
    if (cmbDivisionCount) {
        // A count the list does not hold (possible from a configuration file) is shown greyed, with
        // nothing chosen; a choice is required before the axis is left or saved.
        const QString count = QString::number(copy.divisionCount);
        SelectComboItemByText(cmbDivisionCount, count);
        // The unlisted count is shown as placeholder text only while nothing is chosen; a listed
        // count clears it.
        cmbDivisionCount->setPlaceholderText(cmbDivisionCount->currentIndex() < 0 ? count : QString());
    }
    // Any edit in progress is discarded, so a value typed for one axis is never committed into the
    // other.
    mCellEditor->Discard();
    msgSpeedSetting->setCurrentCell(0, 0);
    --mFilling;
}

// ---- checks and storing ------------------------------------------------------------------------

QString frmSerialControllerSettings::cellText(int row, int column) const {
    const QTableWidgetItem* item = msgSpeedSetting->item(row, column);
    return item ? item->text() : QString();
}

bool frmSerialControllerSettings::checkShownAxis() {
    // The speed range in the message comes from the family, as does the limit it is checked
    // against.
    const QString speedRange = QStringLiteral("設定可能な値は、1～%1です。").arg(mFamily.maxSpeedText);
    auto refuse = [this](int row, int column, const QString& message) {
        Desktop().messageBox(message, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        msgSpeedSetting->setCurrentCell(row, column);
        msgSpeedSetting->setFocus();
        return false;
    };
    for (int r = 0; r < rows(); ++r) {
        double value[kColumns] = {};
        for (int c = 0; c < kColumns; ++c) {
            // A true result from CheckGridCell refuses the whole check.
            if (CheckGridCell(msgSpeedSetting, r, c, 1)) return false;
            VbConvert::ParseNumber(cellText(r, c), &value[c]);
            // Speeds are compared as the whole number they will be stored as; the acceleration
            // time as it was typed.
            if (c < 2) value[c] = VbConvert::RoundHalfEven(value[c]);
            const bool inRange = c < 2 ? value[c] >= 1 && value[c] <= mFamily.maxSpeed : value[c] >= 0 && value[c] <= 1000;
            if (!inRange) return refuse(r, c, c < 2 ? speedRange : kRateRange);
        }
        // The rounded speeds are compared, so 100.4 and 100.2 both become 100 and pass.
        if (value[0] > value[1]) return refuse(r, 0, kSlowAboveFast);
    }
    if (CheckInputControl(txtStepPerPulse, 2)) return false;
    if (CheckInputControl(txtUnit, 0)) return false;
    if (cmbDivisionCount && CheckInputControl(cmbDivisionCount, 3)) return false;
    return true;
}

// Meant to run only after checkShownAxis passed. Any cell that does not parse throws a type
// mismatch, which the surrounding guarded call reports.
void frmSerialControllerSettings::storeShownAxis() {
    AxisCopy& copy = mAxisCopy[static_cast<size_t>(mShownAxis)];
    for (int r = 0; r < rows(); ++r) {
        double v[kColumns] = {};
        for (int c = 0; c < kColumns; ++c)
            if (!VbConvert::ParseNumber(cellText(r, c), &v[c])) throw VbError(VbError::TypeMismatch);
        copy.speeds[static_cast<size_t>(mFamily.firstSpeedLevel + r)] = {VbConvert::ToLong(v[0]), VbConvert::ToLong(v[1]),
                                                                        VbConvert::ToLong(v[2])};
    }
    // Option 1 (反転) checked means a reversed origin.
    copy.reverseOrigin = optReverseOrigin[1]->isChecked();
    // A box left as it was shown keeps the stored value, also digits its text does not show.
    if (ModCommonWidgets::IsEdited(txtStepPerPulse) &&
        !VbConvert::ParseNumber(txtStepPerPulse->text(), &copy.stepPerPulse))
        throw VbError(VbError::TypeMismatch);
    if (ModCommonWidgets::IsEdited(txtUnit)) copy.unit = txtUnit->text();
    if (cmbDivisionCount) {
        double count = 0;
        if (!VbConvert::ParseNumber(cmbDivisionCount->currentText(), &count)) throw VbError(VbError::TypeMismatch);
        // The division count is taken from the chosen entry's text.
        copy.divisionCount = VbConvert::ToLong(count);
    }
}

// Both copies are checked after the shown axis is stored. The first one whose count is not in the
// list is shown and its box is flagged, and apply stops.
bool frmSerialControllerSettings::checkDivisionCounts() {
    if (!cmbDivisionCount) return true;
    for (int a = 0; a < 2; ++a) {
        if (kDivisionCounts.contains(QString::number(mAxisCopy[static_cast<size_t>(a)].divisionCount))) continue;
        // The tab is switched with its signal blocked, so tabChanged does not run; the shown axis
        // was already stored by apply.
        if (a != mShownAxis) {
            const QSignalBlocker block(tbsTarget);
            tbsTarget->setCurrentIndex(a);
            showAxis(a);
        }
        // The result is not needed here: the call only shows the warning for the box and focuses
        // it.
        CheckInputControl(cmbDivisionCount, 3);
        return false;
    }
    return true;
}

// ---- tabs --------------------------------------------------------------------------------------

void frmSerialControllerSettings::tabChanged(int index) {
    // Choosing the tab already shown does nothing, nor does index -1 (no tab).
    if (index == mShownAxis || index < 0) return;
    bool allowed = false;
    // A pending cell edit is committed first, so the check sees the typed value.
    guarded("tbsTarget_BeforeClick", [&] {
        mCellEditor->Commit();
        if (!checkShownAxis()) return;
        storeShownAxis();
        allowed = true;
    });
    // An error raised inside the guarded block also leaves allowed false, so it refuses the switch
    // as well.
    if (!allowed) {
        // The switch is refused: the tab of the shown axis stays selected.
        const QSignalBlocker block(tbsTarget);
        tbsTarget->setCurrentIndex(mShownAxis);
        return;
    }
    // Showing the new axis runs only once the old one is safely stored in its copy.
    guarded("tbsTarget_Click", [&] { showAxis(index); });
}

// ---- buttons -----------------------------------------------------------------------------------

bool frmSerialControllerSettings::apply() {
    // A pending cell edit is committed before anything is checked or stored.
    mCellEditor->Commit();
    if (!checkShownAxis()) return false;
    storeShownAxis();
    if (!checkDivisionCounts()) return false;
    if (CheckInputControl(cmbDelimiter, 3)) return false;
    // A time-out is stored as a time of day: a day or more is refused on its box, never wrapped.
    if (ModCommonWidgets::CheckTimeOutControl(txtTimeOut)) return false;
    if (ModCommonWidgets::CheckTimeOutControl(txtStopTimeOut)) return false;
    const int slot = chosenSlot();
    // A device path is required only when port slots exist and a slot is chosen.
    if (gComPorts && slot >= 0 && CheckInputControl(cmbDevicePath, 0)) return false;

    double timeOut = 0, stopTimeOut = 0;
    VbConvert::ParseNumber(txtTimeOut->text(), &timeOut);
    VbConvert::ParseNumber(txtStopTimeOut->text(), &stopTimeOut);
    // Both time-outs are converted with ToLong and stored as whole seconds.
    const qint32 timeOutSeconds = VbConvert::ToLong(timeOut);
    const qint32 stopTimeOutSeconds = VbConvert::ToLong(stopTimeOut);

    // The axes first: a division count goes to a connected controller before its port closes.
    for (int a = 0; a < 2; ++a) {
        CSerialAxis* axis = mobjDevice->axis(a + 1);
        const AxisCopy& copy = mAxisCopy[static_cast<size_t>(a)];
        if (!axis) continue;
        // Only levels firstSpeedLevel to 5 are written, the ones the grid shows.
        for (int level = mFamily.firstSpeedLevel; level <= 5; ++level) {
            const CSerialAxis::Speed& s = copy.speeds[static_cast<size_t>(level)];
            axis->SetSpeedLevelData(level, s.S, s.F, s.R);
        }
        axis->SetReverseOrigin(copy.reverseOrigin);
        axis->SetStepPerPulse(copy.stepPerPulse);
        axis->SetUnit(copy.unit);
        if (mFamily.divisionCount) axis->SetDivisionCount(copy.divisionCount);
    }
    // With no slot chosen, slot is -1, so the port number becomes 0.
    mobjDevice->SetPortNumber(slot + 1);
    mobjDevice->SetDelimiter(ModDevice::DelimiterFromName(cmbDelimiter->currentText()));
    mobjDevice->SetTimeOut(timeOutSeconds);
    mobjDevice->SetStopTimeOut(stopTimeOutSeconds);
    // The argument order is speed, data bits, stop bits, parity, handshaking, as SetCommParam
    // declares it.
    mobjDevice->SetCommParam(mCOMSpeed, mDatabit, mStopbit, mParity, mHandshaking);
    // Where COMn is on this computer; kvt.ini keeps it at shutdown.
    if (gComPorts && slot >= 0) {
        // The trimmed path is written only when it differs from the configured one, so an
        // unchanged path is left as it is.
        const QString path = cmbDevicePath->currentText().trimmed();
        if (path != gComPorts->ConfiguredPath(slot)) gComPorts->SetConfiguredPath(slot, path);
    }
    // A successful apply leaves nothing unsaved.
    mflgChanged = false;
    return true;
}

bool frmSerialControllerSettings::ClickSet() {
    bool done = false;
    // Without a device nothing is applied, and the window stays open.
    guarded("cmdFunction_Click", [&] { done = mobjDevice && apply(); });
    if (done) accept();
    return done;
}

void frmSerialControllerSettings::ClickConnectDetail() {
    guarded("cmdConnectDetail_Click", [this] {
        // frmComPort works on copies of the line parameters, which come back only when it was
        // closed with its set button.
        frmComPort dialog(this);
        dialog.mCOMSpeed = mCOMSpeed;
        dialog.mDatabit = mDatabit;
        dialog.mStopbit = mStopbit;
        dialog.mParity = mParity;
        dialog.mHandshaking = mHandshaking;
        dialog.exec();
        if (dialog.mflgSet) {
            mCOMSpeed = dialog.mCOMSpeed;
            mDatabit = dialog.mDatabit;
            mStopbit = dialog.mStopbit;
            mParity = dialog.mParity;
            mHandshaking = dialog.mHandshaking;
        }
        // The description is shown again either way; after a cancel it still shows the same
        // values.
        showConnectDetail();
    });
}

bool frmSerialControllerSettings::saveOnClose() {
    bool applied = false;
    // Same as the set button, but it does not close the window itself; it only returns whether the
    // settings were applied.
    guarded("cmdFunction_Click", [&] { applied = mobjDevice && apply(); });
    return applied;
}
