/*
 * Drives one axis of a serial controller by building short text commands and sending them through
 * the parent controller, which also answers position and busy queries for its axes together. A
 * move sends its target and then G:, and the blocking operations wait until the controller reports
 * not busy; amounts and positions are mirrored when the origin is reversed. The axis keeps six
 * speed levels, its unit scale and stage settings, and writes and reads them as its record in the
 * configuration. Failures come back as false, with an ErrMsg that starts with the operation's
 * bracketed prefix.
 */
#include "CSerialAxis.h"

#include "CSerialController.h"
#include "ModDevice.h"
#include "RecordValues.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "stages/ModStage.h"

// The six speed triples are each level's starting values until a record is read or
// SetSpeedLevelData changes them.
CSerialAxis::CSerialAxis(CSerialController* parent, qint32 key, const QString& className)
    : mParent(parent), mKey(key), mClassName(className),
      // The axis letter follows "W": axis 1 is X, axis 2 is Y.
      mName(QChar(QLatin1Char('W').unicode() + key) + QStringLiteral("軸")),
      mSpeeds{{{2000, 20000, 200}, {1000, 1000, 0}, {1000, 1000, 0}, {1000, 5000, 50}, {2000, 10000, 100},
               {2000, 20000, 150}}} {}

// Operations that need the controller go through here and get error 91 thrown when the axis has
// none; those with a try block turn it into ErrMsg.
CSerialController* CSerialAxis::controller() const {
    if (!mParent) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    return mParent;
}

IStageController* CSerialAxis::Parent() const { return mParent; }
IDevice* CSerialAxis::ParentDevice() const { return mParent; }

// Gives key->number, e.g. Dev1->2 for axis 2 of Dev1, the form CDevices splits back to find the
// axis.
QString CSerialAxis::AxisID() const {
    return (mParent ? mParent->Key() : QString()) + QStringLiteral("->") + QString::number(mKey);
}

// Each setter only stores the value and marks the axis dirty; nothing is sent to the controller.
void CSerialAxis::SetStageID(const QString& v) {
    mStageID = v;
    mDirty = true;
}
void CSerialAxis::SetReverseOrigin(bool v) {
    mReverseOrigin = v;
    mDirty = true;
}
void CSerialAxis::SetStepPerPulse(double v) {
    mStepPerPulse = v;
    mDirty = true;
}
void CSerialAxis::SetUnit(const QString& v) {
    mUnit = v;
    mDirty = true;
}

// On failure the controller's reason is kept as "[prefix] reason", and the caller only sees false.
bool CSerialAxis::send(const QString& operation, const QString& command) {
    QString why;
    if (controller()->WriteToDevice(command, &why)) return true;
    mErrMsg = QLatin1Char('[') + prefix(operation) + QStringLiteral("] ") + why;
    return false;
}

// Mirrors an amount when the origin is reversed. Negating can leave the 32-bit range: INT32_MIN
// reversed is 2147483648, which throws Overflow.
qint32 CSerialAxis::logical(qint64 amount) const {
    const qint64 v = mReverseOrigin ? -amount : amount;
    if (v > INT32_MAX || v < INT32_MIN) throw VbError(VbError::Overflow);
    return static_cast<qint32>(v);
}

// The controllers take at most nine digits in an amount or a position (their position reply
// has ten characters with the sign); a longer number is a bad command, which a controller
// ignores without a word, so that a move would seem done without moving.
static bool fitsCommand(qint64 value) { return value >= -CSerialController::kMaxCommandPulses && value <= CSerialController::kMaxCommandPulses; }

bool CSerialAxis::refuseBeyondRange(const QString& operation, qint64 value, bool absolute) {
    if (fitsCommand(value)) return false;
    mErrMsg = QLatin1Char('[') + prefix(operation) + QStringLiteral("] ") + CSerialController::beyondRange(absolute);
    return true;
}

// Sign, P, then the magnitude: -1500 gives -P1500 and 0 gives +P0. The value is 64-bit, so
// negating the most negative 32-bit amount cannot overflow.
static QString signedAmount(qint64 value) {
    return (value < 0 ? QStringLiteral("-P") : QStringLiteral("+P")) + QString::number(value < 0 ? -value : value);
}

bool CSerialAxis::IsBusy() { return mParent && mParent->IsBusy(); }

// Levels outside 0..5 read as 0 rather than throwing.
qint32 CSerialAxis::SpeedSlow(int level) const { return level < 0 || level > 5 ? 0 : mSpeeds[static_cast<size_t>(level)].S; }
qint32 CSerialAxis::SpeedFast(int level) const { return level < 0 || level > 5 ? 0 : mSpeeds[static_cast<size_t>(level)].F; }
qint32 CSerialAxis::SpeedRate(int level) const { return level < 0 || level > 5 ? 0 : mSpeeds[static_cast<size_t>(level)].R; }

void CSerialAxis::GetSpeedLevelData(int level, qint32& S, qint32& F, qint32& R) const {
    S = SpeedSlow(level);
    F = SpeedFast(level);
    R = SpeedRate(level);
}

// Checks run in the order S, F, R, then S <= F, and the first failure is reported with nothing
// sent. Axis 2 with S=100, F=2000, R=50 sends D:2S100F2000R50.
bool CSerialAxis::SetSpeed(qint32 S, qint32 F, qint32 R) {
    const QString p = QLatin1Char('[') + prefix(QStringLiteral("SetSpeed")) + QStringLiteral("] ");
    const QString range = QStringLiteral("1～") + maxSpeedText();
    if (S < 1 || S > maxSpeed()) {
        mErrMsg = p + QStringLiteral("最小速度の設定可能範囲") + range + QStringLiteral("を超えています。");
        return false;
    }
    if (F < 1 || F > maxSpeed()) {
        mErrMsg = p + QStringLiteral("最大速度の設定可能範囲") + range + QStringLiteral("を超えています。");
        return false;
    }
    if (R < 0 || R > 1000) {
        mErrMsg = p + QStringLiteral("加減速時間の設定可能範囲0～1000を超えています。");
        return false;
    }
    if (S > F) {
        mErrMsg = p + QStringLiteral("S <= F にしてください。");
        return false;
    }
    return send(QStringLiteral("SetSpeed"), QStringLiteral("D:%1S%2F%3R%4").arg(mKey).arg(S).arg(F).arg(R));
}

// An out-of-range level throws inside the try and comes back as false with a message.
bool CSerialAxis::SetSpeedLevel(int vLevel) {
    try {
        if (vLevel < 0 || vLevel > 5) throw VbError(VbError::SubscriptOutOfRange);
        const Speed& s = mSpeeds[static_cast<size_t>(vLevel)];
        // A level that did not reach the controller is not the one it drives at.
        if (!SetSpeed(s.S, s.F, s.R)) return false;
        mSpeedLevel = vLevel;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("SetSpeedLevel")), e);
        return false;
    }
}

// Stores the triple without checking or sending it; SetSpeed checks it when the level is next
// selected.
bool CSerialAxis::SetSpeedLevelData(int vSpeedLevel, qint32 S, qint32 F, qint32 R) {
    if (vSpeedLevel < 0 || vSpeedLevel > 5) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("SetSpeedLevelData")), VbError(VbError::SubscriptOutOfRange));
        return false;
    }
    mSpeeds[static_cast<size_t>(vSpeedLevel)] = {S, F, R};
    // The next selection of this level must send it again.
    if (vSpeedLevel == mSpeedLevel) mSpeedLevel = 0;
    mDirty = true;
    return true;
}

// Failure returns 0, and ErrMsg is set only when the controller names a problem; a caller that
// must tell a failure from position 0 uses QueryPosition. The controller returns two positions,
// and key 1 takes the first, any other key the second.
qint32 CSerialAxis::GetPosition() {
    mErrMsg.clear();
    try {
        qint32 p1 = 0, p2 = 0;
        if (!controller()->GetPosition(p1, p2)) {
            if (!mParent->Problem().isEmpty()) failed(QStringLiteral("GetPosition"));
            return 0;
        }
        return logical(mKey == 1 ? p1 : p2);
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("GetPosition")), e);
        return 0;
    }
}

// Failure always comes with a message saying whether the controller is disabled or gave no
// reading, and vPosition is then left untouched.
bool CSerialAxis::QueryPosition(qint32& vPosition) {
    try {
        qint32 p1 = 0, p2 = 0;
        if (!controller()->GetPosition(p1, p2)) {
            mErrMsg = QLatin1Char('[') + prefix(QStringLiteral("GetPosition")) + QStringLiteral("] ") +
                      (controller()->Enabled() ? QStringLiteral("機器から現在位置を読み取れませんでした。")
                                               : QStringLiteral("機器が接続されていません。"));
            return false;
        }
        vPosition = logical(mKey == 1 ? p1 : p2);
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("GetPosition")), e);
        return false;
    }
}

// Pulses times the unit per pulse: 200 pulses at 0.005 give 1.0 in the axis unit.
double CSerialAxis::GetPositionByUnit() { return GetPosition() * mStepPerPulse; }

// Only after the controller accepts the reset is it told to forget this axis's home.
bool CSerialAxis::ResetPosition() {
    mErrMsg.clear();
    if (!send(QStringLiteral("ResetPosition"), QStringLiteral("R:%1").arg(mKey))) return false;
    if (mParent) controller()->forgetHome(mKey);
    return true;
}

AxisState CSerialAxis::State() {
    return mParent ? controller()->LastState(mKey) : AxisState{};
}

// False when the wait ends without the controller going idle; ErrMsg is filled only when the
// controller names a problem, otherwise it stays as the caller cleared it.
bool CSerialAxis::waitFor(const QString& operation) {
    if (controller()->WaitNotBusy()) return true;
    if (!mParent->Problem().isEmpty()) failed(operation);
    return false;
}

void CSerialAxis::failed(const QString& operation) {
    mErrMsg = QLatin1Char('[') + prefix(operation) + QStringLiteral("] ") + mParent->Problem();
}

// A zero move sends nothing and succeeds. The range check uses the amount before mirroring, which
// has the same magnitude. With a reversed origin, Move(500) on axis 1 sends M:1-P500, then G:,
// then waits.
bool CSerialAxis::Move(qint32 vMoveSize) {
    mErrMsg.clear();
    if (vMoveSize == 0) return true;
    if (refuseBeyondRange(QStringLiteral("Move"), vMoveSize, false)) return false;
    if (!send(QStringLiteral("Move"), QStringLiteral("M:%1").arg(mKey) + signedAmount(logical(vMoveSize))) ||
        !send(QStringLiteral("Move"), QStringLiteral("G:")))
        return false;
    return waitFor(QStringLiteral("Move"));
}

// No zero shortcut: position 0 is a real target.
bool CSerialAxis::MoveA(qint32 vPosition) {
    mErrMsg.clear();
    if (refuseBeyondRange(QStringLiteral("MoveA"), vPosition, true)) return false;
    if (!send(QStringLiteral("MoveA"), QStringLiteral("A:%1").arg(mKey) + signedAmount(logical(vPosition))) ||
        !send(QStringLiteral("MoveA"), QStringLiteral("G:")))
        return false;
    return waitFor(QStringLiteral("MoveA"));
}

// Units are divided by the unit per pulse and converted to whole pulses: 10 units at 0.5 per pulse
// is a move of 20 pulses.
bool CSerialAxis::MoveByUnit(double vMoveSize) { return Move(VbConvert::ToLong(vMoveSize / mStepPerPulse)); }

bool CSerialAxis::MoveAByUnit(double vPosition) { return MoveA(VbConvert::ToLong(vPosition / mStepPerPulse)); }

// Any text other than + moves backwards by the block size.
bool CSerialAxis::MoveBlock(const QString& ForB) {
    const qint32 block = VbConvert::ToLong(mBlockMoveSize);
    return Move(ForB == QLatin1String("+") ? block : -block);
}

// Sends the same commands as Move but returns once they are accepted, without waiting for the
// controller to go idle.
bool CSerialAxis::DriveStart(qint32 vMoveSize) {
    try {
        if (vMoveSize == 0) return true;
        if (refuseBeyondRange(QStringLiteral("DriveStart"), vMoveSize, false)) return false;
        return send(QStringLiteral("DriveStart"), QStringLiteral("M:%1").arg(mKey) + signedAmount(logical(vMoveSize))) &&
               send(QStringLiteral("DriveStart"), QStringLiteral("G:"));
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("DriveStart")), e);
        return false;
    }
}

bool CSerialAxis::MoveByUnitEx(double vMoveSize) { return DriveStart(VbConvert::ToLong(vMoveSize / mStepPerPulse)); }

// Sends a move of kJogPulses in the given direction, with no range check and no wait.
bool CSerialAxis::MoveStart(const QString& ForB) {
    mErrMsg.clear();
    return send(QStringLiteral("MoveStart"),
                QStringLiteral("M:%1").arg(mKey) + signedAmount(logical(ForB == QLatin1String("+") ? kJogPulses : -kJogPulses))) &&
           send(QStringLiteral("MoveStart"), QStringLiteral("G:"));
}

// A normal stop names this axis (L:1 for axis 1), while an emergency stop sends L:E with no axis;
// both wait for the controller to go idle.
bool CSerialAxis::DriveStop(bool vIsEmergency) {
    mErrMsg.clear();
    try {
        if (!send(QStringLiteral("DriveStop"), vIsEmergency ? QStringLiteral("L:E") : QStringLiteral("L:%1").arg(mKey)))
            return false;
        return waitFor(QStringLiteral("DriveStop"));
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("DriveStop")), e);
        return false;
    }
}

// Axis number, then 1 for on or 0 for off: axis 2 on sends C:21.
bool CSerialAxis::SetHold(bool vOn) {
    try {
        return send(QStringLiteral("SetHold"), QStringLiteral("C:%1%2").arg(mKey).arg(vOn ? 1 : 0));
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("SetHold")), e);
        return false;
    }
}

// With a reversed origin the home command carries the controller's reversed suffix. When homing
// selects level 0 on the controller, the current level is set to 0 before the wait so the two
// agree.
bool CSerialAxis::ReturnH() {
    mErrMsg.clear();
    try {
        if (!send(QStringLiteral("ReturnH"),
                  QStringLiteral("H:%1").arg(mKey) + (mReverseOrigin ? reversedHomeSuffix() : QString())))
            return false;
        if (homeSelectsLevelZero()) mSpeedLevel = 0;
        return waitFor(QStringLiteral("ReturnH"));
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("ReturnH")), e);
        return false;
    }
}

CellOutcome CSerialAxis::DoCommand(const QVariant& vCommand, IPlan*) {
    // An empty cell is no number: it moves nothing (taken as 0 it would drive the axis to the
    // origin unasked).
    if (!vCommand.isValid() || vCommand.isNull()) return {};
    // A non-empty cell goes to the shared instruction runner, which gets this axis's SetHold as
    // its hold callback.
    return ModDevice::RunInstructionCell(*this, vCommand.toString(), [this](bool on) { return SetHold(on); });
}

// The command queue lives in the controller; this axis only adds entries, each tagged with its
// key.
void CSerialAxis::CommandClear() { controller()->CommandClear(); }
void CSerialAxis::CommandAdd(const QVariant& vCommand) { controller()->CommandAdd(mKey, vCommand); }
void CSerialAxis::CommandPerse() { controller()->CommandPerse(); }
bool CSerialAxis::CommandRun() { return controller()->CommandRun(); }
bool CSerialAxis::CommandIsFinshed() { return controller()->CommandIsFinshed(); }

// E.g. "1.5" at 0.01 per pulse is 150 pulses and gives +P150, or -P150 with a reversed origin; a
// count beyond the command range throws Overflow.
QString CSerialAxis::CreateMoveAByUnitCommand(const QVariant& vPosition) const {
    // The queue gets coordinates in the axis unit; the controller counts pulses, as every other
    // absolute move does. The coordinate is read the way the queue decided it is a number
    // (VbConvert::IsNumericText), so "1D1" is 10 here too; anything else is a type mismatch.
    double value = 0;
    if (!VbConvert::ParseNumber(vPosition.toString(), &value)) throw VbError(VbError::TypeMismatch);
    const qint32 pulses = VbConvert::ToLong(value / mStepPerPulse);
    if (!fitsCommand(pulses)) throw VbError(VbError::Overflow);
    return signedAmount(logical(pulses));
}

// Levels are written as six S, F, R triples in level order, the order ReadObject counts them back
// in; [AxisEnd] closes the record so the reader stops there.
bool CSerialAxis::WriteObject(ConfigWriter& w) {
    try {
        for (const Speed& s : mSpeeds) {
            w.writeLong(QStringLiteral("AxisSlow"), s.S);
            w.writeLong(QStringLiteral("AxisFast"), s.F);
            w.writeLong(QStringLiteral("AxisRate"), s.R);
        }
        w.writeBool(QStringLiteral("AxisReverseOrigin"), mReverseOrigin);
        w.writeDouble(QStringLiteral("AxisStepPerPulse"), mStepPerPulse);
        w.writeText(QStringLiteral("AxisUnit"), mUnit);
        writeFamilyKeys(w);
        w.writeDouble(QStringLiteral("AxisBlockMoveSize"), mBlockMoveSize);
        if (!mStageID.isEmpty()) w.writeText(QStringLiteral("AxisStageID"), mStageID);
        w.writeText(QStringLiteral("[AxisEnd]"), QString());
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("WriteObject")), e);
        return false;
    }
}

// AxisSlow, AxisFast and AxisRate each have their own counter, so the nth line of a kind goes to
// level n-1 whatever the interleaving, and lines beyond the sixth are counted but dropped. Reading
// stops at [AxisEnd] or at the end of the file.
bool CSerialAxis::ReadObject(ConfigReader& iFile) {
    try {
        mUnread.clear();
        size_t slow = 0, fast = 0, rate = 0;
        while (!iFile.atEnd()) {
            const ConfigReader::Pair pair = iFile.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[AxisEnd]")) break;
            // A value that cannot be read is noted and its line still counts, so the levels after
            // it stay where they belong.
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("AxisSlow")) {
                    const size_t level = slow++;
                    if (level < mSpeeds.size()) mSpeeds[level].S = value.toLong();
                } else if (key == QLatin1String("AxisFast")) {
                    const size_t level = fast++;
                    if (level < mSpeeds.size()) mSpeeds[level].F = value.toLong();
                } else if (key == QLatin1String("AxisRate")) {
                    const size_t level = rate++;
                    if (level < mSpeeds.size()) mSpeeds[level].R = value.toLong();
                } else if (key == QLatin1String("AxisReverseOrigin")) {
                    mReverseOrigin = value.toBool();
                } else if (key == QLatin1String("AxisStepPerPulse")) {
                    mStepPerPulse = value.toDouble();
                } else if (key == QLatin1String("AxisUnit")) {
                    mUnit = value.toText();
                } else if (key == QLatin1String("AxisBlockMoveSize")) {
                    mBlockMoveSize = value.toDouble();
                } else if (key == QLatin1String("AxisStageID")) {
                    mStageID = value.toText();
                } else {
                    readFamilyKey(key, value);
                }
            });
        }
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(prefix(QStringLiteral("ReadObject")), e);
        return false;
    }
}
