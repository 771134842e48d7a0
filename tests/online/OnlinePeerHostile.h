#pragma once

// The hostile side of online_peer's "battle" mode and the report its victim
// gives. A hostile program plays its match as any program does and, for a
// stretch of its frames, also sends what a hostile peer sends: rollback
// inputs and state-hash reports whose frames lie near INT32_MAX or far
// beyond the match, and a flood of round-trip probes, sync-history
// acknowledgements and requests, code messages and lobby chat entries.
// The victim says what its match layer and socket hold, so that a test
// can see that the flood leaves nothing growing behind.

#include <cstdint>
#include <string>
#include <vector>

namespace application {
class OnlineMatchingImpl;
class TitleGgpoMatch;
} // namespace application
namespace middleware::client {
class Client;
} // namespace middleware::client

namespace online_peer {

// A message of `type` in its type's size, addressed from `sender` to
// `receiver` in the session of `sessionValue`, its type repeated where its
// layout keeps it: what the hostile sides fill in and send.
std::vector<std::uint8_t> HostileMessage(std::uint8_t type, std::uint64_t sender, std::uint64_t receiver,
                                         std::uint32_t sessionValue = 0);

class HostileFlood {
public:
    // Floods during the frames [from, from + kFrames) of its match, each
    // frame's share of peer messages `scale` times the usual.
    static constexpr int kFrames = 180;

    HostileFlood(std::int32_t from, int scale) : m_From(from), m_Scale(scale) {}

    // Once a frame of the battle, after the session's step: sends this
    // frame's share while the session's frame count lies in the stretch;
    // says "flood sent ..." with every count once the stretch is over.
    void Step(application::OnlineMatchingImpl& layer, const application::TitleGgpoMatch& session);

private:
    struct Counts {
        int m_Probes = 0;
        int m_Acks = 0;
        int m_Requests = 0;
        int m_Codes = 0;
        int m_Chats = 0;
        int m_Inputs = 0;
        int m_Reports = 0;
        // Messages left out because the own socket's queue was half full.
        int m_Held = 0;
    };

    // Who the flood's messages come from and go to, and the session's value.
    struct Addresses {
        std::uint64_t m_Own = 0;
        std::uint64_t m_Victim = 0;
        std::uint64_t m_Lobby = 0;
        std::uint32_t m_SessionValue = 0;
    };

    static Addresses ReadAddresses(application::OnlineMatchingImpl& layer,
                                   const application::TitleGgpoMatch& session);
    void SendFrameShare(application::OnlineMatchingImpl& layer, const application::TitleGgpoMatch& session);
    void SendRollbackMessages(const application::TitleGgpoMatch& session);
    void SendChats(middleware::client::Client& client, const Addresses& addresses);
    std::string Describe() const;

    std::int32_t m_From;
    int m_Scale;
    bool m_FlgSaid = false;
    Counts m_Counts;
};

// "queues confirmed=F compared=C next=N peer=S/C chat=S/C received=R
// backlog=B": the session's last confirmed frame, the frames whose hashes
// it compared and the next it compares; the records waiting in the peer and
// lobby chat send queues over their rings' sizes; the lobby chat receive
// list's length; the bytes the room's socket holds back for its receive
// queue.
void SayQueues(application::OnlineMatchingImpl& layer, const application::TitleGgpoMatch& session);

// From now on each line of the online layers' log (the match layer's and
// the socket layer's) that tells of a refused or dropped message is also
// said as "refusal TEXT", so that a test can see
// which refusals the program logged and how often (the log itself still
// goes to standard error).
void SayRefusalsFromLog();

} // namespace online_peer
