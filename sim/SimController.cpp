/*
 * Routes each command line through the controller state. Nothing is answered while a data block is
 * awaited, "@" lines go to the simulator's own commands, and every other line must start with an
 * operation letter and a colon. Commands both models share are tried first, then the model's own;
 * commonCommand also returns nothing for the commands it handles, so those lines reach the model
 * interpreter as well, which ignores letters it does not list. Moves are staged in mPending until
 * "G:" starts them, and pitch-trigger counts from earlier settings are carried in
 * mPitchTriggersDone.
 */
#include "SimController.h"

#include <algorithm>
#include <cstdio>

namespace trelvo::sim {

namespace {

// Reads the front of a command's arguments. Numbers are unsigned decimal digits (at most nine);
// a signed amount is "+P" or "-P" followed by digits.
class Cursor {
public:
    explicit Cursor(std::string_view text) : mText(text) {}
    bool atEnd() const { return mText.empty(); }
    bool take(std::string_view s) {
        if (mText.substr(0, s.size()) != s) return false;
        mText.remove_prefix(s.size());
        return true;
    }
    // Rejects more than nine digits without consuming them, so the value always fits; "123abc"
    // gives 123 and leaves "abc".
    std::optional<std::int64_t> number() {
        std::size_t n = 0;
        while (n < mText.size() && mText[n] >= '0' && mText[n] <= '9') ++n;
        if (n == 0 || n > 9) return std::nullopt;
        std::int64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (mText[i] - '0');
        mText.remove_prefix(n);
        return v;
    }
    std::optional<std::int64_t> signedAmount() {
        int sign;
        // "+P500" gives 500 and "-P500" gives -500; a bare "P500" gives nothing. The prefix stays
        // consumed even when no digits follow.
        if (take("+P")) sign = 1;
        else if (take("-P")) sign = -1;
        else return std::nullopt;
        const auto v = number();
        if (!v) return std::nullopt;
        return sign * *v;
    }
    // "1" or "2".
    std::optional<int> axis() {
        // Takes a single character, so "12" gives axis 1 and leaves "2".
        if (take("1")) return 1;
        if (take("2")) return 2;
        return std::nullopt;
    }

private:
    std::string_view mText;
};

SimController::Reply line(std::string text) { return {std::move(text), false}; }

std::string formatCount(std::int64_t v) {
    // Ten characters, right-aligned, sign included.
    v = std::clamp<std::int64_t>(v, -999'999'999, 9'999'999'999);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(v));
    return buf;
}

} // namespace

SimController::SimController(const IMotionClock& clock, const ControllerSetup& setup)
    : mSetup(setup), mAxes{MotionAxis(clock), MotionAxis(clock)}, mInputs(setup.inputs & 0xFF) {
    for (int i = 0; i < 2; ++i) {
        MotionAxis& a = mAxes[i];
        a.setTimeScale(setup.timeScale);
        a.setHomeSwitch(setup.homeSwitch[i]);
        if (setup.travelLimits) a.setTravelLimits(setup.travelLimits->first, setup.travelLimits->second);
        // Power-on speed: the origin return speed of the speed table.
        a.setSpeed(SpeedSetting{2000, 20000, 200});
    }
}

bool SimController::anyAxisMoving() const { return mAxes[0].isMoving() || mAxes[1].isMoving(); }

std::optional<SimController::Reply> SimController::command(std::string_view text) {
    if (mDataFor != DataFor::None) return std::nullopt; // the session hands data blocks to data()
    if (!text.empty() && text[0] == '@') return simCommand(text.substr(1));
    // A line without the colon in second place, such as "Q" or "QQ:", is ignored.
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    if (auto r = commonCommand(text)) return r;
    return mSetup.model == ControllerModel::Rz80 ? rz80Command(text) : rz40Command(text);
}

std::optional<SimController::Reply> SimController::commonCommand(std::string_view text) {
    const char op = text[0];
    const std::string_view args = text.substr(2);
    switch (op) {
    case '!':
        if (args.empty()) return line(anyAxisMoving() ? "B" : "R");
        break;
    case 'Q':
        if (args.empty()) return line(positionReply());
        break;
    case 'M':
        setUpMove(args, false);
        break;
    case 'A':
        setUpMove(args, true);
        break;
    case 'G':
        if (args.empty()) {
            for (int i = 0; i < 2; ++i) {
                const auto& v = mPending.value[i];
                // Only axes that have a staged value are started. The staged move is cleared
                // afterwards, so a second "G:" starts nothing.
                if (!v) continue;
                // An axis that is still moving ignores the start.
                if (mPending.absolute) mAxes[i].moveAbsolute(*v);
                else mAxes[i].moveRelative(*v);
            }
            mPending = Pending{};
        }
        break;
    case 'L':
        if (args == "E") {
            for (MotionAxis& a : mAxes) a.stopNow();
        } else if (args == "W") {
            for (MotionAxis& a : mAxes) a.stop();
        } else if (args == "1" || args == "2") {
            // '1' maps to axis 1 and '2' to axis 2; any other argument, or none, is ignored.
            axis(args[0] - '0').stop();
        }
        break;
    case 'R':
        // A moving axis keeps its count.
        if (args == "W") {
            for (MotionAxis& a : mAxes) a.resetCount();
        } else if (args == "1" || args == "2") {
            axis(args[0] - '0').resetCount();
        }
        break;
    case 'H':
        homeCommand(args);
        break;
    case 'D':
        speedCommand(args);
        break;
    case 'C':
        // Motor hold: axis, then 1 (on) or 0 (off).
        if (args.size() == 2 && (args[0] == '1' || args[0] == '2') && (args[1] == '0' || args[1] == '1'))
            mHold[args[0] - '1'] = args[1] == '1';
        break;
    default:
        return std::nullopt;
    }
    return std::nullopt;
}

void SimController::setUpMove(std::string_view args, bool absolute) {
    Cursor c(args);
    Pending p;
    p.absolute = absolute;
    // "W+P100-P200" stages both axes, and "1-P50" stages axis 1 only. On any parse error or
    // trailing text the method returns before mPending is touched, so an earlier staged move
    // survives. A valid line replaces the whole staged move: "M:1+P10" followed by "M:2+P20"
    // leaves only axis 2 staged.
    if (c.take("W")) {
        p.value[0] = c.signedAmount();
        p.value[1] = c.signedAmount();
        if (!p.value[0] || !p.value[1]) return;
    } else if (auto n = c.axis()) {
        p.value[*n - 1] = c.signedAmount();
        if (!p.value[*n - 1]) return;
    } else {
        return;
    }
    if (!c.atEnd()) return;
    mPending = p; // the next "G:" starts it
}

void SimController::homeCommand(std::string_view args) {
    using Dir = MotionAxis::HomeDirection;
    const bool rz80 = mSetup.model == ControllerModel::Rz80;
    // The reversed search is written "-" on the larger controller and "+" on the smaller one.
    const std::string_view reversed = rz80 ? "-" : "+";
    std::array<std::optional<Dir>, 2> dir;
    // Whole-controller forms: "W" homes both axes normally. On the smaller model "W+" reverses
    // both. On the larger model "W--" reverses both, "W-+" reverses axis 1 only and "W+-" reverses
    // axis 2 only.
    if (args == "W") {
        dir = {Dir::Normal, Dir::Normal};
    } else if (!rz80 && args == "W+") {
        dir = {Dir::Reversed, Dir::Reversed};
    } else if (rz80 && args == "W--") {
        dir = {Dir::Reversed, Dir::Reversed};
    } else if (rz80 && args == "W-+") {
        dir = {Dir::Reversed, Dir::Normal};
    } else if (rz80 && args == "W+-") {
        dir = {Dir::Normal, Dir::Reversed};
    } else {
        // Single-axis forms such as "1", or "1-" on the larger model and "1+" on the smaller one.
        // "W" followed by anything else fails here because W is not an axis digit.
        Cursor c(args);
        const auto n = c.axis();
        if (!n) return;
        if (c.atEnd()) dir[*n - 1] = Dir::Normal;
        else if (c.take(reversed) && c.atEnd()) dir[*n - 1] = Dir::Reversed;
        else return;
    }
    // Axes left without a direction are not homed.
    for (int i = 0; i < 2; ++i)
        if (dir[i]) mAxes[i].home(*dir[i]);
}

void SimController::speedCommand(std::string_view args) {
    // Parses axis, "S" start, "F" top and "R" ramp in that order, such as "1S500F5000R100"; any
    // step failing or trailing text drops the command.
    Cursor c(args);
    const auto n = c.axis();
    if (!n || !c.take("S")) return;
    const auto s = c.number();
    if (!s || !c.take("F")) return;
    const auto f = c.number();
    if (!f || !c.take("R")) return;
    const auto r = c.number();
    if (!r || !c.atEnd()) return;
    const std::int64_t top = mSetup.model == ControllerModel::Rz80 ? 500'000 : 20'000;
    // The ramp may be 0, and the start speed may not exceed the top speed. On the smaller model
    // "1S500F30000R100" is ignored because 30000 exceeds its 20000 limit.
    if (*s < 1 || *s > top || *f < 1 || *f > top || *r > 1000 || *s > *f) return;
    // Takes effect from the next motion.
    axis(*n).setSpeed(SpeedSetting{static_cast<double>(*s), static_cast<double>(*f), static_cast<double>(*r)});
}

std::optional<SimController::Reply> SimController::rz80Command(std::string_view text) {
    const char op = text[0];
    const std::string_view args = text.substr(2);
    switch (op) {
    case 'T':
        if (args == "S") {
            // Switching triggers off first folds the pulses counted so far, so pitchTriggers()
            // keeps its value.
            foldTrigger();
        } else if (args == "M") {
            ++mManualTriggers;
        } else if (Cursor p(args); p.take("P")) {
            const auto n = p.axis();
            if (!n || !p.take("P")) break;
            const auto pitch = p.number();
            if (!pitch || *pitch < 1 || *pitch > 65535 || !p.atEnd()) break;
            foldTrigger();
            mTriggerOn = true;
            mTriggerAxis = *n;
            mTriggerPitch = *pitch;
            mTriggerFrom = axis(*n).travelled();
        }
        break;
    case 'I':
        // The inputs are answered as plain decimal, for example "37".
        if (args.empty()) return line(std::to_string(mInputs));
        break;
    case 'O':
        if (Cursor c(args); auto v = c.number()) {
            if (*v <= 255 && c.atEnd()) mOutputs = static_cast<int>(*v);
        }
        break;
    case 'F': {
        // "F:MU" answers the whole switch list, and "F:MD" makes the next input a data block for
        // the whole list. "F:MI" resets the switches, and "F:M<n>U" / "F:M<n>D" read or write
        // switch n from 1 to kCount.
        if (args == "MU") return Reply{mSwitches.listText(), true};
        if (args == "MD") {
            mDataFor = DataFor::Table;
            break;
        }
        if (args == "MI") {
            mSwitches.reset();
            break;
        }
        Cursor one(args);
        if (!one.take("M")) break;
        const auto n = one.number();
        if (!n || *n < 1 || *n > MemorySwitches::kCount) break;
        // A failed take("U") consumes nothing, so the same text is then tried for "D".
        if (one.take("U") && one.atEnd()) return Reply{mSwitches.value(static_cast<int>(*n)), true};
        if (one.take("D") && one.atEnd()) {
            mDataFor = DataFor::One;
            mDataSwitch = static_cast<int>(*n);
        }
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

std::optional<SimController::Reply> SimController::rz40Command(std::string_view text) {
    Cursor c(text.substr(2));
    if (text[0] == 'S') {
        // Division count: "S:" axis count, e.g. S:110 (axis 1, count 10).
        const auto n = c.axis();
        const auto v = c.number();
        // Only counts 1, 2 and 10 are accepted. "S:12" sets axis 1 to 2, "S:21" sets axis 2 to 1,
        // and "S:13" is ignored. Every other letter on this model is ignored.
        if (n && v && c.atEnd() && (*v == 1 || *v == 2 || *v == 10)) mDivision[*n - 1] = static_cast<int>(*v);
    }
    return std::nullopt;
}

std::optional<SimController::Reply> SimController::simCommand(std::string_view text) {
    // The simulator's own commands, for tests: "@I:n" sets the input ports (0..255),
    // "@?:" answers one status line.
    Cursor c(text);
    if (c.take("I:")) {
        // Values over 255 or with trailing text leave the inputs unchanged.
        if (auto v = c.number(); v && *v <= 255 && c.atEnd()) mInputs = static_cast<int>(*v);
    } else if (c.take("?:") && c.atEnd()) {
        return line(statusReply());
    }
    return std::nullopt;
}

void SimController::data(std::string_view block) {
    std::string bare;
    // CR and LF are taken out of what withoutBlanks leaves, so a block split over lines is stored
    // as one string.
    for (char ch : withoutBlanks(block))
        if (ch != '\r' && ch != '\n') bare.push_back(ch);
    if (mDataFor == DataFor::Table) mSwitches.setListText(bare);
    else if (mDataFor == DataFor::One) mSwitches.setValue(mDataSwitch, bare);
    // Data mode ends after any block, even an empty one, so the next line is a command again.
    mDataFor = DataFor::None;
}

void SimController::foldTrigger() {
    // Adds the current setting's pulses to the total: with pitch 100 and 350 pulses travelled
    // since it was switched on, 3 are folded in.
    mPitchTriggersDone = pitchTriggers();
    mTriggerOn = false;
}

std::int64_t SimController::pitchTriggers() const {
    // The pitch check also keeps the division below from dividing by zero.
    if (!mTriggerOn || mTriggerPitch <= 0) return mPitchTriggersDone;
    // Integer division counts only whole pitches: with mTriggerFrom 1000, pitch 100 and 1250
    // travelled, this gives mPitchTriggersDone + 2.
    return mPitchTriggersDone + (axis(mTriggerAxis).travelled() - mTriggerFrom) / mTriggerPitch;
}

char SimController::axisLetter(int number) const {
    const MotionAxis& a = axis(number);
    // M while moving, L after a travel end, H after homing, otherwise K.
    if (a.isMoving()) return 'M';
    switch (a.lastStop()) {
    case MotionAxis::StopReason::TravelEnd: return 'L';
    case MotionAxis::StopReason::Home: return 'H';
    case MotionAxis::StopReason::None: break;
    }
    return 'K';
}

std::string SimController::positionReply() const {
    // Characters 1-10 axis 1's count, 11 ",", 12-21 axis 2's count, then ",", axis 1's letter,
    // ",", axis 2's letter, "," and the ready character at 27 (R ready, B busy).
    std::string r = formatCount(mAxes[0].count());
    // Counts 1234 and -5 on two idle axes give "      1234,        -5,K,K,R", 27 characters.
    r += ',';
    r += formatCount(mAxes[1].count());
    r += ',';
    r += axisLetter(1);
    r += ',';
    r += axisLetter(2);
    r += ',';
    r += anyAxisMoving() ? 'B' : 'R';
    return r;
}

std::string SimController::statusReply() const {
    // Speeds are shown truncated to whole numbers.
    const auto speed = [](const MotionAxis& a) {
        const SpeedSetting s = a.speed();
        return std::to_string(static_cast<long long>(s.start)) + "," + std::to_string(static_cast<long long>(s.top)) +
               "," + std::to_string(static_cast<long long>(s.rampMs));
    };
    // Space-separated key=value fields, such as "model=rz80 in=0 out=0 hold=1,1 div=10,10 trg=off
    // trgout=0 trgpitch=0 speed1=2000,20000,200 speed2=2000,20000,200".
    std::string r = mSetup.model == ControllerModel::Rz80 ? "model=rz80" : "model=rz40";
    r += " in=" + std::to_string(mInputs);
    r += " out=" + std::to_string(mOutputs);
    r += " hold=" + std::to_string(int(mHold[0])) + "," + std::to_string(int(mHold[1]));
    r += " div=" + std::to_string(mDivision[0]) + "," + std::to_string(mDivision[1]);
    r += mTriggerOn ? " trg=" + std::to_string(mTriggerAxis) + "," + std::to_string(mTriggerPitch) : std::string(" trg=off");
    r += " trgout=" + std::to_string(mManualTriggers);
    r += " trgpitch=" + std::to_string(pitchTriggers());
    r += " speed1=" + speed(mAxes[0]);
    r += " speed2=" + speed(mAxes[1]);
    return r;
}

} // namespace trelvo::sim
