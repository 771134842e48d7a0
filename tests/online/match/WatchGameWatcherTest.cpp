// The watcher's side of watching a lobby match, on the hub: member 1 (the
// layer) watches the match of members 3 and 4, and member 3's client plays
// the host by hand, answering by lobby chat and sending the data messages
// on the slot's channel. Covered: the requests of each kind, the answers
// 47, 48, 53 and 54, the data messages 56 to 61 stored into the replay
// record and the select arrays, the gap search and the confirmed frames,
// the frame check, the input and team answers, and the bad input that
// changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/battle/BattlerNode.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/input/InputRoot.h"
#include "app/core/Renderer.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/WatchGameData.h"
#include "app/replay/ReplayFile.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientIdentity.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;
using Bytes = std::vector<std::uint8_t>;
using Stage = OnlineWatchGameState;

// The watched member's client has index 2 in the room and member number 3, since member numbers
// count from 1 and client indices from 0. Both constants must name the same player: a chat from
// another client is turned down as not coming from the watched member.
constexpr int kHostClient = 2;
constexpr std::int32_t kHostMemberNo = 3;
// The test host announces this number as the value of its answer 44 and then sends the data
// messages on the same channel. The two uses have to agree, or the slot would listen where nothing
// arrives.
constexpr std::int32_t kChannel = 3;

// Four members are needed so that the match of members 3 and 4 can be watched by member 1 while
// member 2 stays free to play a sender who is not the watched one. The last two names turn up
// again as the player names of the replay record.
HubFixtureRoom::Options RoomOptions()
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 4;
    options.m_LocalIndex = 0;
    options.m_Names = {"watcher", "other", "alice", "bob"};
    return options;
}

// A message as another copy of the game builds it: the header (tag, type,
// total size; addresses as given), the type again at 36, then `data` at 40.
Bytes Message(std::uint8_t type, std::size_t size, std::uint64_t sender, std::uint64_t receiver)
{
    Bytes bytes(size);
    OnlineMessageHeader header;
    header.Init(type, static_cast<std::uint16_t>(size));
    header.Write(bytes);
    OnlineMessageHeader::Address(bytes, sender, receiver);
    // The type stands in the message twice, in the header and here at 36, so a test that changes
    // one by hand must change the other as well.
    bytes[36] = type;
    return bytes;
}

// The length comes from the message type table, so the table has to know `type`. The value goes in
// at 40 only where the message has room for four bytes there; for a shorter type it is dropped
// without notice.
Bytes Chat(std::uint8_t type, std::uint64_t sender, std::uint64_t receiver, std::int32_t value)
{
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    Bytes bytes = Message(type, entry->m_Size, sender, receiver);
    if (bytes.size() >= 44) online_wire::WriteU32(bytes, 40, static_cast<std::uint32_t>(value));
    return bytes;
}

// Wraps a record of watch data in a full message. The addresses stay 0 because the receiver is
// given to the networking call when the message is sent. The size is the record's own, header
// included: start data with 652 bytes of content makes a message of 692.
template <typename Record>
Bytes Data(std::uint8_t type, const Record& record)
{
    Bytes bytes = Message(type, Record::kMessageSize, 0, 0);
    record.Write(std::span<std::uint8_t>(bytes).subspan(watch_game_data::kDataOffset));
    return bytes;
}

// Every word tells its side and its frame, so a test can compute what must be stored. With the
// default base, frame 25 out of the chunk that starts at 20 is 0x100 + 20 + 5 on side 0 and 0x200
// + 20 + 5 on side 1. Another base marks a second copy, whose words must not show up in the
// record.
WatchFrameData Chunk(std::int32_t start, std::uint8_t count, std::uint32_t base = 0x100)
{
    WatchFrameData data;
    data.m_StartFrame = start;
    data.m_Count = count;
    for (std::size_t i = 0; i < count; ++i) {
        data.m_Words[0][i] = base + static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i);
        data.m_Words[1][i] = 2 * base + static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i);
        // Just side 1 gets the flag, which the record gives back as `m_OpponentOnLeft`. The two
        // sides therefore differ in more than their words.
        data.m_Flags[1][i] = 1;
    }
    return data;
}

// The same idea as `Chunk` for the select scenes: side 0 carries 0x1000 + frame and side 1 carries
// 0x2000 + frame. Scene 2 is the one used for the character select; the tests send scene 3 as a
// value out of range.
WatchSelectSceneFrames SelectChunk(std::int32_t start, std::uint8_t count, std::uint8_t scene)
{
    WatchSelectSceneFrames data;
    data.m_StartFrame = start;
    data.m_Count = count;
    data.m_Scene = scene;
    for (std::size_t i = 0; i < count; ++i) {
        data.m_Words[0][i] = 0x1000u + static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i);
        data.m_Words[1][i] = 0x2000u + static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i);
    }
    return data;
}

// The watcher's room: member 1 asked to watch member 3, who answered with
// channel 3; the online clock is the hub's.
class WatchRoom {
public:
    // The order matters. The clients are initialised before the layer enters the room, the match
    // list is filled before the offer to watch member 3 is made, and the frames between offer and
    // answer let the request go out before the host replies with 44.
    WatchRoom()
    {
        m_Clock.AdvanceMs(100000);
        for (int k = 0; k < 4; ++k) m_Room.ClientAt(k).Init();
        m_Room.EnterLayer();
        // The replay file is one object shared by the whole process. A record left by an earlier
        // test would otherwise be read as this test's data; the destructor clears it again for the
        // next one.
        ReplayFile::GetInstance().FinalizeReplay();
        {
            // The member table is changed under the lock of the client's callbacks, and the lock
            // ends with this block, before the layer makes its request.
            middleware::client::ClientCallbacks::ScopedLock lock(m_Room.LocalClient().Callbacks());
            m_Room.Layer().MembersForTesting().m_MatchList.m_MatchIdList[0] = {kHostMemberNo, 4};
        }
        m_Room.Layer().DoReq_LobbyMember_WatchingOffer(kHostMemberNo);
        Frames(2);
        HostChat(44, kChannel);
        Frames(2);
    }
    ~WatchRoom() { ReplayFile::GetInstance().FinalizeReplay(); }
    WatchRoom(const WatchRoom&) = delete;
    WatchRoom& operator=(const WatchRoom&) = delete;

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    OnlineWatchGameState& Watcher() { return Layer().WatchForTesting().m_Watcher; }
    // Finds the slot in use by its thread number, where 0 marks a slot without a thread. If none
    // is running it returns slot 0, so a caller always gets a valid reference, but not necessarily
    // one that is watching.
    WatchGameSlot& Slot()
    {
        for (WatchGameSlot& slot : Layer().WatchForTesting().m_Slots) {
            if (slot.m_ThreadNo != 0) return slot;
        }
        return Layer().WatchForTesting().m_Slots[0];
    }

    // The layer's frame step `count` times, the clock 100 ms on before each
    // so that every check is due.
    void Frames(int count = 1)
    {
        for (int frame = 0; frame < count; ++frame) {
            m_Clock.AdvanceMs(100);
            StillFrame();
        }
    }
    // A frame with the clock held: what arrived is taken in, but no
    // reception check is due yet.
    void StillFrame()
    {
        m_Room.Pump();
        Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
        m_Room.Pump();
    }
    // Sends a lobby chat and runs one full frame, so the message is taken in and a due reception
    // check may run straight after. Use `PostChat` where such a check must not come between two
    // messages.
    void HostChat(std::uint8_t type, std::int32_t value, int from = kHostClient)
    {
        SendChat(type, value, from);
        m_Room.Pump();
        Frames();
    }
    void HostSend(const Bytes& message)
    {
        SendData(message);
        Frames();
    }
    // As above, taken in with the clock held (StillFrame).
    void PostChat(std::uint8_t type, std::int32_t value)
    {
        SendChat(type, value, kHostClient);
        StillFrame();
    }
    void PostData(const Bytes& message)
    {
        SendData(message);
        StillFrame();
    }
    // The receiver is the watcher, client 0, and the sender is the chosen client. Sending from a
    // client other than `kHostClient` is how the tests produce an answer of a member who is not
    // watched.
    void SendChat(std::uint8_t type, std::int32_t value, int from)
    {
        const Bytes bytes = Chat(type, m_Room.Id(from), m_Room.Id(0), value);
        ASSERT_TRUE(m_Room.ClientAt(from).Matchmaking().SendLobbyChatMsg(m_Room.LobbyId(), bytes.data(),
                                                                         static_cast<std::int32_t>(bytes.size())));
    }
    // Data messages travel directly to the watcher on the slot's channel, not through the lobby
    // chat, so receive filters on the slot's loop see these and not the 47, 48, 53 or 54 answers.
    void SendData(const Bytes& message)
    {
        const auto to = middleware::client::NetworkingIdentity::FromSteamId(m_Room.Id(0));
        m_Room.ClientAt(kHostClient)
            .NetworkingMessages()
            .SendMessageToUser(to, message.data(), static_cast<std::uint32_t>(message.size()), 9, kChannel);
    }
    // The lobby chat requests the layer queued since the last call, as
    // (type, value at 40) pairs.
    std::vector<std::pair<int, std::int32_t>> TakeRequests()
    {
        std::vector<std::pair<int, std::int32_t>> requests;
        LobbyChatSendQueue& queue = Layer().LobbyChatForTesting().m_SendQueue;
        for (std::size_t i = 0; i < queue.Size(); ++i) {
            const std::span<const std::uint8_t> message = queue.At(i).Message();
            const std::int32_t value =
                message.size() >= 44 ? static_cast<std::int32_t>(online_wire::ReadU32(message, 40)) : 0;
            requests.emplace_back(message[8], value);
        }
        queue.Clear();
        return requests;
    }
    // Puts the watcher in the frame stream of round `round` (0-based) as
    // the start data and that round's data would.
    void EnterRound(std::int32_t round)
    {
        Watcher().SetStage(Stage::kStageStart);
        ReplayFile::GetInstance().InitRecord();
        Layer().WatcherForTesting().SendReqWatchGameData(1, 0);
        HostSend(Data(56, WatchStartData{}));
        WatchRoundData data;
        data.m_RoundIndex = round;
        // Taking in the start data moved the watcher on to the first round. The stage is set again
        // here so that a later round can be entered as well; the round stages follow one another,
        // so round index 1 is `kStageFirstRound` + 1. The same number serves as the kind of the
        // request.
        Watcher().SetStage(Stage::kStageFirstRound + round);
        Layer().WatcherForTesting().SendReqWatchGameData(Stage::kStageFirstRound + round, 0);
        HostSend(Data(57, data));
        TakeRequests();
    }
    // Reads under the record's mutex, since the record is shared with the receiving side. With no
    // record the default key comes back, so a test that expects a zero word also passes when there
    // is no record at all.
    KeyOperation Key(int round, int side, int frame)
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard lock(replay.GetRecordMutex());
        KeyOperation key;
        if (replay.GetRecord() != nullptr) replay.GetRecord()->ReadKeyOperation(round, side, frame, key);
        return key;
    }
    // Returns a copy made under the slot's mutex, so the caller can compare it without holding the
    // lock.
    std::vector<std::int32_t> Resends()
    {
        std::lock_guard lock(Slot().m_Mutex);
        return {Slot().m_ResendFrames.begin(), Slot().m_ResendFrames.end()};
    }

    HubFixtureRoom m_Room{RoomOptions()};
    // Declared after the room because it is built on the room's hub, and for the same reason it is
    // destroyed before it.
    tarn_test::ManualOnlineClock m_Clock{&m_Room.Hub()};
};

// ----- Requests -----------------------------------------------------------------------------------------------

TEST(WatchGameWatcherTest, EachRequestKindSendsItsMessageAndPreparesItsBuffer)
{
    struct Case {
        std::int32_t m_Kind;
        std::int32_t m_Index;
        int m_Message;
        std::int32_t m_Value;
        std::int32_t m_Size;
        std::uint8_t m_DataType;
    };
    // Kinds 6 to 10 ask for a round. With index 0 the round sent is the kind less 5, so 8 asks for
    // round 3 and 10 for round 5; an index other than 0 is sent as it is, so 7 with index 4 asks
    // for 4. The sizes count the content without the 40 bytes in front of it: 652 here is a
    // message of 692.
    const Case cases[] = {
        {1, 0, 43, 0, 652, 56},       {2, 0, 49, 0, 6096, 59},   {3, 9119, 51, 9119, 168, 61},
        {4, 0, 50, 0, 56, 60},        {5, 40, 52, 40, 168, 61},  {6, 1, 45, 1, 44, 57},
        {8, 0, 45, 3, 44, 57},        {10, 0, 45, 5, 44, 57},    {7, 4, 45, 4, 44, 57},
        {11, 9119, 46, 9119, 208, 58}, {11, 60, 46, 60, 208, 58},
    };
    WatchRoom room;
    room.TakeRequests();
    for (const Case& c : cases) {
        EXPECT_EQ(room.Layer().WatcherForTesting().SendReqWatchGameData(c.m_Kind, c.m_Index), c.m_Size) << c.m_Kind;
        const auto requests = room.TakeRequests();
        ASSERT_EQ(requests.size(), 1u) << c.m_Kind;
        EXPECT_EQ(requests[0].first, c.m_Message) << c.m_Kind;
        EXPECT_EQ(requests[0].second, c.m_Value) << c.m_Kind;
        EXPECT_EQ(room.Watcher().m_Receive.m_Type, c.m_DataType) << c.m_Kind;
        EXPECT_EQ(room.Watcher().m_Receive.m_Expected, static_cast<std::size_t>(c.m_Size)) << c.m_Kind;
    }
    tarn_test::CapturingLog log;
    // The valid kinds run from 1 to 11, so 0 and 12 are the nearest values outside. They return 0
    // and queue nothing, which means a caller can tell by the size whether a request went out.
    for (const std::int32_t kind : {0, 12, -1}) {
        EXPECT_EQ(room.Layer().WatcherForTesting().SendReqWatchGameData(kind, 7), 0);
        EXPECT_TRUE(room.TakeRequests().empty());
    }
    EXPECT_TRUE(log.Contains("not found type. type(12) index(7)"));
}

// ----- The start battle phase -----------------------------------------------------------------------------------

TEST(WatchGameWatcherTest, TheStartBattlePhaseChoosesTheFirstRequest)
{
    struct Case {
        std::int32_t m_Phase;
        std::int32_t m_Stage;
        int m_Message;
        std::int32_t m_SlotRequest;
        const char* m_Line;
    };
    const Case cases[] = {
        {0, Stage::kStageStart, 43, WatchGameSlot::kRequestNone, "Battle Start"},
        {2, Stage::kStageCharaSelectAdvance, 49, WatchGameSlot::kRequestCharaSelectFrames, "CharaSelect Start"},
        {1, Stage::kStageOrderSelectAdvance, 50, WatchGameSlot::kRequestOrderSelectFrames, "OrderSelect Start"},
    };
    for (const Case& c : cases) {
        WatchRoom room;
        {
            // The slot's request and the stage are both put back to none before the answer 47
            // arrives. Whatever is found afterwards was therefore chosen from the phase and is not
            // left over from the setup.
            std::lock_guard lock(room.Slot().m_Mutex);
            room.Slot().m_Request = WatchGameSlot::kRequestNone;
        }
        room.TakeRequests();
        tarn_test::CapturingLog log;
        room.Watcher().SetStage(Stage::kStageNone);
        room.HostChat(47, c.m_Phase);
        EXPECT_EQ(room.Watcher().GetStartBattlePhase(), c.m_Phase) << c.m_Line;
        EXPECT_EQ(room.Watcher().GetStage().m_Stage, c.m_Stage) << c.m_Line;
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Line;
        std::lock_guard lock(room.Slot().m_Mutex);
        // Phase 0 leads to the start data and leaves the slot without a request, while phases 1
        // and 2 also set the slot on the frames of their select scene.
        EXPECT_EQ(room.Slot().m_Request, c.m_SlotRequest) << c.m_Line;
    }
}

// ----- Start, round and frame data ---------------------------------------------------------------------------

TEST(WatchGameWatcherTest, StartDataFillTheRecordAndAskForRoundOne)
{
    WatchRoom room;
    room.Layer().RoomForTesting().m_RoomOption.m_RoundTime = 2;
    WatchStartData start;
    start.m_StageId = {'S', 'T', '0', '1'};
    // The start data hold both teams in one row of three entries a side, so index 0 is the first
    // member of side 0 and index 3 the first of side 1. Index 3 is read back below as
    // `GetAvatarID(1, 0)`.
    start.m_Teams[0].m_AvatarID = 5;
    start.m_Teams[0].m_ColorVariation = 11;
    start.m_Teams[0].m_CustomColors.fill(7);
    start.m_Teams[3].m_AvatarID = 9;
    room.Watcher().SetStage(Stage::kStageStart);
    room.Layer().WatcherForTesting().SendReqWatchGameData(1, 0);
    room.TakeRequests();
    // The state goes from 0 to 1 when the start data are taken in, not when they are asked for.
    EXPECT_EQ(room.Layer().GetWatchGameState(), 0);
    room.HostSend(Data(56, start));
    EXPECT_EQ(room.Layer().GetWatchGameState(), 1);
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageFirstRound);
    EXPECT_EQ(room.TakeRequests(), (std::vector<std::pair<int, std::int32_t>>{{45, 1}}));
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        // The record is read under its mutex, and the block gives the mutex back before the layer
        // is called again for the custom colour.
        std::lock_guard lock(replay.GetRecordMutex());
        ASSERT_NE(replay.GetRecord(), nullptr);
        const ReplayRecord& record = *replay.GetRecord();
        EXPECT_EQ(record.GetStageId(), start.m_StageId);
        EXPECT_EQ(record.GetTeamEntry(0, 0), start.m_Teams[0]);
        EXPECT_EQ(record.GetAvatarID(1, 0), 9);
        // The start data carry no round time in this test; 75 comes from the room option 2. The
        // player names likewise come from the room, for members 3 and 4 of the watched match.
        EXPECT_EQ(record.GetRoundTime(), 75);
        EXPECT_EQ(record.GetPlayerName(0), "alice");
        EXPECT_EQ(record.GetPlayerName(1), "bob");
    }
    // The custom colour of slot 1 is packed into side 0's block.
    EXPECT_EQ(room.Layer().GetWatchGameCustomizeColor(0, 5, 1).m_Values[0], 7u);
}

TEST(WatchGameWatcherTest, RoundTimeFollowsThePlayTimeOption)
{
    // Options 0 to 3 each have their own time. Option 4 stands for a value beyond them and gives
    // 60, the same as option 1.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 45}, {1, 60}, {2, 75}, {3, 99}, {4, 60}};
    for (const auto& [option, seconds] : cases) {
        WatchRoom room;
        room.Layer().RoomForTesting().m_RoomOption.m_RoundTime = option;
        room.EnterRound(0);
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard lock(replay.GetRecordMutex());
        ASSERT_NE(replay.GetRecord(), nullptr);
        EXPECT_EQ(replay.GetRecord()->GetRoundTime(), seconds) << option;
    }
}

TEST(WatchGameWatcherTest, RoundDataWriteTheHeaderAndStartTheFrameStream)
{
    WatchRoom room;
    // Round 0 is entered first, so what follows shows a change to the next round over a record
    // that already holds one.
    room.EnterRound(0);
    WatchRoundData data;
    data.m_RoundIndex = 1;
    data.m_Header.m_Health = {100, 80};
    data.m_Header.m_SkillPower = {0.5F, 0.25F};
    room.Watcher().SetStage(Stage::kStageFirstRound + 1);
    room.Layer().WatcherForTesting().SendReqWatchGameData(Stage::kStageFirstRound + 1, 0);
    room.TakeRequests();
    room.HostSend(Data(57, data));
    // The round index counts from 0, while the request for the same round counts from 1. Once the
    // header is stored the watcher asks for frames at once, with 9119, the last possible frame
    // number, in place of a particular gap.
    EXPECT_EQ(room.Watcher().m_RoundIndex, 1);
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageFrames);
    EXPECT_EQ(room.TakeRequests(), (std::vector<std::pair<int, std::int32_t>>{{46, 9119}}));
    EXPECT_TRUE(room.Layer().IsWatchGameStart());
    ReplayFile& replay = ReplayFile::GetInstance();
    std::lock_guard lock(replay.GetRecordMutex());
    ReplayRecord::RoundHeader header;
    ASSERT_TRUE(replay.GetRecord()->ReadRoundHeader(1, header));
    EXPECT_EQ(header, data.m_Header);
    // The record's final round takes the index of the round just stored, so it grows as the rounds
    // come in.
    EXPECT_EQ(replay.GetRecord()->GetFinalRound(), 1);
}

TEST(WatchGameWatcherTest, MessagesOutsideTheirStageAreIgnored)
{
    WatchRoom room;
    room.EnterRound(0);
    tarn_test::CapturingLog log;
    WatchRoundData data;
    room.HostSend(Data(57, data));
    // The log line names the stage the watcher is in, not the type that arrived: round data during
    // the frame stream report Frame, and start data during the first round report Round1. Neither
    // moves the stage nor queues a request.
    EXPECT_TRUE(log.Contains("different! reqDataType(Frame)"));
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageFrames);
    room.Watcher().SetStage(Stage::kStageFirstRound);
    room.HostSend(Data(56, WatchStartData{}));
    EXPECT_TRUE(log.Contains("different! reqDataType(Round1)"));
    EXPECT_TRUE(room.TakeRequests().empty());
}

// The receive buffer a request prepared belongs to the game it was asked
// in: once that game ends, a late answer finds no buffer prepared for it.
TEST(WatchGameWatcherTest, AnAnswerAfterTheGameEndedFindsNoBufferPrepared)
{
    WatchRoom room;
    room.Watcher().SetStage(Stage::kStageStart);
    EXPECT_EQ(room.Layer().WatcherForTesting().SendReqWatchGameData(1, 0), 652);
    room.TakeRequests();
    // Clears the receive buffer's type and size but leaves the stage at the start data. The late
    // answer below thus still fits the stage, and it is the missing buffer that turns it down. The
    // 692 in the log is the whole message, 652 bytes of content and 40 before them.
    room.Layer().ClearInGameInternal();
    EXPECT_EQ(room.Watcher().m_Receive.m_Type, 0);
    EXPECT_EQ(room.Watcher().m_Receive.m_Expected, 0u);
    tarn_test::CapturingLog log;
    room.HostSend(Data(56, WatchStartData{}));
    EXPECT_TRUE(log.Contains("exchange data buffer not prepared. 692"));
    EXPECT_EQ(room.Layer().GetWatchGameState(), 0);
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageStart);
    EXPECT_TRUE(room.TakeRequests().empty());
}

TEST(WatchGameWatcherTest, FramesGoIntoTheRoundOnceAndADuplicateIsIgnored)
{
    WatchRoom room;
    room.EnterRound(0);
    room.HostSend(Data(58, Chunk(0, 20)));
    // Frame 5 of side 0 is 0x100 + 0 + 5. Had the second copy with base 0x900 been written over
    // it, the word would be 0x905.
    EXPECT_EQ(room.Key(0, 0, 5).m_Operation, 0x105u);
    EXPECT_EQ(room.Key(0, 1, 19).m_Operation, 0x200u + 19u);
    EXPECT_EQ(room.Key(0, 1, 19).m_OpponentOnLeft, 1);
    // A second copy, re-sent with other words, changes nothing.
    room.HostSend(Data(58, Chunk(0, 20, 0x900)));
    EXPECT_EQ(room.Key(0, 0, 5).m_Operation, 0x105u);
}

// ----- Gap search and confirmed frames -----------------------------------------------------------------------

TEST(WatchGameWatcherTest, TheGapSearchAsksForTheFirstGapAndTheConfirmedFrameStopsThere)
{
    struct Case {
        const char* m_Name;
        std::vector<std::int32_t> m_Chunks;
        std::int32_t m_LastFrame;
        std::vector<std::int32_t> m_Resends;
        std::int32_t m_Confirmed;
    };
    // Frames come in chunks of 20, and the confirmed frame is where the first gap begins. With 0,
    // 60 and 80 received, the gap covers 20 and 40, both are asked for, and 20 is confirmed. With
    // 0, 40 and 80, just 20 is asked for, because the later gap at 60 waits. What lies beyond the
    // newest chunk is no gap unless the last frame is known: at 245 the missing chunk 240 is found
    // although nothing came after it.
    const Case cases[] = {
        {"20 missing between 0 and 40", {0, 40}, 0, {20}, 20},
        {"nothing after the end", {0, 20}, 0, {}, 40},
        {"a gap of two", {0, 60, 80}, 0, {20, 40}, 20},
        {"only the first gap", {0, 40, 80}, 0, {20}, 20},
        {"the first chunk missing", {20}, 0, {0}, 0},
        {"last frame 245 ends the search", {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240}, 245, {}, 245},
        {"last frame 245 after its last chunk",
         {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240},
         -245,
         {},
         245},
        {"last frame 245 with chunk 12 missing",
         {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220},
         245,
         {240},
         240},
    };
    for (const Case& c : cases) {
        WatchRoom room;
        room.EnterRound(0);
        // A negative last frame: announced after the chunks arrived and
        // were checked.
        // Everything of the case arrives before the next check is due.
        if (c.m_LastFrame > 0) room.PostChat(53, c.m_LastFrame);
        for (const std::int32_t start : c.m_Chunks) {
            // A round of 245 frames ends in a short chunk: twelve full ones cover frames 0 to 239,
            // and the one that starts at 240 holds the remaining five.
            room.PostData(Data(58, Chunk(start, start == 240 ? 5 : 20)));
        }
        room.Frames(2);
        if (c.m_LastFrame < 0) room.HostChat(53, -c.m_LastFrame);
        room.Frames(2);
        EXPECT_EQ(room.Resends(), c.m_Resends) << c.m_Name;
        EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), c.m_Confirmed) << c.m_Name;
        // The sign in the table just says when the announcement is made, so the absolute value is
        // what the layer must report.
        EXPECT_EQ(room.Layer().GetWatchGameLastFrame(0), std::abs(c.m_LastFrame)) << c.m_Name;
    }
}

TEST(WatchGameWatcherTest, ALostChunkIsFoundAskedForAgainAndStoredOnce)
{
    WatchRoom room;
    room.EnterRound(0);
    room.HostSend(Data(58, Chunk(0, 20)));
    // The chunk of frame 20 is taken away in the slot's receive loop once.
    bool dropped = false;
    // The filter returns false to take a message away and true to let it pass. The chunk's start
    // frame is read at 240 of a message of type 58. `dropped` lets the filter act once, since the
    // same chunk must get through when it is sent again.
    room.Layer().WatchThreadsForTesting().SetReceiveFilterForTesting(
        [&dropped](std::int32_t, std::span<const std::uint8_t> message) {
            const bool chunk20 = message[8] == 58 && online_wire::ReadU32(message, 240) == 20;
            if (!chunk20 || dropped) return true;
            dropped = true;
            return false;
        });
    room.HostSend(Data(58, Chunk(20, 20)));
    EXPECT_TRUE(dropped);
    // The loss of chunk 20 shows only when a later chunk arrives, as the search does not look past
    // the newest frame received. This chunk makes the gap visible.
    room.HostSend(Data(58, Chunk(40, 20)));
    room.Frames(2);
    EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 20);
    EXPECT_EQ(room.Resends(), std::vector<std::int32_t>{20});
    // The lobby connection turns the re-send into a request.
    room.Layer().SetTracingForTesting(true);
    room.Layer().SetProcedureForTesting(OnlineMatchingImpl::Procedure::LobbyConnect);
    // While the procedure is idle, the frame numbers stay in the slot's list. In the lobby
    // connection procedure they become requests of kind 11, here with index 20.
    room.Frames(6);
    const auto trace = room.Layer().TakeTraceForTesting();
    EXPECT_GE(std::count(trace.begin(), trace.end(), "SendReqWatchGameData(11,20)"), 1);
    room.Layer().SetProcedureForTesting(OnlineMatchingImpl::Procedure::Idle);
    {
        // The list is emptied after the procedure is idle again, so no request is made from it in
        // between. If the list is still empty at the end, the search itself found no gap after the
        // chunk was stored.
        std::lock_guard lock(room.Slot().m_Mutex);
        room.Slot().m_ResendFrames.clear();
    }
    // The answer and a second copy of it: the first is stored, the gap is
    // gone, the copy changes nothing.
    room.HostSend(Data(58, Chunk(20, 20)));
    room.HostSend(Data(58, Chunk(20, 20, 0x700)));
    room.Frames(2);
    // The repaired chunk lets the confirmed frame jump from 20 to 60, because chunk 40 was already
    // there. Frame 25 keeps the word of the first answer, 0x100 + 25, and not the 0x700 + 25 of
    // the copy.
    EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 60);
    EXPECT_EQ(room.Key(0, 0, 25).m_Operation, 0x100u + 25u);
    EXPECT_TRUE(room.Resends().empty());
}

// ----- Select scenes -----------------------------------------------------------------------------------------

TEST(WatchGameWatcherTest, SelectSceneWordsArriveAndPlayUpToTheConfirmedFrame)
{
    WatchRoom room;
    WatchCharaSelectAdvanceData advance;
    advance.m_RandomSeed = 0xC0FFEE;
    advance.m_Sides[1].m_Team = PackTeamEntries({OnlineTeamEntry{12, 3, true}, OnlineTeamEntry{}, OnlineTeamEntry{}});
    // Phase 2 makes the watcher ask for the character-select data, and that request prepares the
    // buffer for the message 59 sent next.
    room.HostChat(47, 2);
    room.TakeRequests();
    room.HostSend(Data(59, advance));
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageCharaSelect);
    EXPECT_EQ(room.TakeRequests(), (std::vector<std::pair<int, std::int32_t>>{{51, 9119}}));
    EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::optional<std::uint32_t>(0xC0FFEE));
    EXPECT_EQ(room.Layer().GetWatchGameTeamEntry(1, 0), (OnlineTeamEntry{12, 3, true}));
    // There are two sides, so side 2 is out of range and gives an entry with avatar -1 and not one
    // of a real team.
    EXPECT_EQ(room.Layer().GetWatchGameTeamEntry(2, 0).m_AvatarID, -1);

    room.HostSend(Data(61, SelectChunk(0, 20, 2)));
    room.HostSend(Data(61, SelectChunk(20, 20, 2)));
    room.Frames(2);
    // `true` selects the frames of the character select, `false` those of the order select. Two
    // chunks of 20 without a gap confirm 40.
    EXPECT_EQ(room.Watcher().GetSelectFrames(true).m_Confirmed, 40);
    // Words are given out only while the watch phase is that of a select scene; with phase 0,
    // further down, the same frame that was readable gives 0.
    room.Layer().SetWatchGamePhase(1);
    EXPECT_EQ(room.Layer().GetWatchGameInput(0, 39), 0x1000u + 39u);
    EXPECT_EQ(room.Layer().GetWatchGameInput(1, 3), 0x2000u + 3u);
    tarn_test::CapturingLog log;
    // A word of 0 is also what the reader gets for a frame beyond the confirmed one, for a side
    // other than 0 and 1, and for frame 9120, just past the last index 9119. The log tells the
    // first case from the last.
    EXPECT_EQ(room.Layer().GetWatchGameInput(0, 41), 0u);
    EXPECT_TRUE(log.Contains("pid(0), frame(41) phase(1) confirm(40)."));
    EXPECT_EQ(room.Layer().GetWatchGameInput(2, 3), 0u);
    EXPECT_EQ(room.Layer().GetWatchGameInput(0, 9120), 0u);
    EXPECT_TRUE(log.Contains("pid(0), frame(9120)."));
    room.Layer().SetWatchGamePhase(0);
    EXPECT_EQ(room.Layer().GetWatchGameInput(0, 3), 0u);
    // The agreed seed belongs to the whole process and not to the room, so it is taken back here
    // to keep it out of the tests that follow.
    BattlerNode::SetAgreedBattleSeed(std::nullopt);
}

TEST(WatchGameWatcherTest, TheFrameCheckStopsNearTheConfirmedFrameAndLogsEachChangeOnce)
{
    struct Step {
        std::int32_t m_Confirmed;
        std::int32_t m_Last;
        int m_Now;
        bool m_Stop;
        const char* m_Line;
    };
    // At speed 2 playback stops with 3 frames left (103 and 100) and goes on with 4 (104 and 100).
    // A position already past the confirmed frame, 80 against 60, does not stop. Nor does the last
    // step with 1 frame left, because the last frame is 120 and all of it has arrived. The steps
    // share one room and their order counts, since a line is logged only when the outcome changes.
    const Step steps[] = {
        {103, 0, 100, true, "Stop. NextFrame Null. confirm(103), now(100), speed(2)"},
        {103, 0, 101, true, nullptr},
        {104, 0, 100, false, "Play. confirm(104), now(100)"},
        {104, 0, 100, false, nullptr},
        {60, 0, 80, false, nullptr},
        {100, 0, 99, true, "Stop. NextFrame Null. confirm(100), now(99), speed(2)"},
        {120, 120, 119, false, "Play. confirm(120), last(120)."},
    };
    WatchRoom room;
    room.Layer().SetWatchGamePhase(1);
    for (const Step& step : steps) {
        room.Watcher().SetSelectFrames(true, {step.m_Confirmed, step.m_Last});
        // A new log for each step, so a line written by an earlier step cannot satisfy this one.
        tarn_test::CapturingLog log;
        EXPECT_EQ(room.Layer().DoWatchGameFrameCheck(step.m_Now, 2), step.m_Stop) << step.m_Confirmed;
        EXPECT_EQ(room.Layer().IsWatchGameFrameCheckStop(), step.m_Stop) << step.m_Confirmed;
        const std::string lines = log.GetText();
        if (step.m_Line != nullptr) {
            EXPECT_NE(lines.find(step.m_Line), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines.find("FrameCheck"), std::string::npos) << lines;
        }
    }
    room.Layer().SetWatchGamePhase(0);
    tarn_test::CapturingLog log;
    // Outside the select scenes the check lets playback run whatever was confirmed before.
    EXPECT_FALSE(room.Layer().DoWatchGameFrameCheck(0, 2));
    EXPECT_TRUE(log.Contains("Play. not SelectScene."));
}

TEST(WatchGameWatcherTest, SelectMembersArriveAndJoinTheTeamInTurn)
{
    WatchRoom room;
    const auto entry = [&room](std::int32_t avatar, std::int32_t color, std::uint8_t index) {
        Bytes bytes = Chat(48, room.m_Room.Id(kHostClient), room.m_Room.Id(0), avatar);
        online_wire::WriteU32(bytes, 44, static_cast<std::uint32_t>(color));
        bytes[49] = 1;
        bytes[50] = index;
        ASSERT_TRUE(room.m_Room.ClientAt(kHostClient)
                        .Matchmaking()
                        .SendLobbyChatMsg(room.m_Room.LobbyId(), bytes.data(), static_cast<std::int32_t>(bytes.size())));
        room.Frames();
    };
    // The index runs over both teams, three places a side: 4 is side 1, place 1. That place now
    // reports avatar 7, place 0 of the same side still reports -1, and side 2, which does not
    // exist, reports 0.
    entry(7, 2, 4);
    EXPECT_EQ(room.Layer().DoWatchGame_GetTeamMemberAvatarID(1, 1), 7);
    EXPECT_EQ(room.Layer().DoWatchGame_GetTeamMemberAvatarID(1, 0), -1);
    EXPECT_EQ(room.Layer().DoWatchGame_GetTeamMemberAvatarID(2, 0), 0);
    {
        std::lock_guard lock(room.Slot().m_SelectMutex);
        EXPECT_TRUE(room.Slot().m_SelectFlags[4]);
    }
    // Side 0 received no member in this test and side 2 is out of range; both calls return false.
    EXPECT_FALSE(room.Layer().DoWatchGame_TeamAppendMember(0));
    EXPECT_FALSE(room.Layer().DoWatchGame_TeamAppendMember(2));
}

// ----- Bad input ---------------------------------------------------------------------------------------------

TEST(WatchGameWatcherTest, BadInputChangesNothingAndIsLogged)
{
    struct Case {
        const char* m_Name;
        // Lobby chat: type and value, from the host unless `m_FromOther`.
        std::uint8_t m_ChatType;
        std::int32_t m_Value;
        bool m_FromOther;
        // Or a data message.
        Bytes m_Data;
        const char* m_Line;
        // The request whose buffer is current (its kind is the stage).
        std::int32_t m_Kind = Stage::kStageFrames;
    };
    // A frame message is 248 bytes long, 40 and 208. Cutting it to 240 removes the part from the
    // start frame on, and byte 12 is set to the new length so that the header agrees with what is
    // sent.
    const auto truncated = [] {
        Bytes bytes = Data(58, Chunk(0, 20));
        bytes.resize(240);
        bytes[12] = 240;
        return bytes;
    };
    WatchRoundData badRound;
    badRound.m_RoundIndex = 5;
    // The limits are tried one step outside: 9121 for a last frame, 6 for a final round, 5 for a
    // round index. The two select chunks are sent while frames are expected, and they get
    // different lines: scene 3 is named as out of range, scene 2 is in range and is refused for
    // lack of a buffer, with 208 as its full length of 168 and 40.
    const Case cases[] = {
        {"a last frame from another member", 53, 100, true, {}, "not the watched member"},
        {"a final round from another member", 54, 2, true, {}, "not the watched member"},
        {"a last frame above 9120", 53, 9121, false, {}, "a last frame outside 0 to 9120"},
        {"a negative last frame", 53, -1, false, {}, "a last frame outside 0 to 9120"},
        {"a final round above 5", 54, 6, false, {}, "a final round outside 0 to 5"},
        {"a count of 21", 0, 0, false, Data(58, Chunk(0, 21)), "a chunk outside the frames"},
        {"a count of 0", 0, 0, false, Data(58, Chunk(0, 0)), "a chunk outside the frames"},
        {"a negative start", 0, 0, false, Data(58, Chunk(-20, 20)), "a chunk outside the frames"},
        {"a chunk beyond 9120", 0, 0, false, Data(58, Chunk(9110, 20)), "a chunk outside the frames"},
        {"a short frame message", 0, 0, false, truncated(), "refused"},
        {"a select chunk of scene 3", 0, 0, false, Data(61, SelectChunk(0, 20, 3)), "a select chunk outside"},
        {"round index 5", 0, 0, false, Data(57, badRound), "a round index outside 0 to 4", Stage::kStageFirstRound},
        {"a select member outside the characters", 0, 0, false, {}, "a select member outside its ranges"},
        {"select frames while frames are expected", 0, 0, false, Data(61, SelectChunk(0, 20, 2)),
         "exchange data buffer not prepared. 208"},
        {"advance data while frames are expected", 0, 0, false, Data(59, WatchCharaSelectAdvanceData{}),
         "exchange data buffer not prepared. 6136"},
    };
    for (const Case& c : cases) {
        // Each case has a room of its own, so the zeros checked at the end cannot hide behind or
        // suffer from what another case left.
        WatchRoom room;
        room.EnterRound(0);
        room.Watcher().SetStage(c.m_Kind);
        // The request prepares the buffer that belongs to the case's stage. Without it, messages
        // meant to be refused for their content could be refused for a missing buffer.
        room.Layer().WatcherForTesting().SendReqWatchGameData(c.m_Kind, 9119);
        room.TakeRequests();
        tarn_test::CapturingLog log;
        // A case with neither data nor a chat type stands for the select member message, which
        // needs more than one value. It names avatar 38, outside the characters, for index 1,
        // which is side 0, place 1.
        if (c.m_Data.empty() && c.m_ChatType == 0) {
            Bytes bytes = Chat(48, room.m_Room.Id(kHostClient), room.m_Room.Id(0), 38);
            bytes[50] = 1;
            ASSERT_TRUE(room.m_Room.ClientAt(kHostClient)
                            .Matchmaking()
                            .SendLobbyChatMsg(room.m_Room.LobbyId(), bytes.data(),
                                              static_cast<std::int32_t>(bytes.size())));
            room.Frames();
            EXPECT_EQ(room.Layer().DoWatchGame_GetTeamMemberAvatarID(0, 1), -1) << c.m_Name;
        } else if (c.m_ChatType != 0) {
            room.HostChat(c.m_ChatType, c.m_Value, c.m_FromOther ? 1 : kHostClient);
        } else {
            room.HostSend(c.m_Data);
        }
        // Further frames run with the clock moving, so a reception check has had the chance to act
        // on anything stored by mistake before the state is compared.
        room.Frames(2);
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Name << "\n" << log.GetText();
        EXPECT_EQ(room.Layer().GetWatchGameLastFrame(0), 0) << c.m_Name;
        EXPECT_EQ(room.Layer().GetWatchGameFinalRound(), 0) << c.m_Name;
        EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 0) << c.m_Name;
        EXPECT_TRUE(room.Watcher().m_ReceivedChunks.none()) << c.m_Name;
        EXPECT_EQ(room.Watcher().GetStage().m_Stage, c.m_Kind) << c.m_Name;
        EXPECT_EQ(room.Key(0, 0, 0).m_Operation, 0u) << c.m_Name;
    }
}

TEST(WatchGameWatcherTest, TheFinalRoundAndTheResetAfterWatching)
{
    WatchRoom room;
    // The final round is accepted before any round has been entered, and entering round 0
    // afterwards takes the ordinary way.
    room.HostChat(54, 3);
    EXPECT_EQ(room.Layer().GetWatchGameFinalRound(), 3);
    room.EnterRound(0);
    room.HostSend(Data(58, Chunk(0, 20)));
    room.HostSend(Data(58, Chunk(20, 20)));
    room.Frames(2);
    EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 40);
    EXPECT_EQ(room.Layer().GetWatchGameState(), 1);
    EXPECT_TRUE(room.Layer().DoReq_WatchingEnd());
    // The state has three values in these tests: 0 while nothing has been received, 1 once the
    // start data are in, and -1 after watching has ended. The end also clears the confirmed frame,
    // the final round and the stage, so a second watch cannot start from old numbers.
    EXPECT_EQ(room.Layer().GetWatchGameState(), -1);
    EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 0);
    EXPECT_EQ(room.Layer().GetWatchGameFinalRound(), 0);
    EXPECT_FALSE(room.Layer().IsWatchGameStart());
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageNone);
}

// A watcher that arrives after the select scenes gets the character-select
// data before the start data: it takes the seed and the teams and still
// waits for the start data.
TEST(WatchGameWatcherTest, AdvanceDataBeforeTheStartDataGiveTheSeedAndKeepWaiting)
{
    WatchRoom room;
    room.HostChat(47, 0);
    room.TakeRequests();
    ASSERT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageStart);
    WatchCharaSelectAdvanceData advance;
    advance.m_RandomSeed = 4242;
    advance.m_Sides[0].m_Team = PackTeamEntries({OnlineTeamEntry{3, 1, false}, OnlineTeamEntry{}, OnlineTeamEntry{}});
    // The prepared buffer is for the start data, yet the message 59 is taken. In the frame stream
    // the same message is refused, so this holds for the wait for the start data and not in
    // general.
    room.HostSend(Data(59, advance));
    EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::optional<std::uint32_t>(4242));
    EXPECT_EQ(room.Layer().GetWatchGameTeamEntry(0, 0), (OnlineTeamEntry{3, 1, false}));
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageStart);
    EXPECT_TRUE(room.TakeRequests().empty());
    // No new request was made in between, so this message has to find the buffer of the first one
    // still prepared.
    room.HostSend(Data(56, WatchStartData{}));
    EXPECT_EQ(room.Watcher().GetStage().m_Stage, Stage::kStageFirstRound);
    BattlerNode::SetAgreedBattleSeed(std::nullopt);
}

// The input readers of the synchronised ports read the frame check's stop
// and the select scenes' words through the installed match layer.
TEST(WatchGameWatcherTest, TheInputReadersSeeTheFrameCheckAndTheWords)
{
    WatchRoom room;
    // The readers reach the layer through a pointer that is global to the process. It is set to
    // null at the end of the test, before the room and its layer are gone.
    InstallOnlineMatching(&room.Layer());
    // Goes straight to the character select without the answers 47 and 59. The request of kind 3
    // is still needed, since it prepares the buffer for the chunk of select words.
    room.Watcher().SetStage(Stage::kStageCharaSelect);
    room.Layer().WatcherForTesting().SendReqWatchGameData(3, 9119);
    room.HostSend(Data(61, SelectChunk(0, 20, 2)));
    room.Frames(2);
    room.Layer().SetWatchGamePhase(1);
    OnlineInputState& input = OnlineMatchingInputState::GetInstance();
    EXPECT_EQ(input.GetWatchGameInput(1, 7), 0x2000u + 7u);
    EXPECT_FALSE(input.IsWatchInputBlocked());
    // With 20 frames confirmed and speed 1, frame 19 leaves one and stops, while frame 10 leaves
    // ten and plays. The reader follows the outcome of the latest check.
    EXPECT_TRUE(room.Layer().DoWatchGameFrameCheck(19, 1));
    EXPECT_TRUE(input.IsWatchInputBlocked());
    EXPECT_FALSE(room.Layer().DoWatchGameFrameCheck(10, 1));
    EXPECT_FALSE(input.IsWatchInputBlocked());
    InstallOnlineMatching(nullptr);
}

// The replay's pacing reads a watched round through the installed layer:
// it waits near the confirmed frame, starts a round only once enough has
// arrived, and plays a complete round to its end.
TEST(WatchGameWatcherTest, TheReplayPacingFollowsTheReceivedFrames)
{
    WatchRoom room;
    InstallOnlineMatching(&room.Layer());
    room.EnterRound(0);
    ReplayFile& replay = ReplayFile::GetInstance();
    // True means that the round has to wait: nothing of it has arrived yet. With 40 frames
    // confirmed the same call gives false. The round passed here counts from 1, so round 1 is
    // index 0 of the layer.
    EXPECT_TRUE(replay.WatchGameNowRoundStartCheck(1, 2));
    for (const std::int32_t start : {0, 20}) room.HostSend(Data(58, Chunk(start, 20)));
    room.Frames(2);
    ASSERT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 40);
    EXPECT_FALSE(replay.WatchGameNowRoundStartCheck(1, 2));
    struct Case {
        std::uint32_t m_Played;
        bool m_Paused;
    };
    // Measured against 40 confirmed frames: 20 and 30 leave plenty and play, 37 and 38 leave three
    // and two and wait. A position of 45, already past the confirmed frame, does not wait.
    for (const Case c : {Case{30, false}, Case{37, true}, Case{38, true}, Case{20, false}, Case{45, false}}) {
        EXPECT_EQ(replay.WatchGamePause(1, 2, c.m_Played), c.m_Paused) << c.m_Played;
    }
    // Round 2 has not arrived: the next round waits.
    EXPECT_TRUE(replay.WatchGameNextRoundPlayCheck(1));
    room.HostSend(Data(58, Chunk(40, 5)));
    room.HostChat(53, 45);
    room.Frames(2);
    EXPECT_EQ(room.Layer().GetWatchGameConfirmFrame(0), 45);
    EXPECT_EQ(room.Layer().GetWatchGameLastFrame(0), 45);
    // One frame is left at 44, which would mean waiting in an unfinished round. Since the
    // confirmed frame has reached the last frame 45, the round may play out.
    EXPECT_FALSE(replay.WatchGamePause(1, 2, 44));
    InstallOnlineMatching(nullptr);
}

// The live delay of a select scene counts the frames that arrived beyond
// the one the watcher's select scene shows; the scripts' playback controls
// are kept as set.
TEST(WatchGameWatcherTest, TheLiveDelayAndThePlaybackControls)
{
    // The environments, the renderer, the input root and the profile are declared before the room
    // so that they outlive the layer, which is given a pointer to the profile.
    tarn_test::FakeRendererEnvironment rendererEnvironment;
    Renderer renderer{rendererEnvironment};
    InputRoot root{renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeBattleProfileEnvironment environment;
    BattleProfile profile{root};
    WatchRoom room;
    room.Layer().SetBookingSourcesForTesting(nullptr, nullptr, &profile);
    // The delay in phase 1 adds up both scenes: 120 and 30 confirmed less 100 shown is 50. At 150
    // shown nothing is left, and at 170 the result stays at 0 and does not turn negative. Phases 3
    // and 0 give 0 although the shown frame 10 is far behind.
    room.Watcher().SetSelectFrames(true, {120, 0});
    room.Watcher().SetSelectFrames(false, {30, 0});
    struct Case {
        std::int32_t m_Phase;
        std::int32_t m_Shown;
        int m_Delay;
    };
    for (const Case c : {Case{1, 100, 50}, Case{1, 150, 0}, Case{1, 170, 0}, Case{3, 10, 0}, Case{0, 10, 0}}) {
        room.Layer().SetWatchGamePhase(c.m_Phase);
        profile.m_WatchGameFrame = c.m_Shown;
        EXPECT_EQ(room.Layer().GetWatchGameLiveDelay(), c.m_Delay) << c.m_Phase << " " << c.m_Shown;
    }
    EXPECT_EQ(room.Layer().GetWatchGamePlaySpeed(), 1);
    room.Layer().SetWatchGamePlaySpeed(3);
    room.Layer().SetWatchGamePauseOfSelectScene(true);
    EXPECT_EQ(room.Layer().GetWatchGamePlaySpeed(), 3);
    EXPECT_TRUE(room.Layer().IsWatchGamePauseOfSelectScene());
    // Ending the watch also puts the playback controls back, the speed to 1 and the pause to off.
    EXPECT_TRUE(room.Layer().DoReq_WatchingEnd());
    EXPECT_EQ(room.Layer().GetWatchGamePlaySpeed(), 1);
    EXPECT_FALSE(room.Layer().IsWatchGamePauseOfSelectScene());
}

// ----- A host and a watcher, both the program's layers ------------------------------------------------

// The host's match: round 0 of `m_Frames` frames, whose words are side x
// 100000 + frame + 1, is over and round 1 is being recorded.
class FinishedMatchSource final : public WatchGameReplaySource {
public:
    explicit FinishedMatchSource(std::int32_t frames) : m_Frames(frames)
    {
        m_Record.SetStageId("HOST");
        m_Record.SetFinalRound(1);
        ReplayRecord::TeamEntry member;
        member.m_AvatarID = 8;
        m_Record.SetTeamEntry(0, 0, member);
        member.m_AvatarID = 21;
        m_Record.SetTeamEntry(1, 0, member);
        ReplayRecord::RoundHeader header;
        header.m_Health = {900, 800};
        header.m_MemberCount = {1, 1};
        m_Record.WriteRoundHeader(0, header);
        // Writes a word for both sides in each frame of round 0. Nothing is written for round 1,
        // which stands for the round still being played.
        for (int side = 0; side < 2; ++side) {
            for (std::int32_t frame = 0; frame < frames; ++frame) {
                m_Record.WriteKeyOperation(0, side, frame, KeyOperation{Word(side, frame), 0});
            }
        }
    }
    static std::uint32_t Word(int side, std::int32_t frame)
    {
        // The added 1 keeps the word of side 0, frame 0 from being 0, the value an unwritten key
        // would have. Side 1 starts at 100001, so the sides cannot be mixed up as long as a round
        // has fewer than 100000 frames.
        return static_cast<std::uint32_t>(side * 100000 + frame + 1);
    }
    std::mutex& GetRecordMutex() override { return m_Mutex; }
    const ReplayRecord* GetRecord() const override { return &m_Record; }
    std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const override
    {
        // The two counters differ by two, so it matters which one the host announces. The test of
        // a whole round expects 245 from the pair 245 and 243, the larger one. Rounds other than 0
        // report no frames.
        return round == 0 ? std::array<std::int32_t, 2>{m_Frames, m_Frames - 2} : std::array<std::int32_t, 2>{};
    }
    void ClearWatchGameReference() override {}
    std::int32_t GetRecordState() const override { return ReplayFile::kRecordStateRounds; }

    ReplayRecord m_Record;
    std::int32_t m_Frames;

private:
    std::mutex m_Mutex;
};

// Member 1 (the fixture's layer) plays member 2 and hosts; member 3's
// layer watches, over links with delay and loss.
class HostAndWatcher {
public:
    // Builds the host's layer through the fixture and the watcher's layer by hand on the third
    // client, then copies the room into it. Both layers must hold the same match list before the
    // watcher makes its offer.
    explicit HostAndWatcher(std::int32_t frames) : m_Source(frames)
    {
        for (int k = 0; k < 3; ++k) m_Room.ClientAt(k).Init();
        m_Room.EnterLayer();
        m_Clock.AdvanceMs(100000);
        OnlineMatchingImpl::Wiring wiring;
        wiring.m_Client = &m_Room.ClientAt(2);
        m_Watcher = std::make_unique<OnlineMatchingImpl>(wiring);
        CopyRoom(m_Room.Layer(), *m_Watcher, 3);
        for (OnlineMatchingImpl* layer : {&m_Room.Layer(), m_Watcher.get()}) {
            middleware::client::ClientCallbacks::ScopedLock lock(layer->GetClient().Callbacks());
            layer->MembersForTesting().m_MatchList.m_MatchIdList[0] = {1, 2};
        }
        // The host's match is in its battle.
        m_Room.Layer().WatchForTesting().m_Watcher.SetStartBattlePhase(Stage::kPhaseBattle);
        ReplayFile::GetInstance().FinalizeReplay();
    }
    ~HostAndWatcher()
    {
        // The watcher's layer is destroyed before the replay is finalised, since it is the one
        // that writes into that shared record.
        m_Watcher.reset();
        ReplayFile::GetInstance().FinalizeReplay();
    }
    HostAndWatcher(const HostAndWatcher&) = delete;
    HostAndWatcher& operator=(const HostAndWatcher&) = delete;

    static HubFixtureRoom::Options Options(FinishedMatchSource& source)
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = 3;
        options.m_ReplaySource = &source;
        return options;
    }
    // The other layer takes the host's view of the room, as member
    // `memberNo`.
    static void CopyRoom(OnlineMatchingImpl& from, OnlineMatchingImpl& to, std::int32_t memberNo)
    {
        // The lock is that of the layer being written to. Everything is copied as the host sees
        // it, and then the three things that depend on the viewer are changed: who created the
        // room, which member is oneself, and the local member number.
        middleware::client::ClientCallbacks::ScopedLock lock(to.GetClient().Callbacks());
        to.RoomForTesting() = from.RoomForTesting();
        to.RoomForTesting().m_FlgCreatedHere = false;
        OnlineMatchingMemberTable& members = to.MembersForTesting();
        members = from.MembersForTesting();
        // The copied table still marks the host as the own member. All marks are cleared before
        // the new one is set, so exactly one remains.
        for (auto& status : members.m_MemberStatus) status.m_FlgSelf = 0;
        members.m_MemberStatus[static_cast<std::size_t>(memberNo - 1)].m_FlgSelf = 1;
        members.m_LocalMemberNo = memberNo;
    }
    void Frames(int count)
    {
        for (int frame = 0; frame < count; ++frame) {
            // A step is 20 ms here, shorter than the 100 ms of `WatchRoom`, so that delays on the
            // link last for several frames. Both layers step before the pump.
            m_Clock.AdvanceMs(20);
            m_Room.Layer().OnRendererEvent(Renderer::kHookEndOfFrame);
            m_Watcher->OnRendererEvent(Renderer::kHookEndOfFrame);
            m_Room.Pump();
        }
    }
    bool RoundComplete()
    {
        const std::int32_t last = m_Watcher->GetWatchGameLastFrame(0);
        // A last frame of 0 means that the host has not announced it yet. Without that check the
        // round would count as complete at the very start, when both numbers are 0.
        return last != 0 && m_Watcher->GetWatchGameConfirmFrame(0) >= last;
    }

    // The order of the members matters: the room's options take a pointer to the source, the clock
    // needs the room's hub, and the watcher uses a client of the room. Each is therefore declared
    // after what it depends on and destroyed before it.
    FinishedMatchSource m_Source;
    HubFixtureRoom m_Room{Options(m_Source)};
    tarn_test::ManualOnlineClock m_Clock{&m_Room.Hub()};
    std::unique_ptr<OnlineMatchingImpl> m_Watcher;
};

TEST(WatchGameWatcherTest, AWatchedRoundArrivesWholeThroughTheHostDespiteDelayAndLoss)
{
    // With 245 frames the round does not end on a full chunk, so the transfer also has to handle a
    // last chunk of five frames.
    constexpr std::int32_t kFrames = 245;
    HostAndWatcher room(kFrames);
    middleware::client::ClientHub::LinkConditions link;
    link.m_DelayMs = 40;
    link.m_LossPercent = 25;
    // The conditions are set for each direction separately, because the watcher's requests have to
    // survive the loss just as the host's chunks do.
    room.m_Room.Hub().SetLinkConditions(room.m_Room.Id(0), room.m_Room.Id(2), link);
    room.m_Room.Hub().SetLinkConditions(room.m_Room.Id(2), room.m_Room.Id(0), link);
    // One chunk is taken away on its way to the watcher as well.
    bool dropped = false;
    room.m_Watcher->WatchThreadsForTesting().SetReceiveFilterForTesting(
        [&dropped](std::int32_t, std::span<const std::uint8_t> message) {
            // The loss on the link is a matter of chance, but the chunk that starts at 100 is lost
            // once in any case. The test thus cannot pass without a re-send.
            const bool chunk = message[8] == 58 && online_wire::ReadU32(message, 240) == 100;
            if (!chunk || dropped) return true;
            dropped = true;
            return false;
        });
    room.m_Watcher->SetProcedureForTesting(OnlineMatchingImpl::Procedure::LobbyConnect);
    ASSERT_TRUE(room.m_Watcher->DoReq_LobbyMember_WatchingOffer(1));
    // The limit of 6000 steps of 20 ms is two minutes on the hub's clock. It ends the test with a
    // failure if the transfer stalls.
    for (int frame = 0; frame < 6000 && !room.RoundComplete(); ++frame) room.Frames(1);
    ASSERT_TRUE(room.RoundComplete());
    EXPECT_TRUE(dropped);
    EXPECT_EQ(room.m_Watcher->GetLobbyMemberWatchingOfferAck(), 1);
    EXPECT_EQ(room.m_Watcher->GetWatchGameLastFrame(0), kFrames);
    EXPECT_TRUE(room.m_Watcher->IsWatchGameStart());
    ReplayFile& replay = ReplayFile::GetInstance();
    std::lock_guard lock(replay.GetRecordMutex());
    const ReplayRecord* record = replay.GetRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetStageId(), room.m_Source.m_Record.GetStageId());
    EXPECT_EQ(record->GetTeam(0), room.m_Source.m_Record.GetTeam(0));
    EXPECT_EQ(record->GetTeam(1), room.m_Source.m_Record.GetTeam(1));
    ReplayRecord::RoundHeader header;
    ReplayRecord::RoundHeader sent;
    record->ReadRoundHeader(0, header);
    room.m_Source.m_Record.ReadRoundHeader(0, sent);
    EXPECT_EQ(header, sent);
    for (int side = 0; side < 2; ++side) {
        for (std::int32_t frame = 0; frame < kFrames; ++frame) {
            KeyOperation key;
            record->ReadKeyOperation(0, side, frame, key);
            ASSERT_EQ(key.m_Operation, FinishedMatchSource::Word(side, frame)) << side << " " << frame;
        }
    }
}

TEST(WatchGameWatcherTest, AWatcherPlaysTheHostsCharacterSelectWithItsSeedAndWords)
{
    // Seventy words do not fill whole chunks of 20: three are full and ten words remain, so the
    // end of the scene has to be handled as well.
    constexpr int kWords = 70;
    HostAndWatcher room(20);
    OnlineMatchingImpl& host = room.m_Room.Layer();
    host.WatchForTesting().m_Watcher.SetStartBattlePhase(Stage::kPhaseCharaSelect);
    host.PeerForTesting().m_MatchRandomSeed = 777;
    // The words are pushed while the host's watch phase is that of the character select, before
    // the watcher joins, so it has to catch up on a scene already recorded.
    host.SetWatchGamePhase(1);
    for (int frame = 0; frame < kWords; ++frame) {
        host.DoPushWatchGameFrames(0, 0x5000u + static_cast<std::uint32_t>(frame));
        host.DoPushWatchGameFrames(1, 0x6000u + static_cast<std::uint32_t>(frame));
    }
    room.m_Watcher->SetProcedureForTesting(OnlineMatchingImpl::Procedure::LobbyConnect);
    ASSERT_TRUE(room.m_Watcher->DoReq_LobbyMember_WatchingOffer(1));
    OnlineWatchGameState& watcher = room.m_Watcher->WatchForTesting().m_Watcher;
    // The watcher leaves the character select for the order select by itself once it has the whole
    // scene, which makes the stage a sign that the transfer is complete.
    const auto sceneDone = [&watcher] { return watcher.GetStage().m_Stage == Stage::kStageOrderSelect; };
    for (int frame = 0; frame < 3000 && !sceneDone(); ++frame) room.Frames(1);
    ASSERT_TRUE(sceneDone());
    EXPECT_EQ(watcher.GetSelectFrames(true).m_Last, kWords);
    EXPECT_EQ(watcher.GetSelectFrames(true).m_Confirmed, kWords);
    EXPECT_EQ(room.m_Watcher->GetWatchGameStartBattlePhase(), Stage::kPhaseCharaSelect);
    EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), std::optional<std::uint32_t>(777));
    room.m_Watcher->SetWatchGamePhase(1);
    for (int frame = 0; frame < kWords; ++frame) {
        EXPECT_EQ(room.m_Watcher->GetWatchGameInput(0, frame), 0x5000u + static_cast<std::uint32_t>(frame));
        EXPECT_EQ(room.m_Watcher->GetWatchGameInput(1, frame), 0x6000u + static_cast<std::uint32_t>(frame));
    }
    // One frame is left at speed 1, which would stop an unfinished scene. Here the confirmed frame
    // equals the last one, so playback may reach the end.
    EXPECT_FALSE(room.m_Watcher->DoWatchGameFrameCheck(kWords - 1, 1));
    BattlerNode::SetAgreedBattleSeed(std::nullopt);
}

} // namespace
} // namespace application
