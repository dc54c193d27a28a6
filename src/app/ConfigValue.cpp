/*
 * Factories set the kind and the one matching payload member; every conversion switches on that
 * kind, so the other members stay at their defaults and are never read. Text conversions go
 * through VbConvert, and a text that fits no rule raises VbError.
 */
#include "ConfigValue.h"

#include "VbConvert.h"
#include "VbError.h"

#include <cmath>

ConfigValue ConfigValue::text(QString t) {
    ConfigValue v;
    v.mKind = Kind::Text;
    v.mText = std::move(t);
    return v;
}

ConfigValue ConfigValue::number(double n) {
    ConfigValue v;
    v.mKind = Kind::Number;
    v.mNumber = n;
    return v;
}

ConfigValue ConfigValue::boolean(bool b) {
    ConfigValue v;
    v.mKind = Kind::Boolean;
    v.mBool = b;
    return v;
}

ConfigValue ConfigValue::time(qint64 seconds) {
    ConfigValue v;
    v.mKind = Kind::Time;
    v.mSeconds = seconds;
    return v;
}

QString ConfigValue::toText() const {
    switch (mKind) {
    case Kind::Empty: return {};
    case Kind::Text: return mText;
    case Kind::Number: return VbConvert::FormatNumber(mNumber);
    case Kind::Boolean: return mBool ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Time: {
        // Wraps into one day even for negative seconds, e.g. -3600 gives 82800, written
        // "23:00:00"; hours are not zero-padded, so 3661 gives "1:01:01".
        const qint64 s = ((mSeconds % 86400) + 86400) % 86400;
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    }
    return {};
}

double ConfigValue::toDouble() const {
    switch (mKind) {
    case Kind::Empty: return 0.0;
    case Kind::Number: return mNumber;
    // True converts to -1, not 1.
    case Kind::Boolean: return mBool ? -1.0 : 0.0;
    // A time becomes a fraction of a day: 43200 seconds gives 0.5.
    case Kind::Time: return static_cast<double>(mSeconds) / 86400.0;
    case Kind::Text: {
        double d = 0;
        if (VbConvert::ParseNumber(mText, &d)) return d;
        // Checked only after the number parse fails, and without trimming, unlike toBool.
        if (mText.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return -1.0;
        if (mText.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return 0.0;
        throw VbError(VbError::TypeMismatch);
    }
    }
    return 0.0;
}

qint32 ConfigValue::toLong() const { return VbConvert::ToLong(toDouble()); }

qint16 ConfigValue::toInteger() const { return VbConvert::ToInteger(toDouble()); }

bool ConfigValue::toBool() const {
    switch (mKind) {
    case Kind::Boolean: return mBool;
    case Kind::Text:
        if (mText.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (mText.trimmed().compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
        return toDouble() != 0.0;
    default: return toDouble() != 0.0;
    }
}

qint32 ConfigValue::toTimeSeconds() const {
    qint64 s = 0;
    switch (mKind) {
    case Kind::Time: s = mSeconds; break;
    case Kind::Empty: s = 0; break;
    case Kind::Number: {
        const double d = mNumber * 86400.0;
        // Days become seconds: 1.25 gives 108000, which leaves 21600 after the modulo below; the
        // bound keeps the cast within qint64.
        if (!std::isfinite(d) || std::abs(d) > 9.0e15) throw VbError(VbError::Overflow);
        s = static_cast<qint64>(std::llround(d));
        break;
    }
    default: throw VbError(VbError::TypeMismatch);
    }
    // Only the time of day counts.
    s %= 86400;
    // C++ keeps the dividend's sign in %, so -3600 arrives here and becomes 82800.
    if (s < 0) s += 86400;
    return static_cast<qint32>(s);
}
