#pragma once

#include "middleware/client/ClientUser.h"
#include "middleware/client/PingLocation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace middleware::client {

// The relay network as the peer-message transports see it, and the ping
// locations. The stand-in has no relays to warm up: access is accepted at
// once, and the network counts as current while the client has a transport
// and is logged on. A location is the round trip to the lobby service.
class ClientNetworkingUtils {
public:
    using RoundTripSource = std::function<std::optional<std::int64_t>()>;

    static constexpr int kAvailabilityCannotTry = -102;
    static constexpr int kAvailabilityCurrent = 100;

    ClientNetworkingUtils(const ClientUser& user, const std::atomic<bool>& hasTransport,
                          RoundTripSource roundTrip = {})
        : m_User(user), m_FlgHasTransport(hasTransport), m_RoundTrip(std::move(roundTrip))
    {
    }

    void InitRelayNetworkAccess() noexcept {}
    bool CheckPingDataUpToDate(float /*maxAgeSeconds*/) noexcept { return true; }
    int GetRelayNetworkStatus() const noexcept
    {
        return m_FlgHasTransport.load(std::memory_order_acquire) && m_User.BLoggedOn() ? kAvailabilityCurrent
                                                                                       : kAvailabilityCannotTry;
    }

    // The own location and 0 (its age in seconds); -1 and no location until
    // the lobby service answered a ping.
    float GetLocalPingLocation(PingLocation& location) const
    {
        const std::optional<std::int64_t> roundTrip = m_RoundTrip ? m_RoundTrip() : std::nullopt;
        location = PingLocation{roundTrip.value_or(-1)};
        return location.IsValid() ? 0.0f : -1.0f;
    }
    // Writes the text form, cut to the buffer and always terminated.
    void ConvertPingLocationToString(const PingLocation& location, char* buffer, int size) const;
    bool ParsePingLocationString(const char* text, PingLocation& location) const;
    // Milliseconds between two locations, -1 when either is none.
    int EstimatePingTimeBetweenTwoLocations(const PingLocation& a, const PingLocation& b) const
    {
        return PingLocation::Estimate(a, b);
    }

private:
    const ClientUser& m_User;
    const std::atomic<bool>& m_FlgHasTransport;
    RoundTripSource m_RoundTrip;
};

} // namespace middleware::client
