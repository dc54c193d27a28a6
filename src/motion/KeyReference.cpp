/*
 * Builds the list of keys that a window offers and shows it in a window of its own. Entries puts
 * together, in this order, the hand-driving rows for up to four axes, the stop keys, the window's
 * action shortcuts and the mnemonics of its visible buttons. A key text already listed by an
 * action or button is not listed again. The direction words come from the system settings each
 * time the list is built. AddAction wires F1 to Show, which builds a fresh, self-deleting list
 * window from Entries at that moment.
 */
#include "KeyReference.h"

#include "app/CSystem.h"
#include "motion/HandDriveKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace KeyReference {
namespace {

// The key directions of 駆動オプション (the defaults without settings).
QString keyDirection(bool forward, int axis) {
    // Without system settings, the forward direction reads "+" and the backward one "-".
    if (!gSystem) return forward ? QStringLiteral("+") : QStringLiteral("-");
    const CSystem::DirectionTable& table = forward ? gSystem->DirectionKeyF : gSystem->DirectionKeyB;
    // The tables hold one entry per axis of a pair, so axes 2 and 3 reuse entries 0 and 1; for
    // example, axis 3 reads entry 1.
    return table.at(static_cast<size_t>(axis % 2));
}

// Makes a caption fit for the list: it removes the mnemonic markers, then a trailing "...", then
// the surrounding spaces. For example, "キー一覧(&K)..." becomes "キー一覧(K)".
QString plain(QString text) {
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QStringLiteral("..."))) text.chop(3);
    return text.trimmed();
}

// The key of a caption's mnemonic ("戻る(&X)" → "Alt+X"), or "".
QString mnemonic(const QString& text) {
    // Stops one short of the end, so a lone '&' at the end gives nothing. A "&&" pair is a literal
    // ampersand and is skipped as a whole, so "A&&B&c" gives "Alt+C".
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return QStringLiteral("Alt+") + text.at(i + 1).toUpper();
    }
    return {};
}

} // namespace

QList<Entry> Entries(QWidget* window, int axes) {
    QList<Entry> list;
    // Each axis adds ten rows, and no more than four axes are listed whatever `axes` says.
    for (int a = 0; a < axes && a < 4; ++a) {
        const QString m = HandDriveKeys::ModifierText(a) + QLatin1Char('+');
        const QString axis = HandDriveKeys::AxisLetter(a);
        const QString f = keyDirection(true, a), b = keyDirection(false, a);
        list << Entry{m + QStringLiteral("1～4"), axis + QStringLiteral(": Q/W のジョグ速度を 1～4 にする")}
             << Entry{m + QStringLiteral("Q"), axis + QStringLiteral(": ") + f + QStringLiteral(" 方向へジョグ (押している間)")}
             << Entry{m + QStringLiteral("W"), axis + QStringLiteral(": ") + b + QStringLiteral(" 方向へジョグ (押している間)")}
             << Entry{m + QStringLiteral("F1～F4"), axis + QStringLiteral(": ") + f + QStringLiteral(" 方向へ速度 4～1 でジョグ")}
             << Entry{m + QStringLiteral("F5～F8"), axis + QStringLiteral(": ") + b + QStringLiteral(" 方向へ速度 1～4 でジョグ")}
             << Entry{m + QStringLiteral("K"), axis + QStringLiteral(": ") + f + QStringLiteral(" 方向へブロック移動")}
             << Entry{m + QStringLiteral("L"), axis + QStringLiteral(": ") + b + QStringLiteral(" 方向へブロック移動")}
             << Entry{m + QStringLiteral("H"), axis + QStringLiteral(": 原点復帰")}
             << Entry{m + QStringLiteral("R"), axis + QStringLiteral(": 座標0に戻る")}
             << Entry{m + QStringLiteral("Z"), axis + QStringLiteral(": 座標値クリア")};
    }
    // Pause is listed for every window, with or without axes.
    list << Entry{QStringLiteral("Pause"), QStringLiteral("全軸停止 (1 秒以内にもう一度、または Shift と一緒で非常停止)")};
    // Esc stops wherever it closes nothing: everywhere but a dialog that takes it for itself.
    if (axes > 0 || !qobject_cast<QDialog*>(window) || window->property("escapeStopsAll").toBool())
        list << Entry{QStringLiteral("Esc"), QStringLiteral("全軸停止")};
    // With a null window, the list holds only the axis rows and the stop keys.
    if (window) {
        QStringList seen;
        // Actions are walked before buttons, and `seen` is shared by both loops, so a button
        // mnemonic never repeats a key that an action already listed. Actions without a shortcut
        // or a caption are left out.
        for (QAction* a : window->findChildren<QAction*>()) {
            if (a->shortcut().isEmpty() || a->text().isEmpty()) continue;
            const QString key = a->shortcut().toString(QKeySequence::NativeText);
            if (seen.contains(key)) continue;
            seen << key;
            list << Entry{key, plain(a->text())};
        }
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            const QString key = mnemonic(b->text());
            // A button that would stay hidden when the window is shown gives no row.
            if (key.isEmpty() || seen.contains(key) || !b->isVisibleTo(window)) continue;
            seen << key;
            list << Entry{key, plain(b->text())};
        }
    }
    return list;
}

QWidget* Show(QWidget* window, int axes) {
    // The Qt::Window flag makes it a top-level window that still belongs to `window`.
    // WA_DeleteOnClose frees it when it closes, so the returned pointer is only good while it is
    // open.
    auto* dialog = new QDialog(window, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(QStringLiteral("frmKeyReference"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("キー一覧") +
                           (window && !window->windowTitle().isEmpty() ? QStringLiteral(" — ") + window->windowTitle() : QString()));
    auto* list = new QTreeWidget(dialog);
    list->setObjectName(QStringLiteral("lstKeys"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("キー"), QStringLiteral("動作")});
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(true);
    // The rows are taken once, at opening; later changes to the window do not reach an open list.
    for (const Entry& e : Entries(window, axes)) list->addTopLevelItem(new QTreeWidgetItem({e.first, e.second}));
    auto* note = new QLabel(axes > 0 ? QStringLiteral("軸のキーは、ウィンドウ自体にフォーカスがあるとき (入力欄でないとき) に働きます。")
                                     : QString(),
                            dialog);
    note->setWordWrap(true);
    // The note about focus appears only when there are axis keys.
    note->setVisible(axes > 0);
    auto* close = new QPushButton(QStringLiteral("閉じる"), dialog);
    close->setObjectName(QStringLiteral("cmdClose"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    auto* root = new QVBoxLayout(dialog);
    root->addWidget(list, 1);
    root->addWidget(note);
    root->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(560, 520);
    dialog->show();
    return dialog;
}

// Creates the F1 action. Its owner is `window`, so it is deleted with the window.
QAction* AddAction(QWidget* window, QMenu* menu, std::function<int()> axes) {
    auto* action = new QAction(QStringLiteral("キー一覧(&K)..."), window);
    action->setObjectName(QStringLiteral("mnuKeyReference"));
    // F1 alone: the hand-driving map takes the function keys only with a modifier.
    action->setShortcut(QKeySequence(Qt::Key_F1));
    // WindowShortcut lets F1 fire wherever the focus is inside this window.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setStatusTip(QStringLiteral("このウィンドウで使えるキーの一覧を表示します。"));
    // Adding the action to the window makes the shortcut work even when no menu is given.
    window->addAction(action);
    if (menu) menu->addAction(action);
    // The connection already has `window` as its context; the QPointer check also keeps Show from
    // being handed a deleted window.
    QPointer<QWidget> owner(window);
    QObject::connect(action, &QAction::triggered, window, [owner, axes = std::move(axes)] {
        // `axes` is called at each press, so the count is current; an empty function counts as 0.
        if (owner) Show(owner, axes ? axes() : 0);
    });
    return action;
}

} // namespace KeyReference
