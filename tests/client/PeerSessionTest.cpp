/*
 * Runs one list of session scenarios over both kinds of test network, so the in-process hub and
 * ENet must show the same behaviour. Each scenario gets an empty network, adds its clients, calls
 * Start and only then takes probes by index, because ENet creates its probes in Start. Sends and
 * closes act directly on a probe, while their effects on the other side are seen after StepUntil
 * or RunFor has pumped all clients. RunFor comes before checks that something did not happen. The
 * warning store is shared by the whole process, so scenarios that count lines empty it first.
 */
#include "PeerNetwork.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Net = ClientNetworkingMessages;

// Messages sent to a client that has not accepted must wait at its side and come out complete
// after Accept. Payload sizes and seeds differ from message to message, so a lost, swapped or
// repeated one shows up in the comparison.
void SendBeforeAcceptIsHeldThenDeliveredInOrder(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    for (std::uint8_t i = 0; i < 3; ++i) ASSERT_EQ(a.Send(b.Id(), 0, MakeBytes(10 + i, i)), Net::kResultOk);
    for (std::uint8_t i = 0; i < 2; ++i) ASSERT_EQ(a.Send(b.Id(), 3, MakeBytes(500, 100 + i)), Net::kResultOk);
    // Checked before the first pump, while the opener cannot have seen an answer yet.
    EXPECT_EQ(a.State(b.Id()), Net::kStateConnecting);
    // The opener becomes connected without the other side's consent; the receiver still reports
    // connecting until it accepts.
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Requests.size() == 1 && a.State(b.Id()) == Net::kStateConnected; }));
    EXPECT_EQ(b.m_Requests[0], a.Id());
    EXPECT_EQ(b.State(a.Id()), Net::kStateConnecting);
    // Gives held messages time to leak out. Without this stretch the empty check below could pass
    // merely because nothing had arrived yet.
    net.RunFor(200);
    EXPECT_TRUE(b.m_Received.empty()) << "held until accepted";
    EXPECT_EQ(b.GetClient().Friends().GetFriendPersonaName(a.Id()), "Ann");
    EXPECT_EQ(a.GetClient().Friends().GetFriendPersonaName(b.Id()), "Bo");

    ASSERT_TRUE(b.Accept(a.Id()));
    // Five is the three messages on channel 0 plus the two on channel 3.
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Received.size() == 5; }));
    // Order is compared within a channel only, since ReceivedFrom filters by channel; how the two
    // channels interleave is left open.
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 0), (std::vector<Bytes>{MakeBytes(10, 0), MakeBytes(11, 1), MakeBytes(12, 2)}));
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 3), (std::vector<Bytes>{MakeBytes(500, 100), MakeBytes(500, 101)}));
    EXPECT_EQ(b.State(a.Id()), Net::kStateConnected);
}

// Neither probe accepts automatically, so the reply is the only thing here that can release the
// held message.
void SendToPendingRequesterAcceptsIt(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    ASSERT_EQ(a.Send(b.Id(), 0, MakeBytes(8, 1)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Requests.size() == 1; }));
    ASSERT_EQ(b.Send(a.Id(), 0, MakeBytes(9, 2)), Net::kResultOk);
    // No pump runs between the reply and this check, so the send itself has to accept the session.
    EXPECT_EQ(b.State(a.Id()), Net::kStateConnected);
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Received.size() == 1 && a.m_Received.size() == 1; }));
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 0), std::vector<Bytes>{MakeBytes(8, 1)});
    EXPECT_EQ(a.ReceivedFrom(b.Id(), 0), std::vector<Bytes>{MakeBytes(9, 2)});
}

// The receiver never accepts while the sender keeps sending, which must bring up a second request,
// but not before the repeat interval has passed.
void UnacceptedSendersRequestIsPostedAgain(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    int tick = 0;
    std::vector<std::int64_t> requestTimes;
    ASSERT_TRUE(net.StepUntil([&] {
        // Sends at steps 0, 100, 200 and so on, so that new messages keep arriving during the
        // wait.
        if (tick++ % 100 == 0) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // this lambda returns bool.
            EXPECT_EQ(a.Send(b.Id(), 1, MakeBytes(4, 0)), Net::kResultOk);
        }
        // Notes at most one time per step. Two requests posted in the same pump would leave one
        // entry here, and the size check after the loop would fail.
        if (requestTimes.size() < b.m_Requests.size()) requestTimes.push_back(net.NowMs());
        return b.m_Requests.size() >= 2;
    }));
    ASSERT_EQ(requestTimes.size(), 2u);
    // Both times come from the network's own clock, simulated on the hub and steady real time on
    // ENet, so one bound serves both.
    EXPECT_GE(requestTimes[1] - requestTimes[0], Net::kRequestRepeatMs) << "at most once a second";
    EXPECT_TRUE(b.m_Received.empty());
}

// Closing a session that was only requested counts as a refusal: the opener learns of it through
// its failure callback, and the held message is dropped.
void CloseBeforeAcceptFailsTheOpener(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    ASSERT_EQ(a.Send(b.Id(), 0, MakeBytes(8, 1)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Requests.size() == 1; }));
    EXPECT_TRUE(b.Close(a.Id()));
    // The closing side forgets the session at once, without a pump; the opener needs the steps
    // below to hear of it.
    EXPECT_EQ(b.State(a.Id()), Net::kStateNone);
    ASSERT_TRUE(net.StepUntil([&] { return a.m_Failures.size() == 1; }));
    EXPECT_EQ(a.m_Failures[0].m_Identity, NetworkingIdentity::FromSteamId(b.Id()));
    EXPECT_EQ(a.State(b.Id()), Net::kStateClosedByPeer);
    EXPECT_TRUE(b.m_Received.empty());
    EXPECT_TRUE(b.m_Failures.empty()) << "the side that closed hears nothing";
}

// Two senders use the same channel towards one receiver, so only the sender id can tell their
// messages apart. Size and seed differ too, which exposes a message filed under the wrong id.
void ThirdClientsMessageArrivesWithItsId(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Add(3, "Cy");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    PeerProbe& c = net[2];
    b.m_FlgAutoAccept = true;
    ASSERT_EQ(a.Send(b.Id(), 2, MakeBytes(5, 'a')), Net::kResultOk);
    ASSERT_EQ(c.Send(b.Id(), 2, MakeBytes(6, 'c')), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Received.size() == 2; }));
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 2), std::vector<Bytes>{MakeBytes(5, 'a')});
    EXPECT_EQ(b.ReceivedFrom(c.Id(), 2), std::vector<Bytes>{MakeBytes(6, 'c')});
    EXPECT_EQ(b.GetClient().Friends().GetFriendPersonaName(c.Id()), "Cy");
}

// Both sides open towards each other. Neither calls Accept, so each side's own sends must count as
// consent to the other's session.
void SimultaneousOpensEndWithOneConnectionAndNothingLost(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    std::vector<Bytes> fromA;
    std::vector<Bytes> fromB;
    // No pump runs between these sends, so neither client has handled a callback about the other's
    // open when it queues its own messages.
    for (std::uint8_t i = 0; i < 20; ++i) {
        fromA.push_back(MakeBytes(100 + i, i));
        fromB.push_back(MakeBytes(200 + i, i));
        ASSERT_EQ(a.Send(b.Id(), 0, fromA.back()), Net::kResultOk);
        ASSERT_EQ(b.Send(a.Id(), 0, fromB.back()), Net::kResultOk);
    }
    ASSERT_TRUE(net.StepUntil([&] { return a.m_Received.size() == 20 && b.m_Received.size() == 20; }));
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 0), fromA);
    EXPECT_EQ(a.ReceivedFrom(b.Id(), 0), fromB);
    // Leaves time for a late failure, such as one from a surplus connection being dropped, to
    // reach the callbacks.
    net.RunFor(300);
    EXPECT_TRUE(a.m_Failures.empty());
    EXPECT_TRUE(b.m_Failures.empty());
    EXPECT_EQ(a.State(b.Id()), Net::kStateConnected);
    EXPECT_EQ(b.State(a.Id()), Net::kStateConnected);
}

// A closes while its connection still carries data and sends again at once:
// the next send opens a new session, which B hears of after the old one's
// end. What the old session still carried may or may not arrive.
void ClosedSessionReopensWithTheNextSend(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    b.m_FlgAutoAccept = true;
    // The first message is waited for so that the session is established and its request counted
    // before the close.
    ASSERT_EQ(a.Send(b.Id(), 0, MakeBytes(3, 1)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Received.size() == 1; }));
    // Thirty messages of the largest size for channel 0, with no pump before the close, keep the
    // old session busy when it ends.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(a.Send(b.Id(), 0, Bytes(Net::kMaxMessageBytesChannel0, 9)), Net::kResultOk);
    EXPECT_TRUE(a.Close(b.Id()));
    ASSERT_EQ(a.Send(b.Id(), 0, MakeBytes(4, 2)), Net::kResultOk);
    // Looks at the last message instead of a count, because any number of the burst may arrive.
    // Burst payloads are filled with 9 and cannot equal the bytes 2, 33, 64, 95 of MakeBytes(4,
    // 2).
    ASSERT_TRUE(net.StepUntil([&] { return !b.m_Received.empty() && b.m_Received.back().m_Data == MakeBytes(4, 2); }));
    ASSERT_TRUE(net.StepUntil([&] { return b.m_Failures.size() == 1; }));
    EXPECT_EQ(b.m_Failures[0].m_Identity, NetworkingIdentity::FromSteamId(a.Id()));
    // One request belongs to the first session and one to the reopened one.
    EXPECT_EQ(b.m_Requests.size(), 2u) << "the new session is requested anew";
    EXPECT_EQ(b.State(a.Id()), Net::kStateConnected);
    EXPECT_EQ(a.State(b.Id()), Net::kStateConnected);
    net.RunFor(200);
    // The side that closed gets no failure for its own close, even while it already has a new
    // session with the same peer.
    EXPECT_TRUE(a.m_Failures.empty());
}

// Ann must be added before the logged-off client: on ENet that client stays down by asking for the
// port the first transport holds, and with no transport there it would ask for port 0, which the
// other clients bind with.
void LoggedOffSenderIsRefused(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.AddLoggedOff(2);
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& off = net[1];
    EXPECT_FALSE(off.GetClient().User().BLoggedOn());
    EXPECT_TRUE(a.GetClient().User().BLoggedOn());
    EXPECT_EQ(off.Send(a.Id(), 0, MakeBytes(4, 0)), Net::kResultNoConnection);
    // A refused send must not leave a session entry behind.
    EXPECT_EQ(off.State(a.Id()), Net::kStateNone);
    EXPECT_EQ(off.GetClient().NetworkingUtils().GetRelayNetworkStatus(), ClientNetworkingUtils::kAvailabilityCannotTry);
    EXPECT_EQ(a.GetClient().NetworkingUtils().GetRelayNetworkStatus(), ClientNetworkingUtils::kAvailabilityCurrent);
}

// Tries each send rule just beyond its limit and, for the sizes, also exactly at it: 24600 and
// 24601 bytes on channel 0, 7168 and 7169 on the smaller channels, 1200 and 1201 for an unreliable
// message.
void BadSendsAreRefusedWithoutQueuing(PeerNetwork& net)
{
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    b.m_FlgAutoAccept = true;
    // Drops the lines earlier scenarios left in the shared store, so that the count below covers
    // this one alone.
    ClientWarnings::Take();
    ClientNetworkingMessages& messages = a.GetClient().NetworkingMessages();
    // Larger than every size in the table, so even the oversized cases name memory that exists.
    const Bytes big(30000, 7);
    const NetworkingIdentity toB = NetworkingIdentity::FromSteamId(b.Id());
    struct Case {
        const char* name;
        NetworkingIdentity to;
        std::uint32_t size;
        int flags;
        int channel;
        int result;
    };
    // Flags 9 and 1 are the two values accepted here; 8, 0 and 13 are refused. The unknown id
    // appears twice to show that its warning is not repeated. The last three rows are the ones
    // that must arrive.
    const Case cases[] = {
        {"empty", toB, 0, 9, 0, Net::kResultLimitExceeded},
        {"above channel 0's maximum", toB, 24601, 9, 0, Net::kResultLimitExceeded},
        {"above channel 3's maximum", toB, 7169, 9, 3, Net::kResultLimitExceeded},
        {"reliable with Nagle", toB, 4, 8, 0, Net::kResultInvalidParam},
        {"unreliable with Nagle", toB, 4, 0, 0, Net::kResultInvalidParam},
        {"reliable without delay", toB, 4, 13, 0, Net::kResultInvalidParam},
        {"unreliable above one datagram", toB, 1201, 1, 0, Net::kResultLimitExceeded},
        {"channel 10", toB, 4, 9, 10, Net::kResultInvalidParam},
        {"channel -1", toB, 4, 9, -1, Net::kResultInvalidParam},
        {"a lobby's identity", {16, 8, MakeLobbyId(5)}, 4, 9, 0, Net::kResultInvalidParam},
        {"identity of size 4", {16, 4, b.Id()}, 4, 9, 0, Net::kResultInvalidParam},
        {"the own id", NetworkingIdentity::FromSteamId(a.Id()), 4, 9, 0, Net::kResultNoConnection},
        {"an unknown id", NetworkingIdentity::FromSteamId(MakeUserId(99)), 4, 9, 0, Net::kResultNoConnection},
        {"an unknown id again", NetworkingIdentity::FromSteamId(MakeUserId(99)), 4, 9, 0, Net::kResultNoConnection},
        {"channel 0's maximum", toB, 24600, 9, 0, Net::kResultOk},
        {"channel 9's maximum", toB, 7168, 9, 9, Net::kResultOk},
        {"an unreliable message's maximum", toB, 1200, 1, 5, Net::kResultOk},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    for (const Case& c : cases) {
        EXPECT_EQ(messages.SendMessageToUser(c.to, big.data(), c.size, c.flags, c.channel), c.result) << c.name;
    }
    const std::vector<std::string> lines = ClientWarnings::Take();
    EXPECT_EQ(ClientWarnings::CountContaining(lines, std::to_string(MakeUserId(99))), 1u) << "one line per id";
    EXPECT_EQ(a.State(MakeUserId(99)), Net::kStateNone);

    ASSERT_TRUE(net.StepUntil([&] { return b.m_Received.size() == 3; }));
    // A refused message that had been queued after all would turn up in this time and raise the
    // count above three.
    net.RunFor(100);
    EXPECT_EQ(b.m_Received.size(), 3u) << "only the accepted sends travel";
    // The three accepted sends went to channels 0, 9 and 5, so each can be looked up by its
    // channel alone.
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 0).at(0).size(), 24600u);
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 9).at(0).size(), 7168u);
    EXPECT_EQ(b.ReceivedFrom(a.Id(), 5).at(0).size(), 1200u);
}

// A session holds a bounded number of unread messages and bytes per
// channel: the first message beyond fails it at both ends.
void UnreadBoundsFailTheSession(PeerNetwork& net, std::size_t fitting, std::size_t size, int channel)
{
    // The caller picks `fitting` so that this many messages of `size` just stay within the bound
    // under test. The channel above `channel` is used as well, so it must exist and allow the same
    // size.
    net.Add(1, "Ann");
    net.Add(2, "Bo");
    net.Start();
    PeerProbe& a = net[0];
    PeerProbe& b = net[1];
    b.m_FlgAutoAccept = true;
    // The probe stops fetching messages when it pumps, so they pile up unread inside the client.
    b.m_FlgCollect = false;
    ClientWarnings::Take();
    for (std::size_t i = 0; i < fitting; ++i) ASSERT_EQ(a.Send(b.Id(), channel, Bytes(size, 1)), Net::kResultOk);
    // The other channels have bounds of their own.
    ASSERT_EQ(a.Send(b.Id(), channel + 1, Bytes(size, 1)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return b.State(a.Id()) == Net::kStateConnected; }));
    // Waits for the whole batch to arrive. If the bound were lower than expected, the failure
    // would show here and not be mistaken for the effect of the extra message.
    net.RunFor(500);
    ASSERT_TRUE(b.m_Failures.empty()) << "all of them fit";
    // The send still succeeds, because the bound is enforced where the message arrives.
    ASSERT_EQ(a.Send(b.Id(), channel, Bytes(size, 1)), Net::kResultOk);
    ASSERT_TRUE(net.StepUntil([&] { return a.m_Failures.size() == 1 && b.m_Failures.size() == 1; }));
    EXPECT_EQ(b.m_Failures[0].m_Reason, SessionEndReason::LimitExceeded);
    // The receiver found the problem, so it reports it as local, while the sender sees a close by
    // its peer.
    EXPECT_EQ(b.State(a.Id()), Net::kStateProblemDetectedLocally);
    EXPECT_EQ(a.State(b.Id()), Net::kStateClosedByPeer);
    EXPECT_EQ(ClientWarnings::CountContaining(ClientWarnings::Take(), "more than a session holds"), 1u);
}

// Small messages of 16 bytes, so that the number of messages is what runs out.
void UnreadMessageCountIsBounded(PeerNetwork& net)
{
    UnreadBoundsFailTheSession(net, Net::kMaxUnreadMessages, 16, 3);
}

// The division rounds down, so the batch fits and one more message exceeds the bound. With a bound
// of 20000, two messages make 14336 bytes and the third would make 21504.
void UnreadBytesAreBounded(PeerNetwork& net)
{
    UnreadBoundsFailTheSession(net, Net::kMaxUnreadBytes / 7168, 7168, 4);
}

// A scenario and the text that names it in a failure's trace.
struct SessionCase {
    const char* name;
    void (*run)(PeerNetwork&);
};

// A scenario runs only when it is listed here.
const SessionCase kSessionCases[] = {
    {"send before accept is held, then delivered in order", &SendBeforeAcceptIsHeldThenDeliveredInOrder},
    {"a send to a pending requester accepts it", &SendToPendingRequesterAcceptsIt},
    {"an unaccepted sender's request is posted again", &UnacceptedSendersRequestIsPostedAgain},
    {"close before accept fails the opener", &CloseBeforeAcceptFailsTheOpener},
    {"a third client's message arrives with its id", &ThirdClientsMessageArrivesWithItsId},
    {"simultaneous opens end with one connection", &SimultaneousOpensEndWithOneConnectionAndNothingLost},
    {"a closed session reopens with the next send", &ClosedSessionReopensWithTheNextSend},
    {"a logged-off sender is refused", &LoggedOffSenderIsRefused},
    {"bad sends are refused without queuing", &BadSendsAreRefusedWithoutQueuing},
    {"unread messages are bounded", &UnreadMessageCountIsBounded},
    {"unread bytes are bounded", &UnreadBytesAreBounded},
};

// The parameter is the network kind handed to MakePeerNetwork, which takes anything other than
// "hub" as ENet.
class PeerSessionTest : public testing::TestWithParam<const char*> {};

// Each scenario gets a network of its own, so no client or session carries over. A fatal assertion
// returns from that scenario only, and the loop goes on with the next.
TEST_P(PeerSessionTest, SessionAndDeliveryCasesHoldOnTheTransport)
{
    for (const SessionCase& c : kSessionCases) {
        SCOPED_TRACE(std::string(GetParam()) + ": " + c.name);
        const std::unique_ptr<PeerNetwork> net = MakePeerNetwork(GetParam());
        c.run(*net);
    }
}

// The kind becomes the last part of the test's name, as in ".../hub". GoogleTest wants these
// suffixes unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transports, PeerSessionTest, testing::Values("hub", "enet"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace middleware::client::test
