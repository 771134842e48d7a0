#pragma once

#include "middleware/client/PeerTransport.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace middleware::client {

namespace hub_detail {
class HubTransport;
} // namespace hub_detail

// Several clients in one process, for tests: the test sets each client's id,
// name and log-on, the conditions of every directed link, and the hub's
// millisecond clock, which moves only when the test advances it, so every
// delivery is deterministic. A message becomes receivable when it is due, at
// the receiver's next receive or pump.
//
// Links are reliable like the real transport: a lost message costs one
// retransmission time and arrives late, never missing or doubled, its
// channel's later messages keeping order behind it. Channels and peers are
// independent streams. Two knobs, off by default, break that contract for
// layers that must survive gaps and disorder: discarding a message outright
// and letting a message overtake its channel's earlier ones.
class ClientHub {
public:
    struct LinkConditions {
        std::int64_t m_DelayMs = 0;          // one way
        int m_LossPercent = 0;               // each loss adds one retransmission time
        std::int64_t m_RetransmitMs = 200;
        int m_DiscardPercent = 0;            // contract breaker: the message never arrives
        int m_OvertakePercent = 0;           // contract breaker: it passes its channel's last message
    };

    explicit ClientHub(std::uint32_t seed = 1);
    ~ClientHub();

    ClientHub(const ClientHub&) = delete;
    ClientHub& operator=(const ClientHub&) = delete;

    // A transport for the client with this id and name; logged off until the
    // test logs it on. The hub outlives its transports.
    std::unique_ptr<PeerTransport> CreateTransport(std::uint64_t id, std::string personaName);

    void SetLoggedOn(std::uint64_t id, bool loggedOn);
    void SetLinkConditions(std::uint64_t from, std::uint64_t to, const LinkConditions& conditions);
    // Drops what is in flight between the two and fails the session at both ends.
    void CutLink(std::uint64_t a, std::uint64_t b);

    void AdvanceMs(std::int64_t milliseconds) { m_NowMs.fetch_add(milliseconds, std::memory_order_acq_rel); }
    std::int64_t NowMs() const noexcept { return m_NowMs.load(std::memory_order_acquire); }

private:
    friend class hub_detail::HubTransport;

    enum class EventKind { Request, Connected, Message, Ended };
    struct Event {
        EventKind m_Kind;
        std::int64_t m_DueMs;
        std::uint64_t m_Peer;
        std::uint64_t m_Connection; // the serial of the connection it belongs to
        int m_Channel = 0;
        std::vector<std::uint8_t> m_Data;
        SessionEndState m_EndState = SessionEndState::ClosedByPeer;
        SessionEndReason m_EndReason = SessionEndReason::ClosedByPeer;
        std::string m_PeerName;
    };
    struct Endpoint {
        hub_detail::HubTransport* m_Transport = nullptr;
        PeerTransportEvents* m_Events = nullptr;
        std::string m_Name;
        bool m_FlgLoggedOn = false;
        std::list<Event> m_Queue; // by due time; equal times in the order queued
    };
    struct Connection {
        std::uint64_t m_Serial = 0;
        std::uint64_t m_Opener = 0;
        bool m_FlgOpen = false;
        bool m_FlgHelloDelivered = false;
    };
    using Pair = std::pair<std::uint64_t, std::uint64_t>; // lower id first
    using StreamKey = std::tuple<std::uint64_t, std::uint64_t, int>; // from, to, channel

    static Pair MakePair(std::uint64_t a, std::uint64_t b) { return a < b ? Pair{a, b} : Pair{b, a}; }

    // For the hub's transports.
    void Unregister(std::uint64_t id);
    void Attach(std::uint64_t id, PeerTransportEvents* events);
    bool CanReach(std::uint64_t from, std::uint64_t to);
    void Open(std::uint64_t from, std::uint64_t to);
    void Send(std::uint64_t from, std::uint64_t to, int channel, std::vector<std::uint8_t> data);
    void Close(std::uint64_t from, std::uint64_t to);
    void Poll(std::uint64_t id);

    void StartConnectionLocked(std::uint64_t opener, std::uint64_t receiver, Connection& connection);
    std::int64_t DelayLocked(std::uint64_t from, std::uint64_t to) const;
    void QueueLocked(std::uint64_t receiver, Event event);
    void QueueEndedLocked(std::uint64_t receiver, std::uint64_t peer, std::uint64_t serial, std::int64_t dueMs,
                          SessionEndState state, SessionEndReason reason);
    bool IsCurrentLocked(std::uint64_t receiver, const Event& event) const;

    static constexpr int kControlChannel = -1;

    std::atomic<std::int64_t> m_NowMs{0};
    std::mutex m_Mutex;
    std::map<std::uint64_t, Endpoint> m_Endpoints;
    std::map<Pair, Connection> m_Connections;
    std::map<std::pair<std::uint64_t, std::uint64_t>, LinkConditions> m_Conditions;
    std::map<StreamKey, std::int64_t> m_LastDueMs;
    std::uint64_t m_NextSerial = 1;
    std::mt19937 m_Random;
};

} // namespace middleware::client
