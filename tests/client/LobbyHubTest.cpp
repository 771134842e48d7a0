#include "tests/client/LobbyCases.h"
#include "tests/client/LobbyWorld.h"

#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientHub.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

// Clients of one in-process hub, all logged on.
class HubLobbyWorld final : public LobbyWorld {
public:
    explicit HubLobbyWorld(int clients)
    {
        for (int i = 0; i < clients; ++i) {
            const std::uint64_t id = MakeUserId(static_cast<std::uint32_t>(100 + i));
            auto client = std::make_unique<Client>(m_Hub.CreateTransport(id, "player" + std::to_string(i)));
            client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
            m_Hub.SetLoggedOn(id, true);
            m_Clients.push_back(std::move(client));
        }
        Pump();
    }
    // The clients go before the hub they are on.
    ~HubLobbyWorld() override { m_Clients.clear(); }

    const char* Name() const override { return "hub"; }
    int Size() const override { return static_cast<int>(m_Clients.size()); }
    Client& At(int index) override { return *m_Clients.at(static_cast<std::size_t>(index)); }

    // Requests run at any client's poll and their consequences are delivered
    // at the next; a few rounds settle every chain a script starts.
    void Pump() override
    {
        for (int round = 0; round < 4; ++round) {
            for (const auto& client : m_Clients) client->RunCallbacks();
        }
    }
    void MakeFriends(int a, int b) override { m_Hub.MakeFriends(Id(a), Id(b)); }
    void Disconnect(int index) override { m_Hub.SetLoggedOn(Id(index), false); }

    ClientHub& Hub() { return m_Hub; }
    std::uint64_t Id(int index) { return At(index).User().GetSteamID(); }

private:
    ClientHub m_Hub;
    std::vector<std::unique_ptr<Client>> m_Clients;
};

class LobbyCaseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LobbyCaseTest, RunsOnTheHub)
{
    const LobbyCase& lobbyCase = GetLobbyCases().at(GetParam());
    HubLobbyWorld world(lobbyCase.m_Clients);
    LobbyScript script(world);
    lobbyCase.m_Run(script);
    const auto seen = SplitByClient(script.Log(), lobbyCase.m_Clients);
    const auto expected = SplitByClient(lobbyCase.m_Expected, lobbyCase.m_Clients);
    for (int c = 0; c < lobbyCase.m_Clients; ++c) {
        EXPECT_EQ(seen[static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(c)])
            << lobbyCase.m_Name << ", client c" << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LobbyCaseTest, ::testing::Range<std::size_t>(0, GetLobbyCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(GetLobbyCases().at(info.param).m_Name);
                         });

} // namespace
} // namespace middleware::client::test
