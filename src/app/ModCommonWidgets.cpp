#include "ModCommonWidgets.h"

#include "IDesktop.h"
#include "ModCommon.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

namespace ModCommonWidgets {

namespace {
void warn(const QString& text) { Desktop().messageBox(text, IDesktop::Buttons::Ok, IDesktop::Icon::Warning); }
} // namespace

bool CheckInputControl(QWidget* control, int mode) {
    if (!control) return false;
    QString problem;
    if (mode == 3) {
        auto* combo = qobject_cast<QComboBox*>(control);
        if (combo && combo->currentIndex() < 0) problem = ModCommon::kChoiceRequired;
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
    target->clear();
    for (int i = 0; i < source->count(); ++i) target->addItem(source->itemText(i));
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

} // namespace ModCommonWidgets
