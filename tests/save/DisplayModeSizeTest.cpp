/*
 * Checks the table from display mode numbers to sizes: 1 to 11 give their size, the other numbers
 * tried give -1 by -1, and the number passed in comes back unchanged either way.
 */
#include "app/save/DisplayModeSize.h"

#include <gtest/gtest.h>

namespace application {
namespace {

struct DisplaySizeCase {
    int number;
    int width;
    int height;
};

TEST(DisplayModeSizeTest, NumbersGiveTheirSizesAndOthersMinusOne)
{
    const DisplaySizeCase cases[] = {
        {1, 640, 360},    {2, 854, 480},    {3, 960, 540},     {4, 1024, 576},
        {5, 1280, 720},   {6, 1366, 768},   {7, 1600, 900},    {8, 1920, 1080},
        {9, 2048, 1152},  {10, 2560, 1440}, {11, 3840, 2160},
        {0, -1, -1},      {12, -1, -1},     {-1, -1, -1},      {-2147483647 - 1, -1, -1},
        {2147483647, -1, -1},
    };
    for (const DisplaySizeCase& c : cases) {
        // Starts at 7, a size no row expects, so an output left unwritten fails.
        int width = 7;
        int height = 7;
        EXPECT_EQ(GetDisplayModeSize(c.number, width, height), c.number);
        EXPECT_EQ(width, c.width) << "number " << c.number;
        EXPECT_EQ(height, c.height) << "number " << c.number;
    }
}

} // namespace
} // namespace application
