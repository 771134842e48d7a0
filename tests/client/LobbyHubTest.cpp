#include "tests/client/LobbyCases.h"
#include "tests/client/HubLobbyWorld.h"

#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientHub.h"

#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

class LobbyCaseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LobbyCaseTest, RunsOnTheHub)
{
    const LobbyCase& lobbyCase = GetLobbyCases().at(GetParam());
    HubLobbyWorld world(lobbyCase.m_Clients);
    RunLobbyCase(world, lobbyCase);
}

INSTANTIATE_TEST_SUITE_P(Table, LobbyCaseTest, ::testing::Range<std::size_t>(0, GetLobbyCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(GetLobbyCases().at(info.param).m_Name);
                         });

// ----- What only the hub can show: its clock and its delays -----

// Every verdict one client hears.
class VerdictLog {
public:
    explicit VerdictLog(Client& client)
        : m_Callback(client.Callbacks(), [this](const ValidateAuthTicketResponse_t& response) {
              m_Verdicts.push_back({response.m_SteamID, response.m_eAuthSessionResponse});
          })
    {
    }
    std::vector<std::pair<std::uint64_t, std::int32_t>> m_Verdicts;

private:
    ClientCallback<ValidateAuthTicketResponse_t> m_Callback;
};

TEST(HubAuthTicketTest, Verdicts)
{
    // c0 owns the ticket, c1 checks it, c2 is a third user.
    struct Case {
        const char* name;
        std::int64_t ownerDelayMs;  // the owner's one-way time to the service
        std::int64_t askerDelayMs;
        bool forThird;              // the ticket is meant for c2
        bool cancel;
        bool claimThird;            // c1 claims the ticket is c2's
        bool ownerLogsOff;
        bool askerLogsOffMidCheck;  // the service is lost while the check is out
        std::int64_t advanceMs;     // before the verdict is looked for
        std::int32_t expected;
        bool unregistered = false;  // c0's test switch: its tickets are never registered
        bool dropVerdicts = false;  // c1's test switch: the service's verdicts are dropped
    };
    const Case cases[] = {
        {"valid", 0, 0, false, false, false, false, false, 0, 0},
        {"cancelled", 0, 0, false, true, false, false, false, 0, 6},
        {"claimed by another user", 0, 0, false, false, true, false, false, 0, 7},
        {"meant for another", 0, 0, true, false, false, false, false, 0, 7},
        {"owner signed out", 0, 0, false, false, false, true, false, 0, 1},
        {"service lost mid-check", 0, 300, false, false, false, false, true, 300, 5},
        {"no verdict in 10 s", 0, 20000, false, false, false, false, false, 10000, 5},
        {"registration arriving 1 s after the check", 1000, 0, false, false, false, false, false, 1000, 0},
        {"a ticket never registered", 0, 0, false, false, false, false, false, 2000, 7, true},
        {"verdicts dropped: none in 10 s", 0, 0, false, false, false, false, false, 10000, 5, false, true},
    };
    for (const Case& c : cases) {
        HubLobbyWorld world(3);
        world.Hub().SetLobbyDelayMs(world.Id(0), c.ownerDelayMs);
        world.Hub().SetLobbyDelayMs(world.Id(1), c.askerDelayMs);
        VerdictLog verdicts(world.At(1));
        world.At(0).Matchmaking().SetUnregisteredTicketsForTesting(c.unregistered);
        world.At(1).Matchmaking().SetDropVerdictsForTesting(c.dropVerdicts);

        std::array<std::uint8_t, 1024> ticket{};
        std::uint32_t length = 0;
        const NetworkingIdentity target = NetworkingIdentity::FromSteamId(world.Id(c.forThird ? 2 : 1));
        const std::uint32_t handle = world.At(0).User().GetAuthSessionTicket(
            ticket.data(), static_cast<std::int32_t>(ticket.size()), &length, &target);
        ASSERT_NE(handle, 0u) << c.name;
        ASSERT_EQ(length, 64u) << c.name;
        if (c.cancel) world.At(0).User().CancelAuthTicket(handle);
        // The owner's requests reach the service now, unless its delay holds them.
        world.At(0).RunCallbacks();
        if (c.ownerLogsOff) world.Hub().SetLoggedOn(world.Id(0), false);

        const std::uint64_t claimed = world.Id(c.claimThird ? 2 : 0);
        EXPECT_EQ(world.At(1).User().BeginAuthSession(ticket.data(), static_cast<std::int32_t>(length), claimed), 0)
            << c.name;
        if (c.askerLogsOffMidCheck) world.Hub().SetLoggedOn(world.Id(1), false);
        world.Pump();
        if (c.advanceMs > 0) {
            world.Hub().AdvanceMs(c.advanceMs - 1);
            world.Pump();
            EXPECT_TRUE(verdicts.m_Verdicts.empty()) << c.name;
            world.Hub().AdvanceMs(1);
        }
        world.Pump();
        ASSERT_EQ(verdicts.m_Verdicts.size(), 1u) << c.name;
        EXPECT_EQ(verdicts.m_Verdicts[0].first, claimed) << c.name;
        EXPECT_EQ(verdicts.m_Verdicts[0].second, c.expected) << c.name;
    }
}

TEST(HubAuthTicketTest, BeginAuthSessionChecksTheLengthAndTicketsAreRandom)
{
    HubLobbyWorld world(2);
    std::array<std::uint8_t, 64> first{};
    std::array<std::uint8_t, 64> second{};
    std::array<std::uint8_t, 63> tooSmall{};
    std::uint32_t length = 0;
    EXPECT_EQ(world.At(0).User().GetAuthSessionTicket(tooSmall.data(), 63, &length, nullptr), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_NE(world.At(0).User().GetAuthSessionTicket(first.data(), 64, &length, nullptr), 0u);
    EXPECT_NE(world.At(0).User().GetAuthSessionTicket(second.data(), 64, &length, nullptr), 0u);
    EXPECT_NE(first, second);

    const std::vector<std::uint8_t> big(1025, 1);
    EXPECT_EQ(world.At(1).User().BeginAuthSession(big.data(), 0, world.Id(0)), 1);
    EXPECT_EQ(world.At(1).User().BeginAuthSession(big.data(), 1025, world.Id(0)), 1);
    EXPECT_EQ(world.At(1).User().BeginAuthSession(big.data(), 1024, world.Id(0)), 0);
    EXPECT_EQ(world.At(1).User().BeginAuthSession(big.data(), 1, world.Id(0)), 0);
}

TEST(HubLobbyTest, PingLocationsAreTheRoundTripsAndEstimatesTheirSum)
{
    HubLobbyWorld world(2);
    world.Hub().SetLobbyDelayMs(world.Id(0), 10);
    world.Hub().SetLobbyDelayMs(world.Id(1), 25);
    ClientNetworkingUtils& a = world.At(0).NetworkingUtils();
    ClientNetworkingUtils& b = world.At(1).NetworkingUtils();

    PingLocation own;
    PingLocation other;
    ASSERT_EQ(a.GetLocalPingLocation(own), 0.0f);
    ASSERT_EQ(b.GetLocalPingLocation(other), 0.0f);
    std::array<char, 1024> text{};
    a.ConvertPingLocationToString(own, text.data(), static_cast<int>(text.size()));
    EXPECT_STREQ(text.data(), "tarn1:20");
    b.ConvertPingLocationToString(other, text.data(), static_cast<int>(text.size()));
    EXPECT_STREQ(text.data(), "tarn1:50");

    // The other side's text, as a lobby's "location" carries it.
    PingLocation parsed;
    ASSERT_TRUE(a.ParsePingLocationString(text.data(), parsed));
    EXPECT_EQ(a.EstimatePingTimeBetweenTwoLocations(own, parsed), 70);
    EXPECT_EQ(a.EstimatePingTimeBetweenTwoLocations(PingLocation{0}, PingLocation{0}), 1);

    // A cut buffer keeps its terminator.
    std::array<char, 4> small{};
    a.ConvertPingLocationToString(own, small.data(), static_cast<int>(small.size()));
    EXPECT_STREQ(small.data(), "tar");

    // Texts not of our form are no location.
    for (const char* bad : {"tarn2:5", "tarn1:", "tarn1:-5", "tarn1:5x", "tarn1: 5", "", "tarn1:99999999999"}) {
        EXPECT_FALSE(a.ParsePingLocationString(bad, parsed)) << bad;
        EXPECT_EQ(a.EstimatePingTimeBetweenTwoLocations(own, parsed), -1) << bad;
    }
    EXPECT_FALSE(a.ParsePingLocationString(("tarn1:" + std::string(1018, '1')).c_str(), parsed));

    // Signed out there is no location.
    world.Hub().SetLoggedOn(world.Id(0), false);
    EXPECT_EQ(a.GetLocalPingLocation(own), -1.0f);
    EXPECT_FALSE(own.IsValid());
}

TEST(HubLobbyTest, ServerRealTimeIsTheServicesClock)
{
    HubLobbyWorld world(1);
    const std::uint32_t start = world.At(0).Utils().GetServerRealTime();
    world.Hub().AdvanceMs(5000);
    EXPECT_EQ(world.At(0).Utils().GetServerRealTime(), start + 5);
}

TEST(HubLobbyTest, ChatKeepsTheLastEntriesAndCopiesNoMoreThanAsked)
{
    HubLobbyWorld world(2);
    LobbyScript script(world);
    const std::uint64_t lobby = script.Create(0, 2, 0);
    script.Join(1, lobby);
    for (int i = 0; i < 70; ++i) script.Chat(0, lobby, "m" + std::to_string(i));

    ClientMatchmaking& reader = world.At(1).Matchmaking();
    const auto read = [&](std::int32_t id, std::int32_t capacity) {
        std::array<char, 16> buffer{};
        buffer.fill('#');
        std::uint64_t sender = 0;
        const std::int32_t size = reader.GetLobbyChatEntry(lobby, id, &sender, buffer.data(), capacity, nullptr);
        return std::string(buffer.data(), std::max(0, size)) + "|" + std::string(buffer.data() + std::max(0, size), 2);
    };
    // 70 entries: ids 0..69, of which the last 64 (6..69) are kept.
    EXPECT_EQ(read(5, 16), "|##");
    EXPECT_EQ(read(6, 16), "m6|##");
    EXPECT_EQ(read(69, 16), "m69|##");
    EXPECT_EQ(read(70, 16), "|##");
    EXPECT_EQ(read(-1, 16), "|##");
    // Never more than the caller's length.
    EXPECT_EQ(read(69, 2), "m6|##");
    EXPECT_EQ(read(69, 0), "|##");
}

// What the members say once the service let another in is the entrant's
// to read, though it comes to the entrant's link before its game thread
// was told of the entry.
TEST(HubLobbyTest, AnEntrantReadsWhatWasSaidBetweenTheJoinAnswerAndItsDelivery)
{
    HubLobbyWorld world(3);
    LobbyScript script(world);
    const std::uint64_t lobby = script.Create(0, 3, 0);
    script.Join(1, lobby);
    Client& entrant = world.At(2);
    std::vector<std::string> read;
    ClientCallback<LobbyChatMsg_t> onChat(entrant.Callbacks(), [&](const LobbyChatMsg_t& message) {
        std::array<char, 16> text{};
        const std::int32_t size = entrant.Matchmaking().GetLobbyChatEntry(
            lobby, static_cast<std::int32_t>(message.m_iChatID), nullptr, text.data(), 16, nullptr);
        read.emplace_back(text.data(), static_cast<std::size_t>(std::max(0, size)));
    });
    ClientCallResult<LobbyEnter_t> entry(entrant.Callbacks());
    std::optional<std::uint32_t> response;
    entry.Set(entrant.Matchmaking().JoinLobby(lobby),
              [&](const LobbyEnter_t& record, bool) { response = record.m_EChatRoomEnterResponse; });
    // The link's thread hears the answer and then the members; the game
    // thread pumps only after both.
    for (int poll = 0; poll < 4; ++poll) entrant.Matchmaking().Poll();
    ASSERT_TRUE(world.At(0).Matchmaking().SendLobbyChatMsg(lobby, "welcome", 7));
    ASSERT_TRUE(world.At(1).Matchmaking().SendLobbyChatMsg(lobby, "hi", 2));
    for (int poll = 0; poll < 4; ++poll) entrant.Matchmaking().Poll();
    EXPECT_FALSE(response);
    world.Pump();
    EXPECT_EQ(response, 1u);
    EXPECT_EQ(read, (std::vector<std::string>{"welcome", "hi"}));
}

// Lobby updates reach a client in the order the service sent them, even
// while several threads poll its lobby link at once.
TEST(HubLobbyTest, ThreadsPollingOneClientAtOnceKeepTheServicesOrder)
{
    HubLobbyWorld world(2);
    LobbyScript script(world);
    const std::uint64_t lobby = script.Create(0, 2, 0);
    script.Join(1, lobby);

    ClientMatchmaking& reader = world.At(1).Matchmaking();
    std::vector<std::string> read;
    ClientCallback<LobbyChatMsg_t> onChat(world.At(1).Callbacks(), [&](const LobbyChatMsg_t& message) {
        std::array<char, 16> text{};
        const std::int32_t size =
            reader.GetLobbyChatEntry(lobby, static_cast<std::int32_t>(message.m_iChatID), nullptr, text.data(), 16, nullptr);
        read.emplace_back(text.data(), static_cast<std::size_t>(std::max(0, size)));
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> network;
    for (int t = 0; t < 3; ++t) {
        network.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire)) reader.Poll();
        });
    }
    // Each entry is read at the pump after its send, well before the 64
    // entries a client keeps have passed.
    constexpr int kMessages = 3000;
    std::vector<std::string> sent;
    for (int i = 0; i < kMessages; ++i) {
        sent.push_back("m" + std::to_string(i));
        ASSERT_TRUE(world.At(0).Matchmaking().SendLobbyChatMsg(lobby, sent.back().data(),
                                                              static_cast<std::int32_t>(sent.back().size())));
        if (i % 4 == 3) world.Pump();
    }
    for (int round = 0; round < 1000 && read.size() < sent.size(); ++round) world.Pump();
    stop.store(true, std::memory_order_release);
    for (std::thread& thread : network) thread.join();
    EXPECT_EQ(read, sent);
}

// The setter holds its own latest value throughout; the other member takes
// the service's value when it is delivered.
TEST(HubLobbyTest, ASetShowsAtOnceAndTheOthersTakeTheServicesValueOnDelivery)
{
    HubLobbyWorld world(2);
    LobbyScript script(world);
    const std::uint64_t lobby = script.Create(0, 2, 0);
    script.Join(1, lobby);
    world.Hub().SetLobbyDelayMs(world.Id(0), 100);

    std::vector<std::string> seen;
    ClientCallback<LobbyDataUpdate_t> onData(world.At(0).Callbacks(), [&](const LobbyDataUpdate_t&) {
        seen.push_back(world.At(0).Matchmaking().GetLobbyData(lobby, "k"));
    });
    ASSERT_TRUE(world.At(0).Matchmaking().SetLobbyData(lobby, "k", "1"));
    ASSERT_TRUE(world.At(0).Matchmaking().SetLobbyData(lobby, "k", "2"));
    EXPECT_EQ(world.At(0).Matchmaking().GetLobbyData(lobby, "k"), "2");
    world.Pump();
    EXPECT_EQ(world.At(1).Matchmaking().GetLobbyData(lobby, "k"), "");

    world.Hub().AdvanceMs(100); // the sets reach the service
    world.Pump();
    EXPECT_EQ(world.At(1).Matchmaking().GetLobbyData(lobby, "k"), "2");
    EXPECT_TRUE(seen.empty());
    world.Hub().AdvanceMs(100); // the updates reach the setter
    world.Pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "2"}));
}

TEST(HubLobbyTest, LosingTheServiceFailsWhatIsPendingAndLogsOff)
{
    HubLobbyWorld world(2);
    world.Hub().SetLobbyDelayMs(world.Id(0), 100);
    Client& client = world.At(0);
    std::optional<LobbyCreated_t> created;
    std::optional<bool> listFailed;
    ClientCallResult<LobbyCreated_t> onCreated(client.Callbacks());
    ClientCallResult<LobbyMatchList_t> onList(client.Callbacks());
    onCreated.Set(client.Matchmaking().CreateLobby(2, 0), [&](const LobbyCreated_t& r, bool) { created = r; });
    onList.Set(client.Matchmaking().RequestLobbyList(), [&](const LobbyMatchList_t&, bool io) { listFailed = io; });

    world.Hub().SetLoggedOn(world.Id(0), false);
    world.Hub().AdvanceMs(100);
    world.Pump();
    EXPECT_FALSE(client.User().BLoggedOn());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->m_eResult, 16);
    ASSERT_TRUE(listFailed);
    EXPECT_TRUE(*listFailed);
}

TEST(HubLobbyTest, SigningInAgainAfterALossStartsWithNoLobbies)
{
    HubLobbyWorld world(2);
    LobbyScript script(world);
    const std::uint64_t lobby = script.Create(0, 2, 0);
    script.Join(1, lobby);
    world.Disconnect(1);
    world.Pump();
    script.NoteView(1, lobby);
    world.Hub().SetLoggedOn(world.Id(1), true);
    world.Pump();
    EXPECT_TRUE(world.At(1).User().BLoggedOn());
    script.NoteView(1, lobby);
    script.Join(1, lobby);
    EXPECT_EQ(SplitByClient(script.Log(), 2)[1], (std::vector<std::string>{
                                                     "c1: entered L0 response 1",
                                                     "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                                                     "c1: member L0 c0 0x4 owner c1 members 1",
                                                     "c1: view L0 members c1 (1) owner c1 limit 9",
                                                     "c1: view L0 members (0) owner none limit 0",
                                                     "c1: entered L0 response 1",
                                                     "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                                                 }));
}

TEST(HubLobbyTest, CallsWithoutAnAnswerInTenSecondsFail)
{
    HubLobbyWorld world(1);
    world.Hub().SetLobbyDelayMs(world.Id(0), 20000);
    Client& client = world.At(0);
    std::optional<LobbyCreated_t> created;
    std::optional<bool> joinFailed;
    std::vector<std::uint8_t> dataAnswers;
    ClientCallResult<LobbyCreated_t> onCreated(client.Callbacks());
    ClientCallResult<LobbyEnter_t> onEnter(client.Callbacks());
    ClientCallback<LobbyDataUpdate_t> onData(client.Callbacks(),
                                             [&](const LobbyDataUpdate_t& r) { dataAnswers.push_back(r.m_bSuccess); });
    onCreated.Set(client.Matchmaking().CreateLobby(2, 0), [&](const LobbyCreated_t& r, bool) { created = r; });
    onEnter.Set(client.Matchmaking().JoinLobby(MakeLobbyId(7)), [&](const LobbyEnter_t&, bool io) { joinFailed = io; });
    client.Matchmaking().RequestLobbyData(MakeLobbyId(7));

    world.Hub().AdvanceMs(9999);
    world.Pump();
    EXPECT_FALSE(created);
    world.Hub().AdvanceMs(1);
    world.Pump();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->m_eResult, 16);
    ASSERT_TRUE(joinFailed);
    EXPECT_TRUE(*joinFailed);
    EXPECT_EQ(dataAnswers, (std::vector<std::uint8_t>{0}));
}

TEST(HubLobbyTest, TheInviteDialogWritesTheConnectLine)
{
    HubLobbyWorld world(1);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(world.At(0).Friends().ActivateGameOverlayInviteDialog(MakeLobbyId(42)));
    EXPECT_FALSE(world.At(0).Friends().ActivateGameOverlayInviteDialog(MakeUserId(42)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "+connect_lobby " + std::to_string(MakeLobbyId(42)) + "\n");
}

TEST(HubLobbyTest, AClientWithoutALinkFailsItsCallsAndRemembersDataRequests)
{
    Client client;
    std::optional<LobbyCreated_t> created;
    std::vector<std::int32_t> verdicts;
    ClientCallResult<LobbyCreated_t> onCreated(client.Callbacks());
    ClientCallback<ValidateAuthTicketResponse_t> onVerdict(
        client.Callbacks(),
        [&](const ValidateAuthTicketResponse_t& r) { verdicts.push_back(r.m_eAuthSessionResponse); });
    onCreated.Set(client.Matchmaking().CreateLobby(2, 0), [&](const LobbyCreated_t& r, bool) { created = r; });
    std::array<std::uint8_t, 64> ticket{};
    EXPECT_EQ(client.User().BeginAuthSession(ticket.data(), 64, MakeUserId(2)), 0);
    EXPECT_TRUE(client.Matchmaking().RequestLobbyData(MakeLobbyId(3)));
    client.RunCallbacks();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->m_eResult, 16);
    EXPECT_EQ(verdicts, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(client.Matchmaking().GetRequestedLobbiesForTesting(), (std::vector<std::uint64_t>{MakeLobbyId(3)}));
    EXPECT_FALSE(client.Friends().HasFriend(MakeUserId(2), 0x14));
}

} // namespace
} // namespace middleware::client::test
