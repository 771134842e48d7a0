/*
 * Checks how a battle team is filled, coloured, ordered, restored and disbanded. The record tests
 * drive a TeamProfile alone; the fixture tests go through BattleProfile, which adds random
 * replacement of taken characters, colour clashes with the other side, UI events and selection
 * counts. Both rest on one layout: the members fill the first m_MemberCount slots, and the first
 * m_RetiredMemberCount of those are retired. Appending leaves a whole team retired, and restoring
 * then brings members into play. The random picks draw from the global MainRandom, which the
 * fixture seeds anew for each test.
 */
#include "app/battle/profile/TeamProfile.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/script/GameRandom.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;

// Reads just the slots below m_MemberCount, because slots past it can still hold ids from before a
// disband.
std::vector<int> Ids(const TeamProfile& team)
{
    std::vector<int> ids;
    for (std::uint32_t i = 0; i < team.m_MemberCount; ++i) ids.push_back(team.m_Member[i].avatar_id);
    return ids;
}

// A profile of its own on an input root of its own, with a scripted
// neighbourhood and match layer.
class TeamProfileTest : public ::testing::Test {
protected:
    // MainRandom is global, so without this seed the picks in one test would depend on the draws
    // of the tests run before it.
    TeamProfileTest() { MainRandom = GameRandom(12345); }

    TeamProfile& Team(int side) { return m_Profile.m_PlayerState[side].team; }

    // The declaration order matters: the renderer takes its environment, the input root takes the
    // renderer and the profile takes the root. Members are built from top to bottom and destroyed
    // in reverse, so the environment and online fakes also outlive the profile.
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeBattleProfileEnvironment m_Environment;
    tarn_test::FakeOnlineMatching m_Online;
    BattleProfile m_Profile{m_Root};
    tarn_test::RecordingUiReceiver m_Ui;
};

// ---------------------------------------------------------------------------
// The team record

TEST(TeamProfileRecordTest, AppendRetiresEveryMemberAndAFullTeamRefusesOnlyChangingTheRetiredCount)
{
    TeamProfile team;
    // Append returns the slot it filled. The decided colour 17 is stored as 17 mod 15 = 2, while
    // the ids 40 and -5 below lie outside the character range and are stored as 0.
    EXPECT_EQ(team.Append(4, 17, false), 0);
    EXPECT_EQ(team.Append(40, 3, false), 1);
    EXPECT_EQ(team.Append(-5, 91, true), 2);
    EXPECT_THAT(Ids(team), ElementsAre(4, 0, 0));
    EXPECT_EQ(team.m_Member[0].color_variation, 2u) << "a decided colour is taken mod 15";
    EXPECT_EQ(team.m_Member[2].color_variation, 91u) << "an undecided colour is kept";
    EXPECT_TRUE(team.m_Member[2].color_undecided);
    EXPECT_EQ(team.m_Member[1].selectedNo, 1u);
    EXPECT_EQ(team.m_RetiredMemberCount, 3u);

    // Set away from 3 so that the refused append can be seen to write it back: the call returns -1
    // and leaves the members alone, yet all three count as retired again.
    team.m_RetiredMemberCount = 1;
    EXPECT_EQ(team.Append(9, 0, false), -1);
    EXPECT_EQ(team.m_MemberCount, 3u);
    EXPECT_EQ(team.m_RetiredMemberCount, 3u);
    EXPECT_THAT(Ids(team), ElementsAre(4, 0, 0));
}

TEST(TeamProfileRecordTest, VariantsCountAsTheirBaseCharacter)
{
    struct Case {
        int m_Member;
        int m_Asked;
        bool m_Contained;
    };
    // The pairs 6 and 30, 3 and 35, and 20 and 36 match in both directions. 30 and 35 do not
    // match, since their bases 6 and 3 differ.
    const Case cases[] = {
        {6, 30, true}, {30, 6, true}, {3, 35, true}, {35, 3, true}, {20, 36, true},
        {36, 20, true}, {30, 35, false}, {6, 7, false}, {30, 30, true},
    };
    for (const Case& entry : cases) {
        TeamProfile team;
        team.Append(entry.m_Member, 0, false);
        EXPECT_EQ(team.ContainsCharacter(entry.m_Asked), entry.m_Contained) << entry.m_Member << " " << entry.m_Asked;
    }
    TeamProfile team;
    team.Append(30, 4, false);
    // The last argument chooses whether variants are mapped to their base. Member 30 in colour 4
    // answers for character 6 only with the mapping on, and the colour must still be equal, so 5
    // fails.
    EXPECT_FALSE(team.ContainsCharacterColor(6, 4, false));
    EXPECT_TRUE(team.ContainsCharacterColor(6, 4, true));
    EXPECT_FALSE(team.ContainsCharacterColor(6, 5, true));
}

TEST(TeamProfileRecordTest, SortBySelectionOrdersAllSlotsAndRetiresEveryMember)
{
    TeamProfile team;
    const int ids[] = {10, 11, 12};
    // selectedNo is the place a member should take: 10 asks for place 2, 11 for place 0 and 12 for
    // place 1, which gives 11, 12, 10.
    const std::uint32_t order[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        team.Append(ids[i], 0, false);
        team.m_Member[i].selectedNo = order[i];
        team.m_Member[i].customize_colors = {ids[i]};
    }
    team.m_Member[0].random_selected = true;
    // The appends left this at 3, so it is cleared first; otherwise the last check would pass even
    // if the sort never wrote the count.
    team.m_RetiredMemberCount = 0;
    team.SortBySelection();
    EXPECT_THAT(Ids(team), ElementsAre(11, 12, 10));
    EXPECT_EQ(team.m_Member[2].selectedNo, 2u);
    EXPECT_TRUE(team.m_Member[2].random_selected);
    EXPECT_THAT(team.m_Member[2].customize_colors, ElementsAre(10)) << "entries move whole";
    EXPECT_EQ(team.m_RetiredMemberCount, team.m_MemberCount);
}

TEST_F(TeamProfileTest, ResolveColorClashMovesOnlyMembersOfThatExactCharacter)
{
    struct Case {
        int m_Own;        // the member's colour
        int m_Asked;      // the colour passed
        int m_SceneMode;
        int m_Colour;     // afterwards
        bool m_Alternative;
    };
    // An equal colour steps on by one and wraps at ten, so 3 becomes 4 and 9 becomes 0. A
    // different one, 5 against 3, sends the member to 0, except in scene modes 8 and 9, where it
    // keeps 3. From 10 upwards the result also depends on the member's own colour: 10 moves a
    // member in 0 to 1, and 13 moves one in 5 to 0.
    const Case cases[] = {
        {3, 3, 0, 4, true},  {9, 9, 0, 0, true},  {3, 5, 0, 0, false}, {3, 5, 8, 3, true},
        {3, 5, 9, 3, true},  {3, 25, 0, 0, false}, {0, 10, 0, 1, true}, {5, 13, 0, 0, true},
    };
    for (const Case& entry : cases) {
        TeamProfile team;
        team.Append(5, entry.m_Own, false);
        team.Append(30, entry.m_Own, false);
        m_Environment.m_SceneMode = entry.m_SceneMode;
        EXPECT_TRUE(team.ResolveColorClash(5, entry.m_Asked, true));
        EXPECT_EQ(static_cast<int>(team.m_Member[0].color_variation), entry.m_Colour) << entry.m_Own << " " << entry.m_Asked;
        EXPECT_EQ(team.m_Member[0].color_is_alternative, entry.m_Alternative) << entry.m_Own << " " << entry.m_Asked;
        EXPECT_EQ(static_cast<int>(team.m_Member[1].color_variation), entry.m_Own) << "no variant mapping here";
    }
    TeamProfile team;
    // ContainsCharacter treats 30 as 6, but the clash step compares exact ids, so asking for 30
    // finds no member here and returns false.
    team.Append(6, 0, false);
    EXPECT_FALSE(team.ResolveColorClash(30, 0, false));
}

// ---------------------------------------------------------------------------
// Appending through the profile

TEST_F(TeamProfileTest, AppendingOneCharacterThriceGivesTwoDistinctRandomMembers)
{
    // The first call takes 7 as asked. The next two find it already in the team and are given
    // random free characters instead, marked random_selected.
    for (int i = 0; i < 3; ++i) m_Profile.TeamAppendMember(0, 7, 0, false, false);
    const TeamProfile& team = Team(0);
    ASSERT_EQ(team.m_MemberCount, 3u);
    EXPECT_EQ(team.m_Member[0].avatar_id, 7);
    EXPECT_FALSE(team.m_Member[0].random_selected);
    const int second = team.m_Member[1].avatar_id;
    const int third = team.m_Member[2].avatar_id;
    EXPECT_NE(second, 7);
    EXPECT_NE(third, 7);
    EXPECT_NE(second, third);
    EXPECT_TRUE(team.m_Member[1].random_selected);
    EXPECT_TRUE(team.m_Member[2].random_selected);
    // The reorder persists: the ids the team held at the last pick sit at
    // the end of the list.
    const std::vector<std::int32_t>& list = m_Profile.m_RandomSelectAvatarList;
    ASSERT_EQ(list.size(), 38u);
    // The third append was the last pick, made while the team held 7 and the second member. A set
    // is compared because the order of those two at the back does not matter.
    const std::set<int> tail(list.end() - 2, list.end());
    EXPECT_EQ(tail, (std::set<int>{7, second}));
    EXPECT_EQ(std::set<int>(list.begin(), list.end()).size(), 38u) << "a reorder, nothing lost";
}

TEST_F(TeamProfileTest, TheRandomPickDrawsMainRandomAfterTheReorder)
{
    m_Profile.TeamAppendMember(0, 0, 0, false, false);
    // Copied after the first append and before the second, so that one Draw on the copy yields the
    // same number the pick is about to use.
    GameRandom expected = MainRandom;
    m_Profile.TeamAppendMember(0, 99, 0, false, false);
    // Id 0 swapped places with 37 at the back, so 37 free ids remain:
    // 37, 1, 2, ..., 36.
    const std::uint32_t draw = expected.Draw();
    // Mirrors the list after the reorder, because the pick indexes it by draw modulo the number of
    // free ids. A draw of 40 gives 40 mod 37 = 3, which is id 3, while index 0 holds 37 rather
    // than 0.
    std::vector<int> free{37};
    for (int id = 1; id < 37; ++id) free.push_back(id);
    EXPECT_EQ(Team(0).m_Member[1].avatar_id, free[draw % 37]);
    EXPECT_EQ(MainRandom, expected) << "exactly one draw";
}

TEST_F(TeamProfileTest, AVariantIsRefusedBesideItsBaseButTwoVariantsMix)
{
    m_Profile.TeamAppendMember(0, 6, 0, false, false);
    // 30 counts as 6, which the team already has, so the slot goes to a random character that is
    // neither of the two.
    m_Profile.TeamAppendMember(0, 30, 0, false, false);
    EXPECT_NE(Team(0).m_Member[1].avatar_id, 30);
    EXPECT_NE(Team(0).m_Member[1].avatar_id, 6);
    EXPECT_TRUE(Team(0).m_Member[1].random_selected);

    // On the other side 30 and 35 stand for the different bases 6 and 3, so both are accepted as
    // asked.
    m_Profile.TeamAppendMember(1, 30, 0, false, false);
    m_Profile.TeamAppendMember(1, 35, 0, false, false);
    EXPECT_THAT(Ids(Team(1)), ElementsAre(30, 35));
}

TEST_F(TeamProfileTest, EveryIdTakenFallsBackToCharacterZeroWithoutADraw)
{
    // With a list of just 4 and 5, the first two appends use up the choices. The third has no free
    // id left to index, so it stores 0 and leaves MainRandom as it was.
    m_Profile.InstallRandomSelectAvatarSet({4, 5});
    m_Profile.TeamAppendMember(0, 4, 0, false, false);
    m_Profile.TeamAppendMember(0, 5, 0, false, false);
    const GameRandom before = MainRandom;
    m_Profile.TeamAppendMember(0, 5, 0, false, false);
    EXPECT_THAT(Ids(Team(0)), ElementsAre(4, 5, 0));
    EXPECT_EQ(MainRandom, before);
}

TEST_F(TeamProfileTest, ASideAboveOneIsIgnoredAndAFullTeamsColourStepWritesNothing)
{
    // Sides are 0 and 1; side 2 must change neither team.
    m_Profile.TeamAppendMember(2, 7, 0, false, false);
    EXPECT_EQ(Team(0).m_MemberCount + Team(1).m_MemberCount, 0u);

    for (int id : {1, 2, 3}) m_Profile.TeamAppendMember(0, id, 4, false, false);
    // A copy by value, not a reference, so the comparisons below really set the old colours and
    // flags against the current ones.
    const TeamProfile before = Team(0);
    m_Profile.TeamAppendMember(0, 8, 4, false, true);
    m_Profile.ApplyMemberColor(0, 7, 10, true);
    EXPECT_THAT(Ids(Team(0)), ElementsAre(1, 2, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Team(0).m_Member[i].color_variation, before.m_Member[i].color_variation);
        EXPECT_EQ(Team(0).m_Member[i].color_is_alternative, before.m_Member[i].color_is_alternative);
    }
}

TEST_F(TeamProfileTest, InstallingASetKeepsTheValidIdsFillingGapsFromTheEnd)
{
    // An invalid id is overwritten by the last entry and the list shrinks, so order is not kept.
    // 40 is replaced by 5, then -1 is dropped from the end, leaving 5, 3.
    m_Profile.InstallRandomSelectAvatarSet({40, 3, -1, 5});
    EXPECT_THAT(m_Profile.m_RandomSelectAvatarList, ElementsAre(5, 3));
    // None of these ids lies within 0 to 37, and a set without a valid id gives the full list of
    // 38 instead of an empty one.
    m_Profile.InstallRandomSelectAvatarSet({-3, 38, 39});
    EXPECT_EQ(m_Profile.m_RandomSelectAvatarList.size(), 38u);
    // -2 is replaced by 50, which is invalid too, and then by 9; -1 is replaced by 4, leaving 9,
    // 4.
    m_Profile.InstallRandomSelectAvatarSet({-2, -1, 4, 9, 50});
    EXPECT_THAT(m_Profile.m_RandomSelectAvatarList, ElementsAre(9, 4));
}

// ---------------------------------------------------------------------------
// Colours against the other team

TEST_F(TeamProfileTest, AMirrorMatchMovesTheNewMembersColour)
{
    struct Case {
        int m_Other;
        int m_Own;
        int m_Result;
    };
    // A clash sends the new member to colour 0, or to 1 when 0 is the colour they share. Different
    // colours, 4 against 3, are left alone.
    const Case cases[] = {{3, 3, 0}, {0, 0, 1}, {4, 3, 3}};
    for (const Case& entry : cases) {
        // Both teams are emptied each round; otherwise the new members would land in later slots
        // and the checks on slot 0 would read the first round again.
        m_Profile.TeamDisband(0);
        m_Profile.TeamDisband(1);
        m_Profile.TeamAppendMember(1, 5, entry.m_Other, false, false);
        m_Profile.TeamAppendMember(0, 5, entry.m_Own, false, false);
        EXPECT_EQ(static_cast<int>(Team(0).m_Member[0].color_variation), entry.m_Result)
            << entry.m_Other << " " << entry.m_Own;
        EXPECT_EQ(static_cast<int>(Team(1).m_Member[0].color_variation), entry.m_Other);
    }
    // The colour events: the exclusion list is refreshed on every decision.
    EXPECT_EQ(m_Ui.GetNames().back(), "NodeEventCharaSelExcludeColor");
}

TEST_F(TeamProfileTest, AgainstTheComputerTheComputersMemberGivesWay)
{
    // Side 0 is marked as playing and side 1 is not, which makes side 1 the computer. Its member
    // then moves although it was there first: 4 becomes 5 and 9 wraps to 0.
    m_Profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
    for (int colour : {4, 9}) {
        m_Profile.TeamDisband(0);
        m_Profile.TeamDisband(1);
        m_Profile.TeamAppendMember(1, 12, colour, false, false);
        m_Profile.TeamAppendMember(0, 12, colour, false, false);
        EXPECT_EQ(static_cast<int>(Team(0).m_Member[0].color_variation), colour);
        EXPECT_EQ(static_cast<int>(Team(1).m_Member[0].color_variation), (colour + 1) % 10);
    }
    // The human side's selection is counted unless the script marked it
    // random; a customised colour is not counted.
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("CountSelection 12 4", "CountSelection 12 9"));
    // The flag suppresses the count for character 13 alone. It is cleared before 14 is added, so
    // that the missing count there is due to colour 11 being a customised one.
    m_Environment.m_ScriptFlags.insert("IsRandomSelectedCharacter");
    m_Profile.TeamAppendMember(0, 13, 2, false, false);
    m_Environment.m_ScriptFlags.clear();
    m_Profile.TeamAppendMember(0, 14, 11, false, false);
    EXPECT_TRUE(m_Environment.TakeCalls().empty());
}

TEST_F(TeamProfileTest, ACustomisedColourTakesTheFlagOfItsRecord)
{
    CustomizeColor alternative;
    alternative.m_FlgAlternative = true;
    // Colours from 10 up name customised records, so record 2 of character 5 is the one that
    // colour 12 below refers to.
    m_Online.SetPeerCustomizeColor(5, 2, alternative);
    m_Online.m_FlgWatchGameStart = true;
    m_Profile.TeamAppendMember(0, 5, 12, false, false);
    EXPECT_TRUE(Team(0).m_Member[0].color_is_alternative) << "the watched player's record";
    EXPECT_THAT(m_Ui.GetNames(), ElementsAre("NodeEventCharaSelExcludeColor"));

    // The same character and customised colour on the other side: its own
    // new member is moved off (colour + 10 = 22 asks for colour 0) and the
    // change is told as the alternative-colour event.
    m_Ui.m_Events.clear();
    m_Profile.TeamAppendMember(1, 5, 12, false, true);
    EXPECT_EQ(Team(1).m_Member[0].color_variation, 0u);
    EXPECT_FALSE(Team(1).m_Member[0].color_is_alternative);
    EXPECT_EQ(Team(0).m_Member[0].color_variation, 12u);
    ASSERT_EQ(m_Ui.m_Events.size(), 2u);
    // The alternative-colour event carries the side, 1, and the new flag, and comes before the
    // refreshed exclusion list.
    EXPECT_EQ(m_Ui.m_Events[0].m_Name, "NodeEventIsAlternativeColor");
    EXPECT_THAT(m_Ui.m_Events[0].m_Args, ElementsAre(tarn_test::RecordingUiReceiver::Number(1),
                                                     tarn_test::RecordingUiReceiver::Bool(false)));
    EXPECT_EQ(m_Ui.m_Events[1].m_Name, "NodeEventCharaSelExcludeColor");
}

// ---------------------------------------------------------------------------
// Disbanding and restoring

TEST_F(TeamProfileTest, RestoringIndexOneBringsThatMemberToTheFront)
{
    for (int id : {0, 1, 2}) m_Profile.TeamAppendMember(0, id, 0, false, false);
    // Cleared after the appends, so that the check below shows the restore itself setting it.
    m_Profile.m_PlayerState[0].flg_member_changed = false;
    // All three members are retired at this point. Index 1 moves behind the others and the retired
    // count drops to 2, so the front character is the one in slot 2, just past the retired ones.
    m_Profile.TeamRestoreRetiredMember(0, 1);
    EXPECT_THAT(Ids(Team(0)), ElementsAre(0, 2, 1));
    EXPECT_EQ(Team(0).m_RetiredMemberCount, 2u);
    EXPECT_EQ(Team(0).GetFrontCharacter(), 1);
    EXPECT_TRUE(m_Profile.m_PlayerState[0].flg_member_changed);
    EXPECT_TRUE(m_Profile.m_PlayerState[0].flg_order_decided[1]);
    EXPECT_EQ(m_Profile.m_PlayerState[0].online_avatar_point_register.at(TeamProfile::AvatarID(1)).m_ActionCount[0],
              1u);
}

TEST_F(TeamProfileTest, RestoringAllPutsTheActiveMembersFirstAndMarksTheChosenOnes)
{
    for (int id : {4, 5, 6}) m_Profile.TeamAppendMember(0, id, 0, false, false);
    Team(0).m_Member[2].random_selected = true;
    // Makes 4 in slot 0 the retired member and leaves 5 and 6 active. Restoring all therefore puts
    // 5 and 6 first and 4 behind them.
    Team(0).m_RetiredMemberCount = 1;
    m_Profile.TeamRestoreRetiredMembers(0);
    EXPECT_THAT(Ids(Team(0)), ElementsAre(5, 6, 4));
    EXPECT_EQ(Team(0).m_RetiredMemberCount, 0u);
    const auto& marks = m_Profile.m_PlayerState[0].online_avatar_point_register;
    EXPECT_EQ(marks.size(), 2u) << "the random member is not marked";
    EXPECT_EQ(marks.count(TeamProfile::AvatarID(6)), 0u);

    // In a synchronised online room nothing is marked, and once both teams
    // are in order the confirmed frame is noted.
    m_Online.EnterSyncedGame();
    m_Online.m_SyncFrame = 77;
    // Disbanding also clears the marks left by the first half, so an empty register afterwards
    // shows that this restore added none.
    m_Profile.TeamDisband(0);
    for (int id : {7, 8}) m_Profile.TeamAppendMember(0, id, 0, false, false);
    // Side 1 has no members, and that does not hold back the confirmed frame.
    m_Profile.TeamRestoreRetiredMembers(0);
    EXPECT_TRUE(m_Profile.m_PlayerState[0].online_avatar_point_register.empty());
    EXPECT_EQ(m_Profile.m_OrderConfirmedFrame, 77);
}

TEST_F(TeamProfileTest, DisbandingKeepsIdsAndColoursButEmptiesTheRest)
{
    m_Profile.TeamAppendMember(0, 9, 3, false, false);
    Team(0).m_Member[0].customize_colors = {1, 2};
    Team(0).m_FlgTeamRandom = true;
    m_Profile.AddOnlineAvatarPoint(0, 5);
    m_Profile.TeamDisband(0);
    EXPECT_EQ(Team(0).m_MemberCount, 0u);
    EXPECT_EQ(Team(0).m_RetiredMemberCount, 0u);
    EXPECT_FALSE(Team(0).m_FlgTeamRandom);
    // The id and colour stay readable in the slot after a disband, so m_MemberCount, not the
    // slot's content, tells whether a member exists.
    EXPECT_EQ(Team(0).m_Member[0].avatar_id, 9);
    EXPECT_EQ(Team(0).m_Member[0].color_variation, 3u);
    EXPECT_TRUE(Team(0).m_Member[0].customize_colors.empty());
    EXPECT_TRUE(m_Profile.m_PlayerState[0].online_avatar_point_register.empty());
}

} // namespace
} // namespace application
