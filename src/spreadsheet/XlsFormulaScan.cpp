/*
 * Pulls the BIFF workbook stream out of a legacy compound-document file and walks its records for
 * three callers: SavedValues collects formula results and BOOLERR cells per worksheet,
 * CountFormulaCells counts FORMULA records, and Damage looks for structural faults. CompoundFile
 * builds the FAT from the header's and the DIFAT's sector lists, follows chains to read the mini
 * FAT, the directory and the mini stream, and Stream looks a name up in the directory. All
 * multi-byte reads go through U16 and U32, which return 0 or kEndOfChain instead of reading past
 * the data, so truncated input ends loops rather than faulting.
 */
#include "XlsFormulaScan.h"

#include "CWorkbook.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace {

// U32's answer for a read past the end; it is larger than any sector index a file held in memory
// can reach, so every chain and DIFAT walk that meets it stops.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;

// Little-endian reads bounded by the array's size; U32 checks all four bytes first, so a value
// straddling the end reads as kEndOfChain rather than half a number.
quint16 U16(const QByteArray& b, qsizetype at) {
    return at + 2 <= b.size() ? quint16(quint8(b[at]) | quint8(b[at + 1]) << 8) : 0;
}
quint32 U32(const QByteArray& b, qsizetype at) {
    return at + 4 <= b.size() ? quint32(U16(b, at)) | quint32(U16(b, at + 2)) << 16 : kEndOfChain;
}

// A compound file read just far enough to take one stream out of it. Every chain is bounded by
// the number of sectors, so a damaged file cannot loop.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& bytes) : mBytes(bytes) {
        // A wrong signature or sector shift returns before the directory is read, leaving
        // mDirectory empty, so Valid is false and Stream finds nothing.
        if (bytes.size() < 512 || std::memcmp(bytes.constData(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return;
        const int shift = U16(bytes, 0x1E);
        // Only shifts 9 and 12 are accepted, that is 512- or 4096-byte sectors.
        if (shift != 9 && shift != 12) return;
        mSectorSize = 1 << shift;
        mSectorCount = quint32((bytes.size() - mSectorSize) / mSectorSize + 1);
        // The FAT's own sectors: 109 in the header, more in the DIFAT chain.
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i)
            fatSectors.push_back(U32(bytes, 0x4C + 4 * i));
        quint32 difat = U32(bytes, 0x44);
        // Each DIFAT sector holds sectorSize / 4 - 1 FAT sector numbers and, in its last four
        // bytes, the next DIFAT sector; the guard caps the walk at mSectorCount steps so a DIFAT
        // that loops still ends.
        for (quint32 guard = 0; difat < mSectorCount && guard < mSectorCount; ++guard) {
            const qsizetype at = Offset(difat);
            for (int i = 0; i < mSectorSize / 4 - 1; ++i)
                fatSectors.push_back(U32(bytes, at + 4 * i));
            difat = U32(bytes, at + mSectorSize - 4);
        }
        for (quint32 s : fatSectors) {
            // Unused slots and damaged entries point past the file and are skipped, so mFat holds
            // entries only from sectors that exist.
            if (s >= mSectorCount) continue;
            for (int i = 0; i < mSectorSize / 4; ++i)
                mFat.push_back(U32(bytes, Offset(s) + 4 * i));
        }
        mMiniFat = Chain(U32(bytes, 0x3C), mFat, mSectorSize, [this](quint32 s) { return Offset(s); });
        mDirectory = Chain(U32(bytes, 0x30), mFat, mSectorSize, [this](quint32 s) { return Offset(s); });
        mMiniCutoff = U32(bytes, 0x38);
        // The mini stream's first sector is read from the first directory entry, so it needs the
        // directory to hold at least one whole 128-byte entry.
        if (mDirectory.size() >= 128) {
            mMiniStream =
                Chain(U32(mDirectory, 0x74), mFat, mSectorSize, [this](quint32 s) { return Offset(s); });
        }
    }

    bool Valid() const { return !mDirectory.isEmpty(); }

    QByteArray Stream(const QString& name) const {
        // Directory entries are 128 bytes; the name's byte count includes the terminator, hence
        // nameBytes / 2 - 1 characters: 18 bytes mean 8 characters.
        for (qsizetype at = 0; at + 128 <= mDirectory.size(); at += 128) {
            const int nameBytes = U16(mDirectory, at + 0x40);
            if (mDirectory[at + 0x42] != 2 || nameBytes < 2 || nameBytes > 64) continue;
            const QString entry = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(mDirectory.constData() + at), nameBytes / 2 - 1);
            // The match ignores case, and the first matching entry is the one read.
            if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
            const quint32 start = U32(mDirectory, at + 0x74);
            const quint32 size = U32(mDirectory, at + 0x78);
            QByteArray data;
            // Streams smaller than the cutoff live in the mini stream as 64-byte sectors chained
            // by the mini FAT, their offsets counted from the mini stream's own start; larger ones
            // are read from the file through the FAT.
            if (size < mMiniCutoff) {
                std::vector<quint32> miniFat;
                for (qsizetype i = 0; i + 4 <= mMiniFat.size(); i += 4)
                    miniFat.push_back(U32(mMiniFat, i));
                data = Chain(
                    start, miniFat, 64, [](quint32 s) { return qsizetype(s) * 64; }, &mMiniStream);
            } else {
                data = Chain(start, mFat, mSectorSize, [this](quint32 s) { return Offset(s); });
            }
            // Chains hold whole sectors, so the stream is cut to its recorded size; a chain that
            // ends early gives fewer bytes than the size says.
            return data.left(size);
        }
        return {};
    }

private:
    // Sector 0 starts right after the header sector: with 512-byte sectors, sector 3 is at (3 + 1)
    // * 512 = 2048.
    qsizetype Offset(quint32 sector) const { return (qsizetype(sector) + 1) * mSectorSize; }

    template <typename OffsetOf>
    QByteArray Chain(quint32 start, const std::vector<quint32>& fat, int sectorSize, OffsetOf offsetOf,
                     const QByteArray* from = nullptr) const {
        const QByteArray& source = from ? *from : mBytes;
        QByteArray out;
        quint32 s = start;
        // Ends when the next sector number is not an index into fat, as end markers are not, and
        // after at most fat.size() + 1 steps, so a chain that loops back on itself still ends.
        for (size_t guard = 0; s < fat.size() && guard <= fat.size(); ++guard) {
            const qsizetype at = offsetOf(s);
            // A sector lying partly past the source ends the chain instead of being read short.
            if (at < 0 || at + sectorSize > source.size()) break;
            out.append(source.constData() + at, sectorSize);
            s = fat[s];
        }
        return out;
    }

    // Only a reference: the byte array passed in must outlive the object, as the callers' local
    // arrays do.
    const QByteArray& mBytes;
    int mSectorSize = 512;
    quint32 mSectorCount = 0;
    quint32 mMiniCutoff = 4096;
    std::vector<quint32> mFat;
    QByteArray mMiniFat, mDirectory, mMiniStream;
};

// Empty when the file cannot be opened or holds neither a "Workbook" nor a "Book" stream; callers
// treat empty as nothing to read.
QByteArray WorkbookStream(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    const CompoundFile cf(bytes);
    QByteArray stream = cf.Stream(QStringLiteral("Workbook"));
    if (stream.isEmpty()) stream = cf.Stream(QStringLiteral("Book"));
    return stream;
}

QString ErrorName(quint8 code) {
    // Error codes with no name here show as #GETTING_DATA.
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#GETTING_DATA");
    }
}

// A BIFF8 string of `count` characters from `at`, its option byte first when `withFlags`;
// characters past the record continue in CONTINUE records, each with an option byte of its own.
QString Biff8String(const QByteArray& s, qsizetype at, qsizetype recordEnd, int count) {
    QString out;
    // The first byte is the option byte, whose lowest bit chooses two-byte characters over
    // one-byte ones. count is in characters: a run that reaches recordEnd goes on in the following
    // CONTINUE record, whose own option byte may switch width mid-string; when no CONTINUE
    // follows, what was read so far is returned.
    if (at >= recordEnd) return out;
    bool wide = quint8(s[at]) & 1;
    ++at;
    while (count > 0) {
        if (at >= recordEnd) { // on into the next CONTINUE record
            // The next record must be a CONTINUE whose header and option byte fit in the stream;
            // recordEnd then moves to that record's end.
            if (recordEnd + 5 > s.size() || U16(s, recordEnd) != 0x003C) break;
            const qsizetype next = recordEnd + 4;
            recordEnd = next + U16(s, recordEnd + 2);
            if (recordEnd > s.size()) break;
            wide = quint8(s[next]) & 1;
            at = next + 1;
            continue;
        }
        if (wide) {
            if (at + 2 > recordEnd) break;
            out += QChar(U16(s, at));
            at += 2;
        } else {
            out += QChar(quint8(s[at]));
            ++at;
        }
        --count;
    }
    return out;
}

} // namespace

std::vector<XlsFormulaScan::SheetValues> XlsFormulaScan::SavedValues(const QString& path) {
    const QByteArray s = WorkbookStream(path);
    std::vector<SheetValues> sheets;
    // The globals: BIFF8 only, then each worksheet's place in the stream.
    if (U16(s, 0) != 0x0809 || U16(s, 2) < 4 || U16(s, 4) != 0x0600) return sheets;
    std::vector<quint32> offsets;
    for (qsizetype at = 0; at + 4 <= s.size();) {
        const quint16 type = U16(s, at), length = U16(s, at + 2);
        const qsizetype body = at + 4, end = body + length;
        if (end > s.size()) break;
        // Only worksheet entries are kept, up to the workbook's sheet limit; each gives its
        // substream's offset in the stream and its name, whose length byte precedes it. offsets
        // and sheets stay index-aligned.
        if (type == 0x0085 && length >= 8 && quint8(s[body + 5]) == 0 &&
            sheets.size() < size_t(CWorkbook::kMaxSheets)) { // a worksheet
            offsets.push_back(U32(s, body));
            sheets.push_back({Biff8String(s, body + 7, end, quint8(s[body + 6])), {}});
        }
        if (type == 0x000A) break; // the globals' EOF
        at = end;
    }
    // The sheets' substreams lie one after the other: records are walked about once in all,
    // however a damaged list of sheets points into the stream.
    qsizetype budget = 2 * s.size();
    for (size_t i = 0; i < sheets.size(); ++i) {
        qsizetype at = offsets[i];
        if (at < 0 || at + 4 > s.size() || U16(s, at) != 0x0809) continue;
        SavedValue* pendingText = nullptr; // a formula whose text result follows in STRING
        // depth counts nested BOF/EOF pairs from the sheet's own BOF; the walk ends at the EOF
        // that brings it back to zero, and only records at depth 1 belong to the sheet itself.
        for (int depth = 0; at + 4 <= s.size();) {
            const quint16 type = U16(s, at), length = U16(s, at + 2);
            const qsizetype body = at + 4, end = body + length;
            if (end > s.size() || (budget -= 4 + length) < 0) break;
            if (type == 0x0809) ++depth;
            if (type == 0x000A && --depth == 0) break;
            at = end;
            if (depth != 1) continue; // a chart's substream inside the sheet
            SavedValue v;
            // Both FORMULA and BOOLERR begin with a 0-based row and column, kept here 1-based.
            if ((type == 0x0006 && length >= 20) || (type == 0x0205 && length >= 8)) {
                v.row = U16(s, body) + 1;
                v.column = U16(s, body + 2) + 1;
            }
            if (type == 0x0006 && length >= 20) {
                pendingText = nullptr;
                const qsizetype r = body + 6;
                // The result's eight bytes are a double unless their last two are 0xFFFF; then the
                // first byte says which kind of special result the rest holds.
                if (U16(s, r + 6) != 0xFFFF) {
                    double d = 0;
                    std::memcpy(&d, s.constData() + r, sizeof d);
                    v.number = d;
                } else {
                    switch (quint8(s[r])) {
                    case 0: // the text follows in a STRING record
                        v.kind = SavedValue::Kind::Text;
                        break;
                    case 1:
                        v.kind = SavedValue::Kind::Boolean;
                        v.number = quint8(s[r + 2]) ? 1 : 0;
                        break;
                    case 2:
                        v.kind = SavedValue::Kind::Error;
                        v.text = ErrorName(quint8(s[r + 2]));
                        break;
                    default: // an empty text: nothing to show
                        continue;
                    }
                }
                sheets[i].values.push_back(v);
                // pendingText points into the vector, so each branch that pushes clears it first;
                // it is used only before the next push, while the pointer is still good.
                if (v.kind == SavedValue::Kind::Text) pendingText = &sheets[i].values.back();
            } else if (type == 0x0207 && pendingText && length >= 3) {
                // The STRING body starts with the character count, then the string with its option
                // byte.
                pendingText->text = Biff8String(s, body + 2, end, U16(s, body));
                pendingText = nullptr;
            } else if (type == 0x0205 && length >= 8) {
                pendingText = nullptr;
                const quint8 value = quint8(s[body + 6]);
                if (quint8(s[body + 7])) {
                    v.kind = SavedValue::Kind::Error;
                    v.text = ErrorName(value);
                } else {
                    v.kind = SavedValue::Kind::Boolean;
                    v.number = value ? 1 : 0;
                }
                sheets[i].values.push_back(v);
            } else if (type != 0x003C && type != 0x04BC && type != 0x0221) { // CONTINUE, SHRFMLA, ARRAY
                pendingText = nullptr;
            }
        }
    }
    return sheets;
}

// Counts every FORMULA record in the stream, all sheets and charts together, without checking the
// BOF; a file that cannot be opened, or has no workbook stream, counts 0.
int XlsFormulaScan::CountFormulaCells(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = f.readAll();
    const CompoundFile cf(bytes);
    QByteArray stream = cf.Stream(QStringLiteral("Workbook"));
    if (stream.isEmpty()) stream = cf.Stream(QStringLiteral("Book"));
    int formulas = 0;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = U16(stream, at);
        const quint16 length = U16(stream, at + 2);
        if (type == 0x0006) ++formulas;
        // A record whose length runs past the end ends the loop at the next check.
        at += 4 + length;
    }
    return formulas;
}

// Checks in order the compound file, the stream's presence, its opening BOF, then each record
// until the last substream's EOF, returning the first problem found.
QString XlsFormulaScan::Damage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    const CompoundFile cf(bytes);
    if (!cf.Valid()) return QStringLiteral("複合ファイルの見出しまたは目次が正しくありません");
    QByteArray stream = cf.Stream(QStringLiteral("Workbook"));
    if (stream.isEmpty()) stream = cf.Stream(QStringLiteral("Book"));
    if (stream.isEmpty()) return QStringLiteral("ブックのストリーム (Workbook) がありません");
    if (U16(stream, 0) != 0x0809 && U16(stream, 0) != 0x0409 && U16(stream, 0) != 0x0209)
        return QStringLiteral("ブックのストリームが BOF レコードで始まっていません");
    struct Fixed {
        quint16 type;
        quint16 length;
        const char* name;
    };
    static const Fixed kFixed[] = {{0x0201, 6, "BLANK"},     {0x0203, 14, "NUMBER"}, {0x027E, 10, "RK"},
                                   {0x00FD, 10, "LABELSST"}, {0x0205, 8, "BOOLERR"}};
    int depth = 0; // BOF .. EOF nesting
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = U16(stream, at);
        const quint16 length = U16(stream, at + 2);
        const QString where = QStringLiteral("ストリームの %1 バイト目").arg(at);
        // After the last substream's EOF comes padding, or whatever a writer left there.
        if (depth == 0 && at > 0 && type != 0x0809 && type != 0x0409 && type != 0x0209) break;
        if (type == 0x0809 || type == 0x0409 || type == 0x0209) ++depth;
        if (type == 0x000A) --depth;
        if (at + 4 + length > stream.size())
            return QStringLiteral("%1のレコード (種類 0x%2、%3 バイト) がストリームの終わりを越えています")
                .arg(where)
                .arg(type, 4, 16, QLatin1Char('0'))
                .arg(length);
        // Record bodies longer than 8224 bytes are reported as damage even when they fit in the
        // stream.
        if (length > 8224)
            return QStringLiteral("%1のレコード (種類 0x%2) が %3 バイトあります (上限 8224 バイト)")
                .arg(where)
                .arg(type, 4, 16, QLatin1Char('0'))
                .arg(length);
        // These five cell records have fixed lengths, so any other length means the records are
        // out of step with what a reader expects.
        for (const Fixed& fixed : kFixed)
            if (type == fixed.type && length != fixed.length)
                return QStringLiteral("%1のセルのレコード %2 の長さが %3 バイトです (正しくは %4 バイト)")
                    .arg(where, QLatin1String(fixed.name))
                    .arg(length)
                    .arg(fixed.length);
        at += 4 + length;
    }
    return {};
}
