/*
 * Reads a fixed list of instruments at each point of a run and writes one results row per point.
 * The first AtPoint call runs start, which prepares every meter and then creates or resumes the
 * CSV. Every call then reads the axis positions and passes them, with the point number, to each
 * meter through SetPoint before Fetch. It collects the values, or empty slots for recorded
 * failures, and writes them to the CSV and the optional sink. mStarted and mFinished fix the
 * order: AtPoint refuses after Finish, and Finish acts only once.
 */
#include "CMeterRun.h"

#include "app/CSystem.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IMeter.h"

#include <QDateTime>

CMeterRun::CMeterRun(QList<IMeter*> meters, QList<IAxis*> axes, Options options)
    : mMeters(std::move(meters)), mAxes(std::move(axes)), mOptions(std::move(options)) {}

// The destructor calls Finish, so a run that is dropped without an explicit Finish still
// terminates its instruments and closes the table.
CMeterRun::~CMeterRun() { Finish(); }

QList<IMeter*> CMeterRun::EnabledMeters() {
    QList<IMeter*> list;
    // With no global registry both lists are empty. A device counts as an instrument when
    // As<IMeter> gives a non-null pointer.
    if (!gDevices) return list;
    for (IDevice* d : gDevices->Devices())
        if (auto* m = As<IMeter>(d); m && m->Enabled()) list << m;
    return list;
}

QList<IMeter*> CMeterRun::NotReadyMeters() {
    QList<IMeter*> list;
    if (!gDevices) return list;
    for (IDevice* d : gDevices->Devices())
        if (auto* m = As<IMeter>(d); m && !m->Enabled()) list << m;
    return list;
}

QStringList CMeterRun::Headings() const {
    QStringList h{QStringLiteral("点"), QStringLiteral("時刻")};
    for (IAxis* a : mAxes) h << a->Name() + QLatin1Char('(') + a->Unit() + QLatin1Char(')');
    for (IMeter* m : mMeters) {
        const QString unit = QLatin1Char('(') + m->MeterUnit() + QLatin1Char(')');
        // A multi-value meter gets numbered columns, e.g. DataCount 3, name V, unit mV gives
        // V_1(mV), V_2(mV), V_3(mV). The column count must match the values AtPoint appends per
        // meter.
        if (m->DataCount() == 1) {
            h << m->MeterName() + unit;
        } else {
            for (qint32 k = 1; k <= m->DataCount(); ++k) h << m->MeterName() + QStringLiteral("_%1").arg(k) + unit;
        }
    }
    return h;
}

bool CMeterRun::fail(const QString& reason) {
    mErrMsg = reason;
    return false;
}

bool CMeterRun::start(qint32 point) {
    // This is set before Prepare. If a Prepare or the table fails, Finish still calls Terminate on
    // every meter, and a later AtPoint does not prepare again.
    mStarted = true;
    for (IMeter* m : mMeters)
        if (!m->Prepare()) return fail(m->ErrMsg());
    if (mOptions.resultsFile.isEmpty()) return true;
    QString why;
    // A point of 0 or below also starts a new table.
    const bool ok = point <= 1 ? mCsv.create(mOptions.resultsFile, Headings(), &why)
                               : mCsv.resume(mOptions.resultsFile, Headings(), point, &why);
    return ok ? true : fail(why);
}

bool CMeterRun::readPositions() {
    mPositions.clear();
    // Each axis in its own view (a reversed axis counts the other way), as the axis gives it.
    for (IAxis* a : mAxes) {
        qint32 p = 0;
        if (!a->QueryPosition(p)) return fail(a->ErrMsg());
        // The raw pulse count is scaled to the axis unit, e.g. 200 pulses at 0.005 per pulse gives
        // 1.0.
        mPositions << p * a->StepPerPulse();
    }
    return true;
}

bool CMeterRun::AtPoint(qint32 point) {
    if (mFinished) return fail(QStringLiteral("計測器の読み取りは終了しています。"));
    if (!mStarted && !start(point)) return false;
    if (!readPositions()) return false;
    const QDateTime now = QDateTime::currentDateTime();
    // Axis IDs and units are filled in only when the sizes differ, which is on the first point.
    // After that only the positions are refreshed.
    if (mAxisAt.size() != mAxes.size()) {
        mAxisAt.clear();
        for (IAxis* a : mAxes) mAxisAt.append({a->AxisID(), 0.0, a->Unit()});
    }
    for (qsizetype k = 0; k < mAxisAt.size(); ++k) mAxisAt[k].position = mPositions.value(k);
    mValues.clear();
    for (IMeter* m : mMeters) {
        m->SetPoint(point, mAxisAt);
        if (m->Fetch(mReading)) {
            for (double v : mReading) mValues << v;
            continue;
        }
        // Without recordMissing, one failed meter ends the point and no row is written.
        if (!mOptions.recordMissing) return fail(m->ErrMsg());
        // The post-increment keeps only the reason of the first missing reading.
        if (mMissing++ == 0) mFirstMissing = m->ErrMsg();
        // One empty slot per expected value keeps later columns aligned with Headings.
        for (qint32 k = 0; k < m->DataCount(); ++k) mValues << std::nullopt;
    }
    if (mCsv.isOpen()) {
        QStringList fields;
        fields.reserve(2 + mPositions.size() + mValues.size());
        fields << QString::number(point) << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        for (double p : mPositions) fields << VbConvert::FormatNumberExact(p);
        for (const auto& v : mValues) fields << (v ? VbConvert::FormatNumberExact(*v) : QString());
        QString why;
        if (!mCsv.writeRow(fields, &why)) return fail(why);
    }
    // The sink sees the row only after the CSV write succeeded, or when no CSV is open.
    if (mSink) mSink(point, mPositions, mValues);
    return true;
}

void CMeterRun::Finish() {
    if (mFinished) return;
    mFinished = true;
    // Meters are terminated only if start ran. The table is closed either way.
    if (mStarted)
        for (IMeter* m : mMeters) m->Terminate();
    mCsv.close();
}
