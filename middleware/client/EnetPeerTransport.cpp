#include "middleware/client/EnetPeerTransport.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/ClientNetworkingMessages.h"
#include "middleware/client/PeerHello.h"

#include <enet/enet.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace middleware::client {

namespace {

// The codes a disconnect carries.
constexpr std::uint32_t kDisconnectTimedOut = 0; // ENet's own, for a peer that stopped answering
constexpr std::uint32_t kDisconnectClosed = 1;
constexpr std::uint32_t kDisconnectRefused = 2;
// Both ends opened at once and this one keeps the peer's connection.
constexpr std::uint32_t kDisconnectYield = 3;

// The service thread sleeps on the socket at most this long, so that ENet's
// retransmission and ping timers run on time.
constexpr std::uint32_t kServiceWaitMs = 5;
// ENet's time-out: a peer whose reliable data stays unacknowledged this long
// is disconnected. As long as the match's own give-up on a silent peer
// (15 s of frames): a program that a busy machine holds up for seconds is
// slow, not gone, and a link is not cut before the game would give up.
constexpr std::uint32_t kPeerTimeoutMinimumMs = 15000;
constexpr std::uint32_t kPeerTimeoutMaximumMs = 30000;
// When the transport goes, the sessions it closed get this long to deliver
// what was queued on them and say goodbye.
constexpr std::int64_t kCloseDrainMs = 3000;

// ENet splits a packet above this into fragments, and fragments travel
// reliably whatever the packet asked for; an unreliable message stays below
// it (the peers keep ENet's default MTU, and no checksum is added).
constexpr std::size_t kUnfragmentedBytes =
    ENET_HOST_DEFAULT_MTU - sizeof(ENetProtocolHeader) - sizeof(ENetProtocolSendFragment);
static_assert(ClientNetworkingMessages::kMaxUnreliableMessageBytes <= kUnfragmentedBytes);

void InitializeEnetOnce()
{
    static const int result = enet_initialize();
    (void)result;
}

std::string FormatId(std::uint64_t id)
{
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, id);
    return text;
}

// ENet drops unreliable packets at the sender, more of them the more the
// round trip varies, down to all of them. The peer messages' unreliable data
// (rollback inputs, each repeating what is unacknowledged) is small and must
// keep flowing on exactly such links: the throttle stays fully open. The
// setting travels to the peer as well, for its packets to this side.
void OpenThrottle(ENetPeer* peer)
{
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
    peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
}

PeerEndpoint ToEndpoint(const ENetAddress& address)
{
    // ENet keeps the host in network byte order and the port in host order.
    return {ntohl(address.host), address.port};
}

ENetAddress ToAddress(const PeerEndpoint& endpoint)
{
    ENetAddress address{};
    address.host = htonl(endpoint.m_Address);
    address.port = endpoint.m_Port;
    return address;
}

} // namespace

EnetPeerTransport::EnetPeerTransport(std::uint64_t localId, std::string personaName, PeerEndpoint bind,
                                     std::shared_ptr<const PeerDirectory> directory)
    : m_LocalId(localId), m_PersonaName(std::move(personaName)), m_Directory(std::move(directory))
{
    InitializeEnetOnce();
    const ENetAddress address = ToAddress(bind);
    m_Host = enet_host_create(&address, 64, kChannelCount, 0, 0);
    if (!m_Host) return;
    m_Host->maximumPacketSize = ClientNetworkingMessages::kMaxMessageBytesChannel0;
    m_Host->maximumWaitingData = kMaxWaitingBytes;
    ENetAddress bound{};
    if (enet_socket_get_address(m_Host->socket, &bound) == 0) m_BoundPort = bound.port;
}

EnetPeerTransport::~EnetPeerTransport()
{
    Attach(nullptr);
    if (m_Host) enet_host_destroy(m_Host);
}

void EnetPeerTransport::Attach(PeerTransportEvents* events)
{
    if (!events) {
        m_FlgStop = true;
        if (m_ServiceThread.joinable()) m_ServiceThread.join();
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        m_Events = nullptr;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        m_Events = events;
        events->OnPersonaName(m_LocalId, m_PersonaName);
        events->OnLoggedOnChanged(IsUp());
    }
    if (IsUp() && !m_ServiceThread.joinable()) {
        m_FlgStop = false;
        m_ServiceThread = std::thread([this] { RunServiceThread(); });
    }
}

std::int64_t EnetPeerTransport::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool EnetPeerTransport::CanReach(std::uint64_t peer)
{
    return IsUp() && peer != m_LocalId && m_Directory && m_Directory->Resolve(peer).has_value();
}

void EnetPeerTransport::OpenSession(std::uint64_t peerId)
{
    if (!IsUp() || !m_Directory) return;
    const std::optional<PeerEndpoint> endpoint = m_Directory->Resolve(peerId);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (const auto active = m_ActivePeers.find(peerId); active != m_ActivePeers.end()) {
        // The peer's own connection, whose hello this end has answered but
        // whose request the client has not pumped yet: that is the session
        // (the request accepts the client's waiting sends). Replacing it
        // would end the peer's session with its data on the way.
        const Connection& existing = m_Connections[active->second];
        if (!existing.m_FlgOutgoing && existing.m_FlgHelloDone) return;
        // A connection that is going away gives way to the new one.
        ENetPeer* const old = active->second;
        m_ActivePeers.erase(active);
        m_Connections[old].m_FlgQuiet = true;
        DisconnectLocked(old, kDisconnectClosed, true);
    }
    m_YieldedMs.erase(peerId);
    const ENetAddress address = endpoint ? ToAddress(*endpoint) : ENetAddress{};
    ENetPeer* peer = endpoint ? enet_host_connect(m_Host, &address, kChannelCount, 0) : nullptr;
    if (!peer) {
        m_Deferred.push_back([peerId](PeerTransportEvents& events) {
            events.OnSessionEnded(peerId, SessionEndState::ProblemDetectedLocally, SessionEndReason::TimedOut);
        });
    } else {
        enet_peer_timeout(peer, 0, kPeerTimeoutMinimumMs, kPeerTimeoutMaximumMs);
        Connection& connection = m_Connections[peer];
        connection = Connection{*endpoint, true, peerId, false, false, NowMs(), {}};
        m_ActivePeers[peerId] = peer;
        enet_host_flush(m_Host);
    }
}

void EnetPeerTransport::SendMessage(std::uint64_t peerId, int channel, std::span<const std::uint8_t> data,
                                    PeerDelivery delivery)
{
    if (channel < 0 || channel >= kMessageChannels) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto active = m_ActivePeers.find(peerId);
    if (active == m_ActivePeers.end()) return;
    // Unsequenced rather than ENet's sequenced unreliable packets: those wait
    // behind the reliable packets their channel sent before them.
    const enet_uint32 flags =
        delivery == PeerDelivery::Reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(data.data(), data.size(), flags);
    if (!packet) return;
    if (enet_peer_send(active->second, static_cast<enet_uint8>(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    enet_host_flush(m_Host);
}

void EnetPeerTransport::CloseSession(std::uint64_t peerId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_YieldedMs.erase(peerId);
    const auto active = m_ActivePeers.find(peerId);
    if (active == m_ActivePeers.end()) return;
    ENetPeer* const peer = active->second;
    m_ActivePeers.erase(active);
    m_Connections[peer].m_FlgQuiet = true;
    // Behind the data already queued, which still arrives.
    DisconnectLocked(peer, kDisconnectClosed, true);
    enet_host_flush(m_Host);
}

void EnetPeerTransport::RunServiceThread()
{
    std::vector<Report> reports;
    while (!m_FlgStop.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ServiceLocked(reports);
        }
        Deliver(reports);
        // Sleeps until a datagram arrives or the next timer is near; senders
        // do not need to wake it, they flush their packets themselves.
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        enet_socket_wait(m_Host->socket, &condition, kServiceWaitMs);
    }
    DrainClosingPeers();
}

// A closed session sends its disconnect only behind the data queued on it,
// once the peer has acknowledged that data. A program that closes a session
// and then ends would otherwise take that data with it when a datagram of it
// was lost, and the peer would see a time-out instead of the close. Nobody
// reads reports any more.
void EnetPeerTransport::DrainClosingPeers()
{
    const std::int64_t until = NowMs() + kCloseDrainMs;
    std::vector<Report> reports;
    while (NowMs() < until) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!HasClosingPeerLocked()) return;
            ServiceLocked(reports);
        }
        reports.clear();
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        enet_socket_wait(m_Host->socket, &condition, kServiceWaitMs);
    }
}

bool EnetPeerTransport::HasClosingPeerLocked() const
{
    for (std::size_t i = 0; i < m_Host->peerCount; ++i) {
        const ENetPeerState state = m_Host->peers[i].state;
        if (state == ENET_PEER_STATE_DISCONNECT_LATER || state == ENET_PEER_STATE_DISCONNECTING) return true;
    }
    return false;
}

void EnetPeerTransport::ServiceLocked(std::vector<Report>& reports)
{
    for (Report& report : m_Deferred) reports.push_back(std::move(report));
    m_Deferred.clear();
    ENetEvent event{};
    int result = enet_host_service(m_Host, &event, 0);
    while (result > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: HandleConnectLocked(event.peer, reports); break;
        case ENET_EVENT_TYPE_RECEIVE:
            HandleReceiveLocked(event.peer, event.channelID, {event.packet->data, event.packet->dataLength},
                                (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0 ? PeerDelivery::Reliable
                                                                                       : PeerDelivery::Unreliable,
                                reports);
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT: HandleDisconnectLocked(event.peer, event.data, reports); break;
        case ENET_EVENT_TYPE_NONE: break;
        }
        result = enet_host_check_events(m_Host, &event);
    }
    CheckTimeoutsLocked(reports);
}

void EnetPeerTransport::HandleConnectLocked(ENetPeer* peer, std::vector<Report>& reports)
{
    const auto found = m_Connections.find(peer);
    if (found != m_Connections.end()) {
        if (found->second.m_FlgQuiet) return;
        OpenThrottle(peer);
        // Our own open is through: introduce ourselves.
        SendControlLocked(peer, PeerHello{PeerHello::Kind::Hello, m_LocalId, m_PersonaName}.Encode());
        return;
    }
    Connection& connection = m_Connections[peer];
    connection = Connection{ToEndpoint(peer->address), false, 0, false, false, NowMs(), {}};
    enet_peer_timeout(peer, 0, kPeerTimeoutMinimumMs, kPeerTimeoutMaximumMs);
    OpenThrottle(peer);
    if (peer->channelCount != kChannelCount) {
        DropLocked(peer, "asked for " + std::to_string(peer->channelCount) + " channels", reports);
    }
}

void EnetPeerTransport::HandleReceiveLocked(ENetPeer* peer, int channel, std::span<const std::uint8_t> data,
                                            PeerDelivery delivery, std::vector<Report>& reports)
{
    const auto found = m_Connections.find(peer);
    if (found == m_Connections.end() || found->second.m_FlgQuiet) return;
    Connection& connection = found->second;
    if (channel == kControlChannel) {
        std::string error;
        const std::optional<PeerHello> hello = PeerHello::Decode(data, error);
        if (!hello) {
            DropLocked(peer, "sent a malformed hello (" + error + ")", reports);
        } else if (connection.m_FlgHelloDone) {
            DropLocked(peer, "sent a second hello", reports);
        } else if (!connection.m_FlgOutgoing && hello->m_Kind == PeerHello::Kind::Hello) {
            HandleHelloLocked(peer, connection, *hello, reports);
        } else if (connection.m_FlgOutgoing && hello->m_Kind == PeerHello::Kind::Answer) {
            HandleAnswerLocked(peer, connection, *hello, reports);
        } else {
            DropLocked(peer, "sent a hello of the wrong kind", reports);
        }
        return;
    }
    HandleDataLocked(peer, connection, channel, data, delivery, reports);
}

void EnetPeerTransport::HandleDataLocked(ENetPeer* peer, Connection& connection, int channel,
                                         std::span<const std::uint8_t> data, PeerDelivery delivery,
                                         std::vector<Report>& reports)
{
    const std::uint32_t maxBytes = delivery == PeerDelivery::Reliable
                                       ? ClientNetworkingMessages::GetMaxMessageBytes(channel)
                                       : ClientNetworkingMessages::kMaxUnreliableMessageBytes;
    if (data.empty() || data.size() > maxBytes) {
        DropLocked(peer, "sent " + std::to_string(data.size()) + (delivery == PeerDelivery::Reliable ? "" : " unreliable") +
                             " bytes on channel " + std::to_string(channel),
                   reports);
        return;
    }
    if (!connection.m_FlgHelloDone) {
        // The receiver sends only after its answer, but ENet orders each
        // channel on its own, so its data may overtake the answer; an
        // opener's data before the hello breaks the protocol. Unreliable
        // data beyond what is held is dropped as a lost datagram would be.
        if (!connection.m_FlgOutgoing) {
            DropLocked(peer, "sent data before its hello was answered", reports);
        } else if (connection.m_Early.size() < kMaxEarlyMessages) {
            connection.m_Early.push_back({channel, std::vector<std::uint8_t>(data.begin(), data.end()), delivery});
        } else if (delivery == PeerDelivery::Reliable) {
            DropLocked(peer, "sent too much data before its answer", reports);
        }
        return;
    }
    // The sender is the connection's checked identity, never a packet's field.
    reports.push_back([id = connection.m_PeerId, channel, bytes = std::vector<std::uint8_t>(data.begin(), data.end()),
                       delivery](PeerTransportEvents& events) mutable {
        events.OnSessionMessage(id, channel, std::move(bytes), delivery);
    });
}

void EnetPeerTransport::HandleHelloLocked(ENetPeer* peer, Connection& connection, const PeerHello& hello,
                                          std::vector<Report>& reports)
{
    const std::uint64_t claimed = hello.m_UserId;
    if (!IsValidUserId(claimed) || claimed == m_LocalId || !m_Directory ||
        !m_Directory->CheckHello(claimed, connection.m_Endpoint)) {
        DropLocked(peer, "claims user " + FormatId(claimed) + ", which the directory does not place there", reports);
        return;
    }
    if (const auto active = m_ActivePeers.find(claimed); active != m_ActivePeers.end()) {
        Connection& existing = m_Connections[active->second];
        if (existing.m_FlgOutgoing && m_LocalId < claimed) {
            // Both opened at once and the lower id's connection, ours, stays.
            // The peer sent nothing on this one, so nothing is lost.
            connection.m_FlgQuiet = true;
            DisconnectLocked(peer, kDisconnectYield, false);
            return;
        }
        // The peer's connection is the one to keep: both opened at once and
        // the peer's id is lower (ours carried nothing yet), or the peer
        // closed or restarted and opened anew, which ends the old session.
        const bool carriedSession = existing.m_FlgHelloDone;
        existing.m_FlgQuiet = true;
        ENetPeer* const own = active->second;
        m_ActivePeers.erase(active);
        DisconnectLocked(own, kDisconnectYield, false);
        if (carriedSession) {
            reports.push_back([claimed](PeerTransportEvents& events) {
                events.OnSessionEnded(claimed, SessionEndState::ClosedByPeer, SessionEndReason::ClosedByPeer);
            });
        }
    }
    m_YieldedMs.erase(claimed);
    connection.m_PeerId = claimed;
    connection.m_FlgHelloDone = true;
    m_ActivePeers[claimed] = peer;
    SendControlLocked(peer, PeerHello{PeerHello::Kind::Answer, m_LocalId, m_PersonaName}.Encode());
    reports.push_back([claimed, name = hello.m_PersonaName](PeerTransportEvents& events) {
        events.OnPersonaName(claimed, name);
        events.OnSessionRequested(claimed);
    });
}

void EnetPeerTransport::HandleAnswerLocked(ENetPeer* peer, Connection& connection, const PeerHello& hello,
                                           std::vector<Report>& reports)
{
    if (hello.m_UserId != connection.m_PeerId) {
        DropLocked(peer, "answered as user " + FormatId(hello.m_UserId) + " instead of " +
                             FormatId(connection.m_PeerId), reports);
        return;
    }
    connection.m_FlgHelloDone = true;
    reports.push_back([id = connection.m_PeerId, name = hello.m_PersonaName,
                       early = std::move(connection.m_Early)](PeerTransportEvents& events) mutable {
        events.OnPersonaName(id, name);
        events.OnSessionConnected(id);
        for (EarlyMessage& message : early) {
            events.OnSessionMessage(id, message.m_Channel, std::move(message.m_Data), message.m_Delivery);
        }
    });
    connection.m_Early.clear();
}

void EnetPeerTransport::HandleDisconnectLocked(ENetPeer* peer, std::uint32_t code, std::vector<Report>& reports)
{
    const auto found = m_Connections.find(peer);
    if (found == m_Connections.end()) return;
    const Connection connection = found->second;
    m_Connections.erase(found);
    const auto active = m_ActivePeers.find(connection.m_PeerId);
    const bool wasActive = active != m_ActivePeers.end() && active->second == peer;
    if (connection.m_FlgQuiet || !wasActive) return;
    m_ActivePeers.erase(active);

    const std::uint64_t id = connection.m_PeerId;
    if (code == kDisconnectYield && connection.m_FlgOutgoing && !connection.m_FlgHelloDone) {
        // The peer keeps its own connection to us; its hello is on the way.
        m_YieldedMs[id] = NowMs();
        return;
    }
    const bool timedOut = code == kDisconnectTimedOut;
    if (timedOut) {
        // Said, since a session that ends this way ends in the same state as
        // a refusal: the log tells an operator which it was.
        WarnLocked("client: peer " + connection.m_Endpoint.ToString() + " (user " + FormatId(id) + ") " +
                       (connection.m_FlgHelloDone ? "stopped answering" : "did not complete its connection") +
                       "; session ended\n",
                   reports);
    }
    reports.push_back([id, timedOut](PeerTransportEvents& events) {
        events.OnSessionEnded(id, timedOut ? SessionEndState::ProblemDetectedLocally : SessionEndState::ClosedByPeer,
                              timedOut ? SessionEndReason::TimedOut : SessionEndReason::ClosedByPeer);
    });
}

void EnetPeerTransport::CheckTimeoutsLocked(std::vector<Report>& reports)
{
    const std::int64_t now = NowMs();
    std::vector<ENetPeer*> silent;
    for (const auto& [peer, connection] : m_Connections) {
        if (!connection.m_FlgOutgoing && !connection.m_FlgHelloDone && !connection.m_FlgQuiet &&
            now - connection.m_StartMs >= kHelloTimeoutMs) {
            silent.push_back(peer);
        }
    }
    for (ENetPeer* peer : silent) DropLocked(peer, "sent no hello within 5 s", reports);

    for (auto yielded = m_YieldedMs.begin(); yielded != m_YieldedMs.end();) {
        if (now - yielded->second < kHelloTimeoutMs) {
            ++yielded;
            continue;
        }
        // The peer's own connection never came.
        const std::uint64_t id = yielded->first;
        yielded = m_YieldedMs.erase(yielded);
        WarnLocked("client: user " + FormatId(id) + " kept its own connection but sent no hello on it within 5 s; "
                   "session ended\n",
                   reports);
        reports.push_back([id](PeerTransportEvents& events) {
            events.OnSessionEnded(id, SessionEndState::ProblemDetectedLocally, SessionEndReason::TimedOut);
        });
    }
}

void EnetPeerTransport::DropLocked(ENetPeer* peer, const std::string& why, std::vector<Report>& reports)
{
    Connection& connection = m_Connections[peer];
    connection.m_FlgQuiet = true;
    const std::uint64_t id = connection.m_PeerId;
    WarnLocked("client: peer " + connection.m_Endpoint.ToString() + " " + why + "; connection dropped\n", reports);
    DisconnectLocked(peer, kDisconnectRefused, false);
    // A dropped connection that carried a session ends it here as well.
    const auto active = m_ActivePeers.find(id);
    if (active != m_ActivePeers.end() && active->second == peer) {
        m_ActivePeers.erase(active);
        reports.push_back([id](PeerTransportEvents& events) {
            events.OnSessionEnded(id, SessionEndState::ProblemDetectedLocally, SessionEndReason::ClosedByPeer);
        });
    }
}

// ENet resets a peer that is not connected yet as soon as it is told to
// disconnect, and reports no disconnect for it; its record goes with it here,
// or the next connection ENet puts in the same slot would be taken for it.
void EnetPeerTransport::DisconnectLocked(ENetPeer* peer, std::uint32_t code, bool afterQueued)
{
    if (afterQueued) {
        enet_peer_disconnect_later(peer, code);
    } else {
        enet_peer_disconnect(peer, code);
    }
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) m_Connections.erase(peer);
}

void EnetPeerTransport::WarnLocked(std::string line, std::vector<Report>& reports)
{
    reports.push_back([line = std::move(line)](PeerTransportEvents& events) { events.OnTransportWarning(line); });
}

void EnetPeerTransport::SendControlLocked(ENetPeer* peer, const std::vector<std::uint8_t>& bytes)
{
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(peer, kControlChannel, packet) != 0) enet_packet_destroy(packet);
    enet_host_flush(m_Host);
}

void EnetPeerTransport::Deliver(std::vector<Report>& reports)
{
    if (reports.empty()) return;
    std::lock_guard<std::mutex> lock(m_EventsMutex);
    if (m_Events) {
        for (Report& report : reports) report(*m_Events);
    }
    reports.clear();
}

} // namespace middleware::client
