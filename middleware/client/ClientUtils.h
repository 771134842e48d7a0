#pragma once

#include <cstdint>
#include <ctime>

namespace middleware::client {

// Utilities of the client that are not tied to one user.
class ClientUtils {
public:
    // Corner where the overlay shows its notifications (0 top left, 1 top
    // right, 2 bottom left, 3 bottom right). Offline there is no overlay; the
    // value is only kept.
    void SetOverlayNotificationPosition(int position) noexcept { m_OverlayNotificationPosition = position; }
    int GetOverlayNotificationPosition() const noexcept { return m_OverlayNotificationPosition; }

    // The service's clock in seconds since 1970-01-01 UTC. Offline there is
    // no service: the system's clock answers.
    std::uint32_t GetServerRealTime() const noexcept { return static_cast<std::uint32_t>(std::time(nullptr)); }

private:
    int m_OverlayNotificationPosition = 3;
};

} // namespace middleware::client
