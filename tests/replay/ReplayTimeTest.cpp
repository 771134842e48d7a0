/*
 * Checks the conversion of the server's clock, in seconds since 1970, to a FILETIME:
 * 116444736000000000 plus the seconds times 10000000. Each row replaces the client's clock for one
 * pass of the loop and expects the same value as the return and through the optional output
 * pointer.
 */
#include "app/replay/ReplayTime.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "middleware/client/Client.h"

namespace application {
namespace {

// The program's client reads the service's clock through the seam the test
// sets; the seam goes back to the system clock afterwards.
class ServerClockScope {
public:
    explicit ServerClockScope(std::uint32_t seconds)
    {
        Utils().SetServerClock([seconds]() -> std::optional<std::uint32_t> { return seconds; });
    }
    ~ServerClockScope() { Utils().SetServerClock({}); }

private:
    static middleware::client::ClientUtils& Utils() { return middleware::client::Client::GetInstance().Utils(); }
};

TEST(ReplayTimeTest, ServerFileTimeCountsHundredNanosecondStepsSince1601)
{
    struct Case {
        std::uint32_t m_Seconds;
        std::uint64_t m_FileTime;
    };
    // The largest 32-bit second gives a product of 42949672950000000, so the multiplication has to
    // be done in 64 bits.
    const Case cases[] = {
        {0, 116'444'736'000'000'000ull},
        {1, 116'444'736'010'000'000ull},
        // 2024-01-01 00:00:00 UTC.
        {1'704'067'200, 133'485'408'000'000'000ull},
        {0xFFFF'FFFFu, 116'444'736'000'000'000ull + 0xFFFF'FFFFull * 10'000'000ull},
    };
    for (const Case& c : cases) {
        const ServerClockScope clock(c.m_Seconds);
        EXPECT_EQ(GetSteamServerFileTime(), c.m_FileTime) << c.m_Seconds;
        std::uint64_t written = 0;
        EXPECT_EQ(GetSteamServerFileTime(&written), c.m_FileTime) << c.m_Seconds;
        EXPECT_EQ(written, c.m_FileTime) << c.m_Seconds;
    }
}

} // namespace
} // namespace application
