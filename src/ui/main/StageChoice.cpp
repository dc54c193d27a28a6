/*
 * Turns a pick in a controller's stage list into settings on its two axes, asking the operator
 * through the desktop message box and returning the new label texts. Apply compares the axis count
 * of the stage held now with that of the chosen entry, then branches on the chosen count.
 */
#include "StageChoice.h"

#include "app/IDesktop.h"
#include "app/VbError.h"
#include "devices/IAxis.h"
#include "devices/IStageController.h"
#include "stages/CStagesList.h"

namespace StageChoice {
namespace {

IAxis* axisOf(IStageController& controller, int n) {
    IAxis* axis = controller.Axes(n);
    // A missing axis raises the same subscript error as a bad axis number.
    if (!axis) throw VbError(VbError::SubscriptOutOfRange);
    return axis;
}

bool askYes(const QString& question) {
    return Desktop().messageBox(question, IDesktop::Buttons::YesNo, IDesktop::Icon::Question) == IDesktop::Answer::Yes;
}

} // namespace

bool Apply(const CStagesList& catalogue, IStageController& controller, int axisNo, int listIndex, Labels& labels) {
    if (axisNo != 1 && axisNo != 2) throw VbError(VbError::SubscriptOutOfRange);
    const int mine = axisNo - 1;
    // Label and axis indices are 0-based here. For axisNo 2, mine is 1 and other is 0.
    const int other = 1 - mine;
    IAxis* axis = axisOf(controller, axisNo);
    IAxis* otherAxis = axisOf(controller, other + 1);

    // An XY stage is recorded on both axes; axis 1 tells what the controller holds.
    const qint32 previous = catalogue.GetStageAxesCountByStageID(axisOf(controller, 1)->StageID());
    // The chosen count decides the branch: 1, 2, or anything else for the free-setting entry.
    const qint32 chosen = catalogue.GetStageAxesCountByListIndex(listIndex);
    const QString shortName = catalogue.entry(listIndex).ShortName;

    if (chosen == 1) {
        const bool defaults = askYes(kDefaultsQuestion);
        // The third argument is the opposite of the operator's answer to the defaults question.
        catalogue.SetStageInfoToAxisByListIndex(listIndex, axis, !defaults);
        labels[static_cast<size_t>(mine)] = shortName;
        // A previous count above 1 means an XY stage filled both axes. Leaving it recorded on the
        // other axis would keep half of it.
        if (previous > 1) {
            otherAxis->SetStageID(QString());
            labels[static_cast<size_t>(other)] = CStagesList::kNotChosen;
        }
        return true;
    }
    if (chosen == 2) {
        // Declining returns before anything is written, so the axes and labels stay as they were.
        if (!askYes(kXYQuestion)) return false;
        const bool defaults = askYes(kDefaultsQuestion);
        catalogue.SetStageInfoToAxisByListIndex(listIndex, axisOf(controller, 1), !defaults);
        catalogue.SetStageInfoToAxisByListIndex(listIndex, axisOf(controller, 2), !defaults);
        labels = {shortName, shortName};
        return true;
    }
    // The free-setting entry (and any other count).
    axis->SetStageID(QString());
    // The label for this axis goes back to the catalogue's not-chosen text.
    labels[static_cast<size_t>(mine)] = CStagesList::kNotChosen;
    if (previous >= 2) {
        otherAxis->SetStageID(QString());
        labels[static_cast<size_t>(other)] = CStagesList::kNotChosen;
    }
    return true;
}

} // namespace StageChoice
