/*
 * Opens a zip package read-only with libzip and hands out its entries by name. The constructor
 * lists every entry once into two maps, one by exact name and one by ASCII lower-case name, both
 * keeping the archive index. Each read goes through Find, which tries the exact name before the
 * folded one. Before inflating, it checks the part's stated size and compression ratio against the
 * class limits. It then reads exactly the stated size and requires the stream to end there. Every
 * failure becomes a VbError-family exception that carries the package path.
 */
#include "ZipPackage.h"

#include "SheetFileError.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace {

// Turns a libzip open error code into a readable reason. The common codes get fixed texts, and
// open, read and seek failures share one text. Any other code falls back to libzip's own message.
QString ZipReason(int code) {
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("zip の形式ではありません");
    case ZIP_ER_INCONS:
        return QStringLiteral("zip の目次が壊れています");
    case ZIP_ER_MEMORY:
        return QStringLiteral("zip の目次を読むメモリーが足りません");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return QStringLiteral("ファイルを読めません");
    default: {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString s = QStringLiteral("zip: ") + QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return s;
    }
    }
}

// Lowers only ASCII A to Z, so bytes of UTF-8 names pass through unchanged and folding never
// changes a name's length.
std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace

// Checks for a missing path or a directory first, so those raise FileNotFound (53) rather than a
// package error.
ZipPackage::ZipPackage(const QString& path) : mPath(path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw VbError(VbError::FileNotFound, VbError::standardDescription(VbError::FileNotFound) +
                                                 QStringLiteral(" (%1)").arg(path));
    int err = 0;
    mArchive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!mArchive) throw BadBookFile(path, ZipReason(err));
    const zip_int64_t n = zip_get_num_entries(mArchive, 0);
    // A negative count from libzip is treated as zero entries.
    mEntries.reserve(size_t(std::max<zip_int64_t>(n, 0)));
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(mArchive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // A nameless index is skipped, so positions in mEntries can differ from archive indices;
        // the maps store the archive index i.
        if (!name) continue;
        mEntries.emplace_back(name);
        mIndex.emplace(mEntries.back(), quint64(i)); // the first of a duplicated name wins
        // emplace keeps the first entry here too, so when two names differ only in case, the
        // folded lookup finds the earlier one.
        mFolded.emplace(Folded(mEntries.back()), quint64(i));
    }
}

const quint64* ZipPackage::Find(const std::string& entry) const {
    if (const auto exact = mIndex.find(entry); exact != mIndex.end()) return &exact->second;
    const auto folded = mFolded.find(Folded(entry));
    return folded != mFolded.end() ? &folded->second : nullptr;
}

ZipPackage::~ZipPackage() {
    // zip_discard closes the archive without writing anything back.
    if (mArchive) zip_discard(mArchive);
}

bool ZipPackage::Has(const std::string& entry) const {
    return Find(entry) != nullptr;
}

std::string ZipPackage::Read(const std::string& entry) const {
    std::string buf;
    ReadInto(entry, buf);
    return buf;
}

std::vector<unsigned char> ZipPackage::ReadRaw(const std::string& entry) const {
    std::vector<unsigned char> buf;
    ReadInto(entry, buf);
    return buf;
}

// Fills either buffer type with the whole inflated part. Example for the ratio check: a part of
// 4,194,304 bytes packed into 10,000 gives 419, above 200, and is refused. A part under 1 MiB is
// never ratio-checked. When the compressed size is unknown the divisor is 1, so any part of 1 MiB
// or more is refused.
template <class Buffer>
void ZipPackage::ReadInto(const std::string& entry, Buffer& buf) const {
    const quint64* found = Find(entry);
    if (!found) throw BadBookFile(mPath, QStringLiteral("部品がありません: ") + QString::fromStdString(entry));
    const QString part = QString::fromStdString(entry);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(mArchive, *found, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw BadBookFile(mPath, QStringLiteral("部品を読めません: ") + part);
    const quint64 size = st.size, packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    if (size > kMaxPartBytes)
        throw BookTooLarge(mPath, QStringLiteral("部品 %1 は展開すると %2 バイトになります。上限は %3 バイトです")
                                      .arg(part, GroupedNumber(size), GroupedNumber(kMaxPartBytes)));
    if (size >= kRatioCheckedFrom && size / std::max<quint64>(packed, 1) > kMaxRatio)
        throw BookTooLarge(mPath,
                           QStringLiteral("部品 %1 は %2 バイトから %3 バイトに展開されます (%4 倍)。上限は %5 倍です")
                               .arg(part, GroupedNumber(packed), GroupedNumber(size),
                                    GroupedNumber(size / std::max<quint64>(packed, 1)), GroupedNumber(kMaxRatio)));
    zip_file_t* f = zip_fopen_index(mArchive, *found, 0);
    if (!f)
        throw BadBookFile(mPath, QStringLiteral("部品を開けません: %1 (%2)")
                                     .arg(part, QString::fromUtf8(zip_strerror(mArchive))));
    buf.resize(size_t(size));
    // The size the directory states is what libzip reads up to and checks with the CRC, so the
    // buffer above bounds the memory whatever the deflate stream holds.
    zip_uint64_t done = 0;
    while (done < size) {
        const zip_int64_t got = zip_fread(f, buf.data() + done, size - done);
        // A return of 0 before the stated size is reached means the stream ended early. A negative
        // return carries libzip's error text. The file is closed before throwing in both cases.
        if (got <= 0) {
            const QString why = got < 0 ? QString::fromUtf8(zip_error_strerror(zip_file_get_error(f)))
                                        : QStringLiteral("途中で切れています");
            zip_fclose(f);
            throw BadBookFile(mPath, QStringLiteral("部品が壊れています: %1 (%2)").arg(part, why));
        }
        done += zip_uint64_t(got);
    }
    char extra;
    const zip_int64_t more = zip_fread(f, &extra, 1); // at the end: libzip checks the CRC here
    const QString why = more < 0 ? QString::fromUtf8(zip_error_strerror(zip_file_get_error(f))) : QString();
    zip_fclose(f);
    // Only a clean end of stream (0) is accepted. A positive return means the data is longer than
    // the directory says.
    if (more != 0)
        throw BadBookFile(mPath, QStringLiteral("部品が壊れています: %1 (%2)")
                                     .arg(part, more > 0 ? QStringLiteral("長さが目次と違います") : why));
}
