#include "halde/platform/DesktopSize.h"

#include <atomic>
#include <cstdint>

#include <SDL.h>

namespace halde::platform {

namespace {

// Width in the high 32 bits, height in the low, so that a reader never sees
// half of an update.
std::atomic<std::uint64_t> g_DesktopSize{0};

std::uint64_t Pack(int width, int height)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) | static_cast<std::uint32_t>(height);
}

} // namespace

DesktopSize QueryDesktopSize()
{
    const std::uint64_t packed = g_DesktopSize.load(std::memory_order_acquire);
    return {static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu)};
}

void UpdateDesktopSize()
{
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
    g_DesktopSize.store(Pack(mode.w, mode.h), std::memory_order_release);
}

void ForgetDesktopSize() { g_DesktopSize.store(0, std::memory_order_release); }

} // namespace halde::platform
