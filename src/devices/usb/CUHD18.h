#pragma once

#include "CUHD18J.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"

#include <array>
#include <memory>

class IUsbDriver;

// The RZ-60 USB positioner controller: one unit (USB ID 0 to 15) reached through the driver
// library (UsbDriverLibrary), with two axes. Two-axis waits poll the driver and let window
// messages run between polls, resting a few milliseconds each time, so a stop button acts in
// the middle of a move and a long wait costs next to no processor time.
class CUHD18 : public IDevice, public IStageController {
public:
    CUHD18();
    ~CUHD18() override;

    // IDevice
    QString Key() const override { return mKey; }
    void SetKey(const QString& key) override { mKey = key; }
    int DeviceType() const override { return PositionerType; }
    QString ClassName() const override { return QStringLiteral("CUHD18"); }
    QString Name() const override { return mName; }
    void SetName(const QString& name) override { mName = name; }
    int ConnectType() const override { return UsbConnect; }
    qint32 GetPortNumber() const override { return mUnitNo; }
    void SetPortNumber(qint32 n) override { SetUnitNo(n); }
    QString ConnectPort() const override;
    QString ConnectInfo() const override;
    bool IsDirty() const override;
    bool IsTestable() const override { return mUnitNo >= 0 && mUnitNo <= 15; }
    bool Enabled() const override { return mEnabled; }
    bool HaveDetailSetting() const override { return true; }
    bool HaveRemoteMode() const override { return true; }
    bool ConnectTest(QVariant& message) override;
    bool Disconnect() override;
    void CheckConnection() override {}
    QString SendCommand(const QString&) override { return {}; }
    QWidget* CreateDetailForm() override;
    QWidget* CreateRemoteForm() override;
    bool LoadFromFile(ConfigReader& r) override { return ReadObject(r); }
    QList<UnreadValue> UnreadValues() const override;
    bool SaveToFile(ConfigWriter& w) override { return WriteObject(w); }
    void ClearChildObject() override;
    QString ErrMsg() const override { return mErrMsg; }

    // IStageController
    qint32 AxesCount() const override { return 2; }
    IAxis* Axes(qint32 index) const override { return axis(index); }
    qint32 StopTimeOut() const override;
    bool IsBusy() override;
    qint32 Status() const override { return mStatus; }
    void SetStatus(qint32 v) override { mStatus = v; }
    qint32 GetIOStatus() override { return 0; }
    bool GetPosition(qint32& p1, qint32& p2) override;
    bool GetPositionByUnit(double& x1, double& x2) override;
    bool Move(qint32 d1, qint32 d2) override;
    bool MoveByUnit(double x1, double x2) override;
    bool MoveA(qint32 p1, qint32 p2) override;
    bool MoveAByUnit(double x1, double x2) override;
    bool MoveDiagonalByUnitEx(double x1, double x2) override;
    bool DriveStop(bool emergency) override;
    bool ReturnH() override;
    bool ResetPosition() override;
    bool TriggerOut() override;
    bool SetTrigger(bool enabled, qint32 channel, qint32 source, qint32 interval) override;

    // Unit.
    // A unit number the driver cannot be given (outside 16 bits) is refused without a call.
    bool DeviceOpen(qint32 unit);
    void DeviceClose();
    // The unit number as stored: one outside 0 to 15 (from a configuration file) is kept as it is,
    // never wrapped, and refused by the connection test.
    qint32 UnitNo() const { return mUnitNo; }
    void SetUnitNo(qint32 n);
    // Why a unit number outside 0 to 15 cannot be connected.
    static QString UnitOutOfRangeText(qint32 unit);
    bool WriteSettingsToDevice();
    bool ReadSettingsFromDevice();
    bool SetSync(bool on);

    // Outputs and division count.
    bool StepExchange(int i) const { return i >= 0 && i < 4 && mStepExchange[static_cast<size_t>(i)]; }
    void SetStepExchange(int i, bool on);
    bool SwitchExchange() const { return mSwitchExchange; }
    void SetSwitchExchange(bool on);
    void SetStopTimeOut(qint32 seconds);
    qint32 GetDivisionCount() const;
    bool SetDivisionCount(qint32 n);
    static const std::array<qint32, 16>& DivisionTable();

    // Speed conversions; failures leave their text in ErrMsg.
    bool CalcRealSpeed(qint16 start, qint16 constant, qint16 rate, qint16 range, qint32& S, qint32& F,
                       qint32& R);
    bool CalcSpeedParamFromSFR(qint32 S, qint32 F, qint32 R, qint16& start, qint16& constant, qint16& rate,
                               qint16& range);

    // Waits; false on time-out or when a state cannot be read (the axes are then stopped).
    bool WaitBothIdle();
    bool WaitBothAtLimit();

    bool WriteObject(ConfigWriter& w);
    bool ReadObject(ConfigReader& r);

    CUHD18J* axis(int n) const;
    // The loaded driver; a stand-in that answers every call with an error while none is loaded.
    IUsbDriver& driver() const;
    void SetErrMsg(const QString& text) { mErrMsg = text; }

    // Where every motion wait of this controller asks whether it must end early: the end of the
    // process was asked for (Termination), or a stop-all went out since the wait began (at stop
    // count `stops`), as the serial waits ask. Sets gCancelRequested then; *reason (when given)
    // says which.
    static bool WaitMustEnd(quint64 stops, QString* reason = nullptr);
    static const QString kTerminated;
    static const QString kStoppedAll;

private:
    bool driverFailed(const QString& operation, const QString& routine, qint16 code);
    void unexpected(const QString& operation, const std::exception& e);
    // Stops both axes after a wait or a sequence that cannot go on, so nothing drives unattended.
    void stopAfterFailure();
    enum class HomeStage { Ok, Failed };

    QString mKey;
    QString mName = QStringLiteral("RZ-60");
    qint32 mUnitNo = 0;
    QList<UnreadValue> mUnread;
    std::array<bool, 4> mStepExchange{false, true, true, true};
    bool mSwitchExchange = true;
    qint64 mStopTimeOut = 120; // a time of day, in seconds after midnight
    std::array<std::unique_ptr<CUHD18J>, 2> mAxes;
    bool mEnabled = false;
    qint32 mStatus = 0;
    bool mDirty = false;
    QString mErrMsg;
    std::shared_ptr<IUsbDriver> mDriver;
};
