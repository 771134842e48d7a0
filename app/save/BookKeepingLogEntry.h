#pragma once

#include <array>
#include <cstdint>

namespace application {

// One finished game of the bookkeeping log: the durations of the log kinds
// 0 to 4 and the running statistics of the kinds 5 to 8, in whole seconds.
// The layout is the log's own (the log header states its size).
struct BookKeepingLogEntry {
    static constexpr int kDurationCount = 5;
    static constexpr int kStatisticCount = 4;
    static constexpr int kKindCount = kDurationCount + kStatisticCount;

    // Items of Get for the kinds 5 to 8.
    enum Item : int { kCount = 0, kTotal = 1, kMaximum = 2, kMinimum = 3 };

    struct Statistic {
        std::uint32_t m_Count = 0;
        std::uint32_t m_Total = 0;
        std::uint32_t m_Maximum = 0;
        std::uint32_t m_Minimum = 0; // 0 counts as unset
    };

    std::uint64_t m_Reserved = 0;
    std::array<std::uint32_t, kDurationCount> m_Duration{};
    std::array<Statistic, kStatisticCount> m_Statistic{};
    std::uint32_t m_Reserved2 = 0;

    // Whole seconds of a microsecond time, as every bookkeeping text shows
    // them: the microseconds times the single-precision constant 1e-6,
    // truncated, so an exact number of seconds reads one less.
    static std::uint64_t ToSeconds(std::uint64_t microseconds) noexcept;

    // Kinds 0 to 4 replace their duration; kinds 5 to 8 count the time into
    // their statistic; other kinds change nothing.
    void AddTime(int kind, std::uint64_t microseconds) noexcept;
    // The duration of kinds 0 to 4 (item ignored), an item of kinds 5 to 8,
    // 0 for other kinds or items.
    std::uint32_t Get(int kind, int item) const noexcept;
};

} // namespace application
