/*
 * Converts microsecond timings to whole seconds and files them in a log entry. The kind selects
 * the storage: the lower kinds overwrite a single duration, the higher ones update a running
 * statistic, and reading back follows the same split.
 */
#include "app/save/BookKeepingLogEntry.h"

namespace application {

std::uint64_t BookKeepingLogEntry::ToSeconds(std::uint64_t microseconds) noexcept
{
    // The float nearest to 1e-6 lies slightly below it, so 1,000,000 microseconds become about
    // 0.999999997 and truncate to 0.
    constexpr double kSecondsPerMicrosecond = static_cast<double>(1e-6f);
    // At most about 1.8e13 seconds: within the 64-bit range.
    return static_cast<std::uint64_t>(static_cast<double>(microseconds) * kSecondsPerMicrosecond);
}

void BookKeepingLogEntry::AddTime(int kind, std::uint64_t microseconds) noexcept
{
    const auto seconds = static_cast<std::uint32_t>(ToSeconds(microseconds));
    if (kind >= 0 && kind < kDurationCount) {
        m_Duration[static_cast<std::size_t>(kind)] = seconds;
        return;
    }
    if (kind < kDurationCount || kind >= kKindCount) return;
    Statistic& statistic = m_Statistic[static_cast<std::size_t>(kind - kDurationCount)];
    ++statistic.m_Count;
    statistic.m_Total += seconds;
    if (seconds > statistic.m_Maximum) statistic.m_Maximum = seconds;
    // Without the test for 0 the minimum could never leave its initial 0. Timings of 7, 4 and 9
    // seconds leave it at 7, 4 and 4.
    if (statistic.m_Minimum == 0 || seconds < statistic.m_Minimum) statistic.m_Minimum = seconds;
}

std::uint32_t BookKeepingLogEntry::Get(int kind, int item) const noexcept
{
    if (kind >= 0 && kind < kDurationCount) return m_Duration[static_cast<std::size_t>(kind)];
    if (kind < kDurationCount || kind >= kKindCount) return 0;
    const Statistic& statistic = m_Statistic[static_cast<std::size_t>(kind - kDurationCount)];
    switch (item) {
    case kCount: return statistic.m_Count;
    case kTotal: return statistic.m_Total;
    case kMaximum: return statistic.m_Maximum;
    case kMinimum: return statistic.m_Minimum;
    default: return 0;
    }
}

} // namespace application
