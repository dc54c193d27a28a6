#pragma once

#include <QHash>
#include <QString>

#include <vector>

// The texts of a workbook's cells, each stored once; cells hold an index into it.
class CStringPool {
public:
    quint32 intern(const QString& text);
    // Appends a text without looking for it: a file's shared strings, which are distinct
    // already. The look-up index catches up on the next intern().
    quint32 append(QString text);
    const QString& at(quint32 index) const { return mTexts[index]; }
    quint32 size() const { return quint32(mTexts.size()); }
    void clear();

private:
    std::vector<QString> mTexts;
    QHash<QString, quint32> mIndex;
    size_t mIndexed = 0; // texts [0, mIndexed) are in mIndex
};
