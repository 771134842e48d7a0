/*
 * Reads the online service's clock as a FILETIME and breaks FILETIMEs down into calendar fields of
 * the machine's local time zone.
 */
#include "app/replay/ReplayTime.h"

#include <ctime>
#include <limits>

#include "middleware/client/Client.h"

namespace application {

std::uint64_t GetSteamServerFileTime(std::uint64_t* destination)
{
    const std::uint64_t seconds = middleware::client::Client::GetInstance().Utils().GetServerRealTime();
    const std::uint64_t fileTime = FileTimeFromUnixSeconds(seconds);
    if (destination != nullptr) *destination = fileTime;
    return fileTime;
}

LocalDate ConvertFileTimeToLocalDate(std::uint64_t fileTime)
{
    // Times from the top half of the range are not valid FILETIMEs.
    if (fileTime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    // Both terms are cut to whole seconds and made signed before the subtraction, so dates before
    // 1970 come out negative: a FILETIME of 0 gives -11,644,473,600.
    const auto seconds = static_cast<std::int64_t>(fileTime / kFileTimeUnitsPerSecond) -
                         static_cast<std::int64_t>(kFileTimeOfUnixEpoch / kFileTimeUnitsPerSecond);
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) return {};
    // std::tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

} // namespace application
