#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/onlinebase/OnlineGameResult.h"

namespace application {

// The account's online play record: points and level, rank points and rank
// class, ranked and player-match results and what the last game changed.
// Every member record carries a copy, so its form travels on the wire:
//
//   0   u64 points (0 to 4,294,967,295)    56  i32 ranked momentum (-5 to 5)
//   8   u32 rank points                    60  u32 player-match wins
//   12  u32 rank class (0 to 26)           64  u32 player-match losses
//   16  u32 best character's points        68  u32 player-match games finished
//   20  u32 best character's ID            72  u8 x3 team characters (255 none)
//   24  u32 ranked wins of the month       75  u8 1
//   28  u32 ranked wins                    76  4 reserved
//   32  u32 ranked losses                  80  i64 points gained by the last game
//   36  u32 longest ranked winning streak  88  i64 rank points gained by it
//   40  u32 current ranked winning streak  96  u32 its rank change (0, 1 up, 2 down)
//   44  u32 ranked games started           100 u8 its level change (1) or not (0)
//   48  u32 ranked games finished          101 3 reserved
//   52  u32 ranked history, 2 bits a game (1 win, 2 loss, 3 draw), newest lowest
//
// little-endian, 104 bytes. Counters stop at 99,999,999.
struct OnlinePlayRecord {
    static constexpr std::size_t kSize = 104;
    static constexpr std::uint32_t kMaxCounter = 99'999'999;
    static constexpr std::int64_t kMaxPoint = OnlinePlayAvatarPoint::kMaxPoint;
    static constexpr std::uint32_t kMaxRankClass = 26;
    static constexpr std::int32_t kMaxMomentum = 5;
    static constexpr std::uint8_t kNoCharacter = 0xFF;
    static constexpr std::uint8_t kTeamMark = 1;
    // Rank change of the last game.
    static constexpr std::uint32_t kRankChangeNone = 0;
    static constexpr std::uint32_t kRankChangeUp = 1;
    static constexpr std::uint32_t kRankChangeDown = 2;
    // Completion rates at or below this are too low.
    static constexpr float kLowCompleteRate = 0.7f;

    // The owner's registered team characters (-1 for an empty place).
    using TeamCharacters = std::array<std::int32_t, OnlineGameResult::kTeamSize>;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::uint64_t m_Points = 0;
    std::uint32_t m_RankPoints = 0;
    std::uint32_t m_RankClass = 0;
    std::uint32_t m_BestCharacterPoints = 0;
    std::uint32_t m_BestCharacterId = 0;
    std::uint32_t m_MonthlyRankWins = 0;
    std::uint32_t m_RankWins = 0;
    std::uint32_t m_RankLosses = 0;
    std::uint32_t m_RankLongestStreak = 0;
    std::uint32_t m_RankCurrentStreak = 0;
    std::uint32_t m_RankStartCount = 0;
    std::uint32_t m_RankEndCount = 0;
    std::uint32_t m_RankHistory = 0;
    std::int32_t m_RankMomentum = 0;
    std::uint32_t m_PlayWins = 0;
    std::uint32_t m_PlayLosses = 0;
    std::uint32_t m_PlayEndCount = 0;
    std::array<std::uint8_t, OnlineGameResult::kTeamSize> m_TeamCharacters{};
    std::uint8_t m_TeamMark = 0;
    std::int64_t m_LastPointGain = 0;
    std::int64_t m_LastRankPointGain = 0;
    std::uint32_t m_LastRankChange = kRankChangeNone;
    std::uint8_t m_FlgLevelChanged = 0;

    bool operator==(const OnlinePlayRecord&) const = default;

    // The fresh record: all zero but the team characters and the team mark.
    void Init(const TeamCharacters& team) noexcept;
    void SetTeamCharacters(const TeamCharacters& team) noexcept;

    int GetLevel() const noexcept { return OnlinePlayAvatarPoint::GetLevel(static_cast<std::int64_t>(m_Points)); }
    int GetBestCharacterLevel() const noexcept { return OnlinePlayAvatarPoint::GetLevel(m_BestCharacterPoints); }
    // (ranked games finished + 10) / (ranked games started + 10), within 0
    // to 1.
    float GetBattleCompleteRate() const noexcept;
    // True when the completion rate is too low (kLowCompleteRate or less).
    bool BattleCompleteRate() const noexcept { return GetBattleCompleteRate() <= kLowCompleteRate; }

    // Books the points of a game: the characters' points of the result (none
    // for a draw, a tenth for a loss) are added and kept as the last gain;
    // the level-changed byte tells whether the level moved.
    void UpdatePoints(const OnlineGameResult& result) noexcept;
    // The rank point gain of a result against an opponent's class, stored as
    // the last rank point gain and added to the rank points.
    void UpdateRank(std::int32_t result, std::uint32_t opponentClass) noexcept;
    // Books a ranked game: history, counters, rank points, rank class,
    // points and the team characters. A result code of 0 books nothing.
    void UpdateRankedMatch(const OnlineGameResult& result, std::uint32_t opponentClass,
                           const TeamCharacters& team) noexcept;
    // Books a player-match game: counters, points and the team characters.
    void UpdatePlayerMatch(const OnlineGameResult& result, const TeamCharacters& team) noexcept;

    // The record's form; reading refuses a form of another length and a rank
    // class above kMaxRankClass, leaving `record` as it was.
    static bool Read(std::span<const std::uint8_t> bytes, OnlinePlayRecord& record) noexcept;
    void Write(std::span<std::uint8_t, kSize> bytes) const noexcept;
    Bytes Write() const noexcept;

private:
    void WalkRankClass() noexcept;
};

} // namespace application
