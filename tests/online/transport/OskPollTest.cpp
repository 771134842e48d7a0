#include "OskTestStacks.h"

#include "middleware/client/ClientCallback.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace application::test {
namespace {

struct InterfaceRead {
    std::int32_t m_State;
    std::int32_t m_PreviousState;
    std::int32_t m_ErrorCode;
};

InterfaceRead Read(OskInterface& dev)
{
    std::lock_guard<std::mutex> lock(dev.m_Lock);
    return {dev.m_State, dev.m_PreviousState, dev.m_ErrorCode};
}

TEST_F(OskStacksTest, PollMovesInterfacesByTheUsersLogOn)
{
    struct Case {
        const char* m_Name;
        bool m_FlgStarting; // else up
        bool m_FlgLoggedOn;
        std::int32_t m_State;
        std::int32_t m_ErrorCode;
    };
    const Case cases[] = {
        {"starting, logged on", true, true, kOskIfStateUp, 0},
        {"starting, logged off", true, false, kOskIfStateError, kOskErrorNotLoggedOn},
        {"up, logged on", false, true, kOskIfStateUp, 0},
        {"up, logged off", false, false, kOskIfStateError, kOskErrorNotLoggedOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        OskInterface dev;
        ASSERT_TRUE(oskIfInit(m_A.Context(), &dev, kOskIfKindOnlineDevice));
        ASSERT_TRUE(oskIfStart(m_A.Context(), &dev));
        {
            std::lock_guard<std::mutex> lock(dev.m_Lock);
            EXPECT_EQ(dev.m_StartValue, 8000);
            EXPECT_EQ(dev.m_Kind, 7);
        }
        m_Hub.SetLoggedOn(m_A.Id(), true);
        if (!c.m_FlgStarting) m_A.Poll();
        const std::int32_t from = Read(dev).m_State;
        m_Hub.SetLoggedOn(m_A.Id(), c.m_FlgLoggedOn);
        m_A.Poll();
        const InterfaceRead read = Read(dev);
        EXPECT_EQ(read.m_State, c.m_State);
        EXPECT_EQ(read.m_ErrorCode, c.m_ErrorCode);
        if (read.m_State != from) {
            EXPECT_EQ(read.m_PreviousState, from);
        }
        ASSERT_TRUE(oskIfDown(m_A.Context(), &dev));
        ASSERT_TRUE(oskIfTerm(m_A.Context(), &dev));
    }
}

TEST_F(OskStacksTest, InterfaceOperationsRefuseOtherStates)
{
    OskInterface dev;
    EXPECT_FALSE(oskIfUp(m_A.Context(), &dev)) << "state 0";
    EXPECT_EQ(Read(dev).m_State, kOskIfStateError);
    EXPECT_EQ(Read(dev).m_ErrorCode, kOskErrorNotAllowed);
    EXPECT_FALSE(oskIfTerm(m_A.Context(), &dev)) << "state -1";
    EXPECT_TRUE(oskIfDown(m_A.Context(), &dev));
    EXPECT_EQ(Read(dev).m_State, kOskIfStateDown);
    EXPECT_TRUE(oskIfUp(m_A.Context(), &dev));
    EXPECT_FALSE(oskIfStart(m_A.Context(), &dev)) << "only from registered";
    EXPECT_FALSE(oskIfStart(m_A.Context(), nullptr));
    EXPECT_TRUE(m_Log.Contains("> OSK: Error:oskIfStart dev = null"));
}

TEST_F(OskStacksTest, PollReturnsTheLayerState)
{
    EXPECT_EQ(m_A.Poll(), OskContext::kLayerStateBuilt);
    m_A.Context().SetLayerState(OskContext::kLayerStateRunning);
    EXPECT_EQ(m_A.Poll(), OskContext::kLayerStateRunning);
    EXPECT_EQ(m_A.Context().GetPreviousLayerState(), OskContext::kLayerStateBuilt);
}

TEST_F(OskStacksTest, PollPumpsTheClientsCallbacks)
{
    std::vector<std::uint64_t> requests;
    middleware::client::ClientCallback<middleware::client::SessionRequest> onRequest(
        m_A.GetClient().Callbacks(),
        [&](const middleware::client::SessionRequest& request) { requests.push_back(request.m_Identity.m_SteamId); });
    m_Raw.Send(m_A.Id(), MakeBytes(3, 1));
    m_A.Poll();
    EXPECT_EQ(requests, std::vector<std::uint64_t>{m_Raw.Id()});
}

// The client delivered every message reliably, so a socket loses none: what
// its receive queue cannot hold yet waits in order until the owner reads.
// Only what could never fit the queue is dropped.
TEST_F(OskStacksTest, MessagesTheReceiveQueueCannotHoldYetWaitInOrder)
{
    OskSocket& socket = m_A.OpenSocket(m_Raw.Id(), false);
    m_Raw.Send(m_A.Id(), MakeBytes(12000, 1));
    m_Raw.Send(m_A.Id(), MakeBytes(12000, 2));
    m_A.AcceptSession(m_Raw.Id());
    m_A.Poll(); // 553 bytes stay free
    const Bytes small = MakeBytes(100, 3);
    const Bytes waiting = MakeBytes(554, 4);
    const Bytes behind = MakeBytes(10, 5);
    m_Raw.Send(m_A.Id(), small);
    m_Raw.Send(m_A.Id(), waiting);
    m_Raw.Send(m_A.Id(), behind);
    m_Raw.Send(m_A.Id(), MakeBytes(OskSocketQueue::kAreaBytes, 6));
    m_A.Poll();
    std::vector<Bytes> received = m_A.ReceiveAll(socket);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], small);
    EXPECT_TRUE(m_Log.Contains("> OSK: SteamNetworkingMessages Invalid Recv len=24577\n")) << "it never fits";
    EXPECT_FALSE(m_Log.Contains("Invalid Recv len=554"));

    const Bytes later = MakeBytes(20, 7);
    m_Raw.Send(m_A.Id(), later);
    m_A.Poll();
    EXPECT_EQ(m_A.ReceiveAll(socket), (std::vector<Bytes>{waiting, behind, later}));
}

TEST_F(OskStacksTest, PollTakesAtMostFourMessagesPerSocket)
{
    OskSocket& socket = m_A.OpenSocket(m_Raw.Id(), false);
    for (std::uint8_t i = 0; i < 6; ++i) m_Raw.Send(m_A.Id(), MakeBytes(4, i));
    m_A.AcceptSession(m_Raw.Id());
    m_A.Poll();
    EXPECT_EQ(m_A.ReceiveAll(socket).size(), 4u);
    m_A.Poll();
    EXPECT_EQ(m_A.ReceiveAll(socket).size(), 2u);
}

TEST_F(OskStacksTest, MessagesAreFiledByTheirSenderAndStrangersAreDroppedWithOneLineEach)
{
    OskSocket& toB = m_A.OpenSocket(m_B.Id(), false);
    OskSocket& other = m_A.OpenSocket(MakeUserId(9), false); // a peer that never sends
    OskSocket& atB = m_B.OpenSocket(m_A.Id(), true);
    m_B.Poll();
    const Bytes fromB = MakeBytes(16, 1);
    ASSERT_EQ(oskSockSend(m_B.Context(), &atB, fromB.data(), 16), 16);
    m_B.Poll();
    for (std::uint8_t i = 0; i < 3; ++i) m_Raw.Send(m_A.Id(), MakeBytes(8, i));
    m_Raw.Send(m_A.Id(), MakeControlPacket(0, 0, OskControlPacket::kFlagConnectionRequest));
    m_A.AcceptSession(m_B.Id());
    m_A.AcceptSession(m_Raw.Id()); // a session some other layer accepted

    m_Log.Clear();
    for (int i = 0; i < 3; ++i) m_A.Poll();
    EXPECT_EQ(m_A.ReceiveAll(toB), std::vector<Bytes>{fromB});
    EXPECT_TRUE(m_A.ReceiveAll(other).empty());
    EXPECT_TRUE(m_Raw.Receive().empty()) << "a stranger's connection request gets no reply";
    std::size_t lines = 0;
    for (const std::string& line : m_Log.GetLines()) {
        if (line.find("peer of no socket") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(m_Log.Contains(std::to_string(m_Raw.Id())));
}

std::size_t HeldCount(OskTestStack& stack)
{
    std::lock_guard<std::mutex> lock(stack.Context().GetSocketListLock());
    return stack.Context().GetHeldMessages().size();
}

std::size_t HeldBytes(OskTestStack& stack)
{
    std::lock_guard<std::mutex> lock(stack.Context().GetSocketListLock());
    std::size_t bytes = 0;
    for (const auto& message : stack.Context().GetHeldMessages()) bytes += message->m_Data.size();
    return bytes;
}

int CountLines(const tarn_test::CapturingLog& log, const std::string& fragment)
{
    int count = 0;
    for (const std::string& line : log.GetLines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// The client's channel holds every peer's messages in one queue: with two
// sockets, one peer's flood still reaches its socket four per poll, in
// order, and what waits in the stack stays within the sockets' shares.
TEST_F(OskStacksTest, WithTwoSocketsEachTakesAtMostFourMessagesPerPollInOrder)
{
    OskSocket& socket = m_A.OpenSocket(m_Raw.Id(), false);
    m_A.OpenSocket(MakeUserId(9), false); // a peer that never sends
    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 40; ++i) {
        sent.push_back(MakeBytes(4, i));
        m_Raw.Send(m_A.Id(), sent.back());
    }
    m_A.AcceptSession(m_Raw.Id());
    std::vector<Bytes> received;
    for (int poll = 0; poll < 12; ++poll) {
        m_A.Poll();
        const std::vector<Bytes> batch = m_A.ReceiveAll(socket);
        EXPECT_LE(batch.size(), 4u) << "poll " << poll;
        EXPECT_LE(HeldCount(m_A), 8u) << "poll " << poll;
        received.insert(received.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(HeldCount(m_A), 0u);
}

// A peer that accepted first may send before this side's socket to it
// connects. While that socket is being set up (initialised, its peer written
// or not yet), the data waits for it, also when another socket is connected.
TEST_F(OskStacksTest, EarlyDataOfAPeerWhoseSocketIsBeingSetUpWaitsForIt)
{
    for (const bool peerWritten : {false, true}) {
        SCOPED_TRACE(peerWritten ? "peer written" : "peer not written yet");
        RawPeer peer(m_Hub, peerWritten ? 10 : 11);
        m_A.OpenSocket(m_B.Id(), false); // another socket is connected
        OskSocket& later = m_A.MakeSocket();
        if (peerWritten) later.WritePeerIdentity(NetworkingIdentity::FromSteamId(peer.Id()));
        const std::vector<Bytes> early = {MakeBytes(6, 1), MakeBytes(7, 2), MakeBytes(8, 3)};
        for (const Bytes& bytes : early) peer.Send(m_A.Id(), bytes);
        m_A.AcceptSession(peer.Id());
        for (int i = 0; i < 3; ++i) m_A.Poll();
        later.WritePeerIdentity(NetworkingIdentity::FromSteamId(peer.Id()));
        ASSERT_TRUE(oskSockConnect(m_A.Context(), &later, 10000));
        m_A.Poll();
        EXPECT_EQ(m_A.ReceiveAll(later), early);
        EXPECT_EQ(CountLines(m_Log, "dropped peer messages from " + std::to_string(peer.Id())), 0);
    }
}

// Only a socket being set up makes a sender's data wait: a socket set up for
// another peer leaves a stranger a stranger, and an early flood is held no
// further than one socket's backlog.
TEST_F(OskStacksTest, EarlyDataIsHeldOnlyForAnAwaitedPeerAndOnlySoFar)
{
    m_A.OpenSocket(m_B.Id(), false);
    OskSocket& other = m_A.MakeSocket();
    other.WritePeerIdentity(NetworkingIdentity::FromSteamId(MakeUserId(8)));
    m_Raw.Send(m_A.Id(), MakeBytes(5, 1));
    m_A.AcceptSession(m_Raw.Id());
    m_A.Poll();
    EXPECT_EQ(CountLines(m_Log, "dropped peer messages from " + std::to_string(m_Raw.Id()) + ", the peer of no socket"),
              1);
    EXPECT_EQ(HeldCount(m_A), 0u);

    m_A.MakeSocket(); // no peer yet: anyone's data may be its peer's
    RawPeer flooder(m_Hub, 12);
    flooder.Send(m_A.Id(), MakeBytes(20000, 0));
    m_A.AcceptSession(flooder.Id());
    // Four a poll, as fast as the stack takes them.
    const std::size_t polls = kOskMaxRecvBacklogBytes / 20000 / 4 + 3;
    for (std::size_t poll = 0; poll < polls; ++poll) {
        for (std::uint8_t i = 0; i < 4; ++i) flooder.Send(m_A.Id(), MakeBytes(20000, i));
        m_A.Poll();
        EXPECT_LE(HeldBytes(m_A), kOskMaxRecvBacklogBytes) << "poll " << poll;
    }
    EXPECT_GT(HeldBytes(m_A), kOskMaxRecvBacklogBytes - 20000);
    EXPECT_EQ(CountLines(m_Log, "too many before its socket connected"), 1);
}

// Every stranger is logged once, and the stack remembers a bounded number
// of them: a full set starts over.
TEST_F(OskStacksTest, StrangersAreLoggedOnceEachAndRememberedWithinABound)
{
    m_A.OpenSocket(m_B.Id(), false);
    constexpr std::uint32_t kStrangers = 100;
    for (std::uint32_t i = 0; i < kStrangers; ++i) {
        RawPeer stranger(m_Hub, 100 + i);
        stranger.Send(m_A.Id(), MakeBytes(3, 1));
        stranger.Send(m_A.Id(), MakeBytes(3, 2));
        m_A.AcceptSession(stranger.Id());
        m_A.Poll();
        EXPECT_LE(m_A.Context().GetLoggedStraySenderCount(), OskContext::kMaxLoggedStraySenders);
    }
    EXPECT_EQ(CountLines(m_Log, "the peer of no socket"), static_cast<int>(kStrangers));
}

TEST_F(OskStacksTest, ConnectingSocketReceivesWhatItsPeerSentBeforeTheFirstPoll)
{
    OskSocket& a = m_A.OpenSocket(m_B.Id(), true);
    OskSocket& b = m_B.OpenSocket(m_A.Id(), false);
    const Bytes early = MakeBytes(12, 3);
    ASSERT_EQ(oskSockSend(m_B.Context(), &b, early.data(), 12), 12);
    m_B.Poll();
    m_A.AcceptSession(m_B.Id());
    ASSERT_EQ(a.ReadState(), OSK_FS_CONNECT);
    m_A.Poll();
    EXPECT_EQ(m_A.ReceiveAll(a), std::vector<Bytes>{early});
}

TEST_F(OskStacksTest, NoMessageIsTakenWhileNoSocketIsConnected)
{
    const Bytes early = MakeBytes(5, 1);
    m_Raw.Send(m_A.Id(), early);
    m_A.AcceptSession(m_Raw.Id());
    m_A.Poll();
    OskSocket& socket = m_A.OpenSocket(m_Raw.Id(), false);
    m_A.Poll();
    EXPECT_EQ(m_A.ReceiveAll(socket), std::vector<Bytes>{early});
}

// The game thread sends and receives under the client's callback lock while
// the network thread polls and pumps: the poll takes no layer lock while it
// pumps, so neither waits for the other for good.
TEST_F(OskStacksTest, GameThreadUnderTheCallbackLockAndTheNetworkThreadBothProceed)
{
    OskSocket& a = m_A.OpenSocket(m_B.Id(), true);
    OskSocket& b = m_B.OpenSocket(m_A.Id(), false);
    m_A.Poll();
    std::atomic<bool> stop{false};
    std::thread network([&] {
        while (!stop.load()) {
            m_A.Poll();
            m_B.Poll();
            std::this_thread::yield();
        }
    });
    constexpr int kMessages = 200;
    int sent = 0;
    std::vector<Bytes> received;
    for (long spin = 0; spin < 20'000'000 && received.size() < kMessages; ++spin) {
        middleware::client::ClientCallbacks::ScopedLock lock(m_A.GetClient().Callbacks());
        if (sent < kMessages) {
            const Bytes data = MakeBytes(64, static_cast<std::uint8_t>(sent));
            if (oskSockSend(m_A.Context(), &a, data.data(), 64) == 64) ++sent;
        }
        m_B.AcceptSession(m_A.Id());
        for (Bytes& bytes : m_B.ReceiveAll(b)) received.push_back(std::move(bytes));
    }
    stop.store(true);
    network.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(received[i], MakeBytes(64, static_cast<std::uint8_t>(i)));
}

} // namespace
} // namespace application::test
