// tarn_lobby with its accounts in SQLite on loopback and two online_peer
// programs in "rooms" mode: the owner A of a ranked room and the joiner B
// go the peer road (connection, B's ticket checked by the service, member
// records, game player data, the game sync) and its failures (a forged
// ticket, a check without a verdict, a peer that dies).
#include "RoomPeerPrograms.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using room_programs::LobbyProgram;
using room_programs::ReadFields;
using room_programs::RoomPeer;

// The rollback session's states and the game-sync state the cases wait for.
constexpr const char* kSessionReady = "5";
constexpr const char* kSessionMatch = "7";
constexpr const char* kSessionStop = "8";
constexpr const char* kSyncRunning = "2";

// The fields of a "state" line.
std::map<std::string, std::string> StateOf(RoomPeer& peer)
{
    if (!peer.Tell("state")) return {};
    const std::optional<std::string> state = peer.Expect("state ");
    return state ? ReadFields(*state) : std::map<std::string, std::string>{};
}

bool Await(RoomPeer& peer, const std::string& what)
{
    return peer.Tell("await " + what) && peer.Expect("reached " + what).has_value();
}

// Asks `peer` for `command`; whether its answer starts with `answer`.
bool Ask(RoomPeer& peer, const std::string& command, const std::string& answer)
{
    return peer.Tell(command) && peer.Expect(answer).has_value();
}

// A and B signed in, A's ranked room created, found and joined by B, and
// both rollback sessions connected over the room's socket (B connects, A
// accepts) and ready.
class RankedRoom {
public:
    explicit RankedRoom(const std::vector<std::string>& aExtra = {}, const std::vector<std::string>& bExtra = {})
        : a(m_Lobby.Address(), "Alice", aExtra), b(m_Lobby.Address(), "Bruno", bExtra)
    {
    }

    // Both programs signed in with their devices up (once).
    bool Up()
    {
        if (!m_FlgUp) m_FlgUp = !m_Lobby.Address().empty() && a.WaitUp() && b.WaitUp();
        return m_FlgUp;
    }

    // Fails the test (and answers false) at the first step that does not
    // come.
    bool Enter()
    {
        if (!Up()) {
            ADD_FAILURE() << "not up: " << a.Skipped() << b.Skipped();
            return false;
        }
        if (!a.Tell("create 0 people=0")) return false;
        const std::optional<std::string> created = a.Expect("created ");
        if (!created || created->substr(0, 2) != "0 ") {
            ADD_FAILURE() << "no ranked room: " << a.Skipped();
            return false;
        }
        m_Room = created->substr(2);
        // A's room is listed once the service holds the last of its lobby
        // data, which can come after A's answer.
        const std::optional<RoomPeer::Search> found = b.SearchUntilListed("0", m_Room);
        if (!found || found->m_Rooms.size() != 1 || found->m_Rooms[0].at("lobby") != m_Room) {
            ADD_FAILURE() << "the room was not found: " << b.Skipped();
            return false;
        }
        if (!b.Tell("join 0") || b.Expect("joined ") != "0 " + m_Room + " slot=1") {
            ADD_FAILURE() << "not joined: " << b.Skipped();
            return false;
        }
        if (!Await(b, std::string("session ") + kSessionReady) ||
            !Await(a, std::string("session ") + kSessionReady)) {
            ADD_FAILURE() << "the sessions did not connect: " << a.Skipped() << b.Skipped();
            return false;
        }
        return true;
    }

    // B sends its ticket; A's check of it answers `verdict`.
    bool Connect(const std::string& verdict)
    {
        if (!Ask(b, "connect", "connect asked")) return false;
        const std::optional<std::string> heard = a.Expect("verdict " + b.IdText() + " ");
        EXPECT_EQ(heard, verdict) << a.Skipped();
        return heard == verdict;
    }

    // The whole road up to the running game sync.
    bool ReachGameSync()
    {
        if (!Enter() || !Connect("0")) return false;
        // A answered 15: both count the peer as authenticated.
        EXPECT_TRUE(Await(a, "authenticated")) << a.Skipped();
        EXPECT_TRUE(Await(b, "authenticated")) << b.Skipped();
        // A holds its record on the verdict; B's goes once B holds it too
        // and both 18s have crossed.
        EXPECT_TRUE(Ask(b, "exchange", "exchange asked"));
        EXPECT_TRUE(Await(a, "members-exchanged")) << a.Skipped();
        EXPECT_TRUE(Await(b, "members-exchanged")) << b.Skipped();
        EXPECT_TRUE(Ask(a, "player-data", "player-data 1")) << a.Skipped();
        EXPECT_TRUE(Ask(b, "player-data", "player-data 1")) << b.Skipped();
        EXPECT_TRUE(Await(a, "player-data")) << a.Skipped();
        EXPECT_TRUE(Await(b, "player-data")) << b.Skipped();
        // A's 26 starts the sync, B answers it.
        EXPECT_TRUE(Ask(a, "sync", "sync asked"));
        EXPECT_TRUE(Ask(b, "sync", "sync asked"));
        for (RoomPeer* peer : {&a, &b}) {
            EXPECT_TRUE(Await(*peer, std::string("sync ") + kSyncRunning)) << peer->Skipped();
            EXPECT_TRUE(Await(*peer, std::string("session ") + kSessionMatch)) << peer->Skipped();
        }
        return !::testing::Test::HasFailure();
    }

    const std::string& Room() const { return m_Room; }

private:
    LobbyProgram m_Lobby;

public:
    RoomPeer a;
    RoomPeer b;

private:
    std::string m_Room;
    bool m_FlgUp = false;
};

// The peer road of a ranked room between two programs: B's ticket is
// checked by the service, each side then shows the other's name, team and
// colours from the records that crossed, both reach the rollback session's
// match with the game sync running; after the stop B leaves without an
// error and A, left alone in its ranked room, leaves it with "member lost".
TEST(OnlineRoomPeerProcessTest, ARankedRoomGoesThePeerRoadAndBack)
{
    RankedRoom room;
    ASSERT_TRUE(room.Up()) << room.a.Skipped() << room.b.Skipped();
    // Profiles before the room: each program's own team and colour.
    ASSERT_TRUE(Ask(room.a, "profile 1 2 3 7", "profile set")) << room.a.Skipped();
    ASSERT_TRUE(Ask(room.b, "profile 4 5 6 11", "profile set")) << room.b.Skipped();
    ASSERT_TRUE(room.ReachGameSync());

    ASSERT_TRUE(room.a.Tell("peer"));
    EXPECT_EQ(room.a.Expect("peer "), "name=Bruno team=4,5,6 colour=11") << room.a.Skipped();
    ASSERT_TRUE(room.b.Tell("peer"));
    EXPECT_EQ(room.b.Expect("peer "), "name=Alice team=1,2,3 colour=7") << room.b.Skipped();

    // The stop: both sessions leave the match for their stop state.
    for (RoomPeer* peer : {&room.a, &room.b}) {
        EXPECT_TRUE(Ask(*peer, "stop", "stop asked"));
        EXPECT_TRUE(Await(*peer, std::string("session ") + kSessionStop)) << peer->Skipped();
        EXPECT_EQ(StateOf(*peer)["sync"], "0");
    }
    // B leaves: its room ends without an error and no procedure runs after
    // the game ending. A, whose ranked room lost its other member, leaves
    // it by itself with "member lost".
    ASSERT_TRUE(room.b.Tell("leave"));
    EXPECT_EQ(room.b.Expect("left "), "0") << room.b.Skipped();
    EXPECT_TRUE(Await(room.b, "procedure None")) << room.b.Skipped();
    std::map<std::string, std::string> b = StateOf(room.b);
    EXPECT_EQ(b["error"], "0") << room.b.Skipped();
    EXPECT_EQ(b["lobby"], "0");
    EXPECT_TRUE(Await(room.a, "procedure Idle")) << room.a.Skipped();
    std::map<std::string, std::string> a = StateOf(room.a);
    EXPECT_EQ(a["error"], "11") << room.a.Skipped();
    EXPECT_EQ(a["lobby"], "0");
    EXPECT_EQ(room.b.Quit(), std::optional<int>(0)) << room.b.Skipped();
    EXPECT_EQ(room.a.Quit(), std::optional<int>(0)) << room.a.Skipped();
}

// B presents a ticket it never registered: A's check answers 7 and closes
// the peer session (A never counts B as authenticated); B's retries go
// unanswered and end with one close of its session, after which B leaves
// the ranked room.
TEST(OnlineRoomPeerProcessTest, AnUnregisteredTicketIsRefusedAndTheRetriesEndInOneClose)
{
    RankedRoom room({}, {"--ticket-fault", "unregistered"});
    ASSERT_TRUE(room.Enter());
    ASSERT_TRUE(room.Connect("7"));
    EXPECT_TRUE(Await(room.b, "procedure Idle")) << room.b.Skipped();
    std::map<std::string, std::string> b = StateOf(room.b);
    EXPECT_EQ(b["closes"], "1") << room.b.Skipped();
    EXPECT_EQ(b["authenticated"], "0");
    EXPECT_EQ(b["lobby"], "0");
    std::map<std::string, std::string> a = StateOf(room.a);
    EXPECT_EQ(a["authenticated"], "0") << room.a.Skipped();
    // B's retries sent the ticket again, and each check refused it.
    const std::vector<std::string> verdicts = room.a.SkippedStartingWith("verdict ");
    EXPECT_GE(verdicts.size(), 2u) << room.a.Skipped();
    for (const std::string& verdict : verdicts) EXPECT_EQ(verdict, "verdict " + room.b.IdText() + " 7");
    EXPECT_EQ(room.b.Quit(), std::optional<int>(0)) << room.b.Skipped();
    EXPECT_EQ(room.a.Quit(), std::optional<int>(0)) << room.a.Skipped();
}

// A's client drops the service's verdicts: after 10 s A's check of B ends
// with 5, A publishes B as the member whose check timed out, and B excludes
// itself and leaves with error 13.
TEST(OnlineRoomPeerProcessTest, ACheckWithoutAVerdictMakesThePeerExcludeItself)
{
    RankedRoom room({"--ticket-fault", "drop-verdicts"}, {});
    ASSERT_TRUE(room.Enter());
    ASSERT_TRUE(room.Connect("5"));
    // A watches its own member data from now on: it leaves the room (and
    // its data) soon after B excluded itself.
    const std::string published = "check-published " + room.b.IdText();
    ASSERT_TRUE(room.a.Tell("await " + published));
    EXPECT_TRUE(Await(room.b, "excluded")) << room.b.Skipped();
    EXPECT_TRUE(room.a.Expect("reached " + published).has_value()) << room.a.Skipped();
    EXPECT_TRUE(Await(room.b, "procedure Idle")) << room.b.Skipped();
    std::map<std::string, std::string> b = StateOf(room.b);
    EXPECT_EQ(b["error"], "13") << room.b.Skipped();
    EXPECT_EQ(b["lobby"], "0");
    EXPECT_EQ(room.b.Quit(), std::optional<int>(0)) << room.b.Skipped();
    EXPECT_EQ(room.a.Quit(), std::optional<int>(0)) << room.a.Skipped();
}

// B dies while the game sync runs: A leaves the ranked room with error 11.
TEST(OnlineRoomPeerProcessTest, APeerKilledMidSessionMakesTheOwnerLeaveWithMemberLost)
{
    RankedRoom room;
    ASSERT_TRUE(room.ReachGameSync());
    room.b.Kill();
    EXPECT_TRUE(Await(room.a, "procedure Idle")) << room.a.Skipped();
    std::map<std::string, std::string> a = StateOf(room.a);
    EXPECT_EQ(a["error"], "11") << room.a.Skipped();
    EXPECT_EQ(a["lobby"], "0");
    EXPECT_EQ(room.a.Quit(), std::optional<int>(0)) << room.a.Skipped();
}

} // namespace
} // namespace application
