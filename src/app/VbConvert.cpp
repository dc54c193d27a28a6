/*
 * Converts between text and doubles. ParseNumber checks the text by hand (an optional sign,
 * digits, an optional point, and an exponent marked by e, E, d or D) and passes a normalised copy
 * to std::from_chars. ToLong and ToInteger round halves to even and throw VbError::Overflow when
 * the result is out of range. FormatNumber writes 15 significant digits, FormatNumberExact writes
 * the shortest form that reads back as the same double, and FormatGrouped writes fixed decimals
 * with thousands commas.
 */
#include "VbConvert.h"

#include "VbError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace VbConvert {

bool ParseNumber(const QString& text, double* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    QByteArray b;
    b.reserve(t.size() + 1);
    qsizetype i = 0;
    const qsizetype n = t.size();
    // ch gives 0 past the end, so every loop stops at the end of the text without its own bound
    // check; the i != n test later refuses anything left over.
    auto ch = [&](qsizetype k) { return k < n ? t.at(k).unicode() : 0; };
    if (ch(i) == '+' || ch(i) == '-') b.append(static_cast<char>(ch(i++)));
    // Where the first non-zero digit stands, as a power of ten, tells underflow from overflow
    // when the value is out of range.
    long leadPower = 0;
    bool nonZero = false;
    int digits = 0;
    while (ch(i) >= '0' && ch(i) <= '9') {
        if (ch(i) != '0') nonZero = true;
        if (nonZero) ++leadPower;
        b.append(static_cast<char>(ch(i++)));
        ++digits;
    }
    // For "12.5", leadPower counts 2 digits from the first non-zero one and ends at 1, the power
    // of the leading 1. For "0.0003", the fraction loop lowers it to -4.
    if (nonZero) --leadPower;
    if (ch(i) == '.') {
        b.append('.');
        ++i;
        while (ch(i) >= '0' && ch(i) <= '9') {
            if (!nonZero) {
                --leadPower;
                nonZero = ch(i) != '0';
            }
            b.append(static_cast<char>(ch(i++)));
            ++digits;
        }
    }
    // A lone sign or a lone point has no digits and is refused; "5." and ".5" pass this check.
    if (digits == 0) return false;
    long exponent = 0;
    // d and D exponents are written as e for from_chars, so "1.5D3" reads as 1500.
    if (ch(i) == 'e' || ch(i) == 'E' || ch(i) == 'd' || ch(i) == 'D') {
        b.append('e');
        ++i;
        const bool negative = ch(i) == '-';
        if (ch(i) == '+' || ch(i) == '-') b.append(static_cast<char>(ch(i++)));
        int expDigits = 0;
        while (ch(i) >= '0' && ch(i) <= '9') {
            // The cap keeps a very long exponent from overflowing long while it stays large enough
            // for the range test below.
            if (exponent < 1000000) exponent = exponent * 10 + (ch(i) - '0');
            b.append(static_cast<char>(ch(i++)));
            ++expDigits;
        }
        if (expDigits == 0) return false;
        if (negative) exponent = -exponent;
    }
    if (i != n) return false;
    const char* first = b.constData();
    // from_chars takes no leading '+', so it is skipped; a '-' stays.
    if (*first == '+') ++first;
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, b.constData() + b.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here. Underflow reads as zero; overflow is no number
        // we can hold.
        if (leadPower + exponent >= 0) return false;
        v = b.startsWith('-') ? -0.0 : 0.0;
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
    // 2.5 gives 2 * round(1.25) = 2, 3.5 gives 4 and -2.5 gives -2; any value that is not a half
    // rounds to the nearest whole number.
    if (std::abs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return r;
}

qint32 ToLong(double value) {
    if (!std::isfinite(value)) throw VbError(VbError::Overflow);
    const double r = RoundHalfEven(value);
    // Rounding comes before the range test: 2147483647.4 passes, while 2147483647.5 rounds to
    // 2147483648 and throws.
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

// These bounds match FormatNumber's choice of power < -4 or power >= 15.
bool usesExponent(double a) { return a != 0.0 && (a < 1e-4 || a >= 1e15); }

} // namespace

QString FormatNumber(double value) {
    if (value == 0.0) return QStringLiteral("0");
    char buf[64];
    if (!std::isfinite(value)) {
        std::snprintf(buf, sizeof buf, "%g", value);
        return QString::fromLatin1(buf);
    }
    // Round to 15 significant digits first; the form depends on the rounded value, so
    // 999999999999999.9 becomes 1E+15 and not a sixteen-digit whole number.
    std::snprintf(buf, sizeof buf, "%.14e", std::abs(value));
    // "%.14e" gives one digit, a point and 14 more digits, which is 15 significant digits. For
    // 1234.5, buf is "1.23450000000000e+03", digits become "12345" and power is 3.
    const char* e = std::strchr(buf, 'e');
    const int power = std::atoi(e + 1);
    QByteArray digits(buf, 1);
    digits.append(buf + 2, static_cast<qsizetype>(e - (buf + 2)));
    while (digits.size() > 1 && digits.endsWith('0')) digits.chop(1);

    QByteArray out = value < 0 ? QByteArray("-") : QByteArray();
    if (power < -4 || power >= 15) {
        out += digits.left(1);
        if (digits.size() > 1) out += '.' + digits.mid(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
        out += exp;
    } else if (power < 0) {
        // 0.00123 has power -3 and becomes "0." + "00" + "123".
        out += "0." + QByteArray(-power - 1, '0') + digits;
    } else if (digits.size() <= power + 1) {
        // 1200 has digits "12" and power 3, so it becomes "12" + "00".
        out += digits + QByteArray(power + 1 - digits.size(), '0');
    } else {
        out += digits.left(power + 1) + '.' + digits.mid(power + 1);
    }
    return QString::fromLatin1(out);
}

QString FormatNumberExact(double value) {
    // Negative zero keeps its sign, so that what is written reads back as the same double.
    if (value == 0.0) return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    char buf[64];
    const double a = std::abs(value);
    const auto fmt = usesExponent(a) ? std::chars_format::scientific : std::chars_format::fixed;
    // One byte is kept back for the terminator written below.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf - 1, value, fmt);
    if (ec != std::errc()) {
        // 17 significant digits also read back as the same double.
        std::snprintf(buf, sizeof buf, "%.17g", value);
        return vbExponent(buf);
    }
    *ptr = '\0';
    return vbExponent(buf);
}

QString FormatGrouped(double value, int minDecimals, int maxDecimals) {
    if (!std::isfinite(value)) throw VbError(VbError::Overflow);
    QString text = QString::number(value, 'f', maxDecimals);
    // Decimals beyond the minimum only where they are not zero.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype end = text.size();
        while (end > point + 1 + minDecimals && text.at(end - 1) == QLatin1Char('0')) --end;
        if (end == point + 1) --end; // no decimals left: no point either
        text.truncate(end);
    }
    // Thousands separators in the whole part.
    const qsizetype digitsStart = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype wholeEnd = text.indexOf(QLatin1Char('.'));
    if (wholeEnd < 0) wholeEnd = text.size();
    // "-1234567.5" gets commas at 5, then at 2, giving "-1,234,567.5"; the loop stops before the
    // sign.
    for (qsizetype i = wholeEnd - 3; i > digitsStart; i -= 3) text.insert(i, QLatin1Char(','));
    return text;
}

} // namespace VbConvert
