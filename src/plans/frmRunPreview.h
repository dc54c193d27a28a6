#pragma once

#include "plans/RunPreview.h"

#include <QDialog>
#include <QPointF>

#include <optional>

class PathView;
class QLabel;
class QTreeWidget;

// The preview of a run, for any plan: what would fail (point or row, and why), the path in stage
// coordinates (where the run starts, the points in order, where the stage stands now) and how
// long the run would take.
class frmRunPreview : public QDialog {
    Q_OBJECT
public:
    frmRunPreview(const RunPlanPoints& plan, const PreviewResult& result, QWidget* parent = nullptr);

    QTreeWidget* lstFailures() const { return mFailures; }
    // Command pieces that do nothing at run time; hidden when there are none.
    QTreeWidget* lstWarnings() const { return mWarnings; }
    QLabel* lblEstimate() const { return mEstimate; }
    PathView* picPath() const { return mPath; }
    QLabel* lblLegend() const { return mLegend; }
    // The axes of a work coordinate system in the drawing (PathView::setWorkAxes), named in the
    // legend.
    void SetWorkAxes(std::optional<QPointF> origin, QPointF xDirection = {}, QPointF yDirection = {});

private:
    QTreeWidget* mFailures;
    QLabel* mWarningsTitle;
    QTreeWidget* mWarnings;
    QLabel* mEstimate;
    QLabel* mNotes;
    PathView* mPath;
    QLabel* mLegend = nullptr;

    void refreshLegend();
};
