#pragma once

// The programs of the lobby process tests: tarn_lobby with the game's
// statistics schema and three online_peer programs in "rooms" mode in one
// player-match lobby (the owner A, B and C), driven line by line.

#include "RoomPeerPrograms.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/UdpLinkRelay.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::lobby_programs {

using room_programs::ReadFields;
using room_programs::RoomPeer;
using tarn_test::TemporaryFolder;

// Lobby states of the member table.
inline constexpr const char* kInLobbyMatch = "2";
inline constexpr const char* kPresent = "3";
// The rollback session's ready state.
inline constexpr const char* kSessionReady = "5";
// Answers of an offer.
inline constexpr const char* kAccepted = "1";
inline constexpr const char* kBusy = "3";
// The entry stake's multiplier outside ranked rooms.
inline constexpr std::uint64_t kPlayerMatchStake = 10000;

// Asks `peer` for `command`; the rest of its answer that starts with
// `answer`.
inline std::optional<std::string> Ask(RoomPeer& peer, const std::string& command, const std::string& answer)
{
    if (!peer.Tell(command)) return std::nullopt;
    return peer.Expect(answer);
}

inline bool Await(RoomPeer& peer, const std::string& what)
{
    return peer.Tell("await " + what) && peer.Expect("reached " + what).has_value();
}

// The fields of the program's "account" line (after a stake, a restore or
// on its own).
inline std::map<std::string, std::string> AccountOf(RoomPeer& peer, const std::string& command = "account")
{
    if (command != "account" && !Ask(peer, command, command == "stake" ? "staked" : "restored")) return {};
    const std::optional<std::string> account = Ask(peer, "account", "account ");
    return account ? ReadFields(*account) : std::map<std::string, std::string>{};
}

inline std::uint64_t Number(const std::map<std::string, std::string>& fields, const std::string& key)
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
// fixture's, so that B can be started again on it. With relay conditions
// the programs' peer traffic goes through a relay of three ports under them
// (A, B, C), each program naming its relay port as its ENet port; B is then
// started once only. `switches` holds further options of each program (A,
// B, C), test switches of online_peer.
class PlayerMatchLobby {
public:
    using Switches = std::array<std::vector<std::string>, 3>;

    explicit PlayerMatchLobby(std::optional<tarn_test::UdpLinkRelay::Conditions> relay = std::nullopt,
                              Switches switches = {})
        : m_Relay(relay ? std::make_unique<tarn_test::UdpLinkRelay>(kPrograms, *relay) : nullptr),
          m_Switches(std::move(switches)), a(m_Lobby.Address(), "Alice", ProgramArguments(0)),
          c(m_Lobby.Address(), "Chiara", ProgramArguments(2))
    {
        StartB();
    }

    void StartB()
    {
        std::vector<std::string> arguments = {"--home", m_BHome.Path().string()};
        for (const std::string& argument : ProgramArguments(1)) arguments.push_back(argument);
        b.emplace(m_Lobby.Address(), "Bruno", arguments);
    }

    // All three signed in and in A's lobby; fails the test at the first
    // step that does not come.
    bool Enter()
    {
        if (m_Relay && !StartRelay()) {
            ADD_FAILURE() << "no relay ports: " << a.Skipped() << b->Skipped() << c.Skipped();
            return false;
        }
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

    // `peer` finds the lobby, the only one listed, and joins it in `slot`.
    bool Join(RoomPeer& peer, const std::string& slot)
    {
        const std::optional<RoomPeer::Search> found = peer.SearchUntilListed("1", m_Room);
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
    static constexpr int kPrograms = 3;

    std::vector<std::string> ProgramArguments(int program) const
    {
        std::vector<std::string> arguments = m_Switches[static_cast<std::size_t>(program)];
        if (m_Relay) {
            arguments.push_back("--relay-port");
            arguments.push_back(std::to_string(m_Relay->GetRelayPort(program)));
        }
        return arguments;
    }

    // Each program said the port it is bound to; the relay starts and the
    // programs go on.
    bool StartRelay()
    {
        RoomPeer* programs[kPrograms] = {&a, &*b, &c};
        for (int program = 0; program < kPrograms; ++program) {
            const std::optional<std::string> port = programs[program]->Expect("port ");
            if (!port) return false;
            m_Relay->SetProgramPort(program, static_cast<std::uint16_t>(std::stoul(*port)));
        }
        m_Relay->Start();
        for (RoomPeer* program : programs) {
            if (!program->Tell("go")) return false;
        }
        return true;
    }

    StatsLobbyProgram m_Lobby;
    TemporaryFolder m_BHome;
    std::string m_Room;
    std::unique_ptr<tarn_test::UdpLinkRelay> m_Relay;
    Switches m_Switches;

public:
    RoomPeer a;
    RoomPeer c;
    std::optional<RoomPeer> b;
};

} // namespace application::lobby_programs
