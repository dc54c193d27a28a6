/*
 * An abstract interface whose members are all pure virtual, so a driver class must supply every
 * routine before it can be instantiated. Each call names the unit explicitly, so the interface
 * itself keeps no notion of a selected unit and one driver object can be asked about any unit
 * number.
 */
#pragma once

#include <QtGlobal>

// What the RZ-60 controller asks of its driver: one operation per driver routine, with the
// routine's name less its prefix and the same arguments (16-bit unless 32-bit is named). Every
// operation returns the driver's code, 0 for success.
class IUsbDriver {
public:
    // Virtual so that deleting a driver through an IUsbDriver pointer runs the implementation's
    // own destructor.
    virtual ~IUsbDriver() = default;

    virtual qint16 Device_Open(qint16 unit) = 0;
    virtual qint16 Device_Close(qint16 unit) = 0;
    // Example: with ReverseOrigin false and n = 5, CUHD18J passes direction 1, which counts the
    // counter down and so raises its position, −counter.
    virtual qint16 Start_Control(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) = 0;
    virtual qint16 Start_Control_X(qint16 unit, qint16 axis, qint16 direction, qint16 mode,
                                   qint32 amount) = 0;
    virtual qint16 Stop_Control(qint16 unit, qint16 axis, qint16 stopMode) = 0;
    virtual qint16 Set_Exec(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                            qint16 range) = 0;
    virtual qint16 Set_Exec_X(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                              qint16 range) = 0;
    virtual qint16 Get_UhdStatus(qint16 unit, qint16 axis, qint16& start, qint16& constant, qint16& rate,
                                 qint16& range) = 0;
    virtual qint16 Get_AddrCounter(qint16 unit, qint16 axis, qint32& counter) = 0;
    virtual qint16 Set_AddrCounter(qint16 unit, qint16 axis, qint32 value) = 0;
    // Bits 0 to 9 mirror the word Set_Limitmode takes; bit 12 is set while the axis drives.
    virtual qint16 Get_LimitStatus(qint16 unit, qint16 axis, qint16& word) = 0;
    virtual qint16 Set_Limitmode(qint16 unit, qint16 axis, qint16 word) = 0;
    virtual qint16 Get_Status(qint16 unit, qint16 axis, qint16& word) = 0;
    virtual qint16 Sel_Pout(qint16 unit, qint16 axis, qint16 pulseType) = 0;
    virtual qint16 Sel_Encoder(qint16 unit, qint16 axis, qint16 used, qint16 mode) = 0;
    virtual qint16 Set_Slowdown(qint16 unit, qint16 axis, qint16 first, qint16 second) = 0;
    // The flag is inverted: 0 keeps the motor held, 1 releases it.
    virtual qint16 Hold_Off(qint16 unit, qint16 axis, qint16 flag) = 0;
    virtual qint16 Set_Sync(qint16 unit, qint16 axis, qint16 on) = 0;
    virtual qint16 Set_Unit(qint16 unit, qint16 hold) = 0;
    virtual qint16 Step_Exchange(qint16 unit, qint16 bits) = 0;
    virtual qint16 Switch_Exchange(qint16 unit, qint16 on) = 0;
    virtual qint16 Get_StepSwitch(qint16 unit, qint16& word) = 0;
    virtual qint16 Trig_DataSet(qint16 unit, qint32 interval) = 0;
    virtual qint16 Trig_Select(qint16 unit, qint16 channel, qint16 enable, qint16 source) = 0;
    virtual qint16 Trig_Out(qint16 unit) = 0;
};
