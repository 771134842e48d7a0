// Rematches between two lobby members, each with the program's match layer
// on its own client of an in-process hub: the choices travel as lobby chat
// (as peer messages in ranked rooms), the end of a game keeps the rematch
// data and tells the opponent, and a rematch rebuilds equal teams on both
// machines from that data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "app/online/transport/OnlineProgressSource.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/progress/GameProgress.h"
#include "app/replay/ReplayFile.h"
#include "app/save/ContentsStorage.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace client = middleware::client;

constexpr std::int32_t kMatchingTypeRank = 0;
constexpr std::int32_t kMatchingTypePlayer = 1;
constexpr int kPlayerCount = 2;
// The ranked test expects this value twice: as the type of the queued record and inside the
// message bytes themselves.
constexpr std::uint8_t kReMatchingOffer = 38;

// One played team member: id, colour, alternative colour, selection number.
struct Member {
    std::int32_t m_Id;
    std::int32_t m_Colour;
    bool m_FlgAlternative;
    // TeamOf fills this from the entry's selectedNo and SetTeam writes it back, so the two are
    // inverses for the four fields compared here.
    std::uint32_t m_SelectedNo;
};
using Team = std::vector<Member>;

// What a side's team holds, in entry order.
Team TeamOf(const BattleProfile& profile, int side)
{
    // Only the first m_MemberCount entries count as the team. What lies behind them may be left
    // from a larger team and is not read.
    const TeamProfile& team = profile.m_PlayerState[side].team;
    Team members;
    for (std::uint32_t i = 0; i < team.m_MemberCount; ++i) {
        const TeamProfile::Entry& entry = team.m_Member[i];
        // The colour is stored unsigned, and the braces would refuse the narrowing to a signed
        // field, hence the cast.
        members.push_back({entry.avatar_id, static_cast<std::int32_t>(entry.color_variation),
                           entry.color_is_alternative, entry.selectedNo});
    }
    return members;
}

// Stands in the namespace of Member so that the comparison of two Team vectors finds it by
// argument-dependent lookup, from inside the standard library and gtest alike.
bool operator==(const Member& a, const Member& b)
{
    return a.m_Id == b.m_Id && a.m_Colour == b.m_Colour && a.m_FlgAlternative == b.m_FlgAlternative &&
           a.m_SelectedNo == b.m_SelectedNo;
}

// Lets gtest print a team member by member when a comparison fails, instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Member& m)
{
    return out << "{" << m.m_Id << "," << m.m_Colour << "," << m.m_FlgAlternative << "," << m.m_SelectedNo << "}";
}

// Two logged-on hub clients in one lobby that the first created, each with
// a match layer that books into its own account, progress record and battle
// profile. Both layers are in the room as entry leaves them and play a
// lobby match with each other, the first one as the first player.
class TwoPlayerLobby {
public:
    // Each Player lives on the heap because its m_Statistics and m_Progress are handed out or
    // wired up before the object moves into m_Players. Moving the unique_ptr leaves the addresses
    // as they were.
    struct Player {
        std::unique_ptr<client::Client> m_Client;
        OnlinePlayStatistics m_Statistics;
        std::unique_ptr<OnlinePlayAccountImpl> m_Account;
        std::unique_ptr<OnlineProgressSource> m_Source;
        GameProgress m_Progress;
        std::unique_ptr<BattleProfile> m_Profile;
        std::unique_ptr<OnlineMatchingImpl> m_Layer;
    };

    // Works in two passes. Both clients must exist and share the lobby before any layer is set up,
    // because Enter writes the ids of both players and the lobby id into each layer's tables.
    TwoPlayerLobby(std::int32_t matchingType, InputRoot& root) : m_MatchingType(matchingType)
    {
        for (int k = 0; k < kPlayerCount; ++k) {
            const std::uint64_t id = client::MakeUserId(static_cast<std::uint32_t>(900 + k));
            auto player = std::make_unique<Player>();
            const std::string name = "player" + std::to_string(k);
            player->m_Client = std::make_unique<client::Client>(m_Hub.CreateTransport(id, name));
            player->m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
            player->m_Client->Init();
            m_Hub.SetLoggedOn(id, true);
            player->m_Account = std::make_unique<OnlinePlayAccountImpl>(*player->m_Client, player->m_Statistics, false);
            player->m_Source = std::make_unique<OnlineProgressSource>(*player->m_Account, player->m_Statistics);
            // A clock fixed at zero keeps the progress record independent of the time at which the
            // test runs.
            player->m_Progress.SetClock([] { return std::int64_t{0}; });
            player->m_Progress.SetOnline(player->m_Source.get());
            player->m_Profile = std::make_unique<BattleProfile>(root);
            m_Players.push_back(std::move(player));
        }
        Pump();
        CreateAndJoin();
        for (int k = 0; k < kPlayerCount; ++k) {
            Player& player = *m_Players[static_cast<std::size_t>(k)];
            OnlineMatchingImpl::Wiring wiring;
            // The layer gets a bare pointer and does not own the client, which is why the
            // destructor drops the layers before it clears the players.
            wiring.m_Client = player.m_Client.get();
            player.m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
            player.m_Layer->SetBookingSourcesForTesting(player.m_Account.get(), &player.m_Progress,
                                                        player.m_Profile.get());
            Enter(k);
        }
    }
    // The saves end while the user folder is still there; the layers go
    // before their clients and the clients before the hub.
    ~TwoPlayerLobby()
    {
        ContentsStorage::GetInstance().FinishRequestNow();
        for (auto& player : m_Players) player->m_Layer.reset();
        for (auto& player : m_Players) player->m_Account.reset();
        m_Players.clear();
    }
    TwoPlayerLobby(const TwoPlayerLobby&) = delete;
    TwoPlayerLobby& operator=(const TwoPlayerLobby&) = delete;

    OnlineMatchingImpl& Layer(int k) { return *m_Players.at(static_cast<std::size_t>(k))->m_Layer; }
    BattleProfile& Profile(int k) { return *m_Players.at(static_cast<std::size_t>(k))->m_Profile; }
    std::uint64_t Id(int k) { return m_Players.at(static_cast<std::size_t>(k))->m_Client->User().GetSteamID(); }

    // Within one round player 0 runs before player 1, so something player 1 causes for player 0
    // can be seen by it only in the next round. Four rounds leave room for a short chain of
    // replies. The number is fixed; the loop does not check whether anything is still waiting.
    void Pump()
    {
        for (int round = 0; round < 4; ++round) {
            for (const auto& player : m_Players) player->m_Client->RunCallbacks();
        }
    }
    // Frames of both layers (each sends its lobby chat and dispatches what
    // arrived), with the hub delivering between them.
    void Frames(int count = 3)
    {
        for (int frame = 0; frame < count; ++frame) {
            for (const auto& player : m_Players) player->m_Layer->OnRendererEvent(Renderer::kHookEndOfFrame);
            Pump();
        }
    }

private:
    void CreateAndJoin()
    {
        client::Client& owner = *m_Players[0]->m_Client;
        // The call result is a local whose handler writes m_LobbyId, so the Pump that completes it
        // has to run before this function returns.
        client::ClientCallResult<client::LobbyCreated_t> created(owner.Callbacks());
        constexpr std::int32_t kPublic = 2;
        created.Set(owner.Matchmaking().CreateLobby(kPublic, 9),
                    [&](const client::LobbyCreated_t& record, bool) { m_LobbyId = record.m_ulSteamIDLobby; });
        // This must come before the join: JoinLobby is given m_LobbyId, which is still 0 until the
        // creation handler has run.
        Pump();
        client::Client& guest = *m_Players[1]->m_Client;
        client::ClientCallResult<client::LobbyEnter_t> entered(guest.Callbacks());
        entered.Set(guest.Matchmaking().JoinLobby(m_LobbyId), [](const client::LobbyEnter_t&, bool) {});
        Pump();
    }

    // The room as entry fills it, and the lobby match with the other player.
    void Enter(int k)
    {
        OnlineMatchingImpl& layer = Layer(k);
        // Held until the end of the function, so the room and member tables are filled as one step
        // with respect to this client's callbacks.
        client::ClientCallbacks::ScopedLock lock(m_Players[static_cast<std::size_t>(k)]->m_Client->Callbacks());
        OnlineMatchingRoomState& room = layer.RoomForTesting();
        OnlineMatchingMemberTable& members = layer.MembersForTesting();
        RoomOption option;
        option.m_MatchingType = m_MatchingType;
        option.m_PeopleCapacity = 7;
        option.m_RoomName = "rematch";
        room.m_LobbyId = m_LobbyId;
        room.m_RoomOption = option;
        room.m_SearchOption = option;
        room.m_FlgCreatedHere = k == 0;
        room.m_RoomMemberCount = kPlayerCount;
        for (int slot = 0; slot < kPlayerCount; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            members.m_MemberIds[index] = Id(slot);
            OnlineMemberInfo record;
            record.SetPlayerName("player" + std::to_string(slot));
            record.m_Present = 1;
            // The lobby match state is kept in two places, the member's info record here and the
            // status entry below, and both are set to agree.
            record.m_LobbyStatus = OnlineMemberStatus::kStateInLobbyMatch;
            members.m_MemberInfo[index] = record;
            members.m_MemberStatus[index].m_FlgSelf = slot == k ? 1 : 0;
            members.m_MemberStatus[index].m_FlgOwner = slot == 0 ? 1 : 0;
            members.m_MemberStatus[index].m_LobbyState = OnlineMemberStatus::kStateInLobbyMatch;
        }
        members.m_LocalMemberNo = k + 1;
        members.m_OwnMemberNo = k + 1;
        members.m_OwnerMemberNo = 1;
        // The same owner as in the line above, once as a slot from 0 and once as a member number
        // from 1.
        members.m_OwnerSlot = 0;
        members.m_MemberLimit = 9;
        members.m_FlgLobbyMatchActive = true;
        members.m_FlgLocalPlayerFirst = k == 0;
        members.m_LobbyMatchStage = 2;
        // The other player's member number: 2 for player 0 and 1 for player 1. The value 0 stands
        // for no opponent, which the first test uses.
        members.m_selectMemberLobbyID = 2 - k;
    }

    std::int32_t m_MatchingType;
    // Declared before m_Players, so the hub is also destroyed after the clients that are connected
    // to it.
    client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Player>> m_Players;
    std::uint64_t m_LobbyId = 0;
};

class OnlineMatchingRematchTest : public ::testing::Test {
protected:
    // The default argument makes this the default constructor TEST_F needs, while the ranked
    // fixture passes its own type. The type has to be known here already, because the lobby's
    // constructor writes it into the room options.
    explicit OnlineMatchingRematchTest(std::int32_t matchingType = kMatchingTypePlayer) : m_Lobby(matchingType, m_Root)
    {
    }
    ~OnlineMatchingRematchTest() override
    {
        // The replay file is a singleton that outlives the fixture, so its record is emptied to
        // keep one test's teams and stage out of the next.
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard lock(replay.GetRecordMutex());
        // A test that never calls PlayGame may not have allocated a record, so the pointer is
        // checked.
        if (ReplayRecord* record = replay.GetRecord()) *record = ReplayRecord{};
    }

    OnlineMatchingImpl& Layer(int k) { return m_Lobby.Layer(k); }
    // The start phase is kept in the watch state even for a player who watches nothing. In these
    // tests -1 means none is set, 0 goes straight into play, 1 to the order select and 2 to the
    // character select.
    std::int32_t Phase(int k) { return Layer(k).WatchForTesting().m_Watcher.GetStartBattlePhase(); }

    // The game both played: stage "ST07"; side 0 chose 4 (colour 2), 11
    // (colour 5) and 20 (colour 1), and played them as 11, 20,
    // 4 (selection numbers 2, 0, 1 of the chosen entries); side 1 chose only
    // 9 (colour 3). The replay record holds the chosen teams; the profiles
    // hold the played order, every member retired at the end.
    void PlayGame()
    {
        {
            ReplayFile& replay = ReplayFile::GetInstance();
            replay.AllocRecord();
            std::lock_guard lock(replay.GetRecordMutex());
            ReplayRecord& record = *replay.GetRecord();
            record.SetStageId("ST07");
            // A side has three entries in the record however many members it chose. An id of -1
            // marks an unused one, so side 1 has one member and two empty places.
            const std::array<std::array<ReplayRecord::TeamEntry, 3>, 2> teams = {{
                {{{4, 2, {}, 0}, {11, 5, {}, 0}, {20, 1, {}, 0}}},
                {{{9, 3, {}, 0}, {-1, 0, {}, 0}, {-1, 0, {}, 0}}},
            }};
            for (int side = 0; side < 2; ++side) {
                for (int i = 0; i < 3; ++i) record.SetTeamEntry(side, i, teams[side][i]);
            }
        }
        for (int k = 0; k < kPlayerCount; ++k) {
            BattleProfile& profile = m_Lobby.Profile(k);
            // Tests with a table of cases call PlayGame once per case, so each game starts from a
            // reset profile and not from the teams the last rematch built.
            profile.Reset();
            SetTeam(profile, 0, {{11, 5, false, 2}, {20, 1, false, 0}, {4, 2, false, 1}});
            SetTeam(profile, 1, {{9, 3, false, 0}});
        }
    }

    // Overwrites the first entries and sets the count. Entries behind the new count keep their old
    // values, and the size is not checked against the array.
    static void SetTeam(BattleProfile& profile, int side, const Team& members)
    {
        TeamProfile& team = profile.m_PlayerState[side].team;
        for (std::size_t i = 0; i < members.size(); ++i) {
            team.m_Member[i].avatar_id = members[i].m_Id;
            team.m_Member[i].color_variation = static_cast<std::uint32_t>(members[i].m_Colour);
            team.m_Member[i].color_is_alternative = members[i].m_FlgAlternative;
            team.m_Member[i].selectedNo = members[i].m_SelectedNo;
        }
        team.m_MemberCount = static_cast<std::uint32_t>(members.size());
        // Marks the whole team as retired, as after a finished game. The rematch test relies on
        // this to see which type clears the count.
        team.m_RetiredMemberCount = team.m_MemberCount;
    }

    // Both players book the game (the local side won).
    void BookGame()
    {
        for (int k = 0; k < kPlayerCount; ++k) {
            // The two players get mirrored results: player 0 a win at index 0 and a loss at index
            // 1, player 1 the reverse.
            OnlineGameResults results;
            results[0].m_Result = k == 0 ? OnlineGameResult::kResultWin : OnlineGameResult::kResultLoss;
            results[1].m_Result = k == 0 ? OnlineGameResult::kResultLoss : OnlineGameResult::kResultWin;
            // No game is really started in these tests, so the flag is set by hand before the end
            // of the game is booked.
            Layer(k).SetInGameFlag(true);
            Layer(k).DoEndGame(results);
        }
    }

    // The order of these members matters. The home folder is set up first and removed last, so the
    // saves that the lobby's destructor finishes still have it. The renderer needs its
    // environment, the root needs the renderer, and the lobby's battle profiles need the root.
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeBattleProfileEnvironment m_Environment;
    TwoPlayerLobby m_Lobby;
};

class OnlineMatchingRankedRematchTest : public OnlineMatchingRematchTest {
protected:
    OnlineMatchingRankedRematchTest() : OnlineMatchingRematchTest(kMatchingTypeRank) {}
};

TEST_F(OnlineMatchingRematchTest, ChoicesReachTheOpponentAsLobbyChatAndMinusOneClearsBoth)
{
    struct Case {
        int m_Choice;
        // In both arrays the first value is the player's own choice and the second is the one
        // received from the opponent.
        std::array<std::int32_t, 2> m_Sender;
        std::array<std::int32_t, 2> m_Receiver;
    };
    // The receiver's own choice is 1 before each case.
    const Case cases[] = {
        {0, {0, -1}, {1, 0}},
        {2, {2, -1}, {1, 2}},
        {-1, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        Layer(0).RematchChoicesForTesting() = {-1, -1};
        Layer(1).RematchChoicesForTesting() = {1, -1};
        EXPECT_TRUE(Layer(0).DoReq_LobbyMember_ReMatchingOffer(c.m_Choice));
        m_Lobby.Frames();
        EXPECT_EQ(Layer(0).GetLobbyReMatchingSelect(), c.m_Sender[0]) << c.m_Choice;
        EXPECT_EQ(Layer(0).GetLobbyReMatchingOffer(), c.m_Sender[1]) << c.m_Choice;
        EXPECT_EQ(Layer(1).GetLobbyReMatchingSelect(), c.m_Receiver[0]) << c.m_Choice;
        EXPECT_EQ(Layer(1).GetLobbyReMatchingOffer(), c.m_Receiver[1]) << c.m_Choice;
    }

    // A choice the scripts do not know changes nothing at the opponent.
    Layer(1).RematchChoicesForTesting() = {1, 0};
    // The sender still returns true for 7. It is the receiving side that ignores the unknown
    // value, so its pair stays {1, 0}.
    EXPECT_TRUE(Layer(0).DoReq_LobbyMember_ReMatchingOffer(7));
    m_Lobby.Frames();
    EXPECT_EQ(Layer(1).RematchChoicesForTesting(), (std::array<std::int32_t, 2>{1, 0}));

    // Without an opponent nothing is sent and the own choice is none.
    Layer(0).MembersForTesting().m_selectMemberLobbyID = 0;
    EXPECT_FALSE(Layer(0).DoReq_LobbyMember_ReMatchingOffer(1));
    EXPECT_EQ(Layer(0).GetLobbyReMatchingSelect(), -1);
    // The frames above have already sent the previous choice, so an empty queue shows that the
    // refused call added nothing.
    EXPECT_TRUE(Layer(0).IsLobbySendEmpty());
}

TEST_F(OnlineMatchingRankedRematchTest, ARankedChoiceGoesToTheOpponentAsAPeerMessage)
{
    EXPECT_TRUE(Layer(0).DoReq_LobbyMember_ReMatchingOffer(1));
    // No frame runs in this test, so the message is still waiting and can be inspected. The lobby
    // chat queue stays empty because a ranked room uses the peer queue instead.
    EXPECT_TRUE(Layer(0).IsLobbySendEmpty());
    const PeerSendQueue& queue = Layer(0).PeerForTesting().m_SendQueue;
    ASSERT_EQ(queue.Size(), 1u);
    const PeerSendQueue::Record& record = queue.Front();
    EXPECT_EQ(record.m_Type, kReMatchingOffer);
    EXPECT_EQ(record.m_Target, m_Lobby.Id(1));
    // The choice is the last field: four bytes at offset 40 end at 44. The test stops here on
    // another length, because the reads below need all of them.
    ASSERT_EQ(record.m_Length, 44u);
    EXPECT_EQ(online_wire::ReadU16(record.Message(), 36), kReMatchingOffer);
    EXPECT_EQ(online_wire::ReadU32(record.Message(), 40), 1u);
}

TEST_F(OnlineMatchingRematchTest, TheEndOfAGameTellsTheOpponentAfterTheRoomResults)
{
    PlayGame();
    Layer(0).SetTracingForTesting(true);
    EXPECT_FALSE(Layer(1).IsMatchPlayer_EndGame());
    BookGame();
    const std::vector<std::string> trace = Layer(0).TakeTraceForTesting();
    // Gives the position of the first matching step, or the size of the trace if the step is
    // missing.
    const auto at = [&](const std::string& step) {
        return std::find(trace.begin(), trace.end(), step) - trace.begin();
    };
    EXPECT_EQ(at("SendLobbyChatMessage 41"), at("endgame:room-results") + 1);
    // Needed beside the check above. If the room results were the last of five steps and the chat
    // were missing, the positions would be 4 and 5 and the first check would still pass.
    EXPECT_LT(at("SendLobbyChatMessage 41"), static_cast<std::ptrdiff_t>(trace.size()));
    m_Lobby.Frames();
    EXPECT_TRUE(Layer(1).IsMatchPlayer_EndGame());
    EXPECT_TRUE(Layer(0).IsMatchPlayer_EndGame());
}

TEST_F(OnlineMatchingRematchTest, TheEndOfAGameKeepsTheStageTheTeamsAndTheOrders)
{
    PlayGame();
    BookGame();
    // No frame has run since the booking, so each machine holds this data from its own record and
    // profile and not from the opponent.
    for (int k = 0; k < kPlayerCount; ++k) {
        const OnlineRematchData& data = Layer(k).RematchDataForTesting();
        EXPECT_EQ(Layer(k).DoGetReMatch_StageId(), (OnlineStageId{'S', 'T', '0', '7'}));
        // m_Teams keeps the chosen order, in which 11 is the second entry. m_Orders below keeps
        // the played order, in which it is the first.
        EXPECT_EQ(data.m_Teams[0][1].m_AvatarID, 11);
        EXPECT_EQ(data.m_Teams[1][1].m_AvatarID, -1);
        EXPECT_EQ(data.m_Orders[0], (OnlineRematchData::SideValues{11, 20, 4}));
        // Places without a member are filled with -1, so a side with one member still has three
        // values.
        EXPECT_EQ(data.m_Orders[1], (OnlineRematchData::SideValues{9, -1, -1}));
        EXPECT_EQ(data.m_SelectedNos[0], (OnlineRematchData::SideValues{2, 0, 1}));
        // Booking the game leaves no start phase. It is DoReMatchDataSet that sets one.
        EXPECT_EQ(Phase(k), -1);
    }
}

TEST_F(OnlineMatchingRematchTest, RematchTypesRebuildEqualTeamsOnBothMachinesFromTheRematchData)
{
    struct Case {
        int m_Type;
        Team m_Side0;
        Team m_Side1;
        std::int32_t m_Phase;
    };
    const Case cases[] = {
        // The same teams in the chosen order, in play, with the selection
        // numbers of the played entries.
        {0, {{4, 2, false, 2}, {11, 5, false, 0}, {20, 1, false, 1}}, {{9, 3, false, 0}}, 0},
        // The teams in the order they played, for the order select.
        {1, {{11, 5, false, 0}, {20, 1, false, 1}, {4, 2, false, 2}}, {{9, 3, false, 0}}, 1},
    };
    for (const Case& c : cases) {
        PlayGame();
        BookGame();
        // Between the games each side's scripts left its profile otherwise.
        SetTeam(m_Lobby.Profile(0), 0, {{30, 0, false, 0}});
        // The two profiles now differ from each other and from the game just played, so equal
        // teams after the rematch can only come from the kept rematch data.
        m_Lobby.Profile(1).TeamDisband(1);
        for (int k = 0; k < kPlayerCount; ++k) {
            EXPECT_TRUE(Layer(k).DoReMatchDataSet(c.m_Type));
            EXPECT_EQ(Phase(k), c.m_Phase);
        }
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(TeamOf(m_Lobby.Profile(0), side), TeamOf(m_Lobby.Profile(1), side)) << c.m_Type << side;
        }
        EXPECT_EQ(TeamOf(m_Lobby.Profile(0), 0), c.m_Side0) << c.m_Type;
        EXPECT_EQ(TeamOf(m_Lobby.Profile(0), 1), c.m_Side1) << c.m_Type;
        // Looks at player 1, whose side 0 still has the three retired members from PlayGame;
        // player 0's was overwritten with a team of one. Type 0 must bring the count to 0, and
        // with type 1 it is still 3.
        const TeamProfile& team = m_Lobby.Profile(1).m_PlayerState[0].team;
        EXPECT_EQ(team.m_RetiredMemberCount, c.m_Type == 0 ? 0u : 3u) << c.m_Type;
    }
}

TEST_F(OnlineMatchingRematchTest, OtherRematchTypesLeaveTheTeamsAndMinusOneStartsTheCharacterSelect)
{
    struct Case {
        int m_Type;
        std::int32_t m_Phase;
    };
    // Both values lead to the character select, phase 2, and leave the teams alone, since the
    // players choose anew there.
    const Case cases[] = {{-1, 2}, {2, 2}};
    for (const Case& c : cases) {
        PlayGame();
        BookGame();
        // TeamOf returns copies, so these stay what they were when the rematch call works on the
        // profile.
        const Team side0 = TeamOf(m_Lobby.Profile(0), 0);
        const Team side1 = TeamOf(m_Lobby.Profile(0), 1);
        EXPECT_TRUE(Layer(0).DoReMatchDataSet(c.m_Type));
        EXPECT_EQ(TeamOf(m_Lobby.Profile(0), 0), side0) << c.m_Type;
        EXPECT_EQ(TeamOf(m_Lobby.Profile(0), 1), side1) << c.m_Type;
        EXPECT_EQ(Phase(0), c.m_Phase) << c.m_Type;
    }
}

TEST_F(OnlineMatchingRankedRematchTest, ARankedRematchClearsBothChoicesAndCountsDown)
{
    PlayGame();
    BookGame();
    Layer(0).RematchChoicesForTesting() = {0, 0};
    EXPECT_TRUE(Layer(0).DoReMatchDataSet(0));
    EXPECT_EQ(Layer(0).RematchChoicesForTesting(), (std::array<std::int32_t, 2>{-1, -1}));
    // A player-match lobby keeps them for its scripts.
    for (int count = 3; count > 0; --count) EXPECT_TRUE(Layer(0).DoReMatchCountDown()) << count;
    EXPECT_FALSE(Layer(0).DoReMatchCountDown());
}

TEST_F(OnlineMatchingRematchTest, APlayerMatchRematchKeepsTheChoicesAndAWatcherOnlyDisbands)
{
    PlayGame();
    BookGame();
    Layer(0).RematchChoicesForTesting() = {1, 1};
    EXPECT_TRUE(Layer(0).DoReMatchDataSet(1));
    EXPECT_EQ(Layer(0).RematchChoicesForTesting(), (std::array<std::int32_t, 2>{1, 1}));

    // A watcher's order comes with the watched game: its teams stay empty
    // and the start phase is the watched game's.
    Layer(0).WatchForTesting().m_Watcher.m_FlgWatching = true;
    // The rematch just above set phase 1. Putting it back to -1 shows that the watcher's call
    // leaves the phase untouched.
    Layer(0).WatchForTesting().m_Watcher.SetStartBattlePhase(-1);
    EXPECT_TRUE(Layer(0).DoReMatchDataSet(1));
    EXPECT_TRUE(TeamOf(m_Lobby.Profile(0), 0).empty());
    EXPECT_TRUE(TeamOf(m_Lobby.Profile(0), 1).empty());
    EXPECT_EQ(Phase(0), -1);
    Layer(0).WatchForTesting().m_Watcher.m_FlgWatching = false;
}

TEST_F(OnlineMatchingRematchTest, AWatchersOrderRematchTakesTheOrderTheWatchedOrderSelectSent)
{
    PlayGame();
    BookGame();
    OnlineWatchGameState& watcher = Layer(0).WatchForTesting().m_Watcher;
    watcher.m_FlgWatching = true;
    // Six flat values, three for each side: 4 and 9 belong to side 0, 12 to side 1, and -1 marks
    // an empty place. The colours and alternative flags below use the same positions, so 9 has
    // colour 2.
    watcher.m_OrderSelectAdvance.m_AvatarIds = {4, 9, -1, 12, -1, -1};
    watcher.m_OrderSelectAdvance.m_ColorVariations = {1, 2, 0, 3, 0, 0};
    watcher.m_OrderSelectAdvance.m_Alternative = {0, 1, 0, 0, 0, 0};
    watcher.SetStartBattlePhase(-1);
    EXPECT_TRUE(Layer(0).DoReMatchDataSet(1));
    // Id and colour of each member (the alternative flag is the palette's
    // to grant).
    const auto idsOf = [](const Team& team) {
        std::vector<std::array<std::int32_t, 2>> ids;
        for (const Member& member : team) ids.push_back({member.m_Id, member.m_Colour});
        return ids;
    };
    using Ids = std::vector<std::array<std::int32_t, 2>>;
    EXPECT_EQ(idsOf(TeamOf(m_Lobby.Profile(0), 0)), (Ids{{4, 1}, {9, 2}}));
    EXPECT_EQ(idsOf(TeamOf(m_Lobby.Profile(0), 1)), (Ids{{12, 3}}));
    EXPECT_EQ(Phase(0), -1);
    watcher.m_FlgWatching = false;
}

// A watcher's select scene: each member that arrived joins its side's team
// once, in the order of the entries.
TEST_F(OnlineMatchingRematchTest, AWatcherAppendsEachSelectMemberThatArrivedOnce)
{
    BattleProfile& profile = m_Lobby.Profile(0);
    profile.TeamDisband(0);
    profile.TeamDisband(1);
    OnlineWatchGameSlots& watch = Layer(0).WatchForTesting();
    {
        std::lock_guard lock(watch.m_ThreadLock);
        // The current number and the slot's number have to agree, so that the flags set in slot 1
        // below belong to the game being watched.
        watch.m_CurrentThreadNo = 2;
        watch.m_Slots[1].m_ThreadNo = 2;
    }
    {
        WatchSelectMemberTable& table = Layer(0).WatchSelectMembersForTesting();
        std::lock_guard lock(table.m_Mutex);
        // With three entries per side, 3 and 4 are the first two places of side 1, and entry 0 is
        // the first of side 0.
        table.m_Entries[3] = WatchSelectMember{6, 2, 0, 0};
        table.m_Entries[4] = WatchSelectMember{11, 1, 0, 0};
    }
    {
        // Each lock is taken in its own block and released before the next, so none is held when
        // the layer's calls below work on this state.
        std::lock_guard lock(watch.m_Slots[1].m_SelectMutex);
        watch.m_Slots[1].m_SelectFlags[3] = true;
        watch.m_Slots[1].m_SelectFlags[4] = true;
        // Flagged, but nothing arrived for it.
        watch.m_Slots[1].m_SelectFlags[0] = true;
    }
    // One call adds one member: the first takes 6 from entry 3, the second 11 from entry 4. The
    // third finds both already taken and returns false.
    EXPECT_TRUE(Layer(0).DoWatchGame_TeamAppendMember(1));
    EXPECT_TRUE(Layer(0).DoWatchGame_TeamAppendMember(1));
    EXPECT_FALSE(Layer(0).DoWatchGame_TeamAppendMember(1));
    // Entry 0 is flagged but has no member, so side 0 gets nothing, and asking again gives the
    // same answer.
    EXPECT_FALSE(Layer(0).DoWatchGame_TeamAppendMember(0));
    EXPECT_FALSE(Layer(0).DoWatchGame_TeamAppendMember(0));
    const Team side1 = TeamOf(profile, 1);
    ASSERT_EQ(side1.size(), 2u);
    EXPECT_EQ(side1[0].m_Id, 6);
    EXPECT_EQ(side1[1].m_Id, 11);
    EXPECT_TRUE(TeamOf(profile, 0).empty());
}

} // namespace
} // namespace application
