/*
 * Turns a shape's numbers, or pasted text, into a list of Point values, and each maker checks its
 * input before building anything. A failing maker goes through fail, which clears `out`, fills the
 * optional message and returns false, so callers can return its result directly. Computed
 * coordinates pass through tidy, with a scale that sizeOf takes from the inputs' largest
 * magnitude; this strips floating-point noise at 12 significant digits of the shape's size.
 * Rasters are built from two per-axis step lists made by axisSteps, and every maker stops at
 * kMaxPoints.
 */
#include "InstructionPoints.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace InstructionPoints {

namespace {

// A computed coordinate written as a person would write it: 0.1 × 3 is 0.3, not
// 0.30000000000000004, and cos 90° is 0: rounded to 12 digits of the shape's own size `scale`.
double tidy(double v, double scale) {
    // A non-finite value comes back unrounded, and so does any value when the scale is zero or
    // NaN, as for a shape whose inputs are all 0.
    if (!std::isfinite(v) || !(scale > 0)) return v;
    // For scale 5 or 10, ceil(log10) is 1 and q is 1e11; for scale 0.3 it is 0 and q is 1e12.
    const double q = std::pow(10.0, 12 - std::ceil(std::log10(scale)));
    // With q = 1e11, 0.30000000000000004 × q rounds to 30000000000, which divided back gives 0.3.
    const double r = std::round(v * q) / q;
    // Also turns -0.0 into 0; rounding a tiny negative sine or cosine leaves -0.0.
    return r == 0 ? 0.0 : r;
}

// The largest magnitude among the values; 0 when all of them are zero.
double sizeOf(std::initializer_list<double> values) {
    double m = 0;
    for (double v : values)
        m = std::max(m, std::fabs(v));
    return m;
}

bool fail(QString* error, const QString& message, std::vector<Point>& out) {
    out.clear();
    if (error) *error = message;
    return false;
}

bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The coordinates of one axis: from a to b at pitch p, both ends included. False when too many.
bool axisSteps(double a, double b, double p, std::vector<double>& steps) {
    // The pitch is part of the scale, so a fine pitch on a range near 0 still keeps its digits.
    const double scale = sizeOf({a, b, p});
    steps.clear();
    const double span = std::fabs(b - a);
    const double dir = b >= a ? 1.0 : -1.0;
    // Steps that land on the end within rounding count as landing on it.
    const double whole = span / p;
    // 0.3 / 0.1 gives 2.9999999999999996; the 1e-9 lifts it so that n is 3, not 2.
    double n = std::floor(whole + 1e-9);
    // n + 1 counts the start point. The check comes before the loop, so a huge span over a tiny
    // pitch is refused instead of building steps or overflowing int(n).
    if (n + 1 > kMaxPoints) return false;
    for (int k = 0; k <= int(n); ++k)
        steps.push_back(tidy(a + dir * k * p, scale));
    // A pitch that leaves a remainder gets the end as a shorter last step: 0 to 10 at pitch 3
    // gives 0, 3, 6, 9, then 10. Otherwise the last step is replaced by the exact end: 0 to 10 at
    // pitch 2 ends on 10 itself. When a equals b, span is 0 and the single step becomes b.
    if (std::fabs(whole - std::round(whole)) > 1e-9 && span - n * p > 1e-12)
        steps.push_back(tidy(b, scale));
    else
        steps.back() = tidy(b, scale);
    return true;
}

// The count in this message is literal text, kept apart from kMaxPoints.
QString tooMany() {
    return QStringLiteral("点数が多過ぎます。最大点数は 1,048,575 点です。");
}

} // namespace

bool MakeRaster(const Raster& r, std::vector<Point>& out, QString* error) {
    out.clear();
    if (!finite({r.x0, r.x1, r.px, r.y0, r.y1, r.py}))
        return fail(error, QStringLiteral("数値を指定してください。"), out);
    if (r.px <= 0) return fail(error, QStringLiteral("X のピッチは 0 より大きい値を指定してください。"), out);
    if (r.py <= 0) return fail(error, QStringLiteral("Y のピッチは 0 より大きい値を指定してください。"), out);
    std::vector<double> xs, ys;
    if (!axisSteps(r.x0, r.x1, r.px, xs) || !axisSteps(r.y0, r.y1, r.py, ys))
        return fail(error, tooMany(), out);
    // The product is taken in double so it cannot overflow: 1100 columns by 1000 rows is refused,
    // although each axis alone fits.
    if (double(xs.size()) * double(ys.size()) > kMaxPoints) return fail(error, tooMany(), out);
    out.reserve(xs.size() * ys.size());
    for (size_t i = 0; i < ys.size(); ++i) {
        // With the form's defaults (X 0 to 10 at 2, Y 0 to 6 at 2) there are 6 columns by 4 rows,
        // 24 points; in serpentine order, row 1 runs x = 10, 8 … 0 at y = 2.
        const bool back = r.serpentine && (i % 2 == 1);
        for (size_t j = 0; j < xs.size(); ++j)
            out.push_back(Point{xs[back ? xs.size() - 1 - j : j], ys[i]});
    }
    return true;
}

bool MakeLine(double x0, double y0, double x1, double y1, int n, std::vector<Point>& out, QString* error) {
    out.clear();
    if (!finite({x0, y0, x1, y1})) return fail(error, QStringLiteral("数値を指定してください。"), out);
    if (n < 2) return fail(error, QStringLiteral("点数は 2 以上を指定してください。"), out);
    // Checked before reserve, so no oversized allocation is ever requested.
    if (n > kMaxPoints) return fail(error, tooMany(), out);
    out.reserve(size_t(n));
    const double scale = sizeOf({x0, y0, x1, y1});
    for (int k = 0; k < n; ++k) {
        // f runs from 0 to 1 in n - 1 equal steps: (0,0) to (10,5) with n = 11 gives (0,0),
        // (1,0.5) … (10,5), and tidy settles the last point onto the exact end.
        const double f = double(k) / (n - 1);
        out.push_back(Point{tidy(x0 + (x1 - x0) * f, scale), tidy(y0 + (y1 - y0) * f, scale)});
    }
    return true;
}

bool MakeCircle(double cx, double cy, double r, int n, double startDeg, double sweepDeg,
                std::vector<Point>& out, QString* error) {
    out.clear();
    if (!finite({cx, cy, r, startDeg, sweepDeg}))
        return fail(error, QStringLiteral("数値を指定してください。"), out);
    if (r <= 0) return fail(error, QStringLiteral("半径は 0 より大きい値を指定してください。"), out);
    // A negative sweep runs clockwise; a sweep of 0 or of more than one turn is refused.
    if (sweepDeg == 0 || std::fabs(sweepDeg) > 360)
        return fail(error, QStringLiteral("角度範囲は -360 ～ 360 (0 を除く) の値を指定してください。"), out);
    const bool whole = std::fabs(sweepDeg) == 360;
    if (n < (whole ? 1 : 2))
        return fail(error,
                    whole ? QStringLiteral("点数は 1 以上を指定してください。")
                          : QStringLiteral("点数は 2 以上を指定してください。"),
                    out);
    if (n > kMaxPoints) return fail(error, tooMany(), out);
    out.reserve(size_t(n));
    // A whole turn divides by n, so the last point stops one step short of the first: r 5 with n
    // 12 gives a point every 30° from 0° to 330°. An arc divides by n - 1 to land on both ends: 0°
    // over 90° with n 4 gives 0°, 30°, 60° and 90°.
    const double step = whole ? sweepDeg / n : sweepDeg / (n - 1);
    const double scale = sizeOf({cx, cy, r});
    for (int k = 0; k < n; ++k) {
        const double a = (startDeg + step * k) * std::numbers::pi / 180.0;
        // At 90°, 5 × cos gives about 3e-16, which tidy with scale 5 turns into 0.
        out.push_back(Point{tidy(cx + r * std::cos(a), scale), tidy(cy + r * std::sin(a), scale)});
    }
    return true;
}

bool ParseList(const QString& text, std::vector<Point>& out, QString* error) {
    out.clear();
    // A run of separators counts as one, so "1,,2" gives two numbers rather than an empty field;
    // the pattern is static so it is compiled only once.
    static const QRegularExpression separators(QStringLiteral("[\\t,\\s]+"));
    // Splits on CR LF, lone CR and lone LF alike.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const QStringList words = line.split(separators, Qt::SkipEmptyParts);
        // The line number counts blank lines too, so it matches the line the operator sees.
        if (words.size() < 2 || words.size() > 4)
            return fail(
                error,
                QStringLiteral("%1 行目: 座標は 2 ～ 4 個の数値で指定してください: %2").arg(i + 1).arg(line),
                out);
        // Unused coordinates stay 0; dims keeps how many were given.
        double v[4] = {0, 0, 0, 0};
        for (int k = 0; k < words.size(); ++k) {
            bool ok = false;
            v[k] = words[k].toDouble(&ok);
            // Rejects words that are not numbers, and also infinities or NaN that parsing can
            // yield.
            if (!ok || !std::isfinite(v[k]))
                return fail(error, QStringLiteral("%1 行目: 数値ではありません: %2").arg(i + 1).arg(words[k]),
                            out);
        }
        // Checked before adding, so the list never grows beyond kMaxPoints.
        if (out.size() >= size_t(kMaxPoints)) return fail(error, tooMany(), out);
        out.push_back(Point{v[0], v[1], v[2], v[3], int(words.size())});
    }
    // Text made only of blank lines is refused too.
    if (out.empty()) return fail(error, QStringLiteral("座標がありません。"), out);
    return true;
}

} // namespace InstructionPoints
