// The lobby state procedures of the match layer on a scripted room session:
// a table per procedure and session state, the session retry rule, the
// watch-game replay store of a game ending, the two teardown steps, and the
// program's room session over a real socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/TitleGgpoRoomSession.h"
#include "app/online/rollback/IdleRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;
using Procedure = OnlineMatchingImpl::Procedure;
using middleware::client::Client;

// A room session whose states the test sets; it records what the
// procedures asked of it. A terminated socket is gone.
class ScriptedRoomSession final : public OnlineRoomSession {
public:
    // Nothing in this class changes the state: OskClose, Stop and Term are recorded and the state
    // stays where the test put it. A test that needs the session to wind down moves m_MainState by
    // hand between runs. The default NONE is one of the two states, with TERM, in which the
    // procedures treat the session as down.
    std::int32_t m_MainState = OSK_MATCH_NSS_NONE;
    std::int32_t m_SubState = 0;
    bool m_FlgStarted = false;
    bool m_FlgStopRequested = false;
    // The value Start() hands back. False plays a refused start, which is recorded like a
    // successful one, so such a case has to look at the game sync state to tell the two apart.
    bool m_FlgStartAnswer = true;
    bool m_FlgSocket = false;
    std::int32_t m_SocketState = OSK_FS_NULL;
    std::uint32_t m_SendQueueUsed = 0;
    // Calls in the order they were made, since the last TakeCalls(). The tests compare the whole
    // list, so an extra or repeated call fails a case just as a missing one does.
    std::vector<std::string> m_Calls;

    std::int32_t GetMainState() const override { return m_MainState; }
    std::int32_t GetSubState() const override { return m_SubState; }
    bool IsStarted() const override { return m_FlgStarted; }
    bool IsStopRequested() const override { return m_FlgStopRequested; }
    void Connect(bool accepting) override { m_Calls.push_back(accepting ? "Connect accept" : "Connect"); }
    bool Start() override
    {
        m_Calls.push_back("Start");
        return m_FlgStartAnswer;
    }
    void OskClose() override { m_Calls.push_back("OskClose"); }
    void Term() override { m_Calls.push_back("Term"); }
    void Stop() override { m_Calls.push_back("Stop"); }
    bool HasSocket() const override { return m_FlgSocket; }
    // Without a socket the answer is OSK_FS_NULL whatever m_SocketState still holds, so a value
    // left over from before TermSocket() cannot show through.
    std::int32_t GetSocketState() const override { return m_FlgSocket ? m_SocketState : OSK_FS_NULL; }
    std::uint32_t GetSocketSendQueueUsed() const override { return m_SendQueueUsed; }
    // Recording the call leaves the socket state alone. That lets a test hold a socket in a
    // closing state for as many frames as it likes and then set OSK_FS_CLOSED itself.
    void CloseSocket() override { m_Calls.push_back("CloseSocket"); }
    void TermSocket() override
    {
        m_Calls.push_back("TermSocket");
        // HasSocket() turns false within the same run, so a procedure that terminates the socket
        // can move on at once instead of waiting for another frame.
        m_FlgSocket = false;
    }

    void GiveSocket(std::int32_t state)
    {
        m_FlgSocket = true;
        m_SocketState = state;
    }
    // The exchange leaves an empty list behind, so each call returns what happened since the call
    // before it. Frame loops rely on this to see one frame's calls at a time.
    std::vector<std::string> TakeCalls() { return std::exchange(m_Calls, {}); }
};

// A replay record source with frame counters of the test's choosing.
class ScriptedReplaySource final : public WatchGameReplaySource {
public:
    // Null stands for a game that left no record, in which case nothing is stored at the game
    // ending.
    std::unique_ptr<ReplayRecord> m_Record;
    std::array<std::array<std::int32_t, 2>, ReplayRecord::kRoundCount> m_Counters{};
    int m_ReferenceClears = 0;

    std::mutex& GetRecordMutex() override { return m_Mutex; }
    const ReplayRecord* GetRecord() const override { return m_Record.get(); }
    std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const override
    {
        // at() throws for a round outside the table; a negative round becomes a huge index through
        // the cast and is caught the same way.
        return m_Counters.at(static_cast<std::size_t>(round));
    }
    void ClearWatchGameReference() override { ++m_ReferenceClears; }

private:
    std::mutex m_Mutex;
};

// A room of `members` hub clients whose layer (member `local`) runs on a
// scripted session; ranked for matching type 0, a lobby of seven otherwise.
struct ProcedureRoom {
    // The session and the replay source are declared before m_Room because the room's options hold
    // pointers to them. Members are destroyed in reverse order, so the room goes first while both
    // are still alive. Moving m_Room up would also hand OptionsOf objects that are not constructed
    // yet.
    ScriptedRoomSession m_Session;
    ScriptedReplaySource m_Replay;
    HubFixtureRoom m_Room;

    explicit ProcedureRoom(int members, std::int32_t matchingType = 1, int local = 0)
        : m_Room(OptionsOf(members, matchingType, local, m_Session, m_Replay))
    {
        m_Room.EnterLayer();
        Layer().SetTracingForTesting(true);
    }

    // Static because it runs in the constructor's initialiser list, before m_Room exists. It takes
    // the session and the source as parameters and keeps their addresses in the result, so both
    // have to outlive the room built from it.
    static HubFixtureRoom::Options OptionsOf(int members, std::int32_t matchingType, int local,
                                             ScriptedRoomSession& session, ScriptedReplaySource& replay)
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = members;
        options.m_LocalIndex = local;
        options.m_Option = HubFixtureRoom::RoomOption(matchingType, matchingType == 0 ? 2 : 7);
        options.m_RoomSession = &session;
        options.m_ReplaySource = &replay;
        return options;
    }

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    OnlineMatchingRoomState& Room() { return Layer().RoomForTesting(); }
    OnlineMatchingMemberTable& Members() { return Layer().MembersForTesting(); }
    OnlineMatchingPeerSession& Peer() { return Layer().PeerForTesting(); }

    // Runs `procedure` once; answers the procedure of the next frame.
    Procedure Run(Procedure procedure)
    {
        // The procedure is installed anew on each call, overriding whatever the frame before
        // chose. A result equal to the argument means that the procedure held its place; a loop
        // over Run() therefore repeats one procedure rather than following the transitions.
        Layer().SetProcedureForTesting(procedure);
        Layer().RunProcedureForTesting();
        return Layer().GetProcedureForTesting();
    }
    // The partner is member `memberNo`, or none for 0.
    void SetPartner(std::int32_t memberNo) { Members().m_selectMemberLobbyID = memberNo; }
    std::size_t CountCalls(const char* name)
    {
        const std::vector<std::string> calls = Layer().GetCallLogForTesting();
        // Compares whole names, unlike CountOf below, which looks for a text inside a line.
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
    }
};

// Counts the lines that contain the text, so a line holding it twice counts once. A short text
// also matches longer lines: "SaveReplay Round(" finds the lines of all rounds, while a text with
// its closing bracket picks out one value.
std::size_t CountOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

using Calls = std::vector<std::string>;

WatchGameReplayEntry EntryOf(std::int32_t index)
{
    WatchGameReplayEntry entry;
    entry.m_Index = index;
    return entry;
}

// ----- ProcIdle -----------------------------------------------------------------------------------

TEST(OnlineMatchingProceduresTest, IdleEndsTheBusyStateAndStays)
{
    ProcedureRoom room(2);
    // The busy state is planted so that IsBusy() turning false can be credited to the procedure.
    // The session is put into a match as well, to show that idling leaves even a running session
    // untouched.
    room.Room().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    room.m_Session.m_MainState = OSK_MATCH_NSS_MATCH;
    EXPECT_EQ(room.Run(Procedure::Idle), Procedure::Idle);
    EXPECT_FALSE(room.Layer().IsBusy());
    EXPECT_TRUE(room.m_Session.TakeCalls().empty());
}

// ----- ProcInRoom -------------------------------------------------------------------------------------

TEST(OnlineMatchingProceduresTest, InRoomWithTheSessionDownLeadsByRoom)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_MatchingType;
        std::int32_t m_MembersCounted;
        bool m_OwnerLost;
        bool m_Excluded;
        bool m_SessionWanted;
        bool m_Authenticated;
        bool m_First;
        Procedure m_Next;
        std::int32_t m_Error;
    };
    // The rows also fix the precedence. With nobody counted the procedure idles without an error.
    // An exclusion gives 13 even in a ranked room, which otherwise gives 11. Only when none of
    // these applies do the session flags decide, and the last two rows differ in m_First alone:
    // the first player accepts, the other side connects.
    const Case cases[] = {
        {"nobody counted", 1, 0, false, false, true, false, false, Procedure::Idle, 0},
        {"ranked", 0, 2, false, false, true, false, false, Procedure::Idle, 11},
        {"ranked, excluded", 0, 2, false, true, true, false, false, Procedure::Idle, 13},
        {"owner of two gone", 1, 2, true, false, true, false, false, Procedure::Idle, 11},
        {"excluded by a check", 1, 2, false, true, true, false, false, Procedure::Idle, 13},
        {"no session wanted", 1, 2, false, false, false, false, false, Procedure::LobbyConnect, 0},
        {"authenticated", 1, 2, false, false, true, true, false, Procedure::LobbyConnect, 0},
        {"connecting side", 1, 2, false, false, true, false, false, Procedure::SessionConnect, 0},
        {"first player accepts", 1, 2, false, false, true, false, true, Procedure::SessionAccept, 0},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2, c.m_MatchingType);
        room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
        room.Room().m_RoomMemberCount = c.m_MembersCounted;
        room.Members().m_OwnerLostInTwoPeople = c.m_OwnerLost;
        room.Room().m_FlgExcludedByCheck = c.m_Excluded;
        room.Peer().m_SessionWanted = c.m_SessionWanted;
        room.Peer().m_FlgPeerAuthenticated = c.m_Authenticated;
        room.Members().m_FlgLocalPlayerFirst = c.m_First;
        // Every case starts with a partner, so a cleared partner afterwards is the work of the
        // procedure and not the initial value.
        room.SetPartner(2);
        EXPECT_EQ(room.Run(Procedure::InRoom), c.m_Next) << c.m_Name;
        EXPECT_EQ(room.Layer().GetLastError(), c.m_Error) << c.m_Name;
        // An error code and leaving the room go together here: codes 11 and 13 come with one
        // DoStopGameSync and a lobby id of 0. The "nobody counted" row idles with code 0, and its
        // lobby id stays.
        const bool left = c.m_Error != 0;
        EXPECT_EQ(room.CountCalls("DoStopGameSync"), left ? 1u : 0u) << c.m_Name;
        EXPECT_EQ(room.Layer().GetLobbyId() == 0, left) << c.m_Name;
        // Outside a lobby match the partner goes when the procedure moves on
        // to the lobby connection or a session.
        if (c.m_Next != Procedure::Idle) {
            EXPECT_EQ(room.Members().m_selectMemberLobbyID, 0) << c.m_Name;
        }
    }
    // A lobby match keeps its partner.
    ProcedureRoom room(2);
    room.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
    room.Room().m_RoomMemberCount = 2;
    room.Members().m_FlgLobbyMatchActive = true;
    room.SetPartner(2);
    EXPECT_EQ(room.Run(Procedure::InRoom), Procedure::LobbyConnect);
    EXPECT_EQ(room.Members().m_selectMemberLobbyID, 2);
}

TEST(OnlineMatchingProceduresTest, TheSocketReleaseStepHoldsTheProcedureUntilTheSocketIsGone)
{
    struct Case {
        std::int32_t m_SocketState;
        Calls m_Calls;
        Procedure m_Next;
    };
    // One run per socket state. Closed is the one state in which the socket is terminated and the
    // procedure moves on in the same run. A socket already closing gets no second close request,
    // and the others, the error state included, are asked to close and checked again on a later
    // frame.
    const Case cases[] = {
        {OSK_FS_CLOSED, {"TermSocket"}, Procedure::LobbyConnect},
        {OSK_FS_CLOSE, {}, Procedure::InRoom},
        {OSK_FS_CONNECTED, {"CloseSocket"}, Procedure::InRoom},
        {OSK_FS_CONNECT, {"CloseSocket"}, Procedure::InRoom},
        {OSK_FS_ERROR, {"CloseSocket"}, Procedure::InRoom},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2);
        room.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
        room.Room().m_RoomMemberCount = 2;
        room.m_Session.GiveSocket(c.m_SocketState);
        EXPECT_EQ(room.Run(Procedure::InRoom), c.m_Next) << c.m_SocketState;
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_SocketState;
    }
    // A socket that stays closing holds every procedure that releases it,
    // frame after frame, until the socket layer finishes the close.
    struct Holder {
        Procedure m_Procedure;
        std::int32_t m_SessionState;
    };
    // Each procedure is paired with a session state that counts as down, since the socket is
    // released after the session has gone. InGame uses NONE and the other two TERM, which covers
    // both down states.
    const Holder holders[] = {
        {Procedure::InRoom, OSK_MATCH_NSS_TERM},
        {Procedure::InGame, OSK_MATCH_NSS_NONE},
        {Procedure::GameEnding, OSK_MATCH_NSS_TERM},
    };
    for (const Holder& h : holders) {
        ProcedureRoom room(2);
        room.m_Session.m_MainState = h.m_SessionState;
        room.Room().m_RoomMemberCount = 2;
        room.m_Session.GiveSocket(OSK_FS_CLOSE);
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_EQ(room.Run(h.m_Procedure), h.m_Procedure) << static_cast<int>(h.m_Procedure);
        }
        EXPECT_TRUE(room.m_Session.TakeCalls().empty());
        EXPECT_EQ(room.Layer().GetLastError(), 0);
        // The test finishes the close by hand. The next run then terminates the socket and changes
        // the procedure together, so the earlier five frames were held by the socket and by
        // nothing else.
        room.m_Session.m_SocketState = OSK_FS_CLOSED;
        EXPECT_NE(room.Run(h.m_Procedure), h.m_Procedure) << static_cast<int>(h.m_Procedure);
        EXPECT_EQ(room.m_Session.TakeCalls(), Calls{"TermSocket"});
    }
}

TEST(OnlineMatchingProceduresTest, InRoomWithTheSessionUpClosesItWhenTheRoomNoLongerHoldsTheMatch)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        std::int32_t m_MatchingType;
        std::int32_t m_MembersCounted;
        std::int32_t m_Partner;
        bool m_OwnerLost;
        bool m_Excluded;
        Calls m_Calls;
    };
    // While ready or stopped, a ranked session needs two counted members and a lobby session needs
    // its partner in the room: partner 3 does not exist in a room of two. In a match a missing
    // partner is not enough, but a lost owner or an exclusion is. Connecting and closing sessions
    // are left alone even with both flags set and nobody counted.
    const Case cases[] = {
        {"ranked ready, two", OSK_MATCH_NSS_READY, 0, 2, 0, false, false, {}},
        {"ranked stop, one", OSK_MATCH_NSS_STOP, 0, 1, 0, false, false, {"OskClose"}},
        {"ranked ready, excluded", OSK_MATCH_NSS_READY, 0, 2, 0, false, true, {"OskClose"}},
        {"ranked ready, none", OSK_MATCH_NSS_READY, 0, 0, 0, false, false, {"OskClose", "OskClose"}},
        {"lobby ready, partner in", OSK_MATCH_NSS_READY, 1, 2, 2, false, false, {}},
        {"lobby ready, no partner", OSK_MATCH_NSS_READY, 1, 2, 0, false, false, {"OskClose"}},
        {"lobby ready, partner gone", OSK_MATCH_NSS_READY, 1, 2, 3, false, false, {"OskClose"}},
        {"lobby stop, owner of two gone", OSK_MATCH_NSS_STOP, 1, 2, 2, true, false, {"OskClose"}},
        {"lobby ready, excluded", OSK_MATCH_NSS_READY, 1, 2, 2, false, true, {"OskClose"}},
        {"match", OSK_MATCH_NSS_MATCH, 1, 2, 0, false, false, {}},
        {"match, owner of two gone", OSK_MATCH_NSS_MATCH, 1, 2, 2, true, false, {"OskClose"}},
        {"match, excluded", OSK_MATCH_NSS_MATCH, 0, 2, 0, false, true, {"OskClose"}},
        {"close", OSK_MATCH_NSS_CLOSE, 1, 2, 2, false, false, {"Term"}},
        {"error", OSK_MATCH_NSS_ERROR, 1, 2, 2, false, false, {"OskClose"}},
        {"connecting", OSK_MATCH_NSS_CONNECTING, 1, 0, 0, true, true, {}},
        {"closing", OSK_MATCH_NSS_CLOSING, 1, 0, 0, true, true, {}},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2, c.m_MatchingType);
        room.m_Session.m_MainState = c.m_State;
        room.Room().m_RoomMemberCount = c.m_MembersCounted;
        room.SetPartner(c.m_Partner);
        room.Members().m_OwnerLostInTwoPeople = c.m_OwnerLost;
        room.Room().m_FlgExcludedByCheck = c.m_Excluded;
        // No row changes the procedure. It stays until the session is down, and the transitions in
        // the table of the test for a session that is down apply from then on.
        EXPECT_EQ(room.Run(Procedure::InRoom), Procedure::InRoom) << c.m_Name;
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
    }
}

TEST(OnlineMatchingProceduresTest, APeerThatNeverAuthenticatesIsRetriedTenTimesThenTheSessionCloses)
{
    ProcedureRoom room(2, 0);
    room.m_Session.m_MainState = OSK_MATCH_NSS_READY;
    room.Room().m_RoomMemberCount = 2;
    room.Peer().m_SessionWanted = true;
    // Throws away the trace of the setup, so that the first frame's trace holds that frame alone.
    room.Layer().TakeTraceForTesting();
    int closes = 0;
    int connects = 0;
    // A retry falls on every 121st frame: 121, 242 and so on up to 1210 for the tenth. The
    // eleventh period ends at frame 1331, and there the session is closed instead of retried,
    // which is why the loop runs 11 * 121 frames.
    for (int frame = 1; frame <= 11 * 121; ++frame) {
        ASSERT_EQ(room.Run(Procedure::InRoom), Procedure::InRoom);
        const Calls calls = room.m_Session.TakeCalls();
        closes += static_cast<int>(std::count(calls.begin(), calls.end(), "OskClose"));
        const std::vector<std::string> trace = room.Layer().TakeTraceForTesting();
        // Each connect sends the session ticket to the ranked peer.
        const auto sent = std::count(trace.begin(), trace.end(), "SendPeerMessage 14");
        connects += static_cast<int>(sent);
        if (sent != 0) {
            EXPECT_EQ(frame % 121, 0) << frame;
        }
        // Together with the total of one below, this pins the close to the very last frame of the
        // loop.
        if (frame < 11 * 121) {
            EXPECT_EQ(closes, 0) << frame;
        }
    }
    EXPECT_EQ(connects, 10);
    EXPECT_EQ(closes, 1);
    // The retry count starts over once the session has been closed, so a later session gets its
    // full ten retries.
    EXPECT_EQ(room.Peer().m_ConnectRetries, 0);

    // No retry once authenticated, with one member, or without a session.
    struct Case {
        const char* m_Name;
        bool m_Wanted;
        std::int32_t m_MembersCounted;
        bool m_Authenticated;
    };
    // Each row takes away one of the conditions for a retry and keeps the other two, so a rule
    // that dropped any single check would start counting in one of them.
    const Case quiet[] = {
        {"not wanted", false, 2, false},
        {"one member", true, 1, false},
        {"authenticated", true, 2, true},
    };
    for (const Case& c : quiet) {
        ProcedureRoom other(2, 1);
        other.m_Session.m_MainState = OSK_MATCH_NSS_STOP;
        other.SetPartner(2);
        other.Room().m_RoomMemberCount = c.m_MembersCounted;
        other.Peer().m_SessionWanted = c.m_Wanted;
        other.Peer().m_FlgPeerAuthenticated = c.m_Authenticated;
        // 300 frames cover more than two retry periods of 121, so a retry that was merely late
        // would still show. The frame counter is checked too: it must not even have begun to
        // count.
        for (int frame = 0; frame < 300; ++frame) other.Run(Procedure::InRoom);
        EXPECT_EQ(other.Peer().m_ConnectRetryFrames, 0) << c.m_Name;
        EXPECT_EQ(other.Peer().m_ConnectRetries, 0) << c.m_Name;
    }
}

// ----- ProcInGame ---------------------------------------------------------------------------------------

TEST(OnlineMatchingProceduresTest, AGameEndingWithThePartnerGoneReturnsToTheLobbyOrLeavesARankedRoom)
{
    // A lobby: back to the lobby connection with error 11.
    {
        // Stale values are planted in the partner, the offer, the agreement, the peer id and the
        // game sync, because the procedure has to clear all of them. One left behind would carry
        // the ended match over into the lobby that the players return to.
        ProcedureRoom room(3, 1);
        room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
        room.Room().m_RoomMemberCount = 2;
        room.SetPartner(2);
        room.Members().m_matchingOffer_sendLobbyID = 3;
        // An offer that member 3 accepted while member 2's was still open.
        room.Members().m_MatchingOfferAnswer = OnlineLobbyChatState::kOfferAccepted;
        room.Layer().LobbyStateForTesting().m_PreviousOfferPartner = 2;
        room.Members().m_StartAgreed = true;
        room.Peer().m_SessionPeerId = room.m_Room.Id(1);
        room.Layer().GameSyncForTesting().m_State = OnlineMatchingGameSync::kRunning;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::LobbyConnect);
        EXPECT_EQ(room.Layer().GetLastError(), 11);
        EXPECT_TRUE(room.Members().m_MemberLost);
        EXPECT_FALSE(room.Members().m_StartAgreed);
        EXPECT_EQ(room.Members().m_selectMemberLobbyID, 0);
        EXPECT_EQ(room.Members().m_matchingOffer_sendLobbyID, 0);
        EXPECT_EQ(room.Members().m_MatchingOfferAnswer, OnlineLobbyChatState::kOfferNone);
        EXPECT_EQ(room.Layer().LobbyStateForTesting().m_PreviousOfferPartner, 0);
        EXPECT_EQ(room.Layer().GetLobbyMemberMatchingOfferAck(), OnlineLobbyChatState::kOfferNone);
        EXPECT_EQ(room.Peer().m_SessionPeerId, 0u);
        EXPECT_EQ(room.Layer().GameSyncForTesting().m_State, 0);
        // A lobby survives the end of its match: the lobby id is unchanged and DoStopGameSync is
        // not called, in contrast to the ranked room that follows.
        EXPECT_EQ(room.Layer().GetLobbyId(), room.m_Room.LobbyId());
        EXPECT_EQ(room.CountCalls("DoStopGameSync"), 0u);
    }
    // A ranked room: the room is left with error 11, then the room
    // procedure finds nobody and idles.
    {
        // The layer runs on the second member here, so the first client remains in the lobby and
        // can be asked afterwards who is left.
        ProcedureRoom room(2, 0, 1);
        room.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
        room.Room().m_RoomMemberCount = 1;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::InRoom);
        EXPECT_EQ(room.Layer().GetLastError(), 11);
        EXPECT_EQ(room.CountCalls("DoStopGameSync"), 1u);
        EXPECT_EQ(room.Layer().GetLobbyId(), 0u);
        EXPECT_EQ(room.Layer().GetRoomMemberCount(), 0);
        EXPECT_EQ(room.Run(Procedure::InRoom), Procedure::Idle);
        // The departure has to travel through the hub before the other client's member count can
        // drop to 1.
        room.m_Room.Pump();
        EXPECT_EQ(room.m_Room.ClientAt(0).Matchmaking().GetNumLobbyMembers(room.m_Room.LobbyId()), 1);
    }
    // Excluded by a check in a lobby: left with 13.
    {
        ProcedureRoom room(2, 1);
        room.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
        room.Room().m_RoomMemberCount = 2;
        room.Room().m_FlgExcludedByCheck = true;
        // The same exclusion in ProcInRoom leaves the room and idles. From the game procedure a
        // lobby member goes back to the lobby connection, with the same code 13.
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::LobbyConnect);
        EXPECT_EQ(room.Layer().GetLastError(), 13);
    }
    // Nobody counted: the server is lost.
    {
        ProcedureRoom room(2, 1);
        room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
        // Zero counted members outranks the partner check: the result is code 6 and idling, not
        // code 11 and the lobby connection.
        room.Room().m_RoomMemberCount = 0;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::Idle);
        EXPECT_EQ(room.Layer().GetLastError(), 6);
        EXPECT_STREQ(room.Layer().GetImplLastErrorName(), "server_lost");
    }
}

TEST(OnlineMatchingProceduresTest, InGameStartsTheMatchOnceTheSocketHasSentItsQueue)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        std::int32_t m_SocketState;
        std::uint32_t m_Used;
        bool m_StartAnswer;
        Calls m_Calls;
        std::int32_t m_GameSync;
    };
    // The last column is the game sync state after the run: 1 is the starting state set below, and
    // 2 follows a start that was accepted. Queued bytes hold the start back while the socket is
    // connected; with a closed socket the same 16 bytes are ignored. A refused start leaves the
    // state at 1.
    const Case cases[] = {
        {"data waits", OSK_MATCH_NSS_READY, OSK_FS_CONNECTED, 16, true, {}, 1},
        {"queue empty", OSK_MATCH_NSS_READY, OSK_FS_CONNECTED, 0, true, {"Start"}, 2},
        {"stop, queue empty", OSK_MATCH_NSS_STOP, OSK_FS_CONNECTED, 0, true, {"Start"}, 2},
        {"not connected", OSK_MATCH_NSS_READY, OSK_FS_CLOSED, 16, true, {"Start"}, 2},
        {"start refused", OSK_MATCH_NSS_READY, OSK_FS_CONNECTED, 0, false, {"Start"}, 1},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2, 0);
        room.m_Session.m_MainState = c.m_State;
        room.m_Session.GiveSocket(c.m_SocketState);
        room.m_Session.m_SendQueueUsed = c.m_Used;
        room.m_Session.m_FlgStartAnswer = c.m_StartAnswer;
        room.Room().m_RoomMemberCount = 2;
        room.Layer().GameSyncForTesting().m_State = OnlineMatchingGameSync::kStarting;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::InGame) << c.m_Name;
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
        EXPECT_EQ(room.Layer().GameSyncForTesting().m_State, c.m_GameSync) << c.m_Name;
    }
}

TEST(OnlineMatchingProceduresTest, InGameByStateClosesOrStopsAMatchThatLostItsPlayers)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        std::int32_t m_MatchingType;
        std::int32_t m_MembersCounted;
        std::int32_t m_Partner;
        bool m_Excluded;
        std::int32_t m_GameSync;
        Calls m_Calls;
        bool m_BusyEnded;
    };
    // How a match in progress is ended depends on the case: a ranked match down to one player is
    // closed with OskClose, a lobby match with Stop. Both also end the busy state. A match whose
    // game sync is not running is stopped as well, but the busy state stays, as it does in the
    // rows where a ready or stopped session is closed.
    const Case cases[] = {
        {"ranked ready, two", OSK_MATCH_NSS_READY, 0, 2, 0, false, 0, {}, false},
        {"ranked ready, one", OSK_MATCH_NSS_READY, 0, 1, 0, false, 0, {"OskClose"}, false},
        {"lobby stop, partner in", OSK_MATCH_NSS_STOP, 1, 3, 2, false, 2, {}, false},
        {"lobby stop, partner gone", OSK_MATCH_NSS_STOP, 1, 3, 0, false, 2, {"OskClose"}, false},
        {"ranked match, one", OSK_MATCH_NSS_MATCH, 0, 1, 0, false, 2, {"OskClose"}, true},
        {"lobby match, one", OSK_MATCH_NSS_MATCH, 1, 1, 2, false, 2, {"Stop"}, true},
        {"lobby match wait, excluded", OSK_MATCH_NSS_MATCH_WAIT, 1, 2, 2, true, 2, {"Stop"}, true},
        {"match, running", OSK_MATCH_NSS_MATCH, 1, 2, 2, false, 2, {}, false},
        {"match, sync not running", OSK_MATCH_NSS_MATCH, 0, 2, 0, false, 0, {"Stop"}, false},
        {"close", OSK_MATCH_NSS_CLOSE, 1, 2, 2, false, 2, {"Term"}, false},
        {"error after a mismatch", OSK_MATCH_NSS_ERROR, 1, 2, 2, false, 2, {"OskClose"}, false},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2, c.m_MatchingType);
        room.m_Session.m_MainState = c.m_State;
        room.Room().m_RoomMemberCount = c.m_MembersCounted;
        room.SetPartner(c.m_Partner);
        room.Room().m_FlgExcludedByCheck = c.m_Excluded;
        // Starts every case busy, so the last column of the table can tell the rows that end the
        // busy state from those that leave it.
        room.Room().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
        room.Layer().GameSyncForTesting().m_State = c.m_GameSync;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::InGame) << c.m_Name;
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
        EXPECT_EQ(room.Layer().IsBusy(), !c.m_BusyEnded) << c.m_Name;
    }
    // Any other state is logged and waited out.
    for (const std::int32_t state : {OSK_MATCH_NSS_INIT, OSK_MATCH_NSS_CONNECTING, OSK_MATCH_NSS_CONNECTED,
                                     OSK_MATCH_NSS_WAITING, OSK_MATCH_NSS_CLOSING}) {
        ProcedureRoom room(2);
        // The capture is set up before the run so that the line written by the procedure lands in
        // it. The line carries the state's number, which ties it to the state under test.
        tarn_test::CapturingLog log;
        room.m_Session.m_MainState = state;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::InGame);
        EXPECT_TRUE(room.m_Session.TakeCalls().empty());
        EXPECT_EQ(CountOf(log.GetLines(), "ProcInGame() state=" + std::to_string(state)), 1u) << state;
    }
}

TEST(OnlineMatchingProceduresTest, AMatchEndedInTheErrorStateIsClosedTerminatedAndItsGameEnds)
{
    // As a state mismatch or a failed load leaves the session.
    ProcedureRoom room(2, 1);
    room.Room().m_RoomMemberCount = 2;
    room.SetPartner(2);
    room.Layer().GameSyncForTesting().m_State = OnlineMatchingGameSync::kRunning;
    // The steps are in the order in which a session winds down: error is closed, close is
    // terminated. The procedure stays InGame through both, and the game sync is reset after TERM
    // is reached below.
    const std::pair<std::int32_t, Calls> steps[] = {
        {OSK_MATCH_NSS_ERROR, {"OskClose"}},
        {OSK_MATCH_NSS_CLOSE, {"Term"}},
    };
    for (const auto& [state, calls] : steps) {
        room.m_Session.m_MainState = state;
        EXPECT_EQ(room.Run(Procedure::InGame), Procedure::InGame) << state;
        EXPECT_EQ(room.m_Session.TakeCalls(), calls) << state;
    }
    room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
    EXPECT_EQ(room.Run(Procedure::InGame), Procedure::LobbyConnect);
    EXPECT_EQ(room.Layer().GameSyncForTesting().m_State, OnlineMatchingGameSync::kIdle);
    EXPECT_EQ(room.Layer().GetLastError(), 11);
}

// ----- ProcGameEnding -----------------------------------------------------------------------------------

TEST(OnlineMatchingProceduresTest, GameEndingWindsTheSessionDownByState)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        int m_Present; // member records present
        Calls m_Calls;
    };
    // Ready, match and stop look at how many member records are present. With two the session is
    // left running, with one or none it is wound down: Stop from ready or match, OskClose from
    // stop. Close and error act even with two members present.
    const Case cases[] = {
        {"ready, alone", OSK_MATCH_NSS_READY, 1, {"Stop"}},
        {"ready, two", OSK_MATCH_NSS_READY, 2, {}},
        {"match, nobody", OSK_MATCH_NSS_MATCH, 0, {"Stop"}},
        {"stop, alone", OSK_MATCH_NSS_STOP, 1, {"OskClose"}},
        {"stop, two", OSK_MATCH_NSS_STOP, 2, {}},
        {"close", OSK_MATCH_NSS_CLOSE, 2, {"Term"}},
        {"error", OSK_MATCH_NSS_ERROR, 2, {"OskClose"}},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2);
        room.m_Session.m_MainState = c.m_State;
        // Every slot is written, not just the first ones, so records filled in while the room was
        // entered cannot add to the count.
        for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
            room.Members().m_MemberInfo[static_cast<std::size_t>(slot)].m_Present = slot < c.m_Present ? 1 : 0;
        }
        EXPECT_EQ(room.Run(Procedure::GameEnding), Procedure::GameEnding) << c.m_Name;
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
    }
}

TEST(OnlineMatchingProceduresTest, GameEndingEndsTheRoomWithItsEndCode)
{
    struct Case {
        const char* m_Name;
        bool m_Kicked;
        bool m_MemberLost;
        bool m_Excluded;
        std::int32_t m_Code;
    };
    // More than one flag can be set, and the rows fix which one names the end: kicked gives 12
    // over both others, a lost member gives 11 over an exclusion, and 13 remains for an exclusion
    // alone.
    const Case cases[] = {
        {"plain", false, false, false, 0},
        {"kicked", true, true, true, 12},
        {"member lost", false, true, true, 11},
        {"excluded", false, false, true, 13},
    };
    for (const Case& c : cases) {
        // Session terminated: the room ends and no procedure follows.
        ProcedureRoom room(2);
        // TERM and NONE both count as down but end differently: after TERM no procedure follows
        // and a room teardown is pending, while the second room below goes on to Idle with the
        // same code.
        room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
        room.Members().m_Kicked = c.m_Kicked;
        room.Members().m_MemberLost = c.m_MemberLost;
        room.Room().m_FlgExcludedByCheck = c.m_Excluded;
        EXPECT_EQ(room.Run(Procedure::GameEnding), Procedure::None) << c.m_Name;
        EXPECT_EQ(room.Layer().GetLastError(), c.m_Code) << c.m_Name;
        EXPECT_TRUE(room.Layer().IsRoomTeardownPendingForTesting()) << c.m_Name;
        // The flags went with the room.
        EXPECT_FALSE(room.Members().m_Kicked || room.Members().m_MemberLost) << c.m_Name;
        // Any other state: the same end, then idle.
        ProcedureRoom other(2);
        other.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
        other.Members().m_Kicked = c.m_Kicked;
        other.Members().m_MemberLost = c.m_MemberLost;
        other.Room().m_FlgExcludedByCheck = c.m_Excluded;
        EXPECT_EQ(other.Run(Procedure::GameEnding), Procedure::Idle) << c.m_Name;
        EXPECT_EQ(other.Layer().GetLastError(), c.m_Code) << c.m_Name;
    }
}

TEST(OnlineMatchingProceduresTest, AKickedMemberLeavesAndItsGameEndingEndsTheRoomKicked)
{
    ProcedureRoom room(2, 1, 1);
    // With the session already terminated, the game ending can finish in a single frame; otherwise
    // it would stay to wind the session down first.
    room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
    // A kick reaches the member as lobby data written by the first client, with the kicked user's
    // id as decimal text. Pumping the hub is enough to switch the procedure to GameEnding; the
    // frame event further down then runs it.
    room.m_Room.ClientAt(0).Matchmaking().SetLobbyData(room.m_Room.LobbyId(), "kick_member_id",
                                                        std::to_string(room.m_Room.Id(1)));
    room.m_Room.Pump();
    ASSERT_EQ(room.Layer().GetProcedureForTesting(), Procedure::GameEnding);
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(room.Layer().GetLastError(), 12);
    EXPECT_STREQ(room.Layer().GetImplLastErrorName(), "kicked");
    EXPECT_EQ(room.Layer().GetProcedureForTesting(), Procedure::None);
    EXPECT_FALSE(room.Members().m_Kicked);
}

TEST(OnlineMatchingProceduresTest, ANewRoomStartsWithoutTheEndFlagsOfTheRoomBefore)
{
    tarn_test::ScopedTarnHome home;
    middleware::client::ClientHub hub;
    const std::uint64_t id = middleware::client::MakeUserId(950);
    Client client(hub.CreateTransport(id, "creator"));
    client.SetLobbyLink(hub.CreateLobbyLink(id));
    hub.SetLoggedOn(id, true);
    OnlinePlayStatistics statistics;
    OnlinePlayAccountImpl account(client, statistics, false);
    account.SetAccountForTesting(OnlinePlayAccount::kStatusOnline, "creator");
    ScriptedRoomSession session;
    session.m_MainState = OSK_MATCH_NSS_TERM;
    // The wiring holds plain pointers to the client, the account and the session. All three are
    // declared before the layer, so they are destroyed after it; keep that order when adding to
    // the setup.
    OnlineMatchingImpl::Wiring wiring;
    wiring.m_Client = &client;
    wiring.m_Account = &account;
    wiring.m_RoomSession = &session;
    OnlineMatchingImpl layer(wiring);
    // The room before was left by its partner, its owner and this player.
    OnlineMatchingMemberTable& members = layer.MembersForTesting();
    // These flags choose the end code of a game ending. Had m_Kicked survived into the new room,
    // leaving it would report 12, and m_MemberLost would report 11, instead of the 0 expected at
    // the end.
    members.m_Kicked = true;
    members.m_MemberLost = true;
    members.m_OwnerLostInTwoPeople = true;
    members.m_StartAgreed = true;
    layer.DoCreateRoom(HubFixtureRoom::RoomOption(1, 7));
    // The first frame runs without asking IsBusy(), so the loop cannot end before the operation
    // has had a frame. After that it goes on while the layer is busy, with the callbacks delivered
    // after each frame, and the bound of 100 keeps a stuck creation from hanging the test.
    for (int frame = 0; frame < 100 && (frame == 0 || layer.IsBusy()); ++frame) {
        layer.OnRendererEvent(Renderer::kHookEndOfFrame);
        client.RunCallbacks();
    }
    ASSERT_NE(layer.GetLobbyId(), 0u);
    EXPECT_FALSE(members.m_Kicked || members.m_MemberLost || members.m_OwnerLostInTwoPeople || members.m_StartAgreed);
    // Leaving it ends without an error.
    layer.DoLeaveRoom();
    layer.OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(layer.GetProcedureForTesting(), Procedure::None);
    EXPECT_EQ(layer.GetLastError(), 0);
}

TEST(OnlineMatchingProceduresTest, AfterAGameEndingNoProcedureRunsUntilARoomOperation)
{
    ProcedureRoom room(2, 1, 1);
    room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
    // Leaving installs the game ending procedure at once but does not run it; that happens at the
    // next end-of-frame event.
    room.Layer().DoLeaveRoom();
    EXPECT_EQ(room.Layer().GetProcedureForTesting(), Procedure::GameEnding);
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(room.Layer().GetProcedureForTesting(), Procedure::None);
    room.Layer().TakeTraceForTesting();
    // Frames go by: nothing runs, not even the idle procedure that would
    // end a busy state.
    room.Room().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    for (int frame = 0; frame < 3; ++frame) room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    const std::vector<std::string> trace = room.Layer().TakeTraceForTesting();
    for (const char* name : {"ProcGameEnding", "ProcInRoom", "ProcInGame", "ProcLobbyConnect"}) {
        EXPECT_EQ(CountOf(trace, name), 0u) << name;
    }
    // ProcIdle would have ended this state, as the idle test shows, so the waiting state still
    // being there proves that it did not run either.
    EXPECT_EQ(room.Room().m_AsyncState, OnlineMatchingRoomState::kAsyncWaiting);
    EXPECT_EQ(room.Layer().GetProcedureForTesting(), Procedure::None);
    // A room operation installs a procedure again.
    room.Layer().DoCreateRoom(HubFixtureRoom::RoomOption());
    EXPECT_EQ(room.Layer().GetProcedureForTesting(), Procedure::CreateRoom);
}

// ----- The watch-game replay store ---------------------------------------------------------------------

TEST(OnlineMatchingProceduresTest, TheNextReplayIndexIsTheSmallestPositiveOneUnused)
{
    struct Case {
        std::vector<std::int32_t> m_Used;
        std::int32_t m_Next;
    };
    // The order of the entries does not matter: 1, 2, 4 and 4, 2, 1 both give 3. A gap at the
    // front gives 1, a full run gives the number after it, and zero or negative indices are passed
    // over, so -1, 0, 1 gives 2.
    const Case cases[] = {
        {{}, 1}, {{1, 2, 4}, 3}, {{4, 2, 1}, 3}, {{2, 3}, 1}, {{1, 2, 3}, 4}, {{-1, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        std::vector<WatchGameReplayEntry> entries;
        for (const std::int32_t index : c.m_Used) entries.push_back(EntryOf(index));
        EXPECT_EQ(WatchGameReplayList::FindFreeIndex(entries), c.m_Next) << c.m_Used.size();
    }
}

ReplayRecord MakeRecord(std::int32_t finalRound)
{
    ReplayRecord record;
    record.SetStageId("ST01");
    record.SetFinalRound(finalRound);
    for (int side = 0; side < 2; ++side) {
        for (int member = 0; member < 3; ++member) {
            ReplayRecord::TeamEntry entry;
            // The id encodes its place, so a mixed-up side or member shows in the value: side 1,
            // member 1 becomes 11, which the store test looks up in the flattened team list.
            entry.m_AvatarID = side * 10 + member;
            entry.m_ColorVariation = member;
            record.SetTeamEntry(side, member, entry);
        }
    }
    for (int round = 0; round < ReplayRecord::kRoundCount; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Input is written on even frames up to 38, which is 20 frames a side, and the odd
            // ones are left empty. The value holds round, frame and side: round 2, frame 10, side
            // 1 gives 2011. Round 0, frame 0, side 0 gives 0, a frame that the store does not
            // count as input.
            for (int frame = 0; frame < 40; frame += 2) {
                record.WriteKeyOperation(round, side, frame,
                                         KeyOperation{static_cast<std::uint32_t>(round * 1000 + frame + side), 1});
            }
        }
    }
    return record;
}

TEST(OnlineMatchingProceduresTest, AGameEndingKeepsTheMatchForItsWatchers)
{
    ProcedureRoom room(3);
    tarn_test::CapturingLog log;
    room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
    // One filled slot makes a watcher. Without it nothing would be stored, whatever the record
    // holds.
    room.Layer().WatchForTesting().m_Slots[0].m_ThreadNo = 1;
    room.Layer().WatchForTesting().m_Slots[0].m_MemberNo = 3;
    room.m_Replay.m_Record = std::make_unique<ReplayRecord>(MakeRecord(2));
    // The counters cover the range of the stored length: 30 is kept as it is, -4 becomes 0 and
    // 20000 is cut to 9120. The first counter of each pair is the larger one.
    room.m_Replay.m_Counters[0] = {30, 12};
    room.m_Replay.m_Counters[1] = {-4, -9};
    room.m_Replay.m_Counters[2] = {20000, 7};
    // A later round the record does not reach.
    room.m_Replay.m_Counters[3] = {25, 25};
    WatchGameReplayList& list = room.Layer().WatchGameReplaysForTesting();
    // The new entry takes the list's current index, 3, which fills the gap. The next free index is
    // looked up after that: with 1, 2, 3 and 4 in use it is 5.
    for (const std::int32_t used : {1, 2, 4}) list.GetEntries().push_back(EntryOf(used));
    list.SetIndexNow(3);
    list.SetFinalRound(2);
    // The session that played the match is closed by now; its seed stays.
    room.Peer().m_MatchRandomSeed = 0x0DDBA11u;

    EXPECT_EQ(room.Run(Procedure::GameEnding), Procedure::None);
    ASSERT_EQ(list.GetEntries().size(), 4u);
    const WatchGameReplayEntry& entry = list.GetEntries().back();
    EXPECT_EQ(entry.m_Index, 3);
    // A late watcher of this match is served its seed.
    ASSERT_TRUE(entry.m_CharaSelectAdvance);
    EXPECT_EQ(entry.m_CharaSelectAdvance->m_RandomSeed, 0x0DDBA11u);
    EXPECT_EQ(list.GetIndexNow(), 5);
    EXPECT_EQ(list.GetFinalRound(), 0);
    EXPECT_EQ(std::string(entry.m_StageId.data(), 4), "ST01");
    // The teams lie flat, three members to a side, so position 4 is side 1, member 1: avatar 1 *
    // 10 + 1 = 11 with colour variation 1.
    EXPECT_EQ(entry.m_Teams[4].m_AvatarID, 11);
    EXPECT_EQ(entry.m_Teams[4].m_ColorVariation, 1);
    // The stored value equals the final round's index, not a number of rounds: with 2, rounds 0, 1
    // and 2 are gone through, which gives the three "Round(" lines below. Round 3 stays empty
    // although its counters say 25.
    EXPECT_EQ(entry.m_RoundCount, 2);
    const std::array<std::int32_t, 4> lastFrames = {30, 0, 9120, 0};
    for (int round = 0; round < 4; ++round) {
        const WatchGameReplayEntry::Round& held = entry.m_Rounds[static_cast<std::size_t>(round)];
        EXPECT_EQ(held.m_LastFrame, lastFrames[static_cast<std::size_t>(round)]) << round;
        for (int side = 0; side < 2; ++side) {
            const std::vector<KeyOperation>& keys = held.m_Keys[static_cast<std::size_t>(side)];
            // Each side holds one key operation per frame up to the last frame, with an empty one
            // where nothing was recorded. Frame 10 therefore sits at position 10 and frame 11 is a
            // default value, not the next recorded input.
            ASSERT_EQ(keys.size(), static_cast<std::size_t>(held.m_LastFrame)) << round;
            if (keys.size() > 10) {
                EXPECT_EQ(keys[10], (KeyOperation{static_cast<std::uint32_t>(round * 1000 + 10 + side), 1}));
                EXPECT_EQ(keys[11], KeyOperation{});
            }
        }
    }
    EXPECT_EQ(room.m_Replay.m_ReferenceClears, 1);
    const std::vector<std::string> lines = log.GetLines();
    EXPECT_EQ(CountOf(lines, "*!*! ProcGameEnding SaveReplay Start"), 1u);
    EXPECT_EQ(CountOf(lines, "*!*! ProcGameEnding SaveReplay Round("), 3u);
    EXPECT_EQ(CountOf(lines, "*!*! ProcGameEnding SaveReplay Frame LastFrame(30)"), 1u);
    EXPECT_EQ(CountOf(lines, "*!*! ProcGameEnding SaveReplay Frame LastFrame(9120)"), 1u);
    // Round 1 has no frames after its counter was raised to 0, so it logs its round line but no
    // frame line.
    EXPECT_EQ(CountOf(lines, "SaveReplay Frame LastFrame("), 2u);
    // Round 0: 15 of the 30 frames hold input on each side (one of them 0
    // on side 0: frame 0 of round 0).
    EXPECT_EQ(CountOf(lines, "KeyInputCount(14) pid(0)"), 1u);
    EXPECT_EQ(CountOf(lines, "KeyInputCount(15) pid(1)"), 1u);
    EXPECT_EQ(CountOf(lines, "m_WatchGameReplayIndexNow new(5)"), 1u);
    EXPECT_EQ(CountOf(lines, "*!*! ProcGameEnding SaveReplay End"), 1u);
}

TEST(OnlineMatchingProceduresTest, WithoutWatchersOrWithoutARecordNothingIsKept)
{
    // Each pass supplies one half of what a store needs: first a record with no watcher, then a
    // watcher with no record. Neither may add an entry or advance the index, yet the start and end
    // lines are still logged.
    for (const bool watcher : {false, true}) {
        ProcedureRoom room(2);
        tarn_test::CapturingLog log;
        room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
        if (watcher) {
            room.Layer().WatchForTesting().m_Slots[3].m_ThreadNo = 4;
            room.Layer().WatchForTesting().m_Slots[3].m_MemberNo = 2;
        } else {
            room.m_Replay.m_Record = std::make_unique<ReplayRecord>(MakeRecord(0));
        }
        EXPECT_EQ(room.Run(Procedure::GameEnding), Procedure::None);
        EXPECT_TRUE(room.Layer().WatchGameReplaysForTesting().GetEntries().empty());
        EXPECT_EQ(room.Layer().WatchGameReplaysForTesting().GetIndexNow(), 1);
        EXPECT_EQ(CountOf(log.GetLines(), "SaveReplay Start"), 1u);
        EXPECT_EQ(CountOf(log.GetLines(), "SaveReplay End"), 1u);
        EXPECT_EQ(CountOf(log.GetLines(), "SaveReplay Round("), 0u);
    }
}

// A template so that the peer's and the lobby chat's send queues can share it, whatever their
// types. It returns void because ASSERT_TRUE leaves the function with a plain return; a failure
// therefore ends this helper but not the test that called it.
template <class Queue>
void QueueOneRecord(Queue& queue)
{
    const std::array<std::uint8_t, 40> message{};
    ASSERT_TRUE(queue.Push(7, 20, message));
}

// ----- Teardown steps -----------------------------------------------------------------------------------

TEST(OnlineMatchingProceduresTest, TheRoomSessionTeardownClosesTheSessionThenReleasesTheSocket)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        bool m_StopRequested;
        std::int32_t m_SubState;
        bool m_Socket;
        std::int32_t m_SocketState;
        Calls m_Calls;
        bool m_Done;
    };
    // A match that is already stopping is left alone, except in sub state 12, where it is closed.
    // With the session down, the step is finished in the row without a socket; even a closed
    // socket costs one more frame, since it is terminated in this one and found gone in the next.
    const Case cases[] = {
        {"ready", OSK_MATCH_NSS_READY, false, 0, true, OSK_FS_CONNECTED, {"OskClose"}, false},
        {"match", OSK_MATCH_NSS_MATCH, false, 0, false, 0, {"OskClose"}, false},
        {"match stopping", OSK_MATCH_NSS_MATCH, true, 0, false, 0, {}, false},
        {"match stopping, sub 12", OSK_MATCH_NSS_MATCH, true, 12, false, 0, {"OskClose"}, false},
        {"close", OSK_MATCH_NSS_CLOSE, false, 0, false, 0, {"Term"}, false},
        {"error", OSK_MATCH_NSS_ERROR, false, 0, false, 0, {"OskClose"}, false},
        {"down, no socket", OSK_MATCH_NSS_TERM, false, 0, false, 0, {}, true},
        {"down, closed", OSK_MATCH_NSS_NONE, false, 0, true, OSK_FS_CLOSED, {"TermSocket"}, false},
        {"down, closing", OSK_MATCH_NSS_TERM, false, 0, true, OSK_FS_CLOSE, {}, false},
        {"down, connected", OSK_MATCH_NSS_TERM, false, 0, true, OSK_FS_CONNECTED, {"CloseSocket"}, false},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2);
        room.m_Session.m_MainState = c.m_State;
        room.m_Session.m_FlgStopRequested = c.m_StopRequested;
        room.m_Session.m_SubState = c.m_SubState;
        if (c.m_Socket) room.m_Session.GiveSocket(c.m_SocketState);
        QueueOneRecord(room.Layer().PeerForTesting().m_SendQueue);
        QueueOneRecord(room.Layer().LobbyChatForTesting().m_SendQueue);
        room.Layer().ClearRoomSessionInternal(0);
        // With no procedure installed, the calls recorded during the frame come from the teardown
        // step and not from a procedure that also releases sockets.
        room.Layer().SetProcedureForTesting(Procedure::None);
        room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
        EXPECT_EQ(room.Layer().IsRoomTeardownPendingForTesting(), !c.m_Done) << c.m_Name;
        // (A finished teardown lets the frame step go on to the queues.)
        if (c.m_Done) continue;
        // The send queues are dropped in the frame that asks a live socket to close. Rows that
        // close the session, or that find the socket closing or closed, leave the queued records
        // in place.
        const bool emptied = c.m_Calls == Calls{"CloseSocket"};
        EXPECT_EQ(room.Layer().PeerForTesting().m_SendQueue.empty(), emptied) << c.m_Name;
        EXPECT_EQ(room.Layer().LobbyChatForTesting().m_SendQueue.empty(), emptied) << c.m_Name;
        // The room is gone: so is the queues' memory.
        if (emptied) {
            EXPECT_EQ(room.Layer().PeerForTesting().m_SendQueue.Capacity(), 0u) << c.m_Name;
            EXPECT_EQ(room.Layer().LobbyChatForTesting().m_SendQueue.Capacity(), 0u) << c.m_Name;
        }
    }
    // A closed socket is terminated and freed; the next frame ends the step.
    ProcedureRoom room(2);
    room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
    room.m_Session.GiveSocket(OSK_FS_CLOSED);
    room.Layer().ClearRoomSessionInternal(0);
    room.Layer().SetProcedureForTesting(Procedure::None);
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_TRUE(room.Layer().IsRoomTeardownPendingForTesting());
    // The first frame terminated the socket and kept the teardown pending. This one finds no
    // socket, ends the step and makes no further call, as the single TermSocket below confirms.
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_FALSE(room.Layer().IsRoomTeardownPendingForTesting());
    EXPECT_EQ(room.m_Session.TakeCalls(), Calls{"TermSocket"});
}

TEST(OnlineMatchingProceduresTest, TheSessionCloseTeardownClosesTheSessionThenFreesItsSocket)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        bool m_StopRequested;
        std::int32_t m_SubState;
        bool m_Socket;
        std::int32_t m_SocketState;
        Calls m_Calls;
    };
    // The sub state that matters differs from the room teardown: a stopping match is closed in sub
    // state 6 and left alone in 12, where the room teardown does the reverse for 12. Keep the two
    // tables apart when changing either step.
    const Case cases[] = {
        {"stop", OSK_MATCH_NSS_STOP, false, 0, true, OSK_FS_CONNECTED, {"OskClose"}},
        {"match stopping", OSK_MATCH_NSS_MATCH, true, 0, false, 0, {}},
        {"match stopping, sub 12", OSK_MATCH_NSS_MATCH, true, 12, false, 0, {}},
        {"match stopping, sub 6", OSK_MATCH_NSS_MATCH, true, 6, false, 0, {"OskClose"}},
        {"close", OSK_MATCH_NSS_CLOSE, false, 0, false, 0, {"Term"}},
        {"down, closed", OSK_MATCH_NSS_TERM, false, 0, true, OSK_FS_CLOSED, {"TermSocket"}},
        {"down, closing", OSK_MATCH_NSS_TERM, false, 0, true, OSK_FS_CLOSE, {}},
        {"down, connected", OSK_MATCH_NSS_NONE, false, 0, true, OSK_FS_CONNECTED, {"CloseSocket"}},
    };
    for (const Case& c : cases) {
        ProcedureRoom room(2);
        room.m_Session.m_MainState = c.m_State;
        room.m_Session.m_FlgStopRequested = c.m_StopRequested;
        room.m_Session.m_SubState = c.m_SubState;
        if (c.m_Socket) room.m_Session.GiveSocket(c.m_SocketState);
        QueueOneRecord(room.Layer().PeerForTesting().m_SendQueue);
        QueueOneRecord(room.Layer().LobbyChatForTesting().m_SendQueue);
        room.Layer().SetProcedureForTesting(Procedure::None);
        room.Layer().RequestSessionCloseTeardownForTesting();
        room.Layer().SetTracingForTesting(true);
        room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
        // Unfinished: the frame step ends there.
        EXPECT_EQ(CountOf(room.Layer().TakeTraceForTesting(), "step:watch-members"), 0u) << c.m_Name;
        const bool emptied = c.m_Calls == Calls{"CloseSocket"};
        EXPECT_EQ(room.Layer().PeerForTesting().m_SendQueue.empty(), emptied) << c.m_Name;
        // The lobby chat keeps its queue: the room stays.
        EXPECT_FALSE(room.Layer().LobbyChatForTesting().m_SendQueue.empty()) << c.m_Name;
    }
    // Once the closed socket is terminated and freed, the next frame ends
    // the step and the frame step goes on.
    ProcedureRoom room(2);
    room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
    room.m_Session.GiveSocket(OSK_FS_CLOSED);
    room.Layer().SetProcedureForTesting(Procedure::None);
    room.Layer().RequestSessionCloseTeardownForTesting();
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(room.m_Session.TakeCalls(), Calls{"TermSocket"});
    // Drops the trace of the frame that terminated the socket, so the count that follows belongs
    // to the next frame alone.
    room.Layer().TakeTraceForTesting();
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    EXPECT_EQ(CountOf(room.Layer().TakeTraceForTesting(), "step:watch-members"), 1u);
    room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    // The request is used up once the step has finished: a further frame does not enter the
    // teardown again.
    EXPECT_EQ(CountOf(room.Layer().TakeTraceForTesting(), "step:session-teardown"), 0u);
}

// ----- The program's room session ---------------------------------------------------------------------

// A stack of the layer's hub client with its interface up.
struct HubStack {
    std::unique_ptr<OskContext> m_Context;
    OskInterface m_Interface;

    explicit HubStack(middleware::client::Client& client) : m_Context(std::make_unique<OskContext>(client))
    {
        // The interface is initialised, started and then polled once, in that order, before a
        // socket is made on it. There is no destructor to undo this, so whoever builds a HubStack
        // has to call oskIfTerm while the context still exists.
        oskIfInit(*m_Context, &m_Interface, kOskIfKindOnlineDevice);
        oskIfStart(*m_Context, &m_Interface);
        oskPoll(*m_Context);
    }
};

TEST(OnlineMatchingProceduresTest, TheProgramsRoomSessionClosesAndFreesARealSocket)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    // A players' session of the case's own, idle: the program's keeps the
    // state earlier cases of this test program left it in (a ranked room
    // whose session failed for want of the online device's memory).
    OskContext sessionStack(Client::GetInstance());
    // The game, the match and the session each take a reference to the one before, and the room
    // takes a pointer to the session. Declared in this order they are destroyed from the room
    // backwards, so none is left referring to something already gone.
    IdleRollbackGame game;
    TitleGgpoMatch players(sessionStack, 0, game);
    TitleGgpoRoomSession session(players);
    options.m_RoomSession = &session;
    HubFixtureRoom room(options);
    room.EnterLayer();
    HubStack stack(room.LocalClient());
    std::unique_ptr<OskSocketHolder> holder = OskSocketHolder::Create(*stack.m_Context, &stack.m_Interface);
    ASSERT_NE(holder, nullptr);
    // The peer's identity is written before the accept, so the socket already knows its other
    // side, the second member, when it starts to accept.
    holder->GetSocket()->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(room.Id(1)));
    ASSERT_TRUE(oskSockAccept(*stack.m_Context, holder->GetSocket()));
    // The plain pointer is taken before the holder moves into the session. It stays good while the
    // session keeps the socket, which covers the state check after the first run; the second run
    // frees the socket, and the pointer must not be read after that.
    OskSocket* socket = holder->GetSocket();
    session.SetSocket(std::move(holder));
    ASSERT_EQ(session.GetMainState(), OSK_MATCH_NSS_NONE);
    // The socket must not be closed yet, or the closed state found after the first run would say
    // nothing about the procedure.
    ASSERT_NE(session.GetSocketState(), OSK_FS_CLOSED);

    // The room procedure closes the socket, then terminates and frees it
    // and moves on to the lobby connection.
    OnlineMatchingImpl& layer = room.Layer();
    layer.SetProcedureForTesting(Procedure::InRoom);
    // The first run closes the socket and holds the procedure, although this real socket already
    // reads as closed when the run returns. Terminating it is left to the second run, which then
    // moves on, as with the scripted session.
    layer.RunProcedureForTesting();
    EXPECT_EQ(layer.GetProcedureForTesting(), Procedure::InRoom);
    EXPECT_EQ(socket->ReadState(), OSK_FS_CLOSED);
    layer.RunProcedureForTesting();
    EXPECT_FALSE(session.HasSocket());
    EXPECT_EQ(layer.GetProcedureForTesting(), Procedure::LobbyConnect);
    {
        // The list is read under its lock, and the inner scope releases that lock before the
        // interface is terminated. An empty list shows that the socket was also taken out of the
        // context, not just dropped by the session.
        std::lock_guard lock(stack.m_Context->GetSocketListLock());
        EXPECT_TRUE(stack.m_Context->GetSocketList().empty());
    }
    oskIfTerm(*stack.m_Context, &stack.m_Interface);
}

} // namespace
} // namespace application
