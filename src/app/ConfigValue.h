#pragma once

#include <QString>
#include <QtGlobal>

// One field of a configuration line, as the reader recognised it. Conversions follow the rules of
// the older program: a text converts to a number only when it reads as one (else TypeMismatch),
// numbers convert to whole numbers by rounding halves to even (Overflow outside the range).
class ConfigValue {
public:
    enum class Kind { Empty, Text, Number, Boolean, Time };

    ConfigValue() = default;
    static ConfigValue text(QString t);
    static ConfigValue number(double n);
    static ConfigValue boolean(bool b);
    // A time value: whole seconds after midnight of the base day (may exceed one day).
    static ConfigValue time(qint64 seconds);

    Kind kind() const { return mKind; }
    bool isEmpty() const { return mKind == Kind::Empty; }

    QString toText() const;
    double toDouble() const;
    qint32 toLong() const;
    qint16 toInteger() const;
    bool toBool() const;
    // Hours × 3600 + minutes × 60 + seconds of the stored time (the day part is dropped).
    qint32 toTimeSeconds() const;

private:
    Kind mKind = Kind::Empty;
    QString mText;
    double mNumber = 0.0;
    bool mBool = false;
    qint64 mSeconds = 0;
};
