#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

namespace middleware::client {

// Utilities of the client that are not tied to one user.
class ClientUtils {
public:
    using ServerClock = std::function<std::optional<std::uint32_t>()>;

    // The application's id; the game id of the statistics records is this
    // id with its upper 32 bits 0.
    static constexpr std::uint32_t kAppId = 0x0007A211;

    std::uint32_t GetAppID() const noexcept { return kAppId; }
    // There is no overlay here: GameOverlayActivated_t comes only from the
    // in-process hub's test hook.
    bool IsOverlayEnabled() const noexcept { return false; }

    // Corner where the overlay shows its notifications (0 top left, 1 top
    // right, 2 bottom left, 3 bottom right). Offline there is no overlay; the
    // value is only kept.
    void SetOverlayNotificationPosition(int position) noexcept { m_OverlayNotificationPosition = position; }
    int GetOverlayNotificationPosition() const noexcept { return m_OverlayNotificationPosition; }

    // Where the service's clock is read; set once by the client.
    void SetServerClock(ServerClock clock) { m_ServerClock = std::move(clock); }

    // The service's clock in seconds since 1970-01-01 UTC. While no service
    // answers, the system's clock does.
    std::uint32_t GetServerRealTime() const
    {
        if (m_ServerClock) {
            if (const std::optional<std::uint32_t> seconds = m_ServerClock()) return *seconds;
        }
        return static_cast<std::uint32_t>(std::time(nullptr));
    }

private:
    int m_OverlayNotificationPosition = 3;
    ServerClock m_ServerClock;
};

} // namespace middleware::client
