#include "ConfigWriter.h"

#include "AtomicFile.h"
#include "Cp932Codec.h"
#include "VbConvert.h"
#include "VbError.h"

#include <QDate>

#include <cmath>

static QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

void ConfigWriter::line(const QString& key, const QString& valueField) {
    mText += quoted(key);
    mText += QLatin1Char(',');
    mText += valueField;
    mText += QLatin1String("\r\n");
}

void ConfigWriter::writeText(const QString& key, const QString& value) {
    // A text field has no escape for the quote; the only safe choice is to leave it out.
    QString v = value;
    v.remove(QLatin1Char('"'));
    line(key, quoted(v));
}

void ConfigWriter::writeLong(const QString& key, qint64 value) { line(key, QString::number(value)); }

void ConfigWriter::writeDouble(const QString& key, double value) {
    // No field form holds an infinity or a NaN; written as text they would make the file fail to
    // load, so the save fails here instead.
    if (!std::isfinite(value))
        throw VbError(VbError::Overflow, VbError::standardDescription(VbError::Overflow) + QStringLiteral(" (%1)").arg(key));
    line(key, VbConvert::FormatNumberExact(value));
}

void ConfigWriter::writeBool(const QString& key, bool value) {
    line(key, value ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#"));
}

void ConfigWriter::writeTime(const QString& key, qint64 seconds) { line(key, formatTime(seconds)); }

QString ConfigWriter::formatTime(qint64 seconds) {
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const QString tod = QStringLiteral("%1:%2:%3")
                            .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                            .arg((rest % 3600) / 60, 2, 10, QLatin1Char('0'))
                            .arg(rest % 60, 2, 10, QLatin1Char('0'));
    if (days == 0) return QLatin1Char('#') + tod + QLatin1Char('#');
    // A day or more: the date part counts from the base day, as the older program writes it.
    const QDate d = QDate(1899, 12, 30).addDays(days);
    return QLatin1Char('#') + d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + tod + QLatin1Char('#');
}

void ConfigWriter::commit(const QString& path) const {
    QByteArray bytes;
    QChar bad;
    if (!Cp932Codec::encode(mText, &bytes, &bad)) {
        // Name the whole character: a character beyond U+FFFF fails at its first half, which
        // alone shows as nothing readable.
        QString shown(bad);
        char32_t code = bad.unicode();
        const qsizetype at = mText.indexOf(bad);
        if (bad.isHighSurrogate() && at >= 0 && at + 1 < mText.size() && mText.at(at + 1).isLowSurrogate()) {
            shown = mText.mid(at, 2);
            code = QChar::surrogateToUcs4(bad, mText.at(at + 1));
        }
        throw VbError(VbError::InvalidCall, QStringLiteral("文字 \"%1\" (U+%2) はShift-JISで保存できません。")
                                                .arg(shown)
                                                .arg(QString::number(static_cast<uint>(code), 16)
                                                         .toUpper()
                                                         .rightJustified(4, QLatin1Char('0'))));
    }
    AtomicFile::write(path, bytes);
}
