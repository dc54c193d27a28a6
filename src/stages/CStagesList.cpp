/*
 * Holds the stage types of one controller class as a list whose entry 0 is the free-setting entry.
 * LoadData fills the list from one section of key/value lines, and callers read it back by list
 * index (the drop-down's position) or by stage ID. LoadData starts a new entry at each "StageID"
 * key and sends every later key to that entry until the next one, so keys read before any
 * "StageID" land on entry 0. The longest display name is recomputed after each load, even one cut
 * short by an error. SetStageInfoToAxisByListIndex copies a chosen entry's settings onto an axis
 * and then calls SetDeviceParam on it.
 */
#include "CStagesList.h"

#include "app/ConfigReader.h"
#include "app/VbError.h"
#include "devices/IAxis.h"

#include <QHash>

const QString CStagesList::kFreeSetting = QStringLiteral("--自由設定--");
const QString CStagesList::kNotChosen = QStringLiteral("(未選択)");

// Starts with only the free-setting entry, so index 0 exists before any load.
CStagesList::CStagesList() { resetEntries(); }

// Every reset leaves exactly one entry, and the longest name becomes that entry's name.
void CStagesList::resetEntries() {
    mEntries.clear();
    StageInfo free;
    free.ShortName = kFreeSetting;
    free.Name = kFreeSetting;
    free.AxesCount = 0;
    mEntries.append(free);
    mLongestName = kFreeSetting;
}

// Compares Name, not ShortName; only a strictly longer name replaces the current one, so among
// equally long names the first one is kept.
void CStagesList::updateLongest() {
    mLongestName.clear();
    for (const auto& e : mEntries)
        if (e.Name.size() > mLongestName.size()) mLongestName = e.Name;
}

QStringList CStagesList::SetStageNameList() const {
    QStringList names;
    for (const auto& e : mEntries) names << e.Name;
    return names;
}

qint32 CStagesList::GetStageAxesCountByListIndex(int i) const {
    if (i < 0 || i >= mEntries.size()) throw VbError(VbError::SubscriptOutOfRange);
    return mEntries.at(i).AxesCount;
}

// An empty ID and an unknown ID both give 1; when IDs repeat, the first match wins.
qint32 CStagesList::GetStageAxesCountByStageID(const QString& id) const {
    if (id.isEmpty()) return 1;
    for (const auto& e : mEntries)
        if (e.StageID == id) return e.AxesCount;
    return 1;
}

// Gives the ShortName; an empty ID gives kNotChosen, and an ID that is not in the list gives an
// empty string.
QString CStagesList::GetStageNameByStageID(const QString& id) const {
    if (id.isEmpty()) return kNotChosen;
    for (const auto& e : mEntries)
        if (e.StageID == id) return e.ShortName;
    return {};
}

void CStagesList::SetStageInfoToAxisByListIndex(int i, IAxis* axis, bool flgStageIDOnly) const {
    if (i < 0 || i >= mEntries.size()) throw VbError(VbError::SubscriptOutOfRange);
    if (!axis) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    const StageInfo& e = mEntries.at(i);
    // Entry 0 only clears the axis's stage ID; none of its other settings are written.
    if (i == 0) {
        axis->SetStageID(QString());
        return;
    }
    axis->SetStageID(e.StageID);
    // With flgStageIDOnly the axis keeps its present pulse size, unit, speeds, division count and
    // offset.
    if (flgStageIDOnly) return;
    axis->SetStepPerPulse(e.StepPerPulse);
    axis->SetUnit(e.Unit);
    for (int level = 0; level < 6; ++level)
        axis->SetSpeedLevelData(level, e.Speeds[level].S, e.Speeds[level].F, e.Speeds[level].R);
    axis->SetDivisionCount(e.DivisionCount);
    axis->SetOriginOffset(e.HOFFSET);
    // Axis key 1 is reversed for "X" or "XY" and key 2 for "Y" or "XY"; any other key or pattern
    // turns reversal off.
    const QString& p = e.ReverseOriginPattern;
    const bool xy = p == QLatin1String("XY");
    axis->SetReverseOrigin((axis->Key() == 1 && (p == QLatin1String("X") || xy)) ||
                           (axis->Key() == 2 && (p == QLatin1String("Y") || xy)));
    axis->SetDeviceParam();
}

void CStagesList::LoadData(ConfigReader& iFile, const QString& vClass) {
    mClass = vClass;
    resetEntries();
    // Keys read before the first "StageID" fill entry 0.
    StageInfo* cur = &mEntries[0];

    // Speed keys: "HH" level 0, "HL" level 1, "1".."4" levels 2..5; then S, F or R.
    static const QHash<QString, int> speedLevel = {{QStringLiteral("HH"), 0}, {QStringLiteral("HL"), 1},
                                                   {QStringLiteral("1"), 2},  {QStringLiteral("2"), 3},
                                                   {QStringLiteral("3"), 4},  {QStringLiteral("4"), 5}};
    try {
        while (!iFile.atEnd()) {
            const auto [key, value] = iFile.readPair();
            if (key == QLatin1String("ClassEnd")) break;
            if (key == QLatin1String("StageID")) {
                StageInfo e;
                e.StageID = value.toText();
                mEntries.append(e);
                // The pointer is taken again after each append, because appending can move the
                // list's elements.
                cur = &mEntries.last();
            } else if (key == QLatin1String("ShortName")) {
                cur->ShortName = value.toText();
            } else if (key == QLatin1String("Name")) {
                cur->Name = value.toText();
            } else if (key == QLatin1String("AxesCount")) {
                cur->AxesCount = value.toLong();
            } else if (key == QLatin1String("DivisionCount")) {
                cur->DivisionCount = value.toLong();
            } else if (key == QLatin1String("ReverseOriginPattern")) {
                cur->ReverseOriginPattern = value.toText();
            } else if (key == QLatin1String("StepPerPulse")) {
                cur->StepPerPulse = value.toDouble();
            } else if (key == QLatin1String("Unit")) {
                cur->Unit = value.toText();
            } else if (key == QLatin1String("HOFFSET")) {
                cur->HOFFSET = value.toLong();
            } else if (key == QLatin1String("TravelMin")) {
                cur->TravelMin = value.toDouble();
            } else if (key == QLatin1String("TravelMax")) {
                cur->TravelMax = value.toDouble();
            } else if (key.size() >= 2) {
                const auto it = speedLevel.constFind(key.left(key.size() - 1));
                const QChar part = key.back();
                if (it != speedLevel.constEnd()) {
                    auto& sp = cur->Speeds[*it];
                    if (part == QLatin1Char('S')) sp.S = value.toLong();
                    else if (part == QLatin1Char('F')) sp.F = value.toLong();
                    else if (part == QLatin1Char('R')) sp.R = value.toLong();
                }
            }
        }
    } catch (...) {
        // What was read stays; the caller decides what the error means.
        updateLongest();
        throw;
    }
    updateLongest();
}
