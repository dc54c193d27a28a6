#include "ConfigReader.h"

#include "Cp932Codec.h"
#include "VbConvert.h"
#include "VbError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

ConfigReader ConfigReader::fromFile(const QString& path) {
    QFileInfo info(path);
    if (!info.exists() || info.isDir()) throw VbError(VbError::FileNotFound);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1: %2)").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    f.close();
    return ConfigReader(bytes);
}

ConfigReader::ConfigReader(const QByteArray& cp932Bytes) {
    // A file that begins with the UTF-8 byte-order mark was saved as UTF-8 by an editor: read as
    // CP932 its mark would spoil the first key and its Japanese text would come out garbled.
    static const QByteArray utf8Mark("\xEF\xBB\xBF");
    if (cp932Bytes.startsWith(utf8Mark))
        mText = QString::fromUtf8(cp932Bytes.constData() + utf8Mark.size(), cp932Bytes.size() - utf8Mark.size());
    else
        mText = Cp932Codec::decode(cp932Bytes);
}

ConfigReader ConfigReader::fromText(const QString& text) {
    ConfigReader r;
    r.mText = text;
    return r;
}

static bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
static bool isLineEnd(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

bool ConfigReader::atEnd() const {
    for (qsizetype i = mPos; i < mText.size(); ++i) {
        const QChar c = mText.at(i);
        if (!isBlank(c) && !isLineEnd(c) && c != QChar(0x1A)) return false;
    }
    return true;
}

void ConfigReader::skipBlanks() {
    while (mPos < mText.size() && isBlank(mText.at(mPos))) ++mPos;
}

void ConfigReader::skipLineEnd() {
    if (mPos < mText.size() && mText.at(mPos) == QLatin1Char('\r')) {
        ++mPos;
        if (mPos < mText.size() && mText.at(mPos) == QLatin1Char('\n')) ++mPos;
    } else if (mPos < mText.size() && mText.at(mPos) == QLatin1Char('\n')) {
        ++mPos;
    }
}

ConfigValue ConfigReader::readField() {
    // A line holds a key and a value: "Key", at a line end has an empty value, and the next
    // line keeps its key. A comma after the value (a stray third field) promises nothing. At
    // the end of the file the value is missing.
    const bool valueExpected = mCommasOnLine == 1;
    // Blank lines between fields carry nothing.
    for (;;) {
        skipBlanks();
        if (mPos < mText.size() && isLineEnd(mText.at(mPos))) {
            if (valueExpected && !atEnd()) {
                skipLineEnd();
                mCommasOnLine = 0;
                return {};
            }
            skipLineEnd();
            mCommasOnLine = 0;
            continue;
        }
        break;
    }
    if (atEnd()) throw VbError(VbError::InputPastEnd);

    if (mText.at(mPos) == QLatin1Char('"')) {
        const qsizetype start = mPos + 1;
        qsizetype close = mText.indexOf(QLatin1Char('"'), start);
        if (close < 0) close = mText.size(); // a file cut inside a text ends the text
        QString value = mText.mid(start, close - start);
        mPos = qMin(close + 1, mText.size());
        // Whatever stands between the closing quote and the next comma or line end is dropped.
        while (mPos < mText.size() && mText.at(mPos) != QLatin1Char(',') && !isLineEnd(mText.at(mPos))) ++mPos;
        if (mPos < mText.size() && mText.at(mPos) == QLatin1Char(',')) {
            ++mPos;
            mCommasOnLine = qMin(mCommasOnLine + 1, 2);
        } else {
            skipLineEnd();
            mCommasOnLine = 0;
        }
        return ConfigValue::text(value);
    }

    const qsizetype start = mPos;
    while (mPos < mText.size() && mText.at(mPos) != QLatin1Char(',') && !isLineEnd(mText.at(mPos))) ++mPos;
    const QString bare = mText.mid(start, mPos - start).trimmed();
    if (mPos < mText.size() && mText.at(mPos) == QLatin1Char(',')) {
        ++mPos;
        mCommasOnLine = qMin(mCommasOnLine + 1, 2);
    } else {
        skipLineEnd();
        mCommasOnLine = 0;
    }
    return recognise(bare);
}

ConfigReader::Pair ConfigReader::readPair() {
    Pair p;
    p.key = readField().toText();
    p.value = readField();
    return p;
}

ConfigValue ConfigReader::recognise(const QString& bare) {
    if (bare.isEmpty()) return {};
    if (bare.startsWith(QLatin1Char('#')) && bare.endsWith(QLatin1Char('#')) && bare.size() >= 2) {
        const QString inner = bare.mid(1, bare.size() - 2).trimmed();
        if (inner.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return ConfigValue::boolean(true);
        if (inner.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return ConfigValue::boolean(false);
        if (inner.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return {};
        // #hh:mm:ss#, #yyyy-mm-dd#, #yyyy-mm-dd hh:mm:ss#. Days count from the base day 1899-12-30.
        static const QRegularExpression re(
            QStringLiteral("^(?:(\\d{4})-(\\d{1,2})-(\\d{1,2}))?\\s*(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
        const auto m = re.match(inner);
        if (m.hasMatch() && (m.capturedLength(1) > 0 || m.capturedLength(4) > 0)) {
            qint64 seconds = 0;
            if (m.capturedLength(1) > 0) {
                const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
                if (!d.isValid()) return ConfigValue::text(bare);
                seconds += QDate(1899, 12, 30).daysTo(d) * 86400;
            }
            if (m.capturedLength(4) > 0) {
                const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
                if (h > 23 || mi > 59 || s > 59) return ConfigValue::text(bare);
                seconds += h * 3600 + mi * 60 + s;
            }
            return ConfigValue::time(seconds);
        }
        return ConfigValue::text(bare);
    }
    double d = 0;
    if (VbConvert::ParseNumber(bare, &d)) return ConfigValue::number(d);
    return ConfigValue::text(bare);
}
