#pragma once

#include "middleware/client/PeerDirectory.h"
#include "middleware/client/PeerTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace middleware::client {

struct PeerHello;

// Peer messages between programs over UDP with ENet (IPv4), one ENet host per
// client. Each connection has 11 ENet channels: the message channels 0..9
// and channel 10 for the transport's hello and its answer. A reliable
// message is a reliable packet (ordered per channel); an unreliable one an
// unsequenced packet of one datagram, which waits for nothing, so a lost
// datagram holds back no later message, reliable or not. ENet's packet
// throttle, which would drop unreliable packets at the sender when round
// trips vary, is kept open. The opener sends its hello once ENet has
// connected and nothing on channels 0..9 until the answer arrives; the
// receiver checks the hello against the peer directory before it answers.
// A close travels as an ENet disconnect behind the data already queued.
//
// The client counts as logged on while its host is up. One service thread
// waits on the host's socket between ENet's timers; senders hand packets to
// ENet under the transport's lock and flush at once. No encryption: for
// loopback and trusted networks only.
class EnetPeerTransport final : public PeerTransport {
public:
    static constexpr int kMessageChannels = 10;
    static constexpr int kControlChannel = 10;
    static constexpr int kChannelCount = 11;
    static constexpr std::int64_t kHelloTimeoutMs = 5000;
    // What an opener holds of the receiver's data while its answer is late.
    static constexpr std::size_t kMaxEarlyMessages = 256;
    // ENet stops acknowledging a peer's packets once this much waits for
    // delivery, all channels together; the client's session bounds stay well
    // below it so that no channel stalls behind one lost packet.
    static constexpr std::size_t kMaxWaitingBytes = 16u << 20;

    // Binds to `bind` (port 0: any free port). Without a host (the port is
    // taken) the transport stays down and the client logged off.
    EnetPeerTransport(std::uint64_t localId, std::string personaName, PeerEndpoint bind,
                      std::shared_ptr<const PeerDirectory> directory);
    ~EnetPeerTransport() override;

    EnetPeerTransport(const EnetPeerTransport&) = delete;
    EnetPeerTransport& operator=(const EnetPeerTransport&) = delete;

    bool IsUp() const noexcept { return m_Host != nullptr; }
    // The port the host is bound to; 0 when it is down.
    std::uint16_t GetBoundPort() const noexcept { return m_BoundPort; }

    void Attach(PeerTransportEvents* events) override;
    std::uint64_t GetLocalId() const override { return m_LocalId; }
    bool CanReach(std::uint64_t peer) override;
    void OpenSession(std::uint64_t peer) override;
    void SendMessage(std::uint64_t peer, int channel, std::span<const std::uint8_t> data,
                     PeerDelivery delivery) override;
    void CloseSession(std::uint64_t peer) override;
    std::int64_t NowMs() const override;

private:
    struct EarlyMessage {
        int m_Channel;
        std::vector<std::uint8_t> m_Data;
        PeerDelivery m_Delivery;
    };
    struct Connection {
        PeerEndpoint m_Endpoint;
        bool m_FlgOutgoing = false;
        std::uint64_t m_PeerId = 0;     // the resolved id (outgoing) or the checked hello's (incoming)
        bool m_FlgHelloDone = false;    // answered (outgoing) or checked and answered (incoming)
        bool m_FlgQuiet = false;        // closed or given up here: its end reports nothing
        std::int64_t m_StartMs = 0;
        // The receiver's data that overtook its answer (ENet orders each
        // channel on its own), delivered right after the answer.
        std::vector<EarlyMessage> m_Early;
    };
    using Report = std::function<void(PeerTransportEvents&)>;

    void RunServiceThread();
    void DrainClosingPeers();
    bool HasClosingPeerLocked() const;
    void ServiceLocked(std::vector<Report>& reports);
    void HandleConnectLocked(_ENetPeer* peer, std::vector<Report>& reports);
    void HandleReceiveLocked(_ENetPeer* peer, int channel, std::span<const std::uint8_t> data,
                             PeerDelivery delivery, std::vector<Report>& reports);
    void HandleDataLocked(_ENetPeer* peer, Connection& connection, int channel, std::span<const std::uint8_t> data,
                          PeerDelivery delivery, std::vector<Report>& reports);
    void HandleHelloLocked(_ENetPeer* peer, Connection& connection, const PeerHello& hello,
                           std::vector<Report>& reports);
    void HandleAnswerLocked(_ENetPeer* peer, Connection& connection, const PeerHello& hello,
                            std::vector<Report>& reports);
    void HandleDisconnectLocked(_ENetPeer* peer, std::uint32_t code, std::vector<Report>& reports);
    void CheckTimeoutsLocked(std::vector<Report>& reports);
    void DropLocked(_ENetPeer* peer, const std::string& why, std::vector<Report>& reports);
    void DisconnectLocked(_ENetPeer* peer, std::uint32_t code, bool afterQueued);
    static void WarnLocked(std::string line, std::vector<Report>& reports);
    void SendControlLocked(_ENetPeer* peer, const std::vector<std::uint8_t>& bytes);
    void Deliver(std::vector<Report>& reports);

    const std::uint64_t m_LocalId;
    const std::string m_PersonaName;
    const std::shared_ptr<const PeerDirectory> m_Directory;
    std::uint16_t m_BoundPort = 0;

    mutable std::mutex m_Mutex; // ENet is not thread-safe: every call under it
    _ENetHost* m_Host = nullptr;
    std::map<_ENetPeer*, Connection> m_Connections;   // under m_Mutex
    std::map<std::uint64_t, _ENetPeer*> m_ActivePeers; // the one connection per id; under m_Mutex
    std::map<std::uint64_t, std::int64_t> m_YieldedMs; // opens given way to the peer's; under m_Mutex
    // Reports that arise on a caller's thread (which holds the client's
    // locks); the service thread delivers them. Under m_Mutex.
    std::vector<Report> m_Deferred;

    std::mutex m_EventsMutex; // held while reporting, so that Attach(null) waits for a report to end
    PeerTransportEvents* m_Events = nullptr;
    std::atomic<bool> m_FlgStop{false};
    std::thread m_ServiceThread;
};

} // namespace middleware::client
