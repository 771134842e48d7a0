#pragma once

#include "middleware/client/LobbyLink.h"
#include "middleware/client/PeerTransport.h"
#include "middleware/client/lobby/LobbyDirectory.h"
#include "middleware/client/lobby/LobbyStatsRules.h"
#include "middleware/client/lobby/MemoryLobbyStore.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace middleware::client {

namespace hub_detail {
class HubTransport;
class HubLobbyLink;
class HubLobbyListener;
} // namespace hub_detail

// Several clients in one process, for tests: the test sets each client's id,
// name and log-on, the conditions of every directed link, and the hub's
// millisecond clock, which moves only when the test advances it, so every
// delivery is deterministic. A message becomes receivable when it is due, at
// the receiver's next receive or pump.
//
// The hub is the clients' lobby service too: a lobby link signs its client
// in while the client is logged on, and the hub runs the lobby rules with a
// memory store. A request reaches the rules after the client's one-way lobby
// delay, and what the rules answer or send reaches a client after that
// client's delay, both on the hub's clock; logging a client off is a lost
// connection to the others.
//
// The hub keeps statistics, achievements, leaderboards and shared files as
// the lobby service does, with the same rules on an in-memory SQLite
// database; its schema is empty until the test gives one.
//
// Reliable messages travel like the real transport's: a lost message costs
// one retransmission time and arrives late, never missing or doubled, its
// channel's later reliable messages keeping order behind it. Channels and
// peers are independent streams. Two knobs, off by default, break that
// contract for layers that must survive gaps and disorder: discarding a
// message outright and letting a message overtake its channel's earlier ones.
//
// Unreliable messages travel each on its own: a loss or a discard loses one
// for good, it neither waits for nor holds back any other message, and a
// link may make them late by a random jitter (so they overtake each other)
// or deliver one twice.
class ClientHub {
public:
    struct LinkConditions {
        std::int64_t m_DelayMs = 0;          // one way
        int m_LossPercent = 0;               // reliable: each loss adds one retransmission time; unreliable: lost
        std::int64_t m_RetransmitMs = 200;
        int m_DiscardPercent = 0;            // contract breaker: the message never arrives
        int m_OvertakePercent = 0;           // contract breaker: it passes its channel's last message
        std::int64_t m_JitterMs = 0;         // unreliable: each late by up to this much more
        int m_DuplicatePercent = 0;          // unreliable: it arrives twice
    };

    explicit ClientHub(std::uint32_t seed = 1);
    ~ClientHub();

    ClientHub(const ClientHub&) = delete;
    ClientHub& operator=(const ClientHub&) = delete;

    // A transport for the client with this id and name; logged off until the
    // test logs it on. The hub outlives its transports.
    std::unique_ptr<PeerTransport> CreateTransport(std::uint64_t id, std::string personaName);

    // The lobby link of the client with this id (its name is the one given
    // to CreateTransport); one per id. The hub outlives its links.
    std::unique_ptr<LobbyLink> CreateLobbyLink(std::uint64_t id);
    // The one-way time between the client and the lobby service (0 unless
    // set); the client's ping location is twice it.
    void SetLobbyDelayMs(std::uint64_t id, std::int64_t delayMs);
    // Friendships kept by the hub's lobby service; false when the pair
    // exists already (or, for End, does not).
    bool MakeFriends(std::uint64_t a, std::uint64_t b);
    bool EndFriendship(std::uint64_t a, std::uint64_t b);

    void SetLoggedOn(std::uint64_t id, bool loggedOn);
    void SetLinkConditions(std::uint64_t from, std::uint64_t to, const LinkConditions& conditions);
    // Drops what is in flight between the two and fails the session at both ends.
    void CutLink(std::uint64_t a, std::uint64_t b);

    // The statistics, achievements and fixed boards the hub's service keeps;
    // a fresh database. False when the database cannot be made.
    bool SetStatsSchema(lobby::LobbyStatsSchema schema);

    // Sets the lobby service's clock (seconds since 1970-01-01 UTC) to read
    // `seconds` now; it moves on with the hub's clock.
    void SetServerTime(std::uint32_t seconds);
    // Test hooks of the statistics service: sets `user`'s entry on the named
    // board (one of the schema's, or created descending and numeric) as an
    // upload that forces its score would; false when the service refuses.
    // And the number of leaderboard downloads the service has answered.
    bool SeedLeaderboardEntry(std::string_view board, std::uint64_t user, std::int32_t score,
                              std::span<const std::int32_t> details);
    int GetEntryDownloadCount();

    // Test hook: the overlay of the client with this id opens or closes; the
    // client hears GameOverlayActivated_t after its lobby delay.
    void ActivateOverlay(std::uint64_t id, bool active);

    void AdvanceMs(std::int64_t milliseconds) { m_NowMs.fetch_add(milliseconds, std::memory_order_acq_rel); }
    std::int64_t NowMs() const noexcept { return m_NowMs.load(std::memory_order_acquire); }

private:
    friend class hub_detail::HubTransport;
    friend class hub_detail::HubLobbyLink;
    friend class hub_detail::HubLobbyListener;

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
        PeerDelivery m_Delivery = PeerDelivery::Reliable;
    };
    struct Endpoint {
        hub_detail::HubTransport* m_Transport = nullptr;
        PeerTransportEvents* m_Events = nullptr;
        std::string m_Name;
        bool m_FlgLoggedOn = false;
        std::list<Event> m_Queue; // by due time; equal times in the order queued
        // Held from taking events off the queue until they are delivered, so
        // two threads polling one endpoint hand them over in queue order.
        std::shared_ptr<std::mutex> m_DeliveryLock = std::make_shared<std::mutex>();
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
    void Send(std::uint64_t from, std::uint64_t to, int channel, std::vector<std::uint8_t> data,
              PeerDelivery delivery);
    void SendUnreliableLocked(std::uint64_t to, const LinkConditions& conditions, Event event);
    void Close(std::uint64_t from, std::uint64_t to);
    void Poll(std::uint64_t id);

    void StartConnectionLocked(std::uint64_t opener, std::uint64_t receiver, Connection& connection);
    std::int64_t DelayLocked(std::uint64_t from, std::uint64_t to) const;
    void QueueLocked(std::uint64_t receiver, Event event);
    void QueueEndedLocked(std::uint64_t receiver, std::uint64_t peer, std::uint64_t serial, std::int64_t dueMs,
                          SessionEndState state, SessionEndReason reason);
    bool IsCurrentLocked(std::uint64_t receiver, const Event& event) const;

    // ----- The lobby service -----

    // A delivery for the lobbies service or for the statistics service.
    struct LobbyDelivery {
        std::int64_t m_DueMs;
        std::function<void(LobbyLinkEvents&)> m_Deliver;
        std::function<void(UserStatsLinkEvents&)> m_DeliverStats;
    };
    struct LobbyRequest {
        std::int64_t m_DueMs;
        std::uint64_t m_From;
        std::function<void()> m_Run; // under m_Mutex
    };
    struct LobbyUser {
        LobbyLinkEvents* m_Events = nullptr;
        UserStatsLinkEvents* m_StatsEvents = nullptr;
        std::unique_ptr<hub_detail::HubLobbyListener> m_Listener;
        std::int64_t m_DelayMs = 0;
        bool m_FlgSignedIn = false;
        std::list<LobbyDelivery> m_Inbox; // by due time
        // As the endpoint's: deliveries leave in inbox order on any thread.
        std::shared_ptr<std::mutex> m_DeliveryLock = std::make_shared<std::mutex>();
    };

    // For the hub's lobby links and their listeners.
    void AttachLobby(std::uint64_t id, LobbyLinkEvents* events);
    void UnregisterLobby(std::uint64_t id);
    void RequestLobby(std::uint64_t id, std::function<void()> run);
    void AnswerLobbyLocked(std::uint64_t id, std::uint64_t call, std::optional<LobbyAnswer> answer);
    void DeliverLobbyLocked(std::uint64_t id, std::function<void(LobbyLinkEvents&)> deliver);
    void UpdateLobbySignInLocked(std::uint64_t id);
    void InsertDeliveryLocked(std::uint64_t id, LobbyDelivery delivery);
    // The statistics service.
    void AttachUserStats(std::uint64_t id, UserStatsLinkEvents* events);
    void RequestUserStats(std::uint64_t id, std::uint64_t call, UserStatsRequest request);
    bool SetStatsSchemaLocked(lobby::LobbyStatsSchema schema);
    void DeliverUserStatsLocked(std::uint64_t id, std::function<void(UserStatsLinkEvents&)> deliver);
    std::optional<UserStatsAnswer> RunUserStatsLocked(std::uint64_t id, const UserStatsRequest& request);
    void PumpLobbyLocked();
    void PollLobby(std::uint64_t id);
    std::optional<std::int64_t> GetLobbyRoundTripMs(std::uint64_t id);
    std::optional<std::uint32_t> GetLobbyServerTime(std::uint64_t id);

    static constexpr int kControlChannel = -1;

    std::atomic<std::int64_t> m_NowMs{0};
    std::mutex m_Mutex;
    std::map<std::uint64_t, Endpoint> m_Endpoints;
    std::map<Pair, Connection> m_Connections;
    std::map<std::pair<std::uint64_t, std::uint64_t>, LinkConditions> m_Conditions;
    std::map<StreamKey, std::int64_t> m_LastDueMs;
    std::uint64_t m_NextSerial = 1;
    std::mt19937 m_Random;

    // Under m_Mutex.
    lobby::MemoryLobbyStore m_LobbyStore;
    lobby::LobbyDirectory m_Lobbies;
    std::map<std::uint64_t, LobbyUser> m_LobbyUsers;
    std::list<LobbyRequest> m_LobbyRequests; // by due time
    std::int64_t m_StartSeconds = 0;         // the service's clock at the hub's time 0
    std::unique_ptr<lobby::LobbyStatsStore> m_StatsStore;
    std::unique_ptr<lobby::LobbyStatsRules> m_StatsRules;
    int m_EntryDownloads = 0;
};

} // namespace middleware::client
