#pragma once

#include <cstdint>

namespace application {

// A FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;
inline constexpr std::uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000;

// Seconds since 1970-01-01 (UTC) as a FILETIME: seconds x 10^7 + the
// FILETIME of 1970-01-01. The one conversion of every server time the
// program stores or shows.
constexpr std::uint64_t FileTimeFromUnixSeconds(std::uint64_t seconds)
{
    return seconds * kFileTimeUnitsPerSecond + kFileTimeOfUnixEpoch;
}

// The online service's clock as a FILETIME (FileTimeFromUnixSeconds), also
// written to `destination` when one is given.
std::uint64_t GetSteamServerFileTime(std::uint64_t* destination = nullptr);

// A FILETIME in local calendar fields; all zero when it cannot be converted.
struct LocalDate {
    std::int32_t m_Year = 0;
    std::int32_t m_Month = 0;
    std::int32_t m_Day = 0;
    std::int32_t m_Hour = 0;
    std::int32_t m_Minute = 0;

    bool operator==(const LocalDate&) const = default;
};

LocalDate ConvertFileTimeToLocalDate(std::uint64_t fileTime);

} // namespace application
