#pragma once

// A player-match lobby of match layers on an in-process hub, for the tests
// of the lobby chat and of watching: members "member<k>" (k + 1 is the k-th
// to enter), each with its own client, online play account and match layer,
// stepped frame by frame with the hub's deliveries between the frames, and
// the lobby chat entries another copy of the game would write.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OnlinePlayStatistics.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application::lobby_hub_test {

using middleware::client::Client;

inline RoomOption Room(std::int32_t matchingType, std::int32_t people)
{
    RoomOption option;
    option.m_MatchingType = matchingType;
    option.m_RoomName = "room";
    option.m_RoundTime = 2;
    option.m_PeopleCapacity = people;
    option.m_PeopleNumber = 1;
    return option;
}

// A lobby chat entry as another copy of the game writes it.
inline std::vector<std::uint8_t> Chat(std::uint8_t type, std::size_t size, std::uint64_t sender,
                                      std::uint64_t receiver, std::array<std::uint8_t, 2> pair = {},
                                      std::int32_t value = 0)
{
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), "STEAM", 5);
    bytes[8] = type;
    bytes[12] = static_cast<std::uint8_t>(size);
    bytes[13] = static_cast<std::uint8_t>(size >> 8);
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[20 + i] = static_cast<std::uint8_t>(sender >> (8 * i));
        bytes[28 + i] = static_cast<std::uint8_t>(receiver >> (8 * i));
    }
    bytes[36] = type;
    bytes[38] = pair[0];
    bytes[39] = pair[1];
    for (std::size_t i = 0; i < 4 && size >= 44; ++i) {
        bytes[40 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

// Hub clients "member<k>", logged on, each with a match layer on an online
// play account; member k + 1 is the k-th to enter the lobby.
class LobbyHub {
public:
    struct Member {
        std::unique_ptr<Client> m_Client;
        OnlinePlayStatistics m_Statistics;
        std::unique_ptr<OnlinePlayAccountImpl> m_Account;
        // The stack of its spectator sessions when it has one of its own.
        std::unique_ptr<OskContext> m_Stack;
        std::unique_ptr<OnlineMatchingImpl> m_Layer;
    };

    // `count` members; the first creates a room of `option`, the others
    // enter it.
    // With `ownStacks` each member's spectator sessions are on a stack of
    // its own client instead of the program's.
    LobbyHub(int count, const RoomOption& option, bool ownStacks = false) : m_FlgOwnStacks(ownStacks)
    {
        SteamFriendInvite::GetInstance().SetInvitedLobbyId(0);
        for (int k = 0; k < count; ++k) Add();
        Layer(0).DoCreateRoom(option);
        Settle(0);
        m_Lobby = Layer(0).GetLobbyId();
        for (int k = 1; k < count; ++k) {
            SteamFriendInvite::GetInstance().SetInvitedLobbyId(m_Lobby);
            Layer(k).DoJoinInvitedRoom();
            Settle(k);
        }
        Frames();
    }
    ~LobbyHub()
    {
        for (auto& member : m_Members) member->m_Layer.reset();
        m_Members.clear();
        SteamFriendInvite::GetInstance().SetInvitedLobbyId(0);
    }
    LobbyHub(const LobbyHub&) = delete;
    LobbyHub& operator=(const LobbyHub&) = delete;

    void Pump()
    {
        for (int round = 0; round < 6; ++round) {
            for (const auto& member : m_Members) member->m_Client->RunCallbacks();
        }
    }

    // Every layer's frame step, `count` times, with the hub's deliveries
    // between them.
    void Frames(int count = 4)
    {
        for (int frame = 0; frame < count; ++frame) {
            for (const auto& member : m_Members) member->m_Layer->OnRendererEvent(Renderer::kHookEndOfFrame);
            Pump();
        }
    }

    // A further member, who has not entered the lobby; its k.
    int AddOutsider()
    {
        Add();
        return static_cast<int>(m_Members.size()) - 1;
    }

    // Member k sends a raw entry to the lobby.
    void SendRaw(int k, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_TRUE(ClientOf(k).Matchmaking().SendLobbyChatMsg(m_Lobby, bytes.data(),
                                                               static_cast<std::int32_t>(bytes.size())));
        Pump();
    }

    OnlineMatchingImpl& Layer(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Layer; }
    // Member k's own stack; null without one.
    OskContext* StackOf(int k) { return m_Members.at(static_cast<std::size_t>(k))->m_Stack.get(); }
    OnlineMatchingMemberTable& Members(int k) { return Layer(k).MembersForTesting(); }
    Client& ClientOf(int k) { return *m_Members.at(static_cast<std::size_t>(k))->m_Client; }
    std::uint64_t Id(int k) { return ClientOf(k).User().GetSteamID(); }
    std::uint64_t Lobby() const { return m_Lobby; }
    middleware::client::ClientHub& Hub() { return m_Hub; }

private:
    void Add()
    {
        const int k = static_cast<int>(m_Members.size());
        const std::uint64_t id = middleware::client::MakeUserId(static_cast<std::uint32_t>(700 + k));
        auto member = std::make_unique<Member>();
        member->m_Client = std::make_unique<Client>(m_Hub.CreateTransport(id, "member" + std::to_string(k)));
        member->m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
        m_Hub.SetLoggedOn(id, true);
        member->m_Client->Init();
        member->m_Account = std::make_unique<OnlinePlayAccountImpl>(*member->m_Client, member->m_Statistics, false);
        member->m_Account->SetAccountForTesting(OnlinePlayAccount::kStatusOnline, "member" + std::to_string(k));
        OnlineMatchingImpl::Wiring wiring;
        wiring.m_Client = member->m_Client.get();
        wiring.m_Account = member->m_Account.get();
        if (m_FlgOwnStacks) {
            member->m_Stack = std::make_unique<OskContext>(*member->m_Client);
            wiring.m_Stack = member->m_Stack.get();
        }
        member->m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
        m_Members.push_back(std::move(member));
        Pump();
    }

    void Settle(int k)
    {
        for (int frame = 0; frame < 100 && (frame == 0 || Layer(k).IsBusy()); ++frame) {
            Layer(k).OnRendererEvent(Renderer::kHookEndOfFrame);
            Pump();
        }
        Pump();
    }

    // The layers' timers stand still: no refresh measures pings meanwhile.
    tarn_test::ManualOnlineClock m_Clock;
    tarn_test::ScopedTarnHome m_Home;
    middleware::client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Member>> m_Members;
    std::uint64_t m_Lobby = 0;
    bool m_FlgOwnStacks = false;
};

inline std::size_t CountLines(const tarn_test::CapturingLog& log, const std::string& text)
{
    const std::vector<std::string> lines = log.GetLines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

} // namespace application::lobby_hub_test
