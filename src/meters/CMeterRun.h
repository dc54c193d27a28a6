#pragma once

#include "CResultsCsv.h"
#include "devices/IMeter.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class IAxis;

// The instruments of one run: at each point, once the axes stand there, the axes' positions are
// read back from their controllers and every instrument is read; the row goes to the results
// table at once (flushed), so that a run killed half-way keeps every finished point and nothing
// per point stays in memory. A plan calls AtPoint where its trigger would fire; whoever started
// the run calls Finish however it ended.
class CMeterRun {
public:
    struct Options {
        QString resultsFile;        // the CSV to write; none when empty (the values are still read)
        bool recordMissing = false; // a failed reading is kept as an empty value and the run goes on
    };
    // One row as it was written: the point, the positions in the axes' units, the values (an
    // empty optional where a reading failed and was recorded as missing).
    using RowSink = std::function<void(qint32 point, const QList<double>& positions,
                                       const QList<std::optional<double>>& values)>;

    CMeterRun(QList<IMeter*> meters, QList<IAxis*> axes, Options options);
    ~CMeterRun();
    CMeterRun(const CMeterRun&) = delete;
    CMeterRun& operator=(const CMeterRun&) = delete;

    // The registry's instruments that are ready to be read (Enabled), in registry order, and those
    // that are registered but not ready.
    static QList<IMeter*> EnabledMeters();
    static QList<IMeter*> NotReadyMeters();

    void SetRowSink(RowSink sink) { mSink = std::move(sink); }

    // Point `point` (1-based, counted over the whole run). The first call prepares the
    // instruments and opens the results: a run from point 1 starts a new table, a run that goes
    // on from a later point (a resume) keeps the rows of the points before it and drops any of
    // this point or later. False with ErrMsg when the run must end: a position that could not be
    // read, a reading that failed (unless recorded as missing), a results file that cannot be
    // written.
    bool AtPoint(qint32 point);
    // Lets go of the instruments (Terminate) and closes the results. Called again, nothing.
    void Finish();

    QString ErrMsg() const { return mErrMsg; }
    // Readings recorded as missing so far, and the reason of the first.
    qint32 MissingCount() const { return mMissing; }
    QString FirstMissingReason() const { return mFirstMissing; }
    const QList<IMeter*>& Meters() const { return mMeters; }
    // The table's headings: 点, 時刻, each axis "name(unit)", each value "name(unit)".
    QStringList Headings() const;

private:
    bool start(qint32 point);
    bool readPositions();
    bool fail(const QString& reason);

    QList<IMeter*> mMeters;
    QList<IAxis*> mAxes;
    Options mOptions;
    RowSink mSink;
    CResultsCsv mCsv;
    bool mStarted = false;
    bool mFinished = false;
    QString mErrMsg;
    qint32 mMissing = 0;
    QString mFirstMissing;
    // Kept between points: no allocation per point.
    QList<double> mPositions;
    QList<IMeter::AxisAt> mAxisAt;
    QList<double> mReading;
    QList<std::optional<double>> mValues;
};
