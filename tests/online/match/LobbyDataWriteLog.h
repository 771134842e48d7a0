#pragma once

// A lobby link that passes every call on to another and notes the lobby
// data keys written through it, in the order they were written. A client
// shows its own writes at once, so its data callbacks cannot tell that
// order: several writes in one frame come out as one change.

#include "middleware/client/LobbyLink.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace application {

class LobbyDataWriteLog final : public middleware::client::LobbyLink {
public:
    explicit LobbyDataWriteLog(std::unique_ptr<middleware::client::LobbyLink> link) : m_Link(std::move(link)) {}

    // The keys written so far; a key written twice appears twice.
    std::vector<std::string> Keys() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Keys;
    }

    void SetLobbyData(std::uint64_t lobbyId, const std::string& key, const std::string& value) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Keys.push_back(key);
        }
        m_Link->SetLobbyData(lobbyId, key, value);
    }

    void Attach(middleware::client::LobbyLinkEvents* events) override { m_Link->Attach(events); }
    void CreateLobby(std::uint64_t call, std::int32_t type, std::int32_t capacity) override
    {
        m_Link->CreateLobby(call, type, capacity);
    }
    void JoinLobby(std::uint64_t call, std::uint64_t lobbyId) override { m_Link->JoinLobby(call, lobbyId); }
    void SearchLobbies(std::uint64_t call, const middleware::client::lobby::LobbySearch& search) override
    {
        m_Link->SearchLobbies(call, search);
    }
    void RequestLobbyData(std::uint64_t call, std::uint64_t lobbyId) override
    {
        m_Link->RequestLobbyData(call, lobbyId);
    }
    void LeaveLobby(std::uint64_t lobbyId) override { m_Link->LeaveLobby(lobbyId); }
    void SetMemberData(std::uint64_t lobbyId, const std::string& key, const std::string& value) override
    {
        m_Link->SetMemberData(lobbyId, key, value);
    }
    void SendChat(std::uint64_t lobbyId, const std::vector<std::uint8_t>& entry) override
    {
        m_Link->SendChat(lobbyId, entry);
    }
    void RegisterTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t target) override
    {
        m_Link->RegisterTicket(ticket, target);
    }
    void CancelTicket(const std::vector<std::uint8_t>& ticket) override { m_Link->CancelTicket(ticket); }
    void CheckTicket(const std::vector<std::uint8_t>& ticket, std::uint64_t claimedOwner) override
    {
        m_Link->CheckTicket(ticket, claimedOwner);
    }
    void AttachUserStats(middleware::client::UserStatsLinkEvents* events) override
    {
        m_Link->AttachUserStats(events);
    }
    void RequestUserStats(std::uint64_t call, middleware::client::UserStatsRequest request) override
    {
        m_Link->RequestUserStats(call, std::move(request));
    }
    std::optional<std::int64_t> GetRoundTripMs() const override { return m_Link->GetRoundTripMs(); }
    std::optional<std::uint32_t> GetServerRealTime() const override { return m_Link->GetServerRealTime(); }
    std::int64_t NowMs() const override { return m_Link->NowMs(); }
    void Poll() override { m_Link->Poll(); }

private:
    std::unique_ptr<middleware::client::LobbyLink> m_Link;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Keys;
};

} // namespace application
