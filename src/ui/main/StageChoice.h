#pragma once

#include <QString>

#include <array>

class CStagesList;
class IStageController;

// What choosing an entry of the drop-down stage list does to a controller's axes: the questions
// it asks and the stage settings it writes. The main window shows the outcome on the two stage
// labels of the controller.
namespace StageChoice {

inline const QString kDefaultsQuestion = QStringLiteral("軸の設定を選択したポジショナ用の既定値に変更しますか？");
inline const QString kXYQuestion =
    QStringLiteral("このポジショナはXY２軸品です。このポジショナを選択すると他の軸の設定も変化します。よろしいですか？");

// The texts of a controller's two stage labels: [0] axis 1, [1] axis 2.
using Labels = std::array<QString, 2>;

// Applies entry `listIndex` of `catalogue` to axis `axisNo` (1 or 2) of `controller`:
// - a single-axis stage sets that axis (its defaults too when the operator says Yes) and, when
//   the controller held an XY stage, clears the other axis;
// - an XY stage, once the operator agrees, sets both axes;
// - the free-setting entry clears that axis, or both when the controller held an XY stage.
// `labels` comes back with what the two labels show afterwards. False when the operator declined
// the XY stage and nothing changed.
bool Apply(const CStagesList& catalogue, IStageController& controller, int axisNo, int listIndex, Labels& labels);

} // namespace StageChoice
