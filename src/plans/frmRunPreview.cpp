#include "frmRunPreview.h"

#include "ui/PathView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rows as tall as their wrapped text needs at the width its column has now (the tree asks its
// delegate without the column's width, and so gives every row one line).
class WrappingRows : public QStyledItemDelegate {
public:
    explicit WrappingRows(QTreeView* view) : QStyledItemDelegate(view), mView(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The style wraps only within a valid rectangle: the column's width, any height.
        o.rect = QRect(0, 0, mView->header()->sectionSize(index.column()), o.fontMetrics.height());
        o.features |= QStyleOptionViewItem::WrapText;
        return mView->style()->sizeFromContents(QStyle::CT_ItemViewItem, &o, QSize(), mView);
    }

private:
    QTreeView* mView;
};

} // namespace

frmRunPreview::frmRunPreview(const RunPlanPoints& plan, const PreviewResult& r, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmRunPreview"));
    setWindowTitle(QStringLiteral("実行プレビュー"));

    auto* summary = new QLabel(QStringLiteral("点数: %1　　移動: %2 回").arg(r.points).arg(r.moves), this);
    summary->setObjectName(QStringLiteral("lblSummary"));
    mEstimate = new QLabel(QStringLiteral("所要時間の見積もり: %1 (移動 %2、待ち時間 %3)")
                               .arg(RunPreview::FormatDuration(r.totalSeconds()),
                                    RunPreview::FormatDuration(r.moveSeconds),
                                    RunPreview::FormatDuration(r.waitSeconds)),
                           this);
    mEstimate->setObjectName(QStringLiteral("lblEstimate"));

    auto* failuresTitle =
        new QLabel(r.failures.empty() ? (plan.numbersAreRows ? QStringLiteral("実行できない行はありません。")
                                                             : QStringLiteral("実行できない点はありません。"))
                                      : (plan.numbersAreRows ? QStringLiteral("実行できない行: %1 件")
                                                             : QStringLiteral("実行できない点: %1 件"))
                                            .arg(r.failures.size()),
                   this);
    failuresTitle->setObjectName(QStringLiteral("lblFailures"));
    if (!r.failures.empty()) failuresTitle->setStyleSheet(QStringLiteral("color: #c00000;"));
    mFailures = new QTreeWidget(this);
    mFailures->setObjectName(QStringLiteral("lstFailures"));
    mFailures->setRootIsDecorated(false);
    mFailures->setHeaderLabels(
        {plan.numbersAreRows ? QStringLiteral("行") : QStringLiteral("点"), QStringLiteral("内容")});
    mFailures->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    mFailures->header()->setStretchLastSection(true);
    // A reason longer than the column (the book's column count against the axes) is shown whole,
    // over as many lines as it takes at the column's width, also after the window is resized.
    mFailures->setWordWrap(true);
    mFailures->setItemDelegate(new WrappingRows(mFailures));
    connect(mFailures->header(), &QHeaderView::sectionResized, mFailures, [this] { mFailures->doItemsLayout(); });
    QSet<int> failingPoints;
    // One entry per place: a place that fails for several reasons (each axis of a move) lists
    // them together, each reason once.
    QHash<QString, QTreeWidgetItem*> byPlace;
    for (const PreviewFailure& f : r.failures) {
        QString where = f.step < 0 ? QStringLiteral("計画") : QString::number(f.number);
        if (f.step >= 0 && !f.isPoint) where = QStringLiteral("%1 の後の移動").arg(f.number);
        if (QTreeWidgetItem* item = byPlace.value(where)) {
            const QStringList reasons = item->text(1).split(QLatin1Char('\n'));
            if (!reasons.contains(f.reason)) {
                item->setText(1, item->text(1) + QLatin1Char('\n') + f.reason);
                item->setToolTip(1, item->text(1));
            }
        } else {
            item = new QTreeWidgetItem({where, f.reason});
            item->setToolTip(1, f.reason);
            mFailures->addTopLevelItem(item);
            byPlace.insert(where, item);
        }
        if (f.step >= 0 && f.isPoint && !plan.numbersAreRows) failingPoints.insert(f.number - 1);
        if (f.step >= 0 && f.isPoint && plan.numbersAreRows) {
            // Rows are no point counts: the point is the step's place among the points.
            int index = 0;
            for (int s = 0; s < f.step && size_t(s) < plan.steps.size(); ++s)
                index += plan.steps[size_t(s)].isPoint ? 1 : 0;
            failingPoints.insert(index);
        }
    }
    // What does nothing at run time: the run goes on past it, but the operator meant something.
    mWarningsTitle = new QLabel(QStringLiteral("実行時に何もしない命令: %1 件").arg(r.warnings.size()), this);
    mWarningsTitle->setObjectName(QStringLiteral("lblWarnings"));
    mWarnings = new QTreeWidget(this);
    mWarnings->setObjectName(QStringLiteral("lstWarnings"));
    mWarnings->setRootIsDecorated(false);
    mWarnings->setHeaderLabels(
        {plan.numbersAreRows ? QStringLiteral("行") : QStringLiteral("点"), QStringLiteral("内容")});
    mWarnings->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    mWarnings->header()->setStretchLastSection(true);
    for (const PreviewFailure& f : r.warnings)
        mWarnings->addTopLevelItem(new QTreeWidgetItem({QString::number(f.number), f.reason}));
    mWarningsTitle->setVisible(!r.warnings.empty());
    mWarnings->setVisible(!r.warnings.empty());
    mWarnings->setMaximumHeight(120);
    mNotes = new QLabel(r.notes.join(QLatin1Char('\n')), this);
    mNotes->setObjectName(QStringLiteral("lblNotes"));
    mNotes->setWordWrap(true);
    mNotes->setVisible(!r.notes.isEmpty());

    // The path in stage coordinates: the first two drive axes (a single axis along X).
    mPath = new PathView(this);
    mPath->setObjectName(QStringLiteral("picPath"));
    auto coord = [&](const std::vector<double>& at, size_t k) {
        return k < at.size() ? at[k] : (k == 1 ? 0.0 : std::nan(""));
    };
    QVector<QPointF> points;
    for (size_t s = 0; s < plan.steps.size() && s < r.path.size(); ++s)
        if (plan.steps[s].isPoint) points << QPointF(coord(r.path[s], 0), coord(r.path[s], 1));
    mPath->setPoints(points);
    // The way the run drives between them: with axes one after the other, round the corner.
    QVector<QPointF> route;
    for (const std::vector<double>& at : r.route)
        route << QPointF(coord(at, 0), coord(at, 1));
    mPath->setRoute(route);
    mPath->setFailing(failingPoints);
    std::vector<double> start;
    for (const RunAxis& a : plan.axes)
        start.push_back(a.position.value_or(a.assumedPosition));
    if (!start.empty() && std::isfinite(coord(start, 0)) && std::isfinite(coord(start, 1))) {
        mPath->setStart(QPointF(coord(start, 0), coord(start, 1)));
        // The run starts where the stage stands: that is where it stands now.
        bool known =
            !plan.axes.empty() && plan.axes[0].position && (plan.axes.size() < 2 || plan.axes[1].position);
        if (known) mPath->setCurrent(QPointF(coord(start, 0), coord(start, 1)));
    }
    auto title = [&](size_t k) {
        return k < plan.axes.size()
                   ? plan.axes[k].name + QLatin1Char('(') + plan.axes[k].unit + QLatin1Char(')')
                   : QString();
    };
    mPath->setAxisTitles(title(0), title(1));
    mPath->setMinimumSize(360, 300);
    mLegend = new QLabel(this);
    mLegend->setObjectName(QStringLiteral("lblLegend"));
    mLegend->setTextFormat(Qt::RichText);
    mLegend->setWordWrap(true);
    refreshLegend();

    auto* close = new QPushButton(QStringLiteral("閉じる(&X)"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* left = new QVBoxLayout;
    left->addWidget(summary);
    left->addWidget(mEstimate);
    left->addWidget(failuresTitle);
    left->addWidget(mFailures, 1);
    left->addWidget(mWarningsTitle);
    left->addWidget(mWarnings);
    left->addWidget(mNotes);
    auto* right = new QVBoxLayout;
    right->addWidget(mPath, 1);
    right->addWidget(mLegend);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 1);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    root->addLayout(buttons);
    resize(860, 460);
}

void frmRunPreview::SetWorkAxes(std::optional<QPointF> origin, QPointF xDirection, QPointF yDirection) {
    mPath->setWorkAxes(origin, xDirection, yDirection);
    refreshLegend();
}

void frmRunPreview::refreshLegend() {
    // Every mark and line of the drawing, in its own colour.
    auto entry = [](const char* colour, const QString& mark, const QString& text) {
        return QStringLiteral("<span style=\"white-space:nowrap\"><span style=\"color:%1\"><b>%2</b></span> %3</span>")
            .arg(QLatin1String(colour), mark, text);
    };
    QStringList entries = {
        entry("#466ec8", QStringLiteral("━"), QStringLiteral("経路")),
        entry("#2846a0", QStringLiteral("●"), QStringLiteral("点")),
        entry("#00963c", QStringLiteral("○"), QStringLiteral("最初の点")),
        entry("#00963c", QStringLiteral("□"), QStringLiteral("開始位置")),
        entry("#e67800", QStringLiteral("×"), QStringLiteral("現在位置")),
        entry("#dc1e1e", QStringLiteral("●"), QStringLiteral("実行できない点")),
        entry("#a0a0a0", QStringLiteral("┅"), QStringLiteral("座標 0 の軸")),
    };
    if (mPath->workOrigin()) entries << entry("#963caa", QStringLiteral("━･"), QStringLiteral("ワーク座標系の軸"));
    mLegend->setText(entries.join(QStringLiteral("&nbsp;&nbsp; ")));
}
