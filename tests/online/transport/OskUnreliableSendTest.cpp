#include "MatchStackPair.h"
#include "OskTestStacks.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace application::test {
namespace {

using middleware::client::ClientHub;

class OskUnreliableSendTest : public OskStacksTest {
protected:
    // Sockets of A and B towards each other, and a first reliable datagram
    // through, so that the peer-message session is open both ways.
    void Open()
    {
        m_SocketA = &m_A.OpenSocket(m_B.Id(), true);
        m_SocketB = &m_B.OpenSocket(m_A.Id(), false);
        m_Hub.SetLinkConditions(m_A.Id(), m_B.Id(), {.m_DelayMs = 8});
        m_A.Poll(); // connected
        const Bytes hello = MakeBytes(12, 1);
        ASSERT_EQ(oskSockSend(m_A.Context(), m_SocketA, hello.data(), 12), 12);
        ASSERT_EQ(Receive(20), std::vector<Bytes>{hello});
    }
    // What reached B's socket while both stacks polled for `milliseconds`
    // of the hub's clock.
    std::vector<Bytes> Receive(int milliseconds)
    {
        std::vector<Bytes> received;
        for (int ms = 0; ms < milliseconds; ++ms) {
            m_A.Poll();
            m_B.AcceptSession(m_A.Id());
            m_B.Poll();
            for (Bytes& bytes : m_B.ReceiveAll(*m_SocketB)) received.push_back(std::move(bytes));
            m_Clock.AdvanceMs(1);
        }
        return received;
    }

    OskSocket* m_SocketA = nullptr;
    OskSocket* m_SocketB = nullptr;
};

// Over a link that loses everything for a moment: the unreliable datagram
// sent then is gone for good and holds back none of the unreliable ones
// after it, while the reliable one is sent again and arrives late. Each
// leaves the send queue once handed to the client.
TEST_F(OskUnreliableSendTest, ALostUnreliableDatagramIsGoneAndHoldsBackNoLaterOne)
{
    Open();
    m_Hub.SetLinkConditions(m_A.Id(), m_B.Id(), {.m_DelayMs = 8, .m_LossPercent = 100});
    const Bytes lostUnreliable = MakeBytes(164, 10);
    const Bytes lateReliable = MakeBytes(24, 20);
    ASSERT_EQ(oskSockSendUnreliable(m_A.Context(), m_SocketA, lostUnreliable.data(), 164), 164);
    ASSERT_EQ(oskSockSend(m_A.Context(), m_SocketA, lateReliable.data(), 24), 24);
    m_A.Poll();
    EXPECT_EQ(m_SocketA->ReadSendQueueUsed(), 0u) << "both handed over at once";

    m_Hub.SetLinkConditions(m_A.Id(), m_B.Id(), {.m_DelayMs = 8});
    std::vector<Bytes> later;
    for (std::uint8_t i = 0; i < 3; ++i) {
        later.push_back(MakeBytes(164, static_cast<std::uint8_t>(30 + i)));
        ASSERT_EQ(oskSockSendUnreliable(m_A.Context(), m_SocketA, later.back().data(), 164), 164);
    }
    EXPECT_EQ(Receive(20), later) << "after the link's delay";
    // The hub resends a message lost on every try 64 times.
    const std::vector<Bytes> rest = Receive(static_cast<int>(ClientHub::LinkConditions{}.m_RetransmitMs) * 70);
    EXPECT_EQ(rest, std::vector<Bytes>{lateReliable}) << "the reliable one sent again; the unreliable one never";
}

// An unreliable datagram travels whole in one datagram on the wire: a
// larger one is refused and queues nothing.
TEST_F(OskUnreliableSendTest, UnreliableDataAboveOneDatagramIsRefused)
{
    Open();
    const Bytes big = MakeBytes(kOskMaxUnreliableBytes + 1, 3);
    EXPECT_EQ(oskSockSendUnreliable(m_A.Context(), m_SocketA, big.data(), static_cast<std::int32_t>(big.size())), -1);
    EXPECT_EQ(m_SocketA->ReadSendQueueUsed(), 0u);
    EXPECT_EQ(m_SocketA->ReadState(), OSK_FS_CONNECTED);
    const Bytes largest = MakeBytes(kOskMaxUnreliableBytes, 4);
    EXPECT_EQ(oskSockSendUnreliable(m_A.Context(), m_SocketA, largest.data(), static_cast<std::int32_t>(largest.size())),
              static_cast<std::int32_t>(largest.size()));
    EXPECT_EQ(Receive(20), std::vector<Bytes>{largest});
}

// The match layer's unreliable user messages: one lost on the way is
// missing and the later ones arrive at once; reliable ones are as before.
TEST(OskMatchUnreliableTest, AnUnreliableUserMessageLostOnTheWayHoldsBackNoLaterOne)
{
    MatchStackPair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.StepUntilBothMeasured());
    std::array<std::uint8_t, OskMatchImpl::kRawDataPayloadSize> payload{};
    auto send = [&](std::uint8_t mark, bool reliable) {
        payload.fill(mark);
        return reliable ? oskMatchSendRawData(pair[1].Stack(), payload)
                        : oskMatchSendRawDataUnreliable(pair[1].Stack(), payload);
    };
    pair.SetLinkConditionsFrom(1, {.m_DelayMs = 8, .m_LossPercent = 100});
    ASSERT_EQ(send(0x10, false), 144);
    ASSERT_EQ(send(0x20, true), 144);
    oskPoll(pair[1].Stack());
    pair.SetLinkConditionsFrom(1, {.m_DelayMs = 8});
    ASSERT_EQ(send(0x11, false), 144);
    ASSERT_EQ(send(0x12, false), 144);

    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 255> buffer{};
    auto collect = [&] {
        int sender = -1;
        while (oskMatchRecvRawData(pair[0].Stack(), buffer.data(), 255, &sender, 0) == 144) {
            EXPECT_EQ(sender, 1);
            received.push_back(buffer[0]);
        }
    };
    pair.StepUntil([&] {
        collect();
        return false;
    }, 20);
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x11, 0x12}));
    ASSERT_TRUE(pair.StepUntil([&] {
        collect();
        return received.size() == 3;
    }));
    EXPECT_EQ(received.back(), 0x20) << "the reliable one, sent again";
}

} // namespace
} // namespace application::test
