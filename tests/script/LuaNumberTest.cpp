/*
 * Checks LuaNumberToInt32 against a table of doubles: fractions are cut toward zero, so -2.9 gives
 * -2, NaN gives 0, and values outside the 32-bit range, such as 3e9 or positive infinity, stop at
 * its nearer end.
 */
#include "app/script/LuaNumber.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(LuaNumberTest, NumbersTruncateTowardZeroAndClampToInt32)
{
    const std::pair<double, std::int32_t> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {std::nan(""), 0},
        {3e9, std::numeric_limits<std::int32_t>::max()},
        {-3e9, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
        {2147483646.5, 2147483646},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(LuaNumberToInt32(value), expected) << value;
}

} // namespace
} // namespace application
