#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <optional>

// The pace of a run as its wait window sees it: the points done as they are told, with the time
// of each telling. The remaining time is the measured time per point since the first telling (a
// resumed run starts with the points done before it) times the points still to do.
class RunPace {
public:
    // `done` points finished, `elapsedMs` after the window opened.
    void at(int done, qint64 elapsedMs) {
        if (!mFirstDone) {
            mFirstDone = done;
            mFirstMs = elapsedMs;
        }
        mDone = done;
        mMs = elapsedMs;
    }
    qint64 elapsedMs() const { return mMs; }
    // None until a point was finished since the first telling.
    std::optional<qint64> remainingMs(int total) const {
        if (!mFirstDone || mDone <= *mFirstDone) return std::nullopt;
        const double perPoint = double(mMs - mFirstMs) / (mDone - *mFirstDone);
        return qint64(perPoint * std::max(total - mDone, 0) + 0.5);
    }
    // "経過 0:12  残り 1:30", or "残り 計測中" before the pace is known.
    QString text(int total) const {
        const auto left = remainingMs(total);
        return QStringLiteral("経過 %1  残り %2").arg(Duration(mMs), left ? Duration(*left) : QStringLiteral("計測中"));
    }
    // m:ss, or h:mm:ss from an hour on; seconds rounded up, so 0:00 means nothing is left.
    static QString Duration(qint64 ms) {
        const qint64 s = (std::max<qint64>(ms, 0) + 999) / 1000;
        if (s >= 3600)
            return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }

private:
    std::optional<int> mFirstDone;
    qint64 mFirstMs = 0;
    int mDone = 0;
    qint64 mMs = 0;
};
