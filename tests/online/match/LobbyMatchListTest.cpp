// The lobby match list on its own: which match slot a decided pair takes,
// what an incomplete or repeated pair records, what closing and renumbering
// change, and which published texts it takes.
#include <gtest/gtest.h>

#include <string>

#include "app/online/match/LobbyMatchList.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using Pair = LobbyMatchList::Pair;

// Statuses of a lobby whose first `present` slots are taken.
LobbyMatchList::Statuses Present(int present)
{
    // Value initialisation zeroes every entry, so slots from `present` on are empty, without match
    // or opponent. `present` must not exceed the array's size, since operator[] does not check.
    LobbyMatchList::Statuses statuses{};
    for (int slot = 0; slot < present; ++slot) {
        statuses[static_cast<std::size_t>(slot)].m_LobbyState = OnlineMemberStatus::kStatePresent;
    }
    return statuses;
}

TEST(LobbyMatchListTest, DecidedMatchesTakeTheFirstFreeSlotAndAFifthNone)
{
    tarn_test::CapturingLog log;
    LobbyMatchList list;
    LobbyMatchList::Statuses statuses = Present(9);
    const Pair pairs[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    for (int k = 0; k < 4; ++k) {
        // Member numbers and returned match slots count from 1, while the arrays count from 0:
        // pair k gets slot k + 1 and is recorded at index k.
        EXPECT_EQ(list.DecidedMatch(pairs[k].m_First, pairs[k].m_Second, statuses), k + 1);
        EXPECT_EQ(list.m_MatchIdList[static_cast<std::size_t>(k)], pairs[k]);
        EXPECT_EQ(list.m_PublishedPairs[static_cast<std::size_t>(k)], pairs[k]);
    }
    // Members 3 and 4 were the second pair, so their entries at indexes 2 and 3 show slot 2, and
    // each names the other as its opponent.
    EXPECT_EQ(statuses[2].m_LobbyState, OnlineMemberStatus::kStateInLobbyMatch);
    EXPECT_EQ(statuses[2].m_OpponentMemberNo, 4);
    EXPECT_EQ(statuses[3].m_OpponentMemberNo, 3);
    EXPECT_EQ(statuses[3].m_MatchNo, 2);
    // A fifth: nothing recorded, its members show -1 until renumbered.
    const LobbyMatchList before = list;
    EXPECT_EQ(list.DecidedMatch(9, 1, statuses), -1);
    EXPECT_EQ(list.m_MatchIdList, before.m_MatchIdList);
    EXPECT_EQ(list.m_PublishedPairs, before.m_PublishedPairs);
    EXPECT_EQ(statuses[8].m_MatchNo, -1);
    EXPECT_EQ(statuses[8].m_OpponentMemberNo, 1);
    // The write line is logged only when a pair is recorded. The fifth call therefore adds just
    // the first of the two lines, which confirms that it stopped before the lists.
    EXPECT_EQ(log.GetText(), std::string("OnlineMatchingImpl::DecidedMatch\nMatchDataWrite: DecidedMatch(1,2) \n") +
                                 "OnlineMatchingImpl::DecidedMatch\nMatchDataWrite: DecidedMatch(3,4) \n" +
                                 "OnlineMatchingImpl::DecidedMatch\nMatchDataWrite: DecidedMatch(5,6) \n" +
                                 "OnlineMatchingImpl::DecidedMatch\nMatchDataWrite: DecidedMatch(7,8) \n" +
                                 "OnlineMatchingImpl::DecidedMatch\n");
}

TEST(LobbyMatchListTest, AnIncompletePairIsNotRecordedButMarksItsPresentMember)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_A;
        std::int32_t m_B;
        bool m_SlotStaysUsed; // the marked member has an opponent
    };
    // Members 1 and 2 are present, 3 has left; 10 has no slot.
    const Case cases[] = {
        {"partner left", 1, 3, true}, {"first left", 3, 2, true}, {"no slot", 1, 10, true}, {"none", 0, 2, false}};
    for (const Case& c : cases) {
        LobbyMatchList list;
        LobbyMatchList::Statuses statuses = Present(2);
        // The call returns slot 1 although both lists stay empty, so a positive result means that
        // a slot was claimed, not that a pair was recorded.
        EXPECT_EQ(list.DecidedMatch(c.m_A, c.m_B, statuses), 1) << c.m_Name;
        EXPECT_EQ(list.m_MatchIdList[0], Pair{}) << c.m_Name;
        EXPECT_EQ(list.m_PublishedPairs[0], Pair{}) << c.m_Name;
        // Picks the one member of the pair that is present: 1 for (1,3) and (1,10), 2 for (3,2)
        // and (0,2).
        const int present = c.m_A == 1 || c.m_A == 2 ? c.m_A : c.m_B;
        EXPECT_EQ(statuses[static_cast<std::size_t>(present - 1)].m_MatchNo, 1) << c.m_Name;
        EXPECT_EQ(statuses[2].m_LobbyState, OnlineMemberStatus::kStateEmpty) << c.m_Name;
        // The claimed slot stays in use while the member shows the match;
        // once its opponent is cleared, renumbering frees it.
        list.RenumberLobbyMatches(statuses, 9);
        // m_MatchSlotUsed is indexed by the slot number itself, so slot 1 is at [1]. For the pair
        // (0,2) member 2 has opponent 0, and the first renumbering already frees the slot.
        EXPECT_EQ(list.m_MatchSlotUsed[1], c.m_SlotStaysUsed ? 1 : 0) << c.m_Name;
        statuses[static_cast<std::size_t>(present - 1)].m_OpponentMemberNo = 0;
        list.RenumberLobbyMatches(statuses, 9);
        EXPECT_EQ(statuses[static_cast<std::size_t>(present - 1)].m_MatchNo, 0) << c.m_Name;
        EXPECT_EQ(list.m_MatchSlotUsed[1], 0) << c.m_Name;
    }
}

TEST(LobbyMatchListTest, APairDecidedTwiceKeepsItsSlot)
{
    LobbyMatchList list;
    LobbyMatchList::Statuses statuses = Present(9);
    EXPECT_EQ(list.DecidedMatch(1, 2, statuses), 1);
    EXPECT_EQ(list.DecidedMatch(1, 2, statuses), 1);
    // Both lines look at slot 2: index 2 among the used flags, index 1 in the pair list.
    EXPECT_EQ(list.m_MatchSlotUsed[2], 0);
    EXPECT_EQ(list.m_MatchIdList[1], Pair{});
    // Three more pairs still find room.
    EXPECT_EQ(list.DecidedMatch(3, 4, statuses), 2);
    EXPECT_EQ(list.DecidedMatch(5, 6, statuses), 3);
    // The last free slot is still there. Had the repeated pair claimed a second one, this call
    // would return -1.
    EXPECT_EQ(list.DecidedMatch(7, 8, statuses), 4);
}

TEST(LobbyMatchListTest, ClosingMatchesOnlyThePublishedPairInItsOrder)
{
    tarn_test::CapturingLog log;
    LobbyMatchList list;
    LobbyMatchList::Statuses statuses = Present(9);
    list.DecidedMatch(1, 2, statuses);
    list.DecidedMatch(3, 4, statuses);
    const LobbyMatchList before = list;
    log.Clear();
    // Members 1 and 2 are published as (1,2). The reversed pair matches no entry, so all four are
    // checked, none is closed and the log has no close line.
    list.CloseMatch_toHost(2, 1);
    EXPECT_EQ(list.m_MatchIdList, before.m_MatchIdList);
    EXPECT_EQ(list.m_PublishedPairs, before.m_PublishedPairs);
    EXPECT_EQ(list.m_MatchSlotUsed, before.m_MatchSlotUsed);
    EXPECT_EQ(log.GetText(), "MatchDataWrite: CloseMatch_toHost(2,1) \nMatchDataWrite Check[ 0 ]( 1 vs 2 ) ...\n"
                             "MatchDataWrite Check[ 1 ]( 3 vs 4 ) ...\nMatchDataWrite Check[ 2 ]( 0 vs 0 ) ...\n"
                             "MatchDataWrite Check[ 3 ]( 0 vs 0 ) ...\n");
    log.Clear();
    list.CloseMatch_toHost(3, 4);
    EXPECT_EQ(list.m_MatchIdList[1], Pair{});
    EXPECT_EQ(list.m_PublishedPairs[1], Pair{});
    // Pair index 1 is slot 2, so closing has to clear the flag at [2] along with both pair
    // entries.
    EXPECT_EQ(list.m_MatchSlotUsed[2], 0);
    EXPECT_EQ(list.m_MatchIdList[0], (Pair{1, 2}));
    EXPECT_TRUE(log.Contains("!!! CloseMatch[ 1 ]( 3 vs 4 ) ...\n"));
}

TEST(LobbyMatchListTest, RenumberingFollowsThePublishedPairs)
{
    LobbyMatchList list;
    LobbyMatchList::Statuses statuses = Present(9);
    // Members 1 and 2 play in slot 3 as published; 4 has no opponent but a
    // stale match number; 5 and 6 play in a slot that is not published.
    list.m_PublishedPairs[2] = Pair{1, 2};
    statuses[0].m_OpponentMemberNo = 2;
    statuses[1].m_OpponentMemberNo = 1;
    statuses[3].m_MatchNo = 4;
    // The last two values are the opponent and the match number: member 5 plays 6 in slot 1, which
    // no published pair backs.
    statuses[4] = {0, 0, OnlineMemberStatus::kStateInLobbyMatch, 6, 1};
    statuses[5] = {0, 0, OnlineMemberStatus::kStateInLobbyMatch, 5, 1};
    list.m_MatchSlotUsed = {1, 0, 0, 0, 1};
    list.RenumberLobbyMatches(statuses, 9);
    EXPECT_EQ(statuses[0].m_MatchNo, 3);
    EXPECT_EQ(statuses[1].m_MatchNo, 3);
    EXPECT_EQ(statuses[3].m_MatchNo, 0);
    EXPECT_EQ(statuses[4].m_MatchNo, 1);
    // The flags are rebuilt from what the members show: slot 1 from members 5 and 6, slot 3 from
    // members 1 and 2. Slot 4 had only the stale number and is freed. Index 0 is no slot and keeps
    // its value.
    EXPECT_EQ(list.m_MatchSlotUsed, (std::array<std::uint8_t, 5>{1, 1, 0, 1, 0}));
    // Slots from the member limit on are not looked at.
    statuses[8].m_MatchNo = 2;
    list.RenumberLobbyMatches(statuses, 4);
    EXPECT_EQ(statuses[8].m_MatchNo, 2);
    // With a limit of 4 only members 1 to 4 count. Slot 1 is freed although 5 and 6 still show it,
    // and member 9's slot 2 is not marked.
    EXPECT_EQ(list.m_MatchSlotUsed, (std::array<std::uint8_t, 5>{1, 0, 0, 1, 0}));
}

TEST(LobbyMatchListTest, PublishedTextsAreSingleDigitsAndOnlyExactDigitsAreTaken)
{
    LobbyMatchList list;
    LobbyMatchList::Statuses statuses = Present(9);
    // The argument is an index from 0 to 8 that is written as its own digit. Index 0 reads the
    // same as an unset entry, and 9 lies past the nine digits and leaves no trace in the text.
    list.SetLobbyDetailMember(0);
    list.SetLobbyDetailMember(4);
    list.SetLobbyDetailMember(9);
    list.DecidedMatch(1, 5, statuses);
    EXPECT_EQ(list.GetDetailText(), "000040000");
    EXPECT_EQ(list.GetPairText(0), "15");
    EXPECT_EQ(list.GetPairText(1), "00");
    // An entry holds the member number, which is the index plus 1, and the published digit.
    EXPECT_EQ(list.m_MemberDetail[4], (LobbyMatchList::DetailEntry{5, 4}));

    LobbyMatchList mirror;
    EXPECT_TRUE(mirror.ApplyDetailText("012345678"));
    EXPECT_EQ(mirror.m_MemberDetail[8], (LobbyMatchList::DetailEntry{9, 8}));
    // The last argument decides whether m_MatchIdList takes the pair too; with false, as for index
    // 3 below, that list stays as it was.
    EXPECT_TRUE(mirror.ApplyPairText(2, "37", true));
    EXPECT_EQ(mirror.m_PublishedPairs[2], (Pair{3, 7}));
    EXPECT_EQ(mirror.m_MatchIdList[2], (Pair{3, 7}));
    EXPECT_TRUE(mirror.ApplyPairText(3, "21", false));
    EXPECT_EQ(mirror.m_MatchIdList[3], Pair{});
    // A refused text must change nothing at all. "01234567x" has eight good digits before the bad
    // one, so applying digit by digit while checking would show up against this copy.
    const LobbyMatchList before = mirror;
    for (const char* broken : {"01234567", "0123456789", "01234567x", "-12345678", ""}) {
        EXPECT_FALSE(mirror.ApplyDetailText(broken)) << broken;
    }
    for (const char* broken : {"1", "123", "1a", " 1", "-1"}) {
        EXPECT_FALSE(mirror.ApplyPairText(0, broken, true)) << broken;
    }
    // The text is valid here; it is the index that is refused, because the pairs end at index 3.
    EXPECT_FALSE(mirror.ApplyPairText(4, "12", true));
    EXPECT_EQ(mirror.m_MemberDetail, before.m_MemberDetail);
    EXPECT_EQ(mirror.m_PublishedPairs, before.m_PublishedPairs);
    EXPECT_EQ(mirror.m_MatchIdList, before.m_MatchIdList);
}

} // namespace
} // namespace application
