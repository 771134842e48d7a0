#include "OskTestStacks.h"

#include "middleware/client/ClientCallback.h"

#include <atomic>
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
