#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

struct RunPlanPoints;

// Where a run stands, kept beside the configuration file (`<config>.journal`) so that a run
// interrupted by a cancel, a crash or a power cut can go on from the point after the last one it
// finished. Written whole after each finished point; removed when the run completes.
namespace RunJournal {

struct Entry {
    QString planClass;
    QString fingerprint;        // of the plan's points (Fingerprint)
    qint32 done = 0;            // points finished
    qint32 total = 0;           // points of the run
    std::vector<qint32> start;  // per drive axis, pulses: where the run began (and returns to)
    std::vector<qint32> origin; // per drive axis, pulses: where the points are counted from
};

// The journal of a configuration file; "" when the configuration has no file.
QString PathFor(const QString& configFile);
// The points of a run as the plan gives them, axes included: a changed point, axis or order
// gives another fingerprint. Moves on the way and waits do not count.
QString Fingerprint(const RunPlanPoints& plan);
// Replaces the journal as a whole (AtomicFile). Raises VbError.
void Write(const QString& path, const Entry& entry);
// False when there is none or it cannot be read as a journal.
bool Read(const QString& path, Entry* entry);
void Remove(const QString& path);
// The question asked before a run that can go on.
QString Question(qint32 done);

} // namespace RunJournal
