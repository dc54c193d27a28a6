/*
 * Dialog that lists every axis of the registered positioner controllers that the given plan does
 * not use yet, and lets several be chosen at once. The list is built on the first show: showEvent
 * runs Form_Load once, which fills mAxes row for row with the list items. add copies the selected
 * rows' axes into SelectedAxes and accepts. done then lets go of the plan, the caller and the list
 * and resets mLoaded, so the same object loads afresh on its next exec.
 */
#include "frmAxesList.h"

#include "CDevices.h"
#include "IAxis.h"
#include "IDevice.h"
#include "IStageController.h"
#include "ModDevice.h"
#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/Twips.h"
#include "plans/IPlan.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>

namespace {

const QString kName = QStringLiteral("frmAxesList");

// 4200 x 3552 twips.
constexpr int kClientWidth = 4200;
// The constants are in twips. The client height is the window's outer height less the frame.
constexpr int kClientHeight = 3552 - Twips::kNonClientHeight;
constexpr int kMargin = 120;
constexpr int kButtonWidth = 1200;
constexpr int kButtonHeight = 390;

} // namespace

frmAxesList::frmAxesList(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("軸一覧"));

    auto* heading = new QLabel(QStringLiteral(" 軸名称 (親Object - 接続先)"), this);
    heading->setObjectName(QStringLiteral("Label1"));
    heading->setGeometry(Twips::rect(kMargin, kMargin, kClientWidth - 2 * kMargin, 300));

    // The buttons sit on the bottom margin, and the list fills the space from below the heading
    // down to one margin above them.
    const int buttonTop = kClientHeight - kMargin - kButtonHeight;
    mList = new QListWidget(this);
    mList->setObjectName(QStringLiteral("lstAxes"));
    mList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mList->setGeometry(Twips::rect(kMargin, 450, kClientWidth - 2 * kMargin, buttonTop - kMargin - 450));

    const QString captions[2] = {QStringLiteral("追加(&A)"), QStringLiteral("閉じる(&X)")};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(captions[i], this);
        b->setObjectName(QStringLiteral("cmdFunction(%1)").arg(i));
        // Buttons are placed from the right edge. With width 1200 and gap 120, 追加 starts at
        // 4200-120-2400-120 = 1560 and 閉じる at 4200-120-1200 = 2880, ending at the right margin
        // 4080.
        b->setGeometry(Twips::rect(kClientWidth - kMargin - (2 - i) * kButtonWidth - (1 - i) * 120, buttonTop,
                                   kButtonWidth, kButtonHeight));
        mButtons[static_cast<size_t>(i)] = b;
    }
    // 追加 is the default button; 閉じる the cancel button (Esc).
    mButtons[0]->setDefault(true);
    mButtons[1]->setAutoDefault(false);
    setFixedSize(Twips::px(kClientWidth), Twips::px(kClientHeight));

    // Every handler runs through guarded, so an error in it is reported under this form's name and
    // the handler's name instead of escaping the event loop.
    connect(mButtons[0], &QPushButton::clicked, this, [this] { guarded("cmdFunction_Click", [this] { add(); }); });
    connect(mButtons[1], &QPushButton::clicked, this, [this] { guarded("cmdFunction_Click", [this] { reject(); }); });
    connect(mList, &QListWidget::itemDoubleClicked, this,
            [this] { guarded("lstAxes_DblClick", [this] { add(); }); });
}

void frmAxesList::guarded(const char* handler, const std::function<void()>& body) {
    // The report name joins form and handler with a space, for example "frmAxesList
    // cmdFunction_Click".
    ModCommon::RunHandler(kName + QLatin1Char(' ') + QLatin1String(handler), body);
}

void frmAxesList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // mLoaded makes the load run once per showing. done clears it, so a dialog that is reused
    // loads again on its next show.
    if (mLoaded) return;
    mLoaded = true;
    guarded("Form_Load", [this] { Form_Load(); });
}

void frmAxesList::Form_Load() {
    if (CallForm) {
        // This window's frame may not exist yet: take its borders to be those of the caller.
        const QRect call = CallForm->frameGeometry();
        // The caller's frame size less its client size gives its border sizes, which are added to
        // this window's client size to estimate its outer size.
        const QSize borders = call.size() - CallForm->size();
        const QSize own = size() + borders;
        // Right and bottom edges are lined up. For example, a caller with left 100 and width 800
        // has its right edge at 900; an own outer width of 300 puts this window's left at 600.
        move(call.left() + call.width() - own.width(), call.top() + call.height() - own.height());
    }
    // The selection is cleared on each load, so a reused dialog does not hand back the axes of an
    // earlier run.
    SelectedAxes.clear();
    mAxes.clear();
    mList->clear();

    // The plan's axes by their IDs (the plan counts them from 1).
    QSet<QString> used;
    // Without a plan nothing is excluded, and every axis of every controller is listed.
    if (mobjPlan)
        for (qint32 i = 1; i <= mobjPlan->AxesCount(); ++i)
            if (const IAxis* a = mobjPlan->Axes(i)) used.insert(a->AxisID());

    if (gDevices) {
        for (IDevice* device : gDevices->GetDevicesCollection(IDevice::PositionerType)) {
            const IStageController* st = As<IStageController>(device);
            if (!st) continue;
            for (qint32 n = 1; n <= st->AxesCount(); ++n) {
                IAxis* axis = st->Axes(n);
                // A plan axis is matched by AxisID, so any axis whose ID is already in the plan is
                // left out. Null slots are skipped.
                if (!axis || used.contains(axis->AxisID())) continue;
                mAxes.append(axis);
                mList->addItem(ModDevice::GetAxisLabel(axis));
            }
        }
    }
    // With nothing to list, only closing is left: the add button and the list are disabled.
    if (mAxes.isEmpty()) {
        mButtons[0]->setEnabled(false);
        mList->setEnabled(false);
    }
}

void frmAxesList::done(int result) {
    QDialog::done(result);
    // The selection stays readable; the plan, the calling window and the list are let go.
    mobjPlan = nullptr;
    CallForm = nullptr;
    mAxes.clear();
    mLoaded = false;
}

void frmAxesList::add() {
    // A list row and mAxes share one index because Form_Load appends to both together. The
    // selection is collected top to bottom, whatever order the rows were clicked in.
    for (int row = 0; row < mList->count(); ++row)
        if (mList->item(row)->isSelected()) SelectedAxes.append(mAxes.at(row));
    // The dialog accepts even with nothing selected; SelectedAxes is then empty.
    accept();
}
