#include "Cp932Codec.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

} // namespace

namespace Cp932Codec {

namespace {
bool isAscii(const char* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}
} // namespace

QString decode(const QByteArray& bytes) {
    // Commands and replies on the serial lines are plain ASCII: no converter needed.
    if (isAscii(bytes.constData(), bytes.size())) return QString::fromLatin1(bytes);
    IconvHandle h("UTF-16LE", "CP932");
    if (!h.ok()) return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char16_t buf[2048];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        size_t rc = iconv(h.cd, &in, &inLeft, &o, &oLeft);
        out.append(reinterpret_cast<const QChar*>(buf), static_cast<qsizetype>((sizeof buf - oLeft) / 2));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // Invalid or truncated sequence: mark it and go on with the next byte.
            out.append(QChar(0xFFFD));
            ++in;
            --inLeft;
            iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

bool encode(const QString& text, QByteArray* out, QChar* badChar) {
    out->clear();
    bool ascii = true;
    for (const QChar ch : text)
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        *out = text.toLatin1();
        return true;
    }
    IconvHandle h("CP932", "UTF-16LE");
    if (!h.ok()) return false;
    out->reserve(text.size() * 2);
    // Work character by character only around problems; convert runs in one call.
    qsizetype pos = 0;
    char buf[4096];
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != QChar(0xFFFD)) ++end;
        if (end > pos) {
            QString chunk = text.mid(pos, end - pos);
            char* in = reinterpret_cast<char*>(const_cast<QChar*>(chunk.constData()));
            size_t inLeft = static_cast<size_t>(chunk.size()) * 2;
            while (inLeft > 0) {
                char* o = buf;
                size_t oLeft = sizeof buf;
                size_t rc = iconv(h.cd, &in, &inLeft, &o, &oLeft);
                out->append(buf, static_cast<qsizetype>(sizeof buf - oLeft));
                if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                    if (badChar) {
                        qsizetype at = (reinterpret_cast<QChar*>(in) - chunk.constData());
                        *badChar = at < chunk.size() ? chunk.at(at) : QChar();
                    }
                    return false;
                }
            }
        }
        if (end < text.size()) {
            out->append('?');
            ++end;
        }
        pos = end;
    }
    // The converter also takes some characters it cannot give back (〜 U+301C comes back as ～,
    // ¥ as a backslash, − as －): what would not read back the same cannot be stored.
    const QString back = decode(*out);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar expected = text.at(i) == QChar(0xFFFD) ? QChar(u'?') : text.at(i);
        if (i < back.size() && back.at(i) == expected) continue;
        if (badChar) *badChar = text.at(i);
        return false;
    }
    return back.size() == text.size();
}

} // namespace Cp932Codec
