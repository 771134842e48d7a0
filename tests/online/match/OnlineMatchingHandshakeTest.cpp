// The match layer's peer session handshake in a room of an in-process hub:
// the service's verdicts on the peer's ticket and the exchange they start,
// the peer-message session requests, the close and reset of a peer
// session, the sync store, the rematch request, the delay measure, the
// server time and the shutdown steps. Verdicts and session requests also
// arrive on a thread that pumps the client as the online device's network
// thread does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/battle/BattlerNode.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/replay/ReplayTime.h"
#include "middleware/client/ClientCallback.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/WaitFor.h"

namespace application {
namespace {

using middleware::client::Client;
using middleware::client::ClientCallbacks;
using middleware::client::ClientNetworkingMessages;
using middleware::client::NetworkingIdentity;
using middleware::client::ValidateAuthTicketResponse_t;
using tarn_test::HubFixtureRoom;
using Bytes = std::vector<std::uint8_t>;
using namespace online_wire;

// Room types handed to Enter. The split that matters below is ranked against the rest: in a ranked
// room an OK verdict starts the member exchange by itself, elsewhere message 18 waits until a test
// has an exchange held.
constexpr std::int32_t kRanked = 0;
constexpr std::int32_t kPlayerMatch = 1;
// Lobby member data key that is expected to hold the peer's id in decimal after verdict 5, and to
// read back as an empty string after the other verdicts.
constexpr const char* kCheckTimedOutKey = "vac_checktimed_out_steam_id";
// Matched as a substring of the captured log. The tests count lines with it, so a change to the
// layer's wording has to be made here too.
constexpr const char* kRefusedRequestLine = "refused: not a member of the lobby";

// The room's socket as the handshake sees it: whom its messages come from,
// its state and the closes asked of it.
class HandshakeRoomSession final : public OnlineRoomSession {
public:
    // Fixed answers of a session that is not started and not asked to stop. The tests drive the
    // layer by hand, so only the socket members further down carry information.
    std::int32_t GetMainState() const override { return 0; }
    std::int32_t GetSubState() const override { return 0; }
    bool IsStarted() const override { return false; }
    bool IsStopRequested() const override { return false; }
    void Connect(bool /*accepting*/) override {}
    bool Start() override { return false; }
    void OskClose() override {}
    void Term() override {}
    void Stop() override {}
    bool HasSocket() const override { return m_FlgSocket; }
    std::int32_t GetSocketState() const override { return m_SocketState; }
    std::uint32_t GetSocketSendQueueUsed() const override { return 0; }
    // Only counts. The reported state stays as the test set it, so a second close request for the
    // same socket would show up as a count of 2 instead of being hidden.
    void CloseSocket() override { ++m_SocketCloses; }
    void TermSocket() override {}
    std::uint64_t GetSocketPeer() const override { return m_Peer; }

    // The defaults describe an open, connected socket without a peer. Enter restores them by
    // assignment, which also zeroes the close count of an earlier case, and then fills in the
    // peer.
    bool m_FlgSocket = true;
    std::int32_t m_SocketState = OSK_FS_CONNECTED;
    std::uint64_t m_Peer = 0;
    int m_SocketCloses = 0;
};

// Builds a message whose header is filled and whose body is zero. The size goes into the header as
// 16 bits, so it must not exceed 65535. Callers write body fields at fixed byte offsets afterwards
// and have to ask for a size that covers them.
Bytes MakeMessage(std::uint8_t type, std::size_t size, std::uint64_t sender, std::uint64_t receiver)
{
    Bytes bytes(size);
    OnlineMessageHeader header;
    header.Init(type, static_cast<std::uint16_t>(size));
    header.m_Sender = sender;
    header.m_Receiver = receiver;
    header.Write(bytes);
    return bytes;
}

// A message queued for the peer.
struct Queued {
    // The type is copied out of the message's header byte, and the bytes are a copy of their own,
    // so an entry stays valid after the send queue is cleared.
    int m_Type = 0;
    std::uint64_t m_Target = 0;
    Bytes m_Bytes;
};

// Keeps the queue's order, so comparing with {15, 18} also checks that 15 was queued before 18.
std::vector<int> TypesOf(const std::vector<Queued>& queued)
{
    std::vector<int> types;
    for (const Queued& entry : queued) types.push_back(entry.m_Type);
    return types;
}

// Waits for `condition`, running `between` each round, for at most 30 s.
bool WaitFor(const std::function<bool()>& condition, const std::function<void()>& between = {})
{
    return tarn_test::WaitFor(condition, std::chrono::seconds(30), between);
}

// Fixture for one local member and its peer. Most tests follow the same path: Enter builds the
// room, Deliver or PostVerdict feeds the layer, Pump runs posted callbacks, and TakeQueued shows
// what the layer wanted to send. Peer state is read and written under the local client's callback
// lock wherever another thread may be pumping.
class HandshakeTest : public ::testing::Test {
protected:
    // The agreed seed is static state of BattlerNode and survives the fixture, so it is emptied
    // both before and after a test.
    void SetUp() override { BattlerNode::SetAgreedBattleSeed(std::nullopt); }
    void TearDown() override
    {
        // The clock was built on a pointer to the room's hub and therefore goes first. The seed is
        // cleared last, so nothing done while the room is torn down can leave one behind for the
        // next test.
        m_Clock.reset();
        m_Room.reset();
        BattlerNode::SetAgreedBattleSeed(std::nullopt);
    }

    // A room of `members` with the layer on member `local` (0 owns it).
    void Enter(std::int32_t matchingType = kRanked, int local = 0, int members = 2)
    {
        // Tests call Enter once per table case, so an earlier room may still exist. It is dropped
        // in the same order as in TearDown, clock before hub.
        m_Clock.reset();
        m_Room.reset();
        HubFixtureRoom::Options options;
        options.m_MemberCount = members;
        options.m_LocalIndex = local;
        options.m_Option = HubFixtureRoom::RoomOption(matchingType, 2);
        // The room receives the address of m_Session, not a copy. The session must outlive the
        // room, and later changes to its fields are what the layer sees.
        options.m_RoomSession = &m_Session;
        m_Room = std::make_unique<HubFixtureRoom>(options);
        m_Clock = std::make_unique<tarn_test::ManualOnlineClock>(&m_Room->Hub());
        m_Room->EnterLayer();
        m_Room->LocalClient().Init();
        // Has to be set before PeerId() is called below, since OwnId and PeerId both derive from
        // it.
        m_Local = local;
        // Assigned only after the layer has been entered, so close requests counted up to this
        // point are forgotten. The object keeps its address, which the room still holds.
        m_Session = HandshakeRoomSession{};
        m_Session.m_Peer = PeerId();
        // Leaves no procedure selected, so the tests call the layer's steps directly from a known
        // starting point.
        Layer().SetProcedureForTesting(OnlineMatchingImpl::Procedure::None);
        // Outside a ranked room the peer is the selected member.
        if (matchingType != kRanked) Layer().MembersForTesting().m_selectMemberLobbyID = local == 0 ? 2 : 1;
    }

    OnlineMatchingImpl& Layer() { return m_Room->Layer(); }
    ClientCallbacks& LocalCallbacks() { return m_Room->LocalClient().Callbacks(); }
    std::uint64_t OwnId() { return m_Room->Id(m_Local); }
    // The peer of member 0 is member 1, and the peer of any other member is member 0. In a room of
    // three with local 0, member 2 is thus in the lobby but is not the peer.
    std::uint64_t PeerId() { return m_Room->Id(m_Local == 0 ? 1 : 0); }
    OnlineMatchingPeerSession& Peer() { return Layer().PeerForTesting(); }

    Bytes FromPeer(std::uint8_t type, std::size_t size) { return MakeMessage(type, size, PeerId(), OwnId()); }
    void Deliver(const Bytes& bytes)
    {
        // Calls the layer's receive entry directly on the calling thread, without the transport.
        // Replies the handler queues are therefore visible to TakeQueued right after this returns,
        // with no pump in between.
        Layer().OnOskMatchRecvData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // Message 14 from the peer with its ticket and seed.
    Bytes TicketFromPeer(const Bytes& ticket, std::uint32_t seed)
    {
        // Layout used: ticket length at 44, ticket bytes from 48, the peer's id at 1072, the seed
        // at 1080. The ticket has 1072 - 48 = 1024 bytes of room; a longer one would be
        // overwritten by the fields after it, or run past the end of the message.
        Bytes message = FromPeer(14, 1088);
        WriteU32(message, 44, static_cast<std::uint32_t>(ticket.size()));
        std::copy(ticket.begin(), ticket.end(), message.begin() + 48);
        WriteU64(message, 1072, PeerId());
        WriteU32(message, 1080, seed);
        return message;
    }
    // The peer's ticket went to the service for its check.
    void BeginCheck()
    {
        // Sets the two fields a verdict is matched against, without delivering a ticket. Unlike
        // TicketFromPeer this agrees no battle seed, so tests about the seed have to deliver
        // message 14.
        ClientCallbacks::ScopedLock lock(LocalCallbacks());
        Peer().m_FlgPeerTicketReceived = true;
        Peer().m_CheckedPeerId = PeerId();
    }
    // The service's verdict on `user`'s ticket, as the client posts it.
    void PostVerdict(std::int32_t verdict, std::uint64_t user)
    {
        // Only queues the callback. The layer reacts when the local client is pumped, by Pump or
        // by the network thread. The same id fills both id fields of the response.
        LocalCallbacks().Post(ValidateAuthTicketResponse_t{user, verdict, user});
    }
    // What was queued for the peer since the last call.
    std::vector<Queued> TakeQueued()
    {
        // Held over the whole copy and the clear, so a message queued by a pumping thread lands
        // either in this result or in the next one and is not lost between the two steps.
        ClientCallbacks::ScopedLock lock(LocalCallbacks());
        PeerSendQueue& queue = Peer().m_SendQueue;
        std::vector<Queued> queued;
        for (std::size_t i = 0; i < queue.Size(); ++i) {
            const PeerSendQueue::Record& record = queue.At(i);
            // A view into the queue's own record, so the bytes have to be copied before Clear
            // below.
            const std::span<const std::uint8_t> message = record.Message();
            queued.push_back({message[OnlineMessageHeader::kTypeOffset], record.m_Target,
                              Bytes(message.begin(), message.end())});
        }
        queue.Clear();
        return queued;
    }
    // A client of the hub outside the lobby.
    std::unique_ptr<Client> MakeOutsider(std::uint32_t account)
    {
        // The client gets a transport and a lobby link of the same hub but joins no lobby, which
        // is what makes it a stranger to the membership check. It uses the room's hub, so create
        // it after Enter and let it go before the next Enter.
        const std::uint64_t id = middleware::client::MakeUserId(account);
        auto client = std::make_unique<Client>(m_Room->Hub().CreateTransport(id, "outsider"));
        client->SetLobbyLink(m_Room->Hub().CreateLobbyLink(id));
        m_Room->Hub().SetLoggedOn(id, true);
        // Runs once so that callbacks pending from the logon are handled before the test sends
        // with this client.
        client->RunCallbacks();
        return client;
    }
    // `from` sends the local user one message, which opens a session.
    void SendToLocal(Client& from)
    {
        const std::uint8_t byte = 7;
        // Sent on channel 1, the channel the tests receive on. The payload's value is not checked.
        from.NetworkingMessages().SendMessageToUser(NetworkingIdentity::FromSteamId(OwnId()), &byte, 1,
                                                    ClientNetworkingMessages::kSendFlagsReliableNoNagle, 1);
    }
    // The connection state as the local client sees it. It is kStateNone while no session with the
    // user exists, which the closing test relies on.
    int SessionStateWith(std::uint64_t user)
    {
        return m_Room->LocalClient().NetworkingMessages().GetSessionConnectionInfo(
            NetworkingIdentity::FromSteamId(user));
    }
    // Counts lines that contain the text, not occurrences within a line. The log gathers over the
    // whole test, across several Enter calls, unless the test clears it.
    std::size_t CountLines(const std::string& text)
    {
        const std::vector<std::string> lines = m_Log.GetLines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    // Members are destroyed in reverse order: clock, room, session, log. The room points at the
    // session and the clock at the room's hub, so reordering these declarations would leave a
    // dangling pointer during destruction when TearDown has not reset them.
    tarn_test::CapturingLog m_Log;
    HandshakeRoomSession m_Session;
    std::unique_ptr<HubFixtureRoom> m_Room;
    std::unique_ptr<tarn_test::ManualOnlineClock> m_Clock;
    int m_Local = 0;
};

// ----- Verdicts ------------------------------------------------------------------------------------

TEST_F(HandshakeTest, EachVerdictOnThePeersTicketDoesWhatItSays)
{
    struct Case {
        std::int32_t m_Verdict;
        std::vector<int> m_Queued;
        bool m_Authenticated;
        bool m_Closed;
        bool m_KeyPublished;
    };
    // The owner of a ranked room checks the joiner: OK answers 15 and starts
    // the member exchange (18; the block waits for the peer's 18); a timed
    // out check is published; refusals close the session; 8 does nothing.
    const Case cases[] = {
        {0, {15, 18}, true, false, false}, {1, {}, false, true, false}, {2, {}, false, true, false},
        {3, {}, false, true, false},       {4, {}, false, true, false}, {5, {}, false, true, true},
        {6, {}, false, true, false},       {7, {}, false, true, false}, {8, {}, false, false, false},
    };
    // Each verdict gets a fresh room, because an OK or a refusal leaves peer state behind that
    // would change the next case.
    for (const Case& c : cases) {
        Enter(kRanked);
        BeginCheck();
        PostVerdict(c.m_Verdict, PeerId());
        m_Room->Pump();
        const std::vector<Queued> queued = TakeQueued();
        EXPECT_EQ(TypesOf(queued), c.m_Queued) << c.m_Verdict;
        for (const Queued& entry : queued) EXPECT_EQ(entry.m_Target, PeerId()) << c.m_Verdict;
        EXPECT_EQ(Peer().m_FlgPeerAuthenticated, c.m_Authenticated) << c.m_Verdict;
        // The flag tells a close from a verdict that does nothing: 0 and 8 both leave it set, but
        // only 0 also authenticates, while 1 to 7 clear it through the close.
        EXPECT_EQ(Peer().m_FlgPeerTicketReceived, !c.m_Closed) << c.m_Verdict;
        // For verdict 5 the published id must still be there although the same verdict closed the
        // session.
        EXPECT_EQ(m_Room->MemberData(1, 0, kCheckTimedOutKey), c.m_KeyPublished ? std::to_string(PeerId()) : "")
            << c.m_Verdict;
        // The socket stays: the members stay in the room.
        EXPECT_EQ(m_Session.m_SocketCloses, 0) << c.m_Verdict;
    }
}

TEST_F(HandshakeTest, ASecondOkAnswersAgainButSendsTheReadyMessageOnce)
{
    Enter(kRanked);
    BeginCheck();
    {
        ClientCallbacks::ScopedLock lock(LocalCallbacks());
        // A non-zero count is planted so that the reset to 0 by the first OK can be seen.
        Peer().m_ConnectRetryFrames = 50;
    }
    PostVerdict(0, PeerId());
    m_Room->Pump();
    EXPECT_EQ(TypesOf(TakeQueued()), (std::vector<int>{15, 18}));
    EXPECT_EQ(Peer().m_ConnectRetryFrames, 0);
    PostVerdict(0, PeerId());
    m_Room->Pump();
    // The repeated OK is answered with a new 15. The exchange it would start is already under way,
    // so no second 18 joins it.
    EXPECT_EQ(TypesOf(TakeQueued()), (std::vector<int>{15}));
}

TEST_F(HandshakeTest, OutsideARankedRoomAnOkStartsTheReadyMessageOnlyForAHeldExchange)
{
    for (const bool held : {false, true}) {
        Enter(kPlayerMatch);
        if (held) {
            // Held before the peer was known: nothing leaves yet.
            std::vector<std::uint8_t> own(GamePlayerData::kSize, 3);
            std::vector<std::uint8_t> reply(GamePlayerData::kSize);
            // The peer is not authenticated yet, so the exchange is only kept. The OK further down
            // then releases 18 after 15; the data block itself still waits for the peer's own 18,
            // which this test does not send.
            Layer().DoSendGamePlayerData(own, reply);
            EXPECT_TRUE(TakeQueued().empty());
        }
        BeginCheck();
        PostVerdict(0, PeerId());
        m_Room->Pump();
        EXPECT_EQ(TypesOf(TakeQueued()), held ? (std::vector<int>{15, 18}) : (std::vector<int>{15})) << held;
        EXPECT_TRUE(Peer().m_FlgPeerAuthenticated);
    }
}

// A verdict counts only when a check is running and the user is the one being checked. The table
// breaks one condition at a time, with OK as well as refusals, because a stray refusal closing the
// session would be as wrong as a stray OK.
TEST_F(HandshakeTest, AVerdictForAnyoneButThePeerBeingCheckedChangesNothing)
{
    struct Case {
        const char* m_Name;
        bool m_CheckBegun;
        int m_Member; // -1: a user outside the room
        std::int32_t m_Verdict;
    };
    const Case cases[] = {
        {"ok for a stranger", true, -1, 0},
        {"refusal for another member", true, 2, 7},
        {"ok for another member", true, 2, 0},
        {"ok without a check", false, 1, 0},
        {"refusal without a check", false, 1, 7},
        {"timeout without a check", false, 1, 5},
    };
    for (const Case& c : cases) {
        // Three members, so that member 2 can stand for someone who is in the lobby yet is not the
        // peer.
        Enter(kRanked, 0, 3);
        if (c.m_CheckBegun) BeginCheck();
        const std::uint64_t user =
            c.m_Member < 0 ? middleware::client::MakeUserId(9999) : m_Room->Id(c.m_Member);
        PostVerdict(c.m_Verdict, user);
        m_Room->Pump();
        EXPECT_TRUE(TakeQueued().empty()) << c.m_Name;
        EXPECT_FALSE(Peer().m_FlgPeerAuthenticated) << c.m_Name;
        // Must be exactly what the case set up: still true where a check had begun, still false
        // where none had. A refusal for member 2 therefore did not close the peer's session.
        EXPECT_EQ(Peer().m_FlgPeerTicketReceived, c.m_CheckBegun) << c.m_Name;
        EXPECT_EQ(m_Room->MemberData(1, 0, kCheckTimedOutKey), "") << c.m_Name;
        EXPECT_EQ(CountLines("ignored: no ticket of that user is checked"), 1u) << c.m_Name;
        // Enter does not clear the log, and the next case again expects exactly one ignored line.
        m_Log.Clear();
    }
}

// Runs the whole path that BeginCheck shortens: the joiner makes a ticket, message 14 brings it to
// the owner, the service judges it and the verdict comes back through the pump.
TEST_F(HandshakeTest, TheServiceJudgesTheJoinersTicketAndItsSeedIsTheBattles)
{
    struct Case {
        const char* m_Name;
        bool m_Registered;
        std::vector<int> m_Queued;
        bool m_Authenticated;
    };
    const Case cases[] = {
        {"a ticket the joiner made for the owner", true, {15, 18}, true},
        {"a ticket nobody registered", false, {}, false},
    };
    for (const Case& c : cases) {
        Enter(kRanked);
        // Serves twice: as the buffer the real ticket is written to, and, left untouched, as the
        // ticket nobody registered.
        Bytes ticket(64, 0x5A);
        if (c.m_Registered) {
            std::uint32_t length = 0;
            // The ticket is made for the owner's identity, the one that will present it to the
            // service.
            const NetworkingIdentity owner = NetworkingIdentity::FromSteamId(OwnId());
            m_Room->ClientAt(1).User().GetAuthSessionTicket(ticket.data(), static_cast<std::int32_t>(ticket.size()),
                                                            &length, &owner);
            // Cuts the buffer to the length actually written, since message 14 carries the
            // ticket's size and the check uses it.
            ticket.resize(length);
            m_Room->Pump();
        }
        constexpr std::uint32_t kSeed = 0xC0FFEE;
        Deliver(TicketFromPeer(ticket, kSeed));
        // The seed is agreed as soon as message 14 arrives, before any verdict, so it is also set
        // in the case that is refused later.
        EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::optional<std::uint32_t>(kSeed)) << c.m_Name;
        EXPECT_TRUE(Peer().m_FlgPeerTicketReceived) << c.m_Name;
        // An unregistered ticket is judged once its owner had time to
        // register it.
        m_Room->Pump();
        // One millisecond past the wait. The pump before it lets the check begin at the old time,
        // and the one after it lets the overdue verdict be made and delivered. For the registered
        // ticket the extra time must change nothing.
        m_Clock->AdvanceMs(middleware::client::lobby::kTicketRegistrationWaitMs + 1);
        m_Room->Pump();
        EXPECT_EQ(TypesOf(TakeQueued()), c.m_Queued) << c.m_Name;
        EXPECT_EQ(Peer().m_FlgPeerAuthenticated, c.m_Authenticated) << c.m_Name;
        // Was true right after delivery. The refusal of the unknown ticket closes the session and
        // clears it again.
        EXPECT_EQ(Peer().m_FlgPeerTicketReceived, c.m_Authenticated) << c.m_Name;
    }
}

// ----- The exchange --------------------------------------------------------------------------------

TEST_F(HandshakeTest, AnAnswerBeforeAnyExchangeOnlyAuthenticatesAndTheExchangeThenSendsItsReadyMessage)
{
    Enter(kRanked);
    // Message 15 authenticates the peer without a verdict on this side. With no exchange held
    // there is nothing to announce, so no 18 follows.
    Deliver(FromPeer(15, 40));
    EXPECT_TRUE(Peer().m_FlgPeerAuthenticated);
    EXPECT_TRUE(TakeQueued().empty());
    // Sends 18 at once because the peer is already authenticated, but keeps the member record in
    // m_HeldBlock until the peer announces itself with its own 18.
    Layer().DoExchangeRoomMemberInfo();
    EXPECT_EQ(TypesOf(TakeQueued()), (std::vector<int>{18}));
    // The peer's 18 lets the held record go.
    Deliver(FromPeer(18, 40));
    const std::vector<Queued> block = TakeQueued();
    ASSERT_EQ(TypesOf(block), (std::vector<int>{19}));
    OnlineMemberInfo sent;
    // The record starts at byte 48 of message 19. The fatal check above guards the index, since a
    // failed send would leave the vector empty.
    const std::span<const std::uint8_t> record(block[0].m_Bytes.data() + 48, OnlineMemberInfo::kSize);
    ASSERT_TRUE(OnlineMemberInfo::Read(record, sent));
    EXPECT_EQ(sent.GetPlayerName(), "member0");
    EXPECT_TRUE(Peer().m_FlgBlockSent);
    EXPECT_TRUE(Peer().m_HeldBlock.empty());
}

TEST_F(HandshakeTest, ThePeersReadyMessageBeforeTheBlockIsHeldLetsTheBlockLeaveAtOnce)
{
    Enter(kRanked);
    Deliver(FromPeer(15, 40));
    // The early 18 is remembered even though no block exists yet, and it triggers no reply. The
    // later exchange then finds the peer ready and queues 18 and 19 together.
    Deliver(FromPeer(18, 40));
    EXPECT_TRUE(TakeQueued().empty());
    Layer().DoExchangeRoomMemberInfo();
    EXPECT_EQ(TypesOf(TakeQueued()), (std::vector<int>{18, 19}));
    // A second exchange in the same session: its block leaves at once, as
    // the peer sends no second 18.
    Layer().DoResetSendDataExchangeFlags();
    // The reset forgets that a block was sent but keeps that the peer is ready and that 18 went
    // out. Clearing those too would leave the next block waiting for an 18 that does not come.
    EXPECT_FALSE(Peer().m_FlgBlockSent);
    std::vector<std::uint8_t> own(GamePlayerData::kSize, 9);
    std::vector<std::uint8_t> reply(GamePlayerData::kSize);
    Layer().DoSendGamePlayerData(own, reply);
    // The player data travels as message 20, where the member record used 19. Both pass through
    // the same ready and sent flags.
    EXPECT_EQ(TypesOf(TakeQueued()), (std::vector<int>{20}));
    EXPECT_TRUE(Peer().m_FlgBlockSent);
}

// ----- Session requests ---------------------------------------------------------------------------

TEST_F(HandshakeTest, OnlyMembersOfTheLobbyGetTheirSessionAccepted)
{
    Enter(kRanked);
    std::unique_ptr<Client> outsider = MakeOutsider(777);
    const std::uint64_t outsiderId = outsider->User().GetSteamID();
    auto pumpAll = [&] {
        // The outsider does not belong to the room, so it is pumped separately from the room's own
        // clients.
        outsider->RunCallbacks();
        m_Room->Pump();
    };
    // A stranger asks twice (the second request after a second): refused,
    // logged once, its message held.
    SendToLocal(*outsider);
    pumpAll();
    // Moves past the repeat interval, so the second send raises a new session request instead of
    // falling under the first one.
    m_Clock->AdvanceMs(ClientNetworkingMessages::kRequestRepeatMs + 1);
    SendToLocal(*outsider);
    pumpAll();
    // Both requests reached the handler, yet the refusal below is logged once. Without this count
    // a missing second request would look the same as a suppressed log line.
    EXPECT_EQ(CountLines("OnlineMatchingImpl::OnSteamNetworkingMessagesSessionRequest"), 2u);
    EXPECT_EQ(CountLines(kRefusedRequestLine), 1u);
    EXPECT_NE(SessionStateWith(outsiderId), ClientNetworkingMessages::kStateConnected);
    // Holds more than the one message expected later, so a held message of the stranger that
    // slipped through would raise the returned count.
    std::unique_ptr<middleware::client::PeerMessage> received[4];
    EXPECT_EQ(m_Room->LocalClient().NetworkingMessages().ReceiveMessagesOnChannel(1, received, 4), 0);

    // The peer is a member: accepted, its message arrives.
    SendToLocal(m_Room->ClientAt(1));
    pumpAll();
    EXPECT_EQ(SessionStateWith(PeerId()), ClientNetworkingMessages::kStateConnected);
    // Exactly one: the peer's message. Accepting the member must not release the two messages held
    // from the stranger.
    EXPECT_EQ(m_Room->LocalClient().NetworkingMessages().ReceiveMessagesOnChannel(1, received, 4), 1);
    ASSERT_TRUE(received[0] != nullptr);
    EXPECT_EQ(received[0]->m_Sender.m_SteamId, PeerId());
    EXPECT_EQ(CountLines(kRefusedRequestLine), 1u);
}

TEST_F(HandshakeTest, AFailedSessionForgetsTheTicketWithoutCancellingItAndTheNextConnectTakesANewOne)
{
    // The joiner's ticket, as the owner's service check sees it.
    Enter(kRanked, 1);
    // Empty means that no verdict has arrived, which keeps a missing answer apart from the OK
    // value 0.
    std::optional<std::int32_t> verdict;
    // Listens on the owner's client and writes to the local above by reference, so it has to be
    // declared after it. It must stay alive for as long as judge is used.
    middleware::client::ClientCallback<ValidateAuthTicketResponse_t> owner(
        m_Room->ClientAt(0).Callbacks(), [&](const ValidateAuthTicketResponse_t& response) {
            verdict = response.m_eAuthSessionResponse;
        });
    // Connects once and returns the ticket cut out of message 14. It also checks that the seed the
    // joiner sends is the one it agreed for itself, so both ends start from the same value.
    auto connect = [&] {
        Layer().DoConnectSession();
        const std::vector<Queued> queued = TakeQueued();
        EXPECT_EQ(TypesOf(queued), (std::vector<int>{14}));
        // The type check above does not stop the test, so at() is used: an empty queue then throws
        // instead of being read out of bounds.
        const Bytes& message = queued.at(0).m_Bytes;
        EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::optional<std::uint32_t>(ReadU32(message, 1080)));
        return Bytes(message.begin() + 48, message.begin() + 48 + ReadU32(message, 44));
    };
    // Presents a ticket as the owner would and returns the service's answer. The first pump lets a
    // registration or cancellation by the joiner arrive, the second one delivers the verdict. The
    // old verdict is dropped first so it cannot pass for a new one.
    auto judge = [&](const Bytes& ticket) {
        verdict.reset();
        m_Room->Pump();
        m_Room->ClientAt(0).User().BeginAuthSession(ticket.data(), static_cast<std::int32_t>(ticket.size()),
                                                     OwnId());
        m_Room->Pump();
        return verdict;
    };
    const Bytes first = connect();
    ASSERT_EQ(first.size(), middleware::client::lobby::kAuthTicketBytes);
    // Kept now, because the failure below sets the stored handle to 0 and the next one has to be
    // compared with it.
    const std::uint32_t firstHandle = Peer().m_OwnTicketHandle;

    m_Room->LocalClient().Callbacks().Post(
        middleware::client::SessionFailed{NetworkingIdentity::FromSteamId(PeerId()),
                                          middleware::client::SessionEndReason::TimedOut});
    m_Room->Pump();
    EXPECT_EQ(Peer().m_OwnTicketHandle, 0u);
    EXPECT_EQ(Peer().m_OwnTicketLength, 0u);
    // Handle and length are gone on the joiner's side, but the ticket was not cancelled, so the
    // service still accepts it.
    EXPECT_EQ(judge(first), std::optional<std::int32_t>(0));
    const Bytes second = connect();
    EXPECT_NE(second, first);
    EXPECT_NE(Peer().m_OwnTicketHandle, firstHandle);
    EXPECT_EQ(judge(second), std::optional<std::int32_t>(0));

    // A session reset empties the kept ticket: the next connect gives it
    // back and presents a new one.
    {
        // Unlike the failed session, this empties the ticket and leaves its handle. The next
        // connect can therefore still cancel the old ticket: the second one is judged
        // kAuthCancelled below, while after the failure the first one stayed valid.
        ClientCallbacks::ScopedLock lock(LocalCallbacks());
        Peer().m_OwnTicketLength = 0;
        Peer().m_OwnTicket.fill(0);
    }
    const Bytes third = connect();
    EXPECT_EQ(third.size(), middleware::client::lobby::kAuthTicketBytes);
    EXPECT_EQ(judge(second), std::optional<std::int32_t>(middleware::client::lobby::kAuthCancelled));
    EXPECT_EQ(judge(third), std::optional<std::int32_t>(0));
}

// ----- Closing and resetting -----------------------------------------------------------------------

TEST_F(HandshakeTest, ClosingASessionResetsThePeerStateAndClosesOnlyWhatIsOpen)
{
    // m_Flag is the second argument of DoCloseSession. The socket is closed only for flag 1, with
    // a socket present and in the connected state; a missing, closed or closing socket gets no
    // request.
    struct Case {
        const char* m_Name;
        bool m_MessagesSession;
        int m_Flag;
        bool m_Socket;
        std::int32_t m_SocketState;
        int m_SocketCloses;
    };
    const Case cases[] = {
        {"no messages session", false, 0, true, OSK_FS_CONNECTED, 0},
        {"a messages session", true, 0, true, OSK_FS_CONNECTED, 0},
        {"closing the socket too", true, 1, true, OSK_FS_CONNECTED, 1},
        {"a closed socket", false, 1, true, OSK_FS_CLOSED, 0},
        {"a closing socket", false, 1, true, OSK_FS_CLOSE, 0},
        {"no socket", false, 1, false, OSK_FS_CONNECTED, 0},
    };
    for (const Case& c : cases) {
        Enter(kRanked);
        // Set after Enter, which puts the session back to its defaults.
        m_Session.m_FlgSocket = c.m_Socket;
        m_Session.m_SocketState = c.m_SocketState;
        const std::uint8_t byte = 1;
        if (c.m_MessagesSession) {
            const NetworkingIdentity peer = NetworkingIdentity::FromSteamId(PeerId());
            constexpr int kFlags = ClientNetworkingMessages::kSendFlagsReliableNoNagle;
            m_Room->LocalClient().NetworkingMessages().SendMessageToUser(peer, &byte, 1, kFlags, 1);
        }
        // Checks the starting point, so that the later kStateNone proves a close in the cases that
        // opened a session.
        EXPECT_EQ(SessionStateWith(PeerId()) != ClientNetworkingMessages::kStateNone, c.m_MessagesSession) << c.m_Name;
        constexpr std::uint32_t kSeed = 4321;
        // The seed has to come through the layer: closing drops only a seed the layer took from
        // the session, as the next test shows. The delivery also sets the received flag and the
        // checked id that are tested below.
        Deliver(TicketFromPeer(Bytes(64, 1), kSeed));
        {
            ClientCallbacks::ScopedLock lock(LocalCallbacks());
            // Every field is given a value different from its reset one, so a field the close
            // forgets makes its check fail instead of passing by chance.
            OnlineMatchingPeerSession& peer = Peer();
            peer.m_FlgPeerAuthenticated = true;
            peer.m_SessionWanted = true;
            peer.m_FlgReadySent = true;
            peer.m_FlgBlockSent = true;
            peer.m_FlgPeerReadyForData = true;
            peer.m_OwnTicketHandle = 77;
            peer.m_OwnTicketLength = 64;
            peer.m_OwnTicket.fill(0xAB);
            peer.m_HeldBlock.assign(216, 1);
            peer.m_MemberReplySlot = 1;
            OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
            sync.m_State = OnlineMatchingGameSync::kRunning;
            sync.m_FlgPeerStartedGameSync = true;
            // One entry of the peer's side in the sync table. The reset has to put back -1, the
            // mark of an entry that holds no frame.
            sync.m_History[4].m_Frame[1] = 4;
            Layer().MessagesForTesting().m_FlgProbeAnswered = true;
        }
        Layer().DoCloseSession(PeerId(), c.m_Flag);
        const OnlineMatchingPeerSession& peer = Peer();
        EXPECT_EQ(peer.m_OwnTicketHandle, 0u) << c.m_Name;
        EXPECT_FALSE(peer.m_FlgPeerAuthenticated || peer.m_SessionWanted || peer.m_FlgPeerTicketReceived ||
                     peer.m_FlgReadySent || peer.m_FlgBlockSent || peer.m_FlgPeerReadyForData)
            << c.m_Name;
        EXPECT_EQ(peer.m_CheckedPeerId, 0u) << c.m_Name;
        EXPECT_EQ(peer.m_OwnTicketLength, 0u) << c.m_Name;
        const auto zero = [](std::uint8_t b) { return b == 0; };
        EXPECT_TRUE(std::all_of(peer.m_OwnTicket.begin(), peer.m_OwnTicket.end(), zero)) << c.m_Name;
        EXPECT_TRUE(peer.m_HeldBlock.empty()) << c.m_Name;
        EXPECT_EQ(peer.m_MemberReplySlot, -1) << c.m_Name;
        const OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
        EXPECT_EQ(sync.m_State, OnlineMatchingGameSync::kIdle) << c.m_Name;
        EXPECT_FALSE(sync.m_FlgPeerStartedGameSync) << c.m_Name;
        EXPECT_EQ(sync.m_History[4].m_Frame[1], -1) << c.m_Name;
        EXPECT_FALSE(Layer().MessagesForTesting().m_FlgProbeAnswered) << c.m_Name;
        // Holds whether or not a session was open before, so closing without one must also be
        // harmless to the state.
        EXPECT_EQ(SessionStateWith(PeerId()), ClientNetworkingMessages::kStateNone) << c.m_Name;
        EXPECT_EQ(m_Session.m_SocketCloses, c.m_SocketCloses) << c.m_Name;
        // The battle no longer takes the closed session's seed.
        EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::nullopt) << c.m_Name;
    }
}

TEST_F(HandshakeTest, ASeedSetOutsideTheLayerOutlivesItsSessionClose)
{
    Enter(kRanked);
    BattlerNode::SetAgreedBattleSeed(99u);
    // This seed did not come from a ticket exchange of the layer, so closing the session must
    // leave it in place.
    Layer().DoCloseSession(PeerId(), 0);
    EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::optional<std::uint32_t>(99u));
}

// ----- The sync store -------------------------------------------------------------------------------

TEST_F(HandshakeTest, ASyncMessageStoresItsFramesAboveTheLastTakenOnTheSendersSide)
{
    // m_Frame is the newest frame in the message and m_Stored the frames expected in the table. A
    // newest frame at or below m_LastTaken stores nothing. In the first case frame 0 is stored
    // although the last taken is 0 too, so it is the newest frame that passes the test, not each
    // one.
    struct Case {
        const char* m_Name;
        int m_Local;
        std::int32_t m_State;
        std::int32_t m_LastTaken;
        std::uint16_t m_Frame;
        std::vector<std::int32_t> m_Stored;
    };
    const Case cases[] = {
        {"frame 3 from the joiner", 0, OnlineMatchingGameSync::kRunning, 0, 3, {3, 2, 1, 0}},
        {"frame 3 from the owner", 1, OnlineMatchingGameSync::kRunning, 0, 3, {3, 2, 1, 0}},
        {"eight frames", 0, OnlineMatchingGameSync::kRunning, 10, 20, {20, 19, 18, 17, 16, 15, 14, 13}},
        {"across the table's end", 0, OnlineMatchingGameSync::kRunning, 60, 70, {70, 69, 68, 67, 66, 65, 64, 63}},
        {"at the last taken", 0, OnlineMatchingGameSync::kRunning, 3, 3, {}},
        {"below the last taken", 0, OnlineMatchingGameSync::kRunning, 5, 3, {}},
        {"while the sync starts", 0, OnlineMatchingGameSync::kStarting, 0, 3, {}},
    };
    for (const Case& c : cases) {
        Enter(kRanked, c.m_Local);
        OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
        sync.m_State = c.m_State;
        sync.m_LocalSyncFrame = c.m_LastTaken;
        Bytes message = FromPeer(27, 76);
        WriteU16(message, 38, c.m_Frame);
        // The newest value comes first, the k-th one belonging to frame m_Frame - k. For frame 3
        // the values are 1003, 1002, 1001 and 1000 for frames 3 to 0; the other four would belong
        // to negative frames and must not be stored.
        for (std::uint32_t k = 0; k < 8; ++k) WriteU32(message, 40 + 4 * k, 1000u + c.m_Frame - k);
        Deliver(message);
        // Column of the sender in the table: 1 when the local player is the owner, 0 when it is
        // the joiner.
        const std::size_t remote = c.m_Local == 0 ? 1 : 0;
        std::map<std::size_t, std::int32_t> expected;
        // A frame lives in entry frame % 64. Frames 70 to 64 land in entries 6 to 0 and frame 63
        // in entry 63, so that case wraps round the end.
        for (const std::int32_t frame : c.m_Stored) expected[static_cast<std::size_t>(frame) % 64] = frame;
        // Walks the whole table and not just the expected entries, so a value written to a wrong
        // entry or to the own side is found as well.
        for (std::size_t at = 0; at < OnlineMatchingGameSync::kHistorySize; ++at) {
            const OnlineMatchingGameSync::HistoryEntry& entry = sync.m_History[at];
            const auto found = expected.find(at);
            const std::int32_t frame = found == expected.end() ? -1 : found->second;
            EXPECT_EQ(entry.m_Frame[remote], frame) << c.m_Name << " entry " << at;
            EXPECT_EQ(entry.m_Value[remote], frame < 0 ? 0u : 1000u + static_cast<std::uint32_t>(frame))
                << c.m_Name << " entry " << at;
            EXPECT_EQ(entry.m_Frame[1 - remote], -1) << c.m_Name << " entry " << at;
        }
    }
}

// ----- Rematch, readiness, delay measure and server time -------------------------------------------------

TEST_F(HandshakeTest, ARematchRequestIsSentAndMarksTheOwnSideAsAskingWhileItHasNotAccepted)
{
    // Only code 0 changes the own state: -1 and 1 become 0, while 2 and 3 are kept. Code 2 is sent
    // but leaves -1 as it was.
    struct Case {
        int m_Local;
        std::int32_t m_Before;
        int m_Code;
        std::int32_t m_After;
    };
    const Case cases[] = {
        {0, -1, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 2}, {0, 3, 0, 3}, {1, -1, 0, 0}, {1, 2, 0, 2}, {0, -1, 2, -1},
    };
    for (const Case& c : cases) {
        Enter(kRanked, c.m_Local);
        const std::size_t own = static_cast<std::size_t>(c.m_Local);
        Layer().MembersForTesting().m_MemberInfo[own].m_RematchState = c.m_Before;
        Layer().DoSendRematchRequest(c.m_Code);
        const std::vector<Queued> queued = TakeQueued();
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(TypesOf(queued), (std::vector<int>{24})) << c.m_Local << " " << c.m_Before;
        EXPECT_EQ(queued[0].m_Target, PeerId());
        EXPECT_EQ(ReadU16(queued[0].m_Bytes, 38), c.m_Code);
        EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[own].m_RematchState, c.m_After)
            << c.m_Local << " " << c.m_Before << " " << c.m_Code;
        // Sending touches the own entry only; the peer's state is not guessed from the own
        // request.
        EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[1 - own].m_RematchState, -1);
    }
    // A code outside 0..5 is not sent.
    Layer().DoSendRematchRequest(6);
    EXPECT_TRUE(TakeQueued().empty());
}

TEST_F(HandshakeTest, ResettingTheReadinessWaitsBothPlayersAndTellsTheLobby)
{
    Enter(kRanked);
    OnlineMatchingMemberTable& members = Layer().MembersForTesting();
    // Two different states, neither of them the waiting one, so both entries have to be written
    // for the test to pass.
    members.m_MemberInfo[0].m_ReadyState = OnlineMemberInfo::kReadyReady;
    members.m_MemberInfo[1].m_ReadyState = OnlineMemberInfo::kReadyStart;
    Layer().DoResetPlayerReadiness();
    // The table changes at once, but the lobby data travels through the hub, so it is read only
    // after a pump.
    m_Room->Pump();
    EXPECT_EQ(members.m_MemberInfo[0].m_ReadyState, OnlineMemberInfo::kReadyWait);
    EXPECT_EQ(members.m_MemberInfo[1].m_ReadyState, OnlineMemberInfo::kReadyWait);
    EXPECT_EQ(m_Room->MemberData(1, 0, "game_play"), "wait");
}

TEST_F(HandshakeTest, TheDelayMeasureRestartsTheRoundTripTimerThatTheSecondProbeCarries)
{
    Enter(kPlayerMatch);
    OnlineMatchingRoomState& room = Layer().RoomForTesting();
    // The probe refers to a search result by index and lobby id. Result 2 gets an id so that the
    // echo below can name both.
    room.m_SearchResults.resize(3);
    room.m_SearchResults[2].m_LobbyId = 0x1234;
    room.m_SearchDelays = {5, 6, 7};
    Layer().MessagesForTesting().m_FlgProbeAnswered = true;
    // Time that must not count. If the measure did not restart the timer, the elapsed time checked
    // below would be 125 ms instead of 25.
    m_Clock->AdvanceMs(100);
    Layer().DoStartGameDelayMeasure();
    EXPECT_FALSE(Layer().MessagesForTesting().m_FlgProbeAnswered);
    EXPECT_EQ(room.m_SearchDelays[0], 0);
    EXPECT_EQ(room.m_SearchDelays[1], 0);
    // The start clears the first two delays and leaves the third, so the old 7 is still there.
    EXPECT_EQ(room.m_SearchDelays[2], 7);
    m_Clock->AdvanceMs(25);
    Bytes echo = FromPeer(31, 72);
    WriteU64(echo, 48, 0x1234);
    WriteU16(echo, 56, 2);
    // Carries the local user's id, so the echo reads as the answer to a probe of its own.
    WriteU64(echo, 64, OwnId());
    Deliver(echo);
    const std::vector<Queued> queued = TakeQueued();
    ASSERT_EQ(TypesOf(queued), (std::vector<int>{30}));
    EXPECT_EQ(ReadU64(queued[0].m_Bytes, 48), 0x1234u);
    EXPECT_EQ(ReadU16(queued[0].m_Bytes, 56), 2);
    // Tells the second probe from the echo it answers, whose byte 58 was left at 0. Lobby id,
    // index and user id are carried over unchanged, and the 25 ms since the start are added at
    // offset 60.
    EXPECT_EQ(queued[0].m_Bytes[58], 1);
    EXPECT_EQ(ReadU32(queued[0].m_Bytes, 60), 25u);
    EXPECT_EQ(ReadU64(queued[0].m_Bytes, 64), OwnId());
    EXPECT_TRUE(Layer().MessagesForTesting().m_FlgProbeAnswered);
    EXPECT_EQ(Layer().GameSyncForTesting().m_RoundTripElapsedMs, 25);
}

// A file time counts steps of 100 ns from the year 1601. Unix time 0 is 116,444,736,000,000,000,
// and each second adds 10,000,000: 1,700,000,000 s add 17,000,000,000,000,000, which gives
// 133,444,736,000,000,000.
TEST_F(HandshakeTest, TheServerFileTimeIsTheClientsServerSecondsAsAFileTime)
{
    Enter(kRanked);
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {0u, 116'444'736'000'000'000ull},
        {1'700'000'000u, 133'444'736'000'000'000ull},
    };
    for (const auto& [caseSeconds, fileTime] : cases) {
        // The clock function stays installed after this round of the loop, so it captures a copy
        // and no reference to the loop's data.
        const std::uint32_t seconds = caseSeconds;
        m_Room->LocalClient().Utils().SetServerClock([seconds] { return std::optional<std::uint32_t>(seconds); });
        EXPECT_EQ(Layer().GetServerFileTime(), fileTime) << seconds;
        EXPECT_EQ(FileTimeFromUnixSeconds(seconds), fileTime) << seconds;
    }
}

// ----- Shutdown ---------------------------------------------------------------------------------------

TEST_F(HandshakeTest, StoppingTheGameSyncClearsItsTableOnlyWhileItRuns)
{
    Enter(kRanked);
    OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
    // Planted while the sync is not running. The first stop must leave it alone; only the stop
    // after the state is set to running wipes it.
    sync.m_History[1].m_Frame[0] = 1;
    Layer().DoStopGameSync();
    EXPECT_EQ(sync.m_History[1].m_Frame[0], 1);
    sync.m_State = OnlineMatchingGameSync::kRunning;
    Layer().DoStopGameSync();
    EXPECT_EQ(sync.m_State, OnlineMatchingGameSync::kIdle);
    EXPECT_EQ(sync.m_History[1].m_Frame[0], -1);
}

TEST_F(HandshakeTest, LeavingTheLobbyAtExitLeavesOnlyALobby)
{
    Enter(kRanked);
    Layer().LeaveLobbyOnExit();
    m_Room->Pump();
    // Asked through the other member, which shows that the leave reached the hub and did not just
    // clear the local lobby id.
    EXPECT_EQ(m_Room->ClientAt(1).Matchmaking().GetNumLobbyMembers(m_Room->LobbyId()), 1);
    EXPECT_EQ(Layer().GetLobbyId(), 0u);
    // With the lobby id already 0 this call only logs, so shutdown may run the step when no lobby
    // is joined.
    Layer().LeaveLobbyOnExit();
    EXPECT_EQ(CountLines("LeaveLobbyOnExit: no lobby joined"), 1u);
}

TEST_F(HandshakeTest, JoiningTheWorkerWaitsForNoThreadAndNotForTheCallbackLock)
{
    Enter(kRanked);
    // Declared outside the locked block on purpose. The destructor of a future from std::async
    // waits for its task, so inside the block a join that wanted the lock would hang the test
    // instead of failing it.
    std::future<void> joined;
    {
        // A pump delivering on the network thread holds the lock.
        ClientCallbacks::ScopedLock lock(LocalCallbacks());
        // Needs a real second thread: a deferred task would not run during wait_for, and on this
        // thread the lock would already be its own.
        joined = std::async(std::launch::async, [&] { Layer().JoinWorkerThread(); });
        EXPECT_EQ(joined.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    joined.get();
    EXPECT_EQ(CountLines("JoinWorkerThread: no worker thread"), 1u);
}

// ----- On the network thread --------------------------------------------------------------------------

// The local client pumped on a thread of its own, as the online device's
// network thread pumps it, while the test's thread plays the game thread
// and the other members.
class NetworkThreadPump {
public:
    // Runs the client until the destructor asks for the stop. The lambda keeps references to the
    // client and to this object, so the client must outlive the pump.
    explicit NetworkThreadPump(Client& client)
        : m_Thread([this, &client] {
              while (!m_FlgStop.load(std::memory_order_acquire)) {
                  client.RunCallbacks();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~NetworkThreadPump()
    {
        // Stop first, then join: the join would otherwise wait forever, and destroying a thread
        // that was not joined ends the program. After it returns no callback runs on that thread
        // any more.
        m_FlgStop.store(true, std::memory_order_release);
        m_Thread.join();
    }
    NetworkThreadPump(const NetworkThreadPump&) = delete;
    NetworkThreadPump& operator=(const NetworkThreadPump&) = delete;

private:
    // Declared before the thread, so it is initialised when the new thread first reads it.
    std::atomic<bool> m_FlgStop{false};
    std::thread m_Thread;
};

TEST_F(HandshakeTest, VerdictsAndSessionRequestsTakeEffectFromThePumpingNetworkThread)
{
    Enter(kRanked);
    std::unique_ptr<Client> outsider = MakeOutsider(778);
    const std::uint64_t outsiderId = outsider->User().GetSteamID();
    // Wraps a read of peer state so that each poll takes the callback lock, as the pumping thread
    // changes that state. `read` is captured by value because the parameter is gone once the
    // wrapper is returned.
    auto locked = [&](const std::function<bool()>& read) {
        return [&, read] {
            ClientCallbacks::ScopedLock lock(LocalCallbacks());
            return read();
        };
    };
    // Leaves out the local client, which belongs to the pump thread while the block below runs.
    auto pumpOthers = [&] {
        m_Room->ClientAt(1).RunCallbacks();
        outsider->RunCallbacks();
    };
    {
        NetworkThreadPump pump(m_Room->LocalClient());
        // A member's session is accepted and a stranger's refused.
        SendToLocal(m_Room->ClientAt(1));
        SendToLocal(*outsider);
        EXPECT_TRUE(WaitFor([&] { return SessionStateWith(PeerId()) == ClientNetworkingMessages::kStateConnected; },
                            pumpOthers));
        EXPECT_TRUE(WaitFor([&] { return CountLines(kRefusedRequestLine) == 1; }, pumpOthers));
        // The game thread starts an exchange while the verdict arrives.
        BeginCheck();
        PostVerdict(0, PeerId());
        // The verdict may be handled before, during or after this call. Whichever side comes
        // second finds the other's part done and sends 18, so the message goes out once in either
        // order.
        Layer().DoExchangeRoomMemberInfo();
        EXPECT_TRUE(WaitFor(locked([&] { return Peer().m_FlgPeerAuthenticated; })));
        EXPECT_TRUE(WaitFor(locked([&] { return Peer().m_FlgReadySent; })));
        // A refusal closes the session there.
        BeginCheck();
        PostVerdict(7, PeerId());
        EXPECT_TRUE(WaitFor(locked([&] { return !Peer().m_FlgPeerTicketReceived; })));
        EXPECT_TRUE(WaitFor(locked([&] { return !Peer().m_FlgPeerAuthenticated; })));
    }
    EXPECT_NE(SessionStateWith(outsiderId), ClientNetworkingMessages::kStateConnected);
    // Read after the pump has joined. The refusal closed the session but left the queued messages
    // in place, so the 15 and 18 from before it are still found. They are counted, not compared as
    // a list, since their order depends on the threads.
    const std::vector<int> types = TypesOf(TakeQueued());
    EXPECT_EQ(std::count(types.begin(), types.end(), 15), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 18), 1);
}

} // namespace
} // namespace application
