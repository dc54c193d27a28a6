// The simulated RZ-60 unit: a driver library (Rz60DriverApi.h) whose units 0 to 15 exist only in
// memory. Each axis runs on trelvo-sim's motion model, so a drive takes the time its speed
// registers say. Time is real time, sped up by the factor in TRELVO_RZ60SIM_TIME_SCALE.
//
// Each axis has 200,000 pulses of travel, from −100,000 to +100,000 on the counter at power-on,
// with the CW limit switch at the end the counter counts up to, the CCW switch at the other end,
// and the home sensor 1,000 pulses before the CW switch. A drive stops dead on a switch.
#include "devices/usb/Rz60DriverApi.h"
#include "sim/MotionAxis.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

using trelvo::sim::MotionAxis;

namespace {

enum Code : int16_t {
    Ok = 0,
    NoSuchUnit = 1, // unit or axis number outside the unit
    NotOpen = 2,    // the unit was not opened
    BadValue = 3,   // an argument outside its range
    Busy = 4,       // the axis is driving
};

constexpr int kUnits = 16;
constexpr std::int64_t kTravelEnd = 100000;
constexpr std::int64_t kHomeSensor = kTravelEnd - 1000;
constexpr std::int64_t kHomeSensorWidth = 200;
// A continuous drive is a preset drive longer than the whole travel: a switch ends it.
constexpr std::int64_t kEndless = 1000000000;

double timeScale() {
    const char* text = std::getenv("TRELVO_RZ60SIM_TIME_SCALE");
    if (!text) return 1.0;
    const double v = std::atof(text);
    return v > 0 ? v : 1.0;
}

const trelvo::sim::SteadyMotionClock& clock() {
    static const trelvo::sim::SteadyMotionClock c;
    return c;
}

struct Drive {
    int16_t direction = 0;
    int16_t mode = 0;
    int32_t amount = 1;
};

struct Axis {
    Axis() : motion(clock()) {
        motion.setTimeScale(timeScale());
        motion.setTravelLimits(-kTravelEnd, kTravelEnd);
        motion.setHomeSwitch(kHomeSensor);
    }
    MotionAxis motion;
    std::int64_t offset = 0; // counter = mechanical position + offset
    int16_t start = 200, constant = 2000, rate = 227, range = 50;
    int16_t limitMode = 0x1FC;
    bool sync = false;
    bool hold = true;
    std::optional<Drive> waiting; // held by the unit for a synchronous start
    double lastDriveSeconds = 0;  // how long the last drive was planned to take, unscaled

    bool busy() const { return motion.isMoving() || waiting.has_value(); }

    void begin(const Drive& d) {
        const double k = 500.0 / range;
        trelvo::sim::SpeedSetting s;
        s.start = start * k;
        s.top = constant >= start ? constant * k : s.start;
        s.rampMs = constant > start ? static_cast<double>(constant - start) * rate / 2048.0 : 0.0;
        motion.setSpeed(s);
        const std::int64_t length = d.mode == 0 ? kEndless : d.amount;
        const auto now = clock().now();
        motion.moveRelative(d.direction == 0 ? length : -length);
        const auto ends = motion.motionEnds();
        lastDriveSeconds = ends ? trelvo::sim::toSeconds(*ends - now) * motion.timeScale() : 0.0;
    }
};

struct Unit {
    bool open = false;
    bool holdSync = false;
    int16_t stepSwitch = 0x1E;
    int32_t triggerInterval = 1;
    int16_t triggerChannel = 0, triggerEnable = 0, triggerSource = 0;
    int32_t triggers = 0;
    int32_t outputWrites = 0;
    std::array<Axis, 2> axes;
};

std::array<std::unique_ptr<Unit>, kUnits>& units() {
    static std::array<std::unique_ptr<Unit>, kUnits> all;
    return all;
}

// The unit, created at first use; null for a number outside 0 to 15.
Unit* unitAt(int16_t unit) {
    if (unit < 0 || unit >= kUnits) return nullptr;
    auto& u = units()[static_cast<size_t>(unit)];
    if (!u) u = std::make_unique<Unit>();
    return u.get();
}

// Checks the unit is there and open, then the axis; the code to return when not.
int16_t find(int16_t unit, Unit*& u) {
    u = unitAt(unit);
    if (!u) return NoSuchUnit;
    return u->open ? Ok : NotOpen;
}

int16_t find(int16_t unit, int16_t axis, Axis*& a) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    if (axis < 0 || axis > 1) return NoSuchUnit;
    a = &u->axes[static_cast<size_t>(axis)];
    return Ok;
}

bool inRegisterRange(int16_t v) {
    return v >= 1 && v <= 8191;
}

} // namespace

#define TRELVO_EXPORT extern "C" __attribute__((visibility("default")))

TRELVO_EXPORT int16_t Vandrix_Device_Open(int16_t unit) {
    Unit* u = unitAt(unit);
    if (!u) return NoSuchUnit;
    u->open = true;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Device_Close(int16_t unit) {
    Unit* u = unitAt(unit);
    if (!u) return NoSuchUnit;
    // Closing a unit does not leave its motors running unattended.
    for (Axis& a : u->axes) {
        a.waiting.reset();
        a.motion.stop();
    }
    u->open = false;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Start_Control(int16_t unit, int16_t axis, int16_t direction, int16_t mode,
                                            int32_t amount) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if ((direction != 0 && direction != 1) || (mode != 0 && mode != 1)) return BadValue;
    if (mode == 1 && (amount < 1 || amount > 16777215)) return BadValue;
    if (a->busy()) return Busy;
    const Drive d{direction, mode, mode == 0 ? 1 : amount};
    if (a->sync && u->holdSync)
        a->waiting = d;
    else
        a->begin(d);
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Start_Control_X(int16_t unit, int16_t axis, int16_t direction, int16_t mode,
                                              int32_t amount) {
    return Vandrix_Start_Control(unit, axis, direction, mode, amount);
}

TRELVO_EXPORT int16_t Vandrix_Stop_Control(int16_t unit, int16_t axis, int16_t stopMode) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (stopMode != 0 && stopMode != 1) return BadValue;
    a->waiting.reset();
    if (stopMode == 0)
        a->motion.stopNow();
    else
        a->motion.stop();
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Set_Exec(int16_t unit, int16_t axis, int16_t start, int16_t constant,
                                       int16_t rate, int16_t range) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (!inRegisterRange(start) || !inRegisterRange(constant) || !inRegisterRange(rate) ||
        !inRegisterRange(range))
        return BadValue;
    a->start = start;
    a->constant = constant;
    a->rate = rate;
    a->range = range;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Set_Exec_X(int16_t unit, int16_t axis, int16_t start, int16_t constant,
                                         int16_t rate, int16_t range) {
    return Vandrix_Set_Exec(unit, axis, start, constant, rate, range);
}

TRELVO_EXPORT int16_t Vandrix_Get_UhdStatus(int16_t unit, int16_t axis, int16_t* start, int16_t* constant,
                                            int16_t* rate, int16_t* range) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (!start || !constant || !rate || !range) return BadValue;
    *start = a->start;
    *constant = a->constant;
    *rate = a->rate;
    *range = a->range;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Get_AddrCounter(int16_t unit, int16_t axis, int32_t* counter) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (!counter) return BadValue;
    *counter = static_cast<int32_t>(a->motion.mechanicalPosition() + a->offset);
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Set_AddrCounter(int16_t unit, int16_t axis, int32_t value) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (a->busy()) return Busy;
    a->offset = value - a->motion.mechanicalPosition();
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Get_LimitStatus(int16_t unit, int16_t axis, int16_t* word) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (!word) return BadValue;
    *word = static_cast<int16_t>((a->limitMode & 0x3FF) | (a->busy() ? 0x1000 : 0));
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Set_Limitmode(int16_t unit, int16_t axis, int16_t word) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    a->limitMode = static_cast<int16_t>(word & 0x3FF);
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Get_Status(int16_t unit, int16_t axis, int16_t* word) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (!word) return BadValue;
    const std::int64_t at = a->motion.mechanicalPosition();
    int16_t w = 0x7;
    if (at >= kTravelEnd) w &= ~0x1;
    if (at <= -kTravelEnd) w &= ~0x2;
    if (at >= kHomeSensor - kHomeSensorWidth && at <= kHomeSensor + kHomeSensorWidth) w &= ~0x4;
    *word = w;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Sel_Pout(int16_t unit, int16_t axis, int16_t pulseType) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    return pulseType == 0 || pulseType == 1 ? Ok : BadValue;
}

TRELVO_EXPORT int16_t Vandrix_Sel_Encoder(int16_t unit, int16_t axis, int16_t used, int16_t mode) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    return (used == 0 || used == 1) && mode >= 0 && mode <= 3 ? Ok : BadValue;
}

TRELVO_EXPORT int16_t Vandrix_Set_Slowdown(int16_t unit, int16_t axis, int16_t, int16_t) {
    Axis* a = nullptr;
    return find(unit, axis, a);
}

TRELVO_EXPORT int16_t Vandrix_Hold_Off(int16_t unit, int16_t axis, int16_t flag) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    if (flag != 0 && flag != 1) return BadValue;
    a->hold = flag == 0;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Set_Sync(int16_t unit, int16_t axis, int16_t on) {
    Axis* a = nullptr;
    if (const int16_t c = find(unit, axis, a)) return c;
    a->sync = on != 0;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Set_Unit(int16_t unit, int16_t hold) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    u->holdSync = hold != 0;
    if (!u->holdSync) {
        // Both waiting drives start on the same instant of the clock.
        for (Axis& a : u->axes) {
            if (!a.waiting) continue;
            const Drive d = *a.waiting;
            a.waiting.reset();
            a.begin(d);
        }
    }
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Step_Exchange(int16_t unit, int16_t bits) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    u->stepSwitch = static_cast<int16_t>((u->stepSwitch & 0x10) | (bits & 0xF));
    ++u->outputWrites;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Switch_Exchange(int16_t unit, int16_t on) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    u->stepSwitch = static_cast<int16_t>((u->stepSwitch & 0xF) | (on ? 0x10 : 0));
    ++u->outputWrites;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Get_StepSwitch(int16_t unit, int16_t* word) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    if (!word) return BadValue;
    *word = u->stepSwitch;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Trig_DataSet(int16_t unit, int32_t interval) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    if (interval < 1 || interval > 65535) return BadValue;
    u->triggerInterval = interval;
    return Ok;
}

TRELVO_EXPORT int16_t Vandrix_Trig_Select(int16_t unit, int16_t channel, int16_t enable, int16_t source) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    if (channel != 0 && channel != 1) return BadValue;
    u->triggerChannel = channel;
    u->triggerEnable = enable;
    u->triggerSource = source;
    return Ok;
}

// The test build leaves this routine out to make a driver that lacks one.
#ifndef TRELVO_RZ60SIM_WITHOUT_TRIG_OUT
TRELVO_EXPORT int16_t Vandrix_Trig_Out(int16_t unit) {
    Unit* u = nullptr;
    if (const int16_t c = find(unit, u)) return c;
    ++u->triggers;
    return Ok;
}
#endif

// ---- for tests only: not part of the driver interface ----

// Trigger pulses sent on the unit since power-on (or the last reset).
TRELVO_EXPORT int32_t TrelvoRz60Sim_TriggerCount(int16_t unit) {
    Unit* u = unitAt(unit);
    return u ? u->triggers : -1;
}

// Writes of the STEP and SWITCH outputs since power-on.
TRELVO_EXPORT int32_t TrelvoRz60Sim_OutputWrites(int16_t unit) {
    Unit* u = unitAt(unit);
    return u ? u->outputWrites : -1;
}

// 1 while the axis's motor is held, 0 released, −1 for no such axis.
TRELVO_EXPORT int16_t TrelvoRz60Sim_Held(int16_t unit, int16_t axis) {
    Unit* u = unitAt(unit);
    if (!u || axis < 0 || axis > 1) return -1;
    return u->axes[static_cast<size_t>(axis)].hold ? 1 : 0;
}

// The trigger settings: interval, channel, enable and source.
TRELVO_EXPORT int16_t TrelvoRz60Sim_TriggerSettings(int16_t unit, int32_t* interval, int16_t* channel,
                                                    int16_t* enable, int16_t* source) {
    Unit* u = unitAt(unit);
    if (!u || !interval || !channel || !enable || !source) return NoSuchUnit;
    *interval = u->triggerInterval;
    *channel = u->triggerChannel;
    *enable = u->triggerEnable;
    *source = u->triggerSource;
    return Ok;
}

// How long the axis's last drive was planned to take at its speed registers, in seconds of
// unscaled time (a continuous drive: up to the travel end); −1 for no such axis.
TRELVO_EXPORT double TrelvoRz60Sim_LastDriveSeconds(int16_t unit, int16_t axis) {
    Unit* u = unitAt(unit);
    if (!u || axis < 0 || axis > 1) return -1;
    return u->axes[static_cast<size_t>(axis)].lastDriveSeconds;
}

// Puts every unit back to power-on: closed, at rest at the middle of its travel.
TRELVO_EXPORT void TrelvoRz60Sim_Reset() {
    for (auto& u : units())
        u.reset();
}
