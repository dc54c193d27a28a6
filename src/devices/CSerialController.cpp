#include "CSerialController.h"
#include "RecordValues.h"

#include "AxisRecords.h"
#include "CSerialAxis.h"
#include "ModDevice.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "motion/StopAll.h"
#include "serial/CComPort.h"
#include "serial/CComPorts.h"
#include "serial/ModMsComm.h"

#include <QElapsedTimer>

using namespace ModMsComm;

namespace {
const QString kLineLost = QStringLiteral("通信が切れたため、停止を確認できません。");
const QString kTerminated = QStringLiteral("終了の要求により待ちを中断しました。");
const QString kStoppedAll = QStringLiteral("全軸停止により待ちを中断しました。");
const QString kNotConnected = QStringLiteral("機器が接続されていません。");
const QString kNotSent = QStringLiteral("機器へ指令を送れませんでした。");
QString silentLine(qint32 seconds) {
    return QStringLiteral("応答待ちの時間（%1秒）内に機器から正しい応答がありませんでした。"
                          "通信が途絶えたものとして軸に停止を指令し、接続を切りました。")
        .arg(seconds);
}
} // namespace

CSerialController::CSerialController(const QString& name) : mName(name) {
    // A new controller starts on COM1, not connected and not changed.
    mPortNumber = 1;
    mPort = gComPorts ? gComPorts->Port(0) : nullptr;
}

CSerialController::~CSerialController() {
    try {
        for (auto& a : mAxes)
            if (a) a->Detach();
        if (mOpenedPort && mPort && mPort->PortOpen()) CloseComPort(mPort);
        mPort = nullptr;
    } catch (...) {
    }
}

void CSerialController::createAxes(std::unique_ptr<CSerialAxis> axis1, std::unique_ptr<CSerialAxis> axis2) {
    mAxes[0] = std::move(axis1);
    mAxes[1] = std::move(axis2);
}

CSerialAxis* CSerialController::axis(int n) const {
    if (n < 1 || n > 2) return nullptr;
    return mAxes[static_cast<size_t>(n - 1)].get();
}

IAxis* CSerialController::Axes(qint32 index) const { return axis(index); }

void CSerialController::SetPortNumber(qint32 vData) {
    if (vData < 1 || vData > 8) return;
    // Only the device that opened the line closes it: a port slot is shared by number, and a
    // device that never tested its connection must not cut off another one on the same slot.
    if (mOpenedPort && mPort && mPort->PortOpen()) CloseComPort(mPort);
    mOpenedPort = false;
    mPortNumber = vData;
    mPort = gComPorts ? gComPorts->Port(vData - 1) : nullptr;
    mEnabled = false;
    mDirty = true;
}

void CSerialController::unbindPort() {
    if (mOpenedPort && mPort && mPort->PortOpen()) CloseComPort(mPort);
    mOpenedPort = false;
    mPortNumber = 0;
    mPort = nullptr;
    mEnabled = false;
}

QString CSerialController::ConnectPort() const {
    return mPortNumber > 0 ? QStringLiteral("COM%1").arg(mPortNumber) : QString();
}

QString CSerialController::ConnectInfo() const {
    return ModDevice::MakeConnectInfoText(mSettings.speed, mSettings.parity, mSettings.databit, mSettings.stopbit,
                                          mSettings.handshaking);
}

bool CSerialController::IsDirty() const {
    if (mDirty) return true;
    for (const auto& a : mAxes)
        if (a && a->IsDirty()) return true;
    return false;
}

bool CSerialController::ConnectTest(QVariant&) { return false; }

bool CSerialController::openPort() {
    if (!mPort) {
        mEnabled = false;
        return false;
    }
    if (!OpenComPort(mPort, mSettings.speed, mSettings.parity, mSettings.databit, mSettings.stopbit,
                     mSettings.handshaking)) {
        // Say why, naming the device path: a port held by another program is the usual case.
        const QString reason = mPort->OpenFailure();
        mErrMsg = QStringLiteral("COMポートのOPENに失敗しました。");
        if (!reason.isEmpty()) mErrMsg += QLatin1Char('(') + reason + QLatin1Char(')');
        mEnabled = false;
        return false;
    }
    mOpenedPort = true;
    // What the line held before this connection is nobody's reply.
    mLineUnsure = true;
    return true;
}

bool CSerialController::Disconnect() {
    if (mOpenedPort && mPort) CloseComPort(mPort);
    mOpenedPort = false;
    mPortNumber = 0;
    mEnabled = false;
    return true;
}

void CSerialController::CheckConnection() {
    if (!mPort) {
        mPortNumber = 0;
        mEnabled = false;
    } else if (!mPort->PortOpen()) {
        mEnabled = false;
    }
}

QString CSerialController::SendCommand(const QString& vCommand) {
    WriteToDevice(vCommand.toUpper());
    // Its reply goes to the terminal's receiver, unless a query comes first.
    mLineUnsure = true;
    if (mPort && mPort->RThreshold() == 0) mPort->SetRThreshold(1);
    return {};
}

QWidget* CSerialController::CreateDetailForm() { return WindowFactory::CreateDetailForm(this); }
QWidget* CSerialController::CreateRemoteForm() { return WindowFactory::CreateRemoteForm(this); }

void CSerialController::ClearChildObject() {
    for (auto& a : mAxes) {
        if (a) a->Detach();
        a.reset();
    }
}

void CSerialController::fail(const QString& operation, const std::exception& e) {
    mErrMsg = FormatOperationError(ClassName() + QLatin1Char('_') + operation, e);
}

bool CSerialController::fail(const QString& operation, const QString& reason) {
    mProblem = reason;
    mErrMsg = QLatin1Char('[') + ClassName() + QLatin1Char('_') + operation + QStringLiteral("] ") + reason;
    return false;
}

bool CSerialController::notConnected(const QString& operation) { return fail(operation, kNotConnected); }

bool CSerialController::WriteToDevice(const QString& vWrite, QString* why) {
    const bool wasOpen = mPort && mPort->PortOpen();
    if (wasOpen) {
        SendText(mPort, vWrite + mDelimiter);
        if (gCommError == 0 && mPort->PortOpen()) return true;
    }
    CheckConnection();
    // A line that hung up under this very command is lost, as a wait finds it.
    if (why) *why = mPort && mPort->PortOpen() ? kNotSent : wasOpen ? kLineLost : kNotConnected;
    return false;
}

bool CSerialController::SendFor(const QString& operation, const QString& command) {
    QString why;
    return WriteToDevice(command, &why) || fail(operation, why);
}

QString CSerialController::ReadFromDevice() {
    if (!mPort || !mPort->PortOpen()) return {};
    const QString reply = ReceiveLine(mPort, mDelimiter, mTimeOut);
    // The rest of a reply that ran out of time may still come.
    if (gCommError != 0) mLineUnsure = true;
    return reply;
}

QString CSerialController::query(const QString& command, bool* complete) {
    if (complete) *complete = false;
    if (!mPort || !mPort->PortOpen()) return {};
    // Only a line that may hold something unasked is cleared (a clear flushes the terminal):
    // after a time-out, a reply that made no sense or a new connection, or when something is
    // there already. On a line where every reply came whole in its time nothing is.
    bool clear = mLineUnsure;
    if (!clear) {
        try {
            clear = mPort->InBufferCount() > 0;
        } catch (const VbError&) {
            // The line went: the clear meets it as it always did and says so in gCommError.
            clear = true;
        }
    }
    if (clear) {
        DiscardInput(mPort);
        mLineUnsure = false;
    }
    // A command the line does not take within the reply time-out gets no reply in it either.
    SendText(mPort, command + mDelimiter, qMax(1, mTimeOut) * 1000);
    const QString reply = ReceiveLine(mPort, mDelimiter, mTimeOut);
    const bool whole = gCommError == 0 && mPort->PortOpen();
    // A reply that ran out of time may still come, after the next command.
    if (!whole) mLineUnsure = true;
    if (complete) *complete = whole;
    return reply;
}

CSerialController::Readiness CSerialController::askReady() {
    bool complete = false;
    const QString reply = query(QStringLiteral("!:"), &complete);
    if (!complete) return Readiness::NoAnswer;
    if (reply.startsWith(QLatin1Char('R'))) return Readiness::Ready;
    if (reply.startsWith(QLatin1Char('B'))) return Readiness::Busy;
    // A reply that is no answer to this question: the line may be out of step.
    mLineUnsure = true;
    return Readiness::NoAnswer;
}

bool CSerialController::IsBusy() {
    try {
        if (!mEnabled || !mPort || !mPort->PortOpen()) return false;
        return askReady() != Readiness::Ready;
    } catch (...) {
        return false;
    }
}

int CSerialController::PollPause(qint64 elapsedMs) {
    // 1 ms more for every 20 ms of motion: the longest pause after half a second.
    return static_cast<int>(qMin<qint64>(kPollPauseMaxMs, 1 + elapsedMs / 20));
}

bool CSerialController::WaitNotBusy() {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("WaitNotBusy"));
    if (pollUntilReady(/*requireEnabled=*/true)) return true;
    return fail(QStringLiteral("WaitNotBusy"), mProblem);
}

bool CSerialController::pollUntilReady(bool requireEnabled) {
    mProblem.clear();
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = static_cast<qint64>(mStopTimeOut) * 1000;
    // The line is watched from the start of the wait: a usable answer (ready or busy) must come
    // at least once per reply time-out. One reply wait that runs out is that long by itself
    // (ReceiveLine waits TimeOut to TimeOut + 1 s); prompt garbage lasts until the time has passed
    // since the last usable answer, so a stray bad reply on a healthy line ends nothing.
    const qint64 silentMs = static_cast<qint64>(qMax(1, mTimeOut)) * 1000;
    qint64 lastAnswerMs = 0;
    const quint64 stops = StopAll::Count();
    for (;;) {
        Desktop().doEvents();
        // The end of the process was asked for: the wait ends as a stop would end it, and so
        // does the run around it; the shutdown stops the axes.
        if (Termination::Requested()) {
            gCancelRequested = true;
            mProblem = kTerminated;
            return false;
        }
        // A stop-all went out to every controller: nothing waits for this motion any more.
        if (StopAll::Since(stops)) {
            gCancelRequested = true;
            mProblem = kStoppedAll;
            return false;
        }
        // A line that went dead during the wait (or a device closed meanwhile) ends it at once.
        if ((requireEnabled && !mEnabled) || !mPort || !mPort->PortOpen()) {
            CheckConnection();
            mProblem = kLineLost;
            return false;
        }
        const Readiness ready = askReady();
        if (ready == Readiness::Ready) return true;
        if (ready == Readiness::Busy) {
            lastAnswerMs = clock.elapsed();
        } else if (!mPort || !mPort->PortOpen()) {
            // Hung up during the exchange.
            CheckConnection();
            mProblem = kLineLost;
            return false;
        } else if (clock.elapsed() - lastAnswerMs >= silentMs) {
            giveUpSilentLine();
            return false;
        }
        if (clock.elapsed() > limitMs) {
            // Nobody waits for the axes any more: they must not run on unattended.
            WriteToDevice(QStringLiteral("L:W"));
            mProblem =
                QStringLiteral(
                    "停止待ちの時間（%1秒）内に準備可の応答がありませんでした。軸に停止を指令しました。")
                    .arg(mStopTimeOut);
            return false;
        }
        Desktop().sleep(PollPause(clock.elapsed()));
    }
}

void CSerialController::giveUpSilentLine() {
    // The stop may still reach a controller that only stopped answering; its line end must have
    // left before the port closes (a close discards what a serial port has not sent yet).
    if (mPort && mPort->PortOpen()) SendText(mPort, QStringLiteral("L:W") + mDelimiter, qMax(1, mTimeOut) * 1000);
    mProblem = silentLine(mTimeOut);
    if (mOpenedPort && mPort && mPort->PortOpen()) CloseComPort(mPort);
    mOpenedPort = false;
    mEnabled = false;
}

bool CSerialController::waitFor(const QString& operation) {
    if (WaitNotBusy()) return true;
    if (mProblem.isEmpty()) {
        mErrMsg.clear();
        return false;
    }
    return fail(operation, mProblem);
}

bool CSerialController::stopBusyController() {
    const QString question = mKey + QStringLiteral(" (") + ModDevice::GetDeviceLabel(this) +
                             QStringLiteral(") は駆動中です。\n軸を停止して接続テストを続けますか？");
    if (Desktop().messageBox(question, IDesktop::Buttons::YesNo, IDesktop::Icon::Question) !=
        IDesktop::Answer::Yes) {
        // The end of the process was asked for instead of an answer: nobody will drive these axes
        // any more, so they are stopped all the same.
        if (Termination::Pending()) WriteToDevice(QStringLiteral("L:W"));
        mErrMsg = QStringLiteral("機器が駆動中です。");
        return false;
    }
    for (const QString& stop : {QStringLiteral("L:W"), QStringLiteral("L:E")}) {
        WriteToDevice(stop);
        if (pollUntilReady(/*requireEnabled=*/false)) return true;
        if (mProblem == kTerminated || mProblem == kLineLost || mProblem == kStoppedAll ||
            mProblem == silentLine(mTimeOut))
            break;
    }
    mErrMsg = QStringLiteral("機器が駆動中です。停止できませんでした。");
    return false;
}

bool CSerialController::GetPosition(qint32& vPosition1, qint32& vPosition2) {
    clearError();
    if (!mEnabled) return false;
    bool complete = false;
    const QString reply = query(QStringLiteral("Q:"), &complete);
    if (reply.isEmpty())
        return fail(QStringLiteral("GetPosition"), QStringLiteral("位置の応答がありません。"));
    // 27 characters that came without their line end are not known to be the whole reply.
    if (!complete)
        return fail(QStringLiteral("GetPosition"), QStringLiteral("位置の応答が行末で終わっていません。"));
    if (reply.size() != 27) mLineUnsure = true;
    if (reply.size() != 27)
        return fail(QStringLiteral("GetPosition"),
                    QStringLiteral("位置の応答が正しくありません（%1文字）。").arg(reply.size()));
    double a = 0, b = 0;
    if (!VbConvert::ParseNumber(reply.mid(0, 10), &a) || !VbConvert::ParseNumber(reply.mid(11, 10), &b)) {
        mLineUnsure = true;
        throw VbError(VbError::TypeMismatch);
    }
    // Characters 23 and 25: M moving, L stopped by a travel end, H stopped on the home switch by a
    // home return, K otherwise. Any other letter says nothing.
    for (int i = 0; i < 2; ++i) {
        AxisState& st = mStates[static_cast<size_t>(i)];
        const QChar c = reply.at(22 + 2 * i);
        const bool known =
            c == QLatin1Char('M') || c == QLatin1Char('L') || c == QLatin1Char('H') || c == QLatin1Char('K');
        st.known = known;
        st.moving = c == QLatin1Char('M');
        st.limit = c == QLatin1Char('L');
        if (c == QLatin1Char('H')) st.homed = true;
    }
    const qint32 p1 = VbConvert::ToLong(a), p2 = VbConvert::ToLong(b);
    vPosition1 = p1;
    vPosition2 = p2;
    return true;
}

bool CSerialController::GetPositionByUnit(double& vPosition1, double& vPosition2) {
    clearError();
    if (!mEnabled) return false;
    qint32 p1 = 0, p2 = 0;
    if (!GetPosition(p1, p2)) return false;
    vPosition1 = p1 * mAxes[0]->StepPerPulse();
    vPosition2 = p2 * mAxes[1]->StepPerPulse();
    return true;
}

QString CSerialController::signedAmount(qint64 value) {
    return (value < 0 ? QStringLiteral("-P") : QStringLiteral("+P")) + QString::number(value < 0 ? -value : value);
}

QString CSerialController::beyondRange(bool absolute) {
    return (absolute ? QStringLiteral("位置") : QStringLiteral("駆動量")) +
           QStringLiteral("の指定可能範囲-999,999,999～999,999,999を超えています。");
}

bool CSerialController::moveBoth(const QString& operation, const QString& head, qint32 v1, qint32 v2) {
    const qint64 a = mAxes[0]->ReverseOrigin() ? -static_cast<qint64>(v1) : v1;
    const qint64 b = mAxes[1]->ReverseOrigin() ? -static_cast<qint64>(v2) : v2;
    // A number the controller does not take would make it ignore the move: nothing moves, and
    // the wait would find it ready at once.
    for (qint64 v : {a, b})
        if (v < -kMaxCommandPulses || v > kMaxCommandPulses) return fail(operation, beyondRange(head.startsWith(QLatin1Char('A'))));
    if (!SendFor(operation, head + signedAmount(a) + signedAmount(b)) || !SendFor(operation, QStringLiteral("G:")))
        return false;
    return waitFor(operation);
}

bool CSerialController::Move(qint32 vMoveSize1, qint32 vMoveSize2) {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("Move"));
    if (vMoveSize1 == 0 && vMoveSize2 == 0) return true;
    return moveBoth(QStringLiteral("Move"), QStringLiteral("M:W"), vMoveSize1, vMoveSize2);
}

bool CSerialController::MoveA(qint32 vPosition1, qint32 vPosition2) {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("MoveA"));
    return moveBoth(QStringLiteral("MoveA"), QStringLiteral("A:W"), vPosition1, vPosition2);
}

bool CSerialController::MoveByUnit(double x1, double x2) {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("MoveByUnit"));
    return Move(VbConvert::ToLong(x1 / mAxes[0]->StepPerPulse()), VbConvert::ToLong(x2 / mAxes[1]->StepPerPulse()));
}

bool CSerialController::MoveAByUnit(double x1, double x2) {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("MoveAByUnit"));
    return MoveA(VbConvert::ToLong(x1 / mAxes[0]->StepPerPulse()), VbConvert::ToLong(x2 / mAxes[1]->StepPerPulse()));
}

bool CSerialController::DriveStop(bool vIsEmergency) {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("DriveStop"));
    try {
        if (!SendFor(QStringLiteral("DriveStop"), vIsEmergency ? QStringLiteral("L:E") : QStringLiteral("L:W")))
            return false;
        const bool done = waitFor(QStringLiteral("DriveStop"));
        mStatus = 0;
        return done;
    } catch (const std::exception& e) {
        fail(QStringLiteral("DriveStop"), e);
        return false;
    }
}

bool CSerialController::SendStop(bool vIsEmergency) {
    clearError();
    if (!mEnabled || !mPort || !mPort->PortOpen())
        return notConnected(QStringLiteral("DriveStop"));
    try {
        if (!SendFor(QStringLiteral("DriveStop"), vIsEmergency ? QStringLiteral("L:E") : QStringLiteral("L:W")))
            return false;
        mStatus = 0;
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("DriveStop"), e);
        return false;
    }
}

bool CSerialController::ResetPosition() {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("ResetPosition"));
    if (!SendFor(QStringLiteral("ResetPosition"), QStringLiteral("R:W"))) return false;
    forgetHome(0);
    return true;
}

AxisState CSerialController::LastState(int n) const {
    if (n < 1 || n > 2 || !mEnabled) return {};
    return mStates[static_cast<size_t>(n - 1)];
}

void CSerialController::forgetHome(int n) {
    for (int i = 0; i < 2; ++i)
        if (n == 0 || n == i + 1) mStates[static_cast<size_t>(i)].homed = false;
}

void CSerialController::SetCommParam(qint32 vCOMSpeed, qint16 vDatabit, double vStopbit, const QString& vParity,
                                     qint32 vHandshaking) {
    mSettings.speed = vCOMSpeed;
    mSettings.databit = vDatabit;
    mSettings.stopbit = vStopbit;
    mSettings.parity = vParity;
    mSettings.handshaking = vHandshaking;
    mEnabled = false;
    mDirty = true;
}

void CSerialController::SetTimeOut(qint32 vData) {
    mTimeOut = ModCommon::TimeToSeconds(ModCommon::SecondsToTime(vData));
    mDirty = true;
}

void CSerialController::SetStopTimeOut(qint32 seconds) {
    mStopTimeOut = ModCommon::TimeToSeconds(ModCommon::SecondsToTime(seconds));
    mDirty = true;
}

void CSerialController::SetDelimiter(const QString& v) {
    mDelimiter = v;
    mEnabled = false;
    mDirty = true;
}

bool CSerialController::WriteObject(ConfigWriter& w) {
    try {
        w.writeText(QStringLiteral("DeviceKey"), mKey);
        w.writeText(QStringLiteral("Delimiter"), mDelimiter);
        w.writeTime(QStringLiteral("CommandTimeOut"), ModCommon::SecondsToTime(mTimeOut));
        w.writeLong(QStringLiteral("COMPortNo"), mPortNumber);
        w.writeLong(QStringLiteral("COMSpeed"), mSettings.speed);
        w.writeText(QStringLiteral("COMParity"), mSettings.parity);
        w.writeLong(QStringLiteral("COMDatabit"), mSettings.databit);
        w.writeDouble(QStringLiteral("COMStopbit"), mSettings.stopbit);
        w.writeLong(QStringLiteral("COMHandshaking"), mSettings.handshaking);
        if (!AxisRecords::Write(w, mAxes, mErrMsg)) return false;
        w.writeTime(QStringLiteral("AxisStopTimeOut"), ModCommon::SecondsToTime(mStopTimeOut));
        w.writeText(QStringLiteral("[DeviceEnd]"), QString());
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("WriteObject"), e);
        return false;
    }
}

bool CSerialController::ReadObject(ConfigReader& iFile) {
    try {
        mUnread.clear();
        // The record says which port the device is on. Until it names one (1 to 8) the device has
        // none: a record saved without a port, as a disconnect leaves it, must not end up on COM1
        // and talk to whatever controller answers there.
        unbindPort();
        size_t nextAxis = 0;
        while (!iFile.atEnd()) {
            const ConfigReader::Pair pair = iFile.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[DeviceEnd]")) break;
            if (key == QLatin1String("[AxisBegin]")) {
                if (!AxisRecords::ReadNext(iFile, mAxes, nextAxis, mErrMsg)) return false;
                continue;
            }
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("DeviceKey")) mKey = value.toText();
                else if (key == QLatin1String("Delimiter")) mDelimiter = value.toText();
                else if (key == QLatin1String("CommandTimeOut")) mTimeOut = value.toTimeSeconds();
                else if (key == QLatin1String("COMPortNo")) {
                    const qint32 number = value.toLong();
                    unbindPort();
                    SetPortNumber(number);
                }
                else if (key == QLatin1String("COMSpeed")) mSettings.speed = value.toLong();
                else if (key == QLatin1String("COMParity")) mSettings.parity = value.toText();
                else if (key == QLatin1String("COMDatabit")) mSettings.databit = value.toInteger();
                else if (key == QLatin1String("COMStopbit")) mSettings.stopbit = value.toDouble();
                else if (key == QLatin1String("COMHandshaking")) mSettings.handshaking = value.toLong();
                else if (key == QLatin1String("AxisStopTimeOut")) mStopTimeOut = value.toTimeSeconds();
            });
        }
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("ReadObject"), e);
        return false;
    }
}

QList<UnreadValue> CSerialController::UnreadValues() const {
    QList<UnreadValue> all = RecordValues::Within(mKey, mUnread);
    for (const auto& a : mAxes)
        if (a) all += RecordValues::Within(RecordValues::AxisRecord(mKey, a->Name()), a->Unread());
    return all;
}

// ---- instruction-book command queue ----

void CSerialController::CommandClear() {
    mQueued = {};
    mCurrentCommand.clear();
    mNextCommand.clear();
    mStarted = false;
}

void CSerialController::CommandAdd(qint32 vAxis, const QVariant& vCommand) {
    if (vAxis < 1 || vAxis > 2) throw VbError(VbError::SubscriptOutOfRange);
    mQueued[static_cast<size_t>(vAxis - 1)] = vCommand.toString();
    mCurrentCommand.clear();
    mNextCommand.clear();
}

void CSerialController::CommandPerse() {
    if (!mCurrentCommand.isEmpty() || (mQueued[0].isEmpty() && mQueued[1].isEmpty())) return;
    auto token = [](const QString& q) { return VbConvert::IsNumericText(q) ? QStringLiteral("A") : q; };
    const QString key = token(mQueued[0]) + QLatin1Char('+') + token(mQueued[1]);

    // Each row: the command to run first and the one to run after it; "<1>" and "<2>" stand for
    // the absolute targets of axis 1 and axis 2. A position reset always comes second, after the
    // other axis's motion. Home commands are the plain ones whatever the axes' directions.
    struct Row {
        const char* tokens;
        const char* current;
        const char* next;
    };
    static const Row table[] = {
        {"A+", "A:1<1>", ""},          {"A+A", "A:W<1><2>", ""},     {"A+H", "A:1<1>", "H:2"},
        {"A+R", "A:1<1>", "R:2"},      {"A+RH", "A:1<1>", "A:2+P0"}, {"H+", "H:1", ""},
        {"H+A", "H:1", "A:2<2>"},      {"H+H", "H:W", ""},           {"H+R", "H:1", "R:2"},
        {"H+RH", "H:1", "A:2+P0"},     {"R+", "R:1", ""},            {"R+A", "A:2<2>", "R:1"},
        {"R+H", "H:2", "R:1"},         {"R+R", "R:W", ""},           {"R+RH", "A:2+P0", "R:1"},
        {"RH+", "A:1+P0", ""},         {"RH+A", "A:1+P0", "A:2<2>"}, {"RH+H", "A:1+P0", "H:2"},
        {"RH+R", "A:1+P0", "R:2"},     {"RH+RH", "A:W+P0+P0", ""},   {"+A", "A:2<2>", ""},
        {"+H", "H:2", ""},             {"+R", "R:2", ""},            {"+RH", "A:2+P0", ""},
    };
    for (const Row& r : table) {
        if (key != QLatin1String(r.tokens)) continue;
        try {
            // A target is formed only where the row needs it. An "A" token from a cell that holds
            // the letter itself, or a position the counter cannot hold, forms no command.
            auto expand = [this](const char* pattern) {
                QString text = QString::fromLatin1(pattern);
                for (int n = 1; n <= 2; ++n) {
                    const QString mark = QStringLiteral("<%1>").arg(n);
                    if (text.contains(mark))
                        text.replace(mark, mAxes[static_cast<size_t>(n - 1)]->CreateMoveAByUnitCommand(mQueued[static_cast<size_t>(n - 1)]));
                }
                return text;
            };
            const QString current = expand(r.current);
            const QString next = expand(r.next);
            mCurrentCommand = current;
            mNextCommand = next;
        } catch (const std::exception& e) {
            fail(QStringLiteral("CommandPerse"), e);
        }
        return;
    }
}

bool CSerialController::CommandRun() {
    if (mCurrentCommand.isEmpty() || mStarted) return false;
    if (!SendFor(QStringLiteral("CommandRun"), mCurrentCommand) ||
        (mCurrentCommand.startsWith(QLatin1Char('A')) && !SendFor(QStringLiteral("CommandRun"), QStringLiteral("G:"))))
        return false;
    mStarted = true;
    return true;
}

bool CSerialController::CommandIsFinshed() {
    if (!mCurrentCommand.isEmpty()) {
        if (IsBusy()) return false;
        mCurrentCommand.clear();
        if (mNextCommand.isEmpty()) return true;
        WriteToDevice(mNextCommand);
        if (mNextCommand.startsWith(QLatin1Char('A'))) WriteToDevice(QStringLiteral("G:"));
        return false;
    }
    if (!mNextCommand.isEmpty()) {
        if (IsBusy()) return false;
        mNextCommand.clear();
        return true;
    }
    return true;
}
