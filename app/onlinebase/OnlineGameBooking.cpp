/*
 * Carries a finished game's results into the account's character records and into both players'
 * play records. Character points and best characters are booked apart from the match results,
 * which go through the play records' own update methods.
 */
#include "app/onlinebase/OnlineGameBooking.h"

#include <algorithm>

namespace application {

void OnlineGameBooking::BookLocalCharacters(OnlineAccountData& account, const OnlineGameResult& local) noexcept
{
    for (const auto& [character, point] : local.m_Points) {
        OnlinePlayAvatarPoint* record = account.FindCharacter(character);
        if (!record) continue;
        record->AddPoint(point.m_Point);
        record->AddActionCounts(point.m_ActionCount);
    }
    // Runs after the loop because the best character depends on all the points just added.
    account.UpdateBestCharacter();
}

void OnlineGameBooking::BookPeerBestCharacter(OnlinePlayRecord& peer, const CharacterPoints& sentPoints,
                                              const OnlineGameResult& peerResult) noexcept
{
    CharacterPoints points = sentPoints;
    for (const auto& [character, point] : peerResult.m_Points) {
        // Replaces the sent points rather than adding to them. If the peer sent 100 for character
        // 3 and 80 for character 5, and its result gives character 3 a total of 90, character 3
        // still wins with 90; at 70 character 5 would.
        if (OnlineGameResult::IsCharacter(character)) points[static_cast<std::size_t>(character)] = point.m_Point;
    }
    const auto best = std::max_element(points.begin(), points.end());
    peer.m_BestCharacterPoints = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*best, 0, OnlinePlayRecord::kMaxPoint));
    peer.m_BestCharacterId = static_cast<std::uint32_t>(best - points.begin());
}

void OnlineGameBooking::BookResults(OnlinePlayRecord& own, OnlinePlayRecord& peer, const OnlineGameResults& results,
                                    bool ranked, const OnlinePlayRecord::TeamCharacters& ownerTeam) noexcept
{
    // Copied out before the update, which takes a team as an argument while changing the same
    // record.
    const OnlinePlayRecord::TeamCharacters peerTeam = GetTeamCharacters(peer);
    if (!ranked) {
        own.UpdatePlayerMatch(results[0], ownerTeam);
        peer.UpdatePlayerMatch(results[1], peerTeam);
        return;
    }
    // Both moves read the classes from before the game.
    const std::uint32_t ownClass = own.m_RankClass;
    own.UpdateRankedMatch(results[0], peer.m_RankClass, ownerTeam);
    peer.UpdateRankedMatch(results[1], ownClass, peerTeam);
}

OnlinePlayRecord::TeamCharacters OnlineGameBooking::GetTeamCharacters(const OnlinePlayRecord& record) noexcept
{
    OnlinePlayRecord::TeamCharacters team{};
    for (std::size_t i = 0; i < team.size(); ++i) {
        const std::int32_t id = record.m_TeamCharacters[i];
        // Turns every ID outside the character range into -1, so an unknown ID is passed on as an
        // empty place.
        team[i] = OnlineGameResult::IsCharacter(id) ? id : -1;
    }
    return team;
}

} // namespace application
