/*
 * Turns the two sides of a finished battle into results. Each side is copied with its ranked
 * bonus, if any, the two are compared by one number, and the loser's points are then cut. The work
 * happens in a local pair that replaces the caller's results at the end.
 */
#include "app/online/match/OnlineGameResultBuilder.h"

#include <algorithm>


namespace application {

namespace {

constexpr std::int64_t kRankedTeamBonus = 1'000;
constexpr double kLossShare = 0.1;

// Copies a side's points and team; ranked team characters get their bonus.
OnlineGameResult CopySide(const BattleProfile::PlayerState& side, bool ranked)
{
    OnlineGameResult result;
    for (const auto& [character, point] : side.online_avatar_point_register) result.m_Points[character] = point;
    // Fills every result slot: those past the side's member count get -1, so leftover entries of
    // the team array are not taken.
    for (std::size_t i = 0; i < result.m_TeamCharacters.size(); ++i) {
        result.m_TeamCharacters[i] = i < side.team.m_MemberCount ? side.team.m_Member[i].avatar_id : -1;
    }
    if (ranked) {
        for (const std::int32_t character : result.m_TeamCharacters) {
            // The index operator creates an entry for a character that had no points yet, so it
            // still earns the bonus.
            if (OnlineGameResult::IsCharacter(character)) result.m_Points[character].AddPoint(kRankedTeamBonus);
        }
    }
    return result;
}

// The number that decides the game: by fighters left, 3 members with 1 retired give 2.
std::uint32_t SideValue(const BattleProfile::PlayerState& side, const OnlineGameRules& rules)
{
    if (!rules.m_FlgRanked && rules.m_VsMode == OnlineGameRules::kVsModeSingleBattle) {
        return static_cast<std::uint32_t>(side.single_battle_win_count);
    }
    return side.team.m_MemberCount - side.team.m_RetiredMemberCount;
}

void KeepLossShare(OnlineGameResult& result)
{
    for (auto& [character, point] : result.m_Points) {
        // The cast drops the fraction and the clamp keeps the share from going negative: 12,345
        // points become 1,234.
        const double share = static_cast<double>(point.m_Point) * kLossShare;
        point.m_Point = static_cast<std::int64_t>(std::clamp(share, 0.0, static_cast<double>(OnlinePlayAvatarPoint::kMaxPoint)));
    }
}

} // namespace

bool BuildGameResults(std::span<const BattleProfile::PlayerState, BattleProfile::kSideCount> sides, int localSide,
                      const OnlineGameRules& rules, OnlineGameResults& results)
{
    if (localSide != 0 && localSide != 1) return false;
    const BattleProfile::PlayerState& local = sides[static_cast<std::size_t>(localSide)];
    const BattleProfile::PlayerState& peer = sides[static_cast<std::size_t>(1 - localSide)];
    OnlineGameResults built = {CopySide(local, rules.m_FlgRanked), CopySide(peer, rules.m_FlgRanked)};
    const std::uint32_t localValue = SideValue(local, rules);
    const std::uint32_t peerValue = SideValue(peer, rules);
    if (localValue == peerValue) {
        built[0].m_Result = built[1].m_Result = OnlineGameResult::kResultDraw;
    } else {
        const bool localWins = localValue > peerValue;
        built[0].m_Result = localWins ? OnlineGameResult::kResultWin : OnlineGameResult::kResultLoss;
        built[1].m_Result = localWins ? OnlineGameResult::kResultLoss : OnlineGameResult::kResultWin;
        // Runs after the ranked bonus was added, so the loser keeps only a tenth of that too; a
        // draw cuts neither side.
        KeepLossShare(built[localWins ? 1 : 0]);
    }
    results = std::move(built);
    return true;
}

} // namespace application
