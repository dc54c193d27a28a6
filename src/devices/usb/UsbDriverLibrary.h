#pragma once

#include "IUsbDriver.h"

#include <QString>

#include <memory>

// The RZ-60 driver as a shared library loaded with dlopen (see Rz60DriverApi.h). The library stays
// loaded for the rest of the run: a controller may still hold routines of it.
//
// Which library: the path of the system settings, unless one was given for this run
// (--usb-driver). The word "sim" names the simulated unit that the project builds
// (libtrelvo-rz60sim.so beside the executables).
class UsbDriverLibrary final : public IUsbDriver {
public:
    // The loaded driver, or null with the reason in *error ("USBドライバ … を読み込めません: …").
    static std::shared_ptr<IUsbDriver> Load(const QString& path, QString* error);
    // The driver to use now: the run's override, else the configured path; null with the reason
    // in *error, also when no driver is configured at all.
    static std::shared_ptr<IUsbDriver> Current(QString* error);

    // Makes `driver` what Load and Current hand out for `name`, as if a library of that name had
    // been loaded: a driver made in this process (one that wraps a loaded library, say) is then
    // reached through the same path as a real one. A null driver forgets the name.
    static void Install(const QString& name, std::shared_ptr<IUsbDriver> driver);

    static void SetConfiguredPath(const QString& path);
    static QString ConfiguredPath();
    static void SetOverridePath(const QString& path);
    static QString OverridePath();
    // "sim" and the empty text stay as they are; anything else is a file path.
    static QString Resolve(const QString& path);
    // The simulated unit's library: beside the executable, else the build's own copy.
    static QString SimulatedUnitPath();
    static constexpr const char* kSimName = "sim";
    // The key of the configured path in kvt.ini.
    static constexpr const char* kIniKey = "UsbDriverPath";

    qint16 Device_Open(qint16 unit) override;
    qint16 Device_Close(qint16 unit) override;
    qint16 Start_Control(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) override;
    qint16 Start_Control_X(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) override;
    qint16 Stop_Control(qint16 unit, qint16 axis, qint16 stopMode) override;
    qint16 Set_Exec(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                    qint16 range) override;
    qint16 Set_Exec_X(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                      qint16 range) override;
    qint16 Get_UhdStatus(qint16 unit, qint16 axis, qint16& start, qint16& constant, qint16& rate,
                         qint16& range) override;
    qint16 Get_AddrCounter(qint16 unit, qint16 axis, qint32& counter) override;
    qint16 Set_AddrCounter(qint16 unit, qint16 axis, qint32 value) override;
    qint16 Get_LimitStatus(qint16 unit, qint16 axis, qint16& word) override;
    qint16 Set_Limitmode(qint16 unit, qint16 axis, qint16 word) override;
    qint16 Get_Status(qint16 unit, qint16 axis, qint16& word) override;
    qint16 Sel_Pout(qint16 unit, qint16 axis, qint16 pulseType) override;
    qint16 Sel_Encoder(qint16 unit, qint16 axis, qint16 used, qint16 mode) override;
    qint16 Set_Slowdown(qint16 unit, qint16 axis, qint16 first, qint16 second) override;
    qint16 Hold_Off(qint16 unit, qint16 axis, qint16 flag) override;
    qint16 Set_Sync(qint16 unit, qint16 axis, qint16 on) override;
    qint16 Set_Unit(qint16 unit, qint16 hold) override;
    qint16 Step_Exchange(qint16 unit, qint16 bits) override;
    qint16 Switch_Exchange(qint16 unit, qint16 on) override;
    qint16 Get_StepSwitch(qint16 unit, qint16& word) override;
    qint16 Trig_DataSet(qint16 unit, qint32 interval) override;
    qint16 Trig_Select(qint16 unit, qint16 channel, qint16 enable, qint16 source) override;
    qint16 Trig_Out(qint16 unit) override;

    struct Routines;
    ~UsbDriverLibrary() override;

private:
    explicit UsbDriverLibrary(std::unique_ptr<Routines> routines);
    std::unique_ptr<Routines> r;
};
