#pragma once

#include <QHash>
#include <QString>

#include <vector>

// The texts of a workbook's cells, each stored once; cells hold an index into it.
class CStringPool {
public:
    quint32 intern(const QString& text);
    const QString& at(quint32 index) const { return mTexts[index]; }
    quint32 size() const { return quint32(mTexts.size()); }
    void clear();

private:
    std::vector<QString> mTexts;
    QHash<QString, quint32> mIndex;
};
