/*
 * Subtracts the clock reading that Reset stored from the present one; before a Reset the base is
 * 0.
 */
#include "app/online/transport/PerfTimer.h"

#include "app/onlinebase/OnlineClock.h"

namespace application {

void PerfTimer::Reset() noexcept { m_StartMs = OnlineClock::NowMs(); }

std::int64_t PerfTimer::GetElapsedMs() const noexcept { return OnlineClock::NowMs() - m_StartMs; }

} // namespace application
