#pragma once

// The match commands of online_peer's "rooms" mode: the peer road of a room
// (connection, ticket, member records, game player data, game sync, stop)
// driven through the match layer, with waits for the states it reaches.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace application {
class OnlineMatchingImpl;
}
namespace middleware::client {
class Client;
}

namespace online_peer {

class RoomMatchCommands {
public:
    RoomMatchCommands(middleware::client::Client& client, application::OnlineMatchingImpl& layer);
    ~RoomMatchCommands();
    RoomMatchCommands(const RoomMatchCommands&) = delete;
    RoomMatchCommands& operator=(const RoomMatchCommands&) = delete;

    // Runs `command` (the rest of the line in `words`); false for a command
    // it does not know.
    bool Command(const std::string& command, std::istringstream& words, const std::string& line);
    // An "await" is waiting for its state.
    bool IsWaiting() const;
    // Once a frame after the layer's step: follows the rollback session's
    // state and answers the waiting "await".
    void EndOfFrame();

private:
    class Detail;
    std::unique_ptr<Detail> m_Detail;
};

} // namespace online_peer
