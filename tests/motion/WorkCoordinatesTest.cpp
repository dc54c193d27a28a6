// The work coordinate system taught from two stage points: tilt, conversions both ways, the
// teaching steps and the texts shown to the operator.
#include "app/VbError.h"
#include "motion/CWorkCoordinates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CWorkCoordinates taught(CCoordinate2D origin, CCoordinate2D axisPoint, qint32 direction) {
    CWorkCoordinates w;
    w.SetDirection(direction);
    w.SetPoint(origin);
    w.SetPoint(axisPoint);
    EXPECT_TRUE(w.Calculate()) << w.ErrMsg().toStdString();
    return w;
}

TEST(WorkCoordinates, Tilt_followsTheLineThroughTheTwoPoints_whicheverSideTheSecondLiesOn) {
    const struct {
        CCoordinate2D origin, axisPoint;
        qint32 direction;
        double degrees;
    } cases[] = {
        {{10, 10}, {20, 20}, 0, 45},
        {{10, 10}, {0, 0}, 0, 45}, // the other side of the origin
        {{0, 0}, {-10, 1}, 0, -5.710593},
        {{0, 0}, {10, -1}, 0, -5.710593},
        {{0, 0}, {0, 5}, 0, 90},
        {{0, 0}, {0, -5}, 0, 90}, // a vertical line is +90° either way
        {{0, 0}, {0, 5}, 1, 0},
        {{0, 0}, {0, -5}, 1, 0},
        {{0, 0}, {5, 0}, 1, 90}, // a = 0 turns by +90°
        {{0, 0}, {3, 4}, 1, -36.869898},
        {{0, 0}, {3, -4}, 1, 36.869898},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.axisPoint.X << ", " << c.axisPoint.Y << ") direction " << c.direction);
        const CWorkCoordinates w = taught(c.origin, c.axisPoint, c.direction);
        EXPECT_TRUE(w.Enabled());
        EXPECT_NEAR(w.Angle(), c.degrees, 1e-6);
        EXPECT_EQ(w.Status(), 3);
    }
}

TEST(WorkCoordinates, Conversions_areInverseToEachOther) {
    const CWorkCoordinates w = taught({10, 10}, {20, 20}, 0);
    const CCoordinate2D stage = w.GetStageCoordinate({10, 0});
    EXPECT_NEAR(stage.X, 17.0710678, 1e-6);
    EXPECT_NEAR(stage.Y, 17.0710678, 1e-6);
    const CCoordinate2D back = w.GetWorkCoordinate(stage);
    EXPECT_NEAR(back.X, 10, 1e-9);
    EXPECT_NEAR(back.Y, 0, 1e-9);
    // The origin is work (0, 0); a point on the taught axis has no work Y.
    const CCoordinate2D origin = w.GetWorkCoordinate({10, 10});
    EXPECT_NEAR(origin.X, 0, 1e-12);
    EXPECT_NEAR(origin.Y, 0, 1e-12);
    EXPECT_NEAR(w.GetWorkCoordinate({30, 30}).Y, 0, 1e-9);

    const CWorkCoordinates tilted = taught({-3.5, 120.25}, {-40, 118}, 1);
    for (const CCoordinate2D p : {CCoordinate2D{0, 0}, CCoordinate2D{-1e4, 2.5e3}, CCoordinate2D{0.001, -0.002}}) {
        const CCoordinate2D round = tilted.GetWorkCoordinate(tilted.GetStageCoordinate(p));
        EXPECT_NEAR(round.X, p.X, 1e-9 * (1 + std::abs(p.X)));
        EXPECT_NEAR(round.Y, p.Y, 1e-9 * (1 + std::abs(p.Y)));
    }
}

TEST(WorkCoordinates, WithoutATilt_pointsPassUnchanged_andTheAngleIsAnError) {
    CWorkCoordinates w;
    w.SetPoint({1, 2});
    const CCoordinate2D p{12.5, -7};
    EXPECT_EQ(w.GetStageCoordinate(p).X, 12.5);
    EXPECT_EQ(w.GetWorkCoordinate(p).Y, -7);
    EXPECT_FALSE(w.Enabled());
    for (const auto& read : {std::function<void()>([&] { (void)w.Angle(); }),
                             std::function<void()>([&] { (void)w.ResultString(); })}) {
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::Overflow);
        }
    }
}

TEST(WorkCoordinates, Teaching_stepsStatusesMessagesAndCancelling) {
    CWorkCoordinates w;
    const QString header = QStringLiteral("<X軸による座標系設定>\r\n");
    EXPECT_EQ(w.Status(), 0);
    EXPECT_EQ(w.StatusMessage(), header + QStringLiteral("ﾜｰｸ座標系の原点を指定してください。"));
    EXPECT_FALSE(w.ReturnPoint().has_value());
    EXPECT_EQ(w.Points(0)->X, CCoordinate2D::kNotSet);

    w.SetPoint({5, 6});
    EXPECT_EQ(w.Status(), 1);
    EXPECT_EQ(w.CurrentPoint(), 1);
    EXPECT_EQ(w.StatusMessage(), header + QStringLiteral("ﾜｰｸ座標系のX軸上の点を指定してください。"));
    w.SetDirection(1);
    EXPECT_EQ(w.StatusMessage(),
              QStringLiteral("<Y軸による座標系設定>\r\nﾜｰｸ座標系のY軸上の点を指定してください。"));
    w.SetDirection(0);

    // Cancelling the origin forgets it.
    w.CancelPoint();
    EXPECT_EQ(w.Status(), 0);
    EXPECT_EQ(w.Origin().X, CCoordinate2D::kNotSet);
    w.CancelPoint(); // nothing to cancel
    EXPECT_EQ(w.Status(), 0);

    w.SetPoint({5, 6});
    w.SetPoint({5, 6}); // the same point again
    EXPECT_EQ(w.Status(), 2);
    EXPECT_EQ(w.StatusMessage(), header + QStringLiteral("計算可能です。"));
    EXPECT_FALSE(w.Calculate());
    EXPECT_EQ(w.ErrMsg(), QStringLiteral("同一点が指定されています。"));
    EXPECT_EQ(w.Status(), 2);
    EXPECT_FALSE(w.Enabled());

    w.CancelPoint();
    EXPECT_EQ(w.Status(), 1);
    EXPECT_EQ(w.Points(1)->Y, CCoordinate2D::kNotSet);
    w.SetPoint({15, 6});
    ASSERT_TRUE(w.Calculate());
    EXPECT_EQ(w.Status(), 3);
    EXPECT_EQ(w.CurrentPoint(), 2);
    EXPECT_EQ(w.StatusMessage(), header + QStringLiteral("計算が完了しました。"));
    EXPECT_EQ(w.ReturnPoint()->X, 5);
    EXPECT_FALSE(w.Points(2).has_value());

    // Going back one point keeps the computed tilt.
    w.CancelPoint();
    EXPECT_EQ(w.Status(), 1);
    EXPECT_TRUE(w.Enabled());

    // Teaching the origin as the axis point again: the computation fails and the tilt computed
    // before is gone, so points pass unchanged.
    w.SetPoint({5, 6});
    EXPECT_FALSE(w.Calculate());
    EXPECT_FALSE(w.Enabled());
    EXPECT_EQ(w.GetStageCoordinate({1, 2}).X, 1);

    // A coordinate that is no number fails with the error's number and description.
    CWorkCoordinates broken;
    broken.SetPoint({0, 0});
    broken.SetPoint({std::nan(""), 1});
    EXPECT_FALSE(broken.Calculate());
    EXPECT_EQ(broken.ErrMsg(), QStringLiteral("6 オーバーフローしました。"));
    EXPECT_FALSE(broken.Enabled());

    // Points beyond the second only count.
    CWorkCoordinates many;
    for (int i = 0; i < 4; ++i) many.SetPoint({double(i), 0});
    EXPECT_EQ(many.Status(), 1);
    EXPECT_EQ(many.CurrentPoint(), 2);
    EXPECT_EQ(many.StatusMessage(), QString());
    EXPECT_EQ(many.Points(1)->X, 1);
}

TEST(WorkCoordinates, ResultString_showsOriginAndTiltWithSeparatorsAndOneToThreeDecimals) {
    const double tilt = 0.5 * CWorkCoordinates::PI / 180;
    const CWorkCoordinates w = taught({1234.5, -2}, {1234.5 + 100 * std::cos(tilt), -2 + 100 * std::sin(tilt)}, 0);
    EXPECT_EQ(w.ResultString(), QStringLiteral("【ﾜｰｸ座標系の原点】  ( 1,234.5 , -2.0 )\r\n【ﾜｰｸ座標系の傾き】  0.5度\r\n"));
}

} // namespace
