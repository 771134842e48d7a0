// The program's match layer in rooms of an in-process hub: the frame step,
// the room requests, readiness, net levels, expulsion, the member-data
// exchange, the sides and peers of a room, the culling of search results,
// the replay upload wait and the peer session's seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/MatchSeedSource.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/RoomCreation.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/script/GameRandom.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;

// The defaults give a player room of matching type 1 with capacity 7 whose layer belongs to the
// first member. RoomOf(2, 1, 0) is a ranked room of two seen by its guest: member count 2, local
// index 1, matching type 0. Matching type 2 is the invite-only room, and capacity 0 stands for the
// room of two people.
HubFixtureRoom::Options RoomOf(int members, int local = 0, std::int32_t matchingType = 1, std::int32_t capacity = 7)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = members;
    options.m_LocalIndex = local;
    options.m_Option = HubFixtureRoom::RoomOption(matchingType, capacity);
    return options;
}

// Calls the layer's handler directly instead of going through the Renderer, so the step reaches
// the fixture's own layer whether or not that layer is registered as a hook.
void StepFrame(OnlineMatchingImpl& layer) { layer.OnRendererEvent(Renderer::kHookEndOfFrame); }

// Entries are compared as whole strings, number included: "SendPeerMessage 14" does not count
// "SendPeerMessage 26". The cast makes the signed result of std::count comparable with unsigned
// expectations such as 1u.
std::size_t CountOf(const std::vector<std::string>& trace, const std::string& name)
{
    return static_cast<std::size_t>(std::count(trace.begin(), trace.end(), name));
}

// Seeds of the test's choosing, in turn.
class ScriptedSeeds final : public MatchSeedSource {
public:
    explicit ScriptedSeeds(std::vector<std::uint32_t> seeds) : m_Seeds(std::move(seeds)) {}
    // The bounds-checked at() makes a draw past the script throw std::out_of_range, so an
    // unplanned extra draw fails the test instead of passing with a stray value.
    std::uint32_t DrawSeed() override { return m_Seeds.at(static_cast<std::size_t>(m_Draws++)); }

    std::vector<std::uint32_t> m_Seeds;
    // Serves both as the index of the next seed and as the number of draws so far, which a test
    // can compare with the number of connects it made.
    int m_Draws = 0;
};

// ----- Tables ---------------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, ErrorNamesWithUnknownForCodesWithoutOne)
{
    // Codes 2, 13, 14 and -1 share one text: a code past the last named one and a negative code
    // must both give a printable name and not read outside the table.
    const std::pair<int, const char*> names[] = {
        {0, "none"},         {1, "invalid"},       {2, "unknown"},     {3, "net_condition"}, {4, "signed_out"},
        {5, "no_playable"},  {6, "server_lost"},   {7, "server_busy"}, {8, "no_such_room"},  {9, "full_room"},
        {10, "restricted"},  {11, "member_lost"},  {12, "kicked"},     {13, "unknown"},      {14, "unknown"},
        {-1, "unknown"},
    };
    // The layer does not enter the room here, because the name lookup depends on nothing but the
    // stored error code.
    HubFixtureRoom room(RoomOf(1));
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(OnlineMatchingImpl::GetErrorName(code), name) << code;
        // The error is written straight into the room state, so that the instance query is checked
        // against the same table as the static one.
        room.Layer().RoomForTesting().m_LastError = code;
        EXPECT_STREQ(room.Layer().GetImplLastErrorName(), name) << code;
    }
}

// ----- The member record ---------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, TheMemberRecordsFormAndDefaults)
{
    const OnlineMemberInfo empty;
    EXPECT_EQ(empty.m_NetLevel, 0u);
    EXPECT_EQ(empty.m_RematchState, -1);
    EXPECT_EQ(empty.m_OwnerTeamIcons, (std::array<std::int8_t, 3>{-1, -1, -1}));
    const OnlineMemberInfo::Bytes emptyBytes = empty.Write();
    // The length is part of the exchanged form: Read below refuses a block that is a single byte
    // shorter.
    EXPECT_EQ(emptyBytes.size(), 216u);
    // Offsets 191 to 193 hold the three team icons as signed bytes, so the default -1 appears as
    // 0xFF. Offsets 204 to 207 hold the 32-bit rematch state, whose -1 fills all four bytes with
    // 0xFF. A form that was merely zeroed would fail here.
    EXPECT_EQ(emptyBytes[191], 0xFF);
    EXPECT_EQ(emptyBytes[193], 0xFF);
    EXPECT_EQ(emptyBytes[204], 0xFF);
    EXPECT_EQ(emptyBytes[207], 0xFF);

    OnlineMemberInfo record;
    // The two low bytes differ on purpose, so a swapped byte order shows: 0x0102 must be written
    // as 0x02 at offset 8 and 0x01 at offset 9.
    record.m_PlayRecord.m_Points = 0x0102;
    record.SetPlayerName("Rin");
    record.m_RoomInWin = 3;
    // A negative value checks that the sign reaches the upper bytes: -2 in 32 bits is FE FF FF FF,
    // seen at offsets 180 and 183.
    record.m_RoomInLose = -2;
    record.m_NetLevel = 4;
    record.m_PlayerIcon = 0x1234;
    record.m_PlayerMessageId = 19;
    record.m_OwnerTeamIcons = {37, 0, -1};
    record.m_Flags = 0x80;
    record.m_ReadyState = 2;
    record.m_Present = 1;
    record.m_RematchState = 5;
    record.m_MeasuredDelay = 0xABCD;
    record.m_LobbyStatus = 3;
    record.m_LobbyPartner = 7;
    const OnlineMemberInfo::Bytes bytes = record.Write();
    // Pairs of byte offset and expected value, which fix the layout independently of Read. Numbers
    // are little-endian: the icon 0x1234 gives 0x34 at 188 and 0x12 at 189, and the delay 0xABCD
    // gives 0xCD at 208 and 0xAB at 209. A field that is moved or widened shifts the offsets after
    // it and fails here, even if Write and Read still agree with each other.
    const std::pair<std::size_t, std::uint8_t> golden[] = {
        {0, 0},       {8, 0x02},    {9, 0x01},   {112, 'R'},  {113, 'i'}, {114, 'n'}, {115, 0},
        {176, 3},     {180, 0xFE},  {183, 0xFF}, {184, 4},    {188, 0x34}, {189, 0x12}, {190, 19},
        {191, 37},    {192, 0},     {193, 0xFF}, {194, 0x80}, {196, 2},   {200, 1},   {204, 5},
        {208, 0xCD},  {209, 0xAB},  {210, 3},    {211, 7},    {212, 0},   {215, 0},
    };
    for (const auto& [at, value] : golden) EXPECT_EQ(bytes[at], value) << at;
    // The round trip complements the table above: it finds a field that Write stores but Read does
    // not bring back, provided the field was given a value other than its default.
    OnlineMemberInfo read;
    ASSERT_TRUE(OnlineMemberInfo::Read(bytes, read));
    EXPECT_EQ(read, record);
    // A form of another length changes nothing.
    OnlineMemberInfo untouched;
    EXPECT_FALSE(OnlineMemberInfo::Read(std::span<const std::uint8_t>(bytes.data(), 215), untouched));
    EXPECT_EQ(untouched, OnlineMemberInfo{});
}

// ----- The frame step ---------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, TheFrameStepRunsItsStepsInOrderOnHookFiveOnly)
{
    // Entries beginning with "step:" mark the steps themselves, and the entries without it are
    // calls made inside the step before them: SendQueuedData belongs to step:send-queued. The
    // comparison is by order as well as content, so swapping two steps fails the test.
    const std::vector<std::string> full = {"step:procedure",   "step:watch-members",   "step:send-queued",
                                           "SendQueuedData",   "step:flush-lobby-chat", "FlushLobbyChatSendQueue",
                                           "step:lobby-chat-dispatch", "step:watch-threads", "step:lobby-timer"};
    // In a ranked room the frame ends after the queued data is sent; the lobby chat, watch thread
    // and lobby timer steps are absent.
    const std::vector<std::string> ranked = {"step:procedure", "step:watch-members", "step:send-queued",
                                             "SendQueuedData"};
    struct Case {
        const char* m_Name;
        std::int32_t m_MatchingType;
        const std::vector<std::string>* m_Expected;
    };
    const Case cases[] = {{"player room", 1, &full}, {"ranked room", 0, &ranked}};
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(2, 0, c.m_MatchingType));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        // Tracing starts after the layer has entered the room, so the trace holds what the hooks
        // below cause and nothing from the entry.
        layer.SetTracingForTesting(true);
        // Ten codes are tried and the end-of-frame one is skipped, so the empty trace afterwards
        // shows that the other nine run no step.
        for (int code = 0; code <= 9; ++code) {
            if (code != Renderer::kHookEndOfFrame) layer.OnRendererEvent(code);
        }
        EXPECT_TRUE(layer.TakeTraceForTesting().empty()) << c.m_Name;
        StepFrame(layer);
        EXPECT_EQ(layer.TakeTraceForTesting(), *c.m_Expected) << c.m_Name;
    }
}

TEST(OnlineMatchingCoreTest, TheFrameStepsOptionalStepsRunWhenTheirStateAsks)
{
    // The clock is declared before the room so that the room's timers start on manual time, and so
    // that it is destroyed after the room.
    tarn_test::ManualOnlineClock clock;
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    layer.SetTracingForTesting(true);
    layer.RoomForTesting().m_FlgAskOwnerDetail = true;
    // Two receive entries that are not neighbours are marked used. Each must give one
    // DispatchLobbyChat in the trace, which shows that the step passes over the unused entries
    // between them and does not stop at the first gap.
    layer.LobbyChatForTesting().m_ReceiveList[3].m_FlgUsed = true;
    layer.LobbyChatForTesting().m_ReceiveList[5].m_FlgUsed = true;
    // Advancing by exactly the interval checks the boundary: a refresh is due when the interval
    // has just elapsed, not a millisecond later.
    clock.AdvanceMs(OnlineMatchingImpl::kLobbyRefreshIntervalMs);
    StepFrame(layer);
    const std::vector<std::string> trace = layer.TakeTraceForTesting();
    // Compared with the plain frame, three things are added: asking for the owner's detail, which
    // sends chat message 34 between the procedure and the member watch, one dispatch for each
    // marked entry, and the ping refresh inside the lobby timer.
    const std::vector<std::string> expected = {
        "step:procedure",      "step:ask-owner-detail",  "SendLobbyChatMessage 34", "step:watch-members",
        "step:send-queued",    "SendQueuedData",         "step:flush-lobby-chat",   "FlushLobbyChatSendQueue",
        "step:lobby-chat-dispatch", "DispatchLobbyChat", "DispatchLobbyChat",       "step:watch-threads",
        "step:lobby-timer",    "RefreshMemberPings"};
    EXPECT_EQ(trace, expected);
    // Both kinds of request are one-shot: the step that serves a flag also clears it, or the same
    // request would be served again on every following frame.
    EXPECT_FALSE(layer.RoomForTesting().m_FlgAskOwnerDetail);
    EXPECT_FALSE(layer.LobbyChatForTesting().m_ReceiveList[3].m_FlgUsed);
    // The timer restarted: the next frame refreshes nothing.
    StepFrame(layer);
    // The trace was emptied when it was taken above, so this counts the second frame alone. The
    // clock has not moved since, so no new interval has passed.
    EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "RefreshMemberPings"), 0u);
}

// ----- Room requests ------------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, LeaveRoomIsIgnoredWhileATeardownRunsAndWorksAfterIt)
{
    HubFixtureRoom room(RoomOf(2, 1));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    layer.SetTracingForTesting(true);
    // Leaving empties the room at once, in the call itself, and defers the rest: the procedure is
    // set to GameEnding and the teardown runs in the next frame step.
    layer.DoLeaveRoom();
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
    EXPECT_EQ(layer.GetLastError(), 0);
    EXPECT_EQ(layer.GetLobbyId(), 0u);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::GameEnding);
    // A second leave during the teardown does nothing: the procedure stays.
    layer.RoomForTesting().m_LastError = 9;
    layer.DoLeaveRoom();
    EXPECT_EQ(layer.GetLastError(), 9);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::GameEnding);
    StepFrame(layer);
    // Two leaves were asked for but one teardown runs, and the procedure is back at Idle within
    // the same frame.
    EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "StepRoomSessionTeardown"), 1u);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::Idle);
    // The game ending reset the session once more and its teardown ended in
    // the same frame: a leave works again.
    layer.DoLeaveRoom();
    EXPECT_EQ(layer.GetLastError(), 0);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::GameEnding);
    // The guest left the lobby it was in.
    room.Pump();
    // The count is read through the owner's client, so it shows the leave as another member sees
    // it and not just the guest's own cleared state.
    EXPECT_EQ(room.ClientAt(0).Matchmaking().GetNumLobbyMembers(room.LobbyId()), 1);
}

TEST(OnlineMatchingCoreTest, TwoCreateRequestsBeforeTheProcedureRunsCreateTheSecondOption)
{
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    // The two options differ in type, capacity and name, so that whatever the layer reports
    // afterwards tells which of them it holds.
    RoomOption first = HubFixtureRoom::RoomOption(1, 7);
    first.m_RoomName = "first";
    RoomOption second = HubFixtureRoom::RoomOption(2, 2);
    second.m_RoomName = "second";
    layer.DoCreateRoom(first);
    layer.DoCreateRoom(second);
    EXPECT_TRUE(layer.IsBusy());
    // Type 2 is the invite-only room. The query already answers for the second request although no
    // procedure has run, so the later option replaced the first instead of queueing behind it.
    EXPECT_TRUE(layer.IsInviteOnly());
    layer.RunProcedureForTesting();
    EXPECT_EQ(layer.GetRoomOption().m_RoomName, "second");
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::LobbyConnect);
    // This state is what IsBusy reflects: the request is still open while the layer waits for the
    // client to create the lobby.
    EXPECT_EQ(layer.RoomForTesting().m_AsyncState, 2);
    // The creator's own record is filled as soon as the procedure runs, before the lobby exists:
    // present, and with net level 4.
    const OnlineMemberInfo own = layer.GetMemberInfo(0);
    EXPECT_EQ(own.m_LobbyStatus, 3);
    EXPECT_EQ(own.m_Present, 1);
    EXPECT_EQ(own.m_NetLevel, 4u);
    // The client created the lobby; the layer's account (the program's) is
    // not online, so the created lobby is left and the request ends
    // restricted, with no room.
    room.Pump();
    EXPECT_FALSE(layer.IsBusy());
    EXPECT_EQ(layer.GetLastError(), 10);
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
}

// The ranked type goes on to SessionAccept and the two others to LobbyConnect. The test also
// separates the record of the local member from record 0, which a ranked creation fills as well.
TEST(OnlineMatchingCoreTest, CreationAsksTheLobbyTypeAndCapacityOfTheOption)
{
    struct Case {
        std::int32_t m_MatchingType;
        OnlineMatchingImpl::Procedure m_Next;
        bool m_RecordZero;
    };
    const Case cases[] = {
        {0, OnlineMatchingImpl::Procedure::SessionAccept, true},
        {1, OnlineMatchingImpl::Procedure::LobbyConnect, false},
        {2, OnlineMatchingImpl::Procedure::LobbyConnect, false},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(1));
        OnlineMatchingImpl& layer = room.Layer();
        // Member numbers count from one, so number 3 means record 2. With the number left at one,
        // the local record and record 0 would be the same and the difference between the types
        // could not be seen.
        layer.MembersForTesting().m_LocalMemberNo = 3;
        layer.DoCreateRoom(HubFixtureRoom::RoomOption(c.m_MatchingType, 2));
        layer.RunProcedureForTesting();
        EXPECT_EQ(layer.GetProcedureForTesting(), c.m_Next) << c.m_MatchingType;
        EXPECT_EQ(layer.GetMemberInfo(2).m_LobbyStatus, 3) << c.m_MatchingType;
        // Comparing two booleans checks both directions: record 0 has to be present for type 0 and
        // has to stay absent for types 1 and 2.
        EXPECT_EQ(layer.GetMemberInfo(0).m_Present == 1, c.m_RecordZero) << c.m_MatchingType;
    }
    // A procedure without a pending request: busy 0, error 1.
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    layer.DoCreateRoom(HubFixtureRoom::RoomOption());
    // DoCreateRoom opened the request and set the procedure. Closing the request by hand leaves a
    // procedure that finds nothing to work on.
    layer.RoomForTesting().m_AsyncState = 0;
    layer.RunProcedureForTesting();
    EXPECT_EQ(layer.GetLastError(), 1);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::Idle);
}

// The request itself is accepted without an error. The missing invitation is noticed when the
// procedure runs, so a caller has to look at the error after that and not right after asking.
TEST(OnlineMatchingCoreTest, AnInvitedJoinWithoutAnInvitationEndsWithErrorOne)
{
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    layer.DoJoinInvitedRoom();
    // Index -1 says that the join does not refer to an entry of the search results.
    EXPECT_EQ(layer.RoomForTesting().m_JoinIndex, -1);
    EXPECT_EQ(layer.GetLastError(), 0);
    layer.RunProcedureForTesting();
    EXPECT_EQ(layer.GetLastError(), 1);
    EXPECT_FALSE(layer.IsBusy());
}

// ----- Readiness ----------------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, GameReadyPublishesTheReadinessOnlyWhenItChanges)
{
    // Each case feeds m_Flags to DoGameReady one by one, then checks the final readiness, the last
    // published text and how often that text changed.
    struct Case {
        int m_Members;
        bool m_PeerReady;
        std::vector<bool> m_Flags;
        std::uint32_t m_Readiness;
        const char* m_Published; // "" none
        int m_Publications;
    };
    // Readiness 0, 1 and 2 are published as "wait", "ready" and "start". In the fifth case the
    // peer is ready, so true gives 2 and "start", then false gives 0 and "wait": two publications.
    // In the second case the repeated true leaves readiness at 1 and publishes nothing more. In
    // the last case false matches the initial 0, so the member data stays empty.
    const Case cases[] = {
        {1, false, {true}, 1, "ready", 1},
        {1, false, {true, true}, 1, "ready", 1},
        {2, false, {true}, 1, "ready", 1},
        {2, true, {true}, 2, "start", 1},
        {2, true, {true, false}, 0, "wait", 2},
        {1, false, {false}, 0, "", 0},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(c.m_Members));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        // This is a member number counted from one, so 2 selects the member in slot 1, whose ready
        // state the next line sets. Without a selection there is no peer whose readiness could
        // raise the local one to 2.
        layer.MembersForTesting().m_selectMemberLobbyID = 2;
        if (c.m_PeerReady) layer.MembersForTesting().m_MemberInfo[1].m_ReadyState = 1;
        int publications = 0;
        // The data is read through the member's own client, where a publication can be seen
        // without pumping; the loop relies on this to look after each call.
        std::string last = room.MemberData(0, 0, "game_play");
        for (bool flag : c.m_Flags) {
            layer.DoGameReady(flag);
            const std::string now = room.MemberData(0, 0, "game_play");
            if (now != last) ++publications;
            last = now;
        }
        EXPECT_EQ(layer.GetMemberInfo(0).m_ReadyState, c.m_Readiness) << c.m_Members << c.m_PeerReady;
        EXPECT_EQ(last, c.m_Published) << c.m_Members << c.m_PeerReady;
        EXPECT_EQ(publications, c.m_Publications) << c.m_Members << c.m_PeerReady;
    }
    // Nothing while in game.
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    room.Layer().SetInGameFlag(true);
    room.Layer().DoGameReady(true);
    // The in-game check comes before publishing, so the key is still empty and not merely
    // unchanged in value.
    EXPECT_EQ(room.MemberData(0, 0, "game_play"), "");
}

TEST(OnlineMatchingCoreTest, GameReadyStateAndRematchStates)
{
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    layer.MembersForTesting().m_selectMemberLobbyID = 2;
    // The call changes both sides: the local record and the selected member's record go to ready
    // state 2, and the layer counts as in game from here on. The returned record is the local one
    // after the change.
    const OnlineMemberInfo local = layer.DoSetGameReadyState(true);
    EXPECT_EQ(local.m_ReadyState, 2u);
    EXPECT_EQ(layer.GetMemberInfo(1).m_ReadyState, 2u);
    EXPECT_TRUE(layer.IsInGame());
    // 1 is stored as 2 only where the state was 0.
    const std::tuple<int, int, int> rematch[] = {{-1, 1, 1}, {0, 1, 2}, {0, 3, 3}, {2, 1, 1}, {1, 0, 0}};
    for (const auto& [before, value, after] : rematch) {
        layer.MembersForTesting().m_MemberInfo[1].m_RematchState = before;
        // The value comes first and the member index second. Both are plain integers, so a swapped
        // call would still compile.
        layer.SetMemberRematchState(value, 1);
        EXPECT_EQ(layer.GetMemberInfo(1).m_RematchState, after) << before << value;
    }
    // Indices 9 and -1 lie outside the member table; the calls must return without writing.
    layer.SetMemberRematchState(1, 9);
    layer.SetMemberRematchState(1, -1);
    layer.DoResetMemberGameReadyLobbyData();
    // The reset is not symmetrical: the local record goes to 1 and the selected member's to 0,
    // while the text published for the local member is "wait". Record and published text therefore
    // do not correspond after this call as they do after DoGameReady.
    EXPECT_EQ(layer.GetMemberInfo(0).m_ReadyState, 1u);
    EXPECT_EQ(layer.GetMemberInfo(1).m_ReadyState, 0u);
    room.Pump();
    EXPECT_EQ(room.MemberData(1, 0, "game_play"), "wait");
    // Battle readiness is published under a key of its own, so it does not overwrite the "wait"
    // just stored under game_play.
    layer.DoBattleReady();
    EXPECT_EQ(room.MemberData(0, 0, "playermatch_game"), "ready");
}

// ----- Net levels -------------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, NetLevelAsOwnerAndAsGuest)
{
    for (int local : {0, 1}) {
        HubFixtureRoom room(RoomOf(2, local));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        layer.DoSetNetLevel(2);
        EXPECT_EQ(layer.GetMemberInfo(local).m_NetLevel, 2u) << local;
        room.Pump();
        // Lobby data is the owner's: the guest's publication is refused by
        // the lobby and only its own record holds the level.
        EXPECT_EQ(room.LobbyData(1 - local, "net_level_0"), local == 0 ? "2" : "") << local;
        EXPECT_EQ(room.LobbyData(1 - local, "net_level_1"), "") << local;
    }
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    layer.MembersForTesting().m_selectMemberLobbyID = 2;
    // The peer's level starts at 1, unlike both values expected below, so a call that missed the
    // selected member would show.
    layer.MembersForTesting().m_MemberInfo[1].m_NetLevel = 1;
    // A reset puts both players back to level 4, and the measurement's timeout then sets both to
    // 3. Each call has to treat the two records alike, so both are checked after each.
    layer.DoResetGameDelay();
    EXPECT_EQ(layer.GetMemberInfo(0).m_NetLevel, 4u);
    EXPECT_EQ(layer.GetMemberInfo(1).m_NetLevel, 4u);
    layer.DoMeasureGameDelayTimout();
    EXPECT_EQ(layer.GetMemberInfo(0).m_NetLevel, 3u);
    EXPECT_EQ(layer.GetMemberInfo(1).m_NetLevel, 3u);
}

// The record is found by member index and the chat id by another slot. The local player has member
// index 1, yet the id is stored in slot 0 outside a lobby match and in slot 1 once the match is
// active.
TEST(OnlineMatchingCoreTest, RoomMessageIsStoredSetAsChatIdAndPublished)
{
    HubFixtureRoom room(RoomOf(2, 1));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    layer.DoSetLocalPlayerRoomMessage(7);
    EXPECT_EQ(layer.GetMemberInfo(1).m_PlayerMessageId, 7);
    EXPECT_EQ(layer.GetMessageChatID(0), 7);
    room.Pump();
    EXPECT_EQ(room.MemberData(0, 1, "message"), "7");
    layer.MembersForTesting().m_FlgLobbyMatchActive = true;
    layer.DoSetLocalPlayerRoomMessage(3);
    EXPECT_EQ(layer.GetMessageChatID(1), 3);
}

// ----- Expulsion ----------------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, ExpulsionPublishesTheTargetOnlyWhereItsSlotAllows)
{
    // A case sets the lobby state of one slot, chooses a target and looks at what the other
    // clients can read as the expelled member.
    struct Case {
        const char* m_Name;
        int m_Members;
        std::int32_t m_MatchingType;
        std::int32_t m_Capacity;
        int m_Target; // member number chosen, 0 none
        std::int32_t m_State;
        bool m_Published;
    };
    // The state that permits an expulsion depends on the room. In a lobby of capacity 7 the target
    // has to be present, and one that watches or plays a lobby match is left alone. In a room of
    // two people, capacity 0, it is the reverse: the member in a lobby match can be expelled and
    // the one merely present cannot. A ranked room expels the peer without regard to choice or
    // state.
    const Case cases[] = {
        {"lobby, present member", 3, 1, 7, 3, OnlineMemberStatus::kStatePresent, true},
        {"lobby, watching member", 3, 1, 7, 3, OnlineMemberStatus::kStateWatching, false},
        {"lobby, member in a lobby match", 3, 1, 7, 3, OnlineMemberStatus::kStateInLobbyMatch, false},
        {"lobby, nobody chosen", 3, 1, 7, 0, OnlineMemberStatus::kStatePresent, false},
        {"two people, member in a lobby match", 2, 1, 0, 2, OnlineMemberStatus::kStateInLobbyMatch, true},
        {"two people, present member", 2, 1, 0, 2, OnlineMemberStatus::kStatePresent, false},
        {"ranked, the peer whoever was chosen", 3, 0, 7, 0, OnlineMemberStatus::kStateEmpty, true},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(c.m_Members, 0, c.m_MatchingType, c.m_Capacity));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        // Member number 3 becomes slot 2. When nobody was chosen the slot falls back to 1, which
        // is where the ranked owner's peer sits and so the id that case expects.
        const int targetSlot = c.m_Target > 0 ? c.m_Target - 1 : 1;
        layer.MembersForTesting().m_MemberStatus[static_cast<std::size_t>(targetSlot)].m_LobbyState = c.m_State;
        layer.DoSetExpulsionPlayerId(c.m_Target);
        layer.DoExpelRoomMember();
        room.Pump();
        const std::uint64_t expected = room.Id(targetSlot);
        // The target is published as the decimal text of its 64-bit id, and a guest's client reads
        // it. An expulsion that was refused leaves the key empty.
        EXPECT_EQ(room.LobbyData(1, "kick_member_id"), c.m_Published ? std::to_string(expected) : "") << c.m_Name;
    }
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    room.Layer().DoSetExpulsionPlayerId(2);
    // The number is turned into the member's id at the moment of choosing, so number 2 gives the
    // id of slot 1. A number that names nobody stores id 0.
    EXPECT_EQ(room.Layer().MembersForTesting().m_ExpulsionTargetId, room.Id(1));
    room.Layer().DoSetExpulsionPlayerId(-1);
    EXPECT_EQ(room.Layer().MembersForTesting().m_ExpulsionTargetId, 0u);
}

// ----- Who is who -----------------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, LocalMemberIndexIsZeroForMemberOneAndForNone)
{
    HubFixtureRoom room(RoomOf(3, 2));
    room.EnterLayer();
    OnlineMatchingMemberTable& members = room.Layer().MembersForTesting();
    // Numbers count from one and indices from zero, so 3 gives 2 and 9 gives 8. Number 0, meaning
    // none, is raised to index 0 instead of becoming -1, so a caller cannot tell "none" from the
    // first member by the index.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {3, 2}, {9, 8}};
    for (const auto& [number, index] : cases) {
        members.m_LocalMemberNo = number;
        EXPECT_EQ(room.Layer().GetLocalMemberIndex(), index) << number;
    }
}

TEST(OnlineMatchingCoreTest, LocalSideAndPeerRecordByRoomKind)
{
    // m_Local is an index counted from zero and m_Selected a member number counted from one;
    // m_Side and m_PeerSlot are the expected answers.
    struct Case {
        const char* m_Name;
        std::int32_t m_MatchingType;
        int m_Local;        // the layer's member
        bool m_Busy;
        bool m_LobbyMatch;
        bool m_First;
        int m_Selected;     // member number
        int m_Side;
        int m_PeerSlot;
    };
    // In a ranked room the side comes from ownership, owner 0 and guest 1, and the peer is the
    // other side's slot; while a request is open even the owner gets side 1 and so peer slot 0. In
    // a lobby match the side comes from who is the first player, and the peer from the selection:
    // member 3 is slot 2. Without a selection the peer falls back to slot 0. Outside a match the
    // side is 0, but the selection still decides the peer.
    const Case cases[] = {
        {"ranked owner", 0, 0, false, false, false, 0, 0, 1},
        {"ranked owner, busy", 0, 0, true, false, false, 0, 1, 0},
        {"ranked guest", 0, 1, false, false, false, 0, 1, 0},
        {"lobby match, first player", 1, 0, false, true, true, 3, 0, 2},
        {"lobby match, second player", 1, 2, false, true, false, 1, 1, 0},
        {"lobby match without a selection", 1, 0, false, true, true, 0, 0, 0},
        {"no lobby match", 1, 1, false, false, false, 3, 0, 2},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(3, c.m_Local, c.m_MatchingType));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        OnlineMatchingMemberTable& members = layer.MembersForTesting();
        members.m_FlgLobbyMatchActive = c.m_LobbyMatch;
        members.m_FlgLocalPlayerFirst = c.m_First;
        members.m_selectMemberLobbyID = c.m_Selected;
        // Each record is tagged with its own slot number in the win count, so the record returned
        // for the peer tells which slot it was read from.
        for (int slot = 0; slot < 3; ++slot) members.m_MemberInfo[static_cast<std::size_t>(slot)].m_RoomInWin = slot;
        if (c.m_Busy) layer.RoomForTesting().m_AsyncState = 2;
        EXPECT_EQ(layer.GetLocalPlayerSide(), c.m_Side) << c.m_Name;
        EXPECT_EQ(layer.GetPeerMemberInfo().m_RoomInWin, c.m_PeerSlot) << c.m_Name;
    }
    // Outside any room: side 0.
    HubFixtureRoom room(RoomOf(1));
    EXPECT_EQ(room.Layer().GetLocalPlayerSide(), 0);
}

// A ranked room's lobby passes to the guest when the owner leaves it, as
// the owner does once its game is over. The guest's game, ending after
// that, is still booked for the guest's side.
TEST(OnlineMatchingCoreTest, AGamesLocalSideHoldsUntilItEndsThoughTheLobbyChangesOwner)
{
    HubFixtureRoom room(RoomOf(2, 1, 0));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    // Setting the flag is what fixes the side: until it is cleared, the side answered is the one
    // the game began with and not the one ownership would give now.
    layer.SetInGameFlag(true);
    EXPECT_EQ(layer.GetLocalPlayerSide(), 1);
    room.ClientAt(0).Matchmaking().LeaveLobby(room.LobbyId());
    room.Pump();
    ASSERT_TRUE(layer.IsHost()) << "the lobby passed to the guest";
    EXPECT_EQ(layer.GetLocalPlayerSide(), 1) << "the game's sides hold";
    // Once the flag is cleared the side follows ownership again, and the guest, now the owner,
    // goes from 1 to 0. Anything booked by side therefore has to read it before the flag is
    // cleared.
    layer.SetInGameFlag(false);
    EXPECT_EQ(layer.GetLocalPlayerSide(), 0) << "outside a game, the side of the lobby's owner";
}

// In a ranked room the guest's peer is the owner. In a player room the peer is the selected member
// if there is one, otherwise the member an offer was sent to, and otherwise id 0.
TEST(OnlineMatchingCoreTest, ThePeersSteamIdByRoomKind)
{
    {
        HubFixtureRoom room(RoomOf(3, 1, 0));
        room.EnterLayer();
        EXPECT_EQ(room.Layer().GetPeerSteamId(), room.Id(0));
    }
    HubFixtureRoom room(RoomOf(3, 0));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    EXPECT_EQ(layer.GetPeerSteamId(), 0u);
    layer.MembersForTesting().m_matchingOffer_sendLobbyID = 2;
    EXPECT_EQ(layer.GetPeerSteamId(), room.Id(1));
    // The offer to member 2 is still set, so this also checks precedence: the selection of member
    // 3 wins.
    layer.MembersForTesting().m_selectMemberLobbyID = 3;
    EXPECT_EQ(layer.GetPeerSteamId(), room.Id(2));
    // A selected member that left the lobby is nobody.
    room.ClientAt(2).Matchmaking().LeaveLobby(room.LobbyId());
    room.Pump();
    // There is no falling back: member 2 is still in the lobby and still has the offer, but a
    // selection whose member is gone answers 0.
    EXPECT_EQ(layer.GetPeerSteamId(), 0u);
}

// ----- The member-data exchange -----------------------------------------------------------------

TEST(OnlineMatchingCoreTest, MemberDataExchangeHoldsOneBlockPerOtherMemberAndSendsTheLast)
{
    // The local member is index 1 in both sizes, so with two members the last other member is slot
    // 0 and with four it is slot 3. This separates "last other member" from "last slot" and from
    // "first slot".
    for (int members : {2, 4}) {
        HubFixtureRoom room(RoomOf(members, 1));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        layer.SetTracingForTesting(true);
        layer.DoExchangeRoomMemberInfo();
        const OnlineMatchingPeerSession& peer = layer.PeerForTesting();
        EXPECT_EQ(peer.m_HeldBlockCount, members - 1) << members;
        EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "SendSessionReady"), static_cast<std::size_t>(members - 1));
        // The block type tells what the held bytes are: 19 is the member record, while the game
        // player data is held as type 20.
        EXPECT_EQ(peer.m_HeldBlockType, 19);
        // The last other member's record is where the sent block's answer goes.
        EXPECT_EQ(peer.m_MemberReplySlot, members == 2 ? 0 : 3) << members;
        // The held bytes are the sender's own record and not that of the member it goes to: local
        // index 1 must read back as "member1".
        OnlineMemberInfo held;
        ASSERT_TRUE(OnlineMemberInfo::Read(peer.m_HeldBlock, held));
        EXPECT_EQ(held.GetPlayerName(), "member1");
    }
}

// ----- Search results ---------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, CullingKeepsRoomsWhosePingClassBothLevelsAllow)
{
    struct Result {
        std::int64_t m_PingMs;
        std::int32_t m_NetLevel;
    };
    struct Case {
        const char* m_Name;
        std::int32_t m_Requested;
        std::vector<Result> m_Results;
        std::size_t m_Kept;
        int m_Error;
    };
    // 50 ms is class 0, 84 ms class 2, 200 ms class 3.
    const Case cases[] = {
        {"no ping", 4, {{-1, 4}, {50, 4}}, 1, 0},
        {"class above the requested level", 1, {{84, 4}, {50, 4}}, 1, 0},
        {"class above the room's level", 4, {{84, 1}, {200, 3}}, 1, 0},
        {"none left", 0, {{84, 4}, {-1, 4}}, 0, 8},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(1));
        OnlineMatchingImpl& layer = room.Layer();
        layer.RoomForTesting().m_SearchOption.m_NetLevel = c.m_Requested;
        for (const Result& result : c.m_Results) {
            RoomSearchResult entry;
            entry.m_PingMs = static_cast<std::int32_t>(result.m_PingMs);
            entry.m_Option.m_NetLevel = result.m_NetLevel;
            layer.RoomForTesting().m_SearchResults.push_back(entry);
        }
        // The list is culled in place, so the count read afterwards is the number of rooms that
        // remain.
        layer.DoCullSlowRooms();
        EXPECT_EQ(static_cast<std::size_t>(layer.GetSearchResultCount()), c.m_Kept) << c.m_Name;
        EXPECT_EQ(layer.GetLastError(), c.m_Error) << c.m_Name;
    }
}

// ----- Replay upload wait -------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, ReplayUploadWaitMovesOnFromWaitingByTheMonthlyRankAndTheResult)
{
    struct Case {
        std::int32_t m_State;
        std::int32_t m_Permission;
        std::int32_t m_Result;
        std::int32_t m_Answer;
    };
    // The columns are state, permission, last game result and answer. Only state 1 can move on.
    // With result 1, permission 1 to 100 gives 2, permission 101 gives 0 and permission 0 keeps it
    // waiting at 1; with result 0 the answer is 0 at any permission. States 0 and 2 ignore both
    // inputs.
    const Case cases[] = {
        {1, 0, 1, 1},   {1, 1, 1, 2},   {1, 100, 1, 2}, {1, 101, 1, 0}, {1, 0, 0, 0},   {1, 1, 0, 0},
        {1, 100, 0, 0}, {1, 101, 0, 0}, {0, 1, 1, 0},   {0, 101, 0, 0}, {2, 101, 0, 2}, {2, 0, 1, 2},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(1));
        OnlineMatchingImpl& layer = room.Layer();
        layer.SetReplayUploadWaitForTesting(c.m_State);
        layer.RoomForTesting().m_ReplayUploadPermission = c.m_Permission;
        layer.RoomForTesting().m_LastGameResult = c.m_Result;
        EXPECT_EQ(layer.GetReplayUploadWait(), c.m_Answer) << c.m_State << " " << c.m_Permission << " " << c.m_Result;
        // The state keeps what it became.
        layer.RoomForTesting().m_LastGameResult = 1;
        layer.RoomForTesting().m_ReplayUploadPermission = 0;
        EXPECT_EQ(layer.GetReplayUploadWait(), c.m_Answer);
    }
}

// ----- The peer session -----------------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, ConnectingDrawsOneSeedAndOneTicketAndTheFirstPlayerWaits)
{
    HubFixtureRoom room(RoomOf(2, 1, 0));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    // Two seeds for three connects: the third is refused before it draws, and a draw made there
    // would run past the script and throw.
    ScriptedSeeds seeds({0xA11CE, 0xB0B});
    layer.SetMatchSeedSourceForTesting(&seeds);
    layer.SetTracingForTesting(true);
    layer.DoConnectSession();
    const OnlineMatchingPeerSession& peer = layer.PeerForTesting();
    EXPECT_EQ(peer.m_MatchRandomSeed, 0xA11CEu);
    EXPECT_NE(peer.m_OwnTicketHandle, 0u);
    // The local member is the guest of a ranked room, so the session's peer is the owner in slot
    // 0.
    EXPECT_EQ(peer.m_SessionPeerId, room.Id(0));
    EXPECT_TRUE(peer.m_FlgConnectRequested);
    // The retry rule runs until the peer authenticates.
    EXPECT_TRUE(peer.m_SessionWanted);
    EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "SendPeerMessage 14"), 1u);
    // The random generators follow the seed.
    const std::uint32_t drawn = MainRandom.Draw();
    SeedGameRandom(0xA11CE);
    EXPECT_EQ(MainRandom.Draw(), drawn);
    // A second connect keeps the ticket and draws again.
    const std::uint32_t ticket = peer.m_OwnTicketHandle;
    layer.DoConnectSession();
    EXPECT_EQ(peer.m_OwnTicketHandle, ticket);
    EXPECT_EQ(peer.m_MatchRandomSeed, 0xB0Bu);
    // During a game sync nothing is drawn or sent.
    layer.GameSyncForTesting().m_State = OnlineMatchingGameSync::kRunning;
    layer.DoConnectSession();
    EXPECT_EQ(peer.m_MatchRandomSeed, 0xB0Bu);
    EXPECT_EQ(seeds.m_Draws, 2);
    // The trace was emptied after the first connect. The one message found here is from the
    // second, and the third added none.
    EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "SendPeerMessage 14"), 1u);

    // The lobby match's first player sends nothing at all.
    HubFixtureRoom lobby(RoomOf(2, 0));
    lobby.EnterLayer();
    OnlineMatchingImpl& first = lobby.Layer();
    first.SetTracingForTesting(true);
    first.MembersForTesting().m_FlgLobbyMatchActive = true;
    first.MembersForTesting().m_FlgLocalPlayerFirst = true;
    first.MembersForTesting().m_selectMemberLobbyID = 2;
    first.DoConnectSession();
    // For the waiting first player not even the request is marked, in contrast to the case without
    // a peer further down.
    EXPECT_FALSE(first.PeerForTesting().m_FlgConnectRequested);
    EXPECT_EQ(first.PeerForTesting().m_OwnTicketHandle, 0u);
    EXPECT_TRUE(first.TakeTraceForTesting().empty());
    // Without a peer only the request is marked.
    first.MembersForTesting().m_FlgLocalPlayerFirst = false;
    // The second player normally connects, so the missing selection is now the one thing that
    // stops it: the request flag is set, but no ticket is taken.
    first.MembersForTesting().m_selectMemberLobbyID = 0;
    first.DoConnectSession();
    EXPECT_TRUE(first.PeerForTesting().m_FlgConnectRequested);
    EXPECT_EQ(first.PeerForTesting().m_OwnTicketHandle, 0u);
}

// The program's seeds come from the system's entropy, not from the time
// since the start: sessions begun at the same moment of two runs (or of
// one) draw unrelated seeds.
TEST(OnlineMatchingCoreTest, TheProgramsSeedsAreDrawnFromTheSystemsEntropy)
{
    // The clock is held at one value for all four sessions, so a seed derived from the time since
    // the start would come out equal each time.
    tarn_test::ManualOnlineClock clock;
    clock.AdvanceMs(12'345);
    std::vector<std::uint32_t> seeds;
    for (int session = 0; session < 4; ++session) {
        HubFixtureRoom room(RoomOf(2, 1, 0));
        room.EnterLayer();
        room.Layer().DoConnectSession();
        seeds.push_back(room.Layer().PeerForTesting().m_MatchRandomSeed);
    }
    // std::unique looks at neighbours only, so equal seeds have to be brought together first. It
    // returns the end of the range exactly when it found no pair to merge.
    std::sort(seeds.begin(), seeds.end());
    // Four 32-bit draws repeat one another about once in 700 million runs.
    EXPECT_EQ(std::unique(seeds.begin(), seeds.end()), seeds.end());
}

// The owner of a ranked room sends message 26 unasked. The ranked guest, and either side of a
// player room, sends it once the peer's 26 has arrived. If both sides waited in a ranked room,
// neither would begin.
TEST(OnlineMatchingCoreTest, GameSyncStartSendsTwentySixWhereTheRuleSays)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_MatchingType;
        int m_Local;
        bool m_PeerStarted;
        bool m_Sent;
    };
    const Case cases[] = {
        {"ranked owner", 0, 0, false, true},
        {"ranked guest waits for the owner", 0, 1, false, false},
        {"ranked guest after the owner's 26", 0, 1, true, true},
        {"player room", 1, 0, false, false},
        {"player room after the peer's 26", 1, 0, true, true},
    };
    for (const Case& c : cases) {
        HubFixtureRoom room(RoomOf(2, c.m_Local, c.m_MatchingType));
        room.EnterLayer();
        OnlineMatchingImpl& layer = room.Layer();
        layer.SetTracingForTesting(true);
        // This stands in for the peer's message having arrived before the local start. The start
        // uses the flag up, so a later game cannot take the old message for its own.
        layer.GameSyncForTesting().m_FlgPeerStartedGameSync = c.m_PeerStarted;
        // A leftover error is planted to show that starting a game sync clears it.
        layer.RoomForTesting().m_LastError = 4;
        layer.DoStartGameSync();
        EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "SendPeerMessage 26"), c.m_Sent ? 1u : 0u) << c.m_Name;
        EXPECT_FALSE(layer.GameSyncForTesting().m_FlgPeerStartedGameSync) << c.m_Name;
        EXPECT_EQ(layer.GameSyncForTesting().m_State, OnlineMatchingGameSync::kStarting);
        EXPECT_EQ(layer.GetLastError(), 0);
        EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::InGame);
        // Starting is not running.
        EXPECT_FALSE(layer.IsGameSyncRunning());
    }
}

// ----- Lobby data as numbers ----------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, LobbyDataNumbersAreUnsignedDecimalsOfAtMost32Bits)
{
    // 4294967295 is the largest 32-bit value and is accepted; one more is refused instead of
    // wrapping to 0. Signs, leading blanks, trailing letters, a hexadecimal prefix and an empty
    // text give no value at all, so a caller can tell bad data from a real 0.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"0", 0u},       {"42", 42u},          {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"+1", std::nullopt}, {"12a", std::nullopt},   {" 1", std::nullopt},
        {"0x10", std::nullopt}, {"", std::nullopt},
    };
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    // The text is written through the owner's client, because the lobby takes its data from the
    // owner alone.
    middleware::client::ClientMatchmaking& owner = room.ClientAt(0).Matchmaking();
    for (const auto& [text, value] : cases) {
        owner.SetLobbyData(room.LobbyId(), "lobby_number", text);
        room.Pump();
        EXPECT_EQ(room.Layer().GetLobbyDataInt(room.LobbyId(), "lobby_number"), value) << text;
    }
}

// ----- Reset of a room session ----------------------------------------------------------------------

TEST(OnlineMatchingCoreTest, ClearingARoomSessionResetsTheRoomAndKeepsRankedRematchChoices)
{
    HubFixtureRoom room(RoomOf(2, 1, 0));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    // The lines from here to the clearing call give each part a value other than its default, so
    // that the checks afterwards prove a reset and not an untouched start.
    layer.SetInGameFlag(true);
    layer.RoomForTesting().m_LastGameResult = 1;
    layer.MembersForTesting().m_MemberInfo[0].m_ReadyState = 2;
    layer.GameSyncForTesting().m_State = OnlineMatchingGameSync::kRunning;
    layer.SetMessageChatID(0, 5);
    // The error to report is passed in and must outlast the reset, which clears everything else
    // about the session.
    layer.ClearRoomSessionInternal(OnlineMatchingImpl::kErrorMemberLost);
    EXPECT_EQ(layer.GetLastError(), 11);
    EXPECT_FALSE(layer.IsBusy());
    EXPECT_FALSE(layer.IsInGame());
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
    EXPECT_EQ(layer.GetLobbyId(), 0u);
    EXPECT_EQ(layer.GameSyncForTesting().m_State, 0);
    EXPECT_EQ(layer.GetMemberInfo(0), OnlineMemberInfo{});
    EXPECT_EQ(layer.GetMessageChatID(0), 0);
    EXPECT_EQ(layer.RoomForTesting().m_LastGameResult, 0);
    // The session is cleared directly and ends at Idle in the call itself, unlike DoLeaveRoom,
    // which goes through GameEnding and needs a frame.
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::Idle);
    // A guest leaves the lobby it was in.
    room.Pump();
    EXPECT_EQ(room.ClientAt(0).Matchmaking().GetNumLobbyMembers(room.LobbyId()), 1);
}

// This test goes through the Renderer's hook list and the program's single layer, so it covers the
// registration that StepFrame passes by.
TEST(OnlineMatchingCoreTest, TheProgramsLayerStepsAtTheEndOfTheProgramsFramesOnly)
{
    OnlineMatchingImpl& layer = OnlineMatchingImpl::GetInstance();
    layer.SetTracingForTesting(true);
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
    EXPECT_TRUE(layer.TakeTraceForTesting().empty());
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    const std::vector<std::string> trace = layer.TakeTraceForTesting();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "step:procedure");
    // With no ranked room entered, the layer runs the long form of the step, which ends in the
    // lobby timer.
    EXPECT_EQ(trace.back(), "step:lobby-timer");
    // The instance is shared by the whole process, so tracing is switched off again; otherwise it
    // would go on recording in whatever runs after this test.
    layer.SetTracingForTesting(false);
}

// The return value tells only whether the request was taken. The room is made later by the
// procedure, which works on an adjusted copy of the option: a round time of "any" has become 1.
TEST(OnlineMatchingCoreTest, RoomCreationFromTheScriptsOptionLeavesAndAsksForTheAdjustedRoom)
{
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    RoomOption option = HubFixtureRoom::RoomOption(1, 7);
    option.m_RoundTime = RoomOption::kRoundTimeAny;
    EXPECT_EQ(layer.CreateRoomFromOption(option), kRoomRequestAccepted);
    EXPECT_TRUE(layer.IsBusy());
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::CreateRoom);
    layer.RunProcedureForTesting();
    EXPECT_EQ(layer.GetRoomOption().m_RoundTime, 1);
    // An option of no room asks for nothing.
    HubFixtureRoom other(RoomOf(1));
    EXPECT_EQ(other.Layer().CreateRoomFromOption(HubFixtureRoom::RoomOption(RoomOption::kMatchingTypeNone)),
              kRoomRequestRefused);
    // A refusal must not leave a creation pending either, or the next frame would act on an option
    // the caller was told is refused.
    EXPECT_NE(other.Layer().GetProcedureForTesting(), OnlineMatchingImpl::Procedure::CreateRoom);
}

TEST(OnlineMatchingCoreTest, GamePlayerDataIsSentInARoomAndItsAnswerGoesToThePeersBlock)
{
    HubFixtureRoom outside(RoomOf(1));
    // Outside a room there is nobody to send to, and the call reports this by its result.
    EXPECT_FALSE(outside.Layer().ExchangeGamePlayerData());

    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    layer.SetTracingForTesting(true);
    ASSERT_TRUE(layer.ExchangeGamePlayerData());
    const OnlineMatchingPeerSession& peer = layer.PeerForTesting();
    EXPECT_EQ(peer.m_HeldBlockType, 20);
    EXPECT_EQ(peer.m_HeldBlock.size(), GamePlayerData::kSize);
    // The buffer for the answer is sized when the block is sent, so it already has its full length
    // here although nothing has arrived; its size is no sign of received data.
    EXPECT_EQ(peer.m_ReplyDestination.size(), GamePlayerData::kSize);
    EXPECT_EQ(CountOf(layer.TakeTraceForTesting(), "SendSessionReady"), 1u);
    // Nothing counts as the peer's until it arrived.
    EXPECT_TRUE(layer.GetPeerGamePlayerData().empty());
    // The flag alone opens the view on the buffer: the same call that gave an empty range now
    // gives the whole block.
    layer.PeerForTesting().m_FlgPeerGamePlayerDataReceived = true;
    EXPECT_EQ(layer.GetPeerGamePlayerData().size(), GamePlayerData::kSize);
}

// The client's callbacks complete a request on the pumping thread while
// the game thread steps the layer and asks it: both meet under the
// callback lock.
TEST(OnlineMatchingCoreTest, ACreationEndsOnThePumpingThreadWhileTheGameThreadStepsTheLayer)
{
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    // The request is made before the second thread exists, so from its first round the pump has
    // something to complete.
    layer.DoCreateRoom(HubFixtureRoom::RoomOption());
    // Both threads use this flag, the test to set it and the pump to read it, so it has to be
    // atomic.
    std::atomic<bool> done{false};
    // The lambda refers to locals of this test, so the thread has to be joined before they go. The
    // checks are left until after the join, because returning early with a joinable thread would
    // end the process.
    std::thread pump([&] {
        while (!done.load()) room.LocalClient().RunCallbacks();
    });
    // The request ends once the client answered, restricted (the layer's
    // account, the program's, is not online); generous bounds, no sleeps.
    bool ended = false;
    // The frame limit turns a request that never completes into a failed expectation instead of a
    // test that hangs.
    for (int frame = 0; frame < 2'000'000 && !ended; ++frame) {
        StepFrame(layer);
        // Not being busy is not enough by itself: the loop also waits for error 10, the outcome
        // expected when the account is not online.
        ended = !layer.IsBusy() && layer.GetLastError() == 10;
        (void)layer.GetRoomMemberCount();
        (void)layer.GetMemberInfo(0);
    }
    // The flag has to be set before joining, since the pump's loop ends by nothing else.
    done = true;
    pump.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
}

TEST(OnlineMatchingCoreTest, RoomQueriesAbandonAndQuietLeave)
{
    // Ranked type with capacity 0, seen by the guest: this one room answers yes to both the ranked
    // and the two-people query, and no to host and invite-only.
    HubFixtureRoom room(RoomOf(2, 1, 0, 0));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    EXPECT_FALSE(layer.IsHost());
    EXPECT_TRUE(layer.IsRankMatchRoom());
    EXPECT_TRUE(layer.IsLobbyTwoPeople());
    EXPECT_FALSE(layer.IsInviteOnly());
    EXPECT_EQ(layer.GetLobbyId(), room.LobbyId());
    EXPECT_TRUE(IsInOnlineRoom(layer));
    layer.SetRankedMatchStarted();
    EXPECT_TRUE(layer.RoomForTesting().m_FlgRankedMatchStarted);
    // The peer's battle-ready flag is the other side's.
    layer.SetPeerBattleReady();
    // The guest is on side 1, so the peer's flag must show on side 0 and leave the guest's own
    // side unready.
    EXPECT_TRUE(layer.IsSideBattleReady(1 - layer.GetLocalPlayerSide()));
    EXPECT_FALSE(layer.IsSideBattleReady(layer.GetLocalPlayerSide()));
    // Inviting needs a room: the same call returns false near the end of the test, once the room
    // has been left.
    EXPECT_TRUE(layer.DoShowRoomInviteUI());
    // A quiet leave leaves the lobby and empties the records without the
    // reset of the room session; the game ending follows.
    layer.DoLeaveRoomQuiet();
    EXPECT_FALSE(layer.IsBusy());
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
    EXPECT_EQ(layer.GetLobbyId(), 0u);
    EXPECT_EQ(layer.GetProcedureForTesting(), OnlineMatchingImpl::Procedure::GameEnding);
    // Abandoning leaves the lobby and resets the room with error 3.
    layer.DoAbandonOnlineGame();
    EXPECT_EQ(layer.GetLastError(), 3);
    EXPECT_STREQ(layer.GetImplLastErrorName(), "net_condition");
    EXPECT_EQ(layer.GetRoomMemberCount(), 0);
    EXPECT_FALSE(layer.DoShowRoomInviteUI());
    room.Pump();
    EXPECT_EQ(room.ClientAt(0).Matchmaking().GetNumLobbyMembers(room.LobbyId()), 1);
}

// Thread numbers and member numbers count from one, slots and records from zero: thread 1 is
// record 0 and here serves member 2 in slot 0.
TEST(OnlineMatchingCoreTest, WatchSlotsOfMembersThatLeftStopAndThreadRecordsTakeTheirNextState)
{
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    OnlineWatchGameSlots& watch = layer.WatchForTesting();
    // A host that accepted watchers: member 2 is in the room, 5 and 10 are
    // not.
    layer.LobbyStateForTesting().m_WatchingOfferAnswer = 1;
    {
        // The braces limit the lock to the three starts; it is released before the first frame
        // steps the same records.
        std::lock_guard lock(watch.m_ThreadLock);
        for (std::int32_t member : {2, 5, 10}) {
            ASSERT_EQ(layer.WatchThreadsForTesting().Start_WatchGameThread(member), 0);
        }
    }
    // Reads one thread's state under the lock, taken anew for each read, and maps the one-based
    // thread number to its record.
    const auto state = [&](int threadNo) {
        std::lock_guard lock(watch.m_ThreadLock);
        return watch.m_ThreadRecords[static_cast<std::size_t>(threadNo - 1)].m_State;
    };
    using ThreadState = OnlineWatchGameSlots::ThreadState;
    // Each record takes the state its step answered.
    StepFrame(layer);
    for (int threadNo : {1, 2, 3}) EXPECT_EQ(state(threadNo), ThreadState::Run) << threadNo;
    EXPECT_EQ(watch.m_Slots[0].m_State, WatchGameSlot::State::Accept);
    // The member check cancels the two absent members; their threads end.
    for (int frame = 0; frame < 4; ++frame) StepFrame(layer);
    EXPECT_EQ(state(1), ThreadState::Run);
    EXPECT_EQ(watch.m_Slots[0].m_State, WatchGameSlot::State::Connected);
    EXPECT_EQ(state(2), ThreadState::Idle);
    EXPECT_EQ(state(3), ThreadState::Idle);
    EXPECT_EQ(watch.m_Slots[0].m_MemberNo, 2);
    // Thread number 0 marks a free slot. The slots of both absent members are given back and the
    // count falls from three to one.
    EXPECT_EQ(watch.m_Slots[1].m_ThreadNo, 0);
    EXPECT_EQ(watch.m_Slots[2].m_ThreadNo, 0);
    EXPECT_EQ(watch.m_ThreadCount, 1);
    // A member that watches itself checks nobody.
    watch.m_Watcher.m_FlgWatching = true;
    // Number 7 belongs to nobody in this room of two, so the member check would cancel the slot as
    // it did those of 5 and 10. That the flag stays clear shows the check is skipped while this
    // member itself watches.
    watch.m_Slots[0].m_MemberNo = 7;
    StepFrame(layer);
    EXPECT_EQ(state(1), ThreadState::Run);
    EXPECT_FALSE(watch.m_Slots[0].m_FlgCancel);
}

TEST(OnlineMatchingCoreTest, AMemberIndexOutsideTheSlotsReadsTheEmptyRecordAndIsLoggedOnce)
{
    HubFixtureRoom room(RoomOf(2));
    room.EnterLayer();
    OnlineMatchingImpl& layer = room.Layer();
    tarn_test::CapturingLog log;
    // The whole table is copied, so that a stray write into any record is found and not just one
    // at an index the test thought of.
    const std::vector<OnlineMemberInfo> before(layer.MembersForTesting().m_MemberInfo.begin(),
                                               layer.MembersForTesting().m_MemberInfo.end());
    for (int index : {9, -1, 100}) {
        EXPECT_EQ(layer.GetMemberInfo(index), OnlineMemberInfo{}) << index;
        // Writes must be dropped for the same indices for which reads give the empty record;
        // otherwise the shared empty answer or a neighbouring record could change.
        layer.SetMemberRematchState(1, index);
    }
    const std::vector<OnlineMemberInfo> after(layer.MembersForTesting().m_MemberInfo.begin(),
                                              layer.MembersForTesting().m_MemberInfo.end());
    EXPECT_EQ(after, before);
    const std::vector<std::string> lines = log.GetLines();
    // Six calls with a bad index, three reads and three writes, may leave a single line, so a
    // caller that repeats the mistake each frame does not flood the log.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("member index") != std::string::npos; }),
              1);
}

TEST(OnlineMatchingCoreTest, ThePlatformsDialogsClosedClearTheDialogFlags)
{
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    for (int code : {0, 1, 2}) {
        // All three flags are raised again for each code, so a code that clears nothing cannot
        // pass because an earlier round had already cleared them.
        layer.GetDialogFlags() = {true, true, true};
        layer.OnPlatformNotify(code);
        const OnlineMatchingImpl::DialogFlags& flags = layer.GetDialogFlags();
        // Of the codes tried, 1 alone reports closed dialogs; 0 and 2 must leave the flags as they
        // are.
        const bool cleared = code == 1;
        EXPECT_EQ(flags.m_FlgLivePartyInviteShown, !cleared) << code;
        EXPECT_EQ(flags.m_FlgCommunitySearchShown, !cleared) << code;
        EXPECT_EQ(flags.m_FlgInvitationListShown, !cleared) << code;
    }
}

TEST(OnlineMatchingCoreTest, TheSpectatorSessionsAreSevenOnSelectorsOneToSeven)
{
    HubFixtureRoom room(RoomOf(1));
    OnlineMatchingImpl& layer = room.Layer();
    // The selector is the slot plus one, so slot 0 answers on 1 and slot 6 on 7, and selector 0 is
    // not used by a spectator session.
    for (int slot = 0; slot < 7; ++slot) EXPECT_EQ(layer.GetWatcherSession(slot).GetSelector(), slot + 1);
    // Comparing addresses shows that the call hands out the stored session and not a new one each
    // time, so state kept in it lasts between calls.
    EXPECT_EQ(&layer.GetWatcherSession(3), &layer.GetWatcherSession(3));
}

} // namespace
} // namespace application
