/*
 * Edits a two-axis raster plan held in mobjPlan: for each slot an axis, a range and a pitch, plus
 * the pause after each pitch and the RZ-80 output at each point. It also drives the two axes by
 * hand through an AxisPanel and starts a preview or a measured run. Boxes show stored plan values
 * through ShowStored, and an edit reaches the plan only when its box loses focus (eventFilter) or
 * when the store helpers run before a start or preview, and then only if the box IsEdited. While
 * the window sets its own controls, mUpdating is raised so the click handlers leave the plan
 * alone. A start runs CheckBeforeRun, stores the boxes, checks the panel, settles resuming and
 * preview checks, optionally sets up instrument reading with a map window, hides the window during
 * Measure, and then reports.
 */
#include "frmPlanXY.h"

#include "CPlanXY.h"
#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/ModSystem.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/IMeter.h"
#include "devices/ModDevice.h"
#include "meters/CMeterRun.h"
#include "motion/AxisPanel.h"
#include "plans/RunJournal.h"
#include "plans/frmPlanXYOption.h"
#include "plans/frmRunPreview.h"
#include "stages/ModStage.h"
#include "ui/MeterMap.h"
#include "ui/Pictures.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QVBoxLayout>

// Captions of slot 0 and slot 1; checkLength also puts them in front of its question so the
// operator sees which axis it concerns.
const QString frmPlanXY::kSlotLabels[2] = {QStringLiteral("X軸 "), QStringLiteral("Y軸 ")};

namespace {

// Object name handed both to PlanWindow and to the AxisPanel.
const QString kName = QStringLiteral("frmPlanXY");
// The largest qint32 as a double; CheckBeforeRun compares both each axis's point count and the
// product of both counts against it.
constexpr double kMaxPoints = 2147483647.0;
const QString kTooManyPoints = QStringLiteral("移動点数が多過ぎます。最大点数は 2,147,483,647 点です。");
// Tail of the question in checkLength; the slot caption, the box name and the typed text come
// before it.
const QString kNotWhole = QStringLiteral("\r\nこの値は１ﾊﾟﾙｽあたり移動量で割り切れないため\r\n"
                                         "ﾊﾟﾙｽ値へ丸め誤差なく変換できません。\r\n推奨値に置き換えますか？");

// A box of `maxLength` typed characters (0: no limit) whose keys pass FilterNumericKey(filterMode).
QLineEdit* numberBox(QWidget* parent, const QString& name, int filterMode, int maxLength, const QString& tip = {}) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setAlignment(Qt::AlignRight);
    box->setToolTip(tip);
    // With no limit, the width is sized for 9 characters. The box fits one more zero than the
    // limit, plus 14 pixels: maxLength 5 gives the width of six zeros.
    const int chars = maxLength > 0 ? maxLength : 9;
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QString(chars + 1, QLatin1Char('0'))) + 14);
    ModCommonWidgets::InstallBoxBehaviour(box, filterMode, maxLength);
    return box;
}

QLabel* label(QWidget* parent, const QString& text) {
    return new QLabel(text, parent);
}

// An unparsable box gives 0; `ok` is the only way a caller can tell that 0 from a real zero.
double numberIn(const QLineEdit* box, bool* ok = nullptr) {
    double v = 0;
    const bool parsed = VbConvert::ParseNumber(box->text(), &v);
    if (ok) *ok = parsed;
    return parsed ? v : 0;
}

} // namespace

// The layout is built here, but the plan is not known yet; mobjPlan is set later and ShowSettings
// fills the controls.
frmPlanXY::frmPlanXY(QWidget* parent) : PlanWindow(kName, parent) {
    setWindowTitle(QStringLiteral("インデックス・ポジション"));
    // The key map of the panel acts while the window itself has the focus.
    setFocusPolicy(Qt::StrongFocus);
    build();
}

// The map window is created with no parent passed (in ClickStart), so it is deleted here.
frmPlanXY::~frmPlanXY() { delete mMapWindow; }

// ---------------------------------------------------------------- layout

void frmPlanXY::build() {
    // File menu with Ctrl+S for saving and a save-as entry without its own shortcut.
    buildFileMenu(QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("名前を付けて保存(&A)..."),
                  QKeySequence());
    QMenu* option = menuBar()->addMenu(QStringLiteral("オプション(&O)"));
    option->setObjectName(QStringLiteral("mnuOption"));
    mRunOptions = option->addAction(QStringLiteral("実行オプション(&M)..."));
    mRunOptions->setObjectName(QStringLiteral("mnuOptionRun"));
    connect(mRunOptions, &QAction::triggered, this, [this] { OpenRunOptions(); });
    mResultsChoice = option->addAction(QStringLiteral("計測結果ファイル(&R)..."));
    mResultsChoice->setObjectName(QStringLiteral("mnuOptionResults"));
    // The dialog opens on the current results file. mResultsFile changes only when the dialog is
    // accepted, so a cancel keeps the earlier choice or the derived name.
    connect(mResultsChoice, &QAction::triggered, this, [this] {
        guarded(QStringLiteral(" mnuOptionResults_Click"), [this] {
            IDesktop::FileDialog dlg;
            dlg.title = QStringLiteral("計測結果ファイル");
            dlg.filter = QStringLiteral("CSV ファイル (*.csv)|*.csv");
            dlg.defaultExt = QStringLiteral("csv");
            dlg.fileName = ResultsFile();
            dlg.save = true;
            dlg.pathMustExist = true;
            if (Desktop().fileDialog(dlg)) mResultsFile = dlg.fileName;
        });
    });
    buildToolMenu();

    // Central widget stacks the raster axes, the pause and output frames side by side, the
    // hand-drive panel, and the buttons.
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);

    // The axes of the raster.
    auto* settings = new QGroupBox(central);
    settings->setObjectName(QStringLiteral("fraSettings"));
    auto* grid = new QGridLayout(settings);
    grid->addWidget(label(settings, QStringLiteral("移動範囲 ")), 0, 2, 1, 2);
    grid->addWidget(label(settings, QStringLiteral("移動ピッチ ")), 0, 4);
    grid->addWidget(label(settings, QStringLiteral("移動点数 ")), 0, 5);
    // Row s+1 holds, for slot s: the axis list, the range box, the "<<" button, the pitch box and
    // the point count label; row 0 carries the headings.
    for (int s = 0; s < 2; ++s) {
        const auto i = static_cast<size_t>(s);
        grid->addWidget(label(settings, kSlotLabels[s]), s + 1, 0);
        mAxis[i] = new QComboBox(settings);
        mAxis[i]->setObjectName(QStringLiteral("cmbAxis(%1)").arg(s));
        mAxis[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        mAxis[i]->setMinimumContentsLength(16);
        grid->addWidget(mAxis[i], s + 1, 1);
        // Range and pitch boxes use filter mode 2 with no typing limit.
        mRange[i] = numberBox(settings, QStringLiteral("txtRange(%1)").arg(s), 2, 0);
        grid->addWidget(mRange[i], s + 1, 2);
        // "<<" copies the position the panel shows for this slot into the range box
        // (positionToRange).
        mToRange[i] = new QPushButton(QStringLiteral("<<"), settings);
        mToRange[i]->setObjectName(QStringLiteral("cmdPositionToRange(%1)").arg(s));
        mToRange[i]->setToolTip(QStringLiteral("座標を取得します。"));
        mToRange[i]->setAutoDefault(false);
        mToRange[i]->setFixedWidth(mToRange[i]->fontMetrics().horizontalAdvance(QStringLiteral("<<<<")) + 12);
        grid->addWidget(mToRange[i], s + 1, 3);
        mPitch[i] = numberBox(settings, QStringLiteral("txtPitch(%1)").arg(s), 2, 0);
        grid->addWidget(mPitch[i], s + 1, 4);
        mPoint[i] = new QLabel(settings);
        mPoint[i]->setObjectName(QStringLiteral("lblPoint(%1)").arg(s));
        mPoint[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        mPoint[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mPoint[i]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000000000")) + 8);
        grid->addWidget(mPoint[i], s + 1, 5);
        // The filter lets eventFilter see these boxes lose focus, which is when their values are
        // checked and stored.
        for (QLineEdit* box : {mRange[i], mPitch[i]})
            box->installEventFilter(this);
        // activated comes only from the operator's choice, not from setCurrentIndex in showSlots,
        // so showing a plan does not write it back.
        connect(mAxis[i], &QComboBox::activated, this, [this, s](int index) { axisChosen(s, index); });
        connect(mToRange[i], &QPushButton::clicked, this, [this, s] { positionToRange(s); });
    }
    // A stretching empty column keeps the grid packed to the left.
    grid->setColumnStretch(6, 1);
    root->addWidget(settings);

    auto* frames = new QHBoxLayout;
    // The pause after each pitch.
    auto* pause = new QGroupBox(central);
    pause->setObjectName(QStringLiteral("fraStepStop"));
    auto* pauseGrid = new QGridLayout(pause);
    auto* pauseHeading = label(pause, QStringLiteral("ピッチ移動後の\n軸一時停止処理"));
    pauseHeading->setObjectName(QStringLiteral("lblStepStop"));
    pauseGrid->addWidget(pauseHeading, 0, 0, 1, 3);
    // Button ids are 0 for no pause and 1 for a pause, so `id == 1` is the value StepStop takes.
    auto* pauseGroup = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        mStepStop[static_cast<size_t>(i)] =
            new QRadioButton(i == 0 ? QStringLiteral("なし") : QStringLiteral("停止する"), pause);
        mStepStop[static_cast<size_t>(i)]->setObjectName(QStringLiteral("optStepStop(%1)").arg(i));
        pauseGroup->addButton(mStepStop[static_cast<size_t>(i)], i);
        // The first button spans three columns; the second takes one so the wait box and its unit
        // fit beside it in row 2.
        pauseGrid->addWidget(mStepStop[static_cast<size_t>(i)], i + 1, 0, 1, i == 0 ? 3 : 1);
    }
    // Pause in milliseconds, filter mode 3, at most 5 typed characters; CheckBeforeRun later holds
    // it to 100..60000.
    mStepStopWait =
        numberBox(pause, QStringLiteral("txtStepStopWait"), 3, 5, QStringLiteral("100～60,000ミリ秒"));
    pauseGrid->addWidget(mStepStopWait, 2, 1);
    pauseGrid->addWidget(label(pause, QStringLiteral("ミリ秒")), 2, 2);
    pauseGrid->setRowStretch(3, 1);
    pauseGrid->setColumnStretch(3, 1);
    frames->addWidget(pause);
    // Typing in the wait box means a pause; a key that leaves the text as it was (Tab, an arrow)
    // does not.
    connect(mStepStopWait, &QLineEdit::textEdited, this, [this] {
        // Already on: nothing to do. setChecked does not emit the group's idClicked, so the plan
        // is set directly below rather than by the click handler.
        if (mStepStop[1]->isChecked()) return;
        mStepStop[1]->setChecked(true);
        guarded(QStringLiteral(" txtStepStopWait_KeyDown"), [this] {
            if (mobjPlan && !mobjPlan->StepStop()) mobjPlan->SetStepStop(true);
        });
    });
    // idClicked comes from the operator's click; the plan is written only when its StepStop
    // differs from the chosen button.
    connect(pauseGroup, &QButtonGroup::idClicked, this, [this](int id) {
        guarded(QStringLiteral(" optStepStop_Click"), [this, id] {
            if (mUpdating || !mobjPlan) return;
            if (mobjPlan->StepStop() != (id == 1)) mobjPlan->SetStepStop(id == 1);
        });
    });

    // The output at each point (an RZ-80 only).
    auto* output = new QGroupBox(central);
    output->setObjectName(QStringLiteral("fraTriggerOUT1"));
    mOutputFrame = output;
    auto* outGrid = new QGridLayout(output);
    auto* outHeading = label(output, QStringLiteral("RZ-80使用時の出力処理（軸一時停止処理後）"));
    outHeading->setObjectName(QStringLiteral("lblTriggerOUT1"));
    outGrid->addWidget(outHeading, 0, 0, 1, 4);
    auto* outGroup = new QButtonGroup(this);
    const QString outCaptions[3] = {QStringLiteral("出力なし"), QStringLiteral("トリガ端子出力"),
                                    QStringLiteral("OUT1番出力")};
    for (int i = 0; i < 3; ++i) {
        mOutType[static_cast<size_t>(i)] = new QRadioButton(outCaptions[i], output);
        mOutType[static_cast<size_t>(i)]->setObjectName(QStringLiteral("optTriggerOUT1Type(%1)").arg(i));
        outGroup->addButton(mOutType[static_cast<size_t>(i)], i);
    }
    // Layout order: "no output" and "trigger" first, the two trigger boxes in rows 3 and 4, then
    // "OUT1" in row 5 with its time in row 6, indented by the 20-pixel column 0.
    outGrid->addWidget(mOutType[0], 1, 0, 1, 4);
    outGrid->addWidget(mOutType[1], 2, 0, 1, 4);
    mTriggerWidth = numberBox(output, QStringLiteral("txtTriggerWidth"), 3, 5, QStringLiteral("10～100,000μ秒"));
    mTriggerAfterWait =
        numberBox(output, QStringLiteral("txtTriggerAfterWait"), 3, 5, QStringLiteral("100～60,000ミリ秒"));
    // The OUT1 time is typed in seconds, up to 3 characters with filter mode 2, but stored in
    // milliseconds: storeOUT1Width multiplies by 1000 and ShowSettings divides by 1000.
    mOUT1Width = numberBox(output, QStringLiteral("txtOUT1Width"), 2, 3, QStringLiteral("0.1～60秒"));
    outGrid->setColumnMinimumWidth(0, 20);
    outGrid->addWidget(label(output, QStringLiteral("トリガ出力時間")), 3, 1);
    outGrid->addWidget(mTriggerWidth, 3, 2);
    outGrid->addWidget(label(output, QStringLiteral("μ秒")), 3, 3);
    outGrid->addWidget(label(output, QStringLiteral("出力後の軸停止時間")), 4, 1);
    outGrid->addWidget(mTriggerAfterWait, 4, 2);
    outGrid->addWidget(label(output, QStringLiteral("ミリ秒")), 4, 3);
    outGrid->addWidget(mOutType[2], 5, 0, 1, 4);
    outGrid->addWidget(label(output, QStringLiteral("出力時間")), 6, 1);
    outGrid->addWidget(mOUT1Width, 6, 2);
    outGrid->addWidget(label(output, QStringLiteral("秒")), 6, 3);
    frames->addWidget(output);
    connect(outGroup, &QButtonGroup::idClicked, this, [this](int id) {
        guarded(QStringLiteral(" optTriggerOUT1Type_Click"), [this, id] {
            if (mUpdating || !mobjPlan) return;
            // Writes only on a change, so clicking the button already chosen leaves the plan
            // untouched.
            if (mobjPlan->TriggerOUT1Type() != id) mobjPlan->SetTriggerOUT1Type(id);
        });
    });
    // The four timing boxes are stored when they lose focus, like range and pitch.
    for (QLineEdit* box : {mStepStopWait, mTriggerWidth, mTriggerAfterWait, mOUT1Width})
        box->installEventFilter(this);
    root->addLayout(frames);

    // Driving the two axes by hand.
    auto* panelFrame = new QGroupBox(central);
    panelFrame->setObjectName(QStringLiteral("fraAxisPanel"));
    auto* panelLayout = new QHBoxLayout(panelFrame);
    // A panel for two axes, handed to the base window by setPanel; showPanel later gives it the
    // plan's slot axes.
    mPanelWidget = new AxisPanel(2, this, kName, panelFrame);
    panelLayout->addWidget(mPanelWidget);
    setPanel(mPanelWidget);
    root->addWidget(panelFrame);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    mStart = new QPushButton(QStringLiteral("駆動開始(&S)"), central);
    mStart->setObjectName(QStringLiteral("cmdStart"));
    mStart->setIcon(Pictures::Icon(QStringLiteral("imlConnect"), QStringLiteral("Measre")));
    mStart->setIconSize(QSize(24, 24));
    mStart->setAutoDefault(false);
    // Disabled until updateStart finds nothing missing for a run.
    mStart->setEnabled(false);
    mExit = new QPushButton(QStringLiteral("戻る(&X)"), central);
    mExit->setObjectName(QStringLiteral("cmdExit"));
    mExit->setAutoDefault(false);
    mPreview = new QPushButton(QStringLiteral("プレビュー(&V)"), central);
    mPreview->setObjectName(QStringLiteral("cmdPreview"));
    mPreview->setToolTip(QStringLiteral("軸を動かさずに各点を確認し、所要時間を見積もります。"));
    mPreview->setAutoDefault(false);
    // Every button is 16 pixels wider than its hint and 36 pixels high.
    for (QPushButton* b : {mPreview, mStart, mExit})
        b->setMinimumSize(b->sizeHint().width() + 16, 36);
    buttons->addWidget(mPreview);
    buttons->addWidget(mStart);
    buttons->addWidget(mExit);
    root->addLayout(buttons);
    connect(mStart, &QPushButton::clicked, this, [this] { ClickStart(); });
    connect(mPreview, &QPushButton::clicked, this, [this] { OpenPreview(); });
    // Exit goes through close(), so the base window's closing rules apply as for the close box.
    connect(mExit, &QPushButton::clicked, this, [this] { close(); });

    setCentralWidget(central);
    // The window keeps the size its contents need and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// ---------------------------------------------------------------- loading and showing

void frmPlanXY::formLoad() {
    // The lists come first because showSlots finds the plan's axes by their place in mAxes.
    fillAxisLists();
    ShowSettings();
    // The window itself takes the focus so the panel's key map acts at once (see keyPressEvent).
    setFocus(Qt::OtherFocusReason);
}

void frmPlanXY::formUnload() {
    // With the plan pointer dropped, every handler that checks mobjPlan returns without effect.
    mobjPlan = nullptr;
}

// Entry 0 of each list is "なし" and entry k+1 is mAxes[k]; showSlots and axisChosen both rely on
// that offset. Only positioners that are stage controllers are listed, and null axes are skipped
// in both mAxes and the entries, so they stay aligned.
void frmPlanXY::fillAxisLists() {
    mAxes.clear();
    QStringList entries{QStringLiteral("なし")};
    if (gDevices) {
        for (IDevice* d : gDevices->GetDevicesCollection(IDevice::PositionerType)) {
            auto* st = As<IStageController>(d);
            if (!st) continue;
            for (qint32 k = 1; k <= st->AxesCount(); ++k) {
                IAxis* axis = st->Axes(k);
                if (!axis) continue;
                mAxes.push_back(axis);
                entries << ModDevice::GetAxisLabel(axis);
            }
        }
    }
    // The earlier flag is restored rather than cleared, so a call made while the window is already
    // updating stays guarded.
    const bool was = mUpdating;
    mUpdating = true;
    mAxis[0]->clear();
    mAxis[0]->addItems(entries);
    // The Y list is filled from the X list, so both lists hold the same entries in the same order.
    ModCommonWidgets::CopyComboList(mAxis[0], mAxis[1]);
    mUpdating = was;
}

void frmPlanXY::ShowSettings() {
    // mUpdating is raised for the whole showing, and the scope guard lowers it on every way out of
    // the lambda.
    guarded(QStringLiteral(" ShowSettings"), [this] {
        if (!mobjPlan) return;
        mUpdating = true;
        const auto done = qScopeGuard([this] { mUpdating = false; });
        showSlots();
        // Setting a button inside a QButtonGroup unchecks the other, so only the plan's choice is
        // shown.
        mStepStop[mobjPlan->StepStop() ? 1 : 0]->setChecked(true);
        ModCommonWidgets::ShowStored(mStepStopWait, QString::number(mobjPlan->StepStopWait()));
        const qint32 type = mobjPlan->TriggerOUT1Type();
        // A stored type outside 0..2 leaves the output buttons as they were.
        if (type >= 0 && type <= 2) mOutType[static_cast<size_t>(type)]->setChecked(true);
        ModCommonWidgets::ShowStored(mTriggerWidth, QString::number(mobjPlan->TriggerWidth()));
        ModCommonWidgets::ShowStored(mTriggerAfterWait, QString::number(mobjPlan->TriggerAfterWait()));
        // OUT1Width is kept in milliseconds and shown in seconds: 1500 shows as 1.5.
        ModCommonWidgets::ShowStored(mOUT1Width, VbConvert::FormatNumber(mobjPlan->OUT1Width() / 1000.0));
        showOutputAvailability();
        showPanel();
        updateStart();
    });
}

// The list entry is 0 when the slot has no axis, k+1 when mAxes[k] has the same AxisID, and -1
// (nothing selected) when the plan names an axis no longer listed. The boxes and "<<" of a slot
// without an axis are disabled.
void frmPlanXY::showSlots() {
    for (int s = 0; s < 2; ++s) {
        const IAxis* axis = mobjPlan->GetAxis(s);
        int entry = 0;
        if (axis) {
            entry = -1;
            for (size_t k = 0; k < mAxes.size(); ++k)
                if (mAxes[k]->AxisID() == axis->AxisID()) {
                    entry = static_cast<int>(k) + 1;
                    break;
                }
        }
        cmbAxis(s)->setCurrentIndex(entry);
        ModCommonWidgets::ShowStored(txtRange(s), VbConvert::FormatNumber(mobjPlan->Range(s)));
        ModCommonWidgets::ShowStored(txtPitch(s), VbConvert::FormatNumber(mobjPlan->Pitch(s)));
        showPoints(s);
        txtRange(s)->setEnabled(axis != nullptr);
        txtPitch(s)->setEnabled(axis != nullptr);
        cmdPositionToRange(s)->setEnabled(axis != nullptr);
    }
}

// The output applies when the X axis's parent device has class CRZ80; with no X axis, it applies
// if any trigger stage controller is one. Controls are touched only when their state changes.
void frmPlanXY::showOutputAvailability() {
    bool available = false;
    if (const IAxis* x = mobjPlan->GetAxis(0)) {
        const IDevice* d = As<IDevice>(x->Parent());
        available = d && d->ClassName() == QLatin1String("CRZ80");
    } else if (gDevices) {
        for (IStageController* st : gDevices->GetTriggerSTsCollection())
            if (const IDevice* d = As<IDevice>(st); d && d->ClassName() == QLatin1String("CRZ80"))
                available = true;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{mOutType[0], mOutType[1], mOutType[2], mTriggerWidth,
                                                      mTriggerAfterWait, mOUT1Width})
        if (w->isEnabled() != available) w->setEnabled(available);
}

// The panel always gets both slots, the second possibly without an axis.
void frmPlanXY::showPanel() {
    mPanelWidget->SetAxes({mobjPlan->GetAxis(0), mobjPlan->GetAxis(1)});
}

// explainStart is given the reason a run cannot start (from MissingForStart), or a fixed text when
// there is no plan.
void frmPlanXY::updateStart() {
    explainStart(mStart, mobjPlan ? mobjPlan->MissingForStart() : QStringLiteral("計画がありません。"));
}

// Points are range / pitch + 1: range 10 with pitch 2.5 shows 5. A zero pitch clears the label
// instead of dividing.
void frmPlanXY::showPoints(int slot) {
    const double pitch = mobjPlan->Pitch(slot);
    if (pitch == 0)
        lblPoint(slot)->clear();
    else
        lblPoint(slot)->setText(VbConvert::FormatNumber(mobjPlan->Range(slot) / pitch + 1));
}

// ---------------------------------------------------------------- editing

void frmPlanXY::axisChosen(int slot, int index) {
    // Index 0, or one past the list, means no axis. The plan is written only when the chosen
    // AxisID differs from the stored one; "no axis" compares as an empty string. Afterwards both
    // slots' boxes follow whether they have an axis, which also covers the plan changing the other
    // slot.
    guarded(QStringLiteral(" cmbAxis_Click"), [this, slot, index] {
        if (mUpdating || index < 0 || !mobjPlan) return;
        IAxis* axis = index == 0 || index > static_cast<int>(mAxes.size())
                          ? nullptr
                          : mAxes[static_cast<size_t>(index - 1)];
        if ((axis ? axis->AxisID() : QString()) != mobjPlan->AxisID(slot)) mobjPlan->SetAxis(slot, axis);
        mUpdating = true;
        const auto done = qScopeGuard([this] { mUpdating = false; });
        for (int s = 0; s < 2; ++s) {
            const bool has = mobjPlan->GetAxis(s) != nullptr;
            txtRange(s)->setEnabled(has);
            txtPitch(s)->setEnabled(has);
            cmdPositionToRange(s)->setEnabled(has);
        }
        showOutputAvailability();
        showPanel();
        updateStart();
    });
}

// Returns true once the slot's range or pitch is stored. Returns false for an unparsable edited
// box (the point label is then cleared), for no axis, for a refused proposal, or for any
// recommended-value result other than WholePulses and Proposed.
bool frmPlanXY::checkLength(int slot, bool pitch) {
    QLineEdit* box = pitch ? txtPitch(slot) : txtRange(slot);
    // A box left as it was shown stands for the stored value, also digits its text does not show.
    double value = pitch ? mobjPlan->Pitch(slot) : mobjPlan->Range(slot);
    if (ModCommonWidgets::IsEdited(box) && !VbConvert::ParseNumber(box->text(), &value)) {
        lblPoint(slot)->clear();
        return false;
    }
    const IAxis* axis = mobjPlan->GetAxis(slot);
    if (!axis) return false;
    double proposal = 0;
    // WholePulses keeps the value. Proposed asks whether to replace it with `proposal`, which
    // divides into whole pulses of the axis.
    switch (ModStage::GetRecommendedValue(axis, value, &proposal)) {
    case ModStage::WholePulses:
        break;
    case ModStage::Proposed: {
        const QString question =
            kSlotLabels[slot] +
            (pitch ? QStringLiteral("の移動ピッチ： ") : QStringLiteral("の移動範囲： ")) + box->text() +
            kNotWhole;
        // Any answer but Yes puts the focus back on the box and stores nothing.
        if (Desktop().messageBox(question, IDesktop::Buttons::YesNo, IDesktop::Icon::Warning) !=
            IDesktop::Answer::Yes) {
            box->setFocus();
            return false;
        }
        box->setText(VbConvert::FormatNumber(proposal));
        value = proposal;
        break;
    }
    default:
        return false;
    }
    // Only a changed value is written, and only to the length this call is for.
    if (pitch && value != mobjPlan->Pitch(slot)) mobjPlan->SetPitch(slot, value);
    if (!pitch && value != mobjPlan->Range(slot)) mobjPlan->SetRange(slot, value);
    // Marked as stored, the box counts as unedited again, so leaving it later asks nothing more.
    if (ModCommonWidgets::IsEdited(box)) ModCommonWidgets::MarkStored(box);
    showPoints(slot);
    return true;
}

// Runs when a range or pitch box loses focus, and from positionToRange. An empty or unparsable
// edit is left alone here; CheckBeforeRun reports it at the start.
void frmPlanXY::lengthLostFocus(int slot, bool pitch) {
    guarded(pitch ? QStringLiteral(" txtPitch_LostFocus") : QStringLiteral(" txtRange_LostFocus"),
            [this, slot, pitch] {
                if (!mobjPlan) return;
                const QLineEdit* box = pitch ? txtPitch(slot) : txtRange(slot);
                double value = 0;
                // Left as it was shown, the box stores nothing and asks nothing.
                if (!ModCommonWidgets::IsEdited(box)) return;
                if (box->text().isEmpty() || !VbConvert::ParseNumber(box->text(), &value)) return;
                checkLength(slot, pitch);
                // The start button's state is refreshed only for a slot that has an axis chosen.
                if (cmbAxis(slot)->currentIndex() > 0) updateStart();
            });
}

// The range is the magnitude of the shown position: "-12.5" becomes "12.5". A label that does not
// parse leaves the box as it was.
void frmPlanXY::positionToRange(int slot) {
    guarded(QStringLiteral(" cmdPositionToRange_Click"), [this, slot] {
        QString text = mPanelWidget->lblPosition(slot)->text();
        double value = 0;
        if (!VbConvert::ParseNumber(text, &value)) return;
        if (text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
        txtRange(slot)->setText(text);
    });
    // Runs outside the guarded body, as if the box had been left; a box that is not edited stores
    // nothing.
    lengthLostFocus(slot, false);
}

// A box left as it was shown stores nothing: the plan keeps its value, also one the box's typing
// limit could not hold.
void frmPlanXY::storeWait() {
    if (!ModCommonWidgets::IsEdited(mStepStopWait)) return;
    bool ok = false;
    const double v = numberIn(mStepStopWait, &ok);
    if (!ok) return;
    // The typed number is compared as a double and stored converted by ToLong.
    if (v != mobjPlan->StepStopWait()) mobjPlan->SetStepStopWait(VbConvert::ToLong(v));
    ModCommonWidgets::MarkStored(mStepStopWait);
}

// Same steps as storeWait, for the trigger time in microseconds.
void frmPlanXY::storeTriggerWidth() {
    if (!ModCommonWidgets::IsEdited(mTriggerWidth)) return;
    bool ok = false;
    const double v = numberIn(mTriggerWidth, &ok);
    if (!ok) return;
    if (v != mobjPlan->TriggerWidth()) mobjPlan->SetTriggerWidth(VbConvert::ToLong(v));
    ModCommonWidgets::MarkStored(mTriggerWidth);
}

// Same steps as storeWait, for the axis stop after the trigger, in milliseconds.
void frmPlanXY::storeTriggerAfterWait() {
    if (!ModCommonWidgets::IsEdited(mTriggerAfterWait)) return;
    bool ok = false;
    const double v = numberIn(mTriggerAfterWait, &ok);
    if (!ok) return;
    if (v != mobjPlan->TriggerAfterWait()) mobjPlan->SetTriggerAfterWait(VbConvert::ToLong(v));
    ModCommonWidgets::MarkStored(mTriggerAfterWait);
}

void frmPlanXY::storeOUT1Width() {
    if (!ModCommonWidgets::IsEdited(mOUT1Width)) return;
    bool ok = false;
    const double v = numberIn(mOUT1Width, &ok);
    if (!ok) return;
    // Seconds become milliseconds before comparing: 0.1 is stored as 100.
    const qint32 ms = VbConvert::ToLong(v * 1000);
    if (ms != mobjPlan->OUT1Width()) mobjPlan->SetOUT1Width(ms);
    ModCommonWidgets::MarkStored(mOUT1Width);
}

// Only line edits are handled, and only on FocusOut; every event still goes on to the base filter,
// so none is consumed here.
bool frmPlanXY::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return PlanWindow::eventFilter(watched, event);
    const QEvent::Type t = event->type();
    // Selecting on focus and the key filter are the boxes' own (InstallBoxBehaviour).
    if (t == QEvent::FocusOut) {
        // A box or question of another window takes the focus for a while: that is no leaving.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || !mobjPlan)
            return PlanWindow::eventFilter(watched, event);
        // Each box is matched against every slot's range and pitch box, then against the four
        // timing boxes; a box matches at most one.
        for (int s = 0; s < 2; ++s) {
            if (box == txtRange(s)) lengthLostFocus(s, false);
            if (box == txtPitch(s)) lengthLostFocus(s, true);
        }
        if (box == mStepStopWait)
            guarded(QStringLiteral(" txtStepStopWait_LostFocus"), [this] { storeWait(); });
        if (box == mTriggerWidth)
            guarded(QStringLiteral(" txtTriggerWidth_LostFocus"), [this] { storeTriggerWidth(); });
        if (box == mTriggerAfterWait)
            guarded(QStringLiteral(" txtTriggerAfterWait_LostFocus"), [this] { storeTriggerAfterWait(); });
        if (box == mOUT1Width)
            guarded(QStringLiteral(" txtOUT1Width_LostFocus"), [this] { storeOUT1Width(); });
    }
    return PlanWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- keys

void frmPlanXY::keyPressEvent(QKeyEvent* e) {
    // No key preview: the map acts only while the window itself has the focus.
    if (hasFocus() && mPanelWidget->KeyPress(e)) return;
    PlanWindow::keyPressEvent(e);
}

void frmPlanXY::keyReleaseEvent(QKeyEvent* e) {
    // Unlike presses, releases reach the panel whatever has the focus.
    if (mPanelWidget->KeyRelease(e)) return;
    PlanWindow::keyReleaseEvent(e);
}

// ---------------------------------------------------------------- the run

bool frmPlanXY::refuse(const QString& message, QWidget* focus) {
    // Always returns false, so a check can report and fail with one `return refuse(...)`.
    Desktop().messageBox(message, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    if (focus) focus->setFocus();
    return false;
}

// A box that fails CheckInputControl fails without a message from here; otherwise the parsed value
// must lie within low..high inclusive.
bool frmPlanXY::checkNumberRange(QLineEdit* box, double low, double high, const QString& message) {
    if (ModCommonWidgets::CheckInputControl(box, 1)) return false;
    const double v = numberIn(box);
    if (v < low || v > high) return refuse(message, box);
    return true;
}

// Checks run in this order: an X axis is required, and Y must not be the same axis. Each used slot
// then needs valid boxes, whole pulses, range not below pitch, and a countable number of points.
// After that come the total point count and the pause time, and the output times are checked only
// while the RZ-80 frame is enabled.
bool frmPlanXY::CheckBeforeRun() {
    if (!mobjPlan) return false;
    const IAxis* x = mobjPlan->GetAxis(0);
    if (!x) return refuse(QStringLiteral("X軸は必須です。"), cmbAxis(0));
    const IAxis* y = mobjPlan->GetAxis(1);
    if (y && y->AxisID() == x->AxisID())
        return refuse(QStringLiteral("軸駆動順序の指定が矛盾しています。"), cmbAxis(1));
    for (int s = 0; s < 2; ++s) {
        if (!mobjPlan->GetAxis(s)) continue;
        if (ModCommonWidgets::CheckInputControl(txtRange(s), 1)) return false;
        if (ModCommonWidgets::CheckInputControl(txtPitch(s), 2)) return false;
        if (!checkLength(s, false) || !checkLength(s, true)) return false;
        // Read after checkLength, which may have replaced the box text with a proposed value.
        const double a = numberIn(txtRange(s)), b = numberIn(txtPitch(s));
        if (a < b) return refuse(QStringLiteral("移動範囲 >= 移動ピッチ にしてしください。"), txtRange(s));
        // More steps than a count can hold: no whole multiple can be worked out, and the run
        // could not count its points either.
        if (a / b + 1 > kMaxPoints) return refuse(kTooManyPoints, txtRange(s));
        qint32 n = 0;
        // When range is no whole multiple of pitch, n * pitch is offered instead: with n 3 and
        // pitch 3, range 9 is proposed and the label shows 4 points. Only the range changes; the
        // pitch stays.
        if (ModCommon::IsWholePulses(a, b, &n)) continue;
        const double proposal = n * b;
        const QString question = QStringLiteral("移動範囲が移動ピッチで割り切れません。\r\n\r\n推奨値に置き換"
                                                "えますか？\r\n[推奨値]\r\n移動範囲：") +
                                 VbConvert::FormatNumber(proposal) + QStringLiteral("\r\n移動ピッチ：") +
                                 VbConvert::FormatNumber(b);
        if (Desktop().messageBox(question, IDesktop::Buttons::YesNo, IDesktop::Icon::Warning) ==
            IDesktop::Answer::No) {
            txtRange(s)->setFocus();
            return false;
        }
        txtRange(s)->setText(VbConvert::FormatNumber(proposal));
        // The offered range reaches the plan only after a Yes.
        if (proposal != mobjPlan->Range(s)) mobjPlan->SetRange(s, proposal);
        lblPoint(s)->setText(VbConvert::FormatNumber(n + 1.0));
    }
    // Counts come from the stored plan values, rounded half to even; without a Y axis the Y count
    // is 1. 50001 points on each axis already exceed the maximum.
    const double px = VbConvert::RoundHalfEven(mobjPlan->Range(0) / mobjPlan->Pitch(0) + 1);
    const double py = y ? VbConvert::RoundHalfEven(mobjPlan->Range(1) / mobjPlan->Pitch(1) + 1) : 1;
    if (px * py > kMaxPoints) return refuse(kTooManyPoints, txtRange(0));
    if (mStepStop[1]->isChecked() &&
        !checkNumberRange(mStepStopWait, 100, 60000,
                          QStringLiteral("一時停止時間は 100 ～ 60,000 の値を指定してください。")))
        return false;
    // Without an RZ-80 the output buttons are disabled and their times are not checked.
    if (!mOutType[0]->isEnabled()) return true;
    if (mOutType[1]->isChecked()) {
        if (!checkNumberRange(mTriggerWidth, 10, 100000,
                              QStringLiteral("トリガ幅は 10 ～ 100,000 の値を指定してください。")))
            return false;
        if (!checkNumberRange(
                mTriggerAfterWait, 100, 60000,
                QStringLiteral("トリガ出力後の軸停止時間は 100 ～ 60,000 の値を指定してください。")))
            return false;
    }
    if (mOutType[2]->isChecked() &&
        !checkNumberRange(mOUT1Width, 0.1, 60,
                          QStringLiteral("OUT1出力時間は 0.1 ～ 60 の値を指定してください。")))
        return false;
    return true;
}

frmMeterMap* frmPlanXY::MeterMapWindow() const { return mMapWindow; }

// A chosen file wins. Otherwise the name is "<base>_結果.csv" beside the current system file: a file
// named line.sys gives line_結果.csv in the same folder. With no current file the result is empty.
QString frmPlanXY::ResultsFile() const {
    if (!mResultsFile.isEmpty()) return mResultsFile;
    const QString config = gSystem ? gSystem->CurrentFile() : QString();
    if (config.isEmpty()) return {};
    const QFileInfo info(config);
    return info.dir().absoluteFilePath(info.completeBaseName() + QStringLiteral("_結果.csv"));
}

// Nothing runs unless every check passes; the boxes are stored before the panel is asked to give
// up the axes.
void frmPlanXY::ClickStart() {
    guarded(QStringLiteral(" cmdStart_Click"), [this] {
        if (!mobjPlan || !CheckBeforeRun()) return;
        // What the boxes show is what runs, also when the start came by its key and no box was
        // left.
        storeWait();
        storeTriggerWidth();
        storeTriggerAfterWait();
        storeOUT1Width();
        // Nothing else may drive the axes while the run does.
        if (!mPanelWidget->ReadyForRun()) return;
        showStatus(QString());
        // An interrupted run of these same points can go on after its last finished point; a
        // journal that does not check out (or axes that no longer stand where it left them) is
        // named, and the run starts over only when the operator agrees.
        const RunJournal::Decision decision = mobjPlan->DecideResume(CPlanXY::Resume::Ask);
        // decision.run false means the operator declined or the run is not to happen;
        // decision.resume chooses between going on and starting over.
        if (!decision.run) return;
        const CPlanXY::Resume resume = decision.resume ? CPlanXY::Resume::Continue : CPlanXY::Resume::FromStart;
        // The preview's checks of the run about to start: refused, or asked about.
        if (!RunPreview::Confirm(mobjPlan->RunChecks(resume))) return;
        // Every ready instrument is read at each point; the values go to the results table and
        // to the map, which stays open after the run.
        std::unique_ptr<CMeterRun> meters;
        QString resultsFile;
        const QList<IMeter*> ready = CMeterRun::EnabledMeters();
        if (!ready.isEmpty()) {
            CMeterRun::Options options;
            options.resultsFile = ResultsFile();
            if (options.resultsFile.isEmpty()) {
                // With no results name yet, the file dialog is asked for. A cancel leaves
                // mResultsFile empty and nothing runs.
                mResultsChoice->trigger();
                options.resultsFile = mResultsFile;
                if (options.resultsFile.isEmpty()) return;
            }
            resultsFile = options.resultsFile;
            QList<IAxis*> axes;
            QStringList axisNames;
            // Axes are taken in slot order, skipping an empty slot, so a one-axis plan gives one
            // name.
            for (int slot = 0; slot < CPlanXY::kSlots; ++slot)
                if (IAxis* a = mobjPlan->GetAxis(slot)) {
                    axes << a;
                    axisNames << a->Name();
                }
            // The meter run lives until this lambda ends. The plan only holds its pointer, which
            // the guard below clears once Measure returns.
            meters = std::make_unique<CMeterRun>(ready, axes, options);
            // The map window is made once and reused by later runs.
            if (!mMapWindow) {
                mMapWindow = new frmMeterMap;
                // Beside the wait window, which opens in the middle of the screen.
                if (const QScreen* screen = this->screen()) {
                    const QRect area = screen->availableGeometry();
                    mMapWindow->move(area.left() + 8, area.top() + 8);
                }
            }
            // Columns and rows are range / pitch + 1 converted by ToLong; a single-axis plan has
            // one row.
            const int columns = VbConvert::ToLong(mobjPlan->Range(0) / mobjPlan->Pitch(0)) + 1;
            const int rows = axes.size() > 1 ? VbConvert::ToLong(mobjPlan->Range(1) / mobjPlan->Pitch(1)) + 1 : 1;
            // The first 2 + axis-count headings are skipped; the rest head the map's values.
            mMapWindow->setGrid(columns, rows, meters->Headings().mid(2 + axes.size()), axisNames);
            mMapWindow->setResultsText(QStringLiteral("計測結果: ") + QDir::toNativeSeparators(options.resultsFile));
            const QFileInfo table(options.resultsFile);
            mMapWindow->setPictureFile(table.dir().absoluteFilePath(table.completeBaseName() + QStringLiteral(".png")));
            mMapWindow->show();
            mMapWindow->raise();
            // Each point the meter run records is added to the map, if the captured map pointer is
            // set.
            meters->SetRowSink([map = mMapWindow](qint32 point, const QList<double>& positions,
                                                  const QList<std::optional<double>>& values) {
                if (map) map->view()->addPoint(point, positions, values);
            });
            mobjPlan->SetMeterRun(meters.get());
        }
        bool ok = false;
        {
            // The window is hidden while Measure runs. The guards run in reverse order on leaving
            // the block: the plan lets go of the meter run first, then the window is shown again.
            hide();
            const auto back = qScopeGuard([this] { show(); });
            const auto detach = qScopeGuard([this] { mobjPlan->SetMeterRun(nullptr); });
            ok = mobjPlan->Measure(resume);
        }
        // Report only when instruments were read. Finish comes before the counts of missing values
        // are read.
        if (meters) {
            meters->Finish();
            const QString where = QDir::toNativeSeparators(resultsFile);
            // The message tells a finished run, an operator's cancel (gCancelRequested), and a
            // stop for another reason apart, and names the results file in each case.
            QString said = (ok ? QStringLiteral("計測が終わりました。計測結果: ")
                               : gCancelRequested ? QStringLiteral("計測を中止しました。ここまでの計測結果: ")
                                                  : QStringLiteral("計測が止まりました。ここまでの計測結果: ")) +
                           where;
            for (IMeter* m : CMeterRun::NotReadyMeters())
                said += QStringLiteral("\r\n計測器 %1 は接続されていないため読みませんでした。").arg(m->Key());
            if (meters->MissingCount() > 0)
                said += QStringLiteral("\r\n計測器の値が %1 回読めず、空欄として記録しました。最初の理由: %2")
                            .arg(meters->MissingCount())
                            .arg(meters->FirstMissingReason());
            if (mMapWindow) {
                mMapWindow->view()->refresh();
                mMapWindow->setResultsText(said);
                mMapWindow->raise();
            }
            showStatus(said);
        }
        // A cancel is no failure, unless the controller could not be put back afterwards.
        if (!ok && (!gCancelRequested || !mobjPlan->OutputProblem().isEmpty()))
            Desktop().messageBox(mobjPlan->ErrMsg(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        // The run went on without its journal: say so, as it could not be resumed.
        if (!mobjPlan->JournalProblem().isEmpty())
            Desktop().messageBox(QStringLiteral("再開用の記録を保存できませんでした。\r\n") + mobjPlan->JournalProblem(),
                                 IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        // The positions where the run left the axes; a controller that a failure disconnected
        // takes no more presses and offers no start.
        showPanel();
        updateStart();
    });
}

// Stores what the boxes show, then checks the points of the run. A preview already open is closed
// before the new one opens, and each preview deletes itself when closed. With no plan, the earlier
// preview pointer is returned unchanged.
frmRunPreview* frmPlanXY::OpenPreview() {
    guarded(QStringLiteral(" cmdPreview_Click"), [this] {
        if (!mobjPlan) return;
        // What the boxes show is what is previewed.
        storeWait();
        storeTriggerWidth();
        storeTriggerAfterWait();
        storeOUT1Width();
        const RunPlanPoints points = mobjPlan->RunPoints(true);
        const PreviewResult result = RunPreview::Check(points);
        if (mPreviewWindow) mPreviewWindow->close();
        mPreviewWindow = new frmRunPreview(points, result, this);
        mPreviewWindow->setAttribute(Qt::WA_DeleteOnClose);
        mPreviewWindow->show();
    });
    return mPreviewWindow;
}

// Modal options dialog working on the same plan pointer as this window.
void frmPlanXY::OpenRunOptions() {
    guarded(QStringLiteral(" mnuOptionRun_Click"), [this] {
        frmPlanXYOption dialog(this);
        dialog.mobjPlan = mobjPlan;
        dialog.exec();
    });
}
