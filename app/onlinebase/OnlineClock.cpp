/*
 * Answers the time from an installed source if there is one, otherwise from the steady clock.
 */
#include "app/onlinebase/OnlineClock.h"

#include <atomic>
#include <chrono>

namespace application {
namespace {

// Taken during static initialisation, before main runs.
const std::chrono::steady_clock::time_point g_ProgramStart = std::chrono::steady_clock::now();

// Not owned: a source must outlive its installation.
std::atomic<const OnlineClock::Source*> g_Source{nullptr};

} // namespace

std::int64_t OnlineClock::NowMs() noexcept
{
    // The acquire pairs with the exchange in SetSourceForTesting, so a reader sees the source
    // fully set up.
    if (const Source* source = g_Source.load(std::memory_order_acquire)) return source->NowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_ProgramStart)
        .count();
}

const OnlineClock::Source* OnlineClock::SetSourceForTesting(const Source* source) noexcept
{
    return g_Source.exchange(source, std::memory_order_acq_rel);
}

} // namespace application
