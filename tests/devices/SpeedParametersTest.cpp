// The USB controller's speed registers and the speeds operators think in, both ways.
#include "devices/usb/SpeedParameters.h"

#include <gtest/gtest.h>

namespace {

using namespace SpeedParameters;

// Groups the four register values so a whole conversion result can be compared in one EXPECT_EQ;
// the defaulted == compares them field by field.
struct Registers {
    qint16 start, constant, rate, range;
    bool operator==(const Registers&) const = default;
};

// Lets gtest and SCOPED_TRACE print a register set as a tuple when a case fails.
std::ostream& operator<<(std::ostream& os, const Registers& r) {
    return os << "(" << r.start << ", " << r.constant << ", " << r.rate << ", " << r.range << ")";
}

TEST(SpeedParameters, RegistersToSpeeds_andBack) {
    const struct {
        Registers registers;
        qint32 S, F, R;
        // In the first case, rate 227 comes back as 228 while start, constant and range come back
        // unchanged.
        Registers back; // converting S, F, R back is not always exact
    } cases[] = {
        {{200, 2000, 227, 50}, 2000, 20000, 200, {200, 2000, 228, 50}},
        {{1000, 5000, 51, 500}, 1000, 5000, 100, {1000, 5000, 51, 500}},
        {{8190, 8190, 1, 5000}, 819, 819, 0, {8190, 8190, 1, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registers);
        // Starting the outputs at -1 makes any output the call leaves unwritten fail the
        // expectations below.
        qint32 S = -1, F = -1, R = -1;
        QString err;
        // In the first case, start 200 and constant 2000 at range 50 give S 2000 and F 20000, ten
        // times the registers.
        ASSERT_TRUE(CalcRealSpeed(c.registers.start, c.registers.constant, c.registers.rate, c.registers.range, S, F, R, &err))
            << err.toStdString();
        EXPECT_EQ(S, c.S);
        EXPECT_EQ(F, c.F);
        EXPECT_EQ(R, c.R);
        Registers back{-1, -1, -1, -1};
        // Feeds the speeds just computed back in, so each case checks the round trip rather than
        // two separate tables.
        ASSERT_TRUE(CalcSpeedParamFromSFR(S, F, R, back.start, back.constant, back.rate, back.range, &err)) << err.toStdString();
        EXPECT_EQ(back, c.back);
    }
    // Halves go to the even neighbour: 0.5 pulses per second is 0, 1.5 is 2.
    {
        qint32 S = -1, F = -1, R = -1;
        ASSERT_TRUE(CalcRealSpeed(1, 3, 1, 1000, S, F, R, nullptr));
        EXPECT_EQ(S, 0);
        EXPECT_EQ(F, 2);
        Registers r{};
        // 100000 pulses/s does not fit at range 50 (10000 is over 8191), so range 5 is chosen; at
        // that range 250 becomes 2.5, which rounds to even, giving 2.
        ASSERT_TRUE(CalcSpeedParamFromSFR(250, 100000, 100, r.start, r.constant, r.rate, r.range, nullptr));
        EXPECT_EQ(r.range, 5);
        EXPECT_EQ(r.start, 2); // 2.5
    }
    // A constant below the start gives a negative time, unchecked.
    qint32 S = 0, F = 0, R = 0;
    ASSERT_TRUE(CalcRealSpeed(2000, 200, 227, 50, S, F, R, nullptr));
    // These are the first case's registers with start and constant swapped, and R comes out as
    // -200 instead of 200.
    EXPECT_EQ(R, -200);
}

// The range is the largest of 5000, 500, 50, 5 and 1 at which F still fits the constant register:
// 819 fits at 5000 as 8190, but 820 would be 8200, so it gets 500; 8192 would be 8192 at 500, so
// it drops to 50 and becomes 819.
TEST(SpeedParameters, SpeedsToRegisters_rangeFollowsTheTopSpeed) {
    const struct {
        qint32 S, F, R;
        Registers expected;
    } cases[] = {
        {1000, 1000, 0, {1000, 1000, 1, 500}}, // S = F: rate 1 whatever R says
        {819, 819, 0, {8190, 8190, 1, 5000}},
        {820, 820, 0, {820, 820, 1, 500}},
        {8192, 8192, 5, {819, 819, 1, 50}},
        {81911, 81911, 5, {819, 819, 1, 5}},
        {819101, 819101, 5, {1638, 1638, 1, 1}},
        // Ratio 8109.9 passes and chooses range 1; the start register rounds to 0 (refused later,
        // when it reaches the controller).
        {101, 819101, 100, {0, 1638, 125, 1}},
        // A rate that rounds to 0 becomes 1.
        {1000, 8000, 1, {1000, 8000, 1, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << " " << c.F << " " << c.R);
        // The -1 sentinels show which outputs the call actually wrote.
        Registers r{-1, -1, -1, -1};
        QString err;
        ASSERT_TRUE(CalcSpeedParamFromSFR(c.S, c.F, c.R, r.start, r.constant, r.rate, r.range, &err)) << err.toStdString();
        EXPECT_EQ(r, c.expected);
    }
}

// Each refusal is checked for its exact message and for which outputs it left alone.
TEST(SpeedParameters, RefusedValues_sayWhyAndLeaveTheOutputsNotReached) {
    const QString rangeF = QStringLiteral("定速(F)は、1～4,095,500の範囲でなければなりません。");
    const QString rangeS = QStringLiteral("初速(S)は、1～4,095,500の範囲でなければなりません。");
    const QString order = QStringLiteral("初速(S) <= 定速(F) でなければなりません。");
    const QString rangeR = QStringLiteral("加速時間(R)は、0～32,756の範囲でなければなりません。");
    const QString zeroR = QStringLiteral("加速時間(R)を0に設定できるのは、初速(S) = 定速(F) の場合だけです。");
    const QString ratio = QStringLiteral("定速(F)/初速(S) の値は、1～8,191の範囲でなければなりません。");
    const QString rateMax = QStringLiteral("算出した加減速レート(Rate)が上限値 8,191を超えます。"
                                           "加速時間(R)を短くするか、初速(S)と定速(F)の差を大きくしてください。");
    const struct {
        qint32 S, F, R;
        QString message;
        bool registersReached; // range, start and constant were computed before the failure
    } cases[] = {
        {1, 0, 0, rangeF, false},
        {1, 4095501, 0, rangeF, false},
        {0, 100, 0, rangeS, false},
        {2000, 1000, 99999, order, false}, // the order is checked before R
        {1000, 2000, -1, rangeR, false},
        {1000, 2000, 32757, rangeR, false},
        {1000, 2000, 0, zeroR, false},
        {1, 8192, 100, ratio, false},
        {1000, 1001, 4, rateMax, true}, // rate 8192
        {1000, 1001, 15, rateMax, true},
        {1000, 1001, 16, QStringLiteral("[CUHD18_CalcSpeedParamFromSFR] 6:オーバーフローしました。"), true}, // 32768
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << " " << c.F << " " << c.R);
        // The -7 sentinel is never a value the conversion writes, so an untouched output keeps it.
        Registers r{-7, -7, -7, -7};
        QString err;
        EXPECT_FALSE(CalcSpeedParamFromSFR(c.S, c.F, c.R, r.start, r.constant, r.rate, r.range, &err));
        EXPECT_EQ(err, c.message);
        // The rate is never written when the call fails, not even when the failure comes from the
        // rate itself.
        EXPECT_EQ(r.rate, -7);
        // Only the rate-limit and overflow cases get far enough to write the range.
        EXPECT_EQ(r.range == -7, !c.registersReached);
    }

    // Each register must lie in 1 to 8191. They are checked in the order start, constant, rate,
    // range, and the all-zero case reports only the first of these.
    const struct {
        Registers registers;
        QString message;
    } registerCases[] = {
        {{0, 10, 10, 10}, QStringLiteral("初速値の設定可能範囲1～8191を超えています。")},
        {{10, 8192, 10, 10}, QStringLiteral("定速値の設定可能範囲1～8191を超えています。")},
        {{10, 10, -1, 10}, QStringLiteral("加減速レートの設定可能範囲1～8191を超えています。")},
        {{10, 10, 10, 0}, QStringLiteral("周波数レンジの設定可能範囲1～8191を超えています。")},
        {{0, 0, 0, 0}, QStringLiteral("初速値の設定可能範囲1～8191を超えています。")}, // the first failing check
    };
    for (const auto& c : registerCases) {
        SCOPED_TRACE(testing::Message() << c.registers);
        qint32 S = -7, F = -7, R = -7;
        QString err;
        EXPECT_FALSE(CalcRealSpeed(c.registers.start, c.registers.constant, c.registers.rate, c.registers.range, S, F, R, &err));
        EXPECT_EQ(err, c.message);
        // On a refused register set, S and R keep their sentinels.
        EXPECT_EQ(S, -7);
        EXPECT_EQ(R, -7);
    }
}

} // namespace
