#pragma once

#include "StageInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

class ConfigReader;
class IAxis;

// The stage types of one controller class, as one "Class" section of the catalogue lists them.
// Entry 0 is always the free-setting entry.
class CStagesList {
public:
    CStagesList();

    QString Class() const { return mClass; }
    QString GetLongestStageName() const { return mLongestName; }
    // The names of every entry, entry 0 first: what the drop-down stage list shows.
    QStringList SetStageNameList() const;
    qint32 GetStageAxesCountByListIndex(int iStageListIndex) const;
    qint32 GetStageAxesCountByStageID(const QString& vStageID) const;
    QString GetStageNameByStageID(const QString& vStageID) const;
    void SetStageInfoToAxisByListIndex(int iStageListIndex, IAxis* objAxis, bool flgStageIDOnly) const;
    // Reads one section, right after its "Class" line, up to "ClassEnd" or the end of the file.
    void LoadData(ConfigReader& iFile, const QString& vClass);

    int count() const { return static_cast<int>(mEntries.size()); }
    const StageInfo& entry(int index) const { return mEntries.at(index); }

    static const QString kFreeSetting;
    static const QString kNotChosen;

private:
    void resetEntries();
    void updateLongest();
    QString mClass;
    QList<StageInfo> mEntries;
    QString mLongestName;
};
