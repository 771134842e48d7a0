#pragma once

// A hostile member of a player-match lobby, for online_peer's "rooms" mode
// (--hostile-member). While two other members play their lobby match, it
// sends them what only their match partner may send: rematch choices of
// every value (38: 2, 1, 0 and last -1, which would clear a receiver's own
// choice too) and the end of a game (41); and lobby chat entries that a
// receiver must refuse: a rematch choice out of range, a close of their
// pair (40, which only a member of the pair may ask of the owner), and
// bytes without a message header. The entries go one every half second
// and a little more, the chat rate the lobby service allows an account for
// good, so that each of them arrives. Every frame it also sends each of
// them a round-trip probe (30) on the peer channel their rooms' sockets
// read, as their partner's messages come.
//
//   hostile A B    ->  hostile started (members A and B are the targets),
//                      then "hostile cycle N" each time a cycle of the
//                      entries above has gone to both
//   hostile-end    ->  the flood starts its cycle again from the beginning
//                      and stops once that whole cycle has gone: "hostile
//                      sent cycles=N chats=C probes=P held=H" (H: sends
//                      the client did not take)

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

class HostileMember {
public:
    HostileMember(middleware::client::Client& client, application::OnlineMatchingImpl& layer);
    ~HostileMember();
    HostileMember(const HostileMember&) = delete;
    HostileMember& operator=(const HostileMember&) = delete;

    // Runs `command` (the rest of the line in `words`); false for a command
    // it does not know.
    bool Command(const std::string& command, std::istringstream& words, const std::string& line);
    // Once a frame after the layer's step: this frame's share of the flood.
    void EndOfFrame();

private:
    class Detail;
    std::unique_ptr<Detail> m_Detail;
};

} // namespace online_peer
