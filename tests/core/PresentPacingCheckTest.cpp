#include "app/core/PresentPacingCheck.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

struct PacingCase {
    std::string m_Name;
    std::vector<std::int64_t> m_FrameMs; // one window of presented frames
    bool m_SelfPacingNeeded;
};

class PresentPacingCheckTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PresentPacingCheckTest, DecidesOnTheMedianOfOneWindow)
{
    const PacingCase& entry = GetParam();
    ASSERT_EQ(entry.m_FrameMs.size(), static_cast<std::size_t>(PresentPacingCheck::kWindowFrames));
    PresentPacingCheck check;
    for (std::size_t i = 0; i + 1 < entry.m_FrameMs.size(); ++i) {
        check.AddPresentedFrame(entry.m_FrameMs[i]);
        EXPECT_TRUE(check.IsMeasuring());
        EXPECT_FALSE(check.IsSelfPacingNeeded()) << "no decision before the window is full";
    }
    check.AddPresentedFrame(entry.m_FrameMs.back());
    EXPECT_FALSE(check.IsMeasuring());
    EXPECT_EQ(check.IsSelfPacingNeeded(), entry.m_SelfPacingNeeded);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PresentPacingCheckTest,
    ::testing::Values(
        PacingCase{"PresentsReturnAtOnce", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        PacingCase{"BusyFramesWithoutVerticalSync", {9, 12, 15, 14, 15, 15, 13, 11, 15, 12, 14, 15, 15, 15, 15}, true},
        PacingCase{"VerticalSyncAt60Hz", {16, 17, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17}, false},
        // A fresh swap chain takes a few frames before presents wait, and
        // one slow frame says nothing about the display.
        PacingCase{"SwapChainFillingThenVerticalSync", {1, 0, 2, 17, 16, 17, 17, 16, 17, 17, 16, 40, 16, 17, 17}, false},
        // The game must still run at 60 frames per second on a faster
        // display.
        PacingCase{"VerticalSyncAt144Hz", {7, 7, 6, 7, 7, 7, 6, 7, 7, 6, 7, 7, 7, 6, 7}, true}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.m_Name; });

TEST(PresentPacingCheckRestartTest, TheDecisionHoldsUntilTheCheckRestarts)
{
    PresentPacingCheck check;
    for (int i = 0; i < PresentPacingCheck::kWindowFrames; ++i) check.AddPresentedFrame(0);
    ASSERT_TRUE(check.IsSelfPacingNeeded());
    // Frames paced by the loop itself are not measured again.
    for (int i = 0; i < PresentPacingCheck::kWindowFrames; ++i) check.AddPresentedFrame(17);
    EXPECT_TRUE(check.IsSelfPacingNeeded());

    check.Restart();
    EXPECT_TRUE(check.IsMeasuring());
    EXPECT_FALSE(check.IsSelfPacingNeeded()) << "the display is trusted again while measuring";
    for (int i = 0; i < PresentPacingCheck::kWindowFrames; ++i) check.AddPresentedFrame(17);
    EXPECT_FALSE(check.IsSelfPacingNeeded());
}

} // namespace
} // namespace application
