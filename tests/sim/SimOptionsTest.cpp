/*
 * Checks how a list of command-line arguments becomes simulator options, and how a simulated
 * serial wire paces characters. parseSimOptions takes the arguments and an error string. It
 * returns an empty optional with a non-empty error for anything it refuses. The parsed options
 * also feed sessionSetup() and controllerSetup(), and the tests compare those against the parsed
 * fields. WireLine, built from a baud rate, turns a send time into an arrival time, queueing each
 * character behind the one before; baud 0 turns this off and passes times through unchanged.
 */
#include "sim/SimOptions.h"
#include "sim/WireLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using trelvo::sim::ControllerModel;
using trelvo::sim::parseSimOptions;
using trelvo::sim::SimFault;
using trelvo::sim::WireLine;

namespace {

using Args = std::vector<std::string>;

// Mixes the "--name value" and "--name=value" spellings, including values that start with a minus,
// such as "-5,7" after "--home=" and "-100,100" after "--limits", which must be read as values and
// not as options.
TEST(SimOptions, Parse_readsEveryOptionInBothSpellings) {
    std::string error;
    const auto o = parseSimOptions(Args{"--model",
                                        "rz40",
                                        "--link=/tmp/x/ttySIM0",
                                        "--delimiter",
                                        "lf",
                                        "--time-scale=250.5",
                                        "--baud",
                                        "9600",
                                        "--log",
                                        "/tmp/x/log",
                                        "--home=-5,7",
                                        "--limits",
                                        "-100,100",
                                        "--inputs",
                                        "255",
                                        "--fault=garbage",
                                        "--hangup-after",
                                        "3",
                                        "--seed",
                                        "42",
                                        "--fault-after=4",
                                        "--fault-for",
                                        "6",
                                        "--late-reply",
                                        "5,2500"},
                                   &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->model, ControllerModel::Rz40);
    EXPECT_EQ(o->link, "/tmp/x/ttySIM0");
    // "lf" gives a lone line feed, while the defaults test shows CR LF when no delimiter is given.
    EXPECT_EQ(o->delimiter, "\n");
    EXPECT_DOUBLE_EQ(o->timeScale, 250.5);
    EXPECT_EQ(o->baud, 9600);
    EXPECT_EQ(o->logPath, "/tmp/x/log");
    EXPECT_EQ(o->home[0], -5);
    EXPECT_EQ(o->home[1], 7);
    ASSERT_TRUE(o->limits.has_value());
    EXPECT_EQ(o->limits->first, -100);
    EXPECT_EQ(o->limits->second, 100);
    EXPECT_EQ(o->inputs, 255);
    EXPECT_EQ(o->fault, SimFault::Garbage);
    EXPECT_EQ(o->hangUpAfter, 3);
    EXPECT_EQ(o->seed, 42u);
    // fault-after, fault-for and late-reply are checked only through the session setup, which also
    // carries the delimiter.
    EXPECT_EQ(o->sessionSetup().faultAfter, 4);
    EXPECT_EQ(o->sessionSetup().faultFor, 6);
    ASSERT_TRUE(o->sessionSetup().lateReply.has_value());
    EXPECT_EQ(o->sessionSetup().lateReply->first, 5);
    EXPECT_EQ(o->sessionSetup().lateReply->second, 2500);
    // The travel limits reach the controller setup unchanged.
    EXPECT_EQ(o->controllerSetup().travelLimits, o->limits);
    EXPECT_EQ(o->sessionSetup().delimiter, "\n");
}

// Only model and link are required; the rest falls back to CR LF, time scale 1.0, baud 0 (no wire
// emulation), no limits, no fault and no hang-up.
TEST(SimOptions, Parse_defaults) {
    std::string error;
    const auto o = parseSimOptions(Args{"--model", "rz80", "--link", "L"}, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->model, ControllerModel::Rz80);
    EXPECT_EQ(o->delimiter, "\r\n");
    EXPECT_EQ(o->timeScale, 1.0);
    EXPECT_EQ(o->baud, 0);
    EXPECT_FALSE(o->limits.has_value());
    EXPECT_EQ(o->fault, SimFault::None);
    EXPECT_FALSE(o->hangUpAfter.has_value());
}

// Each entry is one refused case: a missing required option, an unknown model, a malformed or
// out-of-range number, reversed limits, an unknown fault or option, or an option with no value.
TEST(SimOptions, Parse_refusesWhatItCannotUse) {
    const Args base{"--model", "rz80", "--link", "L"};
    const Args bad[] = {
        {"--link", "L"},          {"--model", "rz80"},   {"--model", "rz60", "--link", "L"},
        {"--delimiter", "crcr"},  {"--time-scale", "0"}, {"--time-scale", "-2"},
        {"--time-scale", "fast"}, {"--baud", "0"},       {"--baud", "96OO"},
        {"--home", "5"},          {"--home", "5,x"},     {"--limits", "10,-10"},
        {"--inputs", "256"},      {"--fault", "slow"},   {"--hangup-after", "0"},
        {"--fault-after", "-1"},  {"--fault-for", "0"},  {"--late-reply", "3"}, {"--late-reply", "0,100"},
        {"--late-reply", "3,-1"}, {"--frobnicate", "1"}, {"--baud"},
    };
    for (const auto& extra : bad) {
        // The entries that are only "--link L" or only "--model rz80" stand alone to test a
        // missing required option; every other entry is appended to the valid base, so only the
        // extra part can fail. For example, {"--baud","0"} becomes model rz80, link L, baud 0.
        Args args = extra.size() == 2 && (extra[0] == "--link" || extra[0] == "--model") ? extra : base;
        if (args != extra) args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        // args.back() names the refused value in a failure message, such as "0" for the baud case.
        EXPECT_FALSE(parseSimOptions(args, &error).has_value()) << args.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(WireLine, CharactersTakeTenBitTimesAndQueueBehindEachOther) {
    using namespace std::chrono;
    const trelvo::sim::MotionTime t0{hours(1)};
    WireLine line(9600);
    ASSERT_TRUE(line.emulated());
    // Ten bit times per character: 10 × 1000 / 9600 ≈ 1.0417 ms.
    const double ms = 1000.0 * 10 / 9600; // 1.0417 ms a character
    EXPECT_NEAR(trelvo::sim::toSeconds(line.pass(t0) - t0) * 1000, ms, 1e-5);
    // Same send time as the first call: the line is still busy with the first character, so this
    // one arrives two character times after t0.
    EXPECT_NEAR(trelvo::sim::toSeconds(line.pass(t0) - t0) * 1000, 2 * ms, 1e-5) << "waits for the one before";
    // After the line has been idle a character takes one character time again.
    const auto later = t0 + seconds(1);
    EXPECT_NEAR(trelvo::sim::toSeconds(line.pass(later) - later) * 1000, ms, 1e-5);
    // Baud 0 is not emulated, so pass returns the send time unchanged.
    EXPECT_FALSE(WireLine(0).emulated());
    EXPECT_EQ(WireLine(0).pass(t0), t0);
}

} // namespace
