/*
 * Builds CP932 file bytes from UTF-8 text, first folding CR LF to LF so every line ends in exactly
 * one CR LF.
 */
#include "TempDir.h"

#include "app/Cp932Codec.h"

QByteArray Cp932File(const char* utf8Text) {
    QString text = QString::fromUtf8(utf8Text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes;
    Cp932Codec::encode(text, &bytes);
    return bytes;
}
