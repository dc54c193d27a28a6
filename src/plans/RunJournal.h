#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class IAxis;
struct RunPlanPoints;
struct RunStep;

// Where a run stands, kept beside the configuration file (`<config>.journal`) so that a run
// interrupted by a cancel, a crash or a power cut can go on from the point after the last one it
// finished. Written whole after each finished point; removed when the run completes.
//
// A resume drives to positions the journal names, so nothing in it is taken on trust: the file
// ends with a SHA-256 of all its other lines (a cut or changed file fails it), every value is
// range-checked, the journal must be of the plan and points as they are set up now, and the axes
// must stand where the interrupted run left them (a controller whose counts were reset, as by a
// power cut, counts from another zero).
namespace RunJournal {

struct Entry {
    QString planClass;
    QString fingerprint;        // of the plan's points (Fingerprint)
    qint32 done = 0;            // points finished
    qint32 total = 0;           // points of the run
    std::vector<qint32> start;  // per drive axis, pulses: where the run began (and returns to)
    std::vector<qint32> origin; // per drive axis, pulses: where the points are counted from (none
                                // for a plan whose points are the axes' own coordinates)
    // Per drive axis, pulses: where the run left the axes standing when it wrote the journal, and
    // where the motion it was about to make takes them (the same when none follows). A run cut
    // off between the two leaves the axes on one or the other.
    std::vector<qint32> at;
    std::vector<qint32> to;
};

// The journal of a configuration file; "" when the configuration has no file.
QString PathFor(const QString& configFile);
// The points of a run as the plan gives them, axes and their pulse sizes included: a changed
// point, axis or order gives another fingerprint. Moves on the way and waits do not count.
QString Fingerprint(const RunPlanPoints& plan);
// The same fingerprint, worked out point by point while a plan makes its points: the plan's class
// and axes first, then each point in order (other steps are no points and are not given).
class FingerprintBuilder {
public:
    explicit FingerprintBuilder(const RunPlanPoints& planHead);
    void point(const RunStep& step);
    QString result();

private:
    QCryptographicHash mHash;
    qint64 mPoints = 0;
    QByteArray mLine;
};
// The journal's bytes: one `key=value` line each, then the checksum line.
QByteArray Format(const Entry& entry);
// Replaces the journal as a whole (AtomicFile). Raises VbError.
void Write(const QString& path, const Entry& entry);

// What was found at a journal's path: none, a journal that is whole and well formed, or a file
// that must not be resumed from (with the reason, for the operator).
struct Loaded {
    enum class Kind { None, Valid, Refused } kind = Kind::None;
    Entry entry;
    QString reason;
};
// Reads the journal without blocking: a FIFO, device, folder (or a link to one) is refused
// unopened.
Loaded Load(const QString& path);
// True with the entry when Load finds it valid.
bool Read(const QString& path, Entry* entry);
void Remove(const QString& path);

// What a plan expects of the journal of a run of its points as they are set up now.
struct Expected {
    QString planClass;
    QString fingerprint;
    qint32 total = 0;
    size_t axes = 0;
    bool withOrigin = false;
};
// Why the entry is not a run of these points ("" when it is).
QString Mismatch(const Entry& entry, const Expected& expected);
// Whether positions (pulses, per drive axis, as the axes stand now) lie on the run's way after
// the journal's last finished point: where a run killed between two writes of its journal may
// have left the axes.
using OnWayAfter = std::function<bool(const Entry& entry, const std::vector<qint32>& now)>;
// Whether the axes stand where the journal left them (within a pulse of `at` or of `to`, or,
// given `onWay`, anywhere it accepts): "" when they do, else the reason, also when a position
// cannot be read.
QString PositionProblem(const Entry& entry, const std::vector<IAxis*>& axes, const OnWayAfter& onWay = {});

// What a run may do with the journal at its start.
struct Verdict {
    enum class Kind { None, Resumable, Refused } kind = Kind::None;
    Entry entry;
    QString reason;
};
// Load, Mismatch, the plan's own checks (`plausible`: "" or the reason) and PositionProblem, in
// this order; the first refusal is the verdict.
Verdict Examine(const QString& path, const Expected& expected, const std::vector<IAxis*>& axes,
                const std::function<QString(const Entry&)>& plausible = {}, const OnWayAfter& onWay = {});

// Keeps a run's journal at a bounded cost. Between points the journal is written at most once
// every kIntervalMs, and without flushing it to the disk: the rename keeps it whole, and a
// process that is killed leaves it as last written, at most about kIntervalMs of points behind.
// Where the run stops going (a cancel, a stop-all, a request to end the process, an error: every
// way out of the run, through settle or the destructor) the latest state is written and flushed
// at once. Temporary files that killed writes left beside it are cleared at the first write only.
// A write that fails is handed to `failed` (the run goes on: losing the chance to resume is no
// reason to stop the stages in the middle of a run) and tried again at the next write.
class Keeper {
public:
    static constexpr quint32 kIntervalMs = 1000;
    // `path` "" keeps nothing. `clock` gives milliseconds (the desktop's tick count when none).
    Keeper(QString path, std::function<void(const std::exception&)> failed,
           std::function<quint32()> clock = {});
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    bool active() const { return !mPath.isEmpty(); }
    // Where the run stands now; written when the last write is kIntervalMs old, else kept.
    void keep(const Entry& entry);
    // What is kept, written now without flushing: before the run waits (a pause, a command that
    // waits), where the write costs nothing beside the wait and a kill during it loses nothing.
    void flush();
    // The latest state written and flushed to the disk now.
    void settle();
    // The run completed: the journal is removed and nothing more is written.
    void finish();

private:
    void write(bool sync);
    QString mPath;
    std::function<void(const std::exception&)> mFailed;
    std::function<quint32()> mClock;
    Entry mLatest;
    bool mHave = false;     // mLatest holds a state
    bool mPending = false;  // mLatest is not written
    bool mUnsynced = false; // what was written last was not flushed
    bool mWritten = false;  // a write was made (the leftovers are cleared)
    bool mTried = false;    // a write was tried (mLastWrite is when)
    bool mFinished = false;
    quint32 mLastWrite = 0;
};

// How a run treats an earlier run's journal: dropped (the run starts from its first point), gone
// on with (a journal that does not check out refuses the run), or asked about through the
// desktop (a journal that does not check out is named, and the run starts over only on Yes).
enum class Mode { FromStart, Continue, Ask };
struct Decision {
    bool run = true;     // false: nothing may move (refused, or the operator declined)
    bool resume = false; // go on after `entry.done`
    Entry entry;
    QString refusal;     // why the run is refused; "" when the operator declined
};
// The journal is removed whenever the run starts over; `examine` is called only when needed.
Decision Decide(const QString& path, Mode mode, const std::function<Verdict()>& examine);

// The question asked before a run that can go on.
QString Question(qint32 done);
// The run's error when a resume is refused.
QString Refusal(const QString& reason);
// The question asked when the journal of an interrupted run does not check out.
QString StartOverQuestion(const QString& reason);

} // namespace RunJournal
