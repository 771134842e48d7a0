#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace application {

// One leaderboard entry as the ranking screens show it. The default row has
// rank 0, icon 0, no flags, zero numbers, an empty name and replay 0.
struct RankingRow {
    static constexpr int kTeamCount = 2;
    static constexpr int kTeamSize = 3;
    // Bits of m_Flags.
    static constexpr std::uint32_t kFlagReplay = 0x1;
    static constexpr std::uint32_t kFlagLocalPlayer = 0x2;
    // The icon's bits of detail word 0 (the uploader's online icon).
    static constexpr std::uint32_t kPlayerIconMask = 0x7FFF;
    // Names longer than this many bytes are cut.
    static constexpr std::size_t kMaxNameBytes = 128;

    std::int32_t m_Rank = 0; // 1 = best
    std::uint32_t m_Icon = 0;
    std::uint32_t m_Flags = 0;
    // Team t's member m at t x 3 + m; a leaderboard read leaves them 0.
    std::array<std::int32_t, kTeamCount * kTeamSize> m_TeamMembers{};
    std::int64_t m_Score = 0;
    // Detail word 2: the rank tier or the character index.
    std::int64_t m_Detail2 = 0;
    std::string m_PlayerName;
    std::uint64_t m_ReplayUgc = 0;
};

// The longest prefix of `name` of at most RankingRow::kMaxNameBytes bytes
// that ends at a UTF-8 character boundary.
std::string CutRankingName(std::string name);

} // namespace application
