/*
 * Tests VbConvert's number reading, half-to-even rounding, range-checked conversion to 32- and
 * 16-bit integers, and number formatting. Each group runs a table of cases through a loop, with
 * SCOPED_TRACE naming the input that failed. The parse tests require ParseNumber and IsNumericText
 * to agree on every text. The formatting tests feed the formatted text back into ParseNumber, so a
 * fault in either formatting or parsing shows up there.
 */
#include "app/VbConvert.h"
#include "app/VbError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace VbConvert;

namespace {

// One parse case; value is checked only when ok is true.
struct ParseCase {
    const char* text;
    bool ok;
    double value;
};

// Every form a file or a text box may hold: the point without a leading zero, exponents in either
// letter, blanks around the number; and the near misses that must not count as numbers.
const ParseCase kParseCases[] = {
    {"0", true, 0.0},
    {"-3", true, -3.0},
    {"+7", true, 7.0},
    {".5", true, 0.5},
    {"-.5", true, -0.5},
    {"5.", true, 5.0},
    {"1E-05", true, 1e-5},
    {"1e-05", true, 1e-5},
    {"2.5D+3", true, 2500.0},
    {"1E+300", true, 1e300},
    {"  12.25  ", true, 12.25},
    {"\t42", true, 42.0},
    {"1E-400", true, 0.0}, // underflow reads as zero
    {"", false, 0},
    {"   ", false, 0},
    {".", false, 0},
    {"-", false, 0},
    {"+-1", false, 0},
    {"1E", false, 0},
    {"1E+", false, 0},
    {"E5", false, 0},
    {"1.2.3", false, 0},
    {"1,5", false, 0},
    {"12abc", false, 0},
    {"abc", false, 0},
    {"1 2", false, 0},
    {"1E999", false, 0}, // no double holds it; not zero
    {"inf", false, 0},
    {"nan", false, 0},
    {"0x10", false, 0},
    {"１２", false, 0}, // full-width digits are not digits here
};

} // namespace

TEST(VbConvertParse, table_acceptsNumberFormsAndRejectsNearMisses) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        // Sentinel that no accepted case produces, so a parser that writes to the output on
        // rejection is caught at the else branch.
        double v = -999;
        const bool ok = ParseNumber(QString::fromUtf8(c.text), &v);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(IsNumericText(QString::fromUtf8(c.text)), c.ok);
        // When ok itself came out wrong the mismatch is already reported above, so the value is
        // compared only when both sides accept.
        if (c.ok && ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        } else if (!c.ok) {
            EXPECT_EQ(v, -999) << "a rejected text must leave the value alone";
        }
    }
}

// denorm_min is the smallest positive double, about 4.94E-324; "5E-324" is nearer to it than to
// zero or the next subnormal, so both texts must land on it.
TEST(VbConvertParse, subnormalText_readsAsThatSubnormal) {
    double v = 0;
    ASSERT_TRUE(ParseNumber(QStringLiteral("4.9406564584124654E-324"), &v));
    EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
    ASSERT_TRUE(ParseNumber(QStringLiteral("5E-324"), &v));
    EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
}

TEST(VbConvertParse, outOfRange_overflowIsNoNumberAndUnderflowIsZero) {
    struct Case {
        QString text;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("1E309"), false},
        {QStringLiteral("-1E309"), false},
        {QStringLiteral("0.01E311"), false},
        {QStringLiteral("1") + QString(400, QLatin1Char('0')), false},
        {QStringLiteral("1E-400"), true},
        {QStringLiteral("-1E-400"), true},
        {QStringLiteral("1000E-330"), true},
        {QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1"), true},
        {QString(400, QLatin1Char('0')) + QStringLiteral("1E-330"), true},
    };
    for (const auto& c : cases) {
        // Long cases run past 400 characters; only the first 40 go into the trace.
        SCOPED_TRACE(c.text.left(40).toStdString());
        // Every accepted case here underflows, so v must become zero; -1E-400 may give -0.0, which
        // still compares equal to 0.0. A rejected case must leave 7.
        double v = 7;
        EXPECT_EQ(ParseNumber(c.text, &v), c.ok);
        EXPECT_EQ(v, c.ok ? 0.0 : 7.0);
    }
}

namespace {

struct RoundCase {
    double in;
    double out;
};

// For 0.49999999999999994, the double just below one half, adding 0.5 rounds to 1.0 in double
// arithmetic, so the result must be 0. 4503599627370495.5 lies between 4503599627370495, which is
// odd, and 4503599627370496, which is even, so it goes up.
const RoundCase kRoundCases[] = {
    {0.5, 0.0},   {1.5, 2.0},   {2.5, 2.0},     {3.5, 4.0},   {-0.5, 0.0},  {-1.5, -2.0},
    {-2.5, -2.0}, {2.4999, 2.0}, {2.5001, 3.0}, {-2.6, -3.0}, {7.0, 7.0},   {1e17, 1e17},
    // The nearest doubles below and above one half must not be taken for a half.
    {0.49999999999999994, 0.0},
    {4503599627370495.5, 4503599627370496.0},
};

} // namespace

TEST(VbConvertRound, halvesGoToTheEvenNeighbour) {
    for (const auto& c : kRoundCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RoundHalfEven(c.in), c.out);
    }
}

// -2147483648.5 lies between -2147483649 and -2147483648; the even one is inside the 32-bit range,
// so no overflow is raised.
TEST(VbConvertToLong, roundsHalvesToEvenInsideTheRange) {
    EXPECT_EQ(ToLong(2.5), 2);
    EXPECT_EQ(ToLong(3.5), 4);
    EXPECT_EQ(ToLong(-2.5), -2);
    EXPECT_EQ(ToLong(2147483647.4), 2147483647);
    EXPECT_EQ(ToLong(-2147483648.5), std::numeric_limits<qint32>::min()); // -2147483648 is even
    EXPECT_EQ(ToInteger(32766.5), 32766);
    EXPECT_EQ(ToInteger(-32768.4), -32768);
}

TEST(VbConvertToLong, outsideTheRange_raisesOverflow6) {
    // 2147483647.5 rounds to the even 2147483648, one past the 32-bit maximum, so it overflows
    // even though it is under that maximum plus one. Infinity and NaN overflow too.
    const double longOverflows[] = {2147483647.5, 2147483648.0, -2147483649.0, 1e300,
                                    std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN()};
    for (double d : longOverflows) {
        SCOPED_TRACE(d);
        // The error number is compared, not just the type, so EXPECT_THROW would not be enough.
        try {
            ToLong(d);
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::Overflow);
        }
    }
    // 32767.5 rounds to the even 32768 and -32768.6 to -32769; both fall outside the 16-bit range.
    const double integerOverflows[] = {32767.5, -32768.6, 40000.0, std::numeric_limits<double>::quiet_NaN()};
    for (double d : integerOverflows) {
        SCOPED_TRACE(d);
        try {
            ToInteger(d);
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::Overflow);
        }
    }
}

namespace {

struct FormatCase {
    double value;
    const char* display; // FormatNumber: 15 significant digits
    const char* exact;   // FormatNumberExact: the shortest text that reads back the same
};

const FormatCase kFormatCases[] = {
    {0.0, "0", "0"},
    {100.0, "100", "100"},
    {-1.5, "-1.5", "-1.5"},
    {0.1, "0.1", "0.1"},
    {0.1 + 0.2, "0.3", "0.30000000000000004"},
    {1.0 / 3.0, "0.333333333333333", "0.3333333333333333"},
    {2.0 / 3.0, "0.666666666666667", "0.6666666666666666"},
    {0.0001, "0.0001", "0.0001"},
    {1e-5, "1E-05", "1E-05"},
    {-1.5e-7, "-1.5E-07", "-1.5E-07"},
    {123456789.123, "123456789.123", "123456789.123"},
    {123456789012345.0, "123456789012345", "123456789012345"},
    {1e15, "1E+15", "1E+15"},
    {1234567890123456.0, "1.23456789012346E+15", "1.234567890123456E+15"},
    {1e300, "1E+300", "1E+300"},
    {5e-324, "4.94065645841247E-324", "5E-324"},
    // Rounding to 15 digits carries into the next power of ten; the form follows the rounded value.
    {999999999999999.9, "1E+15", "999999999999999.9"},
    {9.9999999999999991e-05, "0.0001", "9.999999999999999E-05"},
    {0.99999999999999989, "1", "0.9999999999999999"},
};

} // namespace

TEST(VbConvertFormat, displayAndExactForms) {
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.exact);
        EXPECT_EQ(FormatNumber(c.value), QString::fromLatin1(c.display));
        EXPECT_EQ(FormatNumberExact(c.value), QString::fromLatin1(c.exact));
    }
}

// Going by the cases, rounding happens before grouping: 999.9996 becomes 1000.000, trailing zeros
// are trimmed to one decimal, and the comma comes last.
TEST(VbConvertFormat, grouped_thousandsSeparatorsAndOneToThreeDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234.5, "1,234.5"},   {-2, "-2.0"},         {0.5, "0.5"},
        {0, "0.0"},            {100, "100.0"},       {17.0710678, "17.071"},
        {999.9996, "1,000.0"}, {-1234567.25, "-1,234,567.25"}, {123456, "123,456.0"},
        {0.0125, "0.013"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.value, 1, 3), QString::fromLatin1(c.text)) << c.value;
    // Infinity has no grouped text and raises VbError.
    EXPECT_THROW(FormatGrouped(std::numeric_limits<double>::infinity(), 1, 3), VbError);
}

// The sign of negative zero is dropped from the display form.
TEST(VbConvertFormat, negativeZero_displaysAsZero) { EXPECT_EQ(FormatNumber(-0.0), QStringLiteral("0")); }

namespace {

// Significant digits of a display text: no sign, point, exponent or leading zeros, and no
// trailing zeros of a whole number written without a point.
int significantDigits(const QString& s) {
    // For example, "1.23456789012346E+15" keeps "1.23456789012346", which loses its point and
    // counts 15.
    QString mant = s.section(QLatin1Char('E'), 0, 0);
    const bool fraction = mant.contains(QLatin1Char('.'));
    mant.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (mant.startsWith(QLatin1Char('0'))) mant.remove(0, 1);
    // Trailing zeros of a whole number such as "100" are placement, not precision, so they are
    // dropped; "100" counts 1.
    if (!fraction)
        while (mant.endsWith(QLatin1Char('0'))) mant.chop(1);
    return static_cast<int>(mant.size());
}

} // namespace

TEST(VbConvertFormat, displayKeeps15SignificantDigitsAcrossDecades) {
    // Around every decade where the fixed and the exponent forms meet.
    for (int e = -8; e <= 17; ++e) {
        // The second and fourth multipliers sit just below a power of ten, so 15-digit rounding
        // carries into the next decade. The third has 17 digits, so the display must cut it short.
        for (double m : {1.0, 9.999999999999999, 1.2345678901234567, 0.99999999999999994}) {
            const double v = m * std::pow(10.0, e);
            const QString s = FormatNumber(v);
            SCOPED_TRACE(s.toStdString());
            EXPECT_LE(significantDigits(s), 15);
            double back = 0;
            ASSERT_TRUE(ParseNumber(s, &back));
            // Rounding to 15 significant digits moves the value by at most about 5E-15 of itself,
            // well inside the 1E-14 tolerance.
            EXPECT_NEAR(back, v, std::abs(v) * 1e-14);
        }
    }
}

TEST(VbConvertFormat, exactForm_readsBackBitForBit) {
    // The values cover subnormals, the smallest normal and the largest finite doubles, neighbours
    // taken with nextafter, and 9007199254740993.0, which the compiler rounds to 2^53.
    const double values[] = {0.1,
                             1e-5,
                             1.0 / 3.0,
                             123456789.123,
                             1e300,
                             5e-324,
                             2.5e-320,
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             9007199254740993.0,
                             std::nextafter(0.1, 1.0),
                             std::nextafter(1e-4, 0.0),
                             std::nextafter(1e15, 0.0),
                             -2.0 / 3.0,
                             -0.0};
    for (double v : values) {
        const QString s = FormatNumberExact(v);
        SCOPED_TRACE(s.toStdString());
        // Starts at 1 so a parse that never writes cannot pass by chance.
        double back = 1;
        ASSERT_TRUE(ParseNumber(s, &back));
        // Bits are compared so that -0.0 must come back negative; == would accept +0.0.
        // FormatNumberExact must therefore keep the sign that FormatNumber drops.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    }
}
