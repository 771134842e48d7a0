#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace middleware::client {

// Where a client is on the network, as far as pings go: its round trip to
// the lobby service. As text "tarn1:" followed by the milliseconds.
struct PingLocation {
    std::int64_t m_RoundTripMs = -1; // -1: no location

    // The longest text form, as the lobby data "location" keeps it.
    static constexpr std::size_t kMaxTextBytes = 1023;

    bool IsValid() const noexcept { return m_RoundTripMs >= 0; }
    std::string ToString() const;
    // Empty for any text that is not of our form.
    static std::optional<PingLocation> Parse(std::string_view text);
    // The sum of the two round trips, at least 1 ms; -1 when either is no
    // location.
    static std::int32_t Estimate(const PingLocation& a, const PingLocation& b) noexcept;
};

} // namespace middleware::client
