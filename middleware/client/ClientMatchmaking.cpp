#include "middleware/client/ClientMatchmaking.h"

namespace middleware::client {

bool ClientMatchmaking::RequestLobbyData(std::uint64_t lobbyId)
{
    std::lock_guard lock(m_Mutex);
    m_RequestedLobbies.push_back(lobbyId);
    return true;
}

std::vector<std::uint64_t> ClientMatchmaking::GetRequestedLobbiesForTesting() const
{
    std::lock_guard lock(m_Mutex);
    return m_RequestedLobbies;
}

} // namespace middleware::client
