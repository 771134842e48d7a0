#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/OnlineMatching.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"

namespace tarn_test {

// A room of the match layer on an in-process hub: the hub's clients (all
// logged on, member k named "member<k>" unless given names) in one lobby
// that client 0 created, and a match layer on one of them. The lobby work
// of entry is not the layer's yet, so EnterLayer fills the layer's room as
// entry does: the lobby id, the member slots in the lobby's order with
// their ids, the member records (name, play record, present, net level not
// measured, lobby status 3) and status entries (present, self, owner), the
// local member number, the member count and the room's option. The layer
// is then in the room on its hub client; the other clients play the other
// members.
class HubFixtureRoom {
public:
    using Client = middleware::client::Client;
    using OnlineMatchingImpl = application::OnlineMatchingImpl;

    struct Options {
        int m_MemberCount = 2;
        // The member the layer plays (0 is the lobby's owner).
        int m_LocalIndex = 0;
        // The room's option; its capacity decides the lobby's seats.
        application::RoomOption m_Option = RoomOption();
        std::vector<std::string> m_Names;
        // The rollback session and room socket the layer's procedures and
        // messages see, and the replay-store source; null: the program's.
        application::OnlineRoomSession* m_RoomSession = nullptr;
        application::WatchGameReplaySource* m_ReplaySource = nullptr;
    };

    static application::RoomOption RoomOption(std::int32_t matchingType = 1, std::int32_t capacity = 7)
    {
        application::RoomOption option;
        option.m_MatchingType = matchingType;
        option.m_PeopleCapacity = capacity;
        option.m_RoomName = "fixture";
        return option;
    }

    explicit HubFixtureRoom(const Options& options) : m_Options(options)
    {
        for (int k = 0; k < options.m_MemberCount; ++k) {
            const std::uint64_t id = middleware::client::MakeUserId(static_cast<std::uint32_t>(500 + k));
            const std::string name = static_cast<std::size_t>(k) < options.m_Names.size()
                                         ? options.m_Names[static_cast<std::size_t>(k)]
                                         : "member" + std::to_string(k);
            auto client = std::make_unique<Client>(m_Hub.CreateTransport(id, name));
            client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
            m_Hub.SetLoggedOn(id, true);
            m_Clients.push_back(std::move(client));
            m_Records.emplace_back();
        }
        Pump();
        CreateLobby();
        for (int k = 1; k < options.m_MemberCount; ++k) JoinLobby(k);
        OnlineMatchingImpl::Wiring wiring;
        wiring.m_Client = m_Clients[static_cast<std::size_t>(options.m_LocalIndex)].get();
        wiring.m_RoomSession = options.m_RoomSession;
        wiring.m_ReplaySource = options.m_ReplaySource;
        m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
    }
    // The layer and the clients go before the hub they are on.
    ~HubFixtureRoom()
    {
        m_Layer.reset();
        m_Clients.clear();
    }
    HubFixtureRoom(const HubFixtureRoom&) = delete;
    HubFixtureRoom& operator=(const HubFixtureRoom&) = delete;

    // Every client delivers what the hub has for it, a few rounds so that
    // chains of requests settle.
    void Pump()
    {
        for (int round = 0; round < 4; ++round) {
            for (const auto& client : m_Clients) client->RunCallbacks();
        }
    }

    // Fills the layer's room as lobby entry does (the records given in
    // Record(k) go into the member records).
    void EnterLayer()
    {
        OnlineMatchingImpl& layer = *m_Layer;
        middleware::client::ClientCallbacks::ScopedLock lock(LocalClient().Callbacks());
        application::OnlineMatchingRoomState& room = layer.RoomForTesting();
        application::OnlineMatchingMemberTable& members = layer.MembersForTesting();
        room.m_LobbyId = m_LobbyId;
        room.m_RoomOption = m_Options.m_Option;
        room.m_SearchOption = m_Options.m_Option;
        room.m_FlgCreatedHere = m_Options.m_LocalIndex == 0;
        middleware::client::ClientMatchmaking& matchmaking = LocalClient().Matchmaking();
        const std::int32_t count = matchmaking.GetNumLobbyMembers(m_LobbyId);
        const std::uint64_t owner = matchmaking.GetLobbyOwner(m_LobbyId);
        for (std::int32_t slot = 0; slot < count && slot < application::OnlineRoomConstants::kMemberSlotCount;
             ++slot) {
            const std::uint64_t id = matchmaking.GetLobbyMemberByIndex(m_LobbyId, slot);
            const int k = IndexOf(id);
            const auto index = static_cast<std::size_t>(slot);
            members.m_MemberIds[index] = id;
            application::OnlineMemberInfo record;
            record.SetPlayerName(m_Clients[static_cast<std::size_t>(k)]->Friends().GetPersonaName());
            record.m_PlayRecord = m_Records[static_cast<std::size_t>(k)];
            record.m_Present = 1;
            record.m_NetLevel = application::OnlineMemberInfo::kNetLevelNotMeasured;
            record.m_LobbyStatus = application::OnlineMemberStatus::kStatePresent;
            members.m_MemberInfo[index] = record;
            application::OnlineMemberStatus& status = members.m_MemberStatus[index];
            status.m_FlgSelf = k == m_Options.m_LocalIndex ? 1 : 0;
            status.m_FlgOwner = id == owner ? 1 : 0;
            status.m_LobbyState = application::OnlineMemberStatus::kStatePresent;
            if (k == m_Options.m_LocalIndex) members.m_LocalMemberNo = slot + 1;
            if (id == owner) members.m_OwnerSlot = slot;
        }
        members.m_MemberLimit = matchmaking.GetLobbyMemberLimit(m_LobbyId);
        room.m_RoomMemberCount = count;
    }

    OnlineMatchingImpl& Layer() { return *m_Layer; }
    middleware::client::ClientHub& Hub() { return m_Hub; }
    Client& ClientAt(int k) { return *m_Clients.at(static_cast<std::size_t>(k)); }
    Client& LocalClient() { return ClientAt(m_Options.m_LocalIndex); }
    std::uint64_t Id(int k) { return ClientAt(k).User().GetSteamID(); }
    std::uint64_t LobbyId() const { return m_LobbyId; }
    // The play record member k enters with.
    application::OnlinePlayRecord& Record(int k) { return m_Records.at(static_cast<std::size_t>(k)); }
    // The lobby member data of member k as client `reader` sees it.
    std::string MemberData(int reader, int k, const std::string& key)
    {
        return ClientAt(reader).Matchmaking().GetLobbyMemberData(m_LobbyId, Id(k), key);
    }
    std::string LobbyData(int reader, const std::string& key)
    {
        return ClientAt(reader).Matchmaking().GetLobbyData(m_LobbyId, key);
    }

private:
    int IndexOf(std::uint64_t id)
    {
        for (std::size_t k = 0; k < m_Clients.size(); ++k) {
            if (m_Clients[k]->User().GetSteamID() == id) return static_cast<int>(k);
        }
        return 0;
    }

    void CreateLobby()
    {
        using namespace middleware::client;
        ClientCallResult<LobbyCreated_t> result(ClientAt(0).Callbacks());
        std::optional<LobbyCreated_t> created;
        constexpr std::int32_t kPublic = 2;
        const int capacity = m_Options.m_Option.GetCapacity();
        result.Set(ClientAt(0).Matchmaking().CreateLobby(kPublic, capacity == 0 ? 9 : capacity),
                   [&](const LobbyCreated_t& record, bool /*ioFailure*/) { created = record; });
        Pump();
        m_LobbyId = created ? created->m_ulSteamIDLobby : 0;
    }

    void JoinLobby(int k)
    {
        using namespace middleware::client;
        ClientCallResult<LobbyEnter_t> result(ClientAt(k).Callbacks());
        result.Set(ClientAt(k).Matchmaking().JoinLobby(m_LobbyId), [](const LobbyEnter_t&, bool) {});
        Pump();
    }

    Options m_Options;
    middleware::client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Client>> m_Clients;
    std::vector<application::OnlinePlayRecord> m_Records;
    std::unique_ptr<OnlineMatchingImpl> m_Layer;
    std::uint64_t m_LobbyId = 0;
};

} // namespace tarn_test
