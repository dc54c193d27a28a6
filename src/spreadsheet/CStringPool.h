#pragma once

#include <QHash>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The texts of a workbook's cells, each stored once; cells hold an index into it.
//
// A file's shared strings may be appended as UTF-8 and are kept that way, in one buffer, until a
// text is first asked for: opening a large book then makes no string object per text, and most of
// its texts are never looked at.
class CStringPool {
public:
    quint32 intern(const QString& text);
    // Appends a text without looking for it: a file's shared strings, which are distinct
    // already. The look-up index catches up on the next intern().
    quint32 append(QString text);
    // The same for a text in UTF-8, made a QString when first asked for.
    quint32 appendUtf8(std::string_view utf8);
    const QString& at(quint32 index) const {
        if (mRaw[index].length != kMade) Make(index);
        return mTexts[index];
    }
    quint32 size() const { return quint32(mRaw.size()); }
    // Room for `count` texts in all, and for `utf8Bytes` of them as UTF-8, before appending many.
    void reserve(size_t count, size_t utf8Bytes = 0);
    void clear();

private:
    static constexpr quint32 kMade = 0xFFFFFFFFu;
    struct Raw {
        quint32 offset = 0;
        quint32 length = kMade; // kMade: mTexts holds the text
    };
    void Make(quint32 index) const;
    void MakeRoom() const;

    // Every text has its Raw; mTexts is either empty (no text made yet: a book just read holds
    // no string objects at all) or as long as mRaw.
    mutable std::vector<QString> mTexts;
    mutable std::vector<Raw> mRaw;
    mutable std::string mUtf8;  // the UTF-8 of texts not made yet
    mutable size_t mUnmade = 0; // texts still in mUtf8
    QHash<QString, quint32> mIndex;
    size_t mIndexed = 0; // texts [0, mIndexed) are in mIndex
};
