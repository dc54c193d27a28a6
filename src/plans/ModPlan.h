#pragma once

#include "app/IDesktop.h"

#include <QString>

class IAxis;
class QLineEdit;

// What the plan windows share.
namespace ModPlan {

// Whether the offset in `box` (already a number) is a whole number of the axis's pulses. When not,
// asks whether to put the recommended value in its place: Yes does and passes, No gives the box
// the focus and fails. A check that cannot be made fails without a message. `label` names the
// axis in the question ("X軸 ").
bool CheckOffsetValue(const IAxis* axis, QLineEdit* box, const QString& label);

// The file dialogs of the two kinds of book, on the caller's dialog state: the chosen file, or ""
// when cancelled. Both offer every readable kind of book, .xlsx first.
// The result display book: "測定結果表示ファイルの指定", starting in the current book's folder, or in
// "Hyouji" under the base folder when there is none (or a new book is meant).
QString GetExcelFileName(IDesktop::FileDialog& dlg, const QString& currentName);
// The coordinate instruction book: "座標指示ファイルの指定", starting at the current book, or at
// "座標指示" in "Zahyou" under the base folder.
QString GetSijiFileName(IDesktop::FileDialog& dlg, const QString& currentName);

} // namespace ModPlan
