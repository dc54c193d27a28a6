/*
 * Implements the drive-options dialog. The constructor lays out two frames of two exclusive toggle
 * pairs, one pair per axis, then calls Form_Load. Form_Load selects the pressed button of each
 * pair from the forward tables of the system settings. Each toggle goes through press, which
 * relabels the pair as "+" and "-" and marks the dialog changed. Saving copies the button texts
 * back into the forward and backward tables. Cancelling with changes made asks before discarding
 * them.
 */
#include "frmOptionAxesDrive.h"

#include "app/CSystem.h"
#include "app/ModCommon.h"
#include "app/VbError.h"
#include "ui/Pictures.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kWindow = QStringLiteral("frmOptionAxesDrive");
const QString kPlus = QStringLiteral("+");
const QString kMinus = QStringLiteral("-");
// The side of each toggle button, in pixels.
constexpr int kToggleSide = 36;

// Indexed by Pair value. The buttons are named with "_0" / "_1" added, and error reports add
// "_Click".
const char* const kPairNames[] = {"optButtonAxes1", "optButtonAxes2", "optKeyAxes1", "optKeyAxes2"};

CSystem& settings() {
    // With no system settings it throws; every caller catches the error and shows it as a report.
    if (!gSystem) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return *gSystem;
}

// Cell of a pair's button in its frame's 3 × 3 grid: the first axis's pair left and right of the
// middle, the second axis's above and below it. In the button frame index 0 is left / upper, in
// the key frame right / lower.
QPoint cellOf(frmOptionAxesDrive::Pair pair, int index) {
    // In the returned point, x is the grid column and y the row (see addWidget below). For
    // example, KeyAxes1 index 0 gives nearEnd false, so (2,1), right of the middle; ButtonAxes2
    // index 0 gives nearEnd true, so (1,0), above it.
    const bool keys = pair == frmOptionAxesDrive::KeyAxes1 || pair == frmOptionAxesDrive::KeyAxes2;
    const bool firstAxis = pair == frmOptionAxesDrive::ButtonAxes1 || pair == frmOptionAxesDrive::KeyAxes1;
    const bool nearEnd = keys ? index == 1 : index == 0; // left or upper
    return firstAxis ? QPoint(nearEnd ? 0 : 2, 1) : QPoint(1, nearEnd ? 0 : 2);
}

} // namespace

frmOptionAxesDrive::frmOptionAxesDrive(QWidget* parent) : QDialog(parent) {
    setObjectName(kWindow);
    setWindowTitle(QStringLiteral("駆動オプション"));
    setWindowIcon(Pictures::AppIcon());

    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setSpacing(10);

    auto* frames = new QHBoxLayout;
    frames->setSpacing(12);
    const QString captions[] = {QStringLiteral("駆動ボタンの方向"), QStringLiteral("駆動パッドの方向")};
    const char* const frameNames[] = {"fraButton", "fraKey"};
    QFont toggleFont = font();
    toggleFont.setBold(true);
    // Bold and 1.3 times the size of the dialog's font, for the "+" and "-" labels.
    toggleFont.setPointSizeF(toggleFont.pointSizeF() * 1.3);
    for (int f = 0; f < 2; ++f) {
        auto* frame = new QGroupBox(captions[f], this);
        frame->setObjectName(QLatin1String(frameNames[f]));
        auto* grid = new QGridLayout(frame);
        grid->setSpacing(4);
        grid->setContentsMargins(28, 12, 28, 14);
        // Frame 0 holds pairs 0 and 1 (buttons) and frame 1 holds pairs 2 and 3 (keys), following
        // the order of the enum.
        for (int p = 2 * f; p < 2 * f + 2; ++p) {
            const auto pair = static_cast<Pair>(p);
            // Exclusive: checking one button of a pair unchecks the other. Only the true toggle is
            // handled, so each choice runs press once.
            auto* group = new QButtonGroup(this);
            group->setExclusive(true);
            for (int i = 0; i < 2; ++i) {
                auto* b = new QPushButton(frame);
                b->setObjectName(QLatin1String(kPairNames[p]) + QStringLiteral("_%1").arg(i));
                b->setCheckable(true);
                b->setAutoDefault(false);
                b->setFixedSize(kToggleSide, kToggleSide);
                b->setFont(toggleFont);
                group->addButton(b, i);
                const QPoint cell = cellOf(pair, i);
                grid->addWidget(b, cell.y(), cell.x());
                mPairs[static_cast<size_t>(p)][static_cast<size_t>(i)] = b;
                // Calling setChecked(true) inside press on a button that is already checked emits
                // nothing more, so the handler does not recurse. The presses in Form_Load also
                // pass through here and set mChanged.
                connect(b, &QPushButton::toggled, this, [this, pair, i, p](bool on) {
                    if (!on) return;
                    try {
                        press(pair, i);
                        mChanged = true;
                    } catch (const std::exception& e) {
                        ModCommon::ShowErrorReport(kWindow + QStringLiteral("  ") +
                                                       QLatin1String(kPairNames[p]) +
                                                       QStringLiteral("_Click"),
                                                   e);
                    }
                });
            }
        }
        frames->addWidget(frame);
    }
    root->addLayout(frames);

    auto* note = new QLabel(QStringLiteral("【注意】この設定は本アプリケーション全体に影響します。"), this);
    note->setObjectName(QStringLiteral("lblNote"));
    root->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdSave = new QPushButton(QStringLiteral("設定(&S)"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    for (auto* b : {cmdSave, cmdCancel})
        b->setMinimumWidth(b->sizeHint().width() + 16);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    root->addLayout(buttons);

    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Runs only after every button and connection exists; its errors are shown as reports, not
    // thrown out of the constructor.
    Form_Load();
}

QPushButton* frmOptionAxesDrive::PairButton(Pair pair, int index) const {
    // A pair or index out of range gives null.
    if (pair < ButtonAxes1 || pair > KeyAxes2 || index < 0 || index > 1) return nullptr;
    return mPairs[static_cast<size_t>(pair)][static_cast<size_t>(index)];
}

void frmOptionAxesDrive::press(Pair pair, int index) {
    const auto& buttons = mPairs[static_cast<size_t>(pair)];
    // Checking the button also unchecks its partner, through the exclusive group.
    buttons[static_cast<size_t>(index)]->setChecked(true);
    buttons[static_cast<size_t>(index)]->setText(kPlus);
    buttons[static_cast<size_t>(1 - index)]->setText(kMinus);
}

void frmOptionAxesDrive::Form_Load() {
    try {
        const CSystem& s = settings();
        // Only the forward tables are read. Pair p reads entry p % 2, so pairs 0 and 2 read the
        // first axis and pairs 1 and 3 the second. For example, DirectionKeyF[1] == "+" presses
        // KeyAxes2 index 0; any other text presses index 1.
        const CSystem::DirectionTable* forward[] = {&s.DirectionButtonF, &s.DirectionButtonF,
                                                    &s.DirectionKeyF, &s.DirectionKeyF};
        for (int p = 0; p < 4; ++p) {
            const int axis = p % 2;
            const bool plus = forward[p]->at(static_cast<size_t>(axis)) == kPlus;
            press(static_cast<Pair>(p), plus ? 0 : 1);
        }
        // Cleared after the loop because each press above went through the toggle handler and set
        // it.
        mChanged = false;
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral("  Form_Load"), e);
    }
}

void frmOptionAxesDrive::cmdSave_Click() {
    try {
        CSystem& s = settings();
        CSystem::DirectionTable* forward[] = {&s.DirectionButtonF, &s.DirectionButtonF, &s.DirectionKeyF,
                                              &s.DirectionKeyF};
        CSystem::DirectionTable* backward[] = {&s.DirectionButtonB, &s.DirectionButtonB, &s.DirectionKeyB,
                                               &s.DirectionKeyB};
        // Index 0's text goes to F and index 1's to B, so for each axis B always holds the
        // opposite of F.
        for (int p = 0; p < 4; ++p) {
            const auto axis = static_cast<size_t>(p % 2);
            (*forward[p])[axis] = mPairs[static_cast<size_t>(p)][0]->text();
            (*backward[p])[axis] = mPairs[static_cast<size_t>(p)][1]->text();
        }
        mChanged = false;
        // Accepted only after every table has been written; a throw leaves the dialog open.
        accept();
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral("  cmdSave_Click"), e);
    }
}

void frmOptionAxesDrive::reject() {
    try {
        // Without changes it closes at once. If the discard question is answered with Cancel, the
        // dialog stays open.
        if (mChanged && ModCommon::ConfirmDiscardChanges() == IDesktop::Answer::Cancel) return;
    } catch (const std::exception& e) {
        ModCommon::ShowErrorReport(kWindow + QStringLiteral("  cmdCancel_Click"), e);
        return;
    }
    QDialog::reject();
}

// Returns a new dialog that the caller owns.
QDialog* CreateDriveOptionsDialog(QWidget* parent) {
    return new frmOptionAxesDrive(parent);
}
