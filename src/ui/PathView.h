#pragma once

#include <QPointF>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include <optional>

// A path of points drawn in their own coordinates (X to the right, Y up), scaled to fit: the
// path in order, the first point marked, points that would fail in red, and optionally where the
// run starts, where the stage stands now and the axes of a work coordinate system.
class PathView : public QWidget {
    Q_OBJECT
public:
    explicit PathView(QWidget* parent = nullptr);

    void setPoints(const QVector<QPointF>& points);
    // The way the stage goes, through every place it stops at (corners between the points
    // included), drawn in place of straight lines from point to point; empty: those lines.
    void setRoute(const QVector<QPointF>& route);
    void setFailing(const QSet<int>& indexes);
    void setStart(std::optional<QPointF> start);
    void setCurrent(std::optional<QPointF> current);
    void setAxisTitles(const QString& x, const QString& y);
    // The axes of a work coordinate system in use: its origin and the directions of its X and Y
    // in the drawing's coordinates; none hides them.
    void setWorkAxes(std::optional<QPointF> origin, QPointF xDirection = {}, QPointF yDirection = {});
    std::optional<QPointF> workOrigin() const { return mWorkOrigin; }

    const QVector<QPointF>& points() const { return mPoints; }
    const QVector<QPointF>& route() const { return mRoute; }
    // The round values a scale from `lo` to `hi` is marked at (steps of 1, 2 or 5 × 10^n, at
    // most about `maxCount` of them), and how such a value reads there.
    static QVector<double> Ticks(double lo, double hi, int maxCount);
    static QString TickText(double value, double lo, double hi, int maxCount);

    QSize sizeHint() const override { return {360, 300}; }
    QSize minimumSizeHint() const override { return {200, 160}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVector<QPointF> mPoints;
    QVector<QPointF> mRoute;
    QSet<int> mFailing;
    std::optional<QPointF> mStart, mCurrent, mWorkOrigin;
    QPointF mWorkX, mWorkY;
    QString mXTitle = QStringLiteral("X"), mYTitle = QStringLiteral("Y");
};
