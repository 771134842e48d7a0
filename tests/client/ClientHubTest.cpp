#include "PeerNetwork.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Net = ClientNetworkingMessages;

// Two clients on a hub with an open, accepted session from A to B.
class HubPair {
public:
    explicit HubPair(std::uint32_t seed = 1) : m_Hub(seed)
    {
        m_A = std::make_unique<PeerProbe>(m_Hub.CreateTransport(MakeUserId(1), "Ann"));
        m_B = std::make_unique<PeerProbe>(m_Hub.CreateTransport(MakeUserId(2), "Bo"));
        m_Hub.SetLoggedOn(A().Id(), true);
        m_Hub.SetLoggedOn(B().Id(), true);
        B().m_FlgAutoAccept = true;
    }

    PeerProbe& A() { return *m_A; }
    PeerProbe& B() { return *m_B; }
    ClientHub& Hub() { return m_Hub; }

    // Opens the session with one message on channel 9 and waits until it
    // arrived; conditions are set afterwards.
    void Connect()
    {
        ASSERT_EQ(A().Send(B().Id(), 9, {1}), Net::kResultOk);
        ASSERT_TRUE(StepUntil([&] { return B().m_Received.size() == 1; }));
        B().m_Received.clear();
    }
    bool StepUntil(const std::function<bool()>& condition, int maxMs = 100000)
    {
        for (int ms = 0; ms < maxMs; ++ms) {
            A().Pump();
            B().Pump();
            if (condition()) return true;
            m_Hub.AdvanceMs(1);
        }
        return false;
    }

private:
    ClientHub m_Hub;
    std::unique_ptr<PeerProbe> m_A;
    std::unique_ptr<PeerProbe> m_B;
};

Bytes Numbered(int channel, int index)
{
    return {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)};
}

TEST(ClientHubTest, DelayAndLossKeepEveryChannelsOrderWithNothingLostOrDoubled)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HubPair pair(seed);
        pair.Connect();
        pair.Hub().SetLinkConditions(pair.A().Id(), pair.B().Id(), {.m_DelayMs = 30, .m_LossPercent = 25, .m_RetransmitMs = 90});
        std::map<int, std::vector<Bytes>> sent;
        for (int i = 0; i < 200; ++i) {
            const int channel = (i * 7 + static_cast<int>(seed)) % Net::kChannelCount;
            sent[channel].push_back(Numbered(channel, i));
            ASSERT_EQ(pair.A().Send(pair.B().Id(), channel, sent[channel].back()), Net::kResultOk);
            if (i % 10 == 0) pair.Hub().AdvanceMs(3);
        }
        ASSERT_TRUE(pair.StepUntil([&] { return pair.B().m_Received.size() >= 200; }));
        pair.StepUntil([] { return false; }, 2000);
        EXPECT_EQ(pair.B().m_Received.size(), 200u) << "nothing doubled";
        for (const auto& [channel, messages] : sent) {
            EXPECT_EQ(pair.B().ReceivedFrom(pair.A().Id(), channel), messages) << "channel " << channel;
        }
    }
}

TEST(ClientHubTest, ChannelsAreIndependentStreamsThatOvertakeEachOther)
{
    HubPair pair;
    pair.Connect();
    // Everything sent now is lost until the retransmission limit: late.
    pair.Hub().SetLinkConditions(pair.A().Id(), pair.B().Id(), {.m_DelayMs = 10, .m_LossPercent = 100, .m_RetransmitMs = 50});
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, Numbered(0, 1)), Net::kResultOk);
    pair.Hub().SetLinkConditions(pair.A().Id(), pair.B().Id(), {.m_DelayMs = 10});
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 1, Numbered(1, 2)), Net::kResultOk);
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, Numbered(0, 3)), Net::kResultOk);
    ASSERT_TRUE(pair.StepUntil([&] { return pair.B().m_Received.size() == 3; }));
    const std::vector<Received>& received = pair.B().m_Received;
    EXPECT_EQ(received[0].m_Data, Numbered(1, 2)) << "channel 1 passes channel 0's late message";
    EXPECT_EQ(received[1].m_Data, Numbered(0, 1));
    EXPECT_EQ(received[2].m_Data, Numbered(0, 3)) << "channel 0 keeps its order behind the late one";
}

TEST(ClientHubTest, MessageIsReceivableExactlyAtItsDueTime)
{
    HubPair pair;
    pair.Connect();
    pair.Hub().SetLinkConditions(pair.A().Id(), pair.B().Id(), {.m_DelayMs = 50});
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 2, {7}), Net::kResultOk);
    pair.Hub().AdvanceMs(49);
    pair.B().Pump();
    EXPECT_TRUE(pair.B().m_Received.empty());
    pair.Hub().AdvanceMs(1);
    // A receive alone (no pump) sees it too.
    std::unique_ptr<PeerMessage> message[1];
    ASSERT_EQ(pair.B().GetClient().NetworkingMessages().ReceiveMessagesOnChannel(2, message, 1), 1);
    EXPECT_EQ(message[0]->m_Sender.m_SteamId, pair.A().Id());
    EXPECT_EQ(message[0]->m_Data, Bytes{7});
}

// A game polls its client from network threads and, receiving, from
// its game thread: whichever thread hands a message over, a channel's
// messages still come out in the order they were sent.
TEST(ClientHubTest, ThreadsPollingOneClientAtOnceKeepEachChannelsOrder)
{
    HubPair pair;
    pair.Connect();
    std::atomic<bool> stop{false};
    std::vector<std::thread> network;
    for (int t = 0; t < 2; ++t) {
        network.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire)) pair.B().GetClient().NetworkingMessages().PollTransport();
        });
    }
    constexpr int kMessages = 6000;
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(pair.A().Send(pair.B().Id(), 3, Numbered(3, i)), Net::kResultOk);
        // Each message falls due as it is sent, for any thread to take.
        pair.B().Pump();
    }
    const bool arrived = pair.StepUntil([&] { return pair.B().m_Received.size() >= kMessages; });
    stop.store(true, std::memory_order_release);
    for (std::thread& thread : network) thread.join();
    ASSERT_TRUE(arrived);
    std::vector<Bytes> sent;
    for (int i = 0; i < kMessages; ++i) sent.push_back(Numbered(3, i));
    EXPECT_EQ(pair.B().ReceivedFrom(pair.A().Id(), 3), sent);
}

TEST(ClientHubTest, CutLinkDropsWhatIsInFlightAndFailsBothEnds)
{
    HubPair pair;
    pair.Connect();
    pair.Hub().SetLinkConditions(pair.A().Id(), pair.B().Id(), {.m_DelayMs = 40});
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, {1}), Net::kResultOk);
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 3, {2}), Net::kResultOk);
    pair.Hub().AdvanceMs(20);
    pair.Hub().CutLink(pair.A().Id(), pair.B().Id());
    ASSERT_TRUE(pair.StepUntil([&] { return pair.A().m_Failures.size() == 1 && pair.B().m_Failures.size() == 1; }));
    pair.StepUntil([] { return false; }, 200);
    EXPECT_TRUE(pair.B().m_Received.empty());
    EXPECT_EQ(pair.A().m_Failures[0].m_Reason, SessionEndReason::LinkCut);
    EXPECT_EQ(pair.B().m_Failures[0].m_Identity, NetworkingIdentity::FromSteamId(pair.A().Id()));
    EXPECT_EQ(pair.A().State(pair.B().Id()), Net::kStateProblemDetectedLocally);
    EXPECT_EQ(pair.B().State(pair.A().Id()), Net::kStateProblemDetectedLocally);

    // A new send opens a new session.
    ASSERT_EQ(pair.A().Send(pair.B().Id(), 0, {3}), Net::kResultOk);
    ASSERT_TRUE(pair.StepUntil([&] { return pair.B().m_Received.size() == 1; }));
    EXPECT_EQ(pair.B().m_Received[0].m_Data, Bytes{3});
}

TEST(ClientHubTest, KnobsDiscardMessagesAndLetThemOvertake)
{
    struct Case {
        const char* name;
        ClientHub::LinkConditions conditions;
        bool expectMissing;
        bool expectDisorder;
    };
    const Case cases[] = {
        {"discard", {.m_DelayMs = 5, .m_DiscardPercent = 30}, true, false},
        {"overtake", {.m_DelayMs = 5, .m_OvertakePercent = 30}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubPair pair;
        pair.Connect();
        pair.Hub().SetLinkConditions(pair.A().Id(), pair.B().Id(), c.conditions);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(pair.A().Send(pair.B().Id(), 4, Numbered(4, i)), Net::kResultOk);
        pair.StepUntil([] { return false; }, 500);
        const std::vector<Bytes> received = pair.B().ReceivedFrom(pair.A().Id(), 4);
        bool disorder = false;
        for (std::size_t i = 1; i < received.size(); ++i) disorder = disorder || received[i][1] < received[i - 1][1];
        EXPECT_EQ(received.size() < 100, c.expectMissing) << received.size();
        EXPECT_EQ(disorder, c.expectDisorder);
        EXPECT_GT(received.size(), 50u);
    }
}

TEST(ClientHubTest, LogOnAndNamesAreWhatTheHubSets)
{
    ClientHub hub;
    PeerProbe a(hub.CreateTransport(MakeUserId(5), std::string(70, 'n')));
    EXPECT_EQ(a.Id(), MakeUserId(5));
    EXPECT_FALSE(a.GetClient().User().BLoggedOn());
    EXPECT_EQ(a.GetClient().Friends().GetPersonaName(), std::string(63, 'n')) << "cut where it enters";
    EXPECT_EQ(a.GetClient().Friends().GetFriendPersonaName(a.Id()), std::string(63, 'n'));
    EXPECT_EQ(a.GetClient().Friends().GetFriendPersonaName(MakeUserId(6)), "") << "an id nobody announced";
    hub.SetLoggedOn(a.Id(), true);
    EXPECT_TRUE(a.GetClient().User().BLoggedOn());
    hub.SetLoggedOn(a.Id(), false);
    EXPECT_FALSE(a.GetClient().User().BLoggedOn());
}

} // namespace
} // namespace middleware::client::test
