#pragma once

#include "MemorySwitches.h"
#include "MotionAxis.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo::sim {

enum class ControllerModel { Rz80, Rz40 };

// What a simulated controller is set up with at power-on.
struct ControllerSetup {
    ControllerModel model = ControllerModel::Rz80;
    double timeScale = 1.0;
    std::array<std::int64_t, 2> homeSwitch{0, 0};
    std::optional<std::pair<std::int64_t, std::int64_t>> travelLimits; // min, max, both axes
    int inputs = 0;
};

// The command interpreter of one two-axis controller: takes one command line at a time (without
// its line end) and gives back the reply, if the command has one. Knows nothing of ports, line
// ends or wire timing; the motion itself is the axes' business.
//
// Commands it does not know, or whose numbers are out of range, are ignored without a reply, as
// the real controllers do.
class SimController {
public:
    struct Reply {
        std::string text;
        bool endsWithSub = false; // memory-switch replies end with SUB (0x1A) instead of a line end
    };

    SimController(const IMotionClock& clock, const ControllerSetup& setup);

    std::optional<Reply> command(std::string_view line);
    // After "F:MD" or "F:M<n>D" the controller takes a data block that ends with SUB.
    bool expectsData() const { return mDataFor != DataFor::None; }
    // The data block, without its SUB.
    void data(std::string_view block);

    ControllerModel model() const { return mSetup.model; }
    MotionAxis& axis(int number) { return mAxes[number == 2 ? 1 : 0]; }
    const MotionAxis& axis(int number) const { return mAxes[number == 2 ? 1 : 0]; }
    bool anyAxisMoving() const;
    const MemorySwitches& memorySwitches() const { return mSwitches; }
    int inputs() const { return mInputs; }
    int outputs() const { return mOutputs; }
    bool hold(int number) const { return mHold[number == 2 ? 1 : 0]; }
    int divisionCount(int number) const { return mDivision[number == 2 ? 1 : 0]; }
    // Trigger pulses sent with "T:M", and pulses sent every pitch while a trigger axis moves.
    std::int64_t manualTriggers() const { return mManualTriggers; }
    std::int64_t pitchTriggers() const;

    // The 27-character position reply.
    std::string positionReply() const;
    // The reply of the simulator's own status query "@?:".
    std::string statusReply() const;

private:
    enum class DataFor { None, Table, One };
    struct Pending {
        bool absolute = false;
        std::array<std::optional<std::int64_t>, 2> value;
    };

    std::optional<Reply> commonCommand(std::string_view line);
    std::optional<Reply> rz80Command(std::string_view line);
    std::optional<Reply> rz40Command(std::string_view line);
    std::optional<Reply> simCommand(std::string_view line);
    void setUpMove(std::string_view args, bool absolute);
    void homeCommand(std::string_view args);
    void speedCommand(std::string_view args);
    void foldTrigger();
    char axisLetter(int number) const;

    ControllerSetup mSetup;
    std::array<MotionAxis, 2> mAxes;
    Pending mPending;
    MemorySwitches mSwitches;
    DataFor mDataFor = DataFor::None;
    int mDataSwitch = 0;
    int mInputs = 0;
    int mOutputs = 0;
    std::array<bool, 2> mHold{true, true};
    std::array<int, 2> mDivision{10, 10};
    bool mTriggerOn = false;
    int mTriggerAxis = 1;
    std::int64_t mTriggerPitch = 0;
    std::int64_t mTriggerFrom = 0;     // the trigger axis's travelled pulses when it was switched on
    std::int64_t mPitchTriggersDone = 0; // pulses of earlier trigger settings
    std::int64_t mManualTriggers = 0;
};

} // namespace trelvo::sim
