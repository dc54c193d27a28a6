#pragma once

#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

struct zip;

// A zip package (.xlsx, .ods) opened for reading through libzip (zip64 included). Raises
// VbError: 53 for a missing file, 321 for one that is no readable package or whose parts
// expand past what a book can hold.
class ZipPackage {
public:
    // What one part may expand to, and by how much a large part may have been compressed: a
    // sheet of a few hundred thousand cells is tens of megabytes and compresses some ten times;
    // past these a "book" is a zip bomb.
    static constexpr quint64 kMaxPartBytes = 64ull << 20;
    static constexpr quint64 kMaxRatio = 200;
    static constexpr quint64 kRatioCheckedFrom = 1ull << 20;

    explicit ZipPackage(const QString& path);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // Part names match without regard to ASCII case, as the package format says (a
    // relationship to sharedStrings.xml finds xl/SharedStrings.xml); an exact match wins.
    bool Has(const std::string& entry) const;
    // The bytes of an entry; raises 321 when it is missing, cannot be inflated or is too large.
    std::string Read(const std::string& entry) const;
    // The same without a copy, for the large parts.
    std::vector<unsigned char> ReadRaw(const std::string& entry) const;
    const std::vector<std::string>& Entries() const { return mEntries; }
    const QString& Path() const { return mPath; }

private:
    template <class Buffer>
    void ReadInto(const std::string& entry, Buffer& buf) const;

    QString mPath;
    struct zip* mArchive = nullptr;
    std::vector<std::string> mEntries;
    std::unordered_map<std::string, quint64> mIndex;
    std::unordered_map<std::string, quint64> mFolded; // by the name in lower case
    const quint64* Find(const std::string& entry) const;
};
