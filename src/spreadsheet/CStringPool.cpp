#include "CStringPool.h"

quint32 CStringPool::intern(const QString& text) {
    const auto found = mIndex.constFind(text);
    if (found != mIndex.constEnd()) return found.value();
    const quint32 index = quint32(mTexts.size());
    mTexts.push_back(text);
    mIndex.insert(text, index);
    return index;
}

void CStringPool::clear() {
    mTexts.clear();
    mIndex.clear();
}
