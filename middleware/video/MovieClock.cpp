/*
 * Reads the steady clock as seconds in a double, through one stateless instance that threads can
 * share without a lock.
 */
#include "middleware/video/MovieClock.h"

#include <chrono>

namespace middleware::video {

const SteadyMovieClock& SteadyMovieClock::GetInstance()
{
    static const SteadyMovieClock clock;
    return clock;
}

double SteadyMovieClock::GetSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace middleware::video
