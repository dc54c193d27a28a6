#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace orcus {
class zip_archive;
class zip_archive_stream;
} // namespace orcus

// A zip package (.xlsx, .ods) opened for reading through orcus's zip reader. Raises VbError:
// 53 for a missing file, 321 for one that is no readable package.
class ZipPackage {
public:
    explicit ZipPackage(const QString& path);
    ~ZipPackage();

    bool Has(const std::string& entry) const;
    // The bytes of an entry; raises 321 when it is missing or cannot be inflated.
    std::string Read(const std::string& entry) const;
    // The same without a copy, for the large parts.
    std::vector<unsigned char> ReadRaw(const std::string& entry) const;
    const std::vector<std::string>& Entries() const { return mEntries; }
    const QString& Path() const { return mPath; }

private:
    QString mPath;
    std::unique_ptr<orcus::zip_archive_stream> mStream;
    std::unique_ptr<orcus::zip_archive> mArchive;
    std::vector<std::string> mEntries;
};
