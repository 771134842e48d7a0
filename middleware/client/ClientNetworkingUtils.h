#pragma once

#include "middleware/client/ClientUser.h"

#include <atomic>

namespace middleware::client {

// The relay network as the peer-message transports see it. The stand-in has
// no relays to warm up: access is accepted at once, and the network counts
// as current while the client has a transport and is logged on.
class ClientNetworkingUtils {
public:
    static constexpr int kAvailabilityCannotTry = -102;
    static constexpr int kAvailabilityCurrent = 100;

    ClientNetworkingUtils(const ClientUser& user, const std::atomic<bool>& hasTransport)
        : m_User(user), m_FlgHasTransport(hasTransport)
    {
    }

    void InitRelayNetworkAccess() noexcept {}
    bool CheckPingDataUpToDate(float /*maxAgeSeconds*/) noexcept { return true; }
    int GetRelayNetworkStatus() const noexcept
    {
        return m_FlgHasTransport.load(std::memory_order_acquire) && m_User.BLoggedOn() ? kAvailabilityCurrent
                                                                                       : kAvailabilityCannotTry;
    }

private:
    const ClientUser& m_User;
    const std::atomic<bool>& m_FlgHasTransport;
};

} // namespace middleware::client
