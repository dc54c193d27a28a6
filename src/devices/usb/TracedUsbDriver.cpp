/*
 * Wraps another IUsbDriver so that every routine is forwarded to it and then recorded in the
 * traffic log. Each entry holds the unit, the exported routine name, the arguments widened to 32
 * bits and the driver's return code. Each member makes the real call first and logs second, and
 * the return code passes back to the caller untouched. Members with reference out-parameters log
 * the values as the driver left them.
 */
#include "TracedUsbDriver.h"

#include "serial/CTrafficLog.h"

namespace {

// Logs one finished call and hands back result, so each member can simply return traced(...). args
// takes qint16 values widened to qint32, so one list type serves every routine.
qint16 traced(qint16 unit, const char* routine, std::initializer_list<qint32> args, qint16 result) {
    CTrafficLog::Instance().AddCall(unit, routine, args, result);
    return result;
}

} // namespace

qint16 TracedUsbDriver::Device_Open(qint16 unit) {
    // The driver call is an argument of traced, so it has run before the entry is written; a call
    // that throws never reaches the log.
    return traced(unit, "Vandrix_Device_Open", {unit}, d->Device_Open(unit));
}
qint16 TracedUsbDriver::Device_Close(qint16 unit) {
    return traced(unit, "Vandrix_Device_Close", {unit}, d->Device_Close(unit));
}
qint16 TracedUsbDriver::Start_Control(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) {
    return traced(unit, "Vandrix_Start_Control", {unit, axis, direction, mode, amount},
                  d->Start_Control(unit, axis, direction, mode, amount));
}
qint16 TracedUsbDriver::Start_Control_X(qint16 unit, qint16 axis, qint16 direction, qint16 mode, qint32 amount) {
    // When the inner driver is a loaded library without this optional form, the log shows the -1
    // that UsbDriverLibrary returns for it.
    return traced(unit, "Vandrix_Start_Control_X", {unit, axis, direction, mode, amount},
                  d->Start_Control_X(unit, axis, direction, mode, amount));
}
qint16 TracedUsbDriver::Stop_Control(qint16 unit, qint16 axis, qint16 stopMode) {
    return traced(unit, "Vandrix_Stop_Control", {unit, axis, stopMode}, d->Stop_Control(unit, axis, stopMode));
}
qint16 TracedUsbDriver::Set_Exec(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                                 qint16 range) {
    // The four registers are logged as passed, so the log holds the exact register values a speed
    // setting sent.
    return traced(unit, "Vandrix_Set_Exec", {unit, axis, start, constant, rate, range},
                  d->Set_Exec(unit, axis, start, constant, rate, range));
}
qint16 TracedUsbDriver::Set_Exec_X(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                                   qint16 range) {
    return traced(unit, "Vandrix_Set_Exec_X", {unit, axis, start, constant, rate, range},
                  d->Set_Exec_X(unit, axis, start, constant, rate, range));
}
qint16 TracedUsbDriver::Get_UhdStatus(qint16 unit, qint16 axis, qint16& start, qint16& constant, qint16& rate,
                                      qint16& range) {
    // The driver call runs in its own statement first. Inside the argument list its order against
    // the braced list would be unspecified, and the list could then capture start, constant, rate
    // and range before the driver fills them.
    const qint16 r = d->Get_UhdStatus(unit, axis, start, constant, rate, range);
    return traced(unit, "Vandrix_Get_UhdStatus", {unit, axis, start, constant, rate, range}, r);
}
qint16 TracedUsbDriver::Get_AddrCounter(qint16 unit, qint16 axis, qint32& counter) {
    // Same order as Get_UhdStatus, so the logged counter is the value just read.
    const qint16 r = d->Get_AddrCounter(unit, axis, counter);
    return traced(unit, "Vandrix_Get_AddrCounter", {unit, axis, counter}, r);
}
qint16 TracedUsbDriver::Set_AddrCounter(qint16 unit, qint16 axis, qint32 value) {
    // value is already 32-bit and goes into the list without widening.
    return traced(unit, "Vandrix_Set_AddrCounter", {unit, axis, value}, d->Set_AddrCounter(unit, axis, value));
}
qint16 TracedUsbDriver::Get_LimitStatus(qint16 unit, qint16 axis, qint16& word) {
    const qint16 r = d->Get_LimitStatus(unit, axis, word);
    return traced(unit, "Vandrix_Get_LimitStatus", {unit, axis, word}, r);
}
qint16 TracedUsbDriver::Set_Limitmode(qint16 unit, qint16 axis, qint16 word) {
    return traced(unit, "Vandrix_Set_Limitmode", {unit, axis, word}, d->Set_Limitmode(unit, axis, word));
}
qint16 TracedUsbDriver::Get_Status(qint16 unit, qint16 axis, qint16& word) {
    const qint16 r = d->Get_Status(unit, axis, word);
    return traced(unit, "Vandrix_Get_Status", {unit, axis, word}, r);
}
qint16 TracedUsbDriver::Sel_Pout(qint16 unit, qint16 axis, qint16 pulseType) {
    return traced(unit, "Vandrix_Sel_Pout", {unit, axis, pulseType}, d->Sel_Pout(unit, axis, pulseType));
}
qint16 TracedUsbDriver::Sel_Encoder(qint16 unit, qint16 axis, qint16 used, qint16 mode) {
    return traced(unit, "Vandrix_Sel_Encoder", {unit, axis, used, mode}, d->Sel_Encoder(unit, axis, used, mode));
}
qint16 TracedUsbDriver::Set_Slowdown(qint16 unit, qint16 axis, qint16 first, qint16 second) {
    return traced(unit, "Vandrix_Set_Slowdown", {unit, axis, first, second}, d->Set_Slowdown(unit, axis, first, second));
}
qint16 TracedUsbDriver::Hold_Off(qint16 unit, qint16 axis, qint16 flag) {
    return traced(unit, "Vandrix_Hold_Off", {unit, axis, flag}, d->Hold_Off(unit, axis, flag));
}
qint16 TracedUsbDriver::Set_Sync(qint16 unit, qint16 axis, qint16 on) {
    return traced(unit, "Vandrix_Set_Sync", {unit, axis, on}, d->Set_Sync(unit, axis, on));
}
qint16 TracedUsbDriver::Set_Unit(qint16 unit, qint16 hold) {
    return traced(unit, "Vandrix_Set_Unit", {unit, hold}, d->Set_Unit(unit, hold));
}
qint16 TracedUsbDriver::Step_Exchange(qint16 unit, qint16 bits) {
    return traced(unit, "Vandrix_Step_Exchange", {unit, bits}, d->Step_Exchange(unit, bits));
}
qint16 TracedUsbDriver::Switch_Exchange(qint16 unit, qint16 on) {
    return traced(unit, "Vandrix_Switch_Exchange", {unit, on}, d->Switch_Exchange(unit, on));
}
qint16 TracedUsbDriver::Get_StepSwitch(qint16 unit, qint16& word) {
    // Same read-then-log order; the logged word is the state just read.
    const qint16 r = d->Get_StepSwitch(unit, word);
    return traced(unit, "Vandrix_Get_StepSwitch", {unit, word}, r);
}
qint16 TracedUsbDriver::Trig_DataSet(qint16 unit, qint32 interval) {
    return traced(unit, "Vandrix_Trig_DataSet", {unit, interval}, d->Trig_DataSet(unit, interval));
}
qint16 TracedUsbDriver::Trig_Select(qint16 unit, qint16 channel, qint16 enable, qint16 source) {
    return traced(unit, "Vandrix_Trig_Select", {unit, channel, enable, source},
                  d->Trig_Select(unit, channel, enable, source));
}
qint16 TracedUsbDriver::Trig_Out(qint16 unit) {
    return traced(unit, "Vandrix_Trig_Out", {unit}, d->Trig_Out(unit));
}
