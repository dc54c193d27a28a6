// The wait window's remaining time from the measured pace.
#include "app/RunPace.h"

#include <gtest/gtest.h>

namespace {

TEST(RunPace, RemainingTimeFollowsThePaceSinceTheFirstTelling) {
    struct Case {
        const char* what;
        int firstDone;
        qint64 firstMs;
        int done;
        qint64 ms;
        int total;
        std::optional<qint64> remaining;
    };
    const Case cases[] = {
        {"nothing finished yet", 0, 0, 0, 5000, 100, std::nullopt},
        {"10 of 100 in 2 s", 0, 0, 10, 2000, 100, 18000},
        // The preparation before the first point does not count in the pace.
        {"opened late", 0, 3000, 10, 5000, 100, 18000},
        // A resumed run: the points done before it took no time here.
        {"resumed at 50", 50, 0, 60, 1000, 100, 4000},
        {"finished", 0, 0, 100, 9000, 100, 0},
    };
    for (const Case& c : cases) {
        RunPace pace;
        pace.at(c.firstDone, c.firstMs);
        pace.at(c.done, c.ms);
        EXPECT_EQ(pace.remainingMs(c.total), c.remaining) << c.what;
    }
}

TEST(RunPace, TextSaysElapsedAndRemainingInMinutesAndSeconds) {
    RunPace pace;
    pace.at(0, 0);
    EXPECT_EQ(pace.text(10), QStringLiteral("経過 0:00  残り 計測中"));
    pace.at(1, 65'000);
    EXPECT_EQ(pace.text(10), QStringLiteral("経過 1:05  残り 9:45"));
    EXPECT_EQ(RunPace::Duration(3'723'000), QStringLiteral("1:02:03"));
    EXPECT_EQ(RunPace::Duration(1), QStringLiteral("0:01")) << "a part of a second left is not nothing";
}

} // namespace
