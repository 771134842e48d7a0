// The match layer's messages in a room of an in-process hub, over a
// scripted room session that records what leaves on its socket: the
// header's and the member record's bytes, the send queues and their drain
// in the frame step, and the checked dispatch of received messages with
// its handlers and refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/Renderer.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/online/match/MemberInfoSanitizer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/TitleGgpoRoomSession.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"
#include "tests/online/transport/OskTestStacks.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/RecordingRoomSession.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;
using Bytes = std::vector<std::uint8_t>;
using namespace online_wire;

// A room session whose states the test sets and whose socket records every
// message handed to it.
using ScriptedRoomSession = tarn_test::RecordingRoomSession;

// These values go into the room option as its matching type. The ranked value matters for messages
// of type 19, which the layer takes in a ranked room and ignores in a player match.
constexpr std::int32_t kRanked = 0;
constexpr std::int32_t kPlayerMatch = 1;

// The options keep a pointer to the session and do not own it, so the session must outlive the
// room built from them. The member count is fixed at two, which is why the fixture can work out
// the other side's index as 1 - m_Local.
HubFixtureRoom::Options RoomOf(OnlineRoomSession& session, int local, std::int32_t matchingType)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 2;
    options.m_LocalIndex = local;
    options.m_Option = HubFixtureRoom::RoomOption(matchingType, 2);
    options.m_RoomSession = &session;
    return options;
}

// The size is both the buffer's length and the header's size field, so the two agree until a test
// changes one of them. It must be at least 36, the header's length, and fit 16 bits. The bytes
// after the header stay zero. Tests pass zero ids for outgoing messages, whose sender and receiver
// the layer fills in when it queues them for the peer.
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

class MessagesTest : public ::testing::Test {
protected:
    // The argument picks the seat in the room but leaves m_Local alone. A test that enters as
    // member 1 sets m_Local first, because OwnId and PeerId read that field. Calling Enter again
    // builds a new room, so references taken from the earlier layer or its peer session must be
    // fetched again.
    void Enter(int local = 0, std::int32_t matchingType = kPlayerMatch)
    {
        m_Room = std::make_unique<HubFixtureRoom>(RoomOf(m_Session, local, matchingType));
        m_Room->EnterLayer();
        m_Room->LocalClient().Init();
        // PeerId reads the id from the room, so this has to come after the room is built.
        m_Session.m_Peer = PeerId();
        Layer().SetProcedureForTesting(OnlineMatchingImpl::Procedure::None);
    }
    OnlineMatchingImpl& Layer() { return m_Room->Layer(); }
    std::uint64_t OwnId() { return m_Room->Id(m_Local); }
    std::uint64_t PeerId() { return m_Room->Id(1 - m_Local); }
    // The layer drains its send queues in the end-of-frame event, so one call here is one frame
    // for the queues and for the pause counted in frames.
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
    }
    // A message of `type` from the peer to the local user.
    Bytes FromPeer(std::uint8_t type, std::size_t size) { return MakeMessage(type, size, PeerId(), OwnId()); }
    // Queues a short message of `type` for the peer.
    void Queue(std::uint8_t type)
    {
        // 40 bytes are the 36-byte header and four bytes of payload. The ids stay zero because
        // SendPeerMessage writes the real ones.
        Bytes message = MakeMessage(type, 40, 0, 0);
        Layer().SendPeerMessage(PeerId(), message);
    }
    void Deliver(const Bytes& bytes)
    {
        Layer().OnOskMatchRecvData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // The types that left on the socket since the last call.
    std::vector<int> TakeSentTypes()
    {
        // The type is read from the bytes that reached the socket and not from the queue's record.
        // Clearing the list afterwards lets the next call report just what left in between.
        std::vector<int> types;
        for (const auto& sent : m_Session.m_Sent) types.push_back(sent.m_Bytes[OnlineMessageHeader::kTypeOffset]);
        m_Session.m_Sent.clear();
        return types;
    }
    Bytes TakeOnlySent()
    {
        // Sends leave on the frame after queuing.
        Step();
        EXPECT_EQ(m_Session.m_Sent.size(), 1u);
        // EXPECT_EQ does not end the function, so an empty list must not reach front(). The caller
        // then gets empty bytes and should check the size before it reads offsets.
        Bytes bytes = m_Session.m_Sent.empty() ? Bytes{} : m_Session.m_Sent.front().m_Bytes;
        m_Session.m_Sent.clear();
        // A send starts a rest of sixty frames. Without this reset the single step of a second
        // call would fall into that rest and find nothing sent.
        Layer().PeerForTesting().m_SendPauseCount = 0;
        return bytes;
    }

    tarn_test::ManualOnlineClock m_Clock;
    tarn_test::CapturingLog m_Log;
    // Members are destroyed in reverse order, so the room goes first, while the session it points
    // to still exists. Moving m_Room above this line would leave the room with a dangling pointer
    // during its teardown.
    ScriptedRoomSession m_Session;
    std::unique_ptr<HubFixtureRoom> m_Room;
    int m_Local = 0;
};

// ----- Golden bytes ------------------------------------------------------------------------------

TEST(OnlineMessageHeaderTest, InitWritesTagTypeAndSizeAndZeroesTheRest)
{
    OnlineMessageHeader header;
    // A sender set before Init must not survive it: the golden bytes have zeroes where 99 would
    // be. In the same way the 0xEE fill shows that Write sets the whole 36 bytes, the zero ones
    // included.
    header.m_Sender = 99;
    header.Init(20, 3448);
    Bytes bytes(36, 0xEE);
    ASSERT_TRUE(header.Write(bytes));
    Bytes golden(36, 0);
    const char tag[] = "STEAM";
    std::memcpy(golden.data(), tag, 5);
    // The type sits at offset 8 and the size, low byte first, at 12. 3448 is 0x0D78, so 0x78 comes
    // before 0x0D.
    golden[8] = 20;
    golden[12] = 0x78;
    golden[13] = 0x0D;
    EXPECT_EQ(bytes, golden);
    // One byte less than the header's 36 is enough for Write to refuse and return false.
    EXPECT_FALSE(header.Write(std::span<std::uint8_t>(bytes.data(), 35)));
}

TEST(OnlineMessageHeaderTest, TheTypeTableKnowsEveryUsedTypeAndNoOther)
{
    const std::pair<int, int> sizes[] = {{14, 1088}, {15, 40}, {18, 40}, {19, 264}, {20, 3448}, {24, 40},
                                         {26, 40},   {27, 76}, {28, 84}, {29, 76},  {30, 72},   {31, 72},
                                         {32, 40},   {33, 40}, {35, 264}, {38, 44}, {56, 692},  {59, 6136}};
    // The assertion on the pointer ends the test before a missing entry could be dereferenced. The
    // sizes count the header too: type 19 has 264 bytes, which is 48 bytes before the block and
    // the 216 bytes of a member record.
    for (const auto& [type, size] : sizes) {
        const OnlineMessageType* entry = FindOnlineMessageType(static_cast<std::uint8_t>(type));
        ASSERT_NE(entry, nullptr) << type;
        EXPECT_EQ(entry->m_Size, size) << type;
    }
    for (int type : {0, 1, 13, 16, 17, 21, 25, 62, 255}) {
        EXPECT_EQ(FindOnlineMessageType(static_cast<std::uint8_t>(type)), nullptr) << type;
    }
}

TEST(OnlineMessageHeaderTest, TheOwnMemberRecordsBytesWithItsLargestValues)
{
    OnlineMemberInfo own;
    // Five different bytes make the byte order visible: the lowest, 0x05, must land at offset 8
    // and the highest, 0x01, at 12. With equal bytes a swapped order would pass.
    own.m_PlayRecord.m_Points = 0x0102030405ull;
    own.m_PlayRecord.m_RankClass = 26;
    own.m_PlayRecord.m_TeamCharacters = {3, 255, 37};
    // 63 characters are the longest name that leaves the last byte of its 64-byte field, offset
    // 175, for the NUL.
    own.SetPlayerName(std::string(63, 'n'));
    own.m_Present = 1;
    own.m_NetLevel = OnlineMemberInfo::kNetLevelNotMeasured;
    own.m_PlayerIcon = 182;
    own.m_PlayerMessageId = 19;
    own.m_OwnerTeamIcons = {3, -1, 37};
    const OnlineMemberInfo::Bytes bytes = own.Write();
    Bytes golden(216, 0);
    // The play record at 8: points, rank class, the team and its mark.
    golden[8] = 0x05;
    golden[9] = 0x04;
    golden[10] = 0x03;
    golden[11] = 0x02;
    golden[12] = 0x01;
    golden[8 + 12] = 26;
    golden[8 + 72] = 3;
    golden[8 + 73] = 255;
    golden[8 + 74] = 37;
    // The test does not set the team mark, so the expected byte is read from the record itself.
    // This checks where the mark is written and not which value it has.
    golden[8 + 75] = own.m_PlayRecord.m_TeamMark;
    for (std::size_t i = 0; i < 63; ++i) golden[112 + i] = 'n';
    golden[184] = 4;
    golden[188] = 182;
    golden[190] = 19;
    golden[191] = 3;
    golden[192] = 255;
    golden[193] = 37;
    golden[200] = 1;
    // The rematch state was not set, and its default of -1 fills its four bytes with 0xFF.
    for (std::size_t i = 204; i < 208; ++i) golden[i] = 0xFF;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), golden);
    // The sanitiser keeps a record that is in range as it is.
    OnlineMemberInfo read;
    ASSERT_TRUE(ReadMemberInfoFromOutside(bytes, read));
    // The icon 182, the message 19 and the character 37 are the highest values the sanitiser lets
    // through, so the record comes back equal. One more in one of these fields would be replaced
    // and break the comparison.
    EXPECT_EQ(read, own);
}

TEST(OnlineMessageHeaderTest, TheSanitiserBringsEveryIndexIntoRange)
{
    struct Case {
        const char* m_Name;
        std::size_t m_Offset;
        std::uint8_t m_Byte;
        void (*m_Check)(const OnlineMemberInfo&);
    };
    // Each case overwrites one byte of a valid record. A refused value becomes 0 for the lobby
    // fields, readiness, icon and message, and -1 for the rematch state and the characters. Fields
    // wider than a byte are also hit in a high byte: 1 at 189 adds 256 to the icon at 188, and
    // 0xFE at 207 makes the rematch state 0xFE000000, a negative number that is read back as -1.
    const Case cases[] = {
        {"name without NUL", 112 + 63, 'x',
         [](const OnlineMemberInfo& r) { EXPECT_EQ(r.GetPlayerName().size(), 63u); }},
        {"lobby status 4", 210, 4, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_LobbyStatus, 0); }},
        {"lobby status 3 kept", 210, 3, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_LobbyStatus, 3); }},
        {"partner 10", 211, 10, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_LobbyPartner, 0); }},
        {"partner 9 kept", 211, 9, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_LobbyPartner, 9); }},
        {"readiness 3", 196, 3, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_ReadyState, 0u); }},
        {"readiness 2 kept", 196, 2, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_ReadyState, 2u); }},
        {"rematch 6", 204, 6, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_RematchState, -1); }},
        {"rematch 5 kept", 204, 5, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_RematchState, 5); }},
        {"rematch -2", 207, 0xFE, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_RematchState, -1); }},
        {"character 38", 191, 38, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_OwnerTeamIcons[0], -1); }},
        {"character 200", 192, 200, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_OwnerTeamIcons[1], -1); }},
        {"character 37 kept", 193, 37, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_OwnerTeamIcons[2], 37); }},
        {"icon 183", 188, 183, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_PlayerIcon, 0); }},
        {"icon 182 kept", 188, 182, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_PlayerIcon, 182); }},
        {"icon 256", 189, 1, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_PlayerIcon, 0); }},
        {"message 20", 190, 20, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_PlayerMessageId, 0); }},
        {"message 19 kept", 190, 19, [](const OnlineMemberInfo& r) { EXPECT_EQ(r.m_PlayerMessageId, 19); }},
    };
    for (const Case& c : cases) {
        OnlineMemberInfo base;
        // With 63 characters the byte at 175 is the only NUL of the name field. The first case
        // overwrites it with 'x', so the expected size of 63 shows that the reader ends the name
        // itself.
        base.SetPlayerName(std::string(63, 'n'));
        // The default of -1 would leave 0xFF in the three upper bytes, and a 5 written at 204
        // would then read as 0xFFFFFF05. Starting from 0 makes the single byte the whole value.
        base.m_RematchState = 0;
        OnlineMemberInfo::Bytes bytes = base.Write();
        bytes[c.m_Offset] = c.m_Byte;
        OnlineMemberInfo read;
        ASSERT_TRUE(ReadMemberInfoFromOutside(bytes, read)) << c.m_Name;
        // The check runs in a lambda that does not know its case, so the trace adds the name to
        // failures reported from inside it.
        SCOPED_TRACE(c.m_Name);
        c.m_Check(read);
    }
    // A short form is refused and changes nothing.
    OnlineMemberInfo untouched;
    const OnlineMemberInfo::Bytes bytes = OnlineMemberInfo{}.Write();
    // 215 is one byte short of the record's 216. The reader returns false, and the target still
    // equals a default record, so nothing was written to it before the length was checked.
    EXPECT_FALSE(ReadMemberInfoFromOutside(std::span<const std::uint8_t>(bytes.data(), 215), untouched));
    EXPECT_EQ(untouched, OnlineMemberInfo{});
}

// ----- Sending -------------------------------------------------------------------------------------

TEST_F(MessagesTest, APeerMessageIsAddressedAndLeavesWhole)
{
    Enter();
    // The layer stamps this number into the header at offset 16, next to the sender at 20 and the
    // receiver at 28. MakeMessage leaves these three at zero, so the values read back below come
    // from the layer.
    Layer().RoomForTesting().m_LobbyNumber = 0x01020304;
    Bytes message = MakeMessage(24, 40, 0, 0);
    WriteU16(message, 36, 24);
    // This stands behind the 36-byte header. Reading the 2 back later shows that addressing the
    // message leaves its payload as it was.
    WriteU16(message, 38, 2);
    Layer().SendPeerMessage(PeerId(), message);
    const Bytes sent = TakeOnlySent();
    ASSERT_EQ(sent.size(), 40u);
    EXPECT_EQ(ReadU32(sent, 16), 0x01020304u);
    EXPECT_EQ(ReadU64(sent, 20), OwnId());
    EXPECT_EQ(ReadU64(sent, 28), PeerId());
    EXPECT_EQ(ReadU16(sent, 38), 2);
    EXPECT_EQ(m_Session.m_Sent.size(), 0u);
}

TEST_F(MessagesTest, AtMost7168BytesAndOnlyToATargetAreQueued)
{
    Enter();
    PeerSendQueue& queue = Layer().PeerForTesting().m_SendQueue;
    Bytes largest = MakeMessage(20, 7168, 0, 0);
    Bytes tooLarge = MakeMessage(20, 7168, 0, 0);
    // The extra byte is appended after the header was written, so the size field still says 7168.
    // The refusal therefore follows the buffer's real length and not what the header claims.
    tooLarge.push_back(0);
    Layer().SendPeerMessage(PeerId(), tooLarge);
    Layer().SendPeerMessage(0, largest);
    EXPECT_TRUE(queue.Empty());
    Layer().SendPeerMessage(PeerId(), largest);
    EXPECT_EQ(queue.Size(), 1u);
    // The type table gives type 20 a size of 3448, yet 7168 bytes leave unhindered. The sending
    // side checks the upper bound and the target; the size of the type is checked on receipt.
    EXPECT_EQ(TakeOnlySent().size(), 7168u);
}

TEST_F(MessagesTest, ExchangeBlocksCarryTheirBlockAtTwelve)
{
    Enter();
    Bytes block(GamePlayerData::kSize);
    // The pattern repeats only after 256 bytes, since 13 is odd, so a block copied a few bytes too
    // early or too late would not compare equal.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13);
    Layer().SendExchangeBlock(20, block, PeerId());
    const Bytes sent = TakeOnlySent();
    ASSERT_EQ(sent.size(), 3448u);
    // The type is repeated four bytes into the payload, at 36 + 4 = 40. The block follows twelve
    // bytes into the payload, at 36 + 12 = 48.
    EXPECT_EQ(ReadU16(sent, 40), 20);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), sent.begin() + 48));
    // Other types and no target queue nothing.
    Layer().SendExchangeBlock(21, block, PeerId());
    // 19 is an exchange type, so it is the missing target that stops this one.
    Layer().SendExchangeBlock(19, block, 0);
    EXPECT_TRUE(Layer().PeerForTesting().m_SendQueue.Empty());
}

TEST_F(MessagesTest, PeerMessagesLeaveOnlyInSessionStatesThreeToEight)
{
    Enter();
    for (std::int32_t state : {0, 1, 2, 9, 10, 11}) {
        m_Session.m_MainState = state;
        Queue(18);
        Step();
        EXPECT_TRUE(m_Session.m_Sent.empty()) << state;
    }
    // A state that forbids sending keeps the records, one for each of the six states tried. Those
    // frames start no rest either, which is why the single step in state 3 sends the six together.
    EXPECT_EQ(Layer().PeerForTesting().m_SendQueue.Size(), 6u);
    m_Session.m_MainState = 3;
    Step();
    EXPECT_EQ(m_Session.m_Sent.size(), 6u);
}

TEST_F(MessagesTest, QueuedRecordsLeaveInOneFrameThenSixtyFramesRest)
{
    Enter();
    for (int i = 0; i < 3; ++i) Queue(18);
    Step();
    EXPECT_EQ(TakeSentTypes().size(), 3u);
    Queue(26);
    // The rest begins with the frame that sent the three records. The next sixty frames send
    // nothing although a record waits, and the sixty-first sends it.
    Step(60);
    EXPECT_TRUE(m_Session.m_Sent.empty());
    Step();
    EXPECT_EQ(TakeSentTypes(), std::vector<int>{26});
}

TEST_F(MessagesTest, AShortSendKeepsTheRecordAndAClosedSocketEmptiesTheQueue)
{
    Enter();
    Queue(18);
    // The socket takes 20 of the 40 bytes, which counts as not sent. The record stays at the front
    // and is offered again whole, and no rest begins: once the limit is lifted with -1, the very
    // next step sends it.
    m_Session.m_AcceptLimit = 20;
    Step(3);
    EXPECT_EQ(Layer().PeerForTesting().m_SendQueue.Size(), 1u);
    m_Session.m_AcceptLimit = -1;
    Step();
    EXPECT_EQ(TakeSentTypes(), std::vector<int>{18});

    // The successful send above started the rest. It is cleared so that the next step gets to the
    // queue and meets the closed socket at once.
    Layer().PeerForTesting().m_SendPauseCount = 0;
    Queue(18);
    m_Session.m_SocketState = OSK_FS_CLOSED;
    Step();
    EXPECT_TRUE(Layer().PeerForTesting().m_SendQueue.Empty());
    EXPECT_TRUE(m_Session.m_Sent.empty());
}

TEST_F(MessagesTest, LobbyChatLeavesWithTwoMembersAndIsDiscardedWithOne)
{
    Enter();
    LobbyChatSendQueue& queue = Layer().LobbyChatForTesting().m_SendQueue;
    Bytes message = MakeMessage(39, 40, 0, 0);
    Layer().QueueLobbyChatMessage(m_Room->LobbyId(), message);
    Layer().QueueLobbyChatMessage(message, PeerId());
    Bytes tooLarge(3073);
    Layer().QueueLobbyChatMessage(PeerId(), tooLarge);
    Layer().QueueLobbyChatMessage(0, message);
    // A message of 3073 bytes, one above the limit of 3072, and one for target 0 are refused, so
    // two of the four calls have queued something.
    ASSERT_EQ(queue.Size(), 2u);
    EXPECT_EQ(ReadU64(queue.At(0).Message(), 20), OwnId());
    EXPECT_EQ(ReadU64(queue.At(1).Message(), 28), PeerId());
    Step();
    EXPECT_TRUE(queue.Empty());
    // The messages travel through the hub, so the other client can read them only after the pump.
    m_Room->Pump();
    const Bytes arrived(3072);
    std::uint64_t sender = 0;
    std::int32_t type = 0;
    Bytes entry(3072);
    // The return value is the number of bytes copied, here the 40 of the first message queued. The
    // sender comes from the lobby and not from the message's header.
    EXPECT_EQ(m_Room->ClientAt(1).Matchmaking().GetLobbyChatEntry(m_Room->LobbyId(), 0, &sender, entry.data(), 3072,
                                                                   &type),
              40);
    EXPECT_EQ(sender, OwnId());

    // With the other member gone the queue is dropped.
    m_Room->ClientAt(1).Matchmaking().LeaveLobby(m_Room->LobbyId());
    // The send step decides by the number of lobby members. The pump brings the departure to the
    // local client before the next message is queued, so the step finds one member and discards
    // the message.
    m_Room->Pump();
    Layer().QueueLobbyChatMessage(PeerId(), message);
    Step();
    EXPECT_TRUE(queue.Empty());
}

TEST_F(MessagesTest, ARefusedLobbyChatSendStaysQueued)
{
    Enter();
    LobbyChatSendQueue& queue = Layer().LobbyChatForTesting().m_SendQueue;
    Bytes message = MakeMessage(39, 40, 0, 0);
    // Without its lobby link the client still counts both members but
    // refuses to send.
    m_Room->LocalClient().Shutdown();
    Layer().QueueLobbyChatMessage(PeerId(), message);
    Step(2);
    // This guards the premise of the test. If the count had fallen to one, the queue would have
    // been emptied as for a lobby left alone, and the case of a refused send would not have been
    // reached.
    ASSERT_EQ(m_Room->LocalClient().Matchmaking().GetNumLobbyMembers(m_Room->LobbyId()), 2);
    EXPECT_EQ(queue.Size(), 1u);
}

TEST_F(MessagesTest, WatcherMessagesGoToTheSlotOfTheirThreadNumber)
{
    Enter();
    OnlineWatchGameSlots& watch = Layer().WatchForTesting();
    // Thread 1 drives slot 2 for member 2; thread 3 drives slot 0 for a
    // member without a user id.
    watch.m_Slots[2].m_ThreadNo = 1;
    watch.m_Slots[2].m_MemberNo = 2;
    watch.m_Slots[0].m_ThreadNo = 3;
    watch.m_Slots[0].m_MemberNo = 6;
    const Bytes message = MakeMessage(57, 84, 0, 0);
    Bytes tooLong = MakeMessage(57, 84, 0, 0);
    // The header still says 84, so the refusal of this one goes by the real length, one byte above
    // 7168.
    tooLong.resize(7169);
    // Thread 1 is the one that leads to a slot with a reachable member. Thread 3 finds slot 0, but
    // member 6 has no user id in a room of two, so there is no target to queue for.
    for (std::int32_t threadNo : {1, 0, 2, 3, 8}) Layer().SendWatcherMessage(threadNo, message);
    Layer().SendWatcherMessage(1, tooLong);
    ASSERT_EQ(watch.m_Slots[2].m_SendQueue.Size(), 1u);
    // Member numbers start at 1 and the id array at 0, so member 2 is found at index 1.
    EXPECT_EQ(watch.m_Slots[2].m_SendQueue.Front().m_Target, Layer().MembersForTesting().m_MemberIds[1]);
    // The header stays as the caller built it.
    EXPECT_EQ(ReadU64(watch.m_Slots[2].m_SendQueue.Front().Message(), 20), 0u);
    for (std::size_t slot : {0u, 1u, 3u, 4u, 5u, 6u}) {
        EXPECT_TRUE(watch.m_Slots[slot].m_SendQueue.Empty()) << slot;
    }
}

// ----- The checked dispatch ---------------------------------------------------------------------------

TEST_F(MessagesTest, EveryRefusedMessageIsDroppedWithOneLinePerFault)
{
    // Type 19 needs a ranked room and a reply slot. With both in place, a message that passed the
    // checks by mistake would be handled and set the slot to -1, so a slot still at 1 proves the
    // refusal.
    Enter(0, kRanked);
    Layer().PeerForTesting().m_MemberReplySlot = 1;
    struct Case {
        const char* m_Name;
        Bytes m_Message;
        const char* m_Reason;
    };
    auto member = [&] { return FromPeer(19, 264); };
    Bytes noTag = member();
    noTag[0] = 'X';
    Bytes wrongSize = member();
    WriteU16(wrongSize, 12, 263);
    // Header and length agree on 100 bytes here. What fails is the comparison with the 264 bytes
    // of type 19.
    Bytes belowType = FromPeer(19, 100);
    Bytes otherSender = MakeMessage(19, 264, PeerId() + 1, OwnId());
    Bytes otherReceiver = MakeMessage(19, 264, PeerId(), PeerId());
    // A zero header is refused on the room's channel, while a watch slot that serves a member
    // accepts it.
    Bytes zeroHeader = MakeMessage(19, 264, 0, 0);
    Bytes tooLong = FromPeer(19, 264);
    tooLong.resize(7169);
    // The size field is wrong as well, but the length is checked first. Otherwise this case would
    // write the first line about a total size, and the test expects no new line from it.
    WriteU16(tooLong, 12, 0);
    const Case cases[] = {
        {"short", Bytes(35, 0), "length outside"},
        {"long", tooLong, "length outside"},
        {"tag", noTag, "no STEAM tag"},
        {"size field", wrongSize, "total size"},
        {"below the type", belowType, "total size"},
        {"sender", otherSender, "sender is not the peer"},
        {"receiver", otherReceiver, "receiver is not"},
        {"zero header on the room", zeroHeader, "sender is not the peer"},
    };
    for (const Case& c : cases) {
        m_Log.Clear();
        Deliver(c.m_Message);
        // The second delivery must add no line. The layer remembers which faults it has reported,
        // and clearing the log does not clear that memory.
        Deliver(c.m_Message);
        EXPECT_EQ(Layer().PeerForTesting().m_MemberReplySlot, 1) << c.m_Name;
        std::size_t lines = 0;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.rfind("> OnlineMatchingImpl: ", 0) == 0) ++lines;
        }
        // These three share a fault with an earlier case: "long" with "short", "below the type"
        // with "size field", and the zero header with "sender". The order of the table therefore
        // matters: moving one of them ahead of its partner would swap which of the two writes the
        // line.
        const bool firstOfItsFault = std::string(c.m_Name) != "long" && std::string(c.m_Name) != "below the type" &&
                                     std::string(c.m_Name) != "zero header on the room";
        EXPECT_EQ(lines, firstOfItsFault ? 1u : 0u) << c.m_Name;
        if (firstOfItsFault) {
            EXPECT_TRUE(m_Log.Contains(c.m_Reason)) << c.m_Name;
        }
    }
    // The message itself, checked, fills the slot.
    Deliver(member());
    // An unaltered message takes the slot, so the refusals above were due to the altered bytes and
    // not to the state of the room.
    EXPECT_EQ(Layer().PeerForTesting().m_MemberReplySlot, -1);
}

TEST_F(MessagesTest, TicketsAreCheckedBeforeTheAuthSessionBegins)
{
    Enter();
    // The ticket's 1024 bytes start at 48 and end at 1072, which is 36 + 1036, where the sender's
    // id follows. The length can be set above 1024 to test the bound, so the fill is capped to
    // stay inside the ticket's bytes.
    auto ticket = [&](std::uint32_t length, std::uint64_t sender) {
        Bytes message = FromPeer(14, 1088);
        WriteU16(message, 40, 14);
        WriteU32(message, 44, length);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(length, 1024); ++i) message[48 + i] = 0xA0;
        WriteU64(message, 36 + 1036, sender);
        WriteU32(message, 36 + 1044, 1234);
        return message;
    };
    OnlineMatchingPeerSession& peer = Layer().PeerForTesting();
    Deliver(ticket(1025, PeerId()));
    EXPECT_TRUE(m_Log.Contains("ticket length above 1024"));
    Deliver(ticket(16, PeerId() + 1));
    EXPECT_TRUE(m_Log.Contains("ticket's sender is not the peer"));
    // The same ticket is refused while the game sync runs and taken once it is idle again, so the
    // state alone makes the difference.
    Layer().GameSyncForTesting().m_State = OnlineMatchingGameSync::kRunning;
    Deliver(ticket(16, PeerId()));
    EXPECT_TRUE(m_Log.Contains("ticket during the game sync"));
    EXPECT_FALSE(peer.m_FlgPeerTicketReceived);
    Layer().GameSyncForTesting().m_State = OnlineMatchingGameSync::kIdle;
    Deliver(ticket(16, PeerId()));
    EXPECT_TRUE(peer.m_FlgPeerTicketReceived);
    EXPECT_EQ(peer.m_PeerTicketLength, 16u);
    EXPECT_EQ(peer.m_PeerTicket[15], 0xA0);
    // The fill is 0xA0 for 16 bytes, so index 15 is the last byte of the ticket and index 16 must
    // still be zero.
    EXPECT_EQ(peer.m_PeerTicket[16], 0);
}

TEST_F(MessagesTest, ExchangeEdges)
{
    // 15 before any exchange only marks the peer; 18 with no block held
    // only marks it ready.
    Enter();
    OnlineMatchingPeerSession& peer = Layer().PeerForTesting();
    // The trace records the names of the layer's calls, which shows a send that was asked for even
    // when nothing reaches the socket. Taking the trace empties it, so the second count starts
    // from zero.
    Layer().SetTracingForTesting(true);
    Deliver(FromPeer(15, 40));
    Deliver(FromPeer(18, 40));
    EXPECT_TRUE(peer.m_FlgPeerAuthenticated);
    EXPECT_TRUE(peer.m_FlgPeerReadyForData);
    const std::vector<std::string> trace = Layer().TakeTraceForTesting();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "SendSessionReady"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "SendPendingMemberRecord"), 0);
    // With a block held, 15 asks for the ready message and 18 for the block.
    peer.m_HeldBlock.assign(10, 1);
    // The peer is already marked as authenticated and ready here. Both messages still act again,
    // so the reaction depends on the held block and not on the flags changing.
    Deliver(FromPeer(15, 40));
    Deliver(FromPeer(18, 40));
    const std::vector<std::string> held = Layer().TakeTraceForTesting();
    EXPECT_EQ(std::count(held.begin(), held.end(), "SendSessionReady"), 1);
    EXPECT_EQ(std::count(held.begin(), held.end(), "SendPendingMemberRecord"), 1);

    // 19 outside a ranked room or without a destination; 20 without one.
    peer.m_MemberReplySlot = 1;
    Bytes record = FromPeer(19, 264);
    OnlineMemberInfo sent;
    sent.SetPlayerName("peer");
    // 500 is above the highest icon, 182. The stored record must show 0, which proves that a
    // record from the peer passes through the sanitiser before it is kept.
    sent.m_PlayerIcon = 500;
    const OnlineMemberInfo::Bytes form = sent.Write();
    std::copy(form.begin(), form.end(), record.begin() + 48);
    const OnlineMemberInfo before = Layer().MembersForTesting().m_MemberInfo[1];
    Deliver(record);
    EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[1], before);
    // Now the room is ranked but the slot is -1, so the record has no destination and is ignored
    // again. It is stored when both conditions hold, in the third delivery.
    Layer().RoomForTesting().m_RoomOption.m_MatchingType = kRanked;
    peer.m_MemberReplySlot = -1;
    Deliver(record);
    EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[1], before);
    peer.m_MemberReplySlot = 1;
    Deliver(record);
    EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[1].GetPlayerName(), "peer");
    EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[1].m_PlayerIcon, 0);
    EXPECT_EQ(Layer().MembersForTesting().m_MemberInfo[1].m_Present, 1);

    Bytes data = FromPeer(20, 3448);
    data[48] = 7;
    Deliver(data);
    EXPECT_FALSE(peer.m_FlgPeerGamePlayerDataReceived);
    Bytes reply(GamePlayerData::kSize);
    // The destination is set by hand and not through DoSendGamePlayerData, so a block kept from
    // the earlier delivery is not picked up here and the second delivery fills the buffer. The
    // span does not own its bytes: the buffer must live until the reply has arrived.
    peer.m_ReplyDestination = reply;
    Deliver(data);
    EXPECT_EQ(reply[0], 7);
    // An empty destination marks the reply as filled, and it keeps a further block from being
    // written into the caller's buffer.
    EXPECT_TRUE(peer.m_ReplyDestination.empty());
    EXPECT_TRUE(peer.m_FlgPeerGamePlayerDataReceived);
}

// The peer sends its game player data as soon as it holds it and knows
// this side's 18, which may be before this side begins its own exchange:
// the data is kept for the session and taken when the exchange begins, but
// a session reset in between drops it.
TEST_F(MessagesTest, GamePlayerDataBeforeTheExchangeIsTakenWhenItBegins)
{
    struct Case {
        const char* m_Name;
        bool m_FlgResetBetween;
        bool m_FlgReceived;
    };
    for (const Case& c : {Case{"kept", false, true}, Case{"reset", true, false}}) {
        Enter();
        OnlineMatchingPeerSession& peer = Layer().PeerForTesting();
        Bytes data = FromPeer(20, 3448);
        data[48] = 7;
        // The first and the last byte are marked, so a block kept or copied only in part would
        // show at one end.
        data[48 + GamePlayerData::kSize - 1] = 9;
        Deliver(data);
        EXPECT_FALSE(peer.m_FlgPeerGamePlayerDataReceived) << c.m_Name;
        // Closing the session discards the early block. The exchange that begins afterwards leaves
        // the reply at zero and goes on waiting with its destination set.
        if (c.m_FlgResetBetween) Layer().DoCloseSession(PeerId(), 0);
        const Bytes own(GamePlayerData::kSize, 1);
        Bytes reply(GamePlayerData::kSize);
        Layer().DoSendGamePlayerData(own, reply);
        EXPECT_EQ(peer.m_FlgPeerGamePlayerDataReceived, c.m_FlgReceived) << c.m_Name;
        EXPECT_EQ(reply.front(), c.m_FlgReceived ? 7 : 0) << c.m_Name;
        EXPECT_EQ(reply.back(), c.m_FlgReceived ? 9 : 0) << c.m_Name;
        EXPECT_EQ(peer.m_ReplyDestination.empty(), c.m_FlgReceived) << c.m_Name;
        EXPECT_TRUE(peer.m_EarlyGamePlayerData.empty()) << c.m_Name;
    }
}

TEST_F(MessagesTest, RematchCodesMoveTheLocalSidesState)
{
    struct Case {
        std::int32_t m_State;
        std::int16_t m_Code;
        bool m_InGame;
        std::int32_t m_Expected;
    };
    // Code 0 moves -1 to 1 and 0 to 2 but leaves 2 and 3 alone, and code 2 moves -1 to 2 but does
    // not pull 4 back. Code 4 depends on the room: from state 2 it gives 4 in a game and 5 outside
    // one. Codes 6 and -1 lie outside 0 to 5 and leave the state as it was.
    const Case cases[] = {
        {-1, 0, false, 1}, {0, 0, false, 2}, {2, 0, false, 2}, {3, 0, false, 3}, {-1, 1, false, -1},
        {-1, 2, false, 2}, {4, 2, false, 4}, {2, 3, false, 3}, {2, 4, true, 4},  {2, 4, false, 5},
        {2, 5, false, 5},  {2, 6, false, 2}, {2, -1, false, 2},
    };
    Enter();
    for (const Case& c : cases) {
        OnlineMemberInfo& local = Layer().MembersForTesting().m_MemberInfo[0];
        local.m_RematchState = c.m_State;
        Layer().RoomForTesting().m_FlgInGame = c.m_InGame;
        Bytes message = FromPeer(24, 40);
        // The code is a signed 16-bit value, so -1 travels as 0xFFFF and must be read back as
        // negative to be refused.
        WriteU16(message, 38, static_cast<std::uint16_t>(c.m_Code));
        Deliver(message);
        EXPECT_EQ(local.m_RematchState, c.m_Expected) << c.m_State << " " << c.m_Code;
    }
    EXPECT_TRUE(m_Log.Contains("rematch code outside 0..5"));
}

TEST_F(MessagesTest, TheOwnerIgnoresGameSyncStartAndTheOtherSideAnswersOnlyWhileStarting)
{
    for (int local : {0, 1}) {
        // This has to precede Enter and the first FromPeer, since both work out the peer's id from
        // it.
        m_Local = local;
        m_Session.m_Sent.clear();
        Enter(local);
        OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
        Deliver(FromPeer(26, 40));
        EXPECT_EQ(sync.m_FlgPeerStartedGameSync, local == 1) << local;
        // The flag is cleared so that the next check can tell the two reactions apart. Before the
        // start, member 1 only notes the peer's message; in kStarting it answers with its own 26
        // and leaves the flag down. Member 0 does neither.
        sync.m_FlgPeerStartedGameSync = false;
        sync.m_State = OnlineMatchingGameSync::kStarting;
        Deliver(FromPeer(26, 40));
        Step();
        EXPECT_EQ(TakeSentTypes(), local == 1 ? std::vector<int>{26} : std::vector<int>{}) << local;
        EXPECT_FALSE(sync.m_FlgPeerStartedGameSync);
        // The old room is taken down here, before the next turn builds its own. Otherwise Enter
        // would construct the second room while the first still existed.
        m_Room.reset();
    }
}

TEST_F(MessagesTest, HandlersAnswerAndStoreAsTheirTypeSays)
{
    Enter();
    OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
    sync.m_State = OnlineMatchingGameSync::kRunning;
    sync.m_LocalSyncFrame = 10;
    for (std::int32_t frame = 0; frame <= 10; ++frame) {
        auto& entry = sync.m_History[static_cast<std::size_t>(frame)];
        entry.m_Frame[0] = frame;
        // The local side's value for frame F is 100 + F and the peer's, built below, is 500 + F. A
        // value read back therefore tells both its frame and its side.
        entry.m_Value[0] = 100u + static_cast<std::uint32_t>(frame);
    }
    auto history = [&](std::uint8_t type, std::uint16_t frame) {
        Bytes message = FromPeer(type, type == 28 ? 84 : 76);
        const std::size_t frameAt = type == 28 ? 42 : 38;
        const std::size_t valuesAt = type == 28 ? 44 : 40;
        WriteU16(message, frameAt, frame);
        for (std::size_t i = 0; i < 8; ++i) {
            // The eight values run backwards from the named frame: entry i belongs to frame F - i.
            // A message for frame 12 carries 512 first and 505, for frame 5, last.
            WriteU32(message, valuesAt + 4 * i, 500u + frame - static_cast<std::uint32_t>(i));
        }
        if (type == 28) WriteU16(message, 82, 77);
        return message;
    };
    // 29 at or below the local frame: answered by 27 with the local values
    // for F..F-7, 0 below frame 0.
    Deliver(history(29, 3));
    const Bytes reply = TakeOnlySent();
    ASSERT_EQ(reply.size(), 76u);
    EXPECT_EQ(reply[8], 27);
    EXPECT_EQ(ReadU16(reply, 38), 3);
    // The answer for frame 3 starts at offset 40 with 103. Three entries later, at 52, comes frame
    // 0 with 100, and the entry at 56 would be frame -1, which has no value and is sent as 0.
    EXPECT_EQ(ReadU32(reply, 40), 103u);
    EXPECT_EQ(ReadU32(reply, 52), 100u);
    EXPECT_EQ(ReadU32(reply, 56), 0u);
    // 27 and 29 above the local frame are stored, not answered.
    Deliver(history(27, 12));
    Deliver(history(29, 13));
    Step();
    EXPECT_TRUE(m_Session.m_Sent.empty());
    // Frame 13 can only come from the second message, which covers 13 down to 6. Frame 5 can only
    // come from the first, which covers 12 down to 5, so the checks together show that both were
    // stored.
    EXPECT_EQ(sync.m_History[13].m_Value[1], 513u);
    EXPECT_EQ(sync.m_History[6].m_Value[1], 506u);
    EXPECT_EQ(sync.m_History[5].m_Frame[1], 5);
    // 27 at the local frame is not stored (frame 3 is only in this one).
    Deliver(history(27, 10));
    EXPECT_EQ(sync.m_History[3].m_Frame[1], -1);
    // 28: stored above the local frame, then answered with 33 and the code.
    Deliver(history(28, 20));
    const Bytes ack = TakeOnlySent();
    EXPECT_EQ(ack[8], 33);
    EXPECT_EQ(ReadU16(ack, 38), 77);
    EXPECT_EQ(sync.m_History[20].m_Value[1], 520u);

    // 30 is echoed by 31 with bytes 12..35 of its payload unchanged.
    Bytes probe = FromPeer(30, 72);
    for (std::size_t i = 48; i < 72; ++i) probe[i] = static_cast<std::uint8_t>(i);
    Deliver(probe);
    const Bytes echo = TakeOnlySent();
    ASSERT_EQ(echo.size(), 72u);
    EXPECT_EQ(echo[8], 31);
    EXPECT_TRUE(std::equal(probe.begin() + 48, probe.end(), echo.begin() + 48));

    // 32 -> 33 with the code; 33 stored only on the matching code.
    Bytes code = FromPeer(32, 40);
    WriteU16(code, 38, 9);
    Deliver(code);
    const Bytes codeAck = TakeOnlySent();
    EXPECT_EQ(codeAck[8], 33);
    EXPECT_EQ(ReadU16(codeAck, 38), 9);
    // The number 4 is the round trip waiting for its answer. An answer with 5 leaves the delay at
    // 0; the one with 4 stores the time since the start, 25 ms on the manual clock.
    sync.m_LastRoundTripNo = 4;
    sync.m_RoundTripStartMs = m_Clock.NowMs();
    m_Clock.AdvanceMs(25);
    Bytes other = FromPeer(33, 40);
    WriteU16(other, 38, 5);
    Deliver(other);
    EXPECT_EQ(sync.m_LastRoundTripMs, 0);
    WriteU16(other, 38, 4);
    Deliver(other);
    EXPECT_EQ(sync.m_LastRoundTripMs, 25);

    // 38: the opponent's choice; -1 clears the own.
    Bytes choice = FromPeer(38, 44);
    WriteU32(choice, 40, 2);
    Deliver(choice);
    EXPECT_EQ(Layer().RematchChoicesForTesting(), (std::array<std::int32_t, 2>{-1, 2}));
    // The own choice stands at index 0 and the peer's at index 1. With the own one set to 1, a -1
    // from the peer must reset both.
    Layer().RematchChoicesForTesting()[0] = 1;
    WriteU32(choice, 40, 0xFFFFFFFFu);
    Deliver(choice);
    EXPECT_EQ(Layer().RematchChoicesForTesting(), (std::array<std::int32_t, 2>{-1, -1}));
    // A choice outside -1 to 2 changes nothing.
    Layer().RematchChoicesForTesting() = {1, 0};
    // 3 and -2, which is 0xFFFFFFFE, are the nearest values on either side of the accepted range.
    for (const std::uint32_t outside : {3u, 0xFFFFFFFEu}) {
        WriteU32(choice, 40, outside);
        Deliver(choice);
        EXPECT_EQ(Layer().RematchChoicesForTesting(), (std::array<std::int32_t, 2>{1, 0})) << outside;
    }
}

// A peer that asks without end gets one answer of each kind waiting, the
// newest: the queue neither grows with the asking nor keeps stale answers.
TEST_F(MessagesTest, AnswersToTheRoomPeerWaitOnePerKindHoweverOftenItAsks)
{
    Enter();
    OnlineMatchingGameSync& sync = Layer().GameSyncForTesting();
    sync.m_State = OnlineMatchingGameSync::kRunning;
    // The frames asked for below run from 0 to 99. A local frame of 100 keeps them in the range
    // that is answered; above it a request would be stored without an answer.
    sync.m_LocalSyncFrame = 100;
    PeerSendQueue& queue = Layer().PeerForTesting().m_SendQueue;
    struct Case {
        const char* m_Name;
        std::uint8_t m_Type;
        std::size_t m_Size;
        // Where the asked value sits, and where the answer carries it.
        std::size_t m_ValueAt;
        std::uint8_t m_Answer;
        std::size_t m_AnswerValueAt;
    };
    const Case cases[] = {
        {"round-trip probe", 30, 72, 48, 31, 48},
        {"sync history request", 29, 76, 38, 27, 38},
        {"sync history ack", 28, 84, 82, 33, 38},
        {"code", 32, 40, 38, 33, 38},
    };
    constexpr std::uint16_t kAsked = 2000;
    for (const Case& c : cases) {
        queue.Release();
        // The session does not send meanwhile: everything waits.
        m_Session.m_MainState = 2;
        Bytes message = FromPeer(c.m_Type, c.m_Size);
        for (std::uint16_t i = 1; i <= kAsked; ++i) {
            // (A history request is answered for frames up to the local one.)
            WriteU16(message, c.m_ValueAt, static_cast<std::uint16_t>(i % 100));
            Deliver(message);
        }
        ASSERT_EQ(queue.Size(), 1u) << c.m_Name;
        // The capacity is checked as well as the size: a queue that grew first and dropped the old
        // answers later would also end with one record.
        EXPECT_LE(queue.Capacity(), PeerSendQueue::kInitialCapacity) << c.m_Name;
        EXPECT_EQ(queue.Front().m_Type, c.m_Answer) << c.m_Name;
        // The last value asked is 2000 % 100 = 0, while the first was 1. Finding 0 shows that the
        // newest answer replaced the waiting one and was not itself discarded.
        EXPECT_EQ(ReadU16(queue.Front().Message(), c.m_AnswerValueAt), kAsked % 100) << c.m_Name;
        m_Session.m_MainState = 5;
        // The send of the case before started a rest, which would swallow the single step below.
        Layer().PeerForTesting().m_SendPauseCount = 0;
        Step();
        EXPECT_EQ(TakeSentTypes(), std::vector<int>{c.m_Answer}) << c.m_Name;
    }
    // The layer's own messages queue one after the other, up to the bound.
    queue.Release();
    m_Session.m_MainState = 2;
    // Messages of type 24 are not merged, though they are of one kind. The queue takes them up to
    // its limit and refuses the five beyond it with a log line.
    for (std::size_t i = 0; i < PeerSendQueue::kRecordLimit + 5; ++i) Queue(24);
    EXPECT_EQ(queue.Size(), PeerSendQueue::kRecordLimit);
    EXPECT_TRUE(m_Log.Contains("queue full, type 24 not queued"));
}

// A rematch choice of the room's peer outside -1..2 is dropped in the
// reader with one line, however often it comes.
TEST_F(MessagesTest, ARematchChoiceOutsideItsRangeIsRefusedOnce)
{
    Enter();
    Layer().RematchChoicesForTesting() = {1, 0};
    Bytes choice = FromPeer(38, 44);
    // As signed numbers these are 3, the lowest 32-bit value and -2. The three share one fault, so
    // together they write one line.
    for (const std::uint32_t outside : {3u, 0x80000000u, 0xFFFFFFFEu}) {
        WriteU32(choice, 40, outside);
        Deliver(choice);
    }
    EXPECT_EQ(Layer().RematchChoicesForTesting(), (std::array<std::int32_t, 2>{1, 0}));
    std::size_t lines = 0;
    for (const std::string& line : m_Log.GetLines()) {
        if (line.find("rematch choice outside -1..2") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1u);
}

TEST_F(MessagesTest, RoundTripEchoesProbeAgainThenStoreTheirDelay)
{
    Enter();
    OnlineMatchingRoomState& room = Layer().RoomForTesting();
    // Only the result at index 2 gets the lobby used below. The one at index 1 stays at its
    // default, so an echo with a valid index but the wrong lobby can be tried as well.
    room.m_SearchResults.resize(3);
    room.m_SearchResults[2].m_LobbyId = 0x1234;
    Layer().GameSyncForTesting().m_RoundTripStartMs = m_Clock.NowMs();
    // The echo carries the lobby at 48, the result's index at 56, the stage at 58, the time it was
    // sent at 60 and an id at 64. The time counts in milliseconds from m_RoundTripStartMs.
    auto echo = [&](std::uint64_t lobby, std::int16_t index, std::uint8_t stage, std::uint32_t sentMs) {
        Bytes message = FromPeer(31, 72);
        WriteU64(message, 48, lobby);
        WriteU16(message, 56, static_cast<std::uint16_t>(index));
        message[58] = stage;
        WriteU32(message, 60, sentMs);
        WriteU64(message, 64, PeerId());
        return message;
    };
    m_Clock.AdvanceMs(40);
    Deliver(echo(0x1234, 2, 0, 5));
    const Bytes probe = TakeOnlySent();
    ASSERT_EQ(probe.size(), 72u);
    EXPECT_EQ(probe[8], 30);
    EXPECT_EQ(ReadU64(probe, 48), 0x1234u);
    EXPECT_EQ(ReadU16(probe, 56), 2);
    EXPECT_EQ(probe[58], 1);
    // Stage 0 is answered with a second probe of stage 1 that carries the present time. 40 ms have
    // passed since the start, so 40 is sent, and the 5 from the first echo is not reused.
    EXPECT_EQ(ReadU32(probe, 60), 40u);
    EXPECT_TRUE(Layer().MessagesForTesting().m_ProbeAnswered[2]);

    m_Clock.AdvanceMs(30);
    Deliver(echo(0x1234, 2, 1, 40));
    // The clock now stands 70 ms after the start and the echo returns the 40 it was sent with, so
    // 30 ms are stored, both in the delay table and in the search result.
    EXPECT_EQ(room.m_SearchDelays[2], 30);
    EXPECT_EQ(room.m_SearchResults[2].m_PingMs, 30);
    EXPECT_TRUE(Layer().MessagesForTesting().m_FlgPingMeasured);
    EXPECT_TRUE(m_Log.Contains("!!!DELAY IN TICKS: 30"));
    // An echo sent "later" than now still counts one millisecond.
    Deliver(echo(0x1234, 2, 1, 1000));
    // 70 - 1000 is negative, and the delay is raised to 1 instead of being stored as it is.
    EXPECT_EQ(room.m_SearchDelays[2], 1);

    // Out of range or for another lobby: refused, nothing stored.
    Deliver(echo(0x1234, 10, 1, 0));
    Deliver(echo(0x1234, -1, 1, 0));
    Deliver(echo(0x9999, 2, 1, 0));
    Deliver(echo(0x1234, 1, 1, 0));
    // The delay from the last accepted echo is still there. Index 10 and -1 fail the range; 0x9999
    // at index 2 and 0x1234 at index 1 fail the comparison with the result's lobby.
    EXPECT_EQ(room.m_SearchDelays[2], 1);
    EXPECT_EQ(room.m_SearchDelays[1], 0);
    EXPECT_TRUE(m_Log.Contains("result index outside 0..9"));
    EXPECT_TRUE(m_Log.Contains("no search result with the echoed lobby"));
}

TEST_F(MessagesTest, WatchDataWithAZeroHeaderAreTakenOnTheirSlotOnly)
{
    Enter();
    // The header names no sender, so the slot's member decides whether the data are accepted. Slot
    // 4 below gets the same bytes without a member and refuses them.
    Layer().WatchForTesting().m_Slots[3].m_MemberNo = 2;
    const Bytes data = MakeMessage(57, 84, 0, 0);
    Layer().OnWatcherRecvData(3, data.data(), static_cast<std::int32_t>(data.size()));
    // The watcher takes it (and, asking for no round, stores nothing).
    EXPECT_TRUE(m_Log.Contains("[OnMsgNtfWatchingData_Round] recv size(84)"));
    m_Log.Clear();
    // A slot that serves no member takes nothing.
    Layer().OnWatcherRecvData(4, data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_FALSE(m_Log.Contains("OnMsgNtfWatchingData"));
    EXPECT_TRUE(m_Log.Contains("sender is not the peer"));
}

TEST_F(MessagesTest, ChatTypesAreDroppedOnThePeerChannelAndAStoppedClientTakesNothing)
{
    Enter();
    for (int type : {22, 23, 34, 35, 36, 37, 39, 41, 55}) {
        const auto* entry = FindOnlineMessageType(static_cast<std::uint8_t>(type));
        // These types are in the table, and the messages have the right size and ids, so what
        // refuses them is the channel they arrive on. The entry is used without a null check, so
        // the list must hold known types only.
        Deliver(FromPeer(static_cast<std::uint8_t>(type), entry->m_Size));
    }
    EXPECT_TRUE(m_Log.Contains("type 22, 36 bytes refused: not a peer message type"));
    m_Room->LocalClient().Shutdown();
    Deliver(FromPeer(15, 40));
    // Type 15 normally sets this flag at once, so a clear flag shows that the message was turned
    // away before its handler.
    EXPECT_FALSE(Layer().PeerForTesting().m_FlgPeerAuthenticated);
    EXPECT_TRUE(m_Log.Contains("client not running"));
}

TEST_F(MessagesTest, AnExchangeIsDoneWhenSentAnsweredAndFilledOrOnAnError)
{
    struct Case {
        bool m_BlockSent;
        bool m_PeerReady;
        bool m_ReplyPending;
        std::int32_t m_Error;
        bool m_Exchanged;
    };
    // Without an error three things are needed: the block sent, the peer ready and no reply
    // pending. The second to fourth cases each break one of them. The last breaks them together
    // but has an error, and an error counts as done so that a waiting caller does not wait
    // forever.
    const Case cases[] = {
        {true, true, false, 0, true},   {false, true, false, 0, false}, {true, false, false, 0, false},
        {true, true, true, 0, false},   {false, false, true, 1, true},
    };
    Enter();
    OnlineMatchingPeerSession& peer = Layer().PeerForTesting();
    Bytes reply(GamePlayerData::kSize);
    for (const Case& c : cases) {
        peer.m_FlgBlockSent = c.m_BlockSent;
        peer.m_FlgPeerReadyForData = c.m_PeerReady;
        // A reply is pending as long as its destination is not empty, so the empty span stands for
        // one that has been filled.
        peer.m_ReplyDestination = c.m_ReplyPending ? std::span<std::uint8_t>(reply) : std::span<std::uint8_t>();
        Layer().RoomForTesting().m_LastError = c.m_Error;
        EXPECT_EQ(Layer().IsDataExchanged(), c.m_Exchanged)
            << c.m_BlockSent << c.m_PeerReady << c.m_ReplyPending << c.m_Error;
    }
    // The game player data count once they arrived for a held block 20.
    peer.m_FlgBlockSent = true;
    peer.m_FlgPeerReadyForData = true;
    // The block counts as sent and the peer as ready, but the reply is still pending, so the first
    // question is answered with no. The delivered block fills the destination and clears it, which
    // turns the answer to yes.
    peer.m_HeldBlockType = k_EMsgP2PGamePlayerData;
    peer.m_ReplyDestination = reply;
    Layer().RoomForTesting().m_LastError = 0;
    EXPECT_FALSE(Layer().IsGamePlayerDataExchanged());
    Bytes data = FromPeer(20, 3448);
    Deliver(data);
    EXPECT_TRUE(Layer().IsGamePlayerDataExchanged());
}

// The program's room session hands messages to the room's socket, which
// carries them to the peer it is bound to.
TEST(RoomSessionSocketTest, MessagesLeaveOnTheRoomSocketForItsPeer)
{
    // The hub is declared first because the clock, the stack and the peer refer to it. They are
    // destroyed before it.
    middleware::client::ClientHub hub;
    tarn_test::ManualOnlineClock clock{&hub};
    tarn_test::CapturingLog log;
    test::OskTestStack stack{hub, 1, "Ann"};
    test::RawPeer peer{hub, 3};
    {
        // The inner block ends the session, and with it the socket it owns, while the stack that
        // the socket was made from still exists.
        TitleGgpoRoomSession session(TitleGgpoMatch::GetInstance());
        const Bytes message = MakeMessage(18, 40, stack.Id(), peer.Id());
        EXPECT_EQ(session.GetSocketPeer(), 0u);
        // Without a socket the session reports peer 0 and a send returns -1, which differs from a
        // count of bytes taken.
        EXPECT_EQ(session.SendOnSocket(peer.Id(), message), -1);

        std::unique_ptr<OskSocketHolder> holder = OskSocketHolder::Create(stack.Context(), &stack.Interface());
        ASSERT_NE(holder, nullptr);
        ASSERT_TRUE(oskSockAccept(stack.Context(), holder->GetSocket()));
        // The session takes over the holder, so the local pointer is empty from here on and the
        // socket is reached through the session.
        session.SetSocket(std::move(holder));
        EXPECT_EQ(session.SendOnSocket(peer.Id(), message), 40);
        EXPECT_EQ(session.GetSocketPeer(), peer.Id());
        stack.Poll();
        // Comparing with a list of one message checks the bytes and also that the send before the
        // socket was set left nothing behind.
        EXPECT_EQ(peer.Receive(), std::vector<Bytes>{message});
    }
}

} // namespace
} // namespace application
