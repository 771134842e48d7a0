#include "PeerNetwork.h"

#include "middleware/client/PeerHello.h"
#include "tarn_test/UdpLinkRelay.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A raw ENet host that speaks to a client the way a broken or hostile
// program would.
class RoguePeer {
public:
    RoguePeer()
    {
        enet_initialize();
        ENetAddress address{};
        address.host = htonl(EnetNetwork::kLoopback);
        m_Host = enet_host_create(&address, 2, EnetPeerTransport::kChannelCount, 0, 0);
        ENetAddress bound{};
        if (m_Host && enet_socket_get_address(m_Host->socket, &bound) == 0) m_Port = bound.port;
    }
    ~RoguePeer()
    {
        if (m_Host) enet_host_destroy(m_Host);
    }

    PeerEndpoint Endpoint() const { return {EnetNetwork::kLoopback, m_Port}; }

    void Connect(std::uint16_t port, std::size_t channels)
    {
        ENetAddress address{};
        address.host = htonl(EnetNetwork::kLoopback);
        address.port = port;
        m_Peer = enet_host_connect(m_Host, &address, channels, 0);
    }
    void Send(int channel, const Bytes& bytes)
    {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(m_Peer, static_cast<enet_uint8>(channel), packet) != 0) enet_packet_destroy(packet);
        enet_host_flush(m_Host);
    }
    // Handles what arrived; a non-blocking step.
    void Service()
    {
        ENetEvent event{};
        while (enet_host_service(m_Host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) m_FlgConnected = true;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) m_FlgDisconnected = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                if (event.channelID == EnetPeerTransport::kControlChannel) m_FlgAnswered = true;
                enet_packet_destroy(event.packet);
            }
        }
    }

    // What the client asked this host's sends to it to use: ENet lowers its
    // packet throttle by this much when round trips grow.
    std::uint32_t GetThrottleDeceleration() const { return m_Peer ? m_Peer->packetThrottleDeceleration : 0xFFFFFFFF; }

    bool m_FlgConnected = false;
    bool m_FlgAnswered = false;
    bool m_FlgDisconnected = false;

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    std::uint16_t m_Port = 0;
};

const std::uint64_t kRogueId = MakeUserId(77);      // the directory places it at the rogue's endpoint
const std::uint64_t kElsewhereId = MakeUserId(78);  // the directory places it at another endpoint

Bytes Hello(std::uint64_t id)
{
    return PeerHello{PeerHello::Kind::Hello, id, "Rogue"}.Encode();
}

TEST(EnetPeerTransportTest, BadPeersAreDroppedWithOneLineAndNothingDelivered)
{
    struct Case {
        const char* name;
        std::size_t channels;
        bool sendsGoodHello; // a hello the directory accepts goes first
        // Runs on the rogue once it is connected (each step, with what the
        // victim has taken in so far); answers when it is done.
        std::function<bool(RoguePeer&, const PeerProbe&)> act;
        const char* logged;
        bool requestSeen; // the hello passed before the fault
        std::size_t delivered;
    };
    const Case cases[] = {
        {"malformed hello", 11, false, [](RoguePeer& r, const PeerProbe&) { r.Send(10, {'B', 'A', 'D', '!'}); return true; },
         "malformed hello (hello too short)", false, 0},
        {"hello of another version", 11, false,
         [](RoguePeer& r, const PeerProbe&) {
             Bytes hello = Hello(kRogueId);
             hello[4] = 9;
             r.Send(10, hello);
             return true;
         },
         "version 9", false, 0},
        {"claimed id from another endpoint", 11, false,
         [](RoguePeer& r, const PeerProbe&) {
             r.Send(10, Hello(kElsewhereId));
             r.Send(0, {1, 2, 3});
             return true;
         },
         "does not place there", false, 0},
        {"data before the hello", 11, false, [](RoguePeer& r, const PeerProbe&) { r.Send(0, {1, 2, 3}); return true; },
         "data before its hello", false, 0},
        // The packet at the maximum is taken in before the one above it is
        // sent: a session that ends may drop what its owner has not read.
        {"packet above its channel's maximum", 11, true,
         [sent = false](RoguePeer& r, const PeerProbe& victim) mutable {
             if (!r.m_FlgAnswered) return false;
             if (!sent) {
                 r.Send(3, Bytes(7168, 5));
                 sent = true;
             }
             if (victim.m_Received.empty()) return false;
             r.Send(3, Bytes(7169, 6));
             return true;
         },
         "sent 7169 bytes on channel 3", true, 1},
        {"no hello within 5 s", 11, false, [](RoguePeer&, const PeerProbe&) { return true; }, "no hello within 5 s", false, 0},
        {"other channel count", 2, false, [](RoguePeer&, const PeerProbe&) { return true; }, "asked for 2 channels", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoguePeer rogue;
        EnetNetwork net;
        net.Add(1, "Vic");
        net.Directory()->Add(kRogueId, rogue.Endpoint());
        net.Directory()->Add(kElsewhereId, {EnetNetwork::kLoopback, 9});
        net.Start();
        PeerProbe& victim = net[0];
        victim.m_FlgAutoAccept = true;
        const std::uint16_t victimPort = static_cast<std::uint16_t>(net.Directory()->Resolve(victim.Id())->m_Port);
        ClientWarnings::Take();

        rogue.Connect(victimPort, c.channels);
        bool helloSent = false;
        bool acted = false;
        std::vector<std::string> lines;
        ASSERT_TRUE(net.StepUntil([&] {
            rogue.Service();
            if (rogue.m_FlgConnected && !acted) {
                if (c.sendsGoodHello && !helloSent) {
                    rogue.Send(10, Hello(kRogueId));
                    helloSent = true;
                }
                acted = c.act(rogue, victim);
            }
            for (std::string& line : ClientWarnings::Take()) lines.push_back(std::move(line));
            return rogue.m_FlgDisconnected && !lines.empty();
        })) << "the connection is dropped with a log line";
        net.RunFor(100);
        for (std::string& line : ClientWarnings::Take()) lines.push_back(std::move(line));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(rogue.Endpoint().ToString()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_EQ(victim.m_Requests.size(), c.requestSeen ? 1u : 0u);
        EXPECT_EQ(victim.m_Received.size(), c.delivered);
        for (const Received& message : victim.m_Received) EXPECT_EQ(message.m_Sender, kRogueId);
        if (c.requestSeen) {
            ASSERT_EQ(victim.m_Failures.size(), 1u);
            EXPECT_NE(victim.State(kRogueId), ClientNetworkingMessages::kStateConnected);
        }
        EXPECT_EQ(victim.State(kElsewhereId), ClientNetworkingMessages::kStateNone);
    }
}

// ENet drops unreliable packets at the sender when round trips grow, down to
// all of them; the transport keeps that throttle open at both ends of a
// connection, telling the peer to do the same.
TEST(EnetPeerTransportTest, APeerIsToldNeverToThrottleItsPacketsToTheClient)
{
    RoguePeer peer;
    EnetNetwork net;
    net.Add(1, "Vic");
    net.Start();
    const std::uint16_t port = static_cast<std::uint16_t>(net.Directory()->Resolve(net[0].Id())->m_Port);
    peer.Connect(port, EnetPeerTransport::kChannelCount);
    EXPECT_TRUE(net.StepUntil([&] {
        peer.Service();
        return peer.m_FlgConnected && peer.GetThrottleDeceleration() == 0;
    })) << "deceleration " << peer.GetThrottleDeceleration();
}

// A program closes its session and ends at once. Its transport stays until
// the close has gone out behind the data, so the peer sees the close, not a
// time-out, and a lost datagram of that data would still be sent again.
TEST(EnetPeerTransportTest, AClosedSessionDeliversItsDataAndItsCloseBeforeTheTransportGoes)
{
    EnetNetwork net;
    net.Add(1, "Ann");
    net.Add(2, "Ben");
    // Through a relay of 50 ms each way: the close waits for the data's
    // acknowledgements, which take a round trip.
    tarn_test::UdpLinkRelay relay(2, {.m_DelayMs = 50});
    for (int i = 0; i < 2; ++i) {
        const std::uint64_t id = MakeUserId(static_cast<std::uint32_t>(i + 1));
        relay.SetProgramPort(i, static_cast<std::uint16_t>(net.Directory()->Resolve(id)->m_Port));
        net.Directory()->Add(id, {EnetNetwork::kLoopback, relay.GetRelayPort(i)});
    }
    relay.Start();
    net.Start();
    PeerProbe& ben = net[1];
    ben.m_FlgAutoAccept = true;
    const std::uint64_t annId = net[0].Id();
    ASSERT_EQ(net[0].Send(ben.Id(), 0, MakeBytes(100, 1)), ClientNetworkingMessages::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return ben.ReceivedFrom(annId, 0).size() == 1; }));

    for (std::uint8_t i = 2; i <= 20; ++i) net[0].Send(ben.Id(), 0, MakeBytes(1000, i));
    ASSERT_TRUE(net[0].Close(ben.Id()));
    net.Remove(0);

    ASSERT_TRUE(net.StepUntil([&] { return !ben.m_Failures.empty(); }));
    EXPECT_EQ(ben.ReceivedFrom(annId, 0).size(), 20u);
    EXPECT_EQ(ben.m_Failures.front().m_Reason, SessionEndReason::ClosedByPeer);
}

// ENet frees the slot of a connection given up before it is up at once, and
// puts the next connection to arrive there: that one is a session of its own.
TEST(EnetPeerTransportTest, ASessionClosedBeforeItsConnectionIsUpLeavesItsSlotToTheNextConnection)
{
    // Where the directory places a user that never answers: a bound socket
    // nobody reads, so that no refusal comes back either.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(EnetNetwork::kLoopback);
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint64_t silentId = MakeUserId(3);

    EnetNetwork net;
    net.Add(1, "Ann");
    net.Add(2, "Ben");
    net.Directory()->Add(silentId, {EnetNetwork::kLoopback, ntohs(address.sin_port)});
    net.Start();
    PeerProbe& ann = net[0];
    ann.m_FlgAutoAccept = true;
    ASSERT_EQ(ann.Send(silentId, 0, MakeBytes(10, 1)), ClientNetworkingMessages::kResultOk);
    ASSERT_TRUE(ann.Close(silentId));

    ASSERT_EQ(net[1].Send(ann.Id(), 0, MakeBytes(10, 2)), ClientNetworkingMessages::kResultOk);
    EXPECT_TRUE(net.StepUntil([&] { return ann.ReceivedFrom(net[1].Id(), 0).size() == 1; }));
    EXPECT_TRUE(net[1].m_Failures.empty());
    ::close(silent);
}

} // namespace
} // namespace middleware::client::test
