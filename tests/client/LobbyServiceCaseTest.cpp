#include "LobbyServiceFixture.h"

#include "tests/client/LobbyCases.h"
#include "tests/client/LobbyWorld.h"

#include "middleware/client/ClientCallback.h"
#include "middleware/client/lobby/store/PostgresLobbyStore.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"
#include "middleware/client/MatchmakingRecords.h"

#include <array>
#include <cstdlib>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

// Clients signed in over TCP to one lobby service (tarn_lobby's service,
// in this process on a free loopback port), each with its own user folder.
class ServiceLobbyWorld final : public LobbyWorld {
public:
    explicit ServiceLobbyWorld(int clients, std::shared_ptr<lobby::LobbyStore> store = {})
        : m_Service(0, kLoopback, std::move(store))
    {
        for (int i = 0; i < clients; ++i) {
            m_Folders.push_back(std::make_unique<TemporaryFolder>());
            LobbyConnection::Settings settings;
            settings.m_Service = m_Service.Endpoint();
            settings.m_UserFolder = m_Folders.back()->Path();
            settings.m_PersonaName = "player" + std::to_string(i);
            auto link = std::make_unique<LobbyConnection>(std::move(settings));
            m_Links.push_back(link.get());
            auto client = std::make_unique<Client>();
            client->SetLobbyLink(std::move(link));
            m_Clients.push_back(std::move(client));
        }
        for (int i = 0; i < clients; ++i) {
            WaitFor([&] { return m_Links[static_cast<std::size_t>(i)]->IsSignedIn(); });
        }
        Pump();
    }
    ~ServiceLobbyWorld() override { m_Clients.clear(); }

    const char* Name() const override { return "tarn_lobby"; }
    int Size() const override { return static_cast<int>(m_Clients.size()); }
    Client& At(int index) override { return *m_Clients.at(static_cast<std::size_t>(index)); }

    // A round trip of every link to the service handles every request sent
    // before it; a second round trip brings in every event those requests
    // made; then the pumps deliver them. Handlers may ask more, so a few
    // rounds.
    void Pump() override
    {
        for (int round = 0; round < 3; ++round) {
            for (int pass = 0; pass < 2; ++pass) {
                for (LobbyConnection* link : m_Links) link->ResolvePeer(0);
            }
            for (const auto& client : m_Clients) client->RunCallbacks();
        }
    }
    void MakeFriends(int a, int b) override
    {
        m_Service.Service().ChangeFriendship(Id(a), Id(b), true);
    }
    void Disconnect(int index) override
    {
        m_Service.Service().DropConnectionForTesting(Id(index));
        WaitFor([&] { return !m_Links.at(static_cast<std::size_t>(index))->IsSignedIn(); });
    }
    // Stops the service: every link loses it.
    void StopService()
    {
        m_Service.Stop();
        for (LobbyConnection* link : m_Links) WaitFor([&] { return !link->IsSignedIn(); });
    }

    std::uint64_t Id(int index) { return At(index).User().GetSteamID(); }

private:
    RunningService m_Service;
    std::vector<std::unique_ptr<TemporaryFolder>> m_Folders;
    std::vector<LobbyConnection*> m_Links;
    std::vector<std::unique_ptr<Client>> m_Clients;
};

// The service's database: accounts and friendships go through it, so the
// cases run on each store the service opens.
enum class StoreKind { Memory, Sqlite, Postgres };

class LobbyServiceCaseTest : public ::testing::TestWithParam<std::tuple<StoreKind, std::size_t>> {};

TEST_P(LobbyServiceCaseTest, RunsOnTarnLobby)
{
    const auto [kind, index] = GetParam();
    const LobbyCase& lobbyCase = GetLobbyCases().at(index);
    TemporaryFolder folder;
    std::shared_ptr<lobby::LobbyStore> store;
    std::string error;
    if (kind == StoreKind::Sqlite) {
        store = lobby::SqliteLobbyStore::Open((folder.Path() / "lobby.sqlite3").string(), error);
    } else if (kind == StoreKind::Postgres) {
        const char* server = std::getenv("TARN_TEST_POSTGRES");
        if (!server || !*server) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") {
                FAIL() << "TARN_TEST_POSTGRES is not set (scripts/test starts scripts/postgres-test)";
            }
            GTEST_SKIP() << "TARN_TEST_POSTGRES is not set (scripts/test starts scripts/postgres-test)";
        }
        store = lobby::PostgresLobbyStore::Open(server, error);
    }
    if (kind != StoreKind::Memory) {
        ASSERT_TRUE(store) << error;
    }
    ServiceLobbyWorld world(lobbyCase.m_Clients, std::move(store));
    RunLobbyCase(world, lobbyCase);
}

std::string NameCase(const ::testing::TestParamInfo<std::tuple<StoreKind, std::size_t>>& info)
{
    static const char* const kStores[] = {"Memory", "Sqlite", "Postgres"};
    return std::string(kStores[static_cast<int>(std::get<0>(info.param))]) + "_" +
           GetLobbyCases().at(std::get<1>(info.param)).m_Name;
}

INSTANTIATE_TEST_SUITE_P(Table, LobbyServiceCaseTest,
                         ::testing::Combine(::testing::Values(StoreKind::Memory, StoreKind::Sqlite,
                                                              StoreKind::Postgres),
                                            ::testing::Range<std::size_t>(0, GetLobbyCases().size())),
                         NameCase);

// Auth tickets checked by the service over TCP: c0 owns the ticket, c1
// checks it, c2 is a third user.
TEST(ServiceAuthTicketTest, Verdicts)
{
    struct Case {
        const char* name;
        bool forThird;      // the ticket is meant for c2
        bool cancel;
        bool claimThird;    // c1 claims the ticket is c2's
        bool ownerLost;     // the owner's connection is lost before the check
        bool unregistered;  // c1 checks bytes nobody registered, and the service stops meanwhile
        std::int32_t expected;
    };
    const Case cases[] = {
        {"valid", false, false, false, false, false, 0},
        {"cancelled", false, true, false, false, false, 6},
        {"claimed by another user", false, false, true, false, false, 7},
        {"meant for another", true, false, false, false, false, 7},
        {"owner signed out", false, false, false, true, false, 1},
        {"service stopped mid-check", false, false, false, false, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceLobbyWorld world(3);
        std::vector<std::pair<std::uint64_t, std::int32_t>> verdicts;
        ClientCallback<ValidateAuthTicketResponse_t> onVerdict(
            world.At(1).Callbacks(), [&](const ValidateAuthTicketResponse_t& response) {
                verdicts.push_back({response.m_SteamID, response.m_eAuthSessionResponse});
            });

        std::array<std::uint8_t, 1024> ticket{};
        std::uint32_t length = 64;
        const NetworkingIdentity target = NetworkingIdentity::FromSteamId(world.Id(c.forThird ? 2 : 1));
        if (c.unregistered) {
            ticket.fill(0x42);
        } else {
            const std::uint32_t handle = world.At(0).User().GetAuthSessionTicket(
                ticket.data(), static_cast<std::int32_t>(ticket.size()), &length, &target);
            ASSERT_NE(handle, 0u);
            if (c.cancel) world.At(0).User().CancelAuthTicket(handle);
        }
        world.Pump();
        if (c.ownerLost) world.Disconnect(0);

        const std::uint64_t claimed = world.Id(c.claimThird ? 2 : 0);
        EXPECT_EQ(world.At(1).User().BeginAuthSession(ticket.data(), static_cast<std::int32_t>(length), claimed), 0);
        if (c.unregistered) {
            world.At(1).RunCallbacks();
            world.StopService();
            world.At(1).RunCallbacks();
        } else {
            world.Pump();
        }
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].first, claimed);
        EXPECT_EQ(verdicts[0].second, c.expected);
    }
}

} // namespace
} // namespace middleware::client::test
