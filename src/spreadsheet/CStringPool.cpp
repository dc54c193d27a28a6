#include "CStringPool.h"

quint32 CStringPool::intern(const QString& text) {
    for (; mIndexed < mTexts.size(); ++mIndexed)
        mIndex.insert(mTexts[mIndexed], quint32(mIndexed));
    const auto found = mIndex.constFind(text);
    if (found != mIndex.constEnd()) return found.value();
    const quint32 index = append(text);
    mIndex.insert(text, index);
    mIndexed = mTexts.size();
    return index;
}

quint32 CStringPool::append(QString text) {
    mTexts.push_back(std::move(text));
    return quint32(mTexts.size() - 1);
}

void CStringPool::clear() {
    mTexts.clear();
    mIndex.clear();
    mIndexed = 0;
}
