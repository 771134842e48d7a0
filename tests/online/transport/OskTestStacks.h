#pragma once

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskControlPacket.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"

#include "tarn_test/CapturingLog.h"
#include "tarn_test/ManualOnlineClock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {

using Bytes = std::vector<std::uint8_t>;
using middleware::client::Client;
using middleware::client::ClientHub;
using middleware::client::MakeUserId;
using middleware::client::NetworkingIdentity;

inline Bytes MakeBytes(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// A control packet as a peer would send it: the header written field by
// field, then the payload.
inline Bytes MakeControlPacket(std::uint32_t sequence, std::uint32_t acknowledged, std::uint32_t flags,
                               const Bytes& payload = {})
{
    const auto header = OskControlPacket::Write(sequence, acknowledged, flags);
    Bytes packet(header.begin(), header.end());
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) packet[12 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// One online stack on its own hub client, its interface brought up.
class OskTestStack {
public:
    OskTestStack(ClientHub& hub, std::uint32_t account, const std::string& name)
        : m_Id(MakeUserId(account)), m_Client(std::make_unique<Client>(hub.CreateTransport(m_Id, name)))
    {
        m_Client->Init();
        hub.SetLoggedOn(m_Id, true);
        m_Context = std::make_unique<OskContext>(*m_Client);
        oskIfInit(*m_Context, &m_Interface, kOskIfKindOnlineDevice);
        oskIfStart(*m_Context, &m_Interface);
        oskPoll(*m_Context);
    }
    ~OskTestStack()
    {
        m_Sockets.clear();
        m_Context.reset();
        m_Client.reset();
    }

    std::uint64_t Id() const { return m_Id; }
    Client& GetClient() { return *m_Client; }
    OskContext& Context() { return *m_Context; }
    OskInterface& Interface() { return m_Interface; }
    std::int32_t Poll() { return oskPoll(*m_Context); }

    // A socket to `peer`, its identity written; connected (after the next
    // poll) or accepted.
    OskSocket& OpenSocket(std::uint64_t peer, bool connect)
    {
        std::unique_ptr<OskSocketHolder> holder = OskSocketHolder::Create(*m_Context, &m_Interface);
        EXPECT_NE(holder, nullptr);
        OskSocket& socket = *holder->GetSocket();
        m_Context->SetLogThreshold(OskContext::kLogThresholdAll);
        socket.WritePeerIdentity(NetworkingIdentity::FromSteamId(peer));
        EXPECT_TRUE(connect ? oskSockConnect(*m_Context, &socket, 10000) : oskSockAccept(*m_Context, &socket));
        m_Sockets.push_back(std::move(holder));
        return socket;
    }

    // A closed socket with no peer identity.
    OskSocket& MakeSocket()
    {
        std::unique_ptr<OskSocketHolder> holder = OskSocketHolder::Create(*m_Context, &m_Interface);
        EXPECT_NE(holder, nullptr);
        m_Context->SetLogThreshold(OskContext::kLogThresholdAll);
        m_Sockets.push_back(std::move(holder));
        return *m_Sockets.back()->GetSocket();
    }

    // Accepts the session the peer opened with its first message, as the
    // owner of the connection does; nothing when there is none to accept.
    void AcceptSession(std::uint64_t peer)
    {
        m_Client->NetworkingMessages().PollTransport();
        m_Client->NetworkingMessages().AcceptSessionWithUser(NetworkingIdentity::FromSteamId(peer));
    }

    std::vector<Bytes> ReceiveAll(OskSocket& socket)
    {
        std::vector<Bytes> received;
        Bytes buffer(kOskMaxPayloadBytes);
        for (;;) {
            const std::int32_t length = oskSockRecv(*m_Context, &socket, buffer.data());
            if (length < 0) return received;
            received.emplace_back(buffer.begin(), buffer.begin() + length);
        }
    }

private:
    std::uint64_t m_Id;
    std::unique_ptr<Client> m_Client;
    std::unique_ptr<OskContext> m_Context;
    OskInterface m_Interface;
    std::vector<std::unique_ptr<OskSocketHolder>> m_Sockets;
};

// A bare client on the hub that speaks the wire format by hand: it sends
// crafted datagrams and reads exactly what a stack sent.
class RawPeer {
public:
    RawPeer(ClientHub& hub, std::uint32_t account)
        : m_Id(MakeUserId(account)), m_Client(std::make_unique<Client>(hub.CreateTransport(m_Id, "raw")))
    {
        m_Client->Init();
        hub.SetLoggedOn(m_Id, true);
    }

    std::uint64_t Id() const { return m_Id; }

    void Send(std::uint64_t to, const Bytes& datagram)
    {
        ASSERT_EQ(m_Client->NetworkingMessages().SendMessageToUser(
                      NetworkingIdentity::FromSteamId(to), datagram.data(), static_cast<std::uint32_t>(datagram.size()),
                      middleware::client::ClientNetworkingMessages::kSendFlagsReliableNoNagle, 0),
                  middleware::client::ClientNetworkingMessages::kResultOk);
        // A new session's sends wait for the answer, which the hub hands
        // over at the next poll.
        m_Client->NetworkingMessages().PollTransport();
    }

    // Every datagram that reached it on channel 0, oldest first. It accepts
    // the sessions of the tests' stacks (accounts 1 to 9) first.
    std::vector<Bytes> Receive()
    {
        m_Client->NetworkingMessages().PollTransport();
        for (std::uint32_t account = 1; account <= 9; ++account) {
            m_Client->NetworkingMessages().AcceptSessionWithUser(NetworkingIdentity::FromSteamId(MakeUserId(account)));
        }
        std::vector<Bytes> received;
        std::unique_ptr<middleware::client::PeerMessage> messages[16];
        for (;;) {
            const int count = m_Client->NetworkingMessages().ReceiveMessagesOnChannel(0, messages, 16);
            for (int i = 0; i < count; ++i) received.push_back(messages[i]->m_Data);
            if (count < 16) return received;
        }
    }

private:
    std::uint64_t m_Id;
    std::unique_ptr<Client> m_Client;
};

// Two stacks and a hand-written peer on one hub, with the hub's clock as
// the online clock; links deliver at once unless a test sets a delay.
class OskStacksTest : public testing::Test {
protected:
    ClientHub m_Hub;
    tarn_test::ManualOnlineClock m_Clock{&m_Hub};
    tarn_test::CapturingLog m_Log;
    OskTestStack m_A{m_Hub, 1, "Ann"};
    OskTestStack m_B{m_Hub, 2, "Bo"};
    RawPeer m_Raw{m_Hub, 3};
};

} // namespace application::test
