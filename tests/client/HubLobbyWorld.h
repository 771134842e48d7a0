#pragma once

#include "tests/client/LobbyWorld.h"

#include "middleware/client/ClientHub.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace middleware::client::test {

// Clients of one in-process hub, all logged on; with a schema the hub keeps
// its statistics, achievements and boards before the first client comes.
class HubLobbyWorld : public LobbyWorld {
public:
    explicit HubLobbyWorld(int clients, const lobby::LobbyStatsSchema* schema = nullptr)
    {
        if (schema != nullptr) m_FlgSchemaTaken = m_Hub.SetStatsSchema(*schema);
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
    bool TookSchema() const { return m_FlgSchemaTaken; }
    std::uint64_t Id(int index) { return At(index).User().GetSteamID(); }

private:
    ClientHub m_Hub;
    bool m_FlgSchemaTaken = false;
    std::vector<std::unique_ptr<Client>> m_Clients;
};

} // namespace middleware::client::test
