#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace application {

// One row of a leaderboard view. The empty row has rank 0, no flags and an
// empty name.
struct RankingRow {
    static constexpr int kTeamCount = 2;
    static constexpr int kTeamSize = 3;
    // Bits of m_Flags.
    static constexpr std::uint32_t kFlagReplay = 0x1;
    static constexpr std::uint32_t kFlagLocalPlayer = 0x2;
    // The player icon's bits of m_Details.
    static constexpr std::uint32_t kPlayerIconMask = 0x7FFF;

    std::int32_t m_Rank = 0;
    std::uint32_t m_Details = 0;
    std::uint32_t m_Flags = 0;
    // Team t's member m at t x 3 + m.
    std::array<std::int32_t, kTeamCount * kTeamSize> m_TeamMembers{};
    std::int64_t m_RatingPoint = 0;
    std::int64_t m_Option1 = 0;
    std::string m_PlayerName;
};

// The player record attached to a leaderboard entry's replay. The empty
// detail is zero everywhere.
struct RankingReplayDetail {
    static constexpr int kTeamSize = 3;

    std::uint32_t m_PlayerSkillPoint = 0;
    // Rank experience in the low 32 bits, the rank icon in the high 32.
    std::uint64_t m_RankPair = 0;
    // Best-character points in the low 32 bits, its icon in the high 32.
    std::uint64_t m_BestCharPair = 0;
    std::int32_t m_RankMatchWin = 0;
    std::int32_t m_RankMatchLose = 0;
    std::int32_t m_MostConsecutiveWins = 0;
    std::uint32_t m_BattleCount = 0;
    std::uint32_t m_BattleCompleteCount = 0;
    std::uint32_t m_BattleRecordPastTen = 0;
    std::int32_t m_PlayerMatchWin = 0;
    std::int32_t m_PlayerMatchLose = 0;
    std::array<std::int8_t, kTeamSize> m_TeamMembers{};
};

// The leaderboard browser as the menus read it: the rows of the selected
// view and the replay detail of the entry the player opened. The program
// has no leaderboard service yet: its browser selects no view (every row
// is empty) and never loads a detail. Tests put a scripted one in place
// (ScopedOnlineRankingBrowse). Game thread only.
class OnlineRankingBrowse {
public:
    // The detail state once a detail is loaded.
    static constexpr int kDetailLoaded = 2;

    // The browser the menus ask: the program's, or the one a test has put
    // in its place.
    static OnlineRankingBrowse& GetInstance();

    virtual ~OnlineRankingBrowse() = default;

    // A copy of a row, counted from the view's position; the empty row when
    // no view is selected or the row is outside the downloaded range.
    virtual RankingRow GetRow(int row) const = 0;
    // 0 while no detail was asked for; kDetailLoaded once it is loaded.
    virtual int GetDetailState() const = 0;
    // The loaded detail; only meaningful in state kDetailLoaded.
    virtual const RankingReplayDetail& GetReplayDetail() const = 0;
};

// Puts another browser in place of the program's while it lives (tests);
// the one before it comes back afterwards.
class ScopedOnlineRankingBrowse {
public:
    explicit ScopedOnlineRankingBrowse(OnlineRankingBrowse& browse);
    ~ScopedOnlineRankingBrowse();
    ScopedOnlineRankingBrowse(const ScopedOnlineRankingBrowse&) = delete;
    ScopedOnlineRankingBrowse& operator=(const ScopedOnlineRankingBrowse&) = delete;

private:
    OnlineRankingBrowse* m_Previous;
};

} // namespace application
