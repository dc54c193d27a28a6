#include "CStringPool.h"

#include <limits>

quint32 CStringPool::intern(const QString& text) {
    for (; mIndexed < mRaw.size(); ++mIndexed)
        mIndex.insert(at(quint32(mIndexed)), quint32(mIndexed));
    const auto found = mIndex.constFind(text);
    if (found != mIndex.constEnd()) return found.value();
    const quint32 index = append(text);
    mIndex.insert(text, index);
    mIndexed = mRaw.size();
    return index;
}

quint32 CStringPool::append(QString text) {
    MakeRoom();
    mTexts.push_back(std::move(text));
    mRaw.emplace_back();
    return quint32(mRaw.size() - 1);
}

void CStringPool::MakeRoom() const {
    if (mTexts.size() < mRaw.size()) {
        mTexts.reserve(mRaw.capacity());
        mTexts.resize(mRaw.size());
    }
}

quint32 CStringPool::appendUtf8(std::string_view utf8) {
    // Offsets are 32-bit: a buffer that would outgrow them takes the text made at once.
    if (mUtf8.size() + utf8.size() >= std::numeric_limits<quint32>::max())
        return append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    if (!mTexts.empty()) mTexts.emplace_back();
    mRaw.push_back(Raw{quint32(mUtf8.size()), quint32(utf8.size())});
    mUtf8.append(utf8);
    ++mUnmade;
    return quint32(mRaw.size() - 1);
}

void CStringPool::Make(quint32 index) const {
    MakeRoom();
    Raw& raw = mRaw[index];
    mTexts[index] = QString::fromUtf8(mUtf8.data() + raw.offset, qsizetype(raw.length));
    raw.length = kMade;
    if (--mUnmade == 0) std::string().swap(mUtf8); // every text made: the buffer is not needed
}

void CStringPool::reserve(size_t count, size_t utf8Bytes) {
    // Only what is written is touched: room reserved beyond it costs no memory.
    if (!mTexts.empty()) mTexts.reserve(count);
    mRaw.reserve(count);
    if (utf8Bytes > 0) mUtf8.reserve(mUtf8.size() + utf8Bytes);
}

void CStringPool::clear() {
    mTexts.clear();
    mRaw.clear();
    mUtf8.clear();
    mUnmade = 0;
    mIndex.clear();
    mIndexed = 0;
}
