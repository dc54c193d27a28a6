/*
 * Turns the simulator's command-line arguments into a SimOptions and splits that into the setups
 * the controller and the session take. parseSimOptions walks the arguments once, accepting "--name
 * value" or "--name=value". It checks each value against its range with toInteger and toPair and
 * stops at the first bad one with an error text. --model and --link are required unless help was
 * asked for. controllerSetup and sessionSetup copy the parsed fields, and sessionSetup is where
 * "--fault-after signal" becomes an armed fault.
 */
#include "SimOptions.h"

#include <limits>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace trelvo::sim {

namespace {

// Accepts only a whole base-10 number, such as "-12", and rejects "12x", "12 " and values out of
// range for long long.
std::optional<long long> toInteger(const std::string& s) {
    // strtoll on an empty string returns 0 with end already at the terminator, so without this
    // check "" would pass as 0.
    if (s.empty()) return std::nullopt;
    // strtoll sets errno only on overflow, so a stale errno left from an earlier call would
    // otherwise reject a valid number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
}

// Splits at the first comma, so "3,4" gives (3,4) and "-5,10" gives (-5,10). "3,4,5" fails because
// "4,5" is not a number, and a value with no comma gives nothing.
std::optional<std::pair<long long, long long>> toPair(const std::string& s) {
    const std::size_t comma = s.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto a = toInteger(s.substr(0, comma));
    const auto b = toInteger(s.substr(comma + 1));
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

} // namespace

ControllerSetup SimOptions::controllerSetup() const {
    ControllerSetup s;
    s.model = model;
    s.timeScale = timeScale;
    s.homeSwitch = home;
    s.travelLimits = limits;
    s.inputs = inputs;
    return s;
}

// The fault window here is later compared against the session's command count, which starts at 1
// for the first command.
SessionSetup SimOptions::sessionSetup() const {
    SessionSetup s;
    s.delimiter = delimiter;
    s.fault = fault;
    s.hangUpAfter = hangUpAfter;
    // Armed: nothing is touched before the signal.
    s.faultAfter = faultAfterSignal ? std::numeric_limits<int>::max() : faultAfter;
    s.faultFor = faultFor;
    s.lateReply = lateReply;
    s.seed = seed;
    return s;
}

std::string simUsage() {
    return "usage: trelvo-sim --model rz80|rz40 --link PATH [options]\n"
           "  --delimiter crlf|cr|lf   line end of replies (default crlf); commands may end with any\n"
           "  --time-scale X           motion runs X times faster than real time (default 1)\n"
           "  --baud N                 emulate the wire time of N baud (10 bits a character)\n"
           "  --log FILE               traffic log\n"
           "  --home X,Y               home switch positions of axes 1 and 2, pulses (default 0,0)\n"
           "  --limits MIN,MAX         soft travel ends of both axes, pulses\n"
           "  --inputs N               input port value at start, 0..255\n"
           "  --fault no-reply|garbage|no-delimiter\n"
           "  --fault-after N          the fault touches only the replies to commands after the N-th\n"
           "  --fault-after signal     ... after the simulator got SIGUSR1\n"
           "  --fault-for N            ... and only the next N of them (a passing burst)\n"
           "  --late-reply N,MS        the reply to the N-th command comes MS milliseconds late\n"
           "  --hangup-after N         drop the line after N commands and exit\n"
           "  --seed N                 seed of the garbage fault\n"
           "  --meter-link PATH        also play an instrument on a second pseudo-terminal\n"
           "  --meter-tcp PORT         also play it on 127.0.0.1:PORT (0: any free port, printed)\n"
           "  --meter-field X0,Y0,SIGMA,AMPLITUDE[,OFFSET[,NOISE]]\n"
           "                           its reading: a Gaussian spot over the axes' counts, pulses\n"
           "  --meter-channels N       values per reading, 1..3 (reading, noise-free field, count)\n"
           "  --meter-fault no-reply|garbage|hangup\n"
           "  --meter-fault-after N    the fault touches only readings after the N-th\n"
           "  --meter-fault-for N      ... and only the next N of them\n"
           "Own commands for tests: @I:n sets the input ports, @?: answers a status line.\n";
}

// Options are applied left to right, so a repeated option keeps its last value. error must point
// somewhere, because it is written unconditionally on every failure, and it is left untouched on
// success.
std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string* error) {
    SimOptions o;
    bool haveModel = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // The name is split off only when the argument starts with "--" and holds an '='. It
        // splits at the first '=', so "--home=1,2" gives name "--home" and value "1,2", while
        // "-h=x" stays whole and is rejected as unknown.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // Help takes no value, and parsing goes on, so a later bad option still fails the whole
        // call.
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        // Otherwise the next argument is the value whatever it looks like, so "--link --model"
        // takes "--model" as the link path.
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        const auto bad = [&] {
            *error = "bad value for " + name + ": " + value;
            return std::nullopt;
        };
        if (name == "--model") {
            if (value == "rz80") o.model = ControllerModel::Rz80;
            else if (value == "rz40") o.model = ControllerModel::Rz40;
            else return bad();
            // Tracked separately because the model field already holds a default, which cannot
            // tell whether --model was given.
            haveModel = true;
        } else if (name == "--link") {
            if (value.empty()) return bad();
            o.link = value;
        } else if (name == "--delimiter") {
            if (value == "crlf") o.delimiter = "\r\n";
            else if (value == "cr") o.delimiter = "\r";
            else if (value == "lf") o.delimiter = "\n";
            else return bad();
        } else if (name == "--time-scale") {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // The empty check is needed because strtod, like strtoll, accepts "" as 0. NaN,
            // infinity, zero and negatives are rejected, while "0.5" runs motion at half speed.
            if (value.empty() || *end != '\0' || !std::isfinite(v) || v <= 0) return bad();
            o.timeScale = v;
        } else if (name == "--baud") {
            const auto v = toInteger(value);
            // The default of 0, meaning no wire emulation, cannot be given here, since the range
            // starts at 1.
            if (!v || *v < 1 || *v > 10'000'000) return bad();
            o.baud = static_cast<int>(*v);
        } else if (name == "--log") {
            if (value.empty()) return bad();
            o.logPath = value;
        } else if (name == "--home") {
            const auto v = toPair(value);
            if (!v) return bad();
            o.home = {v->first, v->second};
        } else if (name == "--limits") {
            const auto v = toPair(value);
            // The minimum may equal the maximum, so "5,5" pins both axes to one position, but
            // "10,5" is refused.
            if (!v || v->first > v->second) return bad();
            o.limits = std::pair<std::int64_t, std::int64_t>(v->first, v->second);
        } else if (name == "--inputs") {
            const auto v = toInteger(value);
            // The value must fit one byte of the input port.
            if (!v || *v < 0 || *v > 255) return bad();
            o.inputs = static_cast<int>(*v);
        } else if (name == "--fault") {
            if (value == "no-reply") o.fault = SimFault::NoReply;
            else if (value == "garbage") o.fault = SimFault::Garbage;
            else if (value == "no-delimiter") o.fault = SimFault::NoDelimiter;
            else return bad();
        } else if (name == "--hangup-after") {
            const auto v = toInteger(value);
            // At least one command is always taken before the line drops.
            if (!v || *v < 1 || *v > 1'000'000'000) return bad();
            o.hangUpAfter = static_cast<int>(*v);
        } else if (name == "--fault-after" && value == "signal") {
            o.faultAfterSignal = true;
        } else if (name == "--fault-after") {
            const auto v = toInteger(value);
            // 0 is allowed and means the fault covers replies from the first command on.
            if (!v || *v < 0 || *v > 1'000'000'000) return bad();
            o.faultAfter = static_cast<int>(*v);
        } else if (name == "--fault-for") {
            const auto v = toInteger(value);
            // At least 1, because 0 in faultFor already stands for an unbounded fault.
            if (!v || *v < 1 || *v > 1'000'000'000) return bad();
            o.faultFor = static_cast<int>(*v);
        } else if (name == "--late-reply") {
            const auto v = toPair(value);
            // The command index counts from 1 and the delay ranges from 0 to 3,600,000 ms, which
            // is one hour.
            if (!v || v->first < 1 || v->first > 1'000'000'000 || v->second < 0 || v->second > 3'600'000)
                return bad();
            o.lateReply = std::make_pair(static_cast<int>(v->first), static_cast<int>(v->second));
        } else if (name == "--meter-link") {
            if (value.empty()) return bad();
            o.meterLink = value;
        } else if (name == "--meter-tcp") {
            const auto v = toInteger(value);
            // 0 is accepted and asks for any free port.
            if (!v || *v < 0 || *v > 65535) return bad();
            o.meterTcp = static_cast<int>(*v);
        } else if (name == "--meter-field") {
            std::vector<double> f;
            std::size_t from = 0;
            // Each comma-separated part must be a finite number, so an empty part, as in "1,,2" or
            // a trailing comma, fails.
            for (;;) {
                const std::size_t comma = value.find(',', from);
                const std::string part = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                char* end = nullptr;
                const double v = std::strtod(part.c_str(), &end);
                if (part.empty() || *end != '\0' || !std::isfinite(v)) return bad();
                f.push_back(v);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            // Four to six values are needed, sigma must be positive and noise, when given,
            // non-negative. For example, "100,200,15,3" is a spot at 100,200 with sigma 15 and
            // amplitude 3, and offset and noise fall back to 0.
            if (f.size() < 4 || f.size() > 6 || f[2] <= 0 || (f.size() == 6 && f[5] < 0)) return bad();
            // The values go in the order the usage text lists them.
            o.meter.field = {f[0], f[1], f[2], f[3], f.size() > 4 ? f[4] : 0.0, f.size() > 5 ? f[5] : 0.0};
        } else if (name == "--meter-channels") {
            const auto v = toInteger(value);
            if (!v || *v < 1 || *v > 3) return bad();
            o.meter.channels = static_cast<int>(*v);
        } else if (name == "--meter-fault") {
            if (value == "no-reply") o.meter.fault = MeterFault::NoReply;
            else if (value == "garbage") o.meter.fault = MeterFault::Garbage;
            else if (value == "hangup") o.meter.fault = MeterFault::HangUp;
            else return bad();
        } else if (name == "--meter-fault-after") {
            const auto v = toInteger(value);
            if (!v || *v < 0 || *v > 1'000'000'000) return bad();
            o.meter.faultAfter = static_cast<int>(*v);
        } else if (name == "--meter-fault-for") {
            const auto v = toInteger(value);
            if (!v || *v < 1 || *v > 1'000'000'000) return bad();
            o.meter.faultFor = static_cast<int>(*v);
        } else if (name == "--seed") {
            const auto v = toInteger(value);
            // The range is that of a 32-bit unsigned value, so the cast keeps the number
            // unchanged.
            if (!v || *v < 0 || *v > 0xFFFFFFFFLL) return bad();
            o.seed = static_cast<unsigned>(*v);
            // One --seed drives both the controller's garbage junk and the meter's.
            o.meter.seed = o.seed;
        } else {
            *error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // With help, the required-option checks are skipped, so "--help" alone succeeds.
    if (o.help) return o;
    if (!haveModel) {
        *error = "--model is required";
        return std::nullopt;
    }
    // An empty --link value was already refused, so an empty link here means the option was never
    // given.
    if (o.link.empty()) {
        *error = "--link is required";
        return std::nullopt;
    }
    return o;
}

} // namespace trelvo::sim
