#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace middleware::client {

// Lobby search, data and membership.
class ClientMatchmaking {
public:
    // Asks for the data of a lobby; the answer arrives later as a callback.
    // Offline no answer comes; the request is accepted and remembered.
    bool RequestLobbyData(std::uint64_t lobbyId);

    std::vector<std::uint64_t> GetRequestedLobbiesForTesting() const;

private:
    mutable std::mutex m_Mutex;
    std::vector<std::uint64_t> m_RequestedLobbies;
};

} // namespace middleware::client
