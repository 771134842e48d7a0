#pragma once

#include <array>
#include <cstdint>

namespace application {

// The counters of one day or one month of the arcade bookkeeping. The
// layout is the record's own (BookKeeping's header states its size), so the
// fields keep their order and widths. Counters wrap silently.
struct BookKeepingSlot {
    static constexpr int kCoinCounterCount = 4; // side x 2 + coin slot
    static constexpr int kSideCount = 2;
    static constexpr int kCharacterCount = 38;
    static constexpr int kColorCount = 10; // the fixed colour variations 0 to 9
    static constexpr int kPlayerKindCount = 2; // 0 human, 1 computer
    static constexpr int kEndKindCount = 5;    // end kinds 1 to 5
    static constexpr int kTimeKindCount = 16;

    // Total microseconds and number of timings of one time kind.
    struct TimeCell {
        std::uint64_t m_Total = 0;
        std::uint32_t m_Count = 0;
    };

    std::array<std::uint32_t, kCoinCounterCount> m_CoinIn{};
    std::array<std::uint32_t, kSideCount> m_PlayCount{};
    std::array<std::uint32_t, kSideCount> m_ContinueCount{};
    std::uint32_t m_ServiceCount = 0;
    std::array<std::array<std::uint32_t, kColorCount>, kCharacterCount> m_CharacterUse{};
    std::array<std::uint32_t, kPlayerKindCount> m_TimeUpCount{};
    // [player kind][end kind - 1]
    std::array<std::array<std::uint32_t, kEndKindCount>, kPlayerKindCount> m_RoundEndCount{};
    std::array<TimeCell, kTimeKindCount> m_Time{};
};

} // namespace application
