#pragma once

#include <QByteArray>
#include <QString>

// The one place where text changes encoding: files of the older Windows program are CP932
// (Shift-JIS with the Microsoft extensions).
namespace Cp932Codec {

// Bytes that are not CP932 become U+FFFD, one per bad byte, so damaged files still load.
QString decode(const QByteArray& bytes);

// Fails (returns false, names the first offending character in *badChar) when the text holds a
// character CP932 cannot store. U+FFFD left by decode() is written back as "?".
bool encode(const QString& text, QByteArray* out, QChar* badChar = nullptr);

} // namespace Cp932Codec
