// The lobby procedures that connect a room, on a scripted room session: the
// two session procedures by session and socket state (the ranked pre-sets,
// the peer and session value written before the socket starts), the lobby
// connection's steps, and the watcher's duties on the online clock's manual
// clock; then the program's room session connecting two layers over real
// sockets on the hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/TitleGgpoRoomSession.h"
#include "app/online/rollback/IdleRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/OskSocket.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;
using Procedure = OnlineMatchingImpl::Procedure;
using Calls = std::vector<std::string>;
using Watch = OnlineWatchGameState;

// The recorded calls print this in decimal, as "SetSessionValue 1234".
constexpr std::uint32_t kLobbyNumber = 0x4D2;

// A room session whose states the test sets; it records what the
// procedures asked of it, the socket's peer and time-out with their values.
// Creating a socket gives one in `m_CreatedSocketState`.
class ScriptedRoomSession final : public OnlineRoomSession {
public:
    std::int32_t m_MainState = OSK_MATCH_NSS_NONE;
    bool m_FlgSocket = false;
    // Read only through GetSocketState, which answers OSK_FS_NULL while m_FlgSocket is false,
    // whatever is stored here.
    std::int32_t m_SocketState = OSK_FS_NULL;
    std::int32_t m_CreatedSocketState = OSK_FS_CLOSED;
    // Holds operations only, in call order. The state queries are not recorded, so a procedure may
    // ask as often as it likes without changing an expected list.
    Calls m_Calls;

    std::int32_t GetMainState() const override { return m_MainState; }
    std::int32_t GetSubState() const override { return 0; }
    bool IsStarted() const override { return false; }
    bool IsStopRequested() const override { return false; }
    void Connect(bool accepting) override { m_Calls.push_back(accepting ? "Connect host" : "Connect client"); }
    bool Start() override { return false; }
    void OskClose() override { m_Calls.push_back("OskClose"); }
    void Term() override { m_Calls.push_back("Term"); }
    void Stop() override { m_Calls.push_back("Stop"); }
    bool HasSocket() const override { return m_FlgSocket; }
    std::int32_t GetSocketState() const override { return m_FlgSocket ? m_SocketState : OSK_FS_NULL; }
    std::uint32_t GetSocketSendQueueUsed() const override { return 0; }
    void CloseSocket() override { m_Calls.push_back("CloseSocket"); }
    // Unlike CloseSocket, which is only recorded, this takes the socket away, so the next
    // HasSocket answers false and a procedure would have to create a new one.
    void TermSocket() override
    {
        m_Calls.push_back("TermSocket");
        m_FlgSocket = false;
    }

    void CreateSocket() override
    {
        m_Calls.push_back("CreateSocket");
        // The new socket is visible at once, so a procedure that queries the state after creating
        // it goes on with that state in the same frame.
        GiveSocket(m_CreatedSocketState);
    }
    bool ConnectSocket(std::uint64_t peer, std::int32_t timeoutMs) override
    {
        // Peer and time-out are part of the recorded text, so a wrong member or a wrong duration
        // fails the comparison just as a missing call does.
        m_Calls.push_back("ConnectSocket " + std::to_string(peer) + " " + std::to_string(timeoutMs));
        return true;
    }
    bool AcceptSocket(std::uint64_t peer) override
    {
        m_Calls.push_back("AcceptSocket " + std::to_string(peer));
        return true;
    }
    void SetSocketTimeoutMs(std::int32_t timeoutMs) override
    {
        m_Calls.push_back("SetSocketTimeoutMs " + std::to_string(timeoutMs));
    }
    void SetSessionValue(std::uint32_t value) override { m_Calls.push_back("SetSessionValue " + std::to_string(value)); }

    void GiveSocket(std::int32_t state)
    {
        m_FlgSocket = true;
        m_SocketState = state;
    }
    // Hands out the record and leaves it empty, so a later call sees only what was asked for
    // since.
    Calls TakeCalls() { return std::exchange(m_Calls, {}); }
};

// A room of `members` hub clients whose layer (member `local`) runs on a
// scripted session; ranked for matching type 0, a lobby of seven otherwise.
struct ConnectRoom {
    // Declared before m_Room because the fixture is given its address. Members are destroyed in
    // reverse order, so the session also outlives the layer that uses it.
    ScriptedRoomSession m_Session;
    HubFixtureRoom m_Room;

    explicit ConnectRoom(int members, std::int32_t matchingType = 1, int local = 0)
        : m_Room(OptionsOf(members, matchingType, local, m_Session))
    {
        m_Room.EnterLayer();
        Room().m_LobbyNumber = kLobbyNumber;
        // The trace is what WatcherRoom::Run reads the watch-game requests from; the session tests
        // compare recorded calls instead.
        Layer().SetTracingForTesting(true);
    }

    // Static, since it runs in the initialiser of m_Room. The session comes in by reference
    // because the options keep its address.
    static HubFixtureRoom::Options OptionsOf(int members, std::int32_t matchingType, int local,
                                             ScriptedRoomSession& session)
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = members;
        options.m_LocalIndex = local;
        options.m_Option = HubFixtureRoom::RoomOption(matchingType, matchingType == 0 ? 2 : 7);
        options.m_RoomSession = &session;
        return options;
    }

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    OnlineMatchingRoomState& Room() { return Layer().RoomForTesting(); }
    OnlineMatchingMemberTable& Members() { return Layer().MembersForTesting(); }
    OnlineMatchingPeerSession& Peer() { return Layer().PeerForTesting(); }

    // Runs a single step and returns the procedure that is set afterwards. Each call sets the
    // procedure again, so a test that must follow a transition into the next frame calls
    // RunProcedureForTesting itself.
    Procedure Run(Procedure procedure)
    {
        Layer().SetProcedureForTesting(procedure);
        Layer().RunProcedureForTesting();
        return Layer().GetProcedureForTesting();
    }
    // `k` is a client index from 0, one less than the member number. The 10000 is the connecting
    // side's time-out in milliseconds.
    std::string ConnectTo(int k) { return "ConnectSocket " + std::to_string(m_Room.Id(k)) + " 10000"; }
    std::string AcceptFrom(int k) { return "AcceptSocket " + std::to_string(m_Room.Id(k)); }
    static std::string SessionValue() { return "SetSessionValue " + std::to_string(kLobbyNumber); }
};

std::size_t CountOf(const std::vector<std::string>& lines, const std::string& text)
{
    // Counts lines that contain the text, not occurrences, so a text found twice in one line
    // counts once.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// ----- The session procedures ------------------------------------------------------------------------

TEST(OnlineMatchingConnectTest, SessionConnectBindsTheSocketToThePeerOnlyWithALobbyAndARunningMatch)
{
    // The layer is member 1; member 0 owns the room.
    struct Case {
        const char* m_Name;
        std::int32_t m_MatchingType;
        bool m_LobbyValid;
        bool m_Running;
        // A member number from 1, with 0 for no partner. The room has two members, so 3 names one
        // who is not there.
        std::int32_t m_Partner;
        bool m_Connects;
    };
    const Case cases[] = {
        // A ranked room sets the match up itself: running, partner member 1.
        {"ranked", 0, true, false, 0, true},
        {"ranked without a lobby", 0, false, false, 0, false},
        {"lobby match", 1, true, true, 1, true},
        {"lobby, no match running", 1, true, false, 1, false},
        {"lobby match without a lobby", 1, false, true, 1, false},
        // Without a peer the socket waits (no identity to bind it to).
        {"lobby match without a partner", 1, true, true, 0, false},
        {"lobby match, partner gone", 1, true, true, 3, false},
    };
    for (const Case& c : cases) {
        ConnectRoom room(2, c.m_MatchingType, 1);
        // The id is nonzero but names no lobby, so these cases need more than a comparison with 0
        // to be told apart.
        if (!c.m_LobbyValid) room.Room().m_LobbyId = 5;
        room.Members().m_FlgLobbyMatchActive = c.m_Running;
        room.Members().m_selectMemberLobbyID = c.m_Partner;
        room.Members().m_LobbyMatchStage = 0;
        room.m_Session.m_MainState = OSK_MATCH_NSS_TERM;
        EXPECT_EQ(room.Run(Procedure::SessionConnect), Procedure::SessionConnect) << c.m_Name;
        // The socket is created in every case, even without a lobby or a peer; only binding it
        // depends on the conditions.
        Calls expected{"CreateSocket"};
        if (c.m_Connects) {
            // The session value has to be set before the socket starts. The comparison is by
            // order, so swapping the two calls fails the test.
            expected.push_back(ConnectRoom::SessionValue());
            expected.push_back(room.ConnectTo(0));
        }
        EXPECT_EQ(room.m_Session.TakeCalls(), expected) << c.m_Name;
        const bool ranked = c.m_MatchingType == 0;
        // The ranked values are set even when the lobby is not valid: a missing lobby holds back
        // the connection only. The joiner is not the first player, and its partner is member 1,
        // the owner.
        if (ranked) {
            EXPECT_EQ(room.Room().m_RoomMemberCount, 2) << c.m_Name;
            EXPECT_TRUE(room.Members().m_FlgLobbyMatchActive) << c.m_Name;
            EXPECT_FALSE(room.Members().m_FlgLocalPlayerFirst) << c.m_Name;
            EXPECT_EQ(room.Members().m_LobbyMatchStage, 2) << c.m_Name;
            EXPECT_EQ(room.Members().m_selectMemberLobbyID, 1) << c.m_Name;
        } else {
            // In a lobby match these values belong to whoever decided the match, so the procedure
            // must leave them as it found them.
            EXPECT_EQ(room.Members().m_FlgLobbyMatchActive, c.m_Running) << c.m_Name;
            EXPECT_EQ(room.Members().m_LobbyMatchStage, 0) << c.m_Name;
            EXPECT_EQ(room.Members().m_selectMemberLobbyID, c.m_Partner) << c.m_Name;
        }
    }
}

TEST(OnlineMatchingConnectTest, SessionAcceptWaitsForASecondMemberAndPresetsARankedRoomEitherWay)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_MatchingType;
        int m_Members;
        std::int32_t m_Partner;
        bool m_Accepts;
    };
    const Case cases[] = {
        {"ranked, two members", 0, 2, 0, true},
        {"ranked, alone", 0, 1, 0, false},
        {"lobby, partner member 3", 1, 3, 3, true},
        {"lobby, alone", 1, 1, 0, false},
        {"lobby, no partner", 1, 3, 0, false},
    };
    for (const Case& c : cases) {
        ConnectRoom room(c.m_Members, c.m_MatchingType, 0);
        room.Members().m_selectMemberLobbyID = c.m_Partner;
        // A deliberately wrong count. A ranked room replaces it with the real number of members,
        // while a lobby keeps the 9.
        room.Room().m_RoomMemberCount = 9;
        room.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
        // The socket already exists here, so no CreateSocket is expected in any case.
        room.m_Session.GiveSocket(OSK_FS_CLOSED);
        EXPECT_EQ(room.Run(Procedure::SessionAccept), Procedure::SessionAccept) << c.m_Name;
        Calls expected;
        if (c.m_Accepts) {
            expected.push_back(ConnectRoom::SessionValue());
            // Member numbers become client indexes: a ranked room accepts client 1, and partner
            // number 3 in the lobby is client 2.
            expected.push_back(room.AcceptFrom(c.m_MatchingType == 0 ? 1 : c.m_Partner - 1));
        }
        EXPECT_EQ(room.m_Session.TakeCalls(), expected) << c.m_Name;
        if (c.m_MatchingType == 0) {
            EXPECT_EQ(room.Room().m_RoomMemberCount, c.m_Members) << c.m_Name;
            EXPECT_TRUE(room.Members().m_FlgLobbyMatchActive) << c.m_Name;
            EXPECT_TRUE(room.Members().m_FlgLocalPlayerFirst) << c.m_Name;
            // The stage follows the member count: 2 with both members, 1 while the owner is alone.
            // The partner is set to 2 even then, before anyone has joined.
            EXPECT_EQ(room.Members().m_LobbyMatchStage, c.m_Members) << c.m_Name;
            EXPECT_EQ(room.Members().m_selectMemberLobbyID, 2) << c.m_Name;
        } else {
            EXPECT_EQ(room.Room().m_RoomMemberCount, 9) << c.m_Name;
            EXPECT_FALSE(room.Members().m_FlgLobbyMatchActive) << c.m_Name;
            EXPECT_EQ(room.Members().m_selectMemberLobbyID, c.m_Partner) << c.m_Name;
        }
    }
}

TEST(OnlineMatchingConnectTest, AConnectedSocketGetsTheSessionValueAndConnectsTheSessionWithTheSidesHostFlag)
{
    // Only the connected state leads to calls. ConnectSocket was given its time-out when it
    // started, but AcceptSocket takes none, so the accepting side sets the 10000 ms itself once
    // the socket is connected.
    struct Case {
        Procedure m_Procedure;
        std::int32_t m_SocketState;
        Calls m_Calls;
    };
    const std::string value = ConnectRoom::SessionValue();
    const Case cases[] = {
        {Procedure::SessionConnect, OSK_FS_CONNECTED, {value, "Connect client"}},
        {Procedure::SessionAccept, OSK_FS_CONNECTED, {"SetSocketTimeoutMs 10000", value, "Connect host"}},
        // Still connecting or failed: the socket layer's time-out decides.
        {Procedure::SessionConnect, OSK_FS_CONNECT, {}},
        {Procedure::SessionAccept, OSK_FS_CONNECT, {}},
        {Procedure::SessionConnect, OSK_FS_ERROR, {}},
        {Procedure::SessionAccept, OSK_FS_CLOSE, {}},
    };
    for (const Case& c : cases) {
        // The accepting side runs as the owner at client 0, the connecting side as the joiner at
        // client 1.
        ConnectRoom room(2, 0, c.m_Procedure == Procedure::SessionAccept ? 0 : 1);
        room.m_Session.m_MainState = OSK_MATCH_NSS_NONE;
        room.m_Session.GiveSocket(c.m_SocketState);
        EXPECT_EQ(room.Run(c.m_Procedure), c.m_Procedure) << c.m_SocketState;
        EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_SocketState;
    }
    // A missing socket is made first and used in the same frame.
    ConnectRoom room(2, 0, 0);
    // Without the created state being used at once, the list would end after CreateSocket and the
    // rest would follow a frame later.
    room.m_Session.m_CreatedSocketState = OSK_FS_CONNECTED;
    room.Run(Procedure::SessionAccept);
    EXPECT_EQ(room.m_Session.TakeCalls(), (Calls{"CreateSocket", "SetSocketTimeoutMs 10000", value, "Connect host"}));
}

TEST(OnlineMatchingConnectTest, TheSessionProceduresFollowTheSessionOnceItIsUp)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_State;
        std::int32_t m_MatchingType;
        bool m_Busy;
        Calls m_Calls;
        bool m_ToRoom;
    };
    const Case cases[] = {
        {"lobby ready", OSK_MATCH_NSS_READY, 1, false, {}, true},
        {"lobby stop", OSK_MATCH_NSS_STOP, 1, false, {}, true},
        // A ranked room stays busy until its game starts.
        {"ranked ready", OSK_MATCH_NSS_READY, 0, true, {}, true},
        {"ranked stop", OSK_MATCH_NSS_STOP, 0, true, {}, true},
        {"close", OSK_MATCH_NSS_CLOSE, 1, true, {"Term"}, false},
        {"error", OSK_MATCH_NSS_ERROR, 0, true, {"OskClose"}, false},
        {"connecting", OSK_MATCH_NSS_CONNECTING, 1, true, {}, false},
        {"waiting", OSK_MATCH_NSS_WAITING, 0, true, {}, false},
    };
    // Both procedures share one table: once the session has a state of its own, the side no longer
    // matters.
    for (const Procedure procedure : {Procedure::SessionConnect, Procedure::SessionAccept}) {
        for (const Case& c : cases) {
            ConnectRoom room(2, c.m_MatchingType);
            // The layer starts out busy, so a false answer below can only come from the procedure.
            // It ends the wait for a lobby, but not for a ranked room.
            room.Room().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
            room.m_Session.m_MainState = c.m_State;
            // The socket is connected, yet no session value and no Connect are expected, because
            // in these states the main state is decided before the socket is looked at.
            room.m_Session.GiveSocket(OSK_FS_CONNECTED);
            EXPECT_EQ(room.Run(procedure), c.m_ToRoom ? Procedure::InRoom : procedure) << c.m_Name;
            EXPECT_EQ(room.Layer().IsBusy(), c.m_Busy) << c.m_Name;
            EXPECT_EQ(room.m_Session.TakeCalls(), c.m_Calls) << c.m_Name;
        }
    }
}

// ----- The lobby connection ------------------------------------------------------------------------------

TEST(OnlineMatchingConnectTest, ALobbyWhoseLastMemberLeftEndsWithErrorNoneAndIdlesFromTheNextFrame)
{
    ConnectRoom room(3);
    // Everything that the ending has to reset starts from a different value: a busy state, an
    // error, a running match and stage 2.
    room.Room().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    room.Room().m_LastError = OnlineMatchingImpl::kErrorMemberLost;
    room.Members().m_FlgLobbyMatchActive = true;
    room.Members().m_LobbyMatchStage = 2;
    // A count of 0 while the lobby id is still set is what the procedure takes for a lobby that
    // has lost its last member.
    room.Room().m_RoomMemberCount = 0;
    EXPECT_EQ(room.Run(Procedure::LobbyConnect), Procedure::Idle);
    EXPECT_EQ(room.Layer().GetLastError(), OnlineMatchingImpl::kErrorNone);
    EXPECT_EQ(room.Layer().GetLobbyId(), 0u);
    EXPECT_FALSE(room.Members().m_FlgLobbyMatchActive);
    EXPECT_EQ(room.Members().m_LobbyMatchStage, 0);
    EXPECT_TRUE(room.Layer().IsRoomTeardownPendingForTesting());
    // Called directly, because Run would set LobbyConnect again. The layer may stay busy through
    // the frame that ends the lobby; this further frame in Idle is what clears it.
    room.Layer().RunProcedureForTesting();
    EXPECT_EQ(room.Layer().GetProcedureForTesting(), Procedure::Idle);
    EXPECT_FALSE(room.Layer().IsBusy());

    // Without a lobby the procedure only waits.
    ConnectRoom waiting(2);
    waiting.Room().m_LobbyId = 0;
    waiting.Room().m_RoomMemberCount = 0;
    waiting.Members().m_LocalMemberNo = 7;
    EXPECT_EQ(waiting.Run(Procedure::LobbyConnect), Procedure::LobbyConnect);
    // The wrong number 7 would have been replaced if the member steps had run, so its survival
    // shows that the procedure returned before them.
    EXPECT_EQ(waiting.Members().m_LocalMemberNo, 7);
}

TEST(OnlineMatchingConnectTest, TheLobbyConnectionKeepsTheLocalMemberNumber)
{
    struct Case {
        const char* m_Name;
        int m_Local;
        bool m_LocalSlotCleared;
        std::int32_t m_MemberNo;
    };
    const Case cases[] = {
        {"owner", 0, false, 1},
        {"third member", 2, false, 3},
        {"not among the slots", 2, true, 0},
    };
    for (const Case& c : cases) {
        ConnectRoom room(3, 1, c.m_Local);
        // 5 is wrong in every case, so the expected number has to come from a search for the local
        // user among the slots. Index 2 gives member 3, and no match gives 0.
        room.Members().m_LocalMemberNo = 5;
        // An offer to a member who is gone shows whether the later steps ran.
        room.Members().m_matchingOffer_sendLobbyID = 8;
        if (c.m_LocalSlotCleared) room.Members().m_MemberIds[static_cast<std::size_t>(c.m_Local)] = 0;
        EXPECT_EQ(room.Run(Procedure::LobbyConnect), Procedure::LobbyConnect) << c.m_Name;
        EXPECT_EQ(room.Members().m_LocalMemberNo, c.m_MemberNo) << c.m_Name;
        // An unknown local member ends the pass early, which leaves the offer to seat 8 standing.
        // Otherwise the pass reaches the offer check and cancels it.
        EXPECT_EQ(room.Members().m_matchingOffer_sendLobbyID, c.m_LocalSlotCleared ? 8 : 0) << c.m_Name;
    }
}

TEST(OnlineMatchingConnectTest, TheLobbyConnectionRetriesTheSessionCountingTheMemberRecords)
{
    struct Case {
        const char* m_Name;
        int m_PresentRecords;
        bool m_Wanted;
        bool m_Authenticated;
        bool m_Retries;
    };
    const Case cases[] = {
        {"two records", 2, true, false, true},
        // The room's count says three; only one record is present.
        {"one record", 1, true, false, false},
        {"not wanted", 3, false, false, false},
        {"authenticated", 3, true, true, false},
    };
    for (const Case& c : cases) {
        ConnectRoom room(3);
        // The room's count says three throughout, so a retry decided by it would also happen in
        // the case with one record.
        room.Room().m_RoomMemberCount = 3;
        for (int slot = c.m_PresentRecords; slot < 3; ++slot) {
            room.Members().m_MemberInfo[static_cast<std::size_t>(slot)].m_Present = 0;
        }
        room.Members().m_selectMemberLobbyID = 2;
        room.Peer().m_SessionWanted = c.m_Wanted;
        room.Peer().m_FlgPeerAuthenticated = c.m_Authenticated;
        // The wait is 120 whole frames without a retry; the frame after them makes it.
        for (int frame = 0; frame < 120; ++frame) room.Run(Procedure::LobbyConnect);
        EXPECT_EQ(room.Peer().m_ConnectRetries, 0) << c.m_Name;
        room.Run(Procedure::LobbyConnect);
        EXPECT_EQ(room.Peer().m_ConnectRetries, c.m_Retries ? 1 : 0) << c.m_Name;
        // The frame counter reads 0 both after a retry, which starts it over, and where the
        // conditions fail and no wait is under way.
        EXPECT_EQ(room.Peer().m_ConnectRetryFrames, 0) << c.m_Name;
        EXPECT_EQ(room.Peer().m_FlgConnectRequested, c.m_Retries) << c.m_Name;
    }
}

TEST(OnlineMatchingConnectTest, AnOfferToANumberWithoutAMemberIsCancelled)
{
    struct Case {
        const char* m_Name;
        // A member number from 1, where 0 means no offer. Since 12 and -1 can also come in, the
        // number must be range-checked before it is used as an index into the slots.
        std::int32_t m_Target;
        bool m_TargetLeft;
        bool m_Cancelled;
    };
    const Case cases[] = {
        {"no offer", 0, false, false},
        {"offer to a member present", 2, false, false},
        {"offer to a member who left", 3, true, true},
        {"offer to an empty seat", 6, false, true},
        {"offer to a number beyond the seats", 12, false, true},
        {"offer to a negative number", -1, false, true},
    };
    for (const Case& c : cases) {
        tarn_test::CapturingLog log;
        ConnectRoom room(3);
        room.Members().m_matchingOffer_sendLobbyID = c.m_Target;
        room.Members().m_MatchingOfferAnswer = 0;
        // A member who left keeps a slot with no user in it.
        if (c.m_TargetLeft) room.Members().m_MemberIds[static_cast<std::size_t>(c.m_Target - 1)] = 0;
        room.Run(Procedure::LobbyConnect);
        EXPECT_EQ(room.Members().m_matchingOffer_sendLobbyID, c.m_Cancelled ? 0 : c.m_Target) << c.m_Name;
        // The answer starts at 0, and cancelling sets it to 2 along with clearing the target.
        // Offers that stand leave both untouched.
        EXPECT_EQ(room.Members().m_MatchingOfferAnswer, c.m_Cancelled ? 2 : 0) << c.m_Name;
        EXPECT_EQ(CountOf(log.GetLines(), "[LOBBY] MatchingOffer Cancel(-1)"), c.m_Cancelled ? 1u : 0u) << c.m_Name;
    }
}

TEST(OnlineMatchingConnectTest, TheLobbyConnectionMirrorsTheLobbyStatesIntoTheMemberRecords)
{
    ConnectRoom room(3);
    // Slots 4 and 7 have a state although the room has only three members, so the copy must cover
    // all nine slots and not just the occupied ones.
    const std::array<std::int32_t, 9> states{3, 1, 2, 0, 3, 0, 0, 1, 0};
    for (std::size_t slot = 0; slot < states.size(); ++slot) {
        room.Members().m_MemberStatus[slot].m_LobbyState = states[slot];
        // 7 occurs in none of the states above, so a slot that was skipped would still show it.
        room.Members().m_MemberInfo[slot].m_LobbyStatus = 7;
    }
    room.Run(Procedure::LobbyConnect);
    for (std::size_t slot = 0; slot < states.size(); ++slot) {
        EXPECT_EQ(room.Members().m_MemberInfo[slot].m_LobbyStatus, states[slot]) << slot;
    }
}

// ----- The watcher's duties ----------------------------------------------------------------------------

// Member 1 of a lobby of five watches the match of members 3 and 4 through
// the slot of thread 2 (slot 4), the online clock well past its zero.
struct WatcherRoom {
    // Declared before the room, so the clock exists before the layer is built and is destroyed
    // after it.
    tarn_test::ManualOnlineClock m_Clock;
    ConnectRoom m_Room{5};

    WatcherRoom()
    {
        // A stage timer of 0 means stopped. The clock must not read 0 when a timer starts, or the
        // started timer would look stopped.
        m_Clock.AdvanceMs(100000);
        Watcher().m_FlgWatching = true;
        SetCurrentThread(2);
        // The slot is found by its thread number and not by its index: thread 2 sits in slot 4
        // here.
        Slot().m_ThreadNo = 2;
        Watcher().m_WatchedP1 = 3;
        Watcher().m_WatchedP2 = 4;
        // Lists the watched pair, so the exist check passes unless a test changes the list or the
        // players.
        m_Room.Members().m_MatchList.m_MatchIdList[1] = {3, 4};
        Watcher().SetStartBattlePhase(Watch::kPhaseBattle);
        Watcher().SetStage(Watch::kStageFrames);
    }

    OnlineWatchGameState& Watcher() { return m_Room.Layer().WatchForTesting().m_Watcher; }
    WatchGameSlot& Slot() { return m_Room.Layer().WatchForTesting().m_Slots[4]; }
    void SetCurrentThread(std::int32_t threadNo)
    {
        OnlineWatchGameSlots& watch = m_Room.Layer().WatchForTesting();
        std::lock_guard lock(watch.m_ThreadLock);
        watch.m_CurrentThreadNo = threadNo;
    }
    void SetFinalRound(std::int32_t round)
    {
        WatchGameReplayList& list = m_Room.Layer().WatchGameReplaysForTesting();
        // SetFinalRound is called with the list's mutex already held. A round of 0 means that the
        // final round is not known yet.
        std::lock_guard lock(list.GetMutex());
        list.SetFinalRound(round);
    }
    void SetRound(std::int32_t index, std::int32_t confirmed, std::int32_t last)
    {
        Watcher().m_RoundIndex = index;
        // The pair is the last frame confirmed so far and the round's last frame, where 0 means
        // that the end is not known.
        Watcher().m_RoundFrames[static_cast<std::size_t>(index)] = {confirmed, last};
    }
    // Runs the lobby connection once; answers the watch-game requests it
    // made.
    Calls Run()
    {
        // Drops the steps of earlier frames, so the result holds only the requests made by this
        // one run.
        m_Room.Layer().TakeTraceForTesting();
        EXPECT_EQ(m_Room.Run(Procedure::LobbyConnect), Procedure::LobbyConnect);
        Calls requests;
        for (const std::string& step : m_Room.Layer().TakeTraceForTesting()) {
            // The trace also holds other steps, so only lines that begin with the request's name
            // are kept.
            if (step.rfind("SendReqWatchGameData", 0) == 0) requests.push_back(step);
        }
        return requests;
    }
    std::int32_t Request()
    {
        std::lock_guard lock(Slot().m_Mutex);
        return Slot().m_Request;
    }
    std::size_t ResendCount()
    {
        std::lock_guard lock(Slot().m_Mutex);
        return Slot().m_ResendFrames.size();
    }
};

std::string Req(std::int32_t kind, std::int32_t index)
{
    // Must match the layer's trace text character for character, since the tests compare whole
    // strings.
    return "SendReqWatchGameData(" + std::to_string(kind) + "," + std::to_string(index) + ")";
}

TEST(OnlineMatchingConnectTest, TheWatcherAsksForEachNextRoundOnceUpToTheFinalRoundAndRoundFive)
{
    // The round index counts from 0. Completing index i asks for round i + 2 with kind i + 7, and
    // that kind becomes the stage: index 0 gives (7,2), index 3 gives (10,5). A confirmed frame
    // past the last one also counts as complete, as 700 against 650.
    struct Case {
        const char* m_Name;
        std::int32_t m_FinalRound;
        std::int32_t m_RoundIndex;
        std::int32_t m_Confirmed;
        std::int32_t m_Last;
        bool m_FlagBefore;
        Calls m_Requests;
        std::int32_t m_Stage;
        bool m_FlagAfter;
        const char* m_Line;
    };
    const Case cases[] = {
        {"final 2, index 0 complete", 2, 0, 600, 600, false, {Req(7, 2)}, 7, true,
         "Round(0) DataRecv complete!! -- confirm(600), last(600)"},
        {"final 2, index 1 complete", 2, 1, 600, 600, false, {}, Watch::kStageFrames, false, nullptr},
        {"final unknown, index 1 complete", 0, 1, 700, 650, false, {Req(8, 3)}, 8, true,
         "Round(1) DataRecv complete!! -- confirm(700), last(650)"},
        {"index 3 complete asks for round 5, the last", 0, 3, 90, 90, false, {Req(10, 5)}, 10, true,
         "WatchGame_finalRound = 0"},
        {"index 4 complete asks nothing further", 0, 4, 90, 90, false, {}, Watch::kStageFrames, true,
         "Round(4) DataRecv complete!! -- confirm(90), last(90)"},
        {"complete once", 0, 0, 600, 600, true, {}, Watch::kStageFrames, true, nullptr},
        {"not complete", 0, 0, 599, 600, false, {}, Watch::kStageFrames, false, nullptr},
        {"no last frame yet", 0, 0, 0, 0, false, {}, Watch::kStageFrames, false, nullptr},
        {"next round arriving ends the completion", 3, 1, 20, 0, true, {}, Watch::kStageFrames, false,
         "WatchGame_finalRound = 3  -- RecvFinish!!"},
    };
    for (const Case& c : cases) {
        tarn_test::CapturingLog log;
        WatcherRoom room;
        room.SetFinalRound(c.m_FinalRound);
        room.SetRound(c.m_RoundIndex, c.m_Confirmed, c.m_Last);
        room.Watcher().m_FlgRecvComplete = c.m_FlagBefore;
        // Received chunks and waiting resend frames belong to the round in progress. They are
        // filled in here to show that a completion drops both.
        room.Watcher().m_ReceivedChunks.set(3);
        {
            std::lock_guard lock(room.Slot().m_Mutex);
            room.Slot().m_ResendFrames = {40};
        }
        // Inside the resend poll's interval: no resend this frame.
        room.Watcher().m_LastResendMs = room.m_Clock.NowMs();
        EXPECT_EQ(room.Run(), c.m_Requests) << c.m_Name;
        EXPECT_EQ(room.Watcher().GetStage().m_Stage, c.m_Stage) << c.m_Name;
        EXPECT_EQ(room.Watcher().m_FlgRecvComplete, c.m_FlagAfter) << c.m_Name;
        // Taken from the log and not from the flag, because the case that was complete before has
        // the flag set without completing anything in this frame.
        const bool completed = log.Contains("DataRecv complete!!");
        EXPECT_EQ(room.Watcher().m_ReceivedChunks.none(), completed) << c.m_Name;
        EXPECT_EQ(room.ResendCount(), completed ? 0u : 1u) << c.m_Name;
        if (c.m_Line != nullptr) {
            EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Name;
        }
        if (!c.m_Requests.empty()) {
            // The request starts a new stage with its timer stopped.
            EXPECT_EQ(room.Watcher().GetStage().m_TimerMs, 0) << c.m_Name;
        }
    }
    // Each completion happens once, however many frames it stays complete.
    WatcherRoom room;
    // From the second frame on the receive flag is set, which keeps the unchanged counts 600 of
    // 600 from asking again.
    room.SetRound(0, 600, 600);
    Calls requests;
    for (int frame = 0; frame < 5; ++frame) {
        const Calls made = room.Run();
        requests.insert(requests.end(), made.begin(), made.end());
    }
    EXPECT_EQ(requests, Calls{Req(7, 2)});
}

TEST(OnlineMatchingConnectTest, TheWatcherCompletesTheSelectScenesOnceAndMovesOnToTheNextScene)
{
    // With m_VsMode 2, character select leads to stage 5 and order select to stage 1, the start
    // data. With m_VsMode 1, character select goes straight to the start stage. The slot's request
    // becomes 4 or 5 to match, and a slot already at 5 is not asked again.
    struct Case {
        const char* m_Name;
        std::int32_t m_Stage;
        std::int32_t m_VsMode;
        std::int32_t m_Confirmed;
        std::int32_t m_Last;
        bool m_FlagBefore;
        std::int32_t m_RequestBefore;
        Calls m_Requests;
        std::int32_t m_StageAfter;
        std::int32_t m_RequestAfter;
        bool m_FlagAfter;
        std::vector<const char*> m_Lines;
    };
    const Case cases[] = {
        {"character select complete", 3, 2, 800, 800, false, 0, {Req(5, 9120)}, 5, 4, true,
         {"CharaSelect DataRecv complete!! -- confirm(800), last(800)"}},
        {"order select complete", 5, 2, 300, 300, false, 0, {Req(1, 9120)}, 1, 5, true,
         {"OrderSelect DataRecv complete!! -- confirm(300), last(300)"}},
        {"character select complete once", 3, 2, 800, 800, true, 0, {}, 3, 0, true, {}},
        {"character select still arriving", 3, 2, 700, 800, true, 0, {}, 3, 0, false,
         {"CharaSelect  -- RecvFinish!!"}},
        {"order select without a last frame", 5, 2, 0, 0, false, 0, {}, 5, 0, false, {}},
        // Waiting for the start data never completes a scene.
        {"start stage", 1, 2, 300, 300, true, 0, {}, 1, 0, false, {"OrderSelect  -- RecvFinish!!"}},
        // A single-fighter match has no order select.
        {"single: character select complete", 3, 1, 800, 800, false, 0, {Req(1, 9120)}, 1, 5, true,
         {"CharaSelect DataRecv complete!! -- confirm(800), last(800)", "CharSelect -> Start SingleVS"}},
        {"single: order select", 5, 1, 0, 0, false, 0, {Req(1, 9120)}, 1, 5, true, {"OrderSelect SingleVS"}},
        {"single: start stage", 1, 1, 0, 0, false, 4, {Req(1, 9120)}, 1, 5, true, {"OrderSelect SingleVS"}},
        {"single: start already asked for", 1, 1, 0, 0, false, 5, {}, 1, 5, false, {}},
    };
    for (const Case& c : cases) {
        tarn_test::CapturingLog log;
        WatcherRoom room;
        room.m_Room.Room().m_RoomOption.m_VsMode = c.m_VsMode;
        // Before the match starts: no stage timer, the exist check each frame.
        room.Watcher().SetStartBattlePhase(Watch::kPhaseNone);
        room.Watcher().SetStage(c.m_Stage);
        // Both scenes get the same counts, so only the stage can decide which of them is reported
        // as complete.
        room.Watcher().m_CharaSelectFrames = {c.m_Confirmed, c.m_Last};
        room.Watcher().m_OrderSelectFrames = {c.m_Confirmed, c.m_Last};
        room.Watcher().m_FlgRecvComplete = c.m_FlagBefore;
        {
            std::lock_guard lock(room.Slot().m_Mutex);
            room.Slot().m_Request = c.m_RequestBefore;
            // Frames still waiting belong to the scene that ends. A completion drops both, and any
            // other outcome keeps them.
            room.Slot().m_ResendFrames = {20, 40};
        }
        room.Watcher().m_LastResendMs = room.m_Clock.NowMs();
        EXPECT_EQ(room.Run(), c.m_Requests) << c.m_Name;
        EXPECT_EQ(room.Watcher().GetStage().m_Stage, c.m_StageAfter) << c.m_Name;
        EXPECT_EQ(room.Request(), c.m_RequestAfter) << c.m_Name;
        EXPECT_EQ(room.Watcher().m_FlgRecvComplete, c.m_FlagAfter) << c.m_Name;
        for (const char* line : c.m_Lines) {
            EXPECT_EQ(CountOf(log.GetLines(), line), 1u) << c.m_Name << ": " << line;
        }
        // Skipping order select in a single-fighter match also sets the receive flag, but it
        // completes no data. The flag would therefore be wrong here, and the log line decides.
        const bool completed = log.Contains("DataRecv complete!!");
        EXPECT_EQ(room.ResendCount(), completed ? 0u : 2u) << c.m_Name;
        EXPECT_FALSE(room.Watcher().m_FlgWatchGameNotExist) << c.m_Name;
    }
}

TEST(OnlineMatchingConnectTest, AResendPollRepeatsASelectSceneStreamAndElsewhereSwitchesToTheFrameStream)
{
    // A resend is due only when more than 500 ms have passed: 501 asks, 500 does not. Stages 3 and
    // 5 repeat their own kind, while every other stage shown here is asked for as 11 and moves
    // there.
    struct Case {
        const char* m_Name;
        std::int32_t m_Stage;
        std::int64_t m_SinceLastMs;
        bool m_Complete;
        Calls m_Requests;
        std::int32_t m_StageAfter;
        std::size_t m_Left;
    };
    const Case cases[] = {
        {"character select stream", 3, 501, false, {Req(3, 40)}, 3, 1},
        {"order select stream", 5, 501, false, {Req(5, 40)}, 5, 1},
        {"round request", 7, 501, false, {Req(11, 40)}, 11, 1},
        {"frame stream", 11, 501, false, {Req(11, 40)}, 11, 1},
        {"start data", 1, 501, false, {Req(11, 40)}, 11, 1},
        {"within the interval", 3, 500, false, {}, 3, 2},
        {"received whole", 11, 501, true, {}, 11, 2},
    };
    for (const Case& c : cases) {
        WatcherRoom room;
        // Before the start: nothing of the stage timers runs.
        room.Watcher().SetStartBattlePhase(Watch::kPhaseNone);
        room.Watcher().SetStage(c.m_Stage);
        {
            std::lock_guard lock(room.Watcher().m_StageMutex);
            // A timer that is running, so that a request can be seen to stop it. The stage is
            // shared state and is changed under its mutex.
            room.Watcher().m_Stage.m_TimerMs = 5;
        }
        room.Watcher().m_FlgRecvComplete = c.m_Complete;
        // Keeps the round and select scenes from completing.
        room.SetRound(0, 10, 600);
        room.Watcher().m_CharaSelectFrames = {10, 600};
        room.Watcher().m_OrderSelectFrames = {10, 600};
        {
            std::lock_guard lock(room.Slot().m_Mutex);
            // One poll takes one frame from the front: 40 goes out first and 60 waits for the next
            // interval.
            room.Slot().m_ResendFrames = {40, 60};
        }
        // Moves the last poll back in time instead of the clock forward, so that 501 is exactly
        // the time that has passed.
        room.Watcher().m_LastResendMs = room.m_Clock.NowMs() - c.m_SinceLastMs;
        EXPECT_EQ(room.Run(), c.m_Requests) << c.m_Name;
        EXPECT_EQ(room.Watcher().GetStage().m_Stage, c.m_StageAfter) << c.m_Name;
        EXPECT_EQ(room.ResendCount(), c.m_Left) << c.m_Name;
        if (!c.m_Requests.empty()) {
            EXPECT_EQ(room.Watcher().GetStage().m_TimerMs, 0) << c.m_Name;
            EXPECT_EQ(room.Watcher().m_LastResendMs, room.m_Clock.NowMs()) << c.m_Name;
            // The next frame is asked for only after another 500 ms.
            room.m_Clock.AdvanceMs(500);
            EXPECT_TRUE(room.Run().empty()) << c.m_Name;
            room.m_Clock.AdvanceMs(1);
            // The second request uses the stage that the first one led to: starting from stage 7,
            // 40 and then 60 are both asked for with kind 11.
            EXPECT_EQ(room.Run(), Calls{Req(c.m_StageAfter, 60)}) << c.m_Name;
        }
    }
}

TEST(OnlineMatchingConnectTest, StageTimersResendTheStartAndAnnouncedRoundsAndOnlyLogTheAdvanceWaits)
{
    // The limits are exclusive: 15000 ms sends nothing, 15001 does. Stages 6, 7 and 8 are rounds
    // 1, 2 and 3, and they resend only if the final round is known and not below them, so final
    // round 2 leaves out round 3.
    struct Case {
        const char* m_Name;
        std::int32_t m_Stage;
        std::int32_t m_FinalRound;
        std::int64_t m_WaitMs;
        Calls m_Requests;
        const char* m_Line;
    };
    const Case cases[] = {
        {"start after 15 s", 1, 0, 15001, {Req(1, 0)}, "[ProcLobbyConnect] RESEND -- START"},
        {"start at 15 s", 1, 0, 15000, {}, nullptr},
        {"round 1 after 3 s, final 2", 6, 2, 3001, {Req(6, 0)}, "[ProcLobbyConnect] RESEND -- ROUND[1]"},
        {"round 2 after 3 s, final 2", 7, 2, 3001, {Req(7, 0)}, "[ProcLobbyConnect] RESEND -- ROUND[2]"},
        {"round 3 after 3 s, final 2", 8, 2, 3001, {}, nullptr},
        {"round 1 after 3 s, final unknown", 6, 0, 3001, {}, nullptr},
        {"round 1 at 3 s", 6, 2, 3000, {}, nullptr},
        {"character select advance after 15 s", 2, 0, 15001, {},
         "[ProcLobbyConnect] RESEND -- CHARA_SELECT_ADVANCE_DETA"},
        {"order select advance after 10 s", 4, 0, 10001, {},
         "[ProcLobbyConnect] RESEND -- ORDER_SELECT_ADVANCE_DETA"},
        {"frame stream", 11, 5, 60000, {}, nullptr},
    };
    for (const Case& c : cases) {
        tarn_test::CapturingLog log;
        WatcherRoom room;
        room.SetFinalRound(c.m_FinalRound);
        room.Watcher().SetStage(c.m_Stage);
        // The first frame starts the timer.
        EXPECT_TRUE(room.Run().empty()) << c.m_Name;
        // The clock moves only when the test advances it, so this is the very time at which the
        // run above started the timer.
        const std::int64_t started = room.m_Clock.NowMs();
        EXPECT_EQ(room.Watcher().GetStage().m_TimerMs, started) << c.m_Name;
        room.m_Clock.AdvanceMs(c.m_WaitMs);
        EXPECT_EQ(room.Run(), c.m_Requests) << c.m_Name;
        EXPECT_EQ(room.Watcher().GetStage().m_Stage, c.m_Stage) << c.m_Name;
        // A resend stops the timer; a wait that is only logged keeps it.
        EXPECT_EQ(room.Watcher().GetStage().m_TimerMs, c.m_Requests.empty() ? started : 0) << c.m_Name;
        if (c.m_Line != nullptr) {
            EXPECT_EQ(CountOf(log.GetLines(), c.m_Line), 1u) << c.m_Name;
        } else {
            // The advance waits also log the word RESEND without sending anything, so the word
            // alone does not prove a request. Its absence proves that no limit was reached.
            EXPECT_FALSE(log.Contains("RESEND")) << c.m_Name;
        }
    }
    // Nothing runs the timers before the watched match has started.
    WatcherRoom room;
    room.Watcher().SetStartBattlePhase(Watch::kPhaseNone);
    room.Watcher().SetStage(Watch::kStageStart);
    room.Run();
    // 60 seconds exceed all the limits tested above, so a timer that had been started would have
    // fired.
    room.m_Clock.AdvanceMs(60000);
    EXPECT_TRUE(room.Run().empty());
    EXPECT_EQ(room.Watcher().GetStage().m_TimerMs, 0);
}

TEST(OnlineMatchingConnectTest, TheExistCheckRaisesTheGoneFlagWhenTheWatchedPairIsNotAmongTheMatches)
{
    using Pair = LobbyMatchList::Pair;
    // Each player is compared only in its own place, and one hit is enough: (3,6) holds the first
    // player and (5,4) the second, while (4,3) holds both in the wrong places. A player number of
    // 0 counts as gone even if the other one is listed.
    struct Case {
        const char* m_Name;
        std::int32_t m_Phase;
        std::int32_t m_Stage;
        std::int32_t m_P1;
        std::int32_t m_P2;
        Pair m_Match;
        bool m_Gone;
        const char* m_Line;
    };
    const Case cases[] = {
        {"listed", Watch::kPhaseBattle, 1, 3, 4, {3, 4}, false, nullptr},
        {"first player listed first", Watch::kPhaseBattle, 0, 3, 4, {3, 6}, false, nullptr},
        {"second player listed second", Watch::kPhaseBattle, 2, 3, 4, {5, 4}, false, nullptr},
        {"not listed", Watch::kPhaseBattle, 4, 3, 4, {4, 3}, true, nullptr},
        {"no first player", Watch::kPhaseBattle, 1, 0, 4, {3, 4}, true, "Exist_Check null P1(0), P2(4)"},
        {"no second player", Watch::kPhaseNone, 7, 3, 0, {3, 4}, true, "Exist_Check null P1(3), P2(0)"},
        // Before the start it runs in every stage; after it only while
        // waiting for the start or the advance data.
        {"not started, frame stream", Watch::kPhaseNone, 11, 3, 4, {}, true, nullptr},
        {"started, frame stream", Watch::kPhaseBattle, 11, 3, 4, {}, false, nullptr},
        {"started, round request", Watch::kPhaseBattle, 6, 3, 4, {}, false, nullptr},
        {"started, character select stream", Watch::kPhaseCharaSelect, 3, 3, 4, {}, false, nullptr},
    };
    for (const Case& c : cases) {
        tarn_test::CapturingLog log;
        WatcherRoom room;
        // Removes the pair that WatcherRoom lists by default, which leaves the case's own pair at
        // index 2 as the only one that can be found.
        room.m_Room.Members().m_MatchList.m_MatchIdList = {};
        room.m_Room.Members().m_MatchList.m_MatchIdList[2] = c.m_Match;
        room.Watcher().SetStartBattlePhase(c.m_Phase);
        room.Watcher().SetStage(c.m_Stage);
        room.Watcher().m_WatchedP1 = c.m_P1;
        room.Watcher().m_WatchedP2 = c.m_P2;
        room.Run();
        EXPECT_EQ(room.Watcher().m_FlgWatchGameNotExist, c.m_Gone) << c.m_Name;
        if (c.m_Line != nullptr) {
            EXPECT_EQ(CountOf(log.GetLines(), c.m_Line), 1u) << c.m_Name;
        }
    }
}

TEST(OnlineMatchingConnectTest, WithoutWatchingOrItsSlotTheWatcherDutiesDoNothing)
{
    struct Case {
        const char* m_Name;
        bool m_Watching;
        std::int32_t m_CurrentThreadNo;
    };
    const Case cases[] = {
        {"not watching", false, 2},
        {"no slot of that thread", true, 5},
        {"no thread", true, 0},
    };
    for (const Case& c : cases) {
        WatcherRoom room;
        room.Watcher().m_FlgWatching = c.m_Watching;
        room.SetCurrentThread(c.m_CurrentThreadNo);
        room.Watcher().m_WatchedP1 = 0;
        // A complete round with no final round known would ask for round 2, set the receive flag
        // and drop the resend frame. Each expectation below would then fail, so together they show
        // that the duties were left out.
        room.SetRound(0, 600, 600);
        {
            std::lock_guard lock(room.Slot().m_Mutex);
            room.Slot().m_ResendFrames = {40};
        }
        EXPECT_TRUE(room.Run().empty()) << c.m_Name;
        EXPECT_FALSE(room.Watcher().m_FlgWatchGameNotExist) << c.m_Name;
        EXPECT_FALSE(room.Watcher().m_FlgRecvComplete) << c.m_Name;
        EXPECT_EQ(room.Watcher().GetStage().m_TimerMs, 0) << c.m_Name;
        EXPECT_EQ(room.ResendCount(), 1u) << c.m_Name;
    }
}


// ----- The program's room session ---------------------------------------------------------------------

// A stack on a hub client with its online device interface up, and the
// players' rollback session on it.
struct ProgramSide {
    // Declared first, so it is destroyed last: the interface, the match and the session all work
    // on this stack.
    std::unique_ptr<OskContext> m_Stack;
    OskInterface m_Interface;
    IdleRollbackGame m_Game;
    std::unique_ptr<TitleGgpoMatch> m_Match;
    std::unique_ptr<TitleGgpoRoomSession> m_Session;

    explicit ProgramSide(middleware::client::Client& client) : m_Stack(std::make_unique<OskContext>(client))
    {
        // What the online device installs: the allocator of the session
        // layer's work area, and the running layer.
        m_Stack->SetMemoryCallbacks({[](std::uint32_t size, std::uint32_t) { return std::malloc(size); },
                                     [](void* block, std::uint32_t size, std::uint32_t) {
                                         return std::realloc(block, size);
                                     },
                                     [](void* block) { std::free(block); }});
        m_Stack->SetLayerState(OskContext::kLayerStateRunning);
        // The interface is set up, started and polled once before the match is built on the stack,
        // so the match finds it running.
        oskIfInit(*m_Stack, &m_Interface, kOskIfKindOnlineDevice);
        oskIfStart(*m_Stack, &m_Interface);
        oskPoll(*m_Stack);
        m_Match = std::make_unique<TitleGgpoMatch>(*m_Stack, 0, m_Game);
        m_Session = std::make_unique<TitleGgpoRoomSession>(*m_Match);
    }
    ~ProgramSide()
    {
        // Takes things down in the reverse order of their construction. The session refers to the
        // match and the match to the stack, so both must be gone before the interface is
        // terminated.
        m_Session.reset();
        m_Match.reset();
        oskIfTerm(*m_Stack, &m_Interface);
    }

    // The network thread's poll, then the session's frame poll.
    void Poll()
    {
        // The network is polled first, so that what has just arrived is already there when the
        // session runs its frame.
        oskPoll(*m_Stack);
        m_Match->Poll();
    }
    std::uint32_t SessionValue() { return OskMatchImpl::GetMain(*m_Stack).GetSessionValue(); }
};

// Hands every operation on to a room session given once the fixture's
// clients exist.
class ForwardingRoomSession final : public OnlineRoomSession {
public:
    // Null until the test sets it, and no call checks it. It must be set before a procedure of the
    // fixture's layer reaches the session.
    OnlineRoomSession* m_Target = nullptr;

    std::int32_t GetMainState() const override { return m_Target->GetMainState(); }
    std::int32_t GetSubState() const override { return m_Target->GetSubState(); }
    bool IsStarted() const override { return m_Target->IsStarted(); }
    bool IsStopRequested() const override { return m_Target->IsStopRequested(); }
    void Connect(bool accepting) override { m_Target->Connect(accepting); }
    bool Start() override { return m_Target->Start(); }
    void OskClose() override { m_Target->OskClose(); }
    void Term() override { m_Target->Term(); }
    void Stop() override { m_Target->Stop(); }
    bool HasSocket() const override { return m_Target->HasSocket(); }
    std::int32_t GetSocketState() const override { return m_Target->GetSocketState(); }
    std::uint32_t GetSocketSendQueueUsed() const override { return m_Target->GetSocketSendQueueUsed(); }
    void CloseSocket() override { m_Target->CloseSocket(); }
    void TermSocket() override { m_Target->TermSocket(); }
    void CreateSocket() override { m_Target->CreateSocket(); }
    bool ConnectSocket(std::uint64_t peer, std::int32_t timeoutMs) override
    {
        return m_Target->ConnectSocket(peer, timeoutMs);
    }
    bool AcceptSocket(std::uint64_t peer) override { return m_Target->AcceptSocket(peer); }
    void SetSocketTimeoutMs(std::int32_t timeoutMs) override { m_Target->SetSocketTimeoutMs(timeoutMs); }
    void SetSessionValue(std::uint32_t value) override { m_Target->SetSessionValue(value); }
    // The base class has an implementation of its own, as ScriptedRoomSession does without an
    // override. Leaving this one out would compile and answer for the base instead of the target.
    std::uint64_t GetSocketPeer() const override { return m_Target->GetSocketPeer(); }
};

TEST(OnlineMatchingConnectTest, TheProgramsRoomSessionsConnectTheOwnerAndTheJoinerOfARankedRoom)
{
    // The owner's layer is the fixture's; the joiner's is built beside it on
    // client 1 and given the room as entry gives it.
    ForwardingRoomSession ownerSession;
    HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    options.m_Option = HubFixtureRoom::RoomOption(0, 2);
    options.m_RoomSession = &ownerSession;
    HubFixtureRoom room(options);
    room.EnterLayer();
    // Given the hub as well, so that one call moves the time for both sides.
    tarn_test::ManualOnlineClock clock(&room.Hub());
    clock.AdvanceMs(100000);
    auto owner = std::make_unique<ProgramSide>(room.ClientAt(0));
    ownerSession.m_Target = owner->m_Session.get();
    auto joiner = std::make_unique<ProgramSide>(room.ClientAt(1));
    OnlineMatchingImpl::Wiring wiring;
    wiring.m_Client = &room.ClientAt(1);
    wiring.m_Session = joiner->m_Match.get();
    // The joiner's layer gets its room session directly, since the joiner's side already exists at
    // this point. Only the owner needs the forwarding one.
    wiring.m_RoomSession = joiner->m_Session.get();
    auto joinerLayer = std::make_unique<OnlineMatchingImpl>(wiring);
    for (OnlineMatchingImpl* layer : {&room.Layer(), joinerLayer.get()}) {
        // The client's callback lock is held while the room state is written, and each layer's own
        // client supplies it.
        middleware::client::ClientCallbacks::ScopedLock lock(layer->GetClient().Callbacks());
        layer->RoomForTesting().m_LobbyId = room.LobbyId();
        layer->RoomForTesting().m_RoomOption = options.m_Option;
        layer->RoomForTesting().m_LobbyNumber = kLobbyNumber;
        layer->RoomForTesting().m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    }
    // The owner must accept and the joiner connect. The sides are fixed by these two procedures,
    // and the hosting and player numbers checked below follow from them.
    room.Layer().SetProcedureForTesting(Procedure::SessionAccept);
    joinerLayer->SetProcedureForTesting(Procedure::SessionConnect);

    // Frame by frame: each side's network poll, its session's poll and its
    // procedure, until both sessions are ready and both procedures have
    // moved on (a bound far above what the handshake needs).
    const auto bothInRoom = [&] {
        return room.Layer().GetProcedureForTesting() == Procedure::InRoom &&
               joinerLayer->GetProcedureForTesting() == Procedure::InRoom;
    };
    // 3000 frames of 16 ms are 48 seconds on the manual clock, well past the 10 second socket
    // time-out, so a handshake that fails ends the loop instead of hanging it.
    for (int frame = 0; frame < 3000 && !bothInRoom(); ++frame) {
        owner->Poll();
        joiner->Poll();
        room.Layer().RunProcedureForTesting();
        joinerLayer->RunProcedureForTesting();
        clock.AdvanceMs(16);
    }
    // Stops the test here if the handshake did not finish, because the peers and player numbers
    // below mean nothing without it.
    ASSERT_TRUE(bothInRoom());
    EXPECT_EQ(owner->m_Match->GetMainState(), OSK_MATCH_NSS_READY);
    EXPECT_EQ(joiner->m_Match->GetMainState(), OSK_MATCH_NSS_READY);
    // Each socket is bound to the other member; both sessions carry the
    // room's session value; the owner hosts.
    EXPECT_EQ(owner->m_Session->GetSocketPeer(), room.Id(1));
    EXPECT_EQ(joiner->m_Session->GetSocketPeer(), room.Id(0));
    EXPECT_EQ(owner->SessionValue(), kLobbyNumber);
    EXPECT_EQ(joiner->SessionValue(), kLobbyNumber);
    // Player 0 is the accepting side, which agrees with m_FlgLocalPlayerFirst being true for the
    // owner and false for the joiner.
    EXPECT_EQ(owner->m_Match->GetLocalPlayer(), 0);
    EXPECT_EQ(joiner->m_Match->GetLocalPlayer(), 1);
    EXPECT_TRUE(room.Layer().MembersForTesting().m_FlgLocalPlayerFirst);
    EXPECT_FALSE(joinerLayer->MembersForTesting().m_FlgLocalPlayerFirst);
    // A ranked room stays busy until its game starts.
    EXPECT_TRUE(room.Layer().IsBusy());
    EXPECT_TRUE(joinerLayer->IsBusy());

    // The joiner's layer holds pointers to the joiner's match and session, so it goes first. Both
    // sides go before the fixture, whose clients their stacks were built on.
    joinerLayer.reset();
    joiner.reset();
    owner.reset();
}

} // namespace
} // namespace application
