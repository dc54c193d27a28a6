/*
 * Edits the settings of a two-axis controller in a dialog with a tab bar over two pages: tab 0
 * shows the device page, and tabs 1 and 2 share one axis page for X and Y. load copies each axis's
 * registers and fields into mAxisCopy. Showing an axis turns its register rows into speeds with
 * CalcRealSpeed; leaving it checks the page and stores edits back into that copy. Nothing reaches
 * the controller until apply writes both copies and the device fields, from Set or on save at
 * close. mFilling is raised while code fills controls, and mShownCells keeps the exact texts
 * shown, so rows left unchanged keep their registers.
 */
#include "frmUHD18.h"

#include "CUHD18.h"
#include "app/GridCellEditor.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/Twips.h"
#include "app/VbConvert.h"
#include "app/VbError.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using ModCommonWidgets::CheckGridCell;
using ModCommonWidgets::CheckInputControl;
using ModCommonWidgets::SelectComboItemByText;
using Twips::px;

namespace {

// Object name; also passed to SaveQuestionDialog with a trailing space, and to the cell editor.
const QString kName = QStringLiteral("frmUHD18");
// Sizes in twips, converted to pixels with px.
constexpr int kValueColumnWidth = 1800;
constexpr int kGridRowHeight = 300;
// The same ceiling as the register maths: 8191 × 500 pulses per second.
constexpr double kSpeedMax = 4095500;
const QString kValueRange = QStringLiteral("設定可能な値は、0～4,095,500です。");
const QStringList kColumnHeaders = {QStringLiteral("最小速度(pps) "), QStringLiteral("最大速度(pps) "),
                                    QStringLiteral("加減速時間(msec) ")};
// Row r is speed level r. load, showAxis and apply all use the same index for SpeedRow and
// SetSpeedLevelData.
const QStringList kRowHeaders = {QStringLiteral("原点復帰速度 "), QStringLiteral("原点復帰速度(低速) "),
                                 QStringLiteral("駆動速度1 "),    QStringLiteral("駆動速度2 "),
                                 QStringLiteral("駆動速度3 "),    QStringLiteral("駆動速度4 ")};
// The division list in the order the operators know it.
const QStringList kDivisions = {"1",  "2",  "4",  "5",  "8",   "10",  "16",  "20",
                                "25", "50", "40", "80", "100", "125", "200", "250"};

// Makes a right-aligned, fixed-width text box for numbers on the axis page, with the shared box
// behaviour of ModCommonWidgets.
QLineEdit* numberBox(QWidget* parent, const QString& name, int maxLength) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setAlignment(Qt::AlignRight);
    box->setFixedWidth(px(1140));
    ModCommonWidgets::InstallBoxBehaviour(box, 2, maxLength);
    return box;
}

} // namespace

frmUHD18::frmUHD18(CUHD18* device, QWidget* parent)
    : SaveQuestionDialog(kName + QLatin1Char(' '), parent), mobjDevice(device) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("RZ-60の設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(ModCommonWidgets::SettingsFormFont());
    // The controls must exist before load fills the lists and copies. load runs under guarded with
    // the form-load routine name.
    buildControls();
    guarded("Form_Load", [this] { load(); });
}

frmUHD18::~frmUHD18() {
    // The dialog never deletes the controller; it only drops its pointer.
    mobjDevice = nullptr;
}

// ---- layout ------------------------------------------------------------------------------------

void frmUHD18::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // Tab index 0 is the device and 1 and 2 are the axes. The tab index minus one selects
    // mAxisCopy, while pages has only two entries.
    tbsTarget = new QTabBar(this);
    tbsTarget->setObjectName(QStringLiteral("tbsTarget"));
    tbsTarget->addTab(QStringLiteral("Device"));
    tbsTarget->addTab(QStringLiteral("X軸速度設定"));
    tbsTarget->addTab(QStringLiteral("Y軸速度設定"));
    tbsTarget->setDrawBase(false);
    tbsTarget->setExpanding(false);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(frame);
    pages = new QStackedWidget(frame);
    frameLayout->addWidget(pages);
    layout->addWidget(tbsTarget);
    layout->addWidget(frame);

    // The device page.
    auto* device = new QWidget;
    auto* dl = new QGridLayout(device);
    auto* lblUnit = new QLabel(QStringLiteral("Unit No "), device);
    lblUnit->setObjectName(QStringLiteral("lblUnitNo"));
    cmbUnitNo = new QComboBox(device);
    cmbUnitNo->setObjectName(QStringLiteral("cmbUnitNo"));
    auto* lblDivision = new QLabel(QStringLiteral("分割数 "), device);
    lblDivision->setObjectName(QStringLiteral("lblDivisionCount"));
    cmbDivisionCount = new QComboBox(device);
    cmbDivisionCount->setObjectName(QStringLiteral("cmbDivisionCount"));
    cmbDivisionCount->setEditable(true);
    cmbDivisionCount->setInsertPolicy(QComboBox::NoInsert);
    for (QComboBox* c : {cmbUnitNo, cmbDivisionCount})
        c->setMinimumWidth(px(1140));
    dl->addWidget(lblUnit, 0, 0);
    dl->addWidget(cmbUnitNo, 0, 1);
    dl->addWidget(lblDivision, 1, 0);
    dl->addWidget(cmbDivisionCount, 1, 1);
    // The output levels: filled from the controller, never shown or saved (the division count sets them).
    fraStepSwitch = new QGroupBox(QStringLiteral("出力切り替え"), device);
    fraStepSwitch->setObjectName(QStringLiteral("fraStepSwitch"));
    auto* sl = new QGridLayout(fraStepSwitch);
    const QStringList outputs = {"STEP1", "STEP2", "STEP3", "STEP4", "SWITCH"};
    // optStepSwitch[i][0] is Off - High and [i][1] is On - Low; showDeviceTab checks [1] when
    // output i is on. Row 4 is SWITCH.
    for (int i = 0; i < 5; ++i) {
        auto* group = new QWidget(fraStepSwitch);
        auto* gl = new QHBoxLayout(group);
        gl->addWidget(new QLabel(outputs.at(i), group));
        for (int v = 0; v < 2; ++v) {
            auto* o =
                new QRadioButton(v == 0 ? QStringLiteral("Off - High") : QStringLiteral("On - Low"), group);
            o->setObjectName(QStringLiteral("optStepSwitch(%1,%2)").arg(i).arg(v));
            optStepSwitch[static_cast<size_t>(i)][static_cast<size_t>(v)] = o;
            gl->addWidget(o);
        }
        sl->addWidget(group, i, 0);
    }
    fraStepSwitch->setEnabled(false);
    fraStepSwitch->hide();
    dl->setColumnStretch(2, 1);
    dl->setRowStretch(2, 1);
    pages->addWidget(device);

    // The axis page, shared by both axes.
    auto* axis = new QWidget;
    auto* al = new QVBoxLayout(axis);
    auto* gridHolder = new QWidget(axis);
    msgSpeedSetting = new QTableWidget(kRows, kColumns, gridHolder);
    msgSpeedSetting->setObjectName(QStringLiteral("msgSpeedSetting"));
    msgSpeedSetting->setHorizontalHeaderLabels(kColumnHeaders);
    msgSpeedSetting->setVerticalHeaderLabels(kRowHeaders);
    msgSpeedSetting->setCornerButtonEnabled(false);
    msgSpeedSetting->setSelectionMode(QAbstractItemView::SingleSelection);
    msgSpeedSetting->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    msgSpeedSetting->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* top = msgSpeedSetting->horizontalHeader();
    QHeaderView* side = msgSpeedSetting->verticalHeader();
    for (QHeaderView* h : {top, side}) {
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setSectionsClickable(false);
        h->setMinimumSectionSize(1);
    }
    top->setDefaultSectionSize(px(kValueColumnWidth));
    side->setDefaultSectionSize(px(kGridRowHeight));
    top->setFixedHeight(px(kGridRowHeight));
    side->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Finds the width of the widest row heading in this font; with a 12 px margin it fixes the
    // side header so every heading fits.
    int headingPx = 0;
    for (const QString& h : kRowHeaders)
        headingPx = qMax(headingPx, fontMetrics().horizontalAdvance(h));
    side->setFixedWidth(headingPx + 12);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            msgSpeedSetting->setItem(r, c, item);
        }
    // The table is placed by setGeometry, not by a layout. Its size is the heading column plus
    // three value columns, by kRows + 1 rows counting the top header, plus the frame on both
    // sides. With scroll bars off, this size must hold every cell.
    const int frameWidth = 2 * msgSpeedSetting->frameWidth();
    msgSpeedSetting->setGeometry(0, 0, headingPx + 12 + 3 * px(kValueColumnWidth) + frameWidth,
                                 px(kGridRowHeight) * (kRows + 1) + frameWidth);
    // The holder takes the table's size so the surrounding layout reserves room for it.
    gridHolder->setFixedSize(msgSpeedSetting->size());
    // txtEdit is handed to GridCellEditor together with the table; each committed cell edit marks
    // the form changed.
    txtEdit = new QLineEdit(gridHolder);
    txtEdit->setObjectName(QStringLiteral("txtEdit"));
    txtEdit->setAlignment(Qt::AlignRight);
    mCellEditor = new GridCellEditor(msgSpeedSetting, txtEdit, kName, 2, 7);
    connect(mCellEditor, &GridCellEditor::committed, this, [this](int, int) { changed(); });
    al->addWidget(gridHolder);

    auto* below = new QHBoxLayout;
    auto* fields = new QGridLayout;
    auto* lblStep = new QLabel(QStringLiteral("1ﾊﾟﾙｽあたり表示駆動量 "), axis);
    lblStep->setObjectName(QStringLiteral("lblStepPerPulse"));
    txtStepPerPulse = numberBox(axis, QStringLiteral("txtStepPerPulse"), 10);
    auto* lblUnitText = new QLabel(QStringLiteral("座標値・駆動量の表示単位 "), axis);
    lblUnitText->setObjectName(QStringLiteral("lblUnit"));
    txtUnit = new QLineEdit(axis);
    txtUnit->setObjectName(QStringLiteral("txtUnit"));
    txtUnit->setFixedWidth(px(1140));
    ModCommonWidgets::InstallBoxBehaviour(txtUnit, -1, 10);
    fields->addWidget(lblStep, 0, 0);
    fields->addWidget(txtStepPerPulse, 0, 1);
    fields->addWidget(lblUnitText, 1, 0);
    fields->addWidget(txtUnit, 1, 1);
    below->addLayout(fields);

    fraReturnHSize = new QGroupBox(QStringLiteral("機械原点復帰 戻り量"), axis);
    fraReturnHSize->setObjectName(QStringLiteral("fraReturnHSize"));
    auto* rl = new QGridLayout(fraReturnHSize);
    txtReturnHSizeFast = numberBox(fraReturnHSize, QStringLiteral("txtReturnHSizeFast"), 6);
    txtReturnHSizeSlow = numberBox(fraReturnHSize, QStringLiteral("txtReturnHSizeSlow"), 6);
    for (QLineEdit* b : {txtReturnHSizeFast, txtReturnHSizeSlow}) {
        b->setFixedWidth(px(900));
        b->setToolTip(QStringLiteral("駆動量表示の単位で入力します"));
    }
    rl->addWidget(new QLabel(QStringLiteral("高速 "), fraReturnHSize), 0, 0);
    rl->addWidget(txtReturnHSizeFast, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("低速 "), fraReturnHSize), 1, 0);
    rl->addWidget(txtReturnHSizeSlow, 1, 1);
    below->addWidget(fraReturnHSize);

    fraReverseOrigin = new QGroupBox(QStringLiteral("機械原点"), axis);
    fraReverseOrigin->setObjectName(QStringLiteral("fraReverseOrigin"));
    auto* ol = new QVBoxLayout(fraReverseOrigin);
    const QStringList originCaptions = {QStringLiteral("通常"), QStringLiteral("反転")};
    for (int i = 0; i < 2; ++i) {
        auto* o = new QRadioButton(originCaptions.at(i), fraReverseOrigin);
        o->setObjectName(QStringLiteral("optReverseOrigin(%1)").arg(i));
        optReverseOrigin[static_cast<size_t>(i)] = o;
        ol->addWidget(o);
        connect(o, &QRadioButton::clicked, this, [this] { changed(); });
    }
    // One origin option is checked from the start, so storeAxisPage always reads a defined choice.
    optReverseOrigin[0]->setChecked(true);
    below->addWidget(fraReverseOrigin);
    al->addLayout(below);
    pages->addWidget(axis);

    // Read, Save, Cancel.
    auto* buttons = new QHBoxLayout;
    const QStringList captions = {QStringLiteral("読み取り(&L)"), QStringLiteral("設定(&S)"),
                                  QStringLiteral("取消(&C)")};
    buttons->addStretch();
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(captions.at(i), this);
        b->setObjectName(QStringLiteral("cmdFunction(%1)").arg(i));
        // Set off so that Enter in a box does not press a button of the dialog.
        b->setAutoDefault(false);
        b->setMinimumWidth(px(1200));
        cmdFunction[static_cast<size_t>(i)] = b;
        buttons->addWidget(b);
    }
    cmdFunction[0]->setToolTip(QStringLiteral("機器より現在の設定を読み取ります。"));
    layout->addSpacing(px(120));
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit* box : {txtStepPerPulse, txtUnit, txtReturnHSizeFast, txtReturnHSizeSlow})
        connect(box, &QLineEdit::textChanged, this, [this] { changed(); });
    // activated fires only on the operator's choice, so selecting the unit by code does not mark a
    // change. currentTextChanged on the division list also fires for changes made by code; those
    // happen while mFilling is raised.
    connect(cmbUnitNo, &QComboBox::activated, this, [this](int) { changed(); });
    connect(cmbDivisionCount, &QComboBox::currentTextChanged, this, [this] { changed(); });
    // Every tab switch goes through tabChanged, which can refuse it and put the old tab back.
    connect(tbsTarget, &QTabBar::currentChanged, this, [this](int index) { tabChanged(index); });
    connect(cmdFunction[0], &QPushButton::clicked, this, [this] { ClickRead(); });
    connect(cmdFunction[1], &QPushButton::clicked, this, [this] { ClickSet(); });
    connect(cmdFunction[2], &QPushButton::clicked, this, [this] { reject(); });
}

// ---- loading and showing -----------------------------------------------------------------------

void frmUHD18::load() {
    // Adding the first item selects it and changes the editable division list's text, so filling
    // the lists happens as code filling.
    ++mFilling;
    for (int n = 0; n <= 15; ++n)
        cmbUnitNo->addItem(QString::number(n));
    cmbDivisionCount->addItems(kDivisions);
    --mFilling;
    // Without a controller the lists are filled and nothing else; the copies keep their defaults.
    if (!mobjDevice) return;
    showDeviceTab();
    for (int a = 0; a < 2; ++a) {
        const CUHD18J* axis = mobjDevice->axis(a + 1);
        AxisCopy& copy = mAxisCopy[static_cast<size_t>(a)];
        // A missing axis keeps a default copy, and apply skips it the same way.
        if (!axis) continue;
        for (int level = 0; level < 6; ++level)
            copy.speeds[static_cast<size_t>(level)] = axis->SpeedRow(level);
        copy.reverseOrigin = axis->ReverseOrigin();
        copy.stepPerPulse = axis->StepPerPulse();
        copy.unit = axis->Unit();
        copy.returnHFast = axis->ReturnHSizeFastByUnit();
        copy.returnHSlow = axis->ReturnHSizeSlowByUnit();
        // Settings is copied through untouched so apply can write it back with the rest.
        copy.settings = axis->Settings();
    }
    // Read works only on an enabled controller.
    cmdFunction[0]->setEnabled(mobjDevice->Enabled());
    {
        // Blocked so this selection does not run tabChanged, which would try to leave an axis
        // page.
        const QSignalBlocker block(tbsTarget);
        tbsTarget->setCurrentIndex(0);
    }
    mShownTab = 0;
    pages->setCurrentIndex(0);
    // Filling the controls does not count as an operator change.
    mflgChanged = false;
}

void frmUHD18::showDeviceTab() {
    ++mFilling;
    // A unit number the list cannot hold (from a configuration file) shows nothing chosen and says
    // so; it is kept unless the operator chooses one.
    const qint32 unit = mobjDevice->UnitNo();
    SelectComboItemByText(cmbUnitNo, QString::number(unit));
    const bool outOfRange = cmbUnitNo->currentIndex() < 0;
    cmbUnitNo->setPlaceholderText(outOfRange ? QStringLiteral("%1（範囲外）").arg(unit) : QString());
    cmbUnitNo->setToolTip(outOfRange ? CUHD18::UnitOutOfRangeText(unit) : QString());
    const qint32 division = mobjDevice->GetDivisionCount();
    // Zero or less counts as no division: the list is left with no choice and empty text.
    if (division > 0)
        SelectComboItemByText(cmbDivisionCount, QString::number(division));
    else {
        cmbDivisionCount->setCurrentIndex(-1);
        cmbDivisionCount->setEditText(QString());
    }
    // Outputs 0 to 3 are the steps and output 4 is the switch. The radio for the current level is
    // checked even though the group stays hidden.
    for (int i = 0; i < 5; ++i) {
        const bool on = i < 4 ? mobjDevice->StepExchange(i) : mobjDevice->SwitchExchange();
        optStepSwitch[static_cast<size_t>(i)][on ? 1 : 0]->setChecked(true);
    }
    --mFilling;
}

void frmUHD18::showAxis(int axis) {
    ++mFilling;
    // axis is 0 for X and 1 for Y, that is the tab index minus one.
    const AxisCopy& copy = mAxisCopy[static_cast<size_t>(axis)];
    for (int r = 0; r < kRows; ++r) {
        const CUHD18J::Registers& g = copy.speeds[static_cast<size_t>(r)];
        qint32 S = 0, F = 0, R = 0;
        // Example: start 100, constant 1000, rate 2048 and range 500 show as 100, 1000 and 900.
        // Registers that fail the conversion show as three empty cells.
        const bool ok = mobjDevice->CalcRealSpeed(g.start, g.constant, g.rate, g.range, S, F, R);
        // Keeps the texts exactly as shown; storeAxisPage compares the cells against them to find
        // edited rows.
        auto& shown = mShownCells[static_cast<size_t>(r)];
        shown = {ok ? QString::number(S) : QString(), ok ? QString::number(F) : QString(),
                 ok ? QString::number(R) : QString()};
        for (int c = 0; c < kColumns; ++c)
            msgSpeedSetting->item(r, c)->setText(shown[static_cast<size_t>(c)]);
    }
    optReverseOrigin[copy.reverseOrigin ? 1 : 0]->setChecked(true);
    ModCommonWidgets::ShowStored(txtStepPerPulse, VbConvert::FormatNumber(copy.stepPerPulse));
    ModCommonWidgets::ShowStored(txtUnit, copy.unit);
    ModCommonWidgets::ShowStored(txtReturnHSizeFast, VbConvert::FormatNumber(copy.returnHFast));
    ModCommonWidgets::ShowStored(txtReturnHSizeSlow, VbConvert::FormatNumber(copy.returnHSlow));
    // Any edit still open in the cell editor is discarded before the new axis is on show.
    mCellEditor->Discard();
    msgSpeedSetting->setCurrentCell(0, 0);
    --mFilling;
}

// ---- checks and storing ------------------------------------------------------------------------

QString frmUHD18::cellText(int row, int column) const {
    const QTableWidgetItem* item = msgSpeedSetting->item(row, column);
    return item ? item->text() : QString();
}

bool frmUHD18::checkAxisPage() {
    // Warns, puts the cursor on the faulty cell and returns false, so each check can end the walk
    // with return refuse(...).
    auto refuse = [this](int row, int column, const QString& message) {
        Desktop().messageBox(message, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        msgSpeedSetting->setCurrentCell(row, column);
        msgSpeedSetting->setFocus();
        return false;
    };
    for (int r = 0; r < kRows; ++r) {
        double v[kColumns] = {};
        for (int c = 0; c < kColumns; ++c) {
            // A true from CheckGridCell ends the check without a further message here.
            if (CheckGridCell(msgSpeedSetting, r, c, 1)) return false;
            VbConvert::ParseNumber(cellText(r, c), &v[c]);
            // Half-even rounding: 2.5 becomes 2 and 3.5 becomes 4. The range test then applies to
            // the rounded value.
            v[c] = VbConvert::RoundHalfEven(v[c]);
            if (v[c] < 0 || v[c] > kSpeedMax) return refuse(r, c, kValueRange);
        }
        CUHD18J::Registers g;
        // Converts only to validate the row's S, F and R; the registers in g are thrown away, and
        // storeAxisPage converts again. Every row is checked, including rows left as shown.
        if (!mobjDevice->CalcSpeedParamFromSFR(static_cast<qint32>(v[0]), static_cast<qint32>(v[1]),
                                               static_cast<qint32>(v[2]), g.start, g.constant, g.rate,
                                               g.range))
            return refuse(r, 0, mobjDevice->ErrMsg());
    }
    // The boxes are checked after the grid, so a grid fault is reported first.
    if (CheckInputControl(txtStepPerPulse, 2)) return false;
    if (CheckInputControl(txtUnit, 0)) return false;
    if (CheckInputControl(txtReturnHSizeFast, 2)) return false;
    if (CheckInputControl(txtReturnHSizeSlow, 2)) return false;
    return true;
}

void frmUHD18::storeAxisPage() {
    // Valid only while an axis tab is shown; leaveAxisPage makes sure mShownTab is at least 1.
    AxisCopy& copy = mAxisCopy[static_cast<size_t>(mShownTab - 1)];
    for (int r = 0; r < kRows; ++r) {
        // A row left as it was shown keeps its registers: converting them to speeds and back
        // need not give the same registers.
        bool edited = false;
        for (int c = 0; c < kColumns; ++c)
            edited = edited || cellText(r, c) != mShownCells[static_cast<size_t>(r)][static_cast<size_t>(c)];
        if (!edited) continue;
        double v[kColumns] = {};
        for (int c = 0; c < kColumns; ++c)
            if (!VbConvert::ParseNumber(cellText(r, c), &v[c])) throw VbError(VbError::TypeMismatch);
        CUHD18J::Registers g;
        // Only a successful conversion replaces the row's registers; otherwise the copy keeps its
        // old ones.
        if (mobjDevice->CalcSpeedParamFromSFR(VbConvert::ToLong(v[0]), VbConvert::ToLong(v[1]),
                                              VbConvert::ToLong(v[2]), g.start, g.constant, g.rate, g.range))
            copy.speeds[static_cast<size_t>(r)] = g;
    }
    copy.reverseOrigin = optReverseOrigin[1]->isChecked();
    // A box left as it was shown keeps the stored value, also digits its text does not show.
    auto take = [](QLineEdit* box, double& value) {
        if (!ModCommonWidgets::IsEdited(box)) return;
        if (!VbConvert::ParseNumber(box->text(), &value)) throw VbError(VbError::TypeMismatch);
    };
    take(txtStepPerPulse, copy.stepPerPulse);
    if (ModCommonWidgets::IsEdited(txtUnit)) copy.unit = txtUnit->text();
    take(txtReturnHSizeFast, copy.returnHFast);
    take(txtReturnHSizeSlow, copy.returnHSlow);
}

bool frmUHD18::leaveAxisPage() {
    if (mShownTab < 1) return true;
    // Commits first so the checks see text still open in the cell editor.
    mCellEditor->Commit();
    // The page is stored only after the whole of it passes, so a refused page changes no copy.
    if (!checkAxisPage()) return false;
    storeAxisPage();
    return true;
}

// ---- tabs --------------------------------------------------------------------------------------

void frmUHD18::tabChanged(int index) {
    // -1 arrives when the bar has no current tab; choosing the tab already shown does nothing.
    if (index == mShownTab || index < 0) return;
    bool allowed = false;
    // allowed turns true only when leaveAxisPage returns true inside guarded; otherwise the old
    // tab is put back.
    guarded("tbsTarget_BeforeClick", [&] { allowed = leaveAxisPage(); });
    if (!allowed) {
        // Blocked so putting the old tab back does not run tabChanged again.
        const QSignalBlocker block(tbsTarget);
        tbsTarget->setCurrentIndex(mShownTab);
        return;
    }
    guarded("tbsTarget_Click", [&] {
        mShownTab = index;
        pages->setCurrentIndex(index == 0 ? 0 : 1);
        // Going from X straight to Y also stores X first, through leaveAxisPage above.
        if (index > 0) showAxis(index - 1);
    });
}

// ---- buttons -----------------------------------------------------------------------------------

void frmUHD18::ClickRead() {
    guarded("cmdFunction_Click", [this] {
        // Reading is offered only from the device tab.
        if (!mobjDevice || mShownTab != 0) return;
        // A failed read with no message stays silent.
        if (!mobjDevice->ReadSettingsFromDevice() && !mobjDevice->ErrMsg().isEmpty())
            Desktop().messageBox(mobjDevice->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        // Shown again whatever the outcome. Unsaved choices of unit and division on the device
        // page are overwritten, and the axis copies are not reloaded.
        showDeviceTab();
    });
}

bool frmUHD18::apply() {
    // Stores the shown axis page into its copy first; a refused page cancels the whole save.
    if (!leaveAxisPage()) return false;
    for (int a = 0; a < 2; ++a) {
        CUHD18J* axis = mobjDevice->axis(a + 1);
        const AxisCopy& copy = mAxisCopy[static_cast<size_t>(a)];
        if (!axis) continue;
        for (int level = 0; level < 6; ++level) {
            const CUHD18J::Registers& g = copy.speeds[static_cast<size_t>(level)];
            // Every level of both axes is written back, including those left unchanged.
            axis->SetSpeedLevelData(level, g.start, g.constant, g.rate, g.range);
        }
        axis->SetReverseOrigin(copy.reverseOrigin);
        axis->SetStepPerPulse(copy.stepPerPulse);
        axis->SetUnit(copy.unit);
        axis->SetReturnHSizeFastByUnit(copy.returnHFast);
        axis->SetReturnHSizeSlowByUnit(copy.returnHSlow);
        axis->SetSettings(copy.settings);
    }
    // Nothing chosen: the stored unit number stays, also one outside the list.
    if (cmbUnitNo->currentIndex() >= 0) mobjDevice->SetUnitNo(cmbUnitNo->currentIndex());
    // A division text that is no number is an unexpected failure of the save; one outside the list
    // is refused by the controller without a word.
    double division = 0;
    if (!VbConvert::ParseNumber(cmbDivisionCount->currentText(), &division))
        throw VbError(VbError::TypeMismatch);
    mobjDevice->SetDivisionCount(VbConvert::ToLong(division));
    // Cleared only after everything has been written.
    mflgChanged = false;
    return true;
}

bool frmUHD18::ClickSet() {
    bool done = false;
    guarded("cmdFunction_Click", [&] { done = mobjDevice && apply(); });
    // The dialog closes only when the save went through; a refused check or an aborted save leaves
    // it open.
    if (done) accept();
    return done;
}

// Runs the same save as Set but does not close the dialog; the result tells whether the save went
// through.
bool frmUHD18::saveOnClose() {
    bool applied = false;
    guarded("cmdFunction_Click", [&] { applied = mobjDevice && apply(); });
    return applied;
}
