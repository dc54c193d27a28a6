#include "ZipPackage.h"

#include "SheetFileError.h"

#include <QFileInfo>

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <algorithm>
#include <exception>

ZipPackage::ZipPackage(const QString& path) : mPath(path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw VbError(VbError::FileNotFound, VbError::standardDescription(VbError::FileNotFound) +
                                                 QStringLiteral(" (%1)").arg(path));
    try {
        mStream = std::make_unique<orcus::zip_archive_stream_fd>(QFile::encodeName(path).constData());
        mArchive = std::make_unique<orcus::zip_archive>(mStream.get());
        mArchive->load();
        const size_t n = mArchive->get_file_entry_count();
        mEntries.reserve(n);
        for (size_t i = 0; i < n; ++i)
            mEntries.emplace_back(mArchive->get_file_entry_name(i));
    } catch (const std::exception& e) {
        throw BadBookFile(path, QStringLiteral("zip: ") + QString::fromUtf8(e.what()));
    }
}

ZipPackage::~ZipPackage() = default;

bool ZipPackage::Has(const std::string& entry) const {
    return std::find(mEntries.begin(), mEntries.end(), entry) != mEntries.end();
}

std::string ZipPackage::Read(const std::string& entry) const {
    const std::vector<unsigned char> buf = ReadRaw(entry);
    return std::string(reinterpret_cast<const char*>(buf.data()), buf.size());
}

std::vector<unsigned char> ZipPackage::ReadRaw(const std::string& entry) const {
    if (!Has(entry))
        throw BadBookFile(mPath, QStringLiteral("部品がありません: ") + QString::fromStdString(entry));
    std::vector<unsigned char> buf;
    try {
        if (!mArchive->read_file_entry(entry, buf))
            throw BadBookFile(mPath, QStringLiteral("部品を読めません: ") + QString::fromStdString(entry));
    } catch (const VbError&) {
        throw;
    } catch (const std::exception& e) {
        throw BadBookFile(mPath,
                          QString::fromStdString(entry) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return buf;
}
