/*
 * Declares a decorator over IUsbDriver that implements every routine of the interface by
 * forwarding to a held driver. It can therefore stand wherever an IUsbDriver is expected, and
 * UsbDriverLibrary::Load puts one around each library it loads.
 */
#pragma once

#include "IUsbDriver.h"

#include <memory>

// A driver that records every call it forwards in the traffic log (CTrafficLog): the routine's
// name, its arguments (out-values as the driver returned them) and the return code.
class TracedUsbDriver final : public IUsbDriver {
public:
    // Takes shared ownership of inner. Every member calls through it without a check, so it must
    // not be null.
    explicit TracedUsbDriver(std::shared_ptr<IUsbDriver> inner) : d(std::move(inner)) {}

    qint16 Device_Open(qint16 unit) override;
    qint16 Device_Close(qint16 unit) override;
    qint16 Start_Control(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) override;
    // The _X forms are forwarded like the others; whether they do anything depends on the inner
    // driver.
    qint16 Start_Control_X(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) override;
    qint16 Stop_Control(qint16 unit, qint16 axis, qint16 stopMode) override;
    qint16 Set_Exec(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                    qint16 range) override;
    qint16 Set_Exec_X(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                      qint16 range) override;
    // The out-parameters are filled by the inner driver before the call is logged.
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

private:
    // The wrapped driver; shared ownership keeps it alive for as long as this wrapper is held.
    std::shared_ptr<IUsbDriver> d;
};
