/*
 * Implements the in-memory test axis, the two-axis test controller built on it, and the guard that
 * registers that controller under class names. The controller owns its two axes, and every
 * two-axis call hands each half to an axis in order, stopping at the first failure. The
 * configuration record is one walk: LoadFromFile reads device keys until [DeviceEnd] and passes
 * the reader to the next axis at each [AxisBegin]. Each axis then reads its own keys until
 * [AxisEnd]. SaveToFile writes the same shape back. Public counters on each axis make moves and
 * position queries fail after a set count.
 */
#include "TestDevice.h"

#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/ModCommon.h"
#include "app/VbError.h"
#include "devices/DeviceClassTable.h"
#include "devices/ModDevice.h"
#include "stages/ModStage.h"

#include <QHash>

// The constructor raises this count and the destructor lowers it, so it returns to zero once every
// controller has been destroyed.
int CTestController::sLiving = 0;

// The controller owns the axis; `parent` is only referred to, and `key` is 1 or 2 as the
// controller's constructor gives it.
CTestAxis::CTestAxis(CTestController* parent, qint32 key) : mParent(parent), mKey(key) {}

IStageController* CTestAxis::Parent() const { return mParent; }
IDevice* CTestAxis::ParentDevice() const { return mParent; }
// With controller key "Dev1" and axis key 2 this gives "Dev1->2"; an axis without a parent has an
// empty ID.
QString CTestAxis::AxisID() const { return mParent ? mParent->Key() + QStringLiteral("->") + QString::number(mKey) : QString(); }
// The letter is 'W' moved on by the key, so axis 1 is named X軸 and axis 2 is named Y軸.
QString CTestAxis::Name() const { return QChar(QLatin1Char('W').unicode() + mKey) + QStringLiteral("軸"); }

// A level outside 0..5 is refused with nothing changed. Otherwise the level is remembered and its
// stored triple becomes the current speed through SetSpeed.
bool CTestAxis::SetSpeedLevel(int level) {
    if (level < 0 || level > 5) return false;
    mLevel = level;
    const auto& s = mSpeeds[static_cast<size_t>(level)];
    return SetSpeed(s.S, s.F, s.R);
}

// Changes only the stored level data and marks the axis dirty; the current speed stays as it was
// until SetSpeedLevel applies a level.
bool CTestAxis::SetSpeedLevelData(int level, qint32 S, qint32 F, qint32 R) {
    if (level < 0 || level > 5) return false;
    mSpeeds[static_cast<size_t>(level)] = {S, F, R};
    mDirty = true;
    return true;
}

// All three outputs are zeroed first, so an out-of-range level reads back as 0, 0, 0.
void CTestAxis::GetSpeedLevelData(int level, qint32& S, qint32& F, qint32& R) const {
    S = F = R = 0;
    if (level < 0 || level > 5) return;
    const auto& s = mSpeeds[static_cast<size_t>(level)];
    S = s.S;
    F = s.F;
    R = s.R;
}

// Trace with failMovesAfter = 2: the first move succeeds and leaves 1, the second leaves 0, the
// third fails. Every move after that also fails, since 0 is never lowered. A failed move leaves
// the position unchanged. At -1 the counter is never touched.
bool CTestAxis::Move(qint32 n) {
    if (failMovesAfter == 0) {
        mErrMsg = QStringLiteral("[CTestAxis_Move] 8020:回線が切断されました。");
        return false;
    }
    if (failMovesAfter > 0) --failMovesAfter;
    mPosition += n;
    return true;
}

// Counts down exactly as Move does; on failure `p` is left as the caller passed it.
bool CTestAxis::QueryPosition(qint32& p) {
    if (failPositionQueriesAfter == 0) {
        mErrMsg = QStringLiteral("[CTestAxis_GetPosition] 機器から現在位置を読み取れませんでした。");
        return false;
    }
    if (failPositionQueriesAfter > 0) --failPositionQueriesAfter;
    p = mPosition;
    return true;
}

// Units are divided by the step per pulse and truncated toward zero, so 2.7 at 1.0 moves 2 pulses.
// The move goes through Move, so the failure countdown applies.
bool CTestAxis::MoveByUnit(double x) { return Move(static_cast<qint32>(x / mStepPerPulse)); }
// Absolute moves ignore failMovesAfter; only the failAbsoluteMoves flag makes them fail.
bool CTestAxis::MoveA(qint32 p) {
    if (failAbsoluteMoves) {
        mErrMsg = QStringLiteral("[CTestAxis_MoveA] 8020:回線が切断されました。");
        return false;
    }
    mPosition = p;
    return true;
}
// Truncated like MoveByUnit: 1.25 with a step of 0.5 sets the position to 2.
bool CTestAxis::MoveAByUnit(double x) { return MoveA(static_cast<qint32>(x / mStepPerPulse)); }
// "+" moves forward and any other text moves backward, by the block size truncated to pulses; with
// the default 1000 the move is ±1000. The move counts against failMovesAfter.
bool CTestAxis::MoveBlock(const QString& ForB) {
    const auto n = static_cast<qint32>(mBlockMoveSize);
    return Move(ForB == QLatin1String("+") ? n : -n);
}

// The cells as every real axis reads them, so that a move that fails here fails the cell.
CellOutcome CTestAxis::DoCommand(const QVariant& cmd, IPlan*) {
    // An empty or null cell yields a default outcome without touching the axis. Otherwise the
    // cell's text runs through the shared cell reader, with a callback that answers true for any
    // argument.
    if (!cmd.isValid() || cmd.isNull()) return {};
    return ModDevice::RunInstructionCell(*this, cmd.toString(), [](bool) { return true; });
}

// Unknown keys are skipped. AxisSlow, AxisFast and AxisRate each keep their own counter, so the
// nth occurrence of a key fills level n-1, and occurrences beyond the sixth are counted but
// dropped. When the reader throws, the fields read so far keep their new values and the error
// becomes the message.
bool CTestAxis::ReadObject(ConfigReader& iFile) {
    try {
        int slow = 0, fast = 0, rate = 0;
        while (!iFile.atEnd()) {
            const auto [key, value] = iFile.readPair();
            if (key == QLatin1String("[AxisEnd]")) break;
            if (key == QLatin1String("AxisSlow")) {
                if (slow < 6) mSpeeds[static_cast<size_t>(slow)].S = value.toLong();
                ++slow;
            } else if (key == QLatin1String("AxisFast")) {
                if (fast < 6) mSpeeds[static_cast<size_t>(fast)].F = value.toLong();
                ++fast;
            } else if (key == QLatin1String("AxisRate")) {
                if (rate < 6) mSpeeds[static_cast<size_t>(rate)].R = value.toLong();
                ++rate;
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
            }
        }
        // Reached on [AxisEnd] or at the end of input; the axis now matches what was read.
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CTestAxis_ReadObject"), e);
        return false;
    }
}

// Writes the six levels interleaved as Slow, Fast, Rate per level; ReadObject's separate counters
// read them back in level order. StageID is written only when set. The closing [AxisEnd] is what
// ReadObject stops at.
bool CTestAxis::WriteObject(ConfigWriter& w) {
    for (const auto& s : mSpeeds) {
        w.writeLong(QStringLiteral("AxisSlow"), s.S);
        w.writeLong(QStringLiteral("AxisFast"), s.F);
        w.writeLong(QStringLiteral("AxisRate"), s.R);
    }
    w.writeBool(QStringLiteral("AxisReverseOrigin"), mReverseOrigin);
    w.writeDouble(QStringLiteral("AxisStepPerPulse"), mStepPerPulse);
    w.writeText(QStringLiteral("AxisUnit"), mUnit);
    w.writeDouble(QStringLiteral("AxisBlockMoveSize"), mBlockMoveSize);
    if (!mStageID.isEmpty()) w.writeText(QStringLiteral("AxisStageID"), mStageID);
    w.writeText(QStringLiteral("[AxisEnd]"), QString());
    mDirty = false;
    return true;
}

// Both axes exist from construction on, keyed 1 and 2, so Axes, axis and the two-axis calls never
// meet an empty slot.
CTestController::CTestController(QString className) : mClassName(std::move(className)) {
    mAxes[0] = std::make_unique<CTestAxis>(this, 1);
    mAxes[1] = std::make_unique<CTestAxis>(this, 2);
    ++sLiving;
}

CTestController::~CTestController() { --sLiving; }

// A number outside 1..8 is ignored silently. Any accepted number, even the current one, drops the
// connection state and marks the controller dirty.
void CTestController::SetPortNumber(qint32 v) {
    if (v < 1 || v > 8) return;
    mPort = v;
    mEnabled = false;
    mDirty = true;
}

// Port 3 gives "COM3"; port 0, as left by Disconnect, gives an empty string.
QString CTestController::ConnectPort() const { return mPort ? QStringLiteral("COM%1").arg(mPort) : QString(); }

QString CTestController::ConnectInfo() const {
    return ModDevice::MakeConnectInfoText(mSpeed, mParity, mDatabit, mStopbit, mHandshaking);
}

// The controller counts as dirty when its own settings changed or when either axis's settings did.
bool CTestController::IsDirty() const {
    return mDirty || (mAxes[0] && mAxes[0]->IsDirty()) || (mAxes[1] && mAxes[1]->IsDirty());
}

// The hook runs before the answer is taken, so it can change connectAnswer. vData is written only
// on failure, with the same text as the error message.
bool CTestController::ConnectTest(QVariant& vData) {
    ++connectTests;
    if (duringConnectTest) duringConnectTest();
    mEnabled = connectAnswer;
    if (!mEnabled) {
        mErrMsg = QStringLiteral("機器から応答がありません。");
        vData = mErrMsg;
    }
    return mEnabled;
}

// Clearing the port makes IsTestable false and ConnectPort empty until a port is set again.
bool CTestController::Disconnect() {
    ++disconnects;
    mEnabled = false;
    mPort = 0;
    return true;
}

// Only records the call; both axes are kept.
void CTestController::ClearChildObject() { cleared = true; }

// One-based: 1 and 2 give the axes, and any other index gives nullptr.
IAxis* CTestController::Axes(qint32 index) const {
    if (index < 1 || index > 2) return nullptr;
    return mAxes[static_cast<size_t>(index - 1)].get();
}

// Always succeeds. A failed query on an axis reads as 0 through the axis's GetPosition rather than
// failing here.
bool CTestController::GetPosition(qint32& p1, qint32& p2) {
    p1 = mAxes[0]->GetPosition();
    p2 = mAxes[1]->GetPosition();
    return true;
}
bool CTestController::GetPositionByUnit(double& p1, double& p2) {
    p1 = mAxes[0]->GetPositionByUnit();
    p2 = mAxes[1]->GetPositionByUnit();
    return true;
}
// The && stops at the first failure: if axis 1 fails, axis 2 is not moved; if axis 2 fails, axis 1
// has already moved.
bool CTestController::Move(qint32 n1, qint32 n2) { return mAxes[0]->Move(n1) && mAxes[1]->Move(n2); }
bool CTestController::MoveByUnit(double x1, double x2) { return mAxes[0]->MoveByUnit(x1) && mAxes[1]->MoveByUnit(x2); }
bool CTestController::MoveA(qint32 p1, qint32 p2) { return mAxes[0]->MoveA(p1) && mAxes[1]->MoveA(p2); }
bool CTestController::MoveAByUnit(double x1, double x2) { return mAxes[0]->MoveAByUnit(x1) && mAxes[1]->MoveAByUnit(x2); }
// Same order as the moves. Both axis calls simply zero the position, so these never fail.
bool CTestController::ReturnH() { return mAxes[0]->ReturnH() && mAxes[1]->ReturnH(); }
bool CTestController::ResetPosition() { return mAxes[0]->ResetPosition() && mAxes[1]->ResetPosition(); }

// New line settings drop the connection state and mark the controller dirty until the next save or
// load.
void CTestController::SetCommParam(qint32 speed, qint16 databit, double stopbit, const QString& parity, qint32 hs) {
    mSpeed = speed;
    mDatabit = databit;
    mStopbit = stopbit;
    mParity = parity;
    mHandshaking = hs;
    mEnabled = false;
    mDirty = true;
}

// The connection state is dropped before reading. COMPortNo goes through SetPortNumber, so a value
// outside 1..8 keeps the earlier port. A third [AxisBegin] throws VbError. When an axis fails, its
// message is taken and the controller stays dirty.
bool CTestController::LoadFromFile(ConfigReader& iFile) {
    try {
        mEnabled = false;
        size_t axis = 0;
        while (!iFile.atEnd()) {
            const auto [key, value] = iFile.readPair();
            if (key == QLatin1String("[DeviceEnd]")) break;
            if (key == QLatin1String("DeviceKey")) mKey = value.toText();
            else if (key == QLatin1String("Delimiter")) mDelimiter = value.toText();
            else if (key == QLatin1String("CommandTimeOut")) mTimeOut = ModCommon::TimeToSeconds(value.toTimeSeconds());
            else if (key == QLatin1String("COMPortNo")) SetPortNumber(value.toLong());
            else if (key == QLatin1String("COMSpeed")) mSpeed = value.toLong();
            else if (key == QLatin1String("COMParity")) mParity = value.toText();
            else if (key == QLatin1String("COMDatabit")) mDatabit = value.toInteger();
            else if (key == QLatin1String("COMStopbit")) mStopbit = value.toDouble();
            else if (key == QLatin1String("COMHandshaking")) mHandshaking = value.toLong();
            else if (key == QLatin1String("AxisStopTimeOut")) mStopTimeOut = ModCommon::TimeToSeconds(value.toTimeSeconds());
            else if (key == QLatin1String("[AxisBegin]")) {
                if (axis >= mAxes.size()) throw VbError(VbError::SubscriptOutOfRange);
                if (!mAxes[axis]->ReadObject(iFile)) {
                    mErrMsg = mAxes[axis]->ErrMsg();
                    return false;
                }
                ++axis;
            }
        }
        // Also clears the dirty mark that SetPortNumber set while reading.
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        // The message is tagged with the class name, so a controller registered under another name
        // reports under that name.
        mErrMsg = FormatOperationError(mClassName + QStringLiteral("_ReadObject"), e);
        return false;
    }
}

// AxisStopTimeOut is written after the axis blocks; LoadFromFile accepts it anywhere before
// [DeviceEnd]. Times go out through SecondsToTime and come back through TimeToSeconds.
bool CTestController::SaveToFile(ConfigWriter& w) {
    w.writeText(QStringLiteral("DeviceKey"), mKey);
    w.writeText(QStringLiteral("Delimiter"), mDelimiter);
    w.writeTime(QStringLiteral("CommandTimeOut"), ModCommon::SecondsToTime(mTimeOut));
    w.writeLong(QStringLiteral("COMPortNo"), mPort);
    w.writeLong(QStringLiteral("COMSpeed"), mSpeed);
    w.writeText(QStringLiteral("COMParity"), mParity);
    w.writeLong(QStringLiteral("COMDatabit"), mDatabit);
    w.writeDouble(QStringLiteral("COMStopbit"), mStopbit);
    w.writeLong(QStringLiteral("COMHandshaking"), mHandshaking);
    for (auto& a : mAxes) {
        w.writeText(QStringLiteral("[AxisBegin]"), QString());
        a->WriteObject(w);
    }
    w.writeTime(QStringLiteral("AxisStopTimeOut"), ModCommon::SecondsToTime(mStopTimeOut));
    w.writeText(QStringLiteral("[DeviceEnd]"), QString());
    mDirty = false;
    return true;
}

// Each name gets a factory that builds a CTestController carrying that name. What Register returns
// for it is kept at the same index in mPrevious.
ScopedTestDeviceClasses::ScopedTestDeviceClasses(const QStringList& names) : mNames(names) {
    for (const QString& n : names)
        mPrevious << DeviceClassTable::Register(n, [n] { return std::make_unique<CTestController>(n); });
}

// A name whose kept factory is non-empty gets that factory back; every other name is unregistered.
ScopedTestDeviceClasses::~ScopedTestDeviceClasses() {
    for (int i = 0; i < mNames.size(); ++i) {
        if (mPrevious.at(i)) DeviceClassTable::Register(mNames.at(i), mPrevious.at(i));
        else DeviceClassTable::Unregister(mNames.at(i));
    }
}
