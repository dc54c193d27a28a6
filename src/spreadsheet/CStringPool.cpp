#include "CStringPool.h"

#include <limits>

quint32 CStringPool::intern(const QString& text) {
    for (; mIndexed < mTexts.size(); ++mIndexed)
        mIndex.insert(at(quint32(mIndexed)), quint32(mIndexed));
    const auto found = mIndex.constFind(text);
    if (found != mIndex.constEnd()) return found.value();
    const quint32 index = append(text);
    mIndex.insert(text, index);
    mIndexed = mTexts.size();
    return index;
}

quint32 CStringPool::append(QString text) {
    mTexts.push_back(std::move(text));
    mRaw.emplace_back();
    return quint32(mTexts.size() - 1);
}

quint32 CStringPool::appendUtf8(std::string_view utf8) {
    // Offsets are 32-bit: a buffer that would outgrow them takes the text made at once.
    if (mUtf8.size() + utf8.size() >= std::numeric_limits<quint32>::max())
        return append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    mTexts.emplace_back();
    mRaw.push_back(Raw{quint32(mUtf8.size()), quint32(utf8.size())});
    mUtf8.append(utf8);
    ++mUnmade;
    return quint32(mTexts.size() - 1);
}

void CStringPool::Make(quint32 index) const {
    Raw& raw = mRaw[index];
    mTexts[index] = QString::fromUtf8(mUtf8.data() + raw.offset, qsizetype(raw.length));
    raw.length = kMade;
    if (--mUnmade == 0) std::string().swap(mUtf8); // every text made: the buffer is not needed
}

void CStringPool::reserve(size_t count) {
    mTexts.reserve(count);
    mRaw.reserve(count);
}

void CStringPool::clear() {
    mTexts.clear();
    mRaw.clear();
    mUtf8.clear();
    mUnmade = 0;
    mIndex.clear();
    mIndexed = 0;
}
