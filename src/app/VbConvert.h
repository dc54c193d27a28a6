#pragma once

#include <QString>
#include <QtGlobal>

// Number conversions with the rules operators know from the older program: "." as decimal point
// whatever the locale, rounding of halves to the even neighbour, overflow and type errors as
// classic error numbers (VbError).
namespace VbConvert {

// A number as text: optional sign, digits with an optional point (".5" and "5." too), optional
// exponent (E or D). Leading and trailing blanks are allowed.
bool ParseNumber(const QString& text, double* value);
bool IsNumericText(const QString& text);

// Nearest whole number, halves to the even neighbour; raises Overflow outside the 32-bit range.
qint32 ToLong(double value);
qint16 ToInteger(double value);
double RoundHalfEven(double value);

// The display form (at most 15 significant digits, "1E-05" style exponent for tiny or huge values).
QString FormatNumber(double value);
// The form written to files: the shortest text that reads back as exactly the same double.
QString FormatNumberExact(double value);
// A number with thousands separators and between minDecimals and maxDecimals decimals, as the
// pattern "#,##0.0##" gives (minDecimals 1, maxDecimals 3): 1234.5 → "1,234.5", -2 → "-2.0".
QString FormatGrouped(double value, int minDecimals, int maxDecimals);

} // namespace VbConvert
