#include "VbConvert.h"

#include "VbError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace VbConvert {

bool ParseNumber(const QString& text, double* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    QByteArray b;
    b.reserve(t.size() + 1);
    int i = 0;
    const int n = static_cast<int>(t.size());
    auto ch = [&](int k) { return k < n ? t.at(k).unicode() : 0; };
    if (ch(i) == '+' || ch(i) == '-') b.append(static_cast<char>(ch(i++)));
    int digits = 0;
    while (ch(i) >= '0' && ch(i) <= '9') {
        b.append(static_cast<char>(ch(i++)));
        ++digits;
    }
    if (ch(i) == '.') {
        b.append('.');
        ++i;
        while (ch(i) >= '0' && ch(i) <= '9') {
            b.append(static_cast<char>(ch(i++)));
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (ch(i) == 'e' || ch(i) == 'E' || ch(i) == 'd' || ch(i) == 'D') {
        b.append('e');
        ++i;
        if (ch(i) == '+' || ch(i) == '-') b.append(static_cast<char>(ch(i++)));
        int expDigits = 0;
        while (ch(i) >= '0' && ch(i) <= '9') {
            b.append(static_cast<char>(ch(i++)));
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    if (i != n) return false;
    const char* first = b.constData();
    if (*first == '+') ++first;
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, b.constData() + b.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is no number we can hold.
        if (std::abs(v) < 1.0) v = 0.0;
        else return false;
    } else if (ec != std::errc() || ptr != b.constData() + b.size()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    if (value) *value = v;
    return true;
}

bool IsNumericText(const QString& text) { return ParseNumber(text, nullptr); }

double RoundHalfEven(double value) {
    const double r = std::round(value);
    if (std::abs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return r;
}

qint32 ToLong(double value) {
    if (!std::isfinite(value)) throw VbError(VbError::Overflow);
    const double r = RoundHalfEven(value);
    if (r < std::numeric_limits<qint32>::min() || r > std::numeric_limits<qint32>::max())
        throw VbError(VbError::Overflow);
    return static_cast<qint32>(r);
}

qint16 ToInteger(double value) {
    if (!std::isfinite(value)) throw VbError(VbError::Overflow);
    const double r = RoundHalfEven(value);
    if (r < std::numeric_limits<qint16>::min() || r > std::numeric_limits<qint16>::max())
        throw VbError(VbError::Overflow);
    return static_cast<qint16>(r);
}

namespace {

// Turns "1.5e-05" into "1.5E-05" and "2e+20" into "2E+20".
QString vbExponent(const char* s) {
    QString out = QString::fromLatin1(s);
    const qsizetype e = out.indexOf(QLatin1Char('e'));
    if (e < 0) return out;
    QString mant = out.left(e);
    QString exp = out.mid(e + 1);
    QChar sign = QLatin1Char('+');
    if (exp.startsWith(QLatin1Char('-')) || exp.startsWith(QLatin1Char('+'))) {
        sign = exp.at(0);
        exp.remove(0, 1);
    }
    while (exp.size() > 2 && exp.startsWith(QLatin1Char('0'))) exp.remove(0, 1);
    while (exp.size() < 2) exp.prepend(QLatin1Char('0'));
    return mant + QLatin1Char('E') + sign + exp;
}

bool usesExponent(double a) { return a != 0.0 && (a < 1e-4 || a >= 1e15); }

} // namespace

QString FormatNumber(double value) {
    if (value == 0.0) return QStringLiteral("0");
    char buf[64];
    const double a = std::abs(value);
    if (usesExponent(a)) {
        std::snprintf(buf, sizeof buf, "%.14e", value);
        // Trim zeros of the mantissa.
        QString s = QString::fromLatin1(buf);
        const qsizetype e = s.indexOf(QLatin1Char('e'));
        QString mant = s.left(e);
        if (mant.contains(QLatin1Char('.'))) {
            while (mant.endsWith(QLatin1Char('0'))) mant.chop(1);
            if (mant.endsWith(QLatin1Char('.'))) mant.chop(1);
        }
        return vbExponent((mant + s.mid(e)).toLatin1().constData());
    }
    // 15 significant digits in fixed form.
    const int intDigits = a >= 1.0 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 0;
    int decimals = 15 - intDigits;
    if (a < 1.0) {
        // Leading zeros after the point do not count as significant.
        decimals = 15 + static_cast<int>(-std::floor(std::log10(a))) - 1;
    }
    if (decimals < 0) decimals = 0;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    QString s = QString::fromLatin1(buf);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    return s;
}

QString FormatNumberExact(double value) {
    if (value == 0.0) return QStringLiteral("0");
    char buf[64];
    const double a = std::abs(value);
    const auto fmt = usesExponent(a) ? std::chars_format::scientific : std::chars_format::fixed;
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf - 1, value, fmt);
    if (ec != std::errc()) {
        std::snprintf(buf, sizeof buf, "%.17g", value);
        return vbExponent(buf);
    }
    *ptr = '\0';
    return vbExponent(buf);
}

} // namespace VbConvert
