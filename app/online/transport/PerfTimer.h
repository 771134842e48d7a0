#pragma once

#include <cstdint>

namespace application {

// A millisecond timer on the online clock: Reset starts it, and it counts
// the milliseconds since.
class PerfTimer {
public:
    void Reset() noexcept;
    std::int64_t GetElapsedMs() const noexcept;

private:
    std::int64_t m_StartMs = 0;
};

} // namespace application
