/*
 * Checks the choice of a display mode and the table of supported sizes on hand-written mode lists,
 * so no display is needed. The choice tests pass a desktop mode, a list and a requested size,
 * where -1 asks for the desktop's. The size tests turn a list into a bit mask or a size number;
 * number n matches bit n - 1.
 */
#include "halde/platform/DisplayModes.h"

#include <vector>

#include <gtest/gtest.h>

#include "halde/HdDeviceTypes.h"

namespace halde::platform {
namespace {

const DisplayModeInfo kDesktop{1920, 1080, 60, 1};

TEST(DisplayModesTest, AnExactSixtyHertzModeWinsEvenWhenOtherRatesComeFirst)
{
    const std::vector<DisplayModeInfo> modes = {
        {1280, 720, 75, 1}, {1280, 720, 50, 1}, {1920, 1080, 60, 1}, {1280, 720, 60, 1}, {1280, 720, 144, 1}};
    EXPECT_EQ(ChooseDisplayMode(kDesktop, modes, 1280, 720), (DisplayModeInfo{1280, 720, 60, 1}));
}

// For 1366x768, 1366x800 covers the request more tightly but runs at 75 Hz, and 1024x768 is too
// narrow. 1440x900 then beats 1600x900.
TEST(DisplayModesTest, WithoutAnExactModeTheSmallestCoveringSixtyHertzModeWins)
{
    const std::vector<DisplayModeInfo> modes = {
        {1024, 768, 60, 1}, {1600, 900, 60, 1}, {2560, 1440, 60, 1}, {1440, 900, 60, 1}, {1366, 800, 75, 1}};
    EXPECT_EQ(ChooseDisplayMode(kDesktop, modes, 1366, 768), (DisplayModeInfo{1440, 900, 60, 1}));
    // When nothing covers the request, the largest mode is taken.
    EXPECT_EQ(ChooseDisplayMode(kDesktop, modes, 3840, 2160), (DisplayModeInfo{2560, 1440, 60, 1}));
}

TEST(DisplayModesTest, ADesktopRequestKeepsTheDesktopsAspectAndSize)
{
    const std::vector<DisplayModeInfo> modes = {{1280, 1024, 60, 1}, {1280, 720, 60, 1}, {1920, 1080, 60, 1}};
    EXPECT_EQ(ChooseDisplayMode(kDesktop, modes, -1, -1), (DisplayModeInfo{1920, 1080, 60, 1}));
    EXPECT_EQ(ChooseDisplayMode(kDesktop, modes, 1920, -1), (DisplayModeInfo{1920, 1080, 60, 1}));
}

TEST(DisplayModesTest, ModesWithoutASizeAreIgnored)
{
    // SDL's offscreen driver reports one mode of 0 by 0.
    const std::vector<DisplayModeInfo> modes = {{0, 0, 0, 0}};
    // With no usable mode the desktop mode itself is returned, even if that is empty.
    EXPECT_EQ(ChooseDisplayMode(kDesktop, modes, 1280, 720), kDesktop);
    EXPECT_EQ(ChooseDisplayMode(kDesktop, {}, -1, -1), kDesktop);
    EXPECT_EQ(ChooseDisplayMode({}, modes, -1, -1), DisplayModeInfo{});
}

TEST(DisplayModesTest, SupportedSizesAreTheTableSizesOfferedPlusTheThreeAlwaysThere)
{
    const std::vector<DisplayModeInfo> modes = {{640, 360, 60, 1}, {1366, 768, 60, 1}, {1366, 769, 60, 1}, {3840, 2160, 30, 1}};
    EXPECT_EQ(GetSupportedDisplaySizeMask({}), 0xD0u);
    // 1366x769 misses a table size by one row and adds no bit, while 3840x2160 counts although it
    // runs at 30 Hz.
    EXPECT_EQ(GetSupportedDisplaySizeMask(modes), 0xD0u | 1u | (1u << 5) | (1u << 10));
}

TEST(DisplayModesTest, TheBestSizeIsTheLargestLargeTableSizeOffered)
{
    // Number 8 is the fallback, and the order of the list does not matter.
    struct Case {
        std::vector<DisplayModeInfo> m_Modes;
        int m_Best;
    };
    const Case cases[] = {
        {{}, 8},
        {{{1920, 1080, 60, 1}, {1920, 1200, 60, 1}}, 8},
        {{{2048, 1152, 60, 1}}, 9},
        {{{3840, 2160, 60, 1}, {2560, 1440, 60, 1}, {2048, 1152, 60, 1}}, 11},
        {{{2048, 1152, 60, 1}, {2560, 1440, 60, 1}}, 10},
        {{{2560, 1600, 60, 1}}, 8}, // not a table size
    };
    for (const Case& entry : cases) EXPECT_EQ(GetBestDisplaySizeNumber(entry.m_Modes), entry.m_Best);
}

} // namespace
} // namespace halde::platform
