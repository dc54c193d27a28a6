/*
 * Builds and runs the offsets dialog of the index position plan: one box and one unit label per
 * axis slot, filled from mobjPlan when the form loads. Leaving an edited box sets mflgChanged when
 * its text is not a number or differs from the stored offset. save() checks every edited box
 * before it stores any, so a refused value leaves both offsets as they were. ClickSave accepts the
 * dialog only after a successful save, saveOnClose runs the same save without accepting, and done
 * lets go of the plan once the dialog is hidden.
 */
#include "frmPlanXYOption.h"

#include "CPlanXY.h"
#include "ModPlan.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/VbConvert.h"
#include "devices/IAxis.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString kName = QStringLiteral("frmPlanXYOption");
// The trailing space keeps the label apart from its box; the same text names the slot in
// CheckOffsetValue's messages.
const QString kSlotLabels[2] = {QStringLiteral("X軸 "), QStringLiteral("Y軸 ")};
} // namespace

frmPlanXYOption::frmPlanXYOption(QWidget* parent)
    : SaveQuestionDialog(kName + QLatin1Char(' '), parent,
                         Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("オプション"));

    auto* frame = new QGroupBox(QStringLiteral("駆動開始位置のオフセット値"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(frame);
    for (int s = 0; s < 2; ++s) {
        auto* label = new QLabel(kSlotLabels[s], frame);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(s));
        auto* box = new QLineEdit(frame);
        box->setObjectName(QStringLiteral("txtOffset(%1)").arg(s));
        box->setAlignment(Qt::AlignRight);
        // Digits, "." and "-"; no limit on what is typed.
        ModCommonWidgets::InstallBoxBehaviour(box, 0);
        box->installEventFilter(this);
        auto* unit = new QLabel(frame);
        unit->setObjectName(QStringLiteral("lblUnit(%1)").arg(s));
        // Wide enough for five full-width characters, so the grid keeps its width whatever unit
        // the axis shows.
        unit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("ｍｍｍｍｍ")));
        grid->addWidget(label, s, 0);
        grid->addWidget(box, s, 1);
        grid->addWidget(unit, s, 2);
        mOffset[static_cast<size_t>(s)] = box;
        mUnit[static_cast<size_t>(s)] = unit;
    }
    auto* note = new QLabel(QStringLiteral("連続駆動を開始する前に上記の値だけ移動します。"), frame);
    note->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(note, 2, 0, 1, 3);

    mSave = new QPushButton(QStringLiteral("設定(&S)"), this);
    mSave->setObjectName(QStringLiteral("cmdSave"));
    mCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    mCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter in a box presses no button; Esc is 取消.
    mSave->setAutoDefault(false);
    mCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mSave);
    buttons->addWidget(mCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // Fixed at the built layout's size, to match the fixed-size dialog hint.
    setFixedSize(sizeHint());

    connect(mSave, &QPushButton::clicked, this, [this] { ClickSave(); });
    connect(mCancel, &QPushButton::clicked, this, [this] { guarded("cmdCancel_Click", [this] { reject(); }); });
}

void frmPlanXYOption::Form_Load() {
    if (!mobjPlan) return;
    for (int s = 0; s < 2; ++s) {
        ModCommonWidgets::ShowStored(mOffset[static_cast<size_t>(s)], VbConvert::FormatNumber(mobjPlan->Offset(s)));
        const IAxis* axis = mobjPlan->GetAxis(s);
        // A slot without an axis shows no unit.
        mUnit[static_cast<size_t>(s)]->setText(axis ? axis->Unit() : QString());
    }
    // Filling the boxes is no edit, so the dialog starts unchanged.
    mflgChanged = false;
}

bool frmPlanXYOption::eventFilter(QObject* watched, QEvent* event) {
    // Only the two offset boxes are handled here; the slot is the box's place in mOffset, so the
    // second box is slot 1.
    const auto it = std::find(mOffset.begin(), mOffset.end(), watched);
    if (it == mOffset.end()) return SaveQuestionDialog::eventFilter(watched, event);
    QLineEdit* box = *it;
    const int slot = static_cast<int>(it - mOffset.begin());
    // Selecting on focus and the key filter are the box's own (InstallBoxBehaviour).
    switch (event->type()) {
    case QEvent::FocusOut:
        guarded("txtOffset_LostFocus", [this, box, slot] {
            // Left as it was shown, the box changes nothing.
            if (!mobjPlan || !ModCommonWidgets::IsEdited(box)) return;
            double value = 0;
            // A box that holds no number counts as a change: Set will say what is wrong.
            if (!VbConvert::ParseNumber(box->text(), &value) || value != mobjPlan->Offset(slot)) mflgChanged = true;
        });
        break;
    default: break;
    }
    return SaveQuestionDialog::eventFilter(watched, event);
}

bool frmPlanXYOption::save() {
    if (!mobjPlan) return false;
    // A box left as it was shown keeps the stored offset as it is: nothing to check, nothing to
    // store.
    for (int s = 0; s < 2; ++s) {
        QLineEdit* box = mOffset[static_cast<size_t>(s)];
        if (!ModCommonWidgets::IsEdited(box)) continue;
        // A true result from CheckInputControl stops the save before anything is stored.
        if (ModCommonWidgets::CheckInputControl(box, 1)) return false;
        const IAxis* axis = mobjPlan->GetAxis(s);
        // A slot without an axis skips the pulse check and takes its value as typed.
        if (axis && !ModPlan::CheckOffsetValue(axis, box, kSlotLabels[s])) return false;
    }
    // Storing starts only after both slots have passed, so a refusal in slot 1 also leaves slot
    // 0's offset unchanged.
    for (int s = 0; s < 2; ++s) {
        QLineEdit* box = mOffset[static_cast<size_t>(s)];
        if (!ModCommonWidgets::IsEdited(box)) continue;
        double value = 0;
        VbConvert::ParseNumber(box->text(), &value);
        // An equal value makes no SetOffset call.
        if (value != mobjPlan->Offset(s)) mobjPlan->SetOffset(s, value);
    }
    mflgChanged = false;
    return true;
}

bool frmPlanXYOption::ClickSave() {
    bool saved = false;
    guarded("cmdSave_Click", [this, &saved] { saved = save(); });
    if (saved) accept();
    return saved;
}

void frmPlanXYOption::done(int result) {
    // Whether the plan is let go is decided only after the base has handled the result.
    SaveQuestionDialog::done(result);
    // Closed: the plan is let go.
    if (!isVisible()) mobjPlan = nullptr;
}

// The same checks and storing as 設定, but the dialog is not accepted here.
bool frmPlanXYOption::saveOnClose() {
    bool saved = false;
    guarded("cmdSave_Click", [this, &saved] { saved = save(); });
    return saved;
}
