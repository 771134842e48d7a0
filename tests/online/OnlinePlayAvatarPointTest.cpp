#include "app/online/OnlinePlayAvatarPoint.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(OnlinePlayAvatarPointTest, PointsStayWithinTheUnsigned32BitRange)
{
    struct Case {
        std::int64_t m_Start;
        std::int64_t m_Amount;
        std::int64_t m_Point;
    };
    const Case cases[] = {
        {0, 100, 100},
        {500, -100, 400},
        {50, -100, 0},
        {4'294'967'200, 500, 4'294'967'295},
        {4'294'967'295, 1, 4'294'967'295},
        {0, std::numeric_limits<std::int64_t>::max(), 4'294'967'295},
        {4'294'967'295, std::numeric_limits<std::int64_t>::min(), 0},
        // A sum restored out of range is brought back first.
        {-20, 10, 10},
    };
    for (const Case& c : cases) {
        OnlinePlayAvatarPoint record;
        record.m_Point = c.m_Start;
        record.AddPoint(c.m_Amount);
        EXPECT_EQ(record.m_Point, c.m_Point) << c.m_Start << " + " << c.m_Amount;
    }
}

} // namespace
} // namespace application
