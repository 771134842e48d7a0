/*
 * Checks HdCosPi(x), the cosine of pi times x, for exact results at multiples of one half, for
 * closeness to std::cos on -4 to 4, and for symmetry and period.
 */
#include "halde/HdCosPi.h"

#include <cmath>
#include <utility>

#include <gtest/gtest.h>

namespace halde {
namespace {

TEST(HdCosPiTest, IsExactAtTheMultiplesOfOneHalf)
{
    const std::pair<float, float> cases[] = {{0.0f, 1.0f},  {0.5f, 0.0f},  {1.0f, -1.0f}, {-1.0f, -1.0f},
                                             {-0.5f, 0.0f}, {1.5f, 0.0f},  {2.0f, 1.0f},  {-3.0f, -1.0f}};
    for (const auto& [x, expected] : cases) EXPECT_EQ(HdCosPi(x), expected) << x;
}

TEST(HdCosPiTest, StaysWithinAFewFloatStepsOfTheTrueCosine)
{
    for (int step = -4000; step <= 4000; ++step) {
        const float x = static_cast<float>(step) / 1000.0f;
        const double truth = std::cos(static_cast<double>(x) * 3.14159265358979323846);
        ASSERT_NEAR(HdCosPi(x), truth, 3e-7) << x;
    }
}

TEST(HdCosPiTest, IsEvenAndOfPeriodTwo)
{
    for (int step = 0; step <= 1000; ++step) {
        const float x = static_cast<float>(step) / 997.0f;
        ASSERT_EQ(HdCosPi(-x), HdCosPi(x)) << x;
        const float shifted = x + 2.0f;
        // Adding 2 can round off low bits of x. Equality is demanded only where subtracting 2
        // gives x back.
        if (shifted - 2.0f == x) {
            ASSERT_EQ(HdCosPi(shifted), HdCosPi(x)) << x;
        }
    }
}

} // namespace
} // namespace halde
