/*
 * Checks how a finished game becomes points and records, in two stages. BuildGameResults turns the
 * battle state of both sides into a result for the local player at index 0 and one for the peer at
 * index 1, with a loser's points already cut to a tenth. OnlineGameBooking then adds these results
 * to the account's characters and to both play records. The ranked loss test runs the whole path;
 * the other booking tests fill in results by hand, so that a rule can be seen alone.
 */
#include "app/onlinebase/OnlineGameBooking.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "app/online/match/OnlineGameResultBuilder.h"

namespace application {
namespace {

using Sides = std::array<BattleProfile::PlayerState, BattleProfile::kSideCount>;

// The -1 marks an empty slot; a play record keeps its team as unsigned bytes, where it becomes
// 0xFF.
constexpr OnlinePlayRecord::TeamCharacters kOwnerTeam = {5, 6, -1};

// A side with a team of `members` characters starting at `firstCharacter`,
// `retired` of them out, and `points` earned by its first character.
void SetSide(BattleProfile::PlayerState& side, std::int32_t firstCharacter, std::uint32_t members, std::uint32_t retired,
             std::int64_t points)
{
    for (std::uint32_t i = 0; i < members; ++i) side.team.m_Member[i].avatar_id = static_cast<std::int32_t>(firstCharacter + i);
    side.team.m_MemberCount = members;
    // Fighters left are members minus retired, the value that decides a game unless single battle
    // wins count.
    side.team.m_RetiredMemberCount = retired;
    side.online_avatar_point_register[TeamProfile::AvatarID(firstCharacter)].m_Point = points;
}

OnlineGameResults Build(const Sides& sides, int localSide, OnlineGameRules rules)
{
    OnlineGameResults results;
    // A refused build marks the test as failed but does not stop it, so the caller still gets the
    // results object back.
    EXPECT_TRUE(BuildGameResults(sides, localSide, rules, results));
    return results;
}

TEST(OnlineGameResultBuilderTest, TheSideWithMoreFightersLeftWinsAndTheLoserKeepsATenth)
{
    Sides sides;
    SetSide(sides[0], 5, 2, 2, 4'005);  // every fighter out
    SetSide(sides[1], 20, 3, 1, 7'000);
    // Too small to divide evenly: the cut to a tenth drops the remainder, so 19 becomes 1, just as
    // 4,005 becomes 400.
    sides[0].online_avatar_point_register[TeamProfile::AvatarID(6)].m_Point = 19;
    // Side 0 loses with 0 fighters left against 2, whichever side is local. Only the index
    // changes, because the local side comes first in the results.
    for (const int local : {0, 1}) {
        const OnlineGameResults results = Build(sides, local, {false, 0});
        const OnlineGameResult& loser = results[local == 0 ? 0 : 1];
        const OnlineGameResult& winner = results[local == 0 ? 1 : 0];
        EXPECT_EQ(loser.m_Result, OnlineGameResult::kResultLoss);
        EXPECT_EQ(winner.m_Result, OnlineGameResult::kResultWin);
        EXPECT_EQ(loser.m_Points.at(5).m_Point, 400);
        EXPECT_EQ(loser.m_Points.at(6).m_Point, 1);
        EXPECT_EQ(winner.m_Points.at(20).m_Point, 7'000);
        EXPECT_EQ(loser.m_TeamCharacters, (std::array<std::int32_t, 3>{5, 6, -1}));
        EXPECT_EQ(winner.m_TeamCharacters, (std::array<std::int32_t, 3>{20, 21, 22}));
    }
    // Only sides 0 and 1 exist, so 2 and -1 are refused. The preset outcome shows that a refused
    // call leaves it as it was.
    OnlineGameResults untouched;
    untouched[0].m_Result = 0;
    EXPECT_FALSE(BuildGameResults(sides, 2, {false, 0}, untouched));
    EXPECT_FALSE(BuildGameResults(sides, -1, {false, 0}, untouched));
    EXPECT_EQ(untouched[0].m_Result, 0);
}

TEST(OnlineGameResultBuilderTest, RankedTeamsEarnABonusAndOutOfRangeCharactersNone)
{
    Sides sides;
    SetSide(sides[0], 36, 2, 0, 500); // characters 36 and 37
    SetSide(sides[1], 1, 1, 0, 0);
    // Character 1 leaves the team but keeps its register entry, so it still appears in the
    // results, with 0 points and no bonus.
    sides[1].team.m_Member[0].avatar_id = 38;
    sides[1].team.m_Member[1].avatar_id = 2; // beyond the member count
    const OnlineGameResults results = Build(sides, 0, {true, 0});
    EXPECT_EQ(results[0].m_Result, OnlineGameResult::kResultWin);
    // A ranked game adds 1,000 for a valid team member: 500 + 1,000 for character 36, and 0 +
    // 1,000 for 37. The side won by 2 fighters to 1, so nothing is cut.
    EXPECT_EQ(results[0].m_Points.at(36).m_Point, 1'500);
    EXPECT_EQ(results[0].m_Points.at(37).m_Point, 1'000);
    EXPECT_EQ(results[1].m_TeamCharacters, (std::array<std::int32_t, 3>{38, -1, -1}));
    // Character 38 stays in the team list above but gets no points entry at all.
    EXPECT_EQ(results[1].m_Points.count(38), 0u);
    EXPECT_EQ(results[1].m_Points.count(2), 0u);
    EXPECT_EQ(results[1].m_Points.at(1).m_Point, 0);
}

TEST(OnlineGameResultBuilderTest, EqualValuesDrawAndVersusModeOneCountsSingleBattleWins)
{
    Sides sides;
    // 3 - 1 and 2 - 0 both leave two fighters, hence the draw. The 3,000 points below stay whole
    // because a draw does not cut them.
    SetSide(sides[0], 3, 3, 1, 2'000);
    SetSide(sides[1], 9, 2, 0, 3'000);
    EXPECT_EQ(Build(sides, 0, {false, 0})[0].m_Result, OnlineGameResult::kResultDraw);
    EXPECT_EQ(Build(sides, 0, {false, 0})[1].m_Points.at(9).m_Point, 3'000);

    sides[0].single_battle_win_count = 3;
    sides[1].single_battle_win_count = 1;
    EXPECT_EQ(Build(sides, 0, {false, OnlineGameRules::kVsModeSingleBattle})[0].m_Result, OnlineGameResult::kResultWin);
    // The same 3 to 1 seen from side 1 is a loss at index 0.
    EXPECT_EQ(Build(sides, 1, {false, OnlineGameRules::kVsModeSingleBattle})[0].m_Result, OnlineGameResult::kResultLoss);
    // Versus mode 2, and ranked games, count the fighters left.
    EXPECT_EQ(Build(sides, 0, {false, 2})[0].m_Result, OnlineGameResult::kResultDraw);
    EXPECT_EQ(Build(sides, 0, {true, OnlineGameRules::kVsModeSingleBattle})[0].m_Result, OnlineGameResult::kResultDraw);

    // Values compare unsigned: a negative win count is a large value.
    sides[1].single_battle_win_count = -1;
    EXPECT_EQ(Build(sides, 0, {false, OnlineGameRules::kVsModeSingleBattle})[0].m_Result, OnlineGameResult::kResultLoss);
}

TEST(OnlineGameBookingTest, ARankedLossLeavesATenthInTheCharacterAndAHundredthInThePoints)
{
    Sides sides;
    SetSide(sides[0], 5, 1, 1, 49'000); // the local side lost
    SetSide(sides[1], 9, 1, 0, 0);
    const OnlineGameResults results = Build(sides, 0, {true, 0});
    OnlineAccountData account;
    account.Init(kOwnerTeam);
    // Lower than the 5,000 that character 5 ends up with, so the best character has to come out of
    // a comparison.
    account.m_Characters[2].m_Point = 4'000;
    OnlineGameBooking::BookLocalCharacters(account, results[0]);
    // (49,000 + 1,000) / 10.
    EXPECT_EQ(account.m_Characters[5].m_Point, 5'000);
    EXPECT_EQ(account.m_PlayRecord.m_BestCharacterId, 5u);
    EXPECT_EQ(account.m_PlayRecord.m_BestCharacterPoints, 5'000u);

    OnlinePlayRecord peer;
    // The loser's character points were already cut to 5,000, and the play record takes a tenth of
    // that again, 500. The peer earned 0 plus the ranked bonus of 1,000 and, as the winner, books
    // it whole.
    OnlineGameBooking::BookResults(account.m_PlayRecord, peer, results, true, kOwnerTeam);
    EXPECT_EQ(account.m_PlayRecord.m_Points, 500u);
    EXPECT_EQ(account.m_PlayRecord.m_LastPointGain, 500);
    EXPECT_EQ(account.m_PlayRecord.m_RankLosses, 1u);
    EXPECT_EQ(peer.m_Points, 1'000u);
    EXPECT_EQ(peer.m_RankWins, 1u);
}

TEST(OnlineGameBookingTest, CharacterRecordsAddPointsAndCountersOfValidCharactersOnly)
{
    OnlineAccountData account;
    account.m_Characters[0].m_Point = 10;
    account.m_Characters[3].m_Point = 4'294'967'000;
    // One below the counter's cap of 99,999,999, so adding 5 stops at the cap.
    account.m_Characters[3].m_ActionCount[4] = 99'999'998;
    OnlineGameResult local;
    local.m_Points[3].m_Point = 1'000;
    local.m_Points[3].m_ActionCount[4] = 5;
    local.m_Points[3].m_ActionCount[0] = 1;
    local.m_Points[0].m_Point = 10;
    // Ids -1 and 38 lie just outside the valid range of 0 to 37; character 0 above is inside it
    // and goes from 10 to 20.
    local.m_Points[-1].m_Point = 900'000'000;
    local.m_Points[38].m_Point = 900'000'000;
    OnlineGameBooking::BookLocalCharacters(account, local);
    EXPECT_EQ(account.m_Characters[3].m_Point, 4'294'967'295);
    EXPECT_EQ(account.m_Characters[3].m_ActionCount[4], 99'999'999u);
    EXPECT_EQ(account.m_Characters[3].m_ActionCount[0], 1u);
    EXPECT_EQ(account.m_Characters[0].m_Point, 20);
    EXPECT_EQ(account.m_PlayRecord.m_BestCharacterId, 3u);
    EXPECT_EQ(account.m_PlayRecord.m_BestCharacterPoints, 4'294'967'295u);
}

TEST(OnlineGameBookingTest, ThePeersBestCharacterTakesThisGamesPoints)
{
    OnlineGameBooking::CharacterPoints sent{};
    sent[4] = 90'000;
    sent[11] = 60'000;
    sent[20] = 5'000'000'000;
    OnlineGameResult peerResult;
    // This game's points take the character's place, also a lower value.
    peerResult.m_Points[20].m_Point = 3'000;
    peerResult.m_Points[11].m_Point = 95'000;
    peerResult.m_Points[40].m_Point = 999'999;
    OnlinePlayRecord peer;
    OnlineGameBooking::BookPeerBestCharacter(peer, sent, peerResult);
    // Character 20 drops from 5,000,000,000 to 3,000 and 11 rises from 60,000 to 95,000, which
    // beats the 90,000 of character 4. Id 40 is out of range, otherwise its 999,999 would win.
    EXPECT_EQ(peer.m_BestCharacterId, 11u);
    EXPECT_EQ(peer.m_BestCharacterPoints, 95'000u);

    // A tie keeps the first character; points stay within 32 bits.
    sent[20] = 95'000;
    // With no entry in this game's result, character 20 counts with the 95,000 sent for it and
    // ties with 11.
    peerResult.m_Points.erase(20);
    OnlineGameBooking::BookPeerBestCharacter(peer, sent, peerResult);
    EXPECT_EQ(peer.m_BestCharacterId, 11u);
    sent[30] = 5'000'000'000;
    OnlineGameBooking::BookPeerBestCharacter(peer, sent, peerResult);
    EXPECT_EQ(peer.m_BestCharacterId, 30u);
    EXPECT_EQ(peer.m_BestCharacterPoints, 4'294'967'295u);
}

TEST(OnlineGameBookingTest, RankedResultsMoveBothRecordsAgainstTheClassesBeforeTheGame)
{
    struct Case {
        std::uint32_t m_OwnClass;
        std::uint32_t m_PeerClass;
        // Signed, because a loss can cost rank points or still earn some.
        std::int64_t m_OwnGain;
        std::int64_t m_PeerGain;
    };
    // The local side wins.
    const Case cases[] = {
        {5, 9, 250, -60}, // a win against a higher class above 3; 80 percent of 75
        {3, 9, 300, -20}, // a win at class 3 or below; 80 percent of 25 (distance 6)
        {9, 6, 100, 50},  // a loss at class 6 or below gains 50
    };
    for (const Case& c : cases) {
        OnlineGameResults results;
        results[0].m_Result = OnlineGameResult::kResultWin;
        results[1].m_Result = OnlineGameResult::kResultLoss;
        OnlinePlayRecord own;
        own.Init(kOwnerTeam);
        own.m_RankClass = c.m_OwnClass;
        own.m_RankPoints = 9'500;
        OnlinePlayRecord peer;
        peer.Init({30, 31, 32});
        peer.m_RankClass = c.m_PeerClass;
        peer.m_RankPoints = 16'000;
        // The team passed in replaces the one in the local record, while the peer keeps the team
        // from its Init.
        OnlineGameBooking::BookResults(own, peer, results, true, {7, -1, -1});
        EXPECT_EQ(own.m_LastRankPointGain, c.m_OwnGain) << c.m_OwnClass << " vs " << c.m_PeerClass;
        EXPECT_EQ(peer.m_LastRankPointGain, c.m_PeerGain) << c.m_OwnClass << " vs " << c.m_PeerClass;
        EXPECT_EQ(own.m_TeamCharacters, (std::array<std::uint8_t, 3>{7, 0xFF, 0xFF}));
        EXPECT_EQ(peer.m_TeamCharacters, (std::array<std::uint8_t, 3>{30, 31, 32}));
        EXPECT_EQ(own.m_PlayEndCount, 0u);
    }
}

TEST(OnlineGameBookingTest, ADrawAndAPlayerMatchCountWhereTheyShould)
{
    // Neither result sets m_Result here: a result left at its default books as a draw.
    OnlineGameResults draw;
    draw[0].m_Points[5].m_Point = 70'000;
    OnlinePlayRecord own;
    own.Init(kOwnerTeam);
    own.m_RankCurrentStreak = 2;
    own.m_RankHistory = 1;
    OnlinePlayRecord peer;
    OnlineGameBooking::BookResults(own, peer, draw, true, kOwnerTeam);
    // A game takes the two lowest bits and older ones move up: 0b01 becomes 0b0100, and 0b11 for
    // the draw makes 0b0111.
    EXPECT_EQ(own.m_RankHistory, 0b01'11u);
    EXPECT_EQ(own.m_RankEndCount, 1u);
    EXPECT_EQ(own.m_RankCurrentStreak, 2u);
    EXPECT_EQ(own.m_RankWins + own.m_RankLosses, 0u);
    // The 70,000 points earned in a ranked draw are not added.
    EXPECT_EQ(own.m_Points, 0u);
    EXPECT_EQ(own.m_LastRankPointGain, 0);

    OnlineGameResults match;
    match[0].m_Result = OnlineGameResult::kResultWin;
    match[1].m_Result = OnlineGameResult::kResultLoss;
    match[0].m_Points[5].m_Point = 10'000;
    // The records carry on from the draw, so a rank end count still at 1 shows that a player match
    // leaves it alone.
    OnlineGameBooking::BookResults(own, peer, match, false, kOwnerTeam);
    EXPECT_EQ(own.m_PlayWins, 1u);
    EXPECT_EQ(own.m_PlayEndCount, 1u);
    EXPECT_EQ(own.m_Points, 10'000u);
    // Set by this game's rise from 0 to 10,000 points.
    EXPECT_EQ(own.m_FlgLevelChanged, 1);
    EXPECT_EQ(own.m_RankEndCount, 1u);
    EXPECT_EQ(peer.m_PlayLosses, 1u);
    EXPECT_EQ(peer.m_PlayEndCount, 1u);
}

} // namespace
} // namespace application
