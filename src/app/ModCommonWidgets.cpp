#include "ModCommonWidgets.h"

#include "app/ScreenFit.h"

#include "IDesktop.h"
#include "ModCommon.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

namespace ModCommonWidgets {

namespace {
void warn(const QString& text) { Desktop().messageBox(text, IDesktop::Buttons::Ok, IDesktop::Icon::Warning); }

// An editable list keeps its current index when the operator types over the chosen entry; an
// entry counts as chosen only while the text still is that entry's.
bool hasChosenEntry(const QComboBox* combo) {
    const int i = combo->currentIndex();
    if (i < 0) return false;
    return !combo->isEditable() || combo->itemText(i) == combo->currentText();
}

const char* const kBoxBehaviourName = "BoxBehaviour";

class BoxBehaviour : public QObject {
public:
    BoxBehaviour(QLineEdit* box, int filterMode, int maxLength)
        : QObject(box), mBox(box), mFilterMode(filterMode), mMaxLength(maxLength) {
        setObjectName(QLatin1String(kBoxBehaviourName));
        box->installEventFilter(this);
        if (filterMode >= 0) box->setAttribute(Qt::WA_InputMethodEnabled, false);
        if (maxLength > 0) box->setMaxLength(maxLength);
        // What the operator types falls under the limit again: a widened stored value may be
        // shortened, never lengthened past the limit.
        connect(box, &QLineEdit::textEdited, this, [this](const QString& text) { limitTo(text); });
    }

    void show(const QString& text) {
        mShown = text;
        mHaveShown = true;
        limitTo(text);
        mBox->setText(text);
        widenFor(text);
    }
    void markStored() {
        mShown = mBox->text();
        mHaveShown = true;
    }
    bool edited() const { return !mHaveShown || mBox->text() != mShown; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            mBox->selectAll();
            // A mouse click that gave the focus places the caret afterwards; select again after it.
            QTimer::singleShot(0, mBox, [box = mBox] {
                if (box->hasFocus()) box->selectAll();
            });
        } else if (event->type() == QEvent::KeyPress && mFilterMode >= 0) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            const int code = text.isEmpty() ? -1 : text.at(0).unicode();
            // Control characters (backspace, Ctrl+C, Ctrl+V) do what the box does with them.
            if (code >= 32 && code != 0x7f) return ModCommon::FilterNumericKey(mFilterMode, code) == 0;
        }
        return false;
    }

private:
    void limitTo(const QString& text) {
        if (mMaxLength > 0) mBox->setMaxLength(qMax(mMaxLength, static_cast<int>(text.size())));
    }
    // The box grows to show a long value whole: a box of fixed width in a layout by its width, a
    // box placed by position towards its label (right-aligned numbers keep their right edge).
    // A shorter value gives the box its own size back.
    void widenFor(const QString& text) {
        const QFontMetrics fm = mBox->fontMetrics();
        const int needed = fm.horizontalAdvance(text) + fm.horizontalAdvance(QLatin1Char('0')) + 14;
        if (mBox->minimumWidth() > 0 && mBox->minimumWidth() == mBox->maximumWidth()) {
            if (mBaseWidth < 0) mBaseWidth = mBox->minimumWidth();
            const int width = qMax(mBaseWidth, needed);
            if (width != mBox->minimumWidth()) mBox->setFixedWidth(width);
            return;
        }
        const QWidget* parent = mBox->parentWidget();
        if (!parent || parent->layout()) return;
        if (!mBaseGeometry.isValid()) mBaseGeometry = mBox->geometry();
        QRect g = mBaseGeometry;
        if (needed > g.width()) {
            if (mBox->alignment() & Qt::AlignRight) g.setLeft(qMax(0, g.right() + 1 - needed));
            else g.setWidth(needed);
        }
        if (g != mBox->geometry()) mBox->setGeometry(g);
    }

    QLineEdit* mBox;
    int mFilterMode;
    int mMaxLength;
    QString mShown;
    bool mHaveShown = false;
    int mBaseWidth = -1;
    QRect mBaseGeometry;
};

BoxBehaviour* behaviourOf(const QLineEdit* box) {
    return box ? box->findChild<BoxBehaviour*>(QLatin1String(kBoxBehaviourName), Qt::FindDirectChildrenOnly)
               : nullptr;
}
} // namespace

bool CheckInputControl(QWidget* control, int mode) {
    if (!control) return false;
    QString problem;
    if (mode == 3) {
        if (auto* combo = qobject_cast<QComboBox*>(control); combo && !hasChosenEntry(combo))
            problem = ModCommon::kChoiceRequired;
    } else if (mode >= 0 && mode <= 2) {
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(control)) text = combo->currentText();
        problem = ModCommon::InputProblem(text, mode);
    }
    if (problem.isEmpty()) return false;
    warn(problem);
    control->setFocus();
    return true;
}

bool CheckTimeOutControl(QWidget* control) {
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) return false;
    const QString problem = ModCommon::TimeOutProblem(edit->text());
    if (problem.isEmpty()) return false;
    warn(problem);
    edit->setFocus();
    edit->selectAll();
    return true;
}

bool CheckGridCell(QTableWidget* grid, int row, int col, int mode) {
    if (!grid) return false;
    const QTableWidgetItem* item = grid->item(row, col);
    const QString problem = ModCommon::InputProblem(item ? item->text() : QString(), mode);
    if (problem.isEmpty()) return false;
    warn(problem);
    grid->setCurrentCell(row, col);
    grid->setFocus();
    return true;
}

void SelectComboItemByText(QComboBox* combo, const QString& text) {
    if (!combo) return;
    const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) {
        combo->setCurrentIndex(i);
        return;
    }
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(QString());
}

void CopyComboList(const QComboBox* source, QComboBox* target) {
    if (!source || !target) return;
    // Take the entries first: copying a list onto itself keeps it.
    QStringList entries;
    for (int i = 0; i < source->count(); ++i) entries << source->itemText(i);
    target->clear();
    target->addItems(entries);
}

void SetTopMost(QWidget* window, bool topMost) {
    if (!window) return;
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    // Changing a window flag hides the window; put it back where it was.
    if (visible) {
        window->setGeometry(geometry);
        window->show();
    }
}

void CentreOnScreen(QWidget* window) { ScreenFit::Centre(window); }

QFont SettingsFormFont() {
    QFont f;
    f.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                   QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                   QStringLiteral("Noto Sans CJK JP")});
    f.setPointSizeF(10.2);
    return f;
}

void InstallBoxBehaviour(QLineEdit* box, int filterMode, int maxLength) {
    if (box && !behaviourOf(box)) new BoxBehaviour(box, filterMode, maxLength);
}

void ShowStored(QLineEdit* box, const QString& text) {
    if (!box) return;
    if (BoxBehaviour* b = behaviourOf(box)) b->show(text);
    else box->setText(text);
}

void MarkStored(QLineEdit* box) {
    if (BoxBehaviour* b = behaviourOf(box)) b->markStored();
}

bool IsEdited(const QLineEdit* box) {
    const BoxBehaviour* b = behaviourOf(box);
    return !b || b->edited();
}

} // namespace ModCommonWidgets
