#include "app/core/PresentPacingCheck.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halde/HdLogCategories.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using Decision = PresentPacingCheck::Decision;
constexpr int kWindow = PresentPacingCheck::kWindowFrames;
constexpr std::uint32_t kDefaultOnly = halde::kLogCategoryDefault;
constexpr std::uint32_t kDisplayOnly = halde::kLogCategoryDisplay;

// A run of like frames, in microseconds.
struct Phase {
    int m_Frames;
    std::int64_t m_BeforePresent; // from the frame's start to its present call
    std::int64_t m_InsidePresent; // inside the present call
    std::int64_t m_Interval;      // from one present's return to the next
    bool m_FlgLoads = false;
};

// A 60 Hz display with vertical sync: the present takes what the frame left
// of the refresh.
Phase VerticalSync(int frames, std::int64_t beforePresent, bool loads = false)
{
    return {frames, beforePresent, 16'667 - beforePresent, 16'667, loads};
}

// Presents that return at once, with the loop pacing itself to 60 per second.
Phase NoWait(int frames, std::int64_t beforePresent, bool loads = false)
{
    return {frames, beforePresent, 40, beforePresent < 16'667 ? 16'667 : beforePresent + 40, loads};
}

// Feeds a check with frames as the frame loop does and counts the lines of
// decision.
class PacingFeeder {
public:
    void Run(const Phase& phase)
    {
        for (int i = 0; i < phase.m_Frames; ++i) {
            m_Now += phase.m_Interval;
            m_Check.SetLoadsPending(phase.m_FlgLoads);
            m_Check.AddPresentedFrame({m_Now, phase.m_BeforePresent, phase.m_InsidePresent});
        }
    }
    void Run(const std::vector<Phase>& phases)
    {
        for (const Phase& phase : phases) Run(phase);
    }
    int CountDecisionLines() const
    {
        int count = 0;
        for (const std::string& line : m_Log.GetLines()) count += line.starts_with("> Renderer: presents ") ? 1 : 0;
        return count;
    }

    tarn_test::CapturingLog m_Log;
    PresentPacingCheck m_Check;
    std::int64_t m_Now = 1'000'000;
};

struct ShapeCase {
    std::string m_Name;
    std::vector<Phase> m_Phases;
    Decision m_Decision;
};

class PresentPacingShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PresentPacingShapeTest, DecidesOnTheTimeInsideThePresentCall)
{
    PacingFeeder feeder;
    feeder.Run(GetParam().m_Phases);
    EXPECT_FALSE(feeder.m_Check.IsMeasuring());
    EXPECT_EQ(feeder.m_Check.GetDecision(), GetParam().m_Decision);
    EXPECT_EQ(feeder.CountDecisionLines(), 1) << feeder.m_Log.GetText();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PresentPacingShapeTest,
    ::testing::Values(
        // The boot: slow frames while the scripts and resources load, then a
        // title whose presents return at once.
        ShapeCase{"BootLoadsThenPresentsThatReturnAtOnce",
                  {NoWait(40, 120'000, true), NoWait(PresentPacingCheck::kWindowFrames + 1, 2'000)},
                  Decision::kSelfPace},
        ShapeCase{"PresentsThatWaitForVerticalSync", {VerticalSync(kWindow + 1, 1'500)}, Decision::kPresentsPace},
        ShapeCase{"BootLoadsThenVerticalSync",
                  {VerticalSync(40, 90'000, true), VerticalSync(kWindow + 1, 3'000)},
                  Decision::kPresentsPace},
        ShapeCase{"BusyFramesWithoutVerticalSync", {NoWait(kWindow + 1, 9'500)}, Decision::kSelfPace},
        // A software renderer draws in its present: long presents, but the
        // frames end well inside the period.
        ShapeCase{"PresentsThatDrawWithoutVerticalSync", {{kWindow + 1, 2'000, 8'500, 16'667}}, Decision::kSelfPace},
        // Presents that wait while the loop spins or sleeps a little before
        // its frames.
        ShapeCase{"VerticalSyncAfterTheLoopsOwnWait", {{kWindow + 1, 2'000, 13'800, 16'667}}, Decision::kPresentsPace},
        // A fresh swap chain takes a few frames before presents wait.
        ShapeCase{"SwapChainFillingThenVerticalSync",
                  {NoWait(3, 1'000), VerticalSync(kWindow - 2, 2'000)},
                  Decision::kPresentsPace},
        // A 144 Hz display: a present waits at most one refresh of 6.9 ms, so
        // the game must still pace itself to 60 per second.
        ShapeCase{"VerticalSyncAt144Hz",
                  {{10, 2'000, 6'500, 16'667}, {10, 2'000, 3'000, 16'667}, {11, 2'000, 500, 16'667}},
                  Decision::kSelfPace},
        // Frames too slow to leave time for a wait cannot tell; the loop
        // then paces itself.
        ShapeCase{"FramesTooSlowToTell", {NoWait(PresentPacingCheck::kMaxMeasuredFrames + 1, 30'000)},
                  Decision::kSelfPace},
        // Two fast frames whose presents waited among frames too slow to
        // tell: too few to turn the loop's own pacing off.
        ShapeCase{"AFewPresentsThatWaitedAmongSlowFrames",
                  {VerticalSync(3, 1'500), NoWait(PresentPacingCheck::kMaxMeasuredFrames, 30'000)},
                  Decision::kSelfPace},
        // Fewer telling frames than a window, all of them waiting, in as many
        // measured frames as the check looks at.
        ShapeCase{"AlmostAWindowOfPresentsThatWaited",
                  {VerticalSync(kWindow, 1'500), NoWait(PresentPacingCheck::kMaxMeasuredFrames, 30'000)},
                  Decision::kSelfPace}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.m_Name; });

TEST(PresentPacingCheckTest, LoadingFramesAreNotMeasuredHoweverMany)
{
    PacingFeeder feeder;
    feeder.Run(NoWait(10 * PresentPacingCheck::kMaxMeasuredFrames, 2'000, true));
    EXPECT_TRUE(feeder.m_Check.IsMeasuring());
    EXPECT_EQ(feeder.m_Check.GetDecision(), Decision::kUndecided);
    EXPECT_EQ(feeder.CountDecisionLines(), 0);
}

struct SwitchCase {
    std::string m_Name;
    std::vector<Phase> m_Before;
    Decision m_DecisionBefore;
    std::vector<Phase> m_After; // at most three seconds
    Decision m_DecisionAfter;
};

class PresentPacingSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// The first decision is a line of the default category, the change one of
// the display category.
TEST_P(PresentPacingSwitchTest, ASwitchMidRunChangesTheDecisionWithOneLine)
{
    const SwitchCase& entry = GetParam();
    for (const std::uint32_t mask : {kDefaultOnly, kDisplayOnly}) {
        SCOPED_TRACE(mask);
        PacingFeeder feeder;
        feeder.m_Log.SetMask(mask);
        feeder.Run(entry.m_Before);
        ASSERT_EQ(feeder.m_Check.GetDecision(), entry.m_DecisionBefore);
        EXPECT_EQ(feeder.CountDecisionLines(), mask == kDefaultOnly ? 1 : 0) << feeder.m_Log.GetText();
        feeder.Run(entry.m_After);
        EXPECT_FALSE(feeder.m_Check.IsMeasuring());
        EXPECT_EQ(feeder.m_Check.GetDecision(), entry.m_DecisionAfter);
        EXPECT_EQ(feeder.CountDecisionLines(), 1) << feeder.m_Log.GetText();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PresentPacingSwitchTest,
    ::testing::Values(
        // Presents stop waiting (a compositor lets go): in exclusive full
        // screen the loop then runs as fast as the machine allows, which the
        // rate of presented frames shows within a second.
        SwitchCase{"CompositorStopsPacing",
                   {VerticalSync(120, 2'000)},
                   Decision::kPresentsPace,
                   {{400, 2'000, 40, 2'040}},
                   Decision::kSelfPace},
        // A display that paces at 50 Hz: the self-paced loop is held to 50
        // frames per second, which the rate shows too.
        SwitchCase{"DisplayStartsPacingAt50Hz",
                   {NoWait(120, 2'000)},
                   Decision::kSelfPace,
                   {{100, 2'000, 18'000, 20'000}},
                   Decision::kPresentsPace},
        // At 60 Hz the rate stays right; the end of the next load looks again.
        SwitchCase{"VerticalSyncFoundAfterALoad",
                   {NoWait(120, 2'000)},
                   Decision::kSelfPace,
                   {VerticalSync(30, 40'000, true), VerticalSync(kWindow + 5, 2'000)},
                   Decision::kPresentsPace}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.m_Name; });

TEST(PresentPacingCheckTest, ARightRateKeepsTheDecisionWithoutMeasuringAgain)
{
    PacingFeeder feeder;
    // Ten seconds of self-paced frames, some of them slower.
    for (int second = 0; second < 10; ++second) {
        feeder.Run(NoWait(57, 2'000));
        feeder.Run({3, 2'000, 40, 17'200});
    }
    EXPECT_FALSE(feeder.m_Check.IsMeasuring());
    EXPECT_EQ(feeder.m_Check.GetDecision(), Decision::kSelfPace);
    EXPECT_EQ(feeder.CountDecisionLines(), 1);
}

// A display whose presents wait at times and at times not makes the check
// change its mind every few seconds for a whole session (each time the rate
// of presented frames leaves 60 per second the decision is forgotten and
// made anew): an ordinary log says the first decision only.
TEST(PresentPacingCheckTest, ADecisionThatKeepsChangingIsSaidOnceInTheDefaultCategory)
{
    constexpr int kChanges = 28;
    for (const std::uint32_t mask : {kDefaultOnly, kDisplayOnly}) {
        SCOPED_TRACE(mask);
        PacingFeeder feeder;
        feeder.m_Log.SetMask(mask);
        feeder.Run(NoWait(kWindow + 1, 2'000));
        ASSERT_EQ(feeder.m_Check.GetDecision(), Decision::kSelfPace);
        for (int change = 0; change < kChanges; change += 2) {
            feeder.m_Check.Forget();
            feeder.Run(VerticalSync(kWindow + 1, 2'000));
            ASSERT_EQ(feeder.m_Check.GetDecision(), Decision::kPresentsPace) << change;
            feeder.m_Check.Forget();
            feeder.Run(NoWait(kWindow + 1, 2'000));
            ASSERT_EQ(feeder.m_Check.GetDecision(), Decision::kSelfPace) << change;
        }
        EXPECT_EQ(feeder.CountDecisionLines(), mask == kDefaultOnly ? 1 : kChanges) << feeder.m_Log.GetText();
    }
}

TEST(PresentPacingCheckTest, ForgettingDropsTheDecisionAndTheSameOneWritesNothing)
{
    PacingFeeder feeder;
    feeder.Run(VerticalSync(kWindow + 1, 2'000));
    ASSERT_EQ(feeder.m_Check.GetDecision(), Decision::kPresentsPace);

    // A device reset: the loop paces neutrally until presents are measured
    // again.
    feeder.m_Check.Forget();
    EXPECT_TRUE(feeder.m_Check.IsMeasuring());
    EXPECT_EQ(feeder.m_Check.GetDecision(), Decision::kUndecided);
    feeder.Run(VerticalSync(kWindow + 1, 2'000));
    EXPECT_EQ(feeder.m_Check.GetDecision(), Decision::kPresentsPace);
    EXPECT_EQ(feeder.CountDecisionLines(), 1) << feeder.m_Log.GetText();
}

TEST(PresentPacingCheckTest, APresentAfterAnUnpresentedFrameIsNotMeasured)
{
    PacingFeeder feeder;
    // Every other frame skipped: a present then follows no recent one and
    // returns at once even with vertical sync.
    for (int i = 0; i < PresentPacingCheck::kMaxMeasuredFrames; ++i) {
        feeder.m_Check.AddUnpresentedFrame();
        feeder.Run({1, 2'000, 40, 33'333});
    }
    EXPECT_TRUE(feeder.m_Check.IsMeasuring());
    EXPECT_EQ(feeder.m_Check.GetDecision(), Decision::kUndecided);
}

} // namespace
} // namespace application
