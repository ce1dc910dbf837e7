/*
 * Checks a bank of point filters through its public calls, and the small matrix inversion declared
 * with it. Each filter test seeds the bank with Init, feeds measured points through Correct and
 * reads the expected next point from Predict. The count passed to a call decides how many filters,
 * from index 0, take part. The inversion is tested by multiplying its result with a copy of the
 * input.
 */
#include "tracker/EyeKalmanBank.h"

#include <gtest/gtest.h>

using namespace tracker;

TEST(EyeKalmanBank, InitThenPredictReturnsTheStartPoint) {
    EyeKalmanBank bank(2);
    const Point2D64 start[2] = {{100, 50}, {160, 52}};
    bank.Init(start, 2);
    Point2D64 out[2];
    bank.Predict(out, 2);
    EXPECT_NEAR(out[0].x, 100, 1e-4);
    EXPECT_NEAR(out[0].y, 50, 1e-4);
    EXPECT_NEAR(out[1].x, 160, 1e-4);
}

TEST(EyeKalmanBank, SteadyMotionIsPredictedAhead) {
    EyeKalmanBank bank(1);
    Point2D64 p{100, 50};
    bank.Init(&p, 1);
    // No Predict call comes between corrections, so Correct alone must carry the filter from step
    // to step. After 60 steps p.x is 340 and the prediction must lie near 344.
    for (int i = 0; i < 60; ++i) {
        p.x += 4;
        bank.Correct(&p, 1);
    }
    Point2D64 pred;
    bank.Predict(&pred, 1);
    EXPECT_NEAR(pred.x - p.x, 4.0, 0.5);
    EXPECT_NEAR(pred.y, 50, 0.5);
}

TEST(EyeKalmanBank, CorrectWithCountOneLeavesTheSecondFilter) {
    EyeKalmanBank bank(2);
    const Point2D64 start[2] = {{10, 10}, {20, 20}};
    bank.Init(start, 2);
    const float before[6] = {bank.state(1)[0], bank.state(1)[1], bank.state(1)[2],
                             bank.state(1)[3], bank.state(1)[4], bank.state(1)[5]};
    // The far second point is bait: if the count of 1 were ignored, filter 1 would be pulled from
    // 20 towards 90.
    const Point2D64 next[2] = {{15, 12}, {90, 90}};
    bank.Correct(next, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bank.state(1)[i], before[i]);
    EXPECT_GT(bank.state(0)[0], 10.0f);
}

TEST(EyeKalmanBank, GaussJordanInvertsAndRefusesSingular) {
    double a[4] = {0.2845 + 100, 0.0045, 0.0045, 0.0455 + 100};
    // The inversion overwrites its input, so the product check needs this copy.
    const double orig[4] = {a[0], a[1], a[2], a[3]};
    ASSERT_TRUE(InvertGaussJordan(a, 2));
    EXPECT_NEAR(orig[0] * a[0] + orig[1] * a[2], 1.0, 1e-12);
    EXPECT_NEAR(orig[0] * a[1] + orig[1] * a[3], 0.0, 1e-12);
    double b[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    const double ob[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    ASSERT_TRUE(InvertGaussJordan(b, 3));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += ob[i * 3 + k] * b[k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
    double singular[4] = {1, 2, 2, 4};
    EXPECT_FALSE(InvertGaussJordan(singular, 2));
}

// A filter started again (a new detection) predicts as a new filter does,
// whatever the track before taught it: left over covariance between position
// and speed made the same start track differently after other faces.
TEST(EyeKalmanBank, AStartedAgainFilterPredictsAsANewOne) {
    struct Case {
        const char* name;
        double stepX, stepY, jitter;  // the earlier track's motion
    };
    const Case cases[] = {{"steady drift", 4, -1, 0}, {"jittery", 0, 0, 3}, {"fast and jittery", -6, 2, 5}};
    for (const Case& c : cases) {
        EyeKalmanBank used(1), fresh(1);
        Point2D64 p{100, 50};
        used.Init(&p, 1);
        for (int i = 0; i < 30; ++i) {
            // The x jitter alternates in sign and cancels over 30 steps, while the y jitter is
            // subtracted twice for each time it is added, so "jittery" still drifts in y from 50
            // to 20.
            p.x += c.stepX + (i % 2 ? c.jitter : -c.jitter);
            p.y += c.stepY + (i % 3 ? -c.jitter : c.jitter);
            used.Correct(&p, 1);
        }
        const Point2D64 start{160, 100};
        used.Init(&start, 1);
        fresh.Init(&start, 1);
        Point2D64 q = start;
        // Both filters get identical points from here on, so a difference can only come from state
        // that survived Init. Several corrections are needed because left over covariance shows
        // through the gains, not in the start point.
        for (int i = 0; i < 5; ++i) {
            q.x += 2;
            q.y += 1;
            used.Correct(&q, 1);
            fresh.Correct(&q, 1);
            Point2D64 a, b;
            used.Predict(&a, 1);
            fresh.Predict(&b, 1);
            EXPECT_FLOAT_EQ(static_cast<float>(a.x), static_cast<float>(b.x)) << c.name << ", step " << i;
            EXPECT_FLOAT_EQ(static_cast<float>(a.y), static_cast<float>(b.y)) << c.name << ", step " << i;
        }
    }
}
