/*
 * The driver interface of the RZ-60 USB positioner controller, as Trelvo loads it.
 *
 * A driver is a shared library (built with any C or C++ compiler) that exports the routines below
 * as plain C functions. Trelvo opens it with dlopen() and looks every routine up by name; a library
 * that lacks one is refused as a whole.
 *
 * Conventions shared by every routine:
 *   - unit: the unit number (USB ID) set on the controller, 0 to 15;
 *   - axis: 0 for the first axis, 1 for the second;
 *   - values are 16-bit signed unless declared 32-bit;
 *   - out-parameters are pointers the caller owns; a routine writes them only when it succeeds;
 *   - every routine returns 0 on success and a non-zero code of the driver's choice otherwise;
 *     Trelvo shows the code to the operator as it stands.
 * All calls come from one thread (the user-interface thread); none may block for long.
 */
#ifndef TRELVO_RZ60_DRIVER_API_H
#define TRELVO_RZ60_DRIVER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the unit for the calls below. Opening an open unit again succeeds. */
int16_t Vandrix_Device_Open(int16_t unit);
/* Closes the unit. Trelvo ignores the result. */
int16_t Vandrix_Device_Close(int16_t unit);
/* Starts a drive and returns at once. direction 0 counts the address counter up, 1 down; mode 0
 * runs until stopped (amount 1), mode 1 runs amount pulses (1 to 16,777,215). */
int16_t Vandrix_Start_Control(int16_t unit, int16_t axis, int16_t direction, int16_t mode, int32_t amount);
/* The "memory" form of Vandrix_Start_Control, same arguments. Trelvo never selects it; optional. */
int16_t Vandrix_Start_Control_X(int16_t unit, int16_t axis, int16_t direction, int16_t mode, int32_t amount);
/* Stops a drive: stop mode 0 at once, 1 decelerating. */
int16_t Vandrix_Stop_Control(int16_t unit, int16_t axis, int16_t stopMode);
/* Writes the four speed registers (each 1 to 8191): speed in pulses per second = register × 500 /
 * range; acceleration time in ms = (constant − start) × rate / 2048. Used by the next drive. */
int16_t Vandrix_Set_Exec(int16_t unit, int16_t axis, int16_t start, int16_t constant, int16_t rate,
                         int16_t range);
/* The "memory" form of Vandrix_Set_Exec, same arguments. Trelvo never selects it; optional. */
int16_t Vandrix_Set_Exec_X(int16_t unit, int16_t axis, int16_t start, int16_t constant, int16_t rate,
                           int16_t range);
/* Reads back the four speed registers. */
int16_t Vandrix_Get_UhdStatus(int16_t unit, int16_t axis, int16_t* start, int16_t* constant, int16_t* rate,
                              int16_t* range);
/* Reads the address counter (the axis position in pulses as the device counts it). */
int16_t Vandrix_Get_AddrCounter(int16_t unit, int16_t axis, int32_t* counter);
/* Sets the address counter to value. */
int16_t Vandrix_Set_AddrCounter(int16_t unit, int16_t axis, int32_t value);
/* Reads the limit-mode word (bits 0 to 9 as in Vandrix_Set_Limitmode) with bit 12 set while the
 * axis drives. */
int16_t Vandrix_Get_LimitStatus(int16_t unit, int16_t axis, int16_t* word);
/* Sets the limit inputs: bit 0 CW switch normally closed, 1 CCW ditto, 2 always 1, 3 CW enabled,
 * 4 CCW enabled, 5 CW sudden stop, 6 CCW ditto, 7 home switch normally closed, 8 home enabled,
 * 9 home sudden stop. */
int16_t Vandrix_Set_Limitmode(int16_t unit, int16_t axis, int16_t word);
/* Reads the sensor word: bit 0 clear while the CW limit is reached, bit 1 clear at the CCW limit,
 * bit 2 clear while the home sensor is on. */
int16_t Vandrix_Get_Status(int16_t unit, int16_t axis, int16_t* word);
/* Selects the pulse output: 0 CW/CCW pulses, 1 direction and pulse. */
int16_t Vandrix_Sel_Pout(int16_t unit, int16_t axis, int16_t pulseType);
/* Selects the encoder input: used 0/1; mode 0 up/down, 1 to 3 A/B phase ×1, ×2, ×4. */
int16_t Vandrix_Sel_Encoder(int16_t unit, int16_t axis, int16_t used, int16_t mode);
/* Slow-down point settings; Trelvo always passes 0, 0. */
int16_t Vandrix_Set_Slowdown(int16_t unit, int16_t axis, int16_t first, int16_t second);
/* Motor current: flag 0 holds the motor, 1 releases it. */
int16_t Vandrix_Hold_Off(int16_t unit, int16_t axis, int16_t flag);
/* Marks (1) or unmarks (0) the axis for synchronous start. */
int16_t Vandrix_Set_Sync(int16_t unit, int16_t axis, int16_t on);
/* 1: drives started on marked axes wait; 0: the waiting drives start together. */
int16_t Vandrix_Set_Unit(int16_t unit, int16_t hold);
/* Sets the outputs STEP1 to STEP4 from bits 0 to 3 (micro-step division of the motor driver). */
int16_t Vandrix_Step_Exchange(int16_t unit, int16_t bits);
/* Sets the SWITCH output (1/0). */
int16_t Vandrix_Switch_Exchange(int16_t unit, int16_t on);
/* Reads the outputs: bits 0 to 3 STEP1 to STEP4, bit 4 SWITCH. */
int16_t Vandrix_Get_StepSwitch(int16_t unit, int16_t* word);
/* Sets the trigger interval, 1 to 65,535. */
int16_t Vandrix_Trig_DataSet(int16_t unit, int32_t interval);
/* Selects the trigger: channel 0/1, enable 1/0, source of the driver's choice. */
int16_t Vandrix_Trig_Select(int16_t unit, int16_t channel, int16_t enable, int16_t source);
/* Sends one trigger pulse. */
int16_t Vandrix_Trig_Out(int16_t unit);

#ifdef __cplusplus
}
#endif

#endif
