#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// キー一覧 (F1): every key of a window in one list, made when it is asked for from what the
// window has then: the hand-driving map for its axes with the directions set in 駆動オプション,
// the stop keys, its menu and button shortcuts, and this key itself.
namespace KeyReference {

using Entry = QPair<QString, QString>; // key, what it does

// The list for `window`; `axes` is the number of axes its keys drive (0: none).
QList<Entry> Entries(QWidget* window, int axes);
// "キー一覧(&K)" with F1, acting in `window` (and in `menu` when given); `axes` is asked each time.
QAction* AddAction(QWidget* window, QMenu* menu, std::function<int()> axes);
// Shows the list in a window of its own beside `window`.
QWidget* Show(QWidget* window, int axes);

} // namespace KeyReference
