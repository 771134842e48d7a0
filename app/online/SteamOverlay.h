#pragma once

#include <atomic>

namespace application {

// Whether the platform's overlay is open, built when the match layer first
// opens the invite dialog. The client has no overlay (its invite dialog
// writes the invitation on standard output), so it never opens here.
class SteamOverlay {
public:
    static SteamOverlay& GetInstance();

    SteamOverlay(const SteamOverlay&) = delete;
    SteamOverlay& operator=(const SteamOverlay&) = delete;

    bool IsActive() const noexcept { return m_FlgActive.load(std::memory_order_acquire); }

private:
    SteamOverlay() = default;

    std::atomic<bool> m_FlgActive{false};
};

} // namespace application
