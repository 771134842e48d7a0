#include "middleware/client/PingLocation.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace middleware::client {

namespace {

constexpr std::string_view kPrefix = "tarn1:";
// Longer than any round trip worth a number; keeps the sum in range.
constexpr std::int64_t kMaxRoundTripMs = 1000000;

} // namespace

std::string PingLocation::ToString() const
{
    if (!IsValid()) return {};
    return std::string(kPrefix) + std::to_string(m_RoundTripMs);
}

std::optional<PingLocation> PingLocation::Parse(std::string_view text)
{
    if (text.size() > kMaxTextBytes || !text.starts_with(kPrefix)) return {};
    const std::string_view digits = text.substr(kPrefix.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    std::int64_t value = 0;
    const auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || next != digits.data() + digits.size() || value > kMaxRoundTripMs) return {};
    return PingLocation{value};
}

std::int32_t PingLocation::Estimate(const PingLocation& a, const PingLocation& b) noexcept
{
    if (!a.IsValid() || !b.IsValid() || a.m_RoundTripMs > kMaxRoundTripMs || b.m_RoundTripMs > kMaxRoundTripMs) {
        return -1;
    }
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, a.m_RoundTripMs + b.m_RoundTripMs));
}

} // namespace middleware::client
