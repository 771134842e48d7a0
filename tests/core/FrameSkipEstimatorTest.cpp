#include "app/core/FrameSkipEstimator.h"

#include <cmath>

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(FrameSkipEstimatorTest, SnapsMeasuredRatesBelow53)
{
    struct Case {
        float m_Measured;
        float m_Used;
    };
    const Case cases[] = {
        {60.0f, 60.0f}, {55.0f, 55.0f}, {53.0f, 53.0f}, {52.9f, 48.0f}, {48.0f, 48.0f},
        {47.9f, 30.0f}, {30.0f, 30.0f}, {29.9f, 20.0f}, {5.0f, 20.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameSkipEstimator::SnapRate(c.m_Measured), c.m_Used) << c.m_Measured;
}

// After a steady frame time the counter is 60 / rate - 1, plus at most one
// carried frame.
TEST(FrameSkipEstimatorTest, CounterFollowsTheSteadyRate)
{
    struct Case {
        float m_Rate;
        float m_Fraction;
        float m_Whole;
    };
    const Case cases[] = {
        {55.0f, 60.0f / 55.0f - 1.0f, 0.0f}, // used unchanged
        {52.9f, 0.25f, 0.0f},                // snapped to 48
        {47.9f, 0.0f, 1.0f},                 // snapped to 30
        {29.9f, 0.0f, 2.0f},                 // snapped to 20
    };
    for (const Case& c : cases) {
        FrameSkipEstimator estimator;
        for (int i = 0; i < 100; ++i) estimator.Estimate(1.0f / c.m_Rate);
        const float counter = estimator.GetCounter();
        EXPECT_NEAR(std::fmod(counter, 1.0f), c.m_Fraction, 1e-4f) << c.m_Rate;
        EXPECT_GE(std::floor(counter), c.m_Whole) << c.m_Rate;
        EXPECT_LE(std::floor(counter), c.m_Whole + 1.0f) << c.m_Rate;
    }
}

// Steps frames as the frame loop does and counts those that are skipped.
int CountSkippedFrames(FrameSkipEstimator& estimator, std::int64_t& now, std::int64_t frameMs, int frames)
{
    int skipped = 0;
    for (int i = 0; i < frames; ++i) {
        if (estimator.IsSkipping()) ++skipped;
        now += frameMs;
        estimator.Update(now);
    }
    return skipped;
}

TEST(FrameSkipEstimatorTest, CarrySkipsOneFrameInFiveAt48)
{
    FrameSkipEstimator estimator;
    std::int64_t now = 0;
    CountSkippedFrames(estimator, now, 20, 100); // 50 measured, 48 used
    EXPECT_NEAR(CountSkippedFrames(estimator, now, 20, 1000), 200, 2);
}

TEST(FrameSkipEstimatorTest, EverySecondFrameAt30AndTwoOfThreeAt20)
{
    FrameSkipEstimator at30;
    std::int64_t now = 0;
    CountSkippedFrames(at30, now, 25, 100); // 40 measured, 30 used
    EXPECT_NEAR(CountSkippedFrames(at30, now, 25, 600), 300, 2);

    FrameSkipEstimator at20;
    now = 0;
    CountSkippedFrames(at20, now, 40, 100); // 25 measured, 20 used
    EXPECT_NEAR(CountSkippedFrames(at20, now, 40, 600), 400, 2);
}

TEST(FrameSkipEstimatorTest, FullRateNeverSkips)
{
    FrameSkipEstimator estimator;
    std::int64_t now = 0;
    EXPECT_EQ(CountSkippedFrames(estimator, now, 16, 1000), 0);
}

} // namespace
} // namespace application
