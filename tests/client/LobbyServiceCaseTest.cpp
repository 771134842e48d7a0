#include "LobbyServiceFixture.h"

#include "tests/client/LobbyCases.h"
#include "tests/client/LobbyWorld.h"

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
    explicit ServiceLobbyWorld(int clients)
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

private:
    std::uint64_t Id(int index) { return At(index).User().GetSteamID(); }

    RunningService m_Service;
    std::vector<std::unique_ptr<TemporaryFolder>> m_Folders;
    std::vector<LobbyConnection*> m_Links;
    std::vector<std::unique_ptr<Client>> m_Clients;
};

class LobbyServiceCaseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LobbyServiceCaseTest, RunsOnTarnLobby)
{
    const LobbyCase& lobbyCase = GetLobbyCases().at(GetParam());
    ServiceLobbyWorld world(lobbyCase.m_Clients);
    RunLobbyCase(world, lobbyCase);
}

INSTANTIATE_TEST_SUITE_P(Table, LobbyServiceCaseTest, ::testing::Range<std::size_t>(0, GetLobbyCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(GetLobbyCases().at(info.param).m_Name);
                         });

} // namespace
} // namespace middleware::client::test
