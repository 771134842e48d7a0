// tarn_lobby with its accounts in SQLite on loopback and three online_peer
// programs in "rooms" mode in one player-match lobby: the owner A, B and C.
// The lobby's social road runs between them: B fetches A's detail record,
// A offers B a match while C's offer to A is answered busy, B accepts, the
// owner records the pair and every member's match list follows; A and B
// connect as the room's peers; the match's end closes the pair at the
// owner and C's list empties. A second case takes B's entry stake, kills
// B, and starts it again on the same user folder.
#include "RoomPeerPrograms.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using room_programs::ReadFields;
using room_programs::RoomPeer;
using tarn_test::TemporaryFolder;

// Lobby states of the member table.
constexpr const char* kInLobbyMatch = "2";
constexpr const char* kPresent = "3";
// The rollback session's ready state.
constexpr const char* kSessionReady = "5";
// Answers of an offer.
constexpr const char* kAccepted = "1";
constexpr const char* kBusy = "3";
// The entry stake's multiplier outside ranked rooms.
constexpr std::uint64_t kPlayerMatchStake = 10000;

// Asks `peer` for `command`; the rest of its answer that starts with
// `answer`.
std::optional<std::string> Ask(RoomPeer& peer, const std::string& command, const std::string& answer)
{
    if (!peer.Tell(command)) return std::nullopt;
    return peer.Expect(answer);
}

bool Await(RoomPeer& peer, const std::string& what)
{
    return peer.Tell("await " + what) && peer.Expect("reached " + what).has_value();
}

// The fields of the program's "account" line (after a stake, a restore or
// on its own).
std::map<std::string, std::string> AccountOf(RoomPeer& peer, const std::string& command = "account")
{
    if (command != "account" && !Ask(peer, command, command == "stake" ? "staked" : "restored")) return {};
    const std::optional<std::string> account = Ask(peer, "account", "account ");
    return account ? ReadFields(*account) : std::map<std::string, std::string>{};
}

std::uint64_t Number(const std::map<std::string, std::string>& fields, const std::string& key)
{
    const auto field = fields.find(key);
    return field == fields.end() ? 0 : std::stoull(field->second);
}

// tarn_lobby on a free loopback port with the game's statistics schema,
// its accounts and statistics in a SQLite file of its own folder.
class StatsLobbyProgram {
public:
    StatsLobbyProgram()
        : m_Process({TARN_LOBBY, "--listen", "127.0.0.1:0", "--database",
                     "sqlite:" + (m_Folder.Path() / "lobby.sqlite3").string(), "--schema", TARN_ONLINE_SCHEMA})
    {
        const std::optional<std::string> line =
            m_Process.ReadLineStartingWith("listening on ", room_programs::kBound);
        if (line) m_Address = line->substr(std::string("listening on ").size());
    }
    const std::string& Address() const { return m_Address; }

private:
    TemporaryFolder m_Folder;
    tarn_test::PipedChildProcess m_Process;
    std::string m_Address;
};

// The lobby service and three programs: A creates a player-match lobby,
// B and C join it (member numbers 1, 2 and 3). B's user folder is the
// fixture's, so that B can be started again on it.
class PlayerMatchLobby {
public:
    PlayerMatchLobby()
        : a(m_Lobby.Address(), "Alice"), c(m_Lobby.Address(), "Chiara")
    {
        StartB();
    }

    void StartB() { b.emplace(m_Lobby.Address(), "Bruno", std::vector<std::string>{"--home", m_BHome.Path().string()}); }

    // All three signed in and in A's lobby; fails the test at the first
    // step that does not come.
    bool Enter()
    {
        if (m_Lobby.Address().empty() || !a.WaitUp() || !b->WaitUp() || !c.WaitUp()) {
            ADD_FAILURE() << "not up: " << a.Skipped() << b->Skipped() << c.Skipped();
            return false;
        }
        // The play records load from the statistics before the rooms read
        // them.
        for (RoomPeer* peer : {&a, &*b, &c}) {
            if (!Await(*peer, "account")) {
                ADD_FAILURE() << "no play account: " << peer->Skipped();
                return false;
            }
        }
        // Single battles (vs mode 1): the demo match's one fighter a side,
        // decided by the rounds won.
        const std::optional<std::string> created = Ask(a, "create 1 vs=1", "created ");
        if (!created || created->substr(0, 2) != "0 ") {
            ADD_FAILURE() << "no player-match lobby: " << a.Skipped();
            return false;
        }
        m_Room = created->substr(2);
        return Join(*b, "1") && Join(c, "2") && a.WaitMembers(3) && b->WaitMembers(3) && c.WaitMembers(3);
    }

    // `peer` finds the lobby and joins it in `slot`.
    bool Join(RoomPeer& peer, const std::string& slot)
    {
        const std::optional<RoomPeer::Search> found = peer.SearchRooms("1");
        if (!found || found->m_Rooms.size() != 1 || found->m_Rooms[0].at("lobby") != m_Room) {
            ADD_FAILURE() << "the lobby was not found: " << peer.Skipped();
            return false;
        }
        const std::optional<std::string> joined = Ask(peer, "join 0", "joined ");
        EXPECT_EQ(joined, "0 " + m_Room + " slot=" + slot) << peer.Skipped();
        return joined == "0 " + m_Room + " slot=" + slot;
    }

    // A offers B while C's offer to A is answered busy; B accepts, both
    // start the lobby match, and the owner's pair reaches every member.
    void DecidePair()
    {
        ASSERT_EQ(Ask(*b, "detail 1", "detail asked "), "1");
        ASSERT_TRUE(Await(*b, "detail")) << b->Skipped();
        const std::optional<std::string> record = Ask(*b, "record 1", "record 1 ");
        ASSERT_TRUE(record);
        EXPECT_EQ(ReadFields(*record)["name"], "Alice");

        ASSERT_EQ(Ask(a, "offer 2", "offer asked "), "1");
        ASSERT_TRUE(Await(*b, "offered")) << b->Skipped();
        EXPECT_EQ(Ask(*b, "offered", "offered "), "1");
        // A's own offer is open: C's offer meets a busy A.
        ASSERT_EQ(Ask(c, "offer 1", "offer asked "), "1");
        ASSERT_TRUE(Await(c, "offer-answer")) << c.Skipped();
        EXPECT_EQ(Ask(c, "offer-answer", "offer-answer "), kBusy);

        ASSERT_EQ(Ask(*b, "answer 1", "answered "), "1");
        ASSERT_TRUE(Await(a, "offer-answer")) << a.Skipped();
        EXPECT_EQ(Ask(a, "offer-answer", "offer-answer "), kAccepted);

        ASSERT_EQ(Ask(a, "lobby-start 1 2", "lobby-start asked "), "1");
        ASSERT_EQ(Ask(*b, "lobby-start 1 2", "lobby-start asked "), "1");
        for (RoomPeer* peer : {&a, &*b, &c}) {
            EXPECT_TRUE(Await(*peer, "pair 1 2")) << peer->Skipped();
        }
        EXPECT_TRUE(Await(c, std::string("status 1 ") + kInLobbyMatch)) << c.Skipped();
        EXPECT_TRUE(Await(c, std::string("status 2 ") + kInLobbyMatch)) << c.Skipped();
    }

    // The lobby match made A and B the room's peers: B connects, A accepts,
    // each authenticates the other and both hold the other's game player
    // data.
    void Connect()
    {
        ASSERT_TRUE(Await(*b, std::string("session ") + kSessionReady)) << b->Skipped();
        ASSERT_TRUE(Await(a, std::string("session ") + kSessionReady)) << a.Skipped();
        ASSERT_TRUE(Ask(*b, "connect", "connect asked"));
        EXPECT_TRUE(Await(a, "authenticated")) << a.Skipped();
        EXPECT_TRUE(Await(*b, "authenticated")) << b->Skipped();
        EXPECT_TRUE(Ask(a, "player-data", "player-data 1")) << a.Skipped();
        EXPECT_TRUE(Ask(*b, "player-data", "player-data 1")) << b->Skipped();
        EXPECT_TRUE(Await(a, "player-data")) << a.Skipped();
        EXPECT_TRUE(Await(*b, "player-data")) << b->Skipped();
        const std::optional<std::string> peer = Ask(a, "peer", "peer ");
        ASSERT_TRUE(peer);
        EXPECT_EQ(ReadFields(*peer)["name"], "Bruno");
    }

private:
    StatsLobbyProgram m_Lobby;
    TemporaryFolder m_BHome;
    std::string m_Room;

public:
    RoomPeer a;
    RoomPeer c;
    std::optional<RoomPeer> b;
};

TEST(OnlineLobbyMatchProcessTest, OffersDecideThePairAndTheMatchEndClosesItForEveryMember)
{
    PlayerMatchLobby lobby;
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());

    // Both players end the match; A, the owner, closes the pair and
    // publishes the list, and every member's list empties.
    EXPECT_EQ(Ask(*lobby.b, "lobby-end", "lobby-end asked "), "1");
    EXPECT_EQ(Ask(lobby.a, "lobby-end", "lobby-end asked "), "1");
    for (RoomPeer* peer : {&lobby.a, &*lobby.b, &lobby.c}) {
        EXPECT_TRUE(Await(*peer, "no-pairs")) << peer->Skipped();
    }
    EXPECT_TRUE(Await(lobby.c, std::string("status 1 ") + kPresent)) << lobby.c.Skipped();
    EXPECT_TRUE(Await(lobby.c, std::string("status 2 ") + kPresent)) << lobby.c.Skipped();

    for (RoomPeer* peer : {&lobby.a, &*lobby.b, &lobby.c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

// The battle's confirmed frames at most: the recorded match's first round
// ends well before.
constexpr int kBattleFrames = 60 * 60 * 3;

TEST(OnlineLobbyMatchProcessTest, TheLobbyMatchPlaysTheDemoBattleBooksItAndRebuildsBothTeamsForARematch)
{
    PlayerMatchLobby lobby;
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());
    RoomPeer& a = lobby.a;
    RoomPeer& b = *lobby.b;
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_EQ(Number(AccountOf(*peer, "stake"), "quits"), 1U) << peer->Skipped();
    }

    // Both play their side of the recorded match; the first player, A, is
    // side 0. One round wins. Which side wins it depends on the frame at
    // which the words meet the synchronised game, so the case reads the
    // winner both agreed on.
    TemporaryFolder hashes;
    const std::string command = std::string("battle ") + TARN_DEMO_WORDS + " ";
    ASSERT_TRUE(a.Tell(command + (hashes.Path() / "a.txt").string() + " " + std::to_string(kBattleFrames)));
    ASSERT_TRUE(b.Tell(command + (hashes.Path() / "b.txt").string() + " " + std::to_string(kBattleFrames)));
    EXPECT_EQ(a.Expect("battle side "), "0") << a.Skipped();
    EXPECT_EQ(b.Expect("battle side "), "1") << b.Skipped();
    // Each step of the battle comes within the bound of its own.
    std::vector<std::string> winners;
    for (RoomPeer* peer : {&a, &b}) {
        ASSERT_TRUE(peer->Expect("battle asked for")) << peer->Skipped();
        ASSERT_TRUE(peer->Expect("match waited=")) << peer->Skipped();
        const std::optional<std::string> stopped = peer->Expect("stopped confirmed=");
        ASSERT_TRUE(stopped) << peer->Skipped();
        EXPECT_NE(stopped->find(" mismatch=-1"), std::string::npos) << *stopped;
        const std::optional<std::string> winner = peer->Expect("winner ");
        ASSERT_TRUE(winner) << peer->Skipped();
        winners.push_back(*winner);
        EXPECT_EQ(peer->Expect("booked "), "1") << peer->Skipped();
        ASSERT_EQ(peer->Expect("battle "), "complete") << peer->Skipped();
    }
    ASSERT_EQ(winners[0], winners[1]);
    ASSERT_NE(winners[0], "none") << "the recorded match's first round ends in a knock-out";
    RoomPeer& winner = winners[0] == "0" ? a : b;
    RoomPeer& loser = winners[0] == "0" ? b : a;

    // The booking: the winner won and the loser lost, the quit counted at
    // the start was taken back and the statistics went to the service.
    const std::map<std::string, std::string> won = AccountOf(winner);
    const std::map<std::string, std::string> lost = AccountOf(loser);
    EXPECT_EQ(Number(won, "wins"), 1U) << winner.Skipped();
    EXPECT_EQ(Number(won, "losses"), 0U);
    EXPECT_EQ(Number(lost, "wins"), 0U) << loser.Skipped();
    EXPECT_EQ(Number(lost, "losses"), 1U);
    EXPECT_GT(Number(won, "points"), Number(lost, "points"));
    EXPECT_EQ(Number(won, "quits"), 0U);
    EXPECT_EQ(Number(lost, "quits"), 0U);
    EXPECT_TRUE(Await(a, "stored")) << a.Skipped();
    EXPECT_TRUE(Await(b, "stored")) << b.Skipped();
    // The room's results in each one's own member record (A member 1, B 2).
    const std::optional<std::string> aRecord = Ask(a, "record 1", "record 1 ");
    const std::optional<std::string> bRecord = Ask(b, "record 2", "record 2 ");
    ASSERT_TRUE(aRecord && bRecord);
    const bool aWon = &winner == &a;
    EXPECT_EQ(ReadFields(*aRecord)["room-wins"], aWon ? "1" : "0");
    EXPECT_EQ(ReadFields(*aRecord)["room-losses"], aWon ? "0" : "1");
    EXPECT_EQ(ReadFields(*bRecord)["room-wins"], aWon ? "0" : "1");
    EXPECT_EQ(ReadFields(*bRecord)["room-losses"], aWon ? "1" : "0");

    // Each told the other the game ended (41); both choose the same teams
    // again and rebuild them from the rematch data of the replay record.
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_TRUE(Await(*peer, "end-game")) << peer->Skipped();
        EXPECT_EQ(Ask(*peer, "rematch 0", "rematch asked "), "1") << peer->Skipped();
    }
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_TRUE(Await(*peer, "rematch-offer 0")) << peer->Skipped();
        EXPECT_EQ(Ask(*peer, "rematch-set 0", "rematch-set "), "1") << peer->Skipped();
    }
    const std::optional<std::string> aTeams = Ask(a, "teams", "teams ");
    const std::optional<std::string> bTeams = Ask(b, "teams", "teams ");
    ASSERT_TRUE(aTeams && bTeams);
    // The demo fighters: character 0 in colour 0 against character 1 in
    // colour 1.
    EXPECT_EQ(*aTeams, "0=0/0 1=1/1");
    EXPECT_EQ(*bTeams, *aTeams);

    EXPECT_EQ(Ask(b, "lobby-end", "lobby-end asked "), "1");
    EXPECT_EQ(Ask(a, "lobby-end", "lobby-end asked "), "1");
    EXPECT_TRUE(Await(lobby.c, "no-pairs")) << lobby.c.Skipped();
    for (RoomPeer* peer : {&a, &b, &lobby.c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

TEST(OnlineLobbyMatchProcessTest, AStakeLostToAKillCountsOneQuitThatTheNextStakeReads)
{
    PlayerMatchLobby lobby;
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());

    // A clean record: the first stake takes nothing and counts one quit,
    // which the service keeps.
    const std::map<std::string, std::string> before = AccountOf(*lobby.b);
    ASSERT_EQ(Number(before, "quits"), 0U) << lobby.b->Skipped();
    const std::map<std::string, std::string> staked = AccountOf(*lobby.b, "stake");
    EXPECT_EQ(Number(staked, "points"), Number(before, "points"));
    ASSERT_EQ(Number(staked, "quits"), 1U) << lobby.b->Skipped();
    ASSERT_TRUE(Await(*lobby.b, "stored")) << lobby.b->Skipped();
    lobby.b->Kill();

    lobby.StartB();
    ASSERT_TRUE(lobby.b->WaitUp()) << lobby.b->Skipped();
    ASSERT_TRUE(Await(*lobby.b, "account")) << lobby.b->Skipped();
    const std::map<std::string, std::string> again = AccountOf(*lobby.b);
    EXPECT_EQ(Number(again, "quits"), 1U) << lobby.b->Skipped();
    const std::uint64_t points = Number(again, "points");
    const std::map<std::string, std::string> next = AccountOf(*lobby.b, "stake");
    EXPECT_EQ(points - Number(next, "points"), std::min(kPlayerMatchStake, points));
    EXPECT_EQ(Number(next, "quits"), 2U);

    for (RoomPeer* peer : {&lobby.a, &*lobby.b, &lobby.c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

} // namespace
} // namespace application
