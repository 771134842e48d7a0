/*
 * Checks what the online layer answers without a live session and which conditions its room,
 * battle and chat queries depend on. Two tests read the OnlineMatchingImpl singleton, whose state
 * outlives each test; a table of calls there is bracketed by text snapshots, so a call must give
 * its answer and leave the observed state alone. The other matching tests build a
 * FakeOnlineMatching, set its fields directly and read the outcome through its methods or through
 * free functions that take no object and follow the fake while it lives. The last test steps a
 * manual clock.
 */
#include "app/onlinebase/OnlineMatching.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/OnlineClock.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

// Everything a caller can read of the layer, as one text.
std::string Observe(OnlineMatchingImpl& layer)
{
    std::ostringstream text;
    // The text is meant just for comparison with another one from here. The call log's size is
    // part of it, so an operation that adds an entry there shows up even if it changes no other
    // answer. The int{} around the chat IDs makes them print as numbers whatever narrow integer
    // type they have.
    text << layer.IsBusy() << layer.GetLastError() << layer.GetRoomMemberCount() << layer.IsInGame()
         << layer.IsGameSyncRunning() << layer.IsSyncWaitFrame() << layer.GetSyncFrameCount()
         << layer.GetSyncConfirmedFrame() << layer.IsWatchGameStart() << layer.GetSearchResultCount()
         << layer.GetOwnPlayerInfo().GetPlayerName() << int{layer.GetMessageChatID(0)}
         << int{layer.GetMessageChatID(1)} << layer.GetCallLogForTesting().size();
    return text.str();
}

struct DefaultSlot {
    // Slot and name are printed when a row fails; the number does not choose the operation, m_Call
    // does.
    int m_Slot;
    const char* m_Name;
    // Calls the operation; its answer as a number, 0 for an operation
    // without one.
    std::function<int(OnlineMatching&)> m_Call;
    // Boolean answers are held as 0 or 1.
    int m_Answer;
};

// The platform's own answers, which the program's layer keeps.
TEST(OnlineMatchingSlotsTest, PlatformDefaultsAnswerWithoutTouchingState)
{
    // The lambdas take the OnlineMatching interface, though the object passed in is the
    // implementation. A row for an operation without a result uses the comma operator to yield 0,
    // so its answer check cannot fail and the snapshot comparison is what tests it.
    const DefaultSlot slots[] = {
        {7, "IsRoomMemberVoiceEnabled", [](OnlineMatching& m) { return int{m.IsRoomMemberVoiceEnabled(1)}; }, 0},
        {8, "AreRoomsReady", [](OnlineMatching& m) { return int{m.AreRoomsReady()}; }, 1},
        {31, "DoDeactivateVoiceChat", [](OnlineMatching& m) { return m.DoDeactivateVoiceChat(), 0; }, 0},
        {40, "GetActivePartyMemberCount", [](OnlineMatching& m) { return m.GetActivePartyMemberCount(); }, 0},
        {49, "PauseVoiceChat", [](OnlineMatching& m) { return m.PauseVoiceChat(), 0; }, 0},
        {50, "RestartVoiceChat", [](OnlineMatching& m) { return m.RestartVoiceChat(), 0; }, 0},
        {51, "IsMatchNotCancellable", [](OnlineMatching& m) { return int{m.IsMatchNotCancellable()}; }, 0},
        {52, "IsPingFailed", [](OnlineMatching& m) { return int{m.IsPingFailed()}; }, 0},
        {53, "IsReceivedRoomMemberInfo", [](OnlineMatching& m) { return int{m.IsReceivedRoomMemberInfo()}; }, 1},
        {66, "ReservedA", [](OnlineMatching& m) { return int{m.ReservedA(7)}; }, 1},
        {90, "ReservedB", [](OnlineMatching& m) { return int{m.ReservedB(1, 2)}; }, 0},
        {125, "IsCancellableAsyncProcess", [](OnlineMatching& m) { return int{m.IsCancellableAsyncProcess()}; }, 1},
        {128, "ReservedC", [](OnlineMatching& m) { return int{m.ReservedC()}; }, 1},
        {135, "ShowPlatformTextInput", [](OnlineMatching& m) { return m.ShowPlatformTextInput(), 0; }, 0},
        {138, "DoCloseRoomInviteUI", [](OnlineMatching& m) { return m.DoCloseRoomInviteUI(), 0; }, 0},
        {139, "ReservedD", [](OnlineMatching& m) { return int{m.ReservedD()}; }, 0},
        {140, "DoShowLivePartyInviteUI", [](OnlineMatching& m) { return int{m.DoShowLivePartyInviteUI()}; }, 0},
        {141, "DoSearchCommunitySession", [](OnlineMatching& m) { return int{m.DoSearchCommunitySession()}; }, 0},
        {142, "DoShowInvitationListUI", [](OnlineMatching& m) { return int{m.DoShowInvitationListUI()}; }, 0},
        {143, "ReservedE", [](OnlineMatching& m) { return int{m.ReservedE()}; }, 0},
        {147, "ReservedF", [](OnlineMatching& m) { return int{m.ReservedF()}; }, 0},
        {148, "ReservedG", [](OnlineMatching& m) { return int{m.ReservedG()}; }, 0},
        {159, "DoShowGamerCardUIForSearchResult",
         [](OnlineMatching& m) { return m.DoShowGamerCardUIForSearchResult(0), 0; }, 0},
        {160, "ReservedH", [](OnlineMatching& m) { return m.ReservedH(), 0; }, 0},
        {163, "DeferredResetInternal", [](OnlineMatching& m) { return int{m.DeferredResetInternal()}; }, 0},
        {169, "ReservedI", [](OnlineMatching& m) { return m.ReservedI(); }, 0},
        {170, "ReservedJ", [](OnlineMatching& m) { return m.ReservedJ(3), 0; }, 0},
    };
    OnlineMatchingImpl& layer = OnlineMatchingImpl::GetInstance();
    for (const DefaultSlot& slot : slots) {
        // Taken afresh for each row: a call that changes the state fails its own row and not the
        // ones after it. Comparing with a snapshot instead of fixed values also keeps the test
        // independent of what earlier tests left in the singleton.
        const std::string before = Observe(layer);
        EXPECT_EQ(slot.m_Call(layer), slot.m_Answer) << slot.m_Slot << " " << slot.m_Name;
        EXPECT_EQ(Observe(layer), before) << slot.m_Slot << " " << slot.m_Name;
    }
}

// The offline layer says "none" where an operation has one and never
// "ready" or "done".
TEST(OnlineMatchingSlotsTest, TheOfflineLayerAnswersNone)
{
    OnlineMatchingImpl& layer = OnlineMatchingImpl::GetInstance();
    EXPECT_EQ(layer.GetSyncConfirmedFrame(), -1);
    EXPECT_EQ(layer.GetLobbyNoticeMatchingOffer(), -1);
    EXPECT_EQ(layer.GetWatchGameStartBattlePhase(), -1);
    // No member stands behind either index, yet both calls return a record, with an empty name.
    EXPECT_EQ(layer.GetMemberInfo(0).GetPlayerName(), "");
    EXPECT_EQ(layer.GetMemberInfo(9).GetPlayerName(), "");
    OnlineMemberInfo own;
    EXPECT_TRUE(layer.GetOwnMemberInfo(own));
    // The own record is the account's, present and not yet measured.
    OnlineMemberInfo expected;
    // A default record marked as the local player must equal the layer's own in whatever its
    // comparison covers.
    expected.SetLocalPlayer();
    EXPECT_EQ(own, expected);
    // The equality above would also hold if SetLocalPlayer set neither field, so these two are
    // checked by value.
    EXPECT_EQ(own.m_Present, 1);
    EXPECT_EQ(own.m_NetLevel, OnlineMemberInfo::kNetLevelNotMeasured);
    EXPECT_FALSE(layer.IsGamePlayerDataExchanged());
    EXPECT_FALSE(layer.IsDataExchanged());
    EXPECT_FALSE(layer.IsSessionConnected());
    EXPECT_FALSE(layer.IsGameInProgress());
    EXPECT_EQ(layer.GetWatchGamePlaySpeed(), 1);
    EXPECT_EQ(layer.GetRoomOption().m_MatchingType, RoomOption::kMatchingTypeNone);
    // Starts non-empty so that the check below proves the call clears its argument even though it
    // answers false.
    std::string text = "typed";
    EXPECT_FALSE(layer.GetRoomNameInputResult(text));
    EXPECT_EQ(text, "");
    // Outside a lobby match the screen shows the lobby's own warning.
    EXPECT_EQ(layer.DoUpdateInLobbyMatchUIContents(), "@WARNING_MESSAGE_LOBBY05");
    EXPECT_EQ(layer.GetSimpleSearchRoomNum(), 0);
    EXPECT_EQ(layer.GetLobbyMemberWatchingOfferAck(), -1);
}

// The leave count goes from 1 to 2: a cancel leaves the room both before and after the busy flag
// is set, and the answer is true each time.
TEST(OnlineMatchingSlotsTest, CancellingLeavesTheRoomAndAnswersTrueEvenWhenNothingRuns)
{
    tarn_test::FakeOnlineMatching matching;
    EXPECT_TRUE(matching.DoCancelAsyncProcess());
    EXPECT_EQ(matching.m_LeaveRoomCount, 1);
    matching.m_FlgBusy = true;
    EXPECT_TRUE(matching.DoCancelAsyncProcess());
    EXPECT_EQ(matching.m_LeaveRoomCount, 2);
}

TEST(OnlineMatchingSlotsTest, ARankedRoomStillBusyIsNoRoomUntilItsRequestEnds)
{
    tarn_test::FakeOnlineMatching matching;
    matching.m_FlgRankMatchRoom = true;
    matching.m_FlgBusy = true;
    matching.m_RoomMemberCount = 2;
    // Two members are present in both checks; the busy flag alone turns the answer. The function
    // takes no argument, so the fake has to be alive when it is called.
    EXPECT_FALSE(IsInOnlineRoom());
    matching.m_FlgBusy = false;
    EXPECT_TRUE(IsInOnlineRoom());
}

struct GameCase {
    const char* m_Name;
    int m_MemberCount;
    // Sets two fields of the fake, the ranked room and the busy flag, which together make a room
    // with members count as none.
    bool m_FlgBusyRanked;
    bool m_FlgSyncRunning;
    bool m_FlgInGame;
    bool m_FlgRollingBack;
    bool m_RollingBackAnswer;
    bool m_EndGameCalled;
};

// The rollback query and the game's end need a room; the query needs the
// running sync too, the end the game in play.
TEST(OnlineMatchingSlotsTest, RollingBackAndEndGameFollowTheirConditions)
{
    // Each condition is dropped in turn. Without sync the query turns false but the end still goes
    // through; before the game it is the reverse, with the query true and the end held back. In
    // the busy ranked row everything else is set, and both are still refused.
    const GameCase cases[] = {
        {"no room", 0, false, true, true, true, false, false},
        {"ranked room busy", 2, true, true, true, true, false, false},
        {"room, sync running", 2, false, true, true, true, true, true},
        {"room, no sync", 2, false, false, true, true, false, true},
        {"room, not rolling back", 2, false, true, true, false, false, true},
        {"room before its game", 2, false, true, false, true, true, false},
    };
    for (const GameCase& c : cases) {
        // A new fake per row starts with no recorded results, so one row's EndGame cannot show up
        // in the next.
        tarn_test::FakeOnlineMatching matching;
        matching.m_RoomMemberCount = c.m_MemberCount;
        matching.m_FlgRankMatchRoom = c.m_FlgBusyRanked;
        matching.m_FlgBusy = c.m_FlgBusyRanked;
        matching.m_FlgGameSyncRunning = c.m_FlgSyncRunning;
        matching.m_FlgInGame = c.m_FlgInGame;
        matching.m_FlgRollingBack = c.m_FlgRollingBack;
        EXPECT_EQ(IsOnlineRollingBack(), c.m_RollingBackAnswer) << c.m_Name;
        // Called in every row; the 3 reaches m_EndGameResults just where the conditions let it
        // through, otherwise the list stays empty.
        matching.EndGame(3);
        EXPECT_EQ(matching.m_EndGameResults, c.m_EndGameCalled ? std::vector<int>{3} : std::vector<int>{})
            << c.m_Name;
    }
}

TEST(OnlineMatchingSlotsTest, LocalMemberAndBattleReadinessFollowTheRoom)
{
    tarn_test::FakeOnlineMatching matching;
    matching.m_OwnPlayerInfo.SetPlayerName("own");
    matching.SetMemberName(3, "third");
    matching.m_LocalMemberIndex = 3;
    matching.m_FlgLocalBattleReady = true;
    // Member 3 has a name and the ready flag is set, but with no members counted the own record is
    // returned and the side is not ready.
    EXPECT_EQ(matching.GetLocalMemberInfo().GetPlayerName(), "own");
    EXPECT_FALSE(matching.IsSideBattleReady(0));
    // Four members cover indices 0 to 3, so the local index 3 now names a member of the room.
    matching.m_RoomMemberCount = 4;
    EXPECT_EQ(matching.GetLocalMemberInfo().GetPlayerName(), "third");
    // The local side is 0 by the interface's answer: side 1 is the peer.
    EXPECT_TRUE(matching.IsSideBattleReady(0));
    EXPECT_FALSE(matching.IsSideBattleReady(1));
    matching.m_FlgPeerBattleReady = true;
    EXPECT_TRUE(matching.IsSideBattleReady(1));
}

TEST(OnlineMatchingSlotsTest, MessageChatIdsTakeSidesZeroAndOneAndLogEachChange)
{
    // Must exist before the calls whose lines it captures.
    tarn_test::CapturingLog log;
    tarn_test::FakeOnlineMatching matching;
    matching.SetMessageChatID(0, 5);
    matching.SetMessageChatID(1, 70);
    // Sides 2 and -1 are dropped without a trace: the expected log has no line for either.
    matching.SetMessageChatID(2, 9);
    matching.SetMessageChatID(-1, 9);
    EXPECT_EQ(matching.GetMessageChatID(0), 5);
    EXPECT_EQ(matching.GetMessageChatID(1), 70);
    matching.ClearMessageChatIDs();
    EXPECT_EQ(matching.GetMessageChatID(0), 0);
    EXPECT_EQ(matching.GetMessageChatID(1), 0);
    // The whole text is compared, so it also shows that reading an ID logs nothing and that
    // clearing both sides logs one line, not two.
    EXPECT_EQ(log.GetText(), "SetMessageChatID[ 0 ] = 5\nSetMessageChatID[ 1 ] = 70\nSetMessageChatID clear.\n");
}

TEST(OnlineMatchingSlotsTest, ElapsedTimeReadsTheOnlineClock)
{
    tarn_test::ManualOnlineClock clock;
    // Seconds are cut, not rounded: 2999 ms is still 2, and the one further millisecond makes 3000
    // ms and the answer 3.
    clock.AdvanceMs(2999);
    EXPECT_EQ(OnlineClock::GetElapsedSeconds(), 2);
    EXPECT_EQ(OnlineClock::GetElapsedMilliseconds(), 2999);
    clock.AdvanceMs(1);
    EXPECT_EQ(OnlineClock::GetElapsedSeconds(), 3);
}

} // namespace
} // namespace application
