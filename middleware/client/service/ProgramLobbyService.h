#pragma once

#include "middleware/client/Client.h"
#include "middleware/client/PeerDirectory.h"

#include <functional>
#include <optional>
#include <string>

namespace middleware::client::service {

// Where the program's client finds its lobby service, from
// TARN_LOBBY_SERVICE: "HOST:PORT" (an IPv4 address or a host name), "off"
// (no service: the client stays signed out), or unset: 127.0.0.1:47650,
// where the program runs the service itself when nothing answers.
struct LobbyServiceChoice {
    bool m_FlgOff = false;
    bool m_FlgEmbedded = false; // unset: the program may start the service
    PeerEndpoint m_Address;
};

// Reads the choice; empty with the fault for a value of another form.
std::optional<LobbyServiceChoice> ReadLobbyServiceChoice(std::string& fault);

// Connects the program's client to the lobby service it chose: a lobby
// connection as its lobby link and, at its first sign-in, an ENet transport
// on any local address whose peers the service's directory names. With no
// service configured, the first program on the machine runs the service
// (its accounts in the user folder's lobby database) on a thread of its own;
// another that loses the race for the address signs in to the winner.
// Answers false, changing nothing, when the choice is "off" or unreadable
// (logged through `warn`).
bool ConnectProgramClient(Client& client, const std::function<void(const std::string&)>& warn);

} // namespace middleware::client::service
