#include "middleware/client/ClientHub.h"

#include <algorithm>

namespace middleware::client {

void ClientHub::SetServerTime(std::uint32_t seconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_StartSeconds = static_cast<std::int64_t>(seconds) - NowMs() / 1000;
}

void ClientHub::ActivateOverlay(std::uint64_t id, bool active)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DeliverUserStatsLocked(id, [active](UserStatsLinkEvents& events) { events.OnOverlayActivated(active); });
}

void ClientHub::AttachUserStats(std::uint64_t id, UserStatsLinkEvents* events)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_LobbyUsers.find(id);
    if (found == m_LobbyUsers.end()) return;
    found->second.m_StatsEvents = events;
    if (!events) {
        std::erase_if(found->second.m_Inbox, [](const LobbyDelivery& d) { return bool(d.m_DeliverStats); });
    }
}

// Runs after the user's delay like every lobby request; a user no longer
// signed in by then gets an empty answer.
void ClientHub::RequestUserStats(std::uint64_t id, std::uint64_t call, UserStatsRequest request)
{
    RequestLobby(id, [this, id, call, request = std::move(request)] {
        std::optional<UserStatsAnswer> answer;
        if (m_Lobbies.IsSignedIn(id)) answer = RunUserStatsLocked(id, request);
        DeliverUserStatsLocked(id, [call, answer = std::move(answer)](UserStatsLinkEvents& events) {
            events.OnUserStatsAnswer(call, answer);
        });
    });
}

std::optional<UserStatsAnswer> ClientHub::RunUserStatsLocked(std::uint64_t /*id*/, const UserStatsRequest& /*request*/)
{
    return std::nullopt;
}

} // namespace middleware::client
