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

} // namespace VbConvert
