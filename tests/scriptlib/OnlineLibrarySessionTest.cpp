// The Online table's session, room and match state, rematch and watching
// offer functions and the other platforms' names: over a recording match
// layer for what each name asks of the layer, and over the program's layer
// in a room of the hub for what the scripts read back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OnlineLibraryServicesFixture.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMatchingRoomState.h"
#include "app/onlinebase/OnlineMatching.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/HubFixtureRoom.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;

// A match layer that writes down each operation the scripts ask of it, with
// its argument where it has one.
class RecordingMatching final : public OnlineMatching {
public:
    void DoConnectSession() override { Note("DoConnectSession"); }
    void DoDisconnectSession() override { Note("DoDisconnectSession"); }
    void DoExchangeRoomMemberInfo() override { Note("DoExchangeRoomMemberInfo"); }
    void DoLeaveRoom() override { Note("DoLeaveRoom"); }
    void DoResetLastGameResult() override { Note("DoResetLastGameResult"); }
    void DoActivateVoiceChat() override { Note("DoActivateVoiceChat"); }
    void DoDeactivateVoiceChat() override { Note("DoDeactivateVoiceChat"); }
    void DoResetSendDataExchangeFlags() override { Note("DoResetSendDataExchangeFlags"); }
    void DoResetPlayerReadiness() override { Note("DoResetPlayerReadiness"); }
    void DoMeasureGameDelayTimout() override { Note("DoMeasureGameDelayTimout"); }
    void DoStartGameDelayMeasure() override { Note("DoStartGameDelayMeasure"); }
    void DoResetGameDelay() override { Note("DoResetGameDelay"); }
    void DoCullSlowRooms() override { Note("DoCullSlowRooms"); }
    void DoAbandonOnlineGame() override { Note("DoAbandonOnlineGame"); }
    void DoResetMemberGameReadyLobbyData() override { Note("DoResetMemberGameReadyLobbyData"); }
    void DoSubtractEntryPoints() override { Note("DoSubtractEntryPoints"); }
    void DoRestoreEntryPoints() override { Note("DoRestoreEntryPoints"); }
    // The code is added after a space, so an accept is noted as "DoSendRematchRequest 2" and a
    // wrong code fails the same comparison as a wrong name.
    void DoSendRematchRequest(int code) override { Note("DoSendRematchRequest " + std::to_string(code)); }
    void SetMatchPlayer_EndGame(bool flag) override { Note(std::string("SetMatchPlayer_EndGame ") + (flag ? "1" : "0")); }
    bool DoReq_LobbyMember_WatchingOffer(int memberNo) override
    {
        Note("DoReq_LobbyMember_WatchingOffer " + std::to_string(memberNo));
        // Only member 3 is accepted, so the answer handed back to the script also shows which
        // number arrived: 3.9 cut to 3 gives true, 4 gives false.
        return memberNo == 3;
    }
    // A fixed answer that the scripts must hand through unchanged. As a query it is not noted.
    int GetLobbyMemberWatchingOfferAck() const override { return 2; }
    bool DoReq_WatchingEnd() override
    {
        Note("DoReq_WatchingEnd");
        return true;
    }
    void DoExpelRoomMember() override { Note("DoExpelRoomMember"); }
    void SetRankedMatchStarted() override { Note("SetRankedMatchStarted"); }

    // The queries answer from the public fields that a test sets and are not noted, so the call
    // list holds nothing but operations.
    bool IsBusy() const override { return m_FlgBusy; }
    int GetRoomMemberCount() const override { return m_MemberCount; }
    bool IsHost() const override { return m_FlgHost; }
    // Looks at the matching type alone. Member count and busy flag are left out here, so the cases
    // with no room or with a request under way pass only if the code that asks takes those into
    // account as well.
    bool IsRankMatchRoom() const override { return m_Option.m_MatchingType == RoomOption::kMatchingTypeRank; }
    RoomOption GetRoomOption() const override { return m_Option; }

    void Note(const std::string& call) { m_Calls.push_back(call); }
    // Hands the list over and leaves an empty one behind, so each check sees only the calls made
    // since the last one and one layer can serve many cases.
    std::vector<std::string> TakeCalls() { return std::exchange(m_Calls, {}); }

    // As built, the layer is idle, in no room and not host; a test sets just the fields its case
    // needs.
    bool m_FlgBusy = false;
    int m_MemberCount = 0;
    bool m_FlgHost = false;
    RoomOption m_Option;
    std::vector<std::string> m_Calls;

private:
    // Installs this object as the match layer for as long as it lives. Being the last member it is
    // built after the fields above and destroyed before them, so the layer is not installed while
    // its fields are gone.
    ScopedOnlineMatching m_Install{*this};
};

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class OnlineLibrarySessionTest : public tarn_test::OnlineLibraryServicesFixture {};

// m_Calls is compared as a whole list, so a missing call, an extra one or a changed order fails
// the case.
struct CallCase {
    const char* m_Chunk;
    std::vector<std::string> m_Calls;
};

TEST_F(OnlineLibrarySessionTest, EachNameAsksTheMatchLayerItsOperationsInOrder)
{
    RecordingMatching layer;
    // Most names map to one operation, but the two delay functions make two calls each in a fixed
    // order: the reset starts the measurement first and then resets the delay. The rematch names
    // differ only in the code they send: 0 request, 2 accept, 3 decline, 4 accept confirmation.
    // For SetMatchPlayer_EndGame the number 0 counts as true in Lua, while nil and no argument
    // give false.
    const std::vector<CallCase> cases = {
        {"Online.MatchConnectSession()", {"DoConnectSession"}},
        {"Online.MatchDisconnectSession()", {"DoDisconnectSession"}},
        {"Online.MatchExchangeRoomMemberInfo()", {"DoExchangeRoomMemberInfo"}},
        {"Online.MatchReset()", {"DoLeaveRoom"}},
        {"Online.MatchResetLastGameResult()", {"DoResetLastGameResult"}},
        {"Online.ActivateVoiceChat()", {"DoActivateVoiceChat"}},
        {"Online.DeactivateVoiceChat()", {"DoDeactivateVoiceChat"}},
        {"Online.ResetSendDataExchangeFlags()", {"DoResetSendDataExchangeFlags"}},
        {"Online.MatchResetPlayerReadiness()", {"DoResetPlayerReadiness"}},
        {"Online.MatchMeasureGameDelayTimout()", {"DoMeasureGameDelayTimout", "DoStartGameDelayMeasure"}},
        {"Online.MatchResetGameDelay()", {"DoStartGameDelayMeasure", "DoResetGameDelay"}},
        {"Online.MatchCullSlowRooms()", {"DoCullSlowRooms"}},
        {"Online.AbandonOnlineGame()", {"DoAbandonOnlineGame"}},
        {"Online.ResetMemberGameReadyLobbyData()", {"DoResetMemberGameReadyLobbyData"}},
        {"Online.SubtractEntryPoints()", {"DoSubtractEntryPoints"}},
        {"Online.RestoreEntryPoints()", {"DoRestoreEntryPoints"}},
        {"Online.RequestRematchSend()", {"DoSendRematchRequest 0"}},
        {"Online.RequestRematchSendAccept()", {"DoSendRematchRequest 2"}},
        {"Online.RequestRematchSendDecline()", {"DoSendRematchRequest 3"}},
        {"Online.RequestSendRematchAcceptConfirmationReceived()", {"DoSendRematchRequest 4"}},
        {"Online.SetMatchPlayer_EndGame(0)", {"SetMatchPlayer_EndGame 1"}},
        {"Online.SetMatchPlayer_EndGame(nil)", {"SetMatchPlayer_EndGame 0"}},
        {"Online.SetMatchPlayer_EndGame()", {"SetMatchPlayer_EndGame 0"}},
        {"Online.ReqOnline_LobbyMember_WatchingOffer('3')", {"DoReq_LobbyMember_WatchingOffer 3"}},
        {"Online.ReqOnline_LobbyMember_WatchingOffer({})", {"DoReq_LobbyMember_WatchingOffer 0"}},
        {"Online.ReqOnline_WatchingEnd()", {"DoReq_WatchingEnd"}},
    };
    for (const CallCase& c : cases) {
        // The chunks have no return statement, so the result is nil even for functions that answer
        // something. Those answers are checked separately after the loop.
        EXPECT_EQ(RunLua(c.m_Chunk), "nil") << c.m_Chunk;
        EXPECT_EQ(layer.TakeCalls(), c.m_Calls) << c.m_Chunk;
    }
    // The argument is cut to a whole number before it reaches the layer, so 3.9 asks for member 3,
    // the one the recording layer accepts, and 4 is refused.
    Expect({
        {"return Online.ReqOnline_LobbyMember_WatchingOffer(3.9)", "true"},
        {"return Online.ReqOnline_LobbyMember_WatchingOffer(4)", "false"},
        {"return Online.AckOnline_LobbyMember_WatchingOffer()", "2"},
        {"return Online.ReqOnline_WatchingEnd()", "true"},
    });
}

// One room as the layer describes it, and whether the script's expulsion call may reach the layer
// from there.
struct ExpulsionCase {
    const char* m_Name;
    int m_MemberCount;
    bool m_FlgHost;
    std::int32_t m_MatchingType;
    bool m_FlgBusy;
    bool m_FlgExpels;
};

// Expulsion needs four things at once: being host, at least two members, a room that is not
// ranked, and no request under way. If one is missing, the call does nothing.
TEST_F(OnlineLibrarySessionTest, OnlyTheHostOfAPlayerRoomWithSomeoneToExpelExpels)
{
    // The first two cases expel, one in a standard and one in a private room. Each later case
    // changes a single value of the first one, so a failure points to the condition that was not
    // respected.
    const ExpulsionCase cases[] = {
        {"host of a standard room of two", 2, true, RoomOption::kMatchingTypePlayer, false, true},
        {"host of a private room of three", 3, true, RoomOption::kMatchingTypePrivate, false, true},
        {"alone in the room", 1, true, RoomOption::kMatchingTypePlayer, false, false},
        {"not the host", 2, false, RoomOption::kMatchingTypePlayer, false, false},
        {"a ranked room", 2, true, RoomOption::kMatchingTypeRank, false, false},
        {"a request under way", 2, true, RoomOption::kMatchingTypePlayer, true, false},
        {"no room", 0, true, RoomOption::kMatchingTypePlayer, false, false},
    };
    for (const ExpulsionCase& c : cases) {
        // A new layer for each case keeps fields and noted calls from carrying over.
        RecordingMatching layer;
        layer.m_MemberCount = c.m_MemberCount;
        layer.m_FlgHost = c.m_FlgHost;
        layer.m_Option.m_MatchingType = c.m_MatchingType;
        layer.m_FlgBusy = c.m_FlgBusy;
        RunLua("Online.MatchRoomMemberExpulsion()");
        // The list must hold exactly one expulsion or be empty, so an expulsion sent twice fails
        // as well.
        EXPECT_EQ(layer.TakeCalls(), c.m_FlgExpels ? std::vector<std::string>{"DoExpelRoomMember"}
                                                   : std::vector<std::string>{})
            << c.m_Name;
    }
}

// m_IsRankMatchRoom is the text the query must return. The same text decides below whether the
// start of a ranked match may reach the layer.
struct RankedRoomCase {
    const char* m_Name;
    int m_MemberCount;
    std::int32_t m_MatchingType;
    bool m_FlgBusy;
    const char* m_IsRankMatchRoom;
};

TEST_F(OnlineLibrarySessionTest, ARankedRoomCountsOnlyOnceEntered)
{
    // A ranked matching type alone is not enough. With two members but a request under way the
    // answer is false, and so it is with no members, although the type still says ranked in both
    // cases.
    const RankedRoomCase cases[] = {
        {"in a ranked room", 2, RoomOption::kMatchingTypeRank, false, "true"},
        {"a ranked room's request under way", 2, RoomOption::kMatchingTypeRank, true, "false"},
        {"in a standard room", 2, RoomOption::kMatchingTypePlayer, false, "false"},
        {"in no room", 0, RoomOption::kMatchingTypeRank, false, "false"},
    };
    for (const RankedRoomCase& c : cases) {
        RecordingMatching layer;
        layer.m_MemberCount = c.m_MemberCount;
        layer.m_Option.m_MatchingType = c.m_MatchingType;
        layer.m_FlgBusy = c.m_FlgBusy;
        EXPECT_EQ(RunLua("return Online.IsRankMatchRoom()"), c.m_IsRankMatchRoom) << c.m_Name;
        RunLua("Online.MatchRankedMatchStarted()");
        // The query and the start function must agree: where the query says false, the start is
        // dropped without any call to the layer.
        const bool started = std::string(c.m_IsRankMatchRoom) == "true";
        EXPECT_EQ(layer.TakeCalls(), started ? std::vector<std::string>{"SetRankedMatchStarted"}
                                             : std::vector<std::string>{})
            << c.m_Name;
    }
}

// The names must match exactly, including case, so 'battle' gives 0 but 'Battle' gives -1.
// Numbers, nil, tables and a missing argument also answer -1 instead of raising a Lua error.
TEST_F(OnlineLibrarySessionTest, TheRematchNamesConvertToTheLobbysChoices)
{
    Expect({
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString('battle')", "0"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString('order_select')", "1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString('character_select')", "2"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString('failed')", "-1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString('Battle')", "-1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString('')", "-1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString(0)", "-1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString(nil)", "-1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString({})", "-1"},
        {"return Online.ConvOnline_Lobby_ReMatchTypeForString()", "-1"},
    });
}

// The other platforms' services answer as absent: no cancel lock, no ping
// failure, no voice, no party, no deferred reset, and no dialog opens.
TEST_F(OnlineLibrarySessionTest, OtherPlatformsServicesAnswerAsAbsent)
{
    tarn_test::FakeOnlineMatching layer;
    // With two members, the voice queries for 0 and 1 ask about members who are there, so their
    // false does not come from an index outside the room.
    layer.m_RoomMemberCount = 2;
    // Not every answer is negative: the rooms count as ready and the member information as
    // received, so a script that waits for either can go on.
    Expect({
        {"return Online.PS4MatchIsNotCancel()", "false"},
        {"return Online.PS4MatchPingFailed()", "false"},
        {"return Online.PS4VoiceChatPause()", "nil"},
        {"return Online.PS4VoiceChatReStart()", "nil"},
        {"return Online.MatchRoomMemberIsVoiceEnabled(0)", "false"},
        {"return Online.MatchRoomMemberIsVoiceEnabled(1)", "false"},
        {"return Online.MatchActiveXPartyMemberCount()", "0"},
        {"return Online.DeferredResetInternal()", "false"},
        {"return Online.MatchRoomsAreReady()", "true"},
        {"return Online.IsReceivedRoomMemberInfo()", "true"},
        {"return Online.MatchIsInviteOnly()", "false"},
    });
}

// A dialog-shown flag that the platform's notice left set is cleared by the
// dialog function, as no dialog opens here; each query reads its own flag.
TEST_F(OnlineLibrarySessionTest, TheDialogFunctionsStoreThatNoDialogIsShown)
{
    // m_Flag is a pointer to a member, which lets one loop set a different flag of the layer for
    // each case.
    struct DialogCase {
        const char* m_Show;
        const char* m_Query;
        bool OnlineMatching::DialogFlags::*m_Flag;
    };
    // The PS3 and PS4 invitation lists share one flag, while the community search and the party
    // invitation have one each.
    const DialogCase cases[] = {
        {"Online.SerchCommunitySession()", "return Online.IsSerchCommunitySessionUIShown()",
         &OnlineMatching::DialogFlags::m_FlgCommunitySearchShown},
        {"Online.InvitationLiveParty()", "return Online.IsInvitationLivePartyUIShwon()",
         &OnlineMatching::DialogFlags::m_FlgLivePartyInviteShown},
        {"Online.ShowPS3InvitationListUI()", "return Online.IsPS3InvitationListUIShown()",
         &OnlineMatching::DialogFlags::m_FlgInvitationListShown},
        {"Online.ShowPS4InvitationListUI()", "return Online.IsPS4InvitationListUIShown()",
         &OnlineMatching::DialogFlags::m_FlgInvitationListShown},
    };
    // The room is built but not entered: the dialog flags belong to the layer and are read and
    // cleared without a room.
    HubFixtureRoom room(HubFixtureRoom::Options{});
    ScopedOnlineMatching inRoom(room.Layer());
    for (const DialogCase& c : cases) {
        // All flags are cleared before one is set, so the count below depends on this case alone.
        room.Layer().GetDialogFlags() = {};
        room.Layer().GetDialogFlags().*c.m_Flag = true;
        int shown = 0;
        for (const char* query : {"return Online.IsSerchCommunitySessionUIShown()",
                                  "return Online.IsInvitationLivePartyUIShwon()",
                                  "return Online.IsPS3InvitationListUIShown()",
                                  "return Online.IsPS4InvitationListUIShown()"}) {
            shown += RunLua(query) == "true" ? 1 : 0;
        }
        // Counting over all four queries shows that no query reads a foreign flag. The invitation
        // list flag turns two of them true, since PS3 and PS4 share it; each of the others turns
        // just one true.
        EXPECT_EQ(shown, c.m_Flag == &OnlineMatching::DialogFlags::m_FlgInvitationListShown ? 2 : 1) << c.m_Show;
        EXPECT_EQ(RunLua(c.m_Query), "true") << c.m_Query;
        // The flag was confirmed as set just before, so the false that follows is the work of this
        // call and not a value that was there already.
        RunLua(c.m_Show);
        EXPECT_EQ(RunLua(c.m_Query), "false") << c.m_Show;
    }
}

// ----- The program's match layer in a room of the hub -----------------------------------------------

TEST_F(OnlineLibrarySessionTest, InARankedRoomWhoseRequestIsUnderWayNobodyIsHost)
{
    HubFixtureRoom::Options options;
    options.m_Option = HubFixtureRoom::RoomOption(RoomOption::kMatchingTypeRank, 2);
    HubFixtureRoom room(options);
    // The layer has to enter the room before the queries mean anything; until then it is in no
    // room.
    room.EnterLayer();
    ScopedOnlineMatching inRoom(room.Layer());
    Expect({
        {"return Online.MatchIsHost()", "true"},
        {"return Online.IsRankMatchRoom()", "true"},
    });
    // Only the request state changes here. Room, members and type stay as they were, yet both
    // answers turn from true to false, so a script cannot act as host until the request is over.
    room.Layer().RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    Expect({
        {"return Online.MatchIsHost()", "false"},
        {"return Online.IsRankMatchRoom()", "false"},
    });
    // The waiting state was set by hand and no request stands behind it that would end it, so it
    // goes back to idle before the room is taken down.
    room.Layer().RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
}

TEST_F(OnlineLibrarySessionTest, TheGuestOfAStandardRoomIsNoHost)
{
    HubFixtureRoom::Options options;
    // Index 0 is the host, so a local index of 1 makes this player the guest. The room options are
    // left at their defaults, which do not give a ranked room.
    options.m_LocalIndex = 1;
    HubFixtureRoom room(options);
    room.EnterLayer();
    ScopedOnlineMatching inRoom(room.Layer());
    Expect({
        {"return Online.MatchIsHost()", "false"},
        {"return Online.IsRankMatchRoom()", "false"},
    });
}

// One rematch state of the local member and the answer each of the six queries must give for it,
// as the text RunLua returns.
struct RematchCase {
    std::int32_t m_State;
    const char* m_RequestReceived;
    const char* m_Accepted;
    const char* m_Declined;
    const char* m_AcceptReceived;
    const char* m_BackInLobby;
    const char* m_HasReply;
};

TEST_F(OnlineLibrarySessionTest, TheRematchQueriesReadTheLocalMembersState)
{
    // States -1 and 0 answer false everywhere, and 1 means only that a request came in. From 2
    // upwards there is a reply. States can satisfy several queries: 3 counts as declined, as back
    // in the lobby and as having a reply, while 5 is back in the lobby without counting as
    // declined.
    const RematchCase cases[] = {
        {-1, "false", "false", "false", "false", "false", "false"},
        {0, "false", "false", "false", "false", "false", "false"},
        {1, "true", "false", "false", "false", "false", "false"},
        {2, "false", "true", "false", "false", "false", "true"},
        {3, "false", "false", "true", "false", "true", "true"},
        {4, "false", "false", "false", "true", "false", "true"},
        {5, "false", "false", "false", "false", "true", "true"},
    };
    HubFixtureRoom::Options options;
    // The local member sits at index 1, so that its record and the host's at index 0 are two
    // different ones and can be set to disagree.
    options.m_LocalIndex = 1;
    HubFixtureRoom room(options);
    room.EnterLayer();
    ScopedOnlineMatching inRoom(room.Layer());
    for (const RematchCase& c : cases) {
        SCOPED_TRACE(c.m_State);
        // The state is written straight into the member record, so each one can be tested without
        // playing through the exchange that leads to it.
        room.Layer().MembersForTesting().m_MemberInfo[1].m_RematchState = c.m_State;
        // The host's record says otherwise: only the local member's counts.
        room.Layer().MembersForTesting().m_MemberInfo[0].m_RematchState = 1;
        Expect({
            {"return Online.RequestRematchRequestReceived()", c.m_RequestReceived},
            {"return Online.RequestRematchAccepted()", c.m_Accepted},
            {"return Online.RequestRematchDeclined()", c.m_Declined},
            {"return Online.RequestRematchAcceptReceived()", c.m_AcceptReceived},
            {"return Online.RequestRematchBackInLobby()", c.m_BackInLobby},
            {"return Online.RequestRematchHasReply()", c.m_HasReply},
        });
    }
}

TEST_F(OnlineLibrarySessionTest, MemberNamesComeFromTheRoomAndOutsideItFromTheOwnRecord)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 3;
    // The local member is neither the first nor the last of the three, so a fallback to its name
    // "Kai" cannot be confused with a fallback to index 0, which is "Host Rin".
    options.m_LocalIndex = 1;
    options.m_Names = {"Host Rin", "Kai", "Mio"};
    HubFixtureRoom room(options);
    ScopedOnlineMatching layer(room.Layer());
    // Before entry the layer is in no room: every index reads its own record.
    const std::string own = RunLua("return Online.MatchRoomMemberPlayerName(5)");
    // The own name is compared with itself and not with a fixed text, because the test does not
    // set it. What matters is that indexes 0 and 5 read the same record while there is no room.
    EXPECT_EQ(RunLua("return Online.MatchRoomMemberPlayerName(0)"), own);
    // From here on an index picks a member of the room, so 0 no longer gives the player's own name
    // but the host's.
    room.EnterLayer();
    // Indexes are converted first: '2' reads "Mio", 1.7 is cut to 1 and reads "Kai", and a table
    // becomes 0 and reads "Host Rin". Indexes 3 and 8 have no member but still lie within the nine
    // records, so they do not fall back to the local member as 9 and -1 do.
    Expect({
        {"return Online.MatchRoomMemberPlayerName(0)", "Host Rin"},
        {"return Online.MatchRoomMemberPlayerName('2')", "Mio"},
        {"return Online.MatchRoomMemberPlayerName(1.7)", "Kai"},
        {"return Online.MatchRoomMemberPlayerName(3)", ""},
        {"return Online.MatchRoomMemberPlayerName(8)", ""},
        // Outside the room's nine records: the local member's record.
        {"return Online.MatchRoomMemberPlayerName(9)", "Kai"},
        {"return Online.MatchRoomMemberPlayerName(-1)", "Kai"},
        {"return Online.MatchRoomMemberPlayerName({})", "Host Rin"},
    });
}

} // namespace
} // namespace application
