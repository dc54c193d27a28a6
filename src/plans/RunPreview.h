#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <optional>
#include <vector>

class IAxis;

// A run looked at before it starts, for any plan: the plan lists its drive axes and the steps it
// would take (the targets of its points in order, and the moves on the way between them, with
// the pauses and waits around them); the preview checks every target without moving anything
// and estimates how long the run takes.

// One drive axis of a run.
struct RunAxis {
    QString axisID;
    QString name;
    QString unit;
    double stepPerPulse = 0;
    // The speed the run drives at: start speed and top speed (pulses/s), ramp time (ms).
    qint32 S = 0, F = 0, R = 0;
    // The stage's travel in the axis unit, where the stage catalogue knows it.
    std::optional<double> travelMin, travelMax;
    // Where the axis stands now (axis unit); none when it could not be asked. Targets are then
    // taken as they stand and the travel is not checked.
    std::optional<double> position;
    // Where the steps are counted from when the position is unknown (a plan of relative points
    // counts from 0); NaN: the first move's length is unknown and counts as none.
    double assumedPosition = std::numeric_limits<double>::quiet_NaN();
    // The targets are coordinates of the axis itself (an instruction book's cells), not counted
    // from where it stands: the travel is checked without its position.
    bool absoluteTargets = false;

    // An axis as it is set up now (speed `level`, travel from the catalogue); its position only
    // when `askPosition` and the controller answers.
    static RunAxis From(IAxis* axis, int level, bool askPosition);
};

// One step of a run: a point of the plan, or a move on the way (a row's return, the return to
// the start). Every axis with a target moves; axes moving in one step move together.
struct RunStep {
    bool isPoint = true;
    // What the operator calls the step: the point's number, or the book's row.
    int number = 0;
    // Per drive axis: the target in the axis unit, none when the axis does not move in this
    // step. A target that is no number (NaN) is reported with `texts` (what the cell said).
    std::vector<std::optional<double>> targets;
    QStringList texts;
    // Bit k for drive axis k: the run rounds this target to the nearest pulse and drives it (a
    // point worked out through a work coordinate system), so it need not be whole pulses.
    quint32 rounded = 0;
    // Milliseconds: a pause before the step's move, and waits after arriving (a wait command,
    // the wait after a trigger pulse or an output's time). 64 bits: a wait command may ask for
    // more than 2^31 ms.
    qint64 pauseBeforeMs = 0;
    qint64 waitAfterMs = 0;
    // Each of these stops until the operator goes on (STOP, a message): no time can be given.
    bool waitsForOperator = false;
    // What the plan already knows cannot be driven in this step (a cell it cannot read).
    QStringList failures;
    // What the run passes over in this step without driving it, saying so, and goes on (a
    // work-coordinate row holding no point).
    QStringList passedOver;
    // What does nothing at run time although it looks like it should (a command the run does
    // not know): the run goes on, the operator is told.
    QStringList warnings;
};

struct RunPlanPoints {
    QString planClass;
    std::vector<RunAxis> axes;
    std::vector<RunStep> steps;
    // What keeps the plan from running at all (no axis, a zero pitch), before any step.
    QStringList planFailures;
    // Steps are numbered by the rows of a book rather than counted as points.
    bool numbersAreRows = false;
    // The run drives the axes of a step one after the other, each to its end, rather than
    // together (the instruction-book run): the time is their sum and the path goes round the
    // corner.
    bool axesOneAfterAnother = false;
    // A run too large to list step by step: why it cannot be checked point by point. Its steps
    // are then only the points at the corners of its extent (which the travel is checked
    // against), and `whole` gives the count and time of the whole run.
    QString tooLarge;
    struct Whole {
        qint64 points = 0;
        qint64 moves = 0;
        double moveSeconds = 0; // motion alone; the exchange per move is added by the check
        double waitSeconds = 0;
    } whole;
};

struct PreviewFailure {
    // What a run may do about it: nothing (it cannot run), or go on only when the operator
    // says so (a point outside the stage's travel, a run too large to check, a step the run
    // passes over).
    enum class Kind { CannotRun, OutsideTravel, TooLarge, PassedOver };
    int step = -1;  // index into RunPlanPoints::steps, -1 for the plan as a whole
    int number = 0; // the step's number
    bool isPoint = true;
    QString reason;
    Kind kind = Kind::CannotRun;
};

struct PreviewResult {
    std::vector<PreviewFailure> failures;
    // Command pieces that do nothing at run time, where they are (kind unused).
    std::vector<PreviewFailure> warnings;
    QStringList notes; // what could not be checked
    qint64 points = 0;
    qint64 moves = 0;
    int operatorStops = 0;
    double moveSeconds = 0; // motion and the per-move exchange with the controller
    double waitSeconds = 0; // pauses and waits
    double totalSeconds() const { return moveSeconds + waitSeconds; }
    // The target each step leaves each axis at (unit), for drawing the path; NaN where unknown.
    std::vector<std::vector<double>> path;
    // Every place the axes stop at on the way, in order: the path as the run drives it (with
    // axes one after the other, the corners between the steps too).
    std::vector<std::vector<double>> route;
};

namespace RunPreview {

// Seconds one stop-to-stop move of `pulses` takes at start speed S, top speed F (pulses/s) and
// ramp time R (ms): a trapezoid when the move is long enough to reach F, else a triangle that
// turns where the two ramps meet.
double MoveSeconds(double pulses, double S, double F, double R);

struct Options {
    // The exchange with the controller around one move (commands, polling until it stands).
    double perMoveMs = 8;
};

PreviewResult Check(const RunPlanPoints& plan, const Options& options = {});

// Where a failure or warning is, as the operator names it: "点 12", "行 5", "点 3 の後の移動",
// "計画".
QString Where(const RunPlanPoints& plan, const PreviewFailure& f);

// The checks every start of a run makes (the preview's, through Check): a run that cannot run
// is refused; one with points outside the stage's travel, too large to check, or with steps it
// would pass over, goes on only when the operator (or --force) says so.
struct Verdict {
    enum class Decision { Go, Ask, Refuse };
    Decision decision = Decision::Go;
    PreviewResult result;
    // What decides it, one line each ("行 5: X軸: …"): the failures that refuse the run, else
    // the ones that ask; then the warnings.
    QStringList reasons;
    QStringList warnings;
    // The preview's estimate of the whole run.
    QString estimate;
    // The text for the operator: the reasons (the first few), the estimate and, for Ask, the
    // question whether to start all the same. Empty for Go.
    QString Message() const;
};
Verdict BeforeRun(const RunPlanPoints& plan, const Options& options = {});

// What a window does with a verdict, through the desktop: Refuse shows why and gives false, Ask
// asks (Yes gives true), Go gives true. An Ask whose message equals `accepted` (the operator
// already said Yes to the same) is not asked again.
bool Confirm(const Verdict& verdict, const QString& accepted = {});

// "1時間 2分 3.4秒", "2分 5.0秒", "12.3秒".
QString FormatDuration(double seconds);

} // namespace RunPreview
