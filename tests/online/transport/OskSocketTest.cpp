/*
 * Checks the socket calls of the online stack against a test hub: the states each call accepts,
 * how the send queue fills and drains, data between two stacks, and the lines logged. Most tests
 * act on stack A of the shared fixture. A send only queues its bytes; a later poll hands them to
 * the client, provided the peer identity is valid and the user is logged on. Calls refused because
 * of the socket's state leave it in the error state, which the state table relies on. Tests take
 * the lock of a socket or of the socket list before they read its members directly.
 */
#include "OskTestStacks.h"

#include "halde/HdDebuggerLog.h"

#include <functional>

namespace application::test {
namespace {

enum class From { Closed, Connect, Connected, Error };

// A socket of stack A in the given state.
OskSocket& MakeSocketIn(OskTestStack& stack, From from)
{
    // The stack keeps the socket's holder in its own list until it is destroyed, so the returned
    // reference stays usable for the whole test.
    OskSocket& socket = stack.MakeSocket();
    OskContext& context = stack.Context();
    switch (from) {
    case From::Closed: break;
    // No poll follows, so the socket stays in OSK_FS_CONNECT; the next poll of the stack would
    // make it connected.
    case From::Connect: EXPECT_TRUE(oskSockConnect(context, &socket, 10000)); break;
    case From::Connected: EXPECT_TRUE(oskSockAccept(context, &socket)); break;
    case From::Error:
        EXPECT_TRUE(oskSockAccept(context, &socket));
        // The second accept is refused because the socket is already connected, and that refusal
        // is what puts it in the error state.
        EXPECT_FALSE(oskSockAccept(context, &socket));
        break;
    }
    return socket;
}

struct StateCase {
    const char* m_Name;
    From m_From;
    std::function<bool(OskContext&, OskSocket&)> m_Operation; // whether it succeeded
    // When false, the loop also checks the error code and the recorded previous state.
    bool m_FlgSucceeds;
    // The state expected after the operation; OSK_FS_ERROR in every row that is refused.
    std::int32_t m_State;
};

bool Connect(OskContext& c, OskSocket& s) { return oskSockConnect(c, &s, 10000); }
bool Accept(OskContext& c, OskSocket& s) { return oskSockAccept(c, &s); }
// Success is judged by the state reached. Closing a closed socket ends in OSK_FS_ERROR, so this
// returns false for that row.
bool Close(OskContext& c, OskSocket& s)
{
    oskSockClose(c, &s);
    return s.ReadState() == OSK_FS_CLOSED;
}
bool Term(OskContext& c, OskSocket& s) { return oskSockTerm(c, &s); }
bool Init(OskContext& c, OskSocket& s) { return oskSockInit(c, &s, nullptr); }
bool Send(OskContext& c, OskSocket& s)
{
    const Bytes data = MakeBytes(4, 1);
    return oskSockSend(c, &s, data.data(), 4) == 4;
}
bool Recv(OskContext& c, OskSocket& s)
{
    // oskSockRecv gets no buffer size, so the buffer must have room for the largest payload.
    Bytes buffer(kOskMaxPayloadBytes);
    // A refused call and an empty queue both give -1, so the result alone cannot tell them apart;
    // the table's state check does.
    return oskSockRecv(c, &s, buffer.data()) != -1;
}

TEST_F(OskStacksTest, EachOperationRefusesTheStatesItDoesNotAllow)
{
    const StateCase cases[] = {
        {"connect from closed", From::Closed, Connect, true, OSK_FS_CONNECT},
        {"connect while connecting", From::Connect, Connect, false, OSK_FS_ERROR},
        {"connect while connected", From::Connected, Connect, false, OSK_FS_ERROR},
        {"connect from error", From::Error, Connect, false, OSK_FS_ERROR},
        {"accept from closed", From::Closed, Accept, true, OSK_FS_CONNECTED},
        {"accept while connected", From::Connected, Accept, false, OSK_FS_ERROR},
        {"close from error", From::Error, Close, true, OSK_FS_CLOSED},
        {"close while connecting", From::Connect, Close, true, OSK_FS_CLOSED},
        {"close while connected", From::Connected, Close, true, OSK_FS_CLOSED},
        {"close when closed", From::Closed, Close, false, OSK_FS_ERROR},
        {"terminate when closed", From::Closed, Term, true, OSK_FS_NULL},
        {"terminate while connected", From::Connected, Term, false, OSK_FS_ERROR},
        {"initialise twice", From::Closed, Init, false, OSK_FS_ERROR},
        {"send when closed", From::Closed, Send, false, OSK_FS_ERROR},
        {"send while connecting", From::Connect, Send, false, OSK_FS_ERROR},
        {"receive while connecting", From::Connect, Recv, false, OSK_FS_ERROR},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Each row gets a fresh socket, since a refused operation leaves its socket in error.
        // Nothing polls in this loop, so a connecting socket cannot become connected before its
        // operation runs.
        OskSocket& socket = MakeSocketIn(m_A, c.m_From);
        // Read before the operation, because a refusal overwrites the state. For "connect from
        // error" both this value and the state afterwards are OSK_FS_ERROR.
        const std::int32_t before = socket.ReadState();
        EXPECT_EQ(c.m_Operation(m_A.Context(), socket), c.m_FlgSucceeds);
        EXPECT_EQ(socket.ReadState(), c.m_State);
        if (!c.m_FlgSucceeds) {
            EXPECT_EQ(socket.ReadErrorCode(), kOskErrorNotAllowed);
            std::lock_guard<std::mutex> lock(socket.m_Lock);
            EXPECT_EQ(socket.m_PreviousState, before);
        }
    }
}

TEST_F(OskStacksTest, ConnectRecordsItsTimeOutAndBecomesConnectedAtThePoll)
{
    // Moves the clock off zero first, so that the recorded start time of 1234 differs from the 0
    // the field holds once the connect is over.
    m_Clock.AdvanceMs(1234);
    OskSocket& socket = m_A.OpenSocket(m_B.Id(), true);
    {
        // The block gives the lock back before the poll, which changes these same fields on this
        // thread.
        std::lock_guard<std::mutex> lock(socket.m_Lock);
        EXPECT_EQ(socket.m_State, OSK_FS_CONNECT);
        EXPECT_EQ(socket.m_ConnectTimeoutMs, 10000);
        EXPECT_EQ(socket.m_ConnectStartMs, 1234);
        EXPECT_EQ(socket.m_Protocol, 17);
    }
    // One poll of A is enough: B is not polled and the clock does not move, so becoming connected
    // does not wait for an answer from the peer.
    m_A.Poll();
    std::lock_guard<std::mutex> lock(socket.m_Lock);
    EXPECT_EQ(socket.m_State, OSK_FS_CONNECTED);
    EXPECT_EQ(socket.m_ConnectStartMs, 0);
}

TEST_F(OskStacksTest, TerminatedSocketLeavesTheListAndCanBeInitialisedAgain)
{
    OskSocket& socket = m_A.MakeSocket();
    ASSERT_TRUE(oskSockTerm(m_A.Context(), &socket));
    {
        // This was the stack's only socket, so an empty list shows that terminating removed it.
        std::lock_guard<std::mutex> lock(m_A.Context().GetSocketListLock());
        EXPECT_TRUE(m_A.Context().GetSocketList().empty());
    }
    EXPECT_TRUE(oskSockInit(m_A.Context(), &socket, &m_A.Interface()));
    EXPECT_EQ(socket.ReadState(), OSK_FS_CLOSED);
}

TEST_F(OskStacksTest, ReceiveOnAnEmptyQueueGivesMinusOneAndKeepsTheSocketConnected)
{
    OskSocket& socket = m_A.OpenSocket(m_B.Id(), false);
    Bytes buffer(kOskMaxPayloadBytes);
    // The same -1 as a refused receive, but here the state stays connected: having nothing to read
    // is not an error.
    EXPECT_EQ(oskSockRecv(m_A.Context(), &socket, buffer.data()), -1);
    EXPECT_EQ(socket.ReadState(), OSK_FS_CONNECTED);
}

TEST_F(OskStacksTest, SendQueueTakesExactlyWhatFitsAndRefusesOneByteMore)
{
    OskSocket& socket = m_A.MakeSocket(); // no peer: everything stays queued
    ASSERT_TRUE(oskSockAccept(m_A.Context(), &socket));
    const Bytes first = MakeBytes(1000, 1);
    ASSERT_EQ(oskSockSend(m_A.Context(), &socket, first.data(), 1000), 1000);
    // Each send takes 12 bytes of the queue on top of its data. The first one used 1012, so of
    // 0x6001 (24577) bytes 24577 - 12 - 1012 = 23553 remain for the data of one more send.
    const std::uint32_t room = 0x6001u - 12u - socket.ReadSendQueueUsed();

    const Bytes over = MakeBytes(room + 1, 2);
    // Cleared so that the error line looked for below can only come from the refused send.
    m_Log.Clear();
    EXPECT_EQ(oskSockSend(m_A.Context(), &socket, over.data(), static_cast<std::int32_t>(over.size())), -1);
    EXPECT_TRUE(m_Log.Contains("> OSK: Error:oskSockSend()"));
    EXPECT_EQ(socket.ReadState(), OSK_FS_CONNECTED) << "a full queue is no state fault";

    // This fits only if the refused send queued nothing: 1012 + 12 + 23553 is exactly 24577.
    const Bytes exact = MakeBytes(room, 3);
    EXPECT_EQ(oskSockSend(m_A.Context(), &socket, exact.data(), static_cast<std::int32_t>(exact.size())),
              static_cast<std::int32_t>(room));
    EXPECT_EQ(socket.ReadSendQueueUsed(), 0x6001u);
}

TEST_F(OskStacksTest, DataWaitsInTheSendQueueWhileThePeerIdentityIsInvalid)
{
    OskSocket& socket = m_A.MakeSocket();
    ASSERT_TRUE(oskSockAccept(m_A.Context(), &socket));
    const Bytes data = MakeBytes(40, 9);
    ASSERT_EQ(oskSockSend(m_A.Context(), &socket, data.data(), 40), 40);
    // Five polls over 7500 ms show that waiting neither drops the data nor faults the socket.
    for (int i = 0; i < 5; ++i) {
        m_Clock.AdvanceMs(1500);
        m_A.Poll();
    }
    EXPECT_EQ(socket.ReadSendQueueUsed(), 12u + 40u);
    EXPECT_EQ(socket.ReadState(), OSK_FS_CONNECTED);
    EXPECT_TRUE(m_Raw.Receive().empty());

    // Writing the identity on the open socket is enough; the data queued earlier goes out at the
    // next poll without a new send.
    socket.WritePeerIdentity(NetworkingIdentity::FromSteamId(m_Raw.Id()));
    m_A.Poll();
    EXPECT_EQ(socket.ReadSendQueueUsed(), 0u) << "handed over once, then gone";
    // The raw peer sees exactly the 40 bytes, so the 12 extra bytes per send exist only in the
    // queue.
    EXPECT_EQ(m_Raw.Receive(), std::vector<Bytes>{data}) << "own data travels raw";
}

TEST_F(OskStacksTest, LoggedOffUserKeepsDataQueuedUntilLoggedOnAgain)
{
    OskSocket& socket = m_A.OpenSocket(m_Raw.Id(), false);
    m_Hub.SetLoggedOn(m_A.Id(), false);
    const Bytes data = MakeBytes(8, 4);
    // The send itself succeeds while logged off; only the hand-over at the poll is held back.
    ASSERT_EQ(oskSockSend(m_A.Context(), &socket, data.data(), 8), 8);
    m_A.Poll();
    // 12 bytes for the entry and 8 of data.
    EXPECT_EQ(socket.ReadSendQueueUsed(), 20u);
    m_Hub.SetLoggedOn(m_A.Id(), true);
    m_A.Poll();
    EXPECT_EQ(socket.ReadSendQueueUsed(), 0u);
    EXPECT_EQ(m_Raw.Receive(), std::vector<Bytes>{data});
}

TEST_F(OskStacksTest, TwoStacksCarryDataBothWaysInOrder)
{
    OskSocket& a = m_A.OpenSocket(m_B.Id(), true);
    OskSocket& b = m_B.OpenSocket(m_A.Id(), false);
    m_Hub.SetLinkConditions(m_A.Id(), m_B.Id(), {.m_DelayMs = 8});
    m_Hub.SetLinkConditions(m_B.Id(), m_A.Id(), {.m_DelayMs = 8});
    // A's socket is still connecting, and a send in that state would be refused and put it in
    // error. B's socket was accepted, so it needs no poll first.
    m_A.Poll(); // connected
    std::vector<Bytes> sentByA;
    std::vector<Bytes> sentByB;
    for (std::uint8_t i = 0; i < 10; ++i) {
        // Every message has its own size and seed, 100 to 109 bytes from A and 1500 to 1509 from
        // B, so a swapped, merged or cut message fails the comparison at the end.
        sentByA.push_back(MakeBytes(100 + i, i));
        sentByB.push_back(MakeBytes(1500 + i, static_cast<std::uint8_t>(50 + i)));
        ASSERT_GT(oskSockSend(m_A.Context(), &a, sentByA.back().data(), static_cast<int>(sentByA.back().size())), 0);
        ASSERT_GT(oskSockSend(m_B.Context(), &b, sentByB.back().data(), static_cast<int>(sentByB.back().size())), 0);
    }
    std::vector<Bytes> receivedByA;
    std::vector<Bytes> receivedByB;
    // Stops once both sides have ten messages, or after 200 steps (3000 ms) so that a lost message
    // cannot hang the test; the comparisons below then fail.
    for (int step = 0; step < 200 && (receivedByA.size() < 10 || receivedByB.size() < 10); ++step) {
        // 15 ms is longer than the link's 8 ms delay, so what one step sends can arrive in the
        // next.
        m_Clock.AdvanceMs(15);
        m_A.Poll();
        m_B.Poll();
        for (Bytes& bytes : m_A.ReceiveAll(a)) receivedByA.push_back(std::move(bytes));
        for (Bytes& bytes : m_B.ReceiveAll(b)) receivedByB.push_back(std::move(bytes));
    }
    EXPECT_EQ(receivedByB, sentByA);
    EXPECT_EQ(receivedByA, sentByB);
}

TEST_F(OskStacksTest, LinesCarryThePrefixAndAreWrittenUpToTheThreshold)
{
    OskSocket& socket = m_A.MakeSocket();
    struct Case {
        std::int32_t m_Threshold;
        bool m_FlgTrace; // level 8: state changes
        bool m_FlgError; // level 3
    };
    // A line is written when its level is not above the threshold. Threshold 9 lets levels 8 and 3
    // through, 5 only level 3, and 0 neither.
    for (const Case c : {Case{9, true, true}, Case{5, false, true}, Case{0, false, false}}) {
        SCOPED_TRACE(c.m_Threshold);
        // Set after MakeSocket, which raises the threshold to kLogThresholdAll itself.
        m_A.Context().SetLogThreshold(c.m_Threshold);
        m_Log.Clear();
        ASSERT_TRUE(oskSockAccept(m_A.Context(), &socket));
        ASSERT_FALSE(oskSockAccept(m_A.Context(), &socket));
        // Closing takes the socket from error back to closed, the state the next row's accept
        // needs.
        oskSockClose(m_A.Context(), &socket);
        EXPECT_EQ(m_Log.Contains("> OSK: oskSockSetStatus: OSK_FS_CLOSED -> OSK_FS_CONNECTED\n"), c.m_FlgTrace);
        EXPECT_EQ(m_Log.Contains("> OSK: ---- oskSockAccept(s, port:1, tout:0)"), c.m_FlgTrace);
        EXPECT_EQ(m_Log.Contains("> OSK: oskSockSetError: -10001\n"), c.m_FlgError);
    }
}

TEST_F(OskStacksTest, LinesAreOnTheOnlineCategoryOnly)
{
    // With the threshold wide open, only the category mask can hold a line back.
    m_A.Context().SetLogThreshold(OskContext::kLogThresholdAll);
    m_Log.Clear();
    m_Log.SetMask(~std::uint32_t{halde::kLogCategoryOnline});
    EXPECT_FALSE(oskSockConnect(m_A.Context(), nullptr, 1));
    EXPECT_TRUE(m_Log.GetLines().empty());
    m_Log.SetMask(halde::kLogCategoryOnline);
    EXPECT_FALSE(oskSockConnect(m_A.Context(), nullptr, 1));
    // Comparing the whole list also shows that the refused call writes one line and no more.
    EXPECT_EQ(m_Log.GetLines(), std::vector<std::string>{"> OSK: Error:oskSockConnect s = null\n"});
}

TEST_F(OskStacksTest, SocketHolderRefreshesTheThresholdFromTheOnlineCategory)
{
    // The mask has to be set before Create, which derives the threshold from it. That is also why
    // OskTestStack sets its own threshold after each Create.
    m_Log.SetMask(halde::kLogCategoryOnline);
    auto holder = OskSocketHolder::Create(m_A.Context(), &m_A.Interface());
    EXPECT_EQ(m_A.Context().GetLogThreshold(), OskContext::kLogThresholdErrors);
    m_Log.SetMask(0);
    holder = OskSocketHolder::Create(m_A.Context(), &m_A.Interface());
    EXPECT_EQ(m_A.Context().GetLogThreshold(), OskContext::kLogThresholdNone);
}

TEST_F(OskStacksTest, HolderThatGoesAwayTakesItsSocketOutOfThePoll)
{
    {
        auto holder = OskSocketHolder::Create(m_A.Context(), &m_A.Interface());
        // The socket is still connected when its holder goes, a state in which oskSockTerm on its
        // own refuses.
        ASSERT_TRUE(oskSockAccept(m_A.Context(), holder->GetSocket()));
    }
    std::lock_guard<std::mutex> lock(m_A.Context().GetSocketListLock());
    EXPECT_TRUE(m_A.Context().GetSocketList().empty());
}

TEST(OskProgramStackTest, FormsWithoutAStackActOnTheProgramsStack)
{
    OskContext& program = OskContext::GetInstance();
    EXPECT_EQ(&program.GetClient(), &Client::GetInstance());
    OskInterface dev;
    ASSERT_TRUE(oskIfInit(&dev, kOskIfKindOnlineDevice));
    // Given neither context nor interface, Create uses the program's stack and finds the interface
    // initialised just above, as the check of m_Interface shows.
    std::unique_ptr<OskSocketHolder> holder = OskSocketHolder::Create();
    ASSERT_NE(holder, nullptr);
    OskSocket& socket = *holder->GetSocket();
    {
        std::lock_guard<std::mutex> lock(socket.m_Lock);
        EXPECT_EQ(socket.m_Interface, &dev);
    }
    EXPECT_TRUE(oskSockAccept(&socket));
    const Bytes data = MakeBytes(4, 1);
    EXPECT_EQ(oskSockSend(&socket, data.data(), 4), 4);
    EXPECT_EQ(oskPoll(), OskContext::kLayerStateBuilt);
    EXPECT_EQ(socket.ReadSendQueueUsed(), 16u) << "no peer: the data waits";
    // The order matters: oskSockTerm refuses a connected socket, so the close comes first. The
    // interface goes last, because the socket points to it and the program's stack outlives this
    // test's local dev.
    oskSockClose(&socket);
    EXPECT_TRUE(oskSockTerm(&socket));
    EXPECT_TRUE(oskIfTerm(&dev));
}

} // namespace
} // namespace application::test
