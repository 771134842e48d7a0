#pragma once

#include "app/onlinebase/OnlineClock.h"

#include <cstdint>

namespace application::osk_match_detail {

inline std::int64_t NowMs()
{
    return OnlineClock::NowMs();
}

// The ping payload carries milliseconds in 32 bits; round trips are taken
// modulo 2^32 as well.
inline std::uint32_t NowMs32()
{
    return static_cast<std::uint32_t>(NowMs());
}

inline bool HasPassed(std::int64_t sinceMs, std::int64_t intervalMs)
{
    return NowMs() - sinceMs >= intervalMs;
}

} // namespace application::osk_match_detail
