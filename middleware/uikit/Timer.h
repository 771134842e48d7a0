#pragma once

#include <chrono>
#include <cstdint>

namespace middleware::uikit {

// The kit's clock: microseconds of the steady clock.
class Timer {
public:
    static std::uint64_t GetTicks() noexcept
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
    static float TicksToSeconds(std::uint64_t ticks) noexcept { return static_cast<float>(ticks) * 1e-6f; }
};

} // namespace middleware::uikit
