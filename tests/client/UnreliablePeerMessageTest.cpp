#include "PeerNetwork.h"

#include "tarn_test/UdpLinkRelay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Net = ClientNetworkingMessages;

constexpr int kUnreliable = Net::kSendFlagsUnreliableNoNagle;
constexpr int kReliable = Net::kSendFlagsReliableNoNagle;

// A message a relay can recognise on the wire: a tag, its kind and index,
// and padding up to `size`.
Bytes Marked(char kind, std::uint32_t index, std::size_t size = 32)
{
    Bytes bytes(std::max<std::size_t>(size, 16), 0x5C);
    std::memcpy(bytes.data(), "MARK", 4);
    bytes[4] = static_cast<std::uint8_t>(kind);
    for (int i = 0; i < 4; ++i) bytes[5 + i] = static_cast<std::uint8_t>(index >> (8 * i));
    return bytes;
}

// The index of the first message of the kind that a datagram carries.
std::optional<std::uint32_t> FindMarked(std::span<const std::uint8_t> datagram, char kind)
{
    const std::uint8_t head[] = {'M', 'A', 'R', 'K', static_cast<std::uint8_t>(kind)};
    const auto found = std::search(datagram.begin(), datagram.end(), std::begin(head), std::end(head));
    if (datagram.end() - found < 9) return std::nullopt;
    std::uint32_t index = 0;
    for (int i = 0; i < 4; ++i) index |= std::uint32_t{found[5 + i]} << (8 * i);
    return index;
}

bool Carries(std::span<const std::uint8_t> datagram, char kind, std::uint32_t index)
{
    return FindMarked(datagram, kind) == index;
}

// The indices of the messages of one kind that a probe received from a
// sender, in arrival order, each with how it travelled.
struct Arrivals {
    std::vector<std::uint32_t> m_Indices;
    std::vector<PeerDelivery> m_Deliveries;
};

Arrivals ArrivalsOf(const PeerProbe& probe, std::uint64_t sender, char kind)
{
    Arrivals arrivals;
    for (const Received& message : probe.m_Received) {
        if (message.m_Sender != sender || message.m_Data.size() < 9 || message.m_Data[4] != kind) continue;
        std::uint32_t index = 0;
        for (int i = 0; i < 4; ++i) index |= std::uint32_t{message.m_Data[5 + i]} << (8 * i);
        arrivals.m_Indices.push_back(index);
        arrivals.m_Deliveries.push_back(message.m_Delivery);
    }
    return arrivals;
}

std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t end)
{
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = first; i < end; ++i) indices.push_back(i);
    return indices;
}

// Ann (probe 0) and Bo (probe 1) on a hub; with `openOnChannel` at 0 or
// above, Ann's session to Bo is opened there and connected at both ends, so
// that Ann's sends no longer wait for Bo's answer.
void StartHubPair(HubNetwork& net, int openOnChannel)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    if (openOnChannel < 0) return;
    net[1].m_FlgAutoAccept = true;
    ASSERT_EQ(net[0].Send(net[1].Id(), openOnChannel, Marked('O', 0)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] {
        return net[0].State(net[1].Id()) == Net::kStateConnected && net[1].State(net[0].Id()) == Net::kStateConnected;
    }));
}

// Two clients on ENet whose datagrams pass through a relay, so that a test
// can lose or delay them.
class RelayedEnetPair {
public:
    explicit RelayedEnetPair(const tarn_test::UdpLinkRelay::Conditions& conditions) : m_Relay(2, conditions)
    {
        m_Net.Add(1, "Ann");
        m_Net.Add(2, "Bo");
        for (int i = 0; i < 2; ++i) {
            const std::uint64_t id = MakeUserId(static_cast<std::uint32_t>(i + 1));
            m_Relay.SetProgramPort(i, static_cast<std::uint16_t>(m_Net.Directory()->Resolve(id)->m_Port));
            m_Net.Directory()->Add(id, {EnetNetwork::kLoopback, m_Relay.GetRelayPort(i)});
        }
        m_Relay.Start();
        m_Net.Start();
        B().m_FlgAutoAccept = true;
    }

    PeerProbe& A() { return m_Net[0]; }
    PeerProbe& B() { return m_Net[1]; }
    EnetNetwork& Net() { return m_Net; }
    tarn_test::UdpLinkRelay& Relay() { return m_Relay; }

    // The session from A to B is open and accepted.
    bool Connect()
    {
        if (A().Send(B().Id(), 0, Marked('O', 0), kReliable) != Net::kResultOk) return false;
        return m_Net.StepUntil([&] { return ArrivalsOf(B(), A().Id(), 'O').m_Indices.size() == 1; });
    }

private:
    EnetNetwork m_Net;
    tarn_test::UdpLinkRelay m_Relay;
};

// On both transports: unreliable messages arrive marked as unreliable,
// also those sent before the session was open, and reliable ones keep
// their order and mark around them.
class UnreliableDeliveryTest : public testing::TestWithParam<const char*> {};

TEST_P(UnreliableDeliveryTest, UnreliableMessagesArriveMarkedBesideTheReliableOnes)
{
    const std::unique_ptr<PeerNetwork> net = MakePeerNetwork(GetParam());
    net->Add(1, "Ann");
    net->Add(2, "Bo");
    net->Start();
    PeerProbe& a = (*net)[0];
    PeerProbe& b = (*net)[1];
    b.m_FlgAutoAccept = true;
    ASSERT_EQ(a.Send(b.Id(), 2, Marked('U', 0), kUnreliable), Net::kResultOk) << "waits for the session";
    ASSERT_EQ(a.Send(b.Id(), 2, Marked('R', 0), kReliable), Net::kResultOk);
    ASSERT_TRUE(net->StepUntil([&] { return b.State(a.Id()) == Net::kStateConnected; }));
    for (std::uint32_t i = 1; i < 10; ++i) {
        ASSERT_EQ(a.Send(b.Id(), 2, Marked('U', i), kUnreliable), Net::kResultOk);
        ASSERT_EQ(a.Send(b.Id(), 2, Marked('R', i), kReliable), Net::kResultOk);
    }
    ASSERT_TRUE(net->StepUntil([&] { return b.m_Received.size() == 20; }));

    const Arrivals reliable = ArrivalsOf(b, a.Id(), 'R');
    EXPECT_EQ(reliable.m_Indices, Range(0, 10)) << "in order";
    EXPECT_EQ(std::count(reliable.m_Deliveries.begin(), reliable.m_Deliveries.end(), PeerDelivery::Reliable), 10);
    const Arrivals unreliable = ArrivalsOf(b, a.Id(), 'U');
    EXPECT_EQ(std::set<std::uint32_t>(unreliable.m_Indices.begin(), unreliable.m_Indices.end()).size(), 10u);
    EXPECT_EQ(std::count(unreliable.m_Deliveries.begin(), unreliable.m_Deliveries.end(), PeerDelivery::Unreliable),
              10);
    EXPECT_TRUE(b.m_Failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, UnreliableDeliveryTest, testing::Values("hub", "enet"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A datagram that the link drops every time it is sent: reliable delivery
// would send it again and again and hold every later message of the
// channel behind it until the connection timed out. Unreliable, only that
// message is missing.
TEST(UnreliablePeerMessageTest, ADatagramLostForGoodHoldsBackNoLaterMessageOverEnet)
{
    RelayedEnetPair pair({.m_DelayMs = 20});
    ASSERT_TRUE(pair.Connect());
    pair.Relay().SetDropFilter([](int from, int, std::span<const std::uint8_t> datagram) {
        return from == 0 && Carries(datagram, 'U', 3);
    });
    for (std::uint32_t i = 1; i <= 10; ++i) ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, Marked('U', i), kUnreliable), Net::kResultOk);
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, Marked('R', 1), kReliable), Net::kResultOk);
    ASSERT_TRUE(pair.Net().StepUntil([&] {
        return ArrivalsOf(pair.B(), pair.A().Id(), 'U').m_Indices.size() == 9 &&
               ArrivalsOf(pair.B(), pair.A().Id(), 'R').m_Indices.size() == 1;
    }));
    pair.Net().RunFor(300);
    std::vector<std::uint32_t> arrived = ArrivalsOf(pair.B(), pair.A().Id(), 'U').m_Indices;
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::uint32_t>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(pair.B().m_Failures.empty());
    EXPECT_EQ(pair.B().State(pair.A().Id()), Net::kStateConnected);
}

// Reliable messages are as before: the datagram lost once is sent again
// and the channel's later messages wait for it.
TEST(UnreliablePeerMessageTest, AReliableMessagesLostDatagramIsSentAgainAndItsChannelKeepsOrderOverEnet)
{
    RelayedEnetPair pair({.m_DelayMs = 20});
    ASSERT_TRUE(pair.Connect());
    std::atomic<int> dropped{0};
    pair.Relay().SetDropFilter([&dropped](int from, int, std::span<const std::uint8_t> datagram) {
        return from == 0 && Carries(datagram, 'R', 1) && dropped++ == 0;
    });
    for (std::uint32_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, Marked('R', i), kReliable), Net::kResultOk);
    }
    ASSERT_TRUE(pair.Net().StepUntil([&] { return ArrivalsOf(pair.B(), pair.A().Id(), 'R').m_Indices.size() == 5; }));
    EXPECT_GE(dropped.load(), 2) << "dropped once, then passed";
    EXPECT_EQ(ArrivalsOf(pair.B(), pair.A().Id(), 'R').m_Indices, Range(1, 6));
}

// On the hub: a message lost while the link loses everything. The
// unreliable ones sent after it arrive after the link's delay; a reliable
// one is sent again after its retransmission time, its channel waiting.
TEST(UnreliablePeerMessageTest, ALostMessageHoldsBackNoLaterUnreliableOneOnTheHub)
{
    HubNetwork net;
    ASSERT_NO_FATAL_FAILURE(StartHubPair(net, 0));
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];

    net.Hub().SetLinkConditions(a.Id(), b.Id(), {.m_DelayMs = 20, .m_LossPercent = 100});
    ASSERT_EQ(a.Send(b.Id(), 0, Marked('U', 0), kUnreliable), Net::kResultOk);
    ASSERT_EQ(a.Send(b.Id(), 1, Marked('R', 0), kReliable), Net::kResultOk);
    net.Hub().SetLinkConditions(a.Id(), b.Id(), {.m_DelayMs = 20});
    for (std::uint32_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(a.Send(b.Id(), 0, Marked('U', i), kUnreliable), Net::kResultOk);
        ASSERT_EQ(a.Send(b.Id(), 1, Marked('R', i), kReliable), Net::kResultOk);
    }
    net.RunFor(20);
    EXPECT_EQ(ArrivalsOf(b, a.Id(), 'U').m_Indices, Range(1, 6)) << "after the delay";
    EXPECT_TRUE(ArrivalsOf(b, a.Id(), 'R').m_Indices.empty()) << "behind the lost one";
    ASSERT_TRUE(net.StepUntil([&] { return ArrivalsOf(b, a.Id(), 'R').m_Indices.size() == 6; }));
    EXPECT_EQ(ArrivalsOf(b, a.Id(), 'R').m_Indices, Range(0, 6));
    EXPECT_EQ(ArrivalsOf(b, a.Id(), 'U').m_Indices, Range(1, 6)) << "the lost unreliable one never comes";
}

// The hub's unreliable knobs: every unreliable message twice and in any
// order, the reliable ones once and in order.
TEST(UnreliablePeerMessageTest, TheHubDoublesAndReordersOnlyUnreliableMessages)
{
    HubNetwork net;
    ASSERT_NO_FATAL_FAILURE(StartHubPair(net, 0));
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];

    net.Hub().SetLinkConditions(a.Id(), b.Id(), {.m_DelayMs = 20, .m_JitterMs = 50, .m_DuplicatePercent = 100});
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_EQ(a.Send(b.Id(), 0, Marked('U', i), kUnreliable), Net::kResultOk);
        ASSERT_EQ(a.Send(b.Id(), 0, Marked('R', i), kReliable), Net::kResultOk);
        net.RunFor(1);
    }
    net.RunFor(100);
    const std::vector<std::uint32_t> unreliable = ArrivalsOf(b, a.Id(), 'U').m_Indices;
    EXPECT_EQ(unreliable.size(), 40u);
    EXPECT_FALSE(std::is_sorted(unreliable.begin(), unreliable.end()));
    std::vector<std::uint32_t> twice;
    for (std::uint32_t i = 0; i < 20; ++i) twice.insert(twice.end(), {i, i});
    std::vector<std::uint32_t> sorted = unreliable;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, twice);
    EXPECT_EQ(ArrivalsOf(b, a.Id(), 'R').m_Indices, Range(0, 20));
}

// A reader that falls behind: messages beyond the channel's unread bounds
// push out the oldest unread unreliable ones of the peer, and the session
// stays. Reliable messages are never pushed out.
struct BurstCase {
    const char* m_Name;
    bool m_FlgAcceptFirst;        // else the burst waits for the accept
    std::uint32_t m_ReliableBefore;
    std::uint32_t m_UnreliableCount;
    std::size_t m_UnreliableSize;
    std::uint32_t m_ReliableAfter;
    std::uint32_t m_FirstKept;   // the unreliable ones from this index on are kept
};

TEST(UnreliablePeerMessageTest, ABurstBeyondTheUnreadBoundsDropsTheOldestUnreliableMessagesAndKeepsTheSession)
{
    static_assert(Net::kMaxUnreadMessages == 4096 && Net::kMaxUnreadBytes == 1048576);
    const BurstCase cases[] = {
        {"ten beyond the count", true, 0, 4106, 16, 0, 10},
        {"beside reliable ones, which stay", true, 3, 4096, 16, 2, 5},
        {"beyond the bytes (873 of 1200 fit)", true, 0, 876, 1200, 0, 3},
        {"held before the accept", false, 0, 4100, 16, 0, 4},
    };
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        HubNetwork net;
        ASSERT_NO_FATAL_FAILURE(StartHubPair(net, c.m_FlgAcceptFirst ? 4 : -1));
        PeerProbe& a = net[0];
        PeerProbe& b = net[1];
        b.m_FlgCollect = false;
        ClientWarnings::Take();
        for (std::uint32_t i = 0; i < c.m_ReliableBefore; ++i) ASSERT_EQ(a.Send(b.Id(), 3, Marked('R', i)), Net::kResultOk);
        for (std::uint32_t i = 0; i < c.m_UnreliableCount; ++i) {
            ASSERT_EQ(a.Send(b.Id(), 3, Marked('U', i, c.m_UnreliableSize), kUnreliable), Net::kResultOk);
        }
        for (std::uint32_t i = 0; i < c.m_ReliableAfter; ++i) {
            ASSERT_EQ(a.Send(b.Id(), 3, Marked('R', c.m_ReliableBefore + i)), Net::kResultOk);
        }
        net.RunFor(100);
        if (!c.m_FlgAcceptFirst) {
            ASSERT_TRUE(b.Accept(a.Id()));
        }
        b.m_FlgCollect = true;
        net.RunFor(1);

        EXPECT_EQ(ArrivalsOf(b, a.Id(), 'U').m_Indices, Range(c.m_FirstKept, c.m_UnreliableCount));
        EXPECT_EQ(ArrivalsOf(b, a.Id(), 'R').m_Indices, Range(0, c.m_ReliableBefore + c.m_ReliableAfter));
        EXPECT_TRUE(b.m_Failures.empty());
        EXPECT_TRUE(a.m_Failures.empty());
        EXPECT_EQ(b.State(a.Id()), Net::kStateConnected);
        EXPECT_EQ(ClientWarnings::CountContaining(ClientWarnings::Take(), "oldest unread unreliable messages"), 1u);
    }
}

// Reliable messages keep their rule when unreliable ones are unread too:
// with nothing unreliable left to push out, the first reliable message
// beyond the bound fails the session, and an unreliable one is dropped.
TEST(UnreliablePeerMessageTest, AReliableMessageBeyondTheBoundStillFailsTheSessionOnceNoUnreliableOneIsLeft)
{
    HubNetwork net;
    ASSERT_NO_FATAL_FAILURE(StartHubPair(net, 7));
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    b.m_FlgCollect = false;
    for (std::uint32_t i = 0; i < Net::kMaxUnreadMessages; ++i) {
        ASSERT_EQ(a.Send(b.Id(), 6, Marked('R', i)), Net::kResultOk);
    }
    ASSERT_EQ(a.Send(b.Id(), 6, Marked('U', 0), kUnreliable), Net::kResultOk);
    net.RunFor(100);
    EXPECT_TRUE(b.m_Failures.empty()) << "the unreliable one is dropped";
    ASSERT_EQ(a.Send(b.Id(), 6, Marked('R', Net::kMaxUnreadMessages)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Failures.size() == 1; }));
    EXPECT_EQ(b.m_Failures[0].m_Reason, SessionEndReason::LimitExceeded);
}

} // namespace
} // namespace middleware::client::test
