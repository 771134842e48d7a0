#pragma once

#include <array>
#include <cstdint>

namespace application {

// What the progress record copies from the account's online play record:
// the totals and the per-character points. Points are kept within 0 to
// 0xFFFFFFFF by the online layer.
struct GameProgressPlayRecord {
    static constexpr std::size_t kCharacterCount = 38;

    std::uint64_t m_Points = 0;
    // The record's 64-bit rank field: rank points in the lower half, the
    // rank class (the word the progress record keeps) in the upper half.
    std::uint64_t m_Rank = 0;
    std::int32_t m_RankWins = 0;
    std::int32_t m_RankLosses = 0;
    std::int32_t m_RankLongestStreak = 0;
    std::int32_t m_RankCurrentStreak = 0;
    std::int32_t m_RankStartCount = 0;
    std::int32_t m_RankEndCount = 0;
    std::int32_t m_RankHistory = 0;
    std::int32_t m_PlayWins = 0;
    std::int32_t m_PlayLosses = 0;
    std::int32_t m_PlayEndCount = 0;
    std::array<std::int64_t, kCharacterCount> m_CharacterPoints{};
};

// The online neighbours the progress record asks: whether the user
// statistics have arrived (their values then own the online fields), and
// the play record of a playable account. The program has no online account
// service yet: without a source installed both answer offline (statistics
// not received, no play record). Tests install scripted ones.
class GameProgressOnline {
public:
    virtual ~GameProgressOnline() = default;

    virtual bool IsStatisticsReceived() const = 0;
    // The account's play record while the account is playable and its record
    // is loaded; null otherwise.
    virtual const GameProgressPlayRecord* GetPlayRecord() = 0;
};

} // namespace application
