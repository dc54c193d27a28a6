#pragma once

#include "IAxis.h"
#include "IDevice.h"
#include "IRS232CDevice.h"
#include "IStageController.h"

#include <array>
#include <memory>

class CSerialAxis;

// What the serial controller families share: port binding, command framing, the ready check and
// motion waits, position query, moves of both axes, stop, position reset, the configuration
// record and the instruction-book command queue. The families (CRZ80, CRZ40) add their
// connection test, home return and extras.
//
// Wire protocol: every command is ASCII text followed by the delimiter; a query is answered with
// one line ended by the delimiter ("!:" → first character "R" when ready; "Q:" → 27 characters).
// Replies are awaited for TimeOut seconds without letting window messages run; motion waits poll
// "!:" and let window messages run between polls so a stop can be sent in the middle of a move.
class CSerialController : public IDevice, public IStageController, public IRS232CDevice {
public:
    ~CSerialController() override;

    // IDevice
    QString Key() const override { return mKey; }
    void SetKey(const QString& key) override { mKey = key; }
    int DeviceType() const override { return PositionerType; }
    QString Name() const override { return mName; }
    void SetName(const QString& name) override { mName = name; }
    int ConnectType() const override { return SerialConnect; }
    qint32 GetPortNumber() const override { return mPortNumber; }
    void SetPortNumber(qint32 vData) override;
    QString ConnectPort() const override;
    QString ConnectInfo() const override;
    bool IsDirty() const override;
    bool IsTestable() const override { return mPort != nullptr; }
    bool Enabled() const override { return mEnabled; }
    bool HaveDetailSetting() const override { return true; }
    bool HaveRemoteMode() const override { return true; }
    bool ConnectTest(QVariant& vData) override;
    bool Disconnect() override;
    void CheckConnection() override;
    QString SendCommand(const QString& vCommand) override;
    QWidget* CreateDetailForm() override;
    QWidget* CreateRemoteForm() override;
    bool LoadFromFile(ConfigReader& iFile) override { return ReadObject(iFile); }
    QList<UnreadValue> UnreadValues() const override;
    bool SaveToFile(ConfigWriter& iFile) override { return WriteObject(iFile); }
    void ClearChildObject() override;
    QString ErrMsg() const override { return mErrMsg; }

    // IStageController
    qint32 AxesCount() const override { return 2; }
    IAxis* Axes(qint32 index) const override;
    qint32 StopTimeOut() const override { return mStopTimeOut; }
    bool IsBusy() override;
    qint32 Status() const override { return mStatus; }
    void SetStatus(qint32 v) override { mStatus = v; }
    qint32 GetIOStatus() override { return 0; }
    bool GetPosition(qint32& vPosition1, qint32& vPosition2) override;
    bool GetPositionByUnit(double& vPosition1, double& vPosition2) override;
    bool Move(qint32 vMoveSize1, qint32 vMoveSize2) override;
    bool MoveByUnit(double vMoveSize1, double vMoveSize2) override;
    bool MoveA(qint32 vPosition1, qint32 vPosition2) override;
    bool MoveAByUnit(double vPosition1, double vPosition2) override;
    bool MoveDiagonalByUnitEx(double, double) override { return false; }
    bool DriveStop(bool vIsEmergency) override;
    // "L:W" (or "L:E") on the line, no wait.
    bool SendStop(bool vIsEmergency) override;
    bool ResetPosition() override;
    bool TriggerOut() override { return false; }
    bool SetTrigger(bool, qint32, qint32, qint32) override { return false; }

    // IRS232CDevice
    CComPort* COMObj() const override { return mPort; }
    qint32 COMSpeed() const override { return mSettings.speed; }
    qint16 Databit() const override { return mSettings.databit; }
    QString Parity() const override { return mSettings.parity; }
    double Stopbit() const override { return mSettings.stopbit; }
    qint32 Handshaking() const override { return mSettings.handshaking; }
    void SetCommParam(qint32 vCOMSpeed, qint16 vDatabit, double vStopbit, const QString& vParity,
                      qint32 vHandshaking) override;
    qint32 TimeOut() const override { return mTimeOut; }
    void SetTimeOut(qint32 vData) override;

    QString Delimiter() const { return mDelimiter; }
    void SetDelimiter(const QString& v);
    void SetStopTimeOut(qint32 seconds);

    // Sends the text and the delimiter when the port is open; nothing otherwise. True when the
    // text left the port: false on a closed port or when the line did not take it, with the
    // reason in *why (when given).
    bool WriteToDevice(const QString& vWrite, QString* why = nullptr);
    // WriteToDevice for `operation`: on failure ErrMsg names the operation and why (not
    // connected, or not sent). The result is the truth a command without a reply has.
    bool SendFor(const QString& operation, const QString& command);
    // The largest amount or position, either way, a move command may carry (nine digits).
    static constexpr qint64 kMaxCommandPulses = 999999999;
    // Why a move beyond kMaxCommandPulses is refused (an amount, or an absolute position).
    static QString beyondRange(bool absolute);
    // One reply line when the port is open; empty otherwise.
    QString ReadFromDevice();
    // Polls "!:" until ready (true) or StopTimeOut passes (false), letting window messages run.
    // A request to end the process, or a stop-all, ends it at once (false). A time-out sends a decelerating
    // stop: an axis nobody waits for any more must not run on. A line that gives no usable
    // answer (ready or busy) for the reply time-out (TimeOut) ends it at once (false) and the
    // controller counts as gone (giveUpSilentLine): a silent, frozen or garbling controller
    // cannot be watched, so nothing may wait on it until StopTimeOut.
    bool WaitNotBusy();
    // Why the last failed wait or query failed, without the operation's prefix; empty after a
    // success.
    QString Problem() const { return mProblem; }
    // What the last position reply said of axis n (1 or 2): moving, stopped by a travel end,
    // homed (latched from the home letter until the count is reset or the line is reconnected).
    // The reply's letters come with the position: reading them costs no extra round trip.
    AxisState LastState(int n) const;
    // Forgets the homed latch of axis n (0: both): the count was reset.
    void forgetHome(int n);

    bool ReadObject(ConfigReader& iFile);
    bool WriteObject(ConfigWriter& iFile);

    // Instruction-book command queue: one row's axis commands become at most two controller
    // commands run one after the other.
    void CommandClear();
    void CommandAdd(qint32 vAxis, const QVariant& vCommand);
    void CommandPerse();
    bool CommandRun();
    bool CommandIsFinshed();
    QString CurrentCommand() const { return mCurrentCommand; }
    QString NextCommand() const { return mNextCommand; }

    CSerialAxis* axis(int n) const;

    // How long a motion wait blocks between two ready checks: short at first, so the end of a short
    // move is seen at once, then longer (up to kPollPauseMaxMs) so a long move costs the processor
    // next to nothing. A stop button still acts within that time.
    static constexpr int kPollPauseMaxMs = 25;
    static int PollPause(qint64 elapsedMs);

protected:
    CSerialController(const QString& name);
    // Creates the two axes; called by the family's constructor.
    void createAxes(std::unique_ptr<CSerialAxis> axis1, std::unique_ptr<CSerialAxis> axis2);
    // Leaves the device without a port (closing the line if this device opened it).
    void unbindPort();
    // Opens the port with the line settings; false with ErrMsg set when it cannot.
    bool openPort();
    void fail(const QString& operation, const std::exception& e);
    // ErrMsg "[<Class>_<operation>] <reason>"; Problem() keeps the reason. Always false.
    bool fail(const QString& operation, const QString& reason);
    // A motion or its wait refused because the controller is not connected (never tested, or
    // gone since): ErrMsg says so under the operation's prefix. Always false.
    bool notConnected(const QString& operation);
    // An operation starts: nothing an earlier one left may be shown for it.
    void clearError() {
        mErrMsg.clear();
        mProblem.clear();
    }
    // Sends a command and reads its reply. The protocol is one reply per query: whatever may have
    // arrived unasked before (a reply that came after its time-out, the rest of a garbled one,
    // what the line held before the port was opened) is dropped first, so that it cannot pass
    // for this query's reply. The command waits for the line at most the reply time-out.
    // *complete (when given) says whether the reply ended with its delimiter within the time-out:
    // what came without one is a cut or garbled reply, never an answer.
    QString query(const QString& command, bool* complete = nullptr);
    // One ready check ("!:"). NoAnswer: nothing usable came within the reply time-out (no reply,
    // a reply without its line end, or one that is neither ready nor busy).
    enum class Readiness { Ready, Busy, NoAnswer };
    Readiness askReady();
    // The line answers nothing usable: one stop goes out (bounded by the reply time-out), then
    // the controller counts as gone, as after a hang-up: its port is closed and it is no longer
    // Enabled, so that nothing waits on it again before a new connection test.
    void giveUpSilentLine();
    bool moveBoth(const QString& operation, const QString& head, qint32 v1, qint32 v2);
    // WaitNotBusy for `operation`; on failure ErrMsg names the operation and the reason.
    bool waitFor(const QString& operation);
    // Polls "!:" until ready or StopTimeOut passes; the connection test polls before the device
    // counts as connected (requireEnabled false). Sets mProblem on failure.
    bool pollUntilReady(bool requireEnabled);
    // The connection probe found the controller busy: an axis still runs, maybe since the last
    // session. Asks the operator whether to stop it; on Yes stops it (decelerating, then
    // emergency) and waits until ready. False with ErrMsg when it is still busy.
    bool stopBusyController();
    // "+P100", "-P20"
    static QString signedAmount(qint64 value);

    QString mKey;
    QString mName;
    QString mDelimiter = QStringLiteral("\r\n");
    qint32 mTimeOut = 1;
    qint32 mStopTimeOut = 60;
    qint32 mPortNumber = 0;
    CComPort* mPort = nullptr;
    struct LineSettings {
        qint32 speed = 9600;
        QString parity = QStringLiteral("N");
        qint16 databit = 8;
        double stopbit = 1.0;
        qint32 handshaking = 2;
    } mSettings;
    bool mDirty = false;
    bool mEnabled = false;
    // This device opened its port (by a connection test) and has not closed it since.
    bool mOpenedPort = false;
    // The line may hold what nobody asked for (after a time-out, a reply that made no sense, a
    // new connection): the next query clears it first.
    bool mLineUnsure = true;
    qint32 mStatus = 0;
    QString mErrMsg;
    QString mProblem;
    QList<UnreadValue> mUnread;
    std::array<std::unique_ptr<CSerialAxis>, 2> mAxes;
    std::array<AxisState, 2> mStates{};

private:
    std::array<QString, 2> mQueued;
    QString mCurrentCommand;
    QString mNextCommand;
    bool mStarted = false;
};

