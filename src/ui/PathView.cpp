/*
 * Draws a sequence of planar points as a fitted path. Each setter stores its part (points, route,
 * failing indexes, start, current position, work axes, titles) and asks for a repaint, and
 * paintEvent derives everything from that stored state. Painting finds the box around all finite
 * coordinates, widens flat sides, and fits the box into the widget at one scale for both axes. It
 * then draws the zero axes, the titles, a framed scale with round ticks from Ticks and TickText,
 * the work axes, the path and the markers, in that order, so later items lie on top.
 */
#include "PathView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

PathView::PathView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void PathView::setPoints(const QVector<QPointF>& points) {
    mPoints = points;
    update();
}
void PathView::setRoute(const QVector<QPointF>& route) {
    mRoute = route;
    update();
}
void PathView::setFailing(const QSet<int>& indexes) {
    mFailing = indexes;
    update();
}
void PathView::setStart(std::optional<QPointF> start) {
    mStart = start;
    update();
}
void PathView::setCurrent(std::optional<QPointF> current) {
    mCurrent = current;
    update();
}
void PathView::setWorkAxes(std::optional<QPointF> origin, QPointF xDirection, QPointF yDirection) {
    mWorkOrigin = origin;
    mWorkX = xDirection;
    mWorkY = yDirection;
    update();
}
void PathView::setAxisTitles(const QString& x, const QString& y) {
    mXTitle = x;
    mYTitle = y;
    update();
}

namespace {
// Divides the range into maxCount rough steps, then takes the smallest of 1, 2, 5 or 10 times the
// power of ten at or below the rough step that still covers it; the 1e-9 slack stops float error
// just above 2 from jumping to 5. For 0..37 with 6: rough 6.17, power 1, so the step is 10. An
// empty, reversed or NaN range, or maxCount under 1, gives 0.
double tickStep(double lo, double hi, int maxCount) {
    const double range = hi - lo;
    if (!(range > 0) || maxCount < 1) return 0;
    const double rough = range / maxCount;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= rough * (1 - 1e-9)) return f * power;
    return 10 * power;
}
} // namespace

// Starts at the first multiple of the step at or above lo and climbs to hi, both with a tiny
// tolerance so that ends lying on a multiple are kept; 0..37 with 6 gives 0, 10, 20, 30. The size
// check stops after maxCount + 2 values. A value within float noise of zero is stored as exactly 0
// so it never prints as a signed zero.
QVector<double> PathView::Ticks(double lo, double hi, int maxCount) {
    QVector<double> ticks;
    const double step = tickStep(lo, hi, maxCount);
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9 && ticks.size() <= maxCount + 1; k += 1)
        ticks << (std::fabs(k * step) < step * 1e-9 ? 0.0 : k * step);
    return ticks;
}

QString PathView::TickText(double value, double lo, double hi, int maxCount) {
    const double step = tickStep(lo, hi, maxCount);
    // Decimals follow the step: 0.5 gives 1, 0.02 gives 2, and steps of 1 or more give none; the
    // 1e-9 keeps a step of 0.1 at one decimal when its logarithm lands a hair beyond -1.
    const int decimals = step > 0 && step < 1 ? int(std::ceil(-std::log10(step) - 1e-9)) : 0;
    return QString::number(value, 'f', decimals);
}

void PathView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const int margin = fm.height() + 8;
    // Only points, start or current count as content; a route or work origin alone still shows the
    // placeholder.
    if (mPoints.isEmpty() && !mStart && !mCurrent) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("点がありません"));
        return;
    }
    // The box around everything drawn, widened where it is flat so that a line still shows.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    auto take = [&](const QPointF& q) {
        if (!std::isfinite(q.x()) || !std::isfinite(q.y())) return;
        x0 = std::min(x0, q.x());
        x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y());
        y1 = std::max(y1, q.y());
    };
    for (const QPointF& q : mPoints)
        take(q);
    for (const QPointF& q : mRoute)
        take(q);
    if (mStart) take(*mStart);
    if (mCurrent) take(*mCurrent);
    if (mWorkOrigin) take(*mWorkOrigin);
    // With no finite coordinate at all, only the background is drawn.
    if (!std::isfinite(x0)) return;
    double w = x1 - x0, h = y1 - y0;
    const double span = std::max({w, h, 1e-9});
    // A flat side grows by 1% of the larger extent on each side, so a vertical run at x = 2 from y
    // 0 to 10 gets x 1.9..2.1. The extra 0.5 applies only while both extents are still zero, so a
    // lone point's X range becomes one unit wide.
    if (w < span * 0.02) {
        x0 -= span * 0.01 + 0.5 * (w == 0 && h == 0);
        x1 += span * 0.01 + 0.5 * (w == 0 && h == 0);
        w = x1 - x0;
    }
    if (h < span * 0.02) {
        y0 -= span * 0.01 + 0.5 * (w == 0 && h == 0);
        y1 += span * 0.01 + 0.5 * (w == 0 && h == 0);
        h = y1 - y0;
    }
    // Room for the scales: the Y labels left of the drawing, the X labels and the X title below
    // it, the Y title above it.
    const int tickRoom = 5;
    int labelWidth = 0;
    for (double v : Ticks(y0, y1, 6)) labelWidth = std::max(labelWidth, fm.horizontalAdvance(TickText(v, y0, y1, 6)));
    const QRectF area = QRectF(rect()).adjusted(labelWidth + tickRoom + 8, margin + 4, -margin / 2.0 - 4,
                                                -(2 * fm.height() + tickRoom + 8));
    // With less than 10 px of drawing room, nothing further is painted.
    if (area.width() < 10 || area.height() < 10) return;
    // One scale for both axes: a circle stays round.
    const double scale = std::min(area.width() / w, area.height() / h);
    // Puts the box's centre at the area's centre and flips Y so larger values go up. A box 0..10 ×
    // 0..5 in a 200 × 200 area centred at (150, 120) gives scale 20, and maps (0, 0) to (50, 170)
    // and (10, 5) to (250, 70).
    const QPointF origin(area.center().x() - (x0 + w / 2) * scale, area.center().y() + (y0 + h / 2) * scale);
    auto map = [&](const QPointF& q) {
        return QPointF(origin.x() + q.x() * scale, origin.y() - q.y() * scale);
    };

    // The coordinate axes through 0 where they fall inside, and the titles.
    p.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DashLine));
    if (x0 <= 0 && 0 <= x1) p.drawLine(map({0, y0}), map({0, y1}));
    if (y0 <= 0 && 0 <= y1) p.drawLine(map({x0, 0}), map({x1, 0}));
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRectF(0, height() - fm.height() - 4, width() - 4, fm.height() + 2), Qt::AlignRight | Qt::AlignVCenter,
               mXTitle + QStringLiteral(" →"));
    p.drawText(QRectF(4, 0, width() - 8, margin), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("↑ ") + mYTitle);

    // The scales in the axes' unit: the drawn box's edges, ticks at round values.
    const QRectF drawn(map({x0, y1}), map({x1, y0}));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(drawn);
    p.setPen(palette().color(QPalette::Text));
    // As many X labels as stay apart.
    const int xCount = std::clamp(int(drawn.width() / (fm.horizontalAdvance(QStringLiteral("-0000.00")) + 12)), 2, 6);
    for (double v : Ticks(x0, x1, xCount)) {
        const double x = map({v, 0}).x();
        p.drawLine(QPointF(x, drawn.bottom()), QPointF(x, drawn.bottom() + tickRoom));
        const QString t = TickText(v, x0, x1, xCount);
        const double tw = fm.horizontalAdvance(t);
        const double left = std::clamp(x - tw / 2, 0.0, std::max(0.0, width() - tw));
        p.drawText(QRectF(left, drawn.bottom() + tickRoom + 1, tw, fm.height()), Qt::AlignCenter, t);
    }
    for (double v : Ticks(y0, y1, 6)) {
        const double y = map({0, v}).y();
        p.drawLine(QPointF(drawn.left() - tickRoom, y), QPointF(drawn.left(), y));
        const QString t = TickText(v, y0, y1, 6);
        p.drawText(QRectF(0, y - fm.height() / 2.0, drawn.left() - tickRoom - 2, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, t);
    }

    // The work coordinate axes through their origin, across the drawing, each named at its
    // positive end.
    if (mWorkOrigin) {
        p.save();
        // The origin lies inside the box because it was taken into it, so a reach of twice the
        // box's diagonal carries each line across the whole box; the clip lets the lines run only
        // half a margin past the area.
        p.setClipRect(area.adjusted(-margin / 2.0, -margin / 2.0, margin / 2.0, margin / 2.0));
        const double reach = 2 * std::hypot(w, h);
        const QPointF o = *mWorkOrigin;
        const QColor work(150, 60, 170);
        p.setPen(QPen(work, 1, Qt::DashDotLine));
        const QPointF dirs[2] = {mWorkX, mWorkY};
        const QString names[2] = {QStringLiteral("ワークX"), QStringLiteral("ワークY")};
        for (int k = 0; k < 2; ++k) {
            const double len = std::hypot(dirs[k].x(), dirs[k].y());
            if (!(len > 0)) continue;
            const QPointF d = dirs[k] / len;
            p.drawLine(map(o - d * reach), map(o + d * reach));
        }
        p.restore();
        p.setPen(work);
        for (int k = 0; k < 2; ++k) {
            const double len = std::hypot(dirs[k].x(), dirs[k].y());
            if (!(len > 0)) continue;
            // The name where the positive half of the axis leaves the drawn box.
            const QPointF d = dirs[k] / len;
            // t is the distance along the unit direction to the first box side the ray meets. From
            // origin (0, 0) along (1, 0), in a box reaching x = 10, the name sits at (10, 0).
            double t = reach;
            if (d.x() > 0) t = std::min(t, (x1 - o.x()) / d.x());
            if (d.x() < 0) t = std::min(t, (x0 - o.x()) / d.x());
            if (d.y() > 0) t = std::min(t, (y1 - o.y()) / d.y());
            if (d.y() < 0) t = std::min(t, (y0 - o.y()) / d.y());
            const QPointF at = map(o + d * std::max(t, 0.0));
            const double tw = fm.horizontalAdvance(names[k]) + 6;
            const double left = std::clamp(at.x() - tw / 2, 0.0, std::max(0.0, width() - tw));
            const double top = std::clamp(at.y() - fm.height(), 0.0, std::max(0.0, height() - 1.0 * fm.height()));
            p.drawText(QRectF(left, top, tw, fm.height()), Qt::AlignCenter, names[k]);
        }
    }

    QPainterPath path;
    // With a route, only its finite points are joined; otherwise the line runs from the start,
    // when there are points, through the points in order.
    if (!mRoute.isEmpty()) {
        for (const QPointF& q : mRoute) {
            if (!std::isfinite(q.x()) || !std::isfinite(q.y())) continue;
            if (path.elementCount() == 0)
                path.moveTo(map(q));
            else
                path.lineTo(map(q));
        }
    } else {
        if (mStart && !mPoints.isEmpty()) path.moveTo(map(*mStart));
        for (int i = 0; i < mPoints.size(); ++i) {
            if (path.elementCount() == 0)
                path.moveTo(map(mPoints[i]));
            else
                path.lineTo(map(mPoints[i]));
        }
    }
    p.setPen(QPen(QColor(70, 110, 200), 1.2));
    p.drawPath(path);
    // Dots only while they stay apart; a dense raster shows as its path.
    const bool dots = mPoints.size() <= 2000;
    for (int i = 0; i < mPoints.size(); ++i) {
        // Failing indexes are drawn even in a dense raster, larger and red; an index outside the
        // points never matches.
        const bool failing = mFailing.contains(i);
        if (!dots && !failing) continue;
        p.setPen(Qt::NoPen);
        p.setBrush(failing ? QColor(220, 30, 30) : QColor(40, 70, 160));
        const double r = failing ? 4 : 2.5;
        p.drawEllipse(map(mPoints[i]), r, r);
    }
    // The first point gets a green ring around its dot, the start a green square and the current
    // position an orange cross, all drawn after the dots.
    if (!mPoints.isEmpty()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 150, 60), 2));
        p.drawEllipse(map(mPoints.first()), 6, 6);
    }
    if (mStart) {
        p.setPen(QPen(QColor(0, 150, 60), 2));
        const QPointF s = map(*mStart);
        p.drawRect(QRectF(s - QPointF(5, 5), QSizeF(10, 10)));
    }
    if (mCurrent) {
        p.setPen(QPen(QColor(230, 120, 0), 2));
        const QPointF c = map(*mCurrent);
        p.drawLine(c - QPointF(7, 7), c + QPointF(7, 7));
        p.drawLine(c - QPointF(7, -7), c + QPointF(7, -7));
    }
}
