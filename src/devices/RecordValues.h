#pragma once

#include "UnreadValue.h"
#include "app/ConfigValue.h"
#include "app/ConfigWriter.h"
#include "app/VbConvert.h"
#include "app/VbError.h"

#include <QList>
#include <QStringList>

// How the records of a configuration file note the values they could not read, and how a load
// tells the operator about them.
namespace RecordValues {

// A field as the file writes it: text in quotes, #TRUE#, a time of day, a number.
inline QString FieldText(const ConfigValue& v) {
    switch (v.kind()) {
    case ConfigValue::Kind::Empty: return {};
    case ConfigValue::Kind::Text: return QLatin1Char('"') + v.toText() + QLatin1Char('"');
    case ConfigValue::Kind::Boolean: return v.toBool() ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#");
    case ConfigValue::Kind::Time: return ConfigWriter::formatTime(v.toTimeSeconds());
    case ConfigValue::Kind::Number: return VbConvert::FormatNumberExact(v.toDouble());
    }
    return {};
}

// Runs `take`, which converts one line's value into its field. A value of the wrong type or out of
// the field's range is noted in `unread` and the record goes on with its next line; any other
// error (a record of the wrong shape) ends the record as before.
template <class F> void Take(QList<UnreadValue>& unread, const QString& key, const ConfigValue& value, F&& take) {
    try {
        take();
    } catch (const VbError& e) {
        if (e.number() != VbError::TypeMismatch && e.number() != VbError::Overflow) throw;
        unread.append({QString(), key, FieldText(value)});
    }
}

// `values` with `record` in front of where each one was found ("X軸" becomes "Dev1 X軸").
inline QList<UnreadValue> Within(const QString& record, QList<UnreadValue> values) {
    for (UnreadValue& v : values)
        v.record = v.record.isEmpty() ? record : record + QLatin1Char(' ') + v.record;
    return values;
}

// The name of an axis record within its controller's: "Dev1 X軸".
inline QString AxisRecord(const QString& deviceKey, const QString& axisName) {
    return deviceKey.isEmpty() ? axisName : deviceKey + QLatin1Char(' ') + axisName;
}

// The warning of a load that met such values: each one's record, key and value, and what a save
// would do with them.
inline QString WarningText(const QList<UnreadValue>& unread) {
    QStringList lines{QStringLiteral("設定ファイルの次の値を読み込めなかったため、既定の値にしました。")};
    for (const UnreadValue& v : unread) {
        const QString where = v.record.isEmpty() ? QStringLiteral("(キーなし)") : v.record;
        lines << QStringLiteral("  ") + where + QStringLiteral(": ") +
                     (v.key.isEmpty() ? v.value : QLatin1Char('"') + v.key + QStringLiteral("\",") + v.value);
    }
    lines << QStringLiteral("このまま保存すると、これらの値は既定の値で保存されます。");
    return lines.join(QLatin1Char('\n'));
}

} // namespace RecordValues
