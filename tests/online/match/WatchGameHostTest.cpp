// The host of a watched lobby match on the hub: what a slot's step sends
// its watcher for each request (start, round and frame data from the replay
// record and the live key queues, select-scene data, a match already over),
// how the watcher's requests change the slot, the live distance to the
// confirmed frame, and what the battle hands over for the watchers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/WatchGameData.h"
#include "app/online/match/WatchGameHost.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/replay/ReplayFile.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;
using Slot = WatchGameSlot;
using HostState = OnlineWatchGameHostState;

// Thread numbers count from one while slots count from zero, so thread 1 works on slot 0. Its data
// goes out on channel kThread + 2, which is 3.
constexpr std::int32_t kThread = 1;
// Member 0 hosts; member 2 (member number 3) watches.
constexpr std::int32_t kWatcherNo = 3;

// A replay record and live key queues of the test's choosing.
class HostReplaySource final : public WatchGameReplaySource {
public:
    std::mutex& GetRecordMutex() override { return m_Mutex; }
    const ReplayRecord* GetRecord() const override { return m_Record.get(); }
    std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const override
    {
        return m_Counters.at(static_cast<std::size_t>(round));
    }
    void ClearWatchGameReference() override {}
    std::int32_t GetRecordState() const override { return m_State; }
    bool IsKeyRecording() const override { return m_FlgKeyRecording; }
    // The read is all or nothing: if the queue cannot fill the whole span, nothing is copied and
    // the result is false. With 15 keys queued, a request for 20 from frame 0 fails because 0 + 20
    // > 15. The negative check must come first, as the cast to an unsigned size would turn -1 into
    // a huge number.
    bool ReadLiveKeys(int side, std::int32_t start, std::span<KeyOperation> keys) const override
    {
        const std::vector<KeyOperation>& queue = m_Live.at(static_cast<std::size_t>(side));
        if (start < 0 || static_cast<std::size_t>(start) + keys.size() > queue.size()) return false;
        std::copy_n(queue.begin() + start, keys.size(), keys.begin());
        return true;
    }

    // Round `round` holds `frames` frames whose words are side x 100000 +
    // frame + 1.
    void RecordRound(int round, std::int32_t frames)
    {
        for (int side = 0; side < 2; ++side) {
            for (std::int32_t frame = 0; frame < frames; ++frame) {
                m_Record->WriteKeyOperation(round, side, frame, KeyOperation{Word(side, frame), 1});
            }
        }
        m_Counters.at(static_cast<std::size_t>(round)) = {frames, frames - 3};
    }
    // The queues are cleared before they are filled, so a second call replaces their contents.
    // Going from FillLive(15) to FillLive(40) leaves 40 keys, not 55.
    void FillLive(std::int32_t frames)
    {
        for (int side = 0; side < 2; ++side) {
            m_Live[static_cast<std::size_t>(side)].clear();
            for (std::int32_t frame = 0; frame < frames; ++frame) {
                m_Live[static_cast<std::size_t>(side)].push_back(KeyOperation{Word(side, frame), 0});
            }
        }
    }
    // Side and frame can both be read back from a word as long as a round stays below 100000
    // frames: side 1, frame 19 gives 100020. Adding 1 keeps frame 0 of side 0 from being zero,
    // which an unwritten key could also hold.
    static std::uint32_t Word(int side, std::int32_t frame)
    {
        return static_cast<std::uint32_t>(side * 100000 + frame + 1);
    }

    std::unique_ptr<ReplayRecord> m_Record = std::make_unique<ReplayRecord>();
    // The source starts in the state where rounds are recorded, so a test that is not about
    // waiting for the record gets its data at once. The start data test lowers it to see the
    // retries.
    std::int32_t m_State = ReplayFile::kRecordStateRounds;
    // While this is set, the round that is still running is read from m_Live and held back by the
    // confirmed frame. A finished round comes from m_Record and m_Counters.
    bool m_FlgKeyRecording = false;
    std::array<std::array<std::int32_t, 2>, ReplayRecord::kRoundCount> m_Counters{};
    std::array<std::vector<KeyOperation>, 2> m_Live;

private:
    std::mutex m_Mutex;
};

// What a step sent: a peer message on the slot's channel or lobby chat.
struct Sent {
    // True for a message taken from the lobby chat queue, false for one from the slot's own peer
    // queue.
    bool m_Chat = false;
    std::uint8_t m_Type = 0;
    std::vector<std::uint8_t> m_Bytes;

    // Reads the word at byte 40, so the message must hold at least 44 bytes. What it means depends
    // on the type: a phase for 47, an avatar ID for 48, a last frame for 53.
    std::int32_t Value() const { return static_cast<std::int32_t>(online_wire::ReadU32(m_Bytes, 40)); }
    // The span points into m_Bytes, so it is valid only while this Sent lives and its bytes are
    // not changed.
    std::span<const std::uint8_t> Data() const { return std::span(m_Bytes).subspan(watch_game_data::kDataOffset); }
};

// The fixture fills slot 0 by hand as a connected watcher of the running match and calls the host
// directly, without the chat messages that would normally set it up. The wiring test at the end
// takes that longer way. Each test then sets a request, makes a step and looks at what was queued.
class WatchGameHostTest : public ::testing::Test {
protected:
    WatchGameHostTest() : m_Room(Options(m_Replay)), m_Clock(&m_Room.Hub())
    {
        m_Room.EnterLayer();
        m_Clock.AdvanceMs(100000);
        Layer().SetBookingSourcesForTesting(nullptr, nullptr, &m_Profile);
        Slot& slot = TheSlot();
        slot.m_ThreadNo = kThread;
        slot.m_MemberNo = kWatcherNo;
        slot.m_Channel = kThread + 2;
        slot.m_State = Slot::State::Connected;
        // The list's index is read under the list's mutex. A slot whose replay index equals the
        // current one is served from the running match, and the tests of finished matches set a
        // lower index to reach a list entry instead.
        std::lock_guard lock(Replays().GetMutex());
        slot.m_ReplayIndex = Replays().GetIndexNow();
    }

    // Static, because it runs in the constructor's initialiser list to build m_Room, before most
    // of the fixture's members exist. It stores only the address of the replay source.
    static HubFixtureRoom::Options Options(HostReplaySource& replay)
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = 3;
        options.m_ReplaySource = &replay;
        return options;
    }

    OnlineMatchingImpl& Layer() { return m_Room.Layer(); }
    WatchGameHost& Host() { return Layer().WatchHostForTesting(); }
    Slot& TheSlot() { return Layer().WatchForTesting().m_Slots[0]; }
    WatchGameReplayList& Replays() { return Layer().WatchGameReplaysForTesting(); }
    HostState& HostStateOf() { return Layer().WatchHostStateForTesting(); }

    // Puts the slot directly into a request without going through the message handler. The next
    // frame goes back to 0, so a stream starts at the beginning of the round, but the re-send
    // list, the wait and the phase-sent flag stay as they were. Rounds count from one here:
    // requested round 1 is the record's round 0.
    void SetRequest(std::int32_t request, std::int32_t round = 0, std::int32_t frameValue = 0)
    {
        Slot& slot = TheSlot();
        std::lock_guard lock(slot.m_Mutex);
        slot.m_Request = request;
        slot.m_RequestedRound = round;
        slot.m_FrameValue = frameValue;
        slot.m_NextFrame = 0;
    }
    void SetPhase(std::int32_t phase) { Layer().SetWatchGamePhase(phase); }
    // This is the watcher-side phase and is separate from the host's select scene phase that
    // SetPhase changes.
    void SetStartBattlePhase(std::int32_t phase) { Layer().WatchForTesting().m_Watcher.SetStartBattlePhase(phase); }

    // One step after the slot's interval and wait have passed; what it sent.
    std::vector<Sent> Step()
    {
        const Slot& slot = TheSlot();
        // The wait left by the previous step is added to the interval, so a step after a refusal
        // is not swallowed by the 500 ms pause. Tests of the pause itself advance the clock by
        // hand and call the host directly.
        m_Clock.AdvanceMs(slot.m_WaitMs + WatchGameHost::kStepIntervalMs);
        Host().SendWatchGameData(kThread);
        return TakeSent();
    }
    // Empties both queues, so each call returns only what was queued since the last one. The peer
    // queue is read first: across the two queues the result shows queue order, not sending order,
    // and a chat message therefore stands after the data messages of the same step.
    std::vector<Sent> TakeSent()
    {
        std::vector<Sent> sent;
        PeerSendQueue& peer = TheSlot().m_SendQueue;
        for (; !peer.Empty(); peer.PopFront()) {
            const auto message = peer.Front().Message();
            // The bytes are copied into the Sent before PopFront removes the entry they came from.
            sent.push_back({false, message[OnlineMessageHeader::kTypeOffset], {message.begin(), message.end()}});
        }
        LobbyChatSendQueue& chat = Layer().LobbyChatForTesting().m_SendQueue;
        for (; !chat.Empty(); chat.PopFront()) {
            const auto message = chat.Front().Message();
            sent.push_back({true, message[OnlineMessageHeader::kTypeOffset], {message.begin(), message.end()}});
        }
        return sent;
    }
    // A watcher's request as the dispatcher hands it over.
    void Request(std::uint8_t type, std::int32_t value = 0, std::int32_t senderNo = kWatcherNo)
    {
        Host().HandleWatcherRequest(type, senderNo, value);
    }

    // The order of these members matters. m_Room's options keep the address of m_Replay and the
    // clock is built on the room's hub, so each must be declared after what it uses. The renderer,
    // input root and profile form a chain of the same kind.
    HostReplaySource m_Replay;
    HubFixtureRoom m_Room;
    tarn_test::ManualOnlineClock m_Clock;
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeBattleProfileEnvironment m_Environment;
    BattleProfile m_Profile{m_Root};
};

// Comparing the whole list of types checks number, kind and order of the messages at once, so an
// extra message fails a test as surely as a missing one.
std::vector<std::uint8_t> TypesOf(const std::vector<Sent>& sent)
{
    std::vector<std::uint8_t> types;
    for (const Sent& message : sent) types.push_back(message.m_Type);
    return types;
}

// ----- The confirmed frame ----------------------------------------------------------------------------------

TEST(WatchGameHostConfirmedFrameTest, ConfirmedFrameByStateAndDistance)
{
    struct Case {
        bool m_Synced;
        std::int32_t m_Confirmed;
        bool m_Raw;
        std::int32_t m_Expected;
    };
    const Case cases[] = {
        {false, 5000, true, 0}, {false, 5000, false, 0}, {true, -1, true, 0},    {true, -1, false, 0},
        {true, 0, true, 0},     {true, 235, false, 0},   {true, 236, false, 0},  {true, 237, false, 1},
        {true, 1000, true, 1000}, {true, 1000, false, 764},
    };
    for (const Case& c : cases) {
        tarn_test::CapturingLog log;
        EXPECT_EQ(WatchGameHost::ConfirmedFrameFor(c.m_Synced, c.m_Confirmed, c.m_Raw), c.m_Expected)
            << c.m_Synced << " " << c.m_Confirmed << " " << c.m_Raw;
        // A confirmed frame of -1 is 0 for the caller but is logged, and only when synced. The
        // unsynced rows must stay silent.
        EXPECT_EQ(log.Contains(" UINT_MAX"), c.m_Synced && c.m_Confirmed == -1);
    }
}

TEST_F(WatchGameHostTest, NoLiveFrameIsServedNearerThan236ToTheConfirmedFrame)
{
    // The live round 0 is being recorded; its first chunk goes out only
    // once the confirmed frame is far enough ahead.
    m_Replay.m_FlgKeyRecording = true;
    m_Replay.FillLive(400);
    struct Case {
        std::int32_t m_Confirmed;
        bool m_Served;
    };
    // The first chunk covers frames 0 to 19, and the frame after it, 20, must lie below the
    // confirmed frame less 236. At 256 that limit is 20, so the chunk is held back; at 257 it is
    // 21 and the chunk goes out.
    const Case cases[] = {{-1, false}, {0, false}, {236, false}, {256, false}, {257, true}, {1000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Confirmed);
        Host().SetSyncConfirmedFrameForTesting(c.m_Confirmed);
        // Setting the request anew in each case takes the next frame back to 0. Otherwise the case
        // after a served one would ask for frames 20 to 39.
        SetRequest(Slot::kRequestFrameData, 1, WatchGameHost::kStreamStartFrame);
        const std::vector<Sent> sent = Step();
        ASSERT_EQ(sent.size(), c.m_Served ? 1u : 0u);
        EXPECT_EQ(TheSlot().m_WaitMs, c.m_Served ? 0 : WatchGameHost::kNotReadyWaitMs);
        if (!c.m_Served) continue;
        const std::optional<WatchFrameData> frames = WatchFrameData::Read(sent[0].Data());
        ASSERT_TRUE(frames);
        EXPECT_EQ(frames->m_StartFrame, 0);
        EXPECT_EQ(frames->m_Count, 20);
        // States the rule itself, apart from the table: the last frame sent is still nearer to the
        // start than the confirmed frame less the distance.
        EXPECT_LT(frames->m_StartFrame + frames->m_Count - 1, c.m_Confirmed - WatchGameHost::kLiveFrameDistance);
        EXPECT_EQ(frames->m_Words[1][19], HostReplaySource::Word(1, 19));
    }
}

// The confirmed frame is far ahead here, so the queue is what holds the chunk back: 15 keys cannot
// fill a chunk of 20. A running round is not sent in short pieces, because more keys may still
// come.
TEST_F(WatchGameHostTest, AShortKeyQueueWaits500Milliseconds)
{
    m_Replay.m_FlgKeyRecording = true;
    m_Replay.FillLive(15);
    Host().SetSyncConfirmedFrameForTesting(2000);
    SetRequest(Slot::kRequestFrameData, 1, WatchGameHost::kStreamStartFrame);
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(TheSlot().m_WaitMs, WatchGameHost::kNotReadyWaitMs);
    // 509 ms on nothing is tried; at 510 the queue is read again.
    m_Replay.FillLive(40);
    // The pause of 500 ms and the step interval of 10 ms add up. The queue already holds enough
    // keys at 509 ms, so the silence there comes from the timer alone.
    m_Clock.AdvanceMs(509);
    Host().SendWatchGameData(kThread);
    EXPECT_TRUE(TakeSent().empty());
    m_Clock.AdvanceMs(1);
    Host().SendWatchGameData(kThread);
    EXPECT_EQ(TypesOf(TakeSent()), std::vector<std::uint8_t>{k_EMsgWatchingData_Frame});
    // The stream moves on by the number of frames sent, so the next chunk begins at 20.
    EXPECT_EQ(TheSlot().m_NextFrame, 20);
}

// ----- Rounds from the record -----------------------------------------------------------------------------

TEST_F(WatchGameHostTest, AFinishedRoundOf245FramesGoesAsTwelveChunksAndOneOfFive)
{
    // A final round of 1 means that the record has gone past round 0, which makes round 0 complete
    // and readable to its end.
    m_Replay.m_Record->SetFinalRound(1);
    m_Replay.RecordRound(0, 245);
    SetRequest(Slot::kRequestFrameData, 1, WatchGameHost::kStreamStartFrame);
    std::vector<std::int32_t> starts;
    std::vector<int> counts;
    std::int32_t lastFrame = -1;
    // Thirteen steps are enough for the chunks. The limit of 20 makes a stream that never
    // announces its end fail the test instead of looping for ever.
    for (int step = 0; step < 20 && lastFrame < 0; ++step) {
        for (const Sent& sent : Step()) {
            if (sent.m_Chat) {
                // The end of the round is announced by lobby chat, not on the slot's channel. Its
                // value is the number of frames, 245, one past the last frame index of 244.
                ASSERT_EQ(sent.m_Type, 53);
                lastFrame = sent.Value();
                continue;
            }
            const std::optional<WatchFrameData> frames = WatchFrameData::Read(sent.Data());
            ASSERT_TRUE(frames);
            starts.push_back(frames->m_StartFrame);
            counts.push_back(frames->m_Count);
            EXPECT_EQ(frames->m_Words[0][0], HostReplaySource::Word(0, frames->m_StartFrame));
            EXPECT_EQ(frames->m_Flags[1][0], 1);
        }
    }
    EXPECT_EQ(lastFrame, 245);
    ASSERT_EQ(counts.size(), 13u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(starts[i], static_cast<std::int32_t>(20 * i));
        EXPECT_EQ(counts[i], 20);
    }
    EXPECT_EQ(starts[12], 240);
    EXPECT_EQ(counts[12], 5);
    // The end of the stream clears the frame value and the next frame, and this is what keeps the
    // following step from sending the round a second time.
    EXPECT_EQ(TheSlot().m_FrameValue, 0);
    EXPECT_EQ(TheSlot().m_NextFrame, 0);
    EXPECT_TRUE(Step().empty());
}

// The header is written before the request, so its presence alone does not release it: the final
// round must have reached the requested one. Request 2 means round index 1, which is refused while
// the final round is 0.
TEST_F(WatchGameHostTest, ARoundRequestSendsTheHeaderOnceTheRoundIsRecorded)
{
    ReplayRecord::RoundHeader header;
    header.m_Health = {1000, 900};
    header.m_MemberCount = {3, 2};
    m_Replay.m_Record->WriteRoundHeader(1, header);
    m_Replay.m_Record->SetFinalRound(0);
    Request(45, 2);
    EXPECT_TRUE(Step().empty()) << "round 2 is not recorded yet";
    EXPECT_EQ(TheSlot().m_WaitMs, WatchGameHost::kNotReadyWaitMs);
    m_Replay.m_Record->SetFinalRound(1);
    const std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_Round});
    const std::optional<WatchRoundData> round = WatchRoundData::Read(sent[0].Data());
    ASSERT_TRUE(round);
    EXPECT_EQ(round->m_RoundIndex, 1);
    EXPECT_EQ(round->m_Header, header);
    // After the header the slot waits for a frame request by itself. No frames go out yet, as the
    // watcher has not asked for a stream.
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestFrameData);
}

TEST_F(WatchGameHostTest, StartDataIsRetriedEvery510MillisecondsUntilTheTeamsAreRecorded)
{
    tarn_test::CapturingLog log;
    m_Replay.m_State = 1;
    m_Replay.m_Record->SetStageId("ST01");
    ReplayRecord::TeamEntry entry;
    entry.m_AvatarID = 7;
    entry.m_ColorVariation = 11;
    // The wire holds the six entries side by side, three for each side, so side 1, member 2
    // arrives as entry 1 * 3 + 2 = 5.
    m_Replay.m_Record->SetTeamEntry(1, 2, entry);
    SetRequest(Slot::kRequestStartData);
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(Step().empty());
    // One log line for each of the two steps shows that both really tried the record. An empty
    // result alone could also mean that the timer had skipped the second.
    EXPECT_EQ(std::count_if(log.m_Lines.begin(), log.m_Lines.end(),
                            [](const std::string& line) {
                                return line.find("GetReplayData_SetStauts_watchgame(1)") != std::string::npos;
                            }),
              2);
    // Within the wait nothing is tried.
    m_Clock.AdvanceMs(509);
    Host().SendWatchGameData(kThread);
    EXPECT_TRUE(TakeSent().empty());
    m_Replay.m_State = ReplayFile::kRecordStateTeams;
    // The record became ready before this last millisecond but is noticed only at 510 ms, when the
    // next try is due.
    m_Clock.AdvanceMs(1);
    Host().SendWatchGameData(kThread);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().m_Type, k_EMsgWatchingData_Start);
    const std::optional<WatchStartData> start = WatchStartData::Read(sent.back().Data());
    ASSERT_TRUE(start);
    EXPECT_EQ(std::string(start->m_StageId.begin(), start->m_StageId.end()), "ST01");
    EXPECT_EQ(start->m_Teams[5], entry);
    // Once the start data is out the slot turns to the steady request, so it is not sent again
    // until it is asked for.
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestSteady);
}

// A watcher who joins once both select scenes are over has received none of their data. The
// advance data with the match's seed therefore goes first, and the start data follows in the same
// step.
TEST_F(WatchGameHostTest, AWatcherAfterTheSelectScenesGetsTheSeedBeforeTheStartData)
{
    Layer().PeerForTesting().m_MatchRandomSeed = 0x5EED1234u;
    SetPhase(HostState::kPhaseOrderSelectOver);
    SetRequest(Slot::kRequestStartData);
    const std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent),
              (std::vector<std::uint8_t>{k_EMsgWatchingData_CharaSelectAdvanceData, k_EMsgWatchingData_Start}));
    const std::optional<WatchCharaSelectAdvanceData> advance = WatchCharaSelectAdvanceData::Read(sent[0].Data());
    ASSERT_TRUE(advance);
    EXPECT_EQ(advance->m_RandomSeed, 0x5EED1234u);
}

// ----- The watcher's requests ----------------------------------------------------------------------------------

TEST_F(WatchGameHostTest, RequestsSetTheSlotsFields)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_RequestBefore;
        std::uint8_t m_Type;
        std::int32_t m_Value;
        std::int32_t m_Request;
        std::int32_t m_Round;
        std::int32_t m_FrameValue;
        std::vector<std::int32_t> m_Resend;
    };
    // A frame of 9119 asks for the stream and is kept as the frame value; a lower one asks for a
    // single chunk again and goes to the re-send list. A round has room for 9120 frames, so 9100
    // is the last start whose 20 frames fit, and 9101 is refused. Refused values leave the
    // request, round and list as they were.
    const Case cases[] = {
        {"round", 8, 45, 3, 6, 3, 0, {}},
        {"frame stream", 7, 46, 9119, 7, 0, 9119, {}},
        {"frame re-send", 7, 46, 40, 7, 0, 0, {40}},
        {"frame at the last chunk", 7, 46, 9100, 7, 0, 0, {9100}},
        {"chara advance", 8, 49, 0, 1, 0, 0, {}},
        {"order advance", 8, 50, 0, 3, 0, 0, {}},
        {"chara stream", 8, 51, 9119, 2, 0, 9119, {}},
        {"chara repeat", 2, 51, 60, 2, 0, 0, {60}},
        {"order stream", 2, 52, 9119, 4, 0, 9119, {}},
        {"order repeat", 4, 52, 0, 4, 0, 0, {0}},
        // Refused: nothing changes.
        {"frame in the last chunk", 7, 46, 9101, 7, 0, 0, {}},
        {"negative frame", 7, 46, -20, 7, 0, 0, {}},
        {"chara frame past a round", 2, 51, 9120, 2, 0, 0, {}},
        {"order frame below 0", 4, 52, -1, 4, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        SetRequest(c.m_RequestBefore);
        Request(c.m_Type, c.m_Value);
        const Slot& slot = TheSlot();
        EXPECT_EQ(slot.m_Request, c.m_Request);
        EXPECT_EQ(slot.m_RequestedRound, c.m_Round);
        EXPECT_EQ(slot.m_FrameValue, c.m_FrameValue);
        EXPECT_EQ(std::vector<std::int32_t>(slot.m_ResendFrames.begin(), slot.m_ResendFrames.end()), c.m_Resend);
        std::lock_guard lock(TheSlot().m_Mutex);
        // SetRequest does not touch the re-send list, so it is cleared here. Otherwise a frame
        // queued by one case would appear in the next.
        TheSlot().m_ResendFrames.clear();
    }
}

// A frame that is already waiting is not added again, and the others keep the order in which they
// first came: 20, 40, 60. Moving from round frames to a select scene drops the list, since its
// numbers meant frames of the round.
TEST_F(WatchGameHostTest, ReSendsAreQueuedOnceAndAFirstSelectRequestClearsThem)
{
    SetRequest(Slot::kRequestFrameData);
    for (std::int32_t frame : {20, 40, 20, 60, 40}) Request(46, frame);
    EXPECT_EQ(std::vector<std::int32_t>(TheSlot().m_ResendFrames.begin(), TheSlot().m_ResendFrames.end()),
              (std::vector<std::int32_t>{20, 40, 60}));
    Request(51, 9119);
    EXPECT_TRUE(TheSlot().m_ResendFrames.empty());
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestCharaSelectFrames);
    // The list never holds more than a round's chunks.
    for (std::int32_t frame = 1; frame <= 500; ++frame) Request(51, frame);
    EXPECT_EQ(TheSlot().m_ResendFrames.size(), Slot::kResendCapacity);
    // Frames 1 to 457 fill the list and the later ones up to 500 are dropped. A full list refuses
    // new frames; it does not push out old ones.
    EXPECT_EQ(TheSlot().m_ResendFrames.back(), 457);
}

// The slot is looked up by the sender's member number. Member 2 has none here, so the request is
// logged under its handler's name and the slot of member 3 must not change.
TEST_F(WatchGameHostTest, ARequestFromAMemberNoSlotServesIsLoggedAndDropped)
{
    for (const auto& [type, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {45, "OnMsgNtfWatchingReq_Round"},
             {46, "OnMsgNtfWatchingReq_Frame"},
             {49, "OnMsgNtfWatchingReq_CharaSelectAdvanceData"},
             {50, "OnMsgNtfWatchingReq_OrderSelectAdvanceData"},
             {51, "OnMsgNtfWatchingReq_CharaSelect"},
             {52, "OnMsgNtfWatchingReq_OrderSelect"},
         }) {
        tarn_test::CapturingLog log;
        SetRequest(Slot::kRequestSteady);
        Request(type, 1, 2);
        EXPECT_TRUE(log.Contains("[" + name + "] not found. memberId = 2")) << name;
        EXPECT_EQ(TheSlot().m_Request, Slot::kRequestSteady) << name;
    }
}

// ----- The select scenes ------------------------------------------------------------------------------------

TEST_F(WatchGameHostTest, CharacterSelectWatchingFromThePhaseToTheLastFrame)
{
    Layer().PeerForTesting().m_MatchRandomSeed = 77;
    SetStartBattlePhase(OnlineWatchGameState::kPhaseCharaSelect);
    SetPhase(HostState::kPhaseCharaSelectRunning);
    // Thirty words for each side make one full chunk and ten left over. Starting at 1000 and 2000
    // lets a word name its side and frame: side 1, frame 19 is 2019.
    for (std::uint32_t frame = 0; frame < 30; ++frame) {
        Layer().DoPushWatchGameFrames(0, 1000 + frame);
        Layer().DoPushWatchGameFrames(1, 2000 + frame);
    }
    // Steady: the phase goes out once.
    SetRequest(Slot::kRequestSteady);
    std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{47});
    EXPECT_EQ(sent[0].Value(), 2);
    // The second step stays silent because the slot remembers that the phase was sent.
    EXPECT_TRUE(Step().empty());
    // The advance data with the seed.
    Request(49);
    sent = Step();
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_CharaSelectAdvanceData});
    EXPECT_EQ(WatchCharaSelectAdvanceData::Read(sent[0].Data())->m_RandomSeed, 77u);
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestSteady);
    // The stream waits for the confirmed frame while the scene runs.
    Host().SetSyncConfirmedFrameForTesting(20);
    Request(51, 9119);
    EXPECT_TRUE(Step().empty());
    Host().SetSyncConfirmedFrameForTesting(100);
    sent = Step();
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_SelectFrame});
    std::optional<WatchSelectSceneFrames> frames = WatchSelectSceneFrames::Read(sent[0].Data());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->m_StartFrame, 0);
    EXPECT_EQ(frames->m_Count, 20);
    EXPECT_EQ(frames->m_Scene, 2);
    EXPECT_EQ(frames->m_Words[1][19], 2019u);
    // Ten more words are there, but not twenty: the scene still runs.
    EXPECT_TRUE(Step().empty());
    // Once it is over the rest goes, then its last frame.
    SetPhase(HostState::kPhaseCharaSelectOver);
    sent = Step();
    ASSERT_EQ(TypesOf(sent), (std::vector<std::uint8_t>{k_EMsgWatchingData_SelectFrame, 53}));
    // The announced value counts the frames of the whole scene, 20 + 10, not those of the last
    // chunk.
    EXPECT_EQ(sent[1].Value(), 30);
    frames = WatchSelectSceneFrames::Read(sent[0].Data());
    EXPECT_EQ(frames->m_StartFrame, 20);
    EXPECT_EQ(frames->m_Count, 10);
    EXPECT_EQ(frames->m_Words[0][9], 1029u);
    EXPECT_TRUE(Step().empty());
}

// Both scenes use the same message type, so the scene byte is what tells the watcher which one a
// chunk belongs to: 2 for character select, 4 for order select.
TEST_F(WatchGameHostTest, AReSentSelectChunkCarriesItsScenesByte)
{
    struct Case {
        std::int32_t m_Request;
        std::int32_t m_PhaseOver;
        std::uint8_t m_Scene;
    };
    for (const Case& c : {Case{Slot::kRequestCharaSelectFrames, HostState::kPhaseCharaSelectOver, 2},
                          Case{Slot::kRequestOrderSelectFrames, HostState::kPhaseOrderSelectOver, 4}}) {
        SCOPED_TRACE(c.m_Request);
        HostStateOf().Reset();
        // The phase must be a running one while the words are pushed, as words that arrive outside
        // a running scene are dropped. It is moved to its end only afterwards.
        SetPhase(c.m_Request == Slot::kRequestCharaSelectFrames ? HostState::kPhaseCharaSelectRunning
                                                                 : HostState::kPhaseOrderSelectRunning);
        for (std::uint32_t frame = 0; frame < 50; ++frame) {
            Layer().DoPushWatchGameFrames(0, frame);
            Layer().DoPushWatchGameFrames(1, 500 + frame);
        }
        SetPhase(c.m_PhaseOver);
        SetRequest(c.m_Request);
        // With 50 words queued, a chunk from frame 40 holds ten, and side 1's first word is 500 +
        // 40 = 540. No stream was asked for, so the chunk is not followed by a last-frame message.
        Request(c.m_Request == Slot::kRequestCharaSelectFrames ? 51 : 52, 40);
        const std::vector<Sent> sent = Step();
        ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_SelectFrame});
        const std::optional<WatchSelectSceneFrames> frames = WatchSelectSceneFrames::Read(sent[0].Data());
        EXPECT_EQ(frames->m_Scene, c.m_Scene);
        EXPECT_EQ(frames->m_StartFrame, 40);
        EXPECT_EQ(frames->m_Count, 10);
        EXPECT_EQ(frames->m_Words[1][0], 540u);
        EXPECT_TRUE(TheSlot().m_ResendFrames.empty());
    }
}

// The queue is chosen by the running scene at the moment of the call. Before a scene runs a push
// is dropped, and after it has ended a pop removes nothing and returns 0.
TEST_F(WatchGameHostTest, PoppedWordsAreTheLastOnesAndOnlyInARunningScene)
{
    SetPhase(HostState::kPhaseNone);
    Layer().DoPushWatchGameFrames(0, 1);
    EXPECT_TRUE(HostStateOf().m_SelectWords[0][0].empty());
    SetPhase(HostState::kPhaseOrderSelectRunning);
    for (std::uint32_t word : {10u, 11u, 12u, 13u}) Layer().DoPushWatchGameFrames(0, word);
    // The pop takes words from the back, 13 and then 12, so 22 follows 11. The return value is the
    // number of words removed.
    EXPECT_EQ(Layer().DoPopWatchGameFrames(0, 2), 2);
    Layer().DoPushWatchGameFrames(0, 22);
    EXPECT_EQ(HostStateOf().m_SelectWords[HostState::kSceneOrderSelect][0], (std::vector<std::uint32_t>{10, 11, 22}));
    EXPECT_TRUE(HostStateOf().m_SelectWords[HostState::kSceneCharaSelect][0].empty());
    SetPhase(HostState::kPhaseOrderSelectOver);
    EXPECT_EQ(Layer().DoPopWatchGameFrames(0, 1), 0);
}

// A game that ends (its session lost, a lobby match ended, the room left)
// takes its select scenes' words along: the next game's scenes are served
// from their first frame, not behind the last game's.
TEST_F(WatchGameHostTest, AGamesEndEmptiesTheSelectSceneQueuesOfBothSides)
{
    SetPhase(HostState::kPhaseOrderSelectRunning);
    for (std::uint32_t word = 0; word < 3; ++word) Layer().DoPushWatchGameFrames(1, 300 + word);
    SetPhase(HostState::kPhaseCharaSelectRunning);
    for (std::uint32_t word = 0; word < 5; ++word) {
        Layer().DoPushWatchGameFrames(0, 100 + word);
        Layer().DoPushWatchGameFrames(1, 200 + word);
    }
    // This empties the words of both scenes but leaves the phase as it is, which is why the push
    // right after it is still taken as part of a running character select.
    Layer().ClearInGameInternal();
    Layer().DoPushWatchGameFrames(0, 7);
    EXPECT_EQ(HostStateOf().m_SelectWords[HostState::kSceneCharaSelect][0], std::vector<std::uint32_t>{7});
    EXPECT_TRUE(HostStateOf().m_SelectWords[HostState::kSceneCharaSelect][1].empty());
    EXPECT_TRUE(HostStateOf().m_SelectWords[HostState::kSceneOrderSelect][1].empty());
    // A watcher's stream of the new scene starts with the new word.
    Layer().DoPushWatchGameFrames(1, 8);
    SetPhase(HostState::kPhaseCharaSelectOver);
    Request(51, 9119);
    const std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent), (std::vector<std::uint8_t>{k_EMsgWatchingData_SelectFrame, 53}));
    const std::optional<WatchSelectSceneFrames> frames = WatchSelectSceneFrames::Read(sent[0].Data());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->m_Count, 1);
    EXPECT_EQ(frames->m_Words[0][0], 7u);
    EXPECT_EQ(frames->m_Words[1][0], 8u);
    // One word for each side was pushed after the clearing, so the scene ends at frame 1. Any word
    // left over from before would raise this number and come ahead of 7 and 8.
    EXPECT_EQ(sent[1].Value(), 1);
}

// ----- Select members ---------------------------------------------------------------------------------------

TEST_F(WatchGameHostTest, ASelectMemberTakesTheSidesNextEntryAndFlagsTheCurrentMatchsSlots)
{
    tarn_test::CapturingLog log;
    Layer().RoomForTesting().m_FlgInGame = true;
    // A second slot serves an older match.
    Slot& old = Layer().WatchForTesting().m_Slots[1];
    old.m_ThreadNo = 2;
    old.m_MemberNo = 2;
    // The second slot's replay index differs from that of the running match, so its watcher must
    // not be told of this match's members. The host logs the slot and leaves its flag unset.
    old.m_ReplayIndex = TheSlot().m_ReplayIndex + 1;
    m_Profile.m_PlayerState[1].team.m_MemberCount = 1;
    EXPECT_TRUE(Layer().DoPushWatchGame_SelectMember(1, 12, 3, true, false));
    const WatchSelectMember stored = Layer().WatchSelectMembersForTesting().m_Entries[3];
    // The two booleans of the call are kept apart as the third and fourth values, here 1 and 0.
    EXPECT_EQ(stored, (WatchSelectMember{12, 3, 1, 0}));
    EXPECT_TRUE(TheSlot().m_SelectFlags[3]);
    EXPECT_FALSE(old.m_SelectFlags[3]);
    EXPECT_TRUE(log.Contains("old replay"));
    // The next member must be the side's second.
    EXPECT_FALSE(Layer().DoPushWatchGame_SelectMember(1, 13, 0, false, false));
    EXPECT_TRUE(log.Contains("invalid dirtyID(4). aid(13)"));
    m_Profile.m_PlayerState[1].team.m_MemberCount = 2;
    EXPECT_TRUE(Layer().DoPushWatchGame_SelectMember(1, 13, 0, false, true));
    // A side without members takes nothing.
    EXPECT_FALSE(Layer().DoPushWatchGame_SelectMember(0, 5, 0, false, false));
    EXPECT_EQ(Layer().WatchSelectMembersForTesting().m_Entries[0].m_AvatarId, -1);
    // In a select scene's stream the flagged entries go as type 48.
    SetRequest(Slot::kRequestCharaSelectFrames);
    const std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent), (std::vector<std::uint8_t>{48, 48}));
    EXPECT_EQ(sent[0].Value(), 12);
    // Byte 50 carries the entry number, 3 and then 4, so the watcher can place the member without
    // counting messages. Byte 49 is 1 for the second member, whose last argument was true.
    EXPECT_EQ(sent[0].m_Bytes[50], 3);
    EXPECT_EQ(sent[1].m_Bytes[49], 1);
    EXPECT_EQ(sent[1].m_Bytes[50], 4);
    // Sending an entry clears its flag, so each choice goes to this watcher once.
    EXPECT_FALSE(TheSlot().m_SelectFlags[3]);
}

// The member count would allow the push; the missing in-game flag alone refuses it.
TEST_F(WatchGameHostTest, NoSelectMemberOutsideAGame)
{
    m_Profile.m_PlayerState[0].team.m_MemberCount = 1;
    EXPECT_FALSE(Layer().DoPushWatchGame_SelectMember(0, 5, 0, false, false));
    EXPECT_EQ(Layer().WatchSelectMembersForTesting().m_Entries[0].m_AvatarId, -1);
}

// The data needs three conditions, and the test meets them one at a time: the player data is
// exchanged, the order select has started and all six entries are chosen. Each refusal has its own
// log line and keeps the request, so a later step tries again.
TEST_F(WatchGameHostTest, OrderSelectAdvanceDataGoesOnceTheDataIsExchangedAndAllSixAreChosen)
{
    WatchSelectMemberTable& table = Layer().WatchSelectMembersForTesting();
    // Entry 5 is left unset, so that the last of the three checks has something to find. The log
    // names it by its index.
    for (int entry = 0; entry < 5; ++entry) {
        table.m_Entries[static_cast<std::size_t>(entry)] = {entry + 10, entry, 0, static_cast<std::uint8_t>(entry % 2)};
    }
    SetPhase(HostState::kPhaseOrderSelectRunning);
    SetRequest(Slot::kRequestOrderSelectAdvance);
    tarn_test::CapturingLog log;
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(log.Contains("not Exchange PlayerData."));
    OnlineMatchingPeerSession& peer = Layer().PeerForTesting();
    // These four fields are set together as the picture of a finished exchange: our block held and
    // sent, the peer's received, and the peer ready for it.
    peer.m_HeldBlockType = k_EMsgP2PGamePlayerData;
    peer.m_FlgPeerGamePlayerDataReceived = true;
    peer.m_FlgBlockSent = true;
    peer.m_FlgPeerReadyForData = true;
    SetPhase(HostState::kPhaseCharaSelectOver);
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(log.Contains("m_selectScenePhase not start(2)"));
    SetPhase(HostState::kPhaseOrderSelectRunning);
    {
        std::lock_guard lock(TheSlot().m_SelectMutex);
        // The flags are raised under their own mutex, separate from the one for the slot's
        // request. The end of the test expects the advance data to lower them again.
        TheSlot().m_SelectFlags.fill(true);
    }
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(log.Contains("orderSelect AdvanceData not IsValidData(5)"));
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestOrderSelectAdvance);
    table.m_Entries[5] = {37, 14, 0, 1};
    const std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_OrderSelectAdvanceData});
    const std::optional<WatchOrderSelectAdvanceData> advance = WatchOrderSelectAdvanceData::Read(sent[0].Data());
    ASSERT_TRUE(advance);
    EXPECT_EQ(advance->m_AvatarIds, (std::array<std::int32_t, 6>{10, 11, 12, 13, 14, 37}));
    EXPECT_EQ(advance->m_ColorVariations[5], 14);
    // The alternative flags come from the fourth value of each entry, odd entries having 1. The
    // third value is 0 throughout and would give a row of zeros if it were taken by mistake.
    EXPECT_EQ(advance->m_Alternative, (std::array<std::uint8_t, 6>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestSteady);
    // The members went with the data: none is sent again as type 48.
    for (bool flag : TheSlot().m_SelectFlags) EXPECT_FALSE(flag);
}

TEST_F(WatchGameHostTest, AReSentRoundChunkGoesBeforeTheStream)
{
    struct Case {
        const char* m_Name;
        bool m_Live;
        std::int32_t m_Confirmed;
        std::int32_t m_Frame;
        bool m_Served;
    };
    // A confirmed frame matters only for the running round: the finished one is served with 0. In
    // the third case the limit is 296 - 236 = 60, and the chunk 40 to 59 would need 60 to lie
    // below it. In the last case the queue ends at 100 while frames 400 to 419 are wanted.
    const Case cases[] = {
        {"finished round", false, 0, 40, true},
        {"live, confirmed far enough", true, 2000, 40, true},
        {"live, confirmed too near", true, 236 + 60, 40, false},
        {"live, not in the queue yet", true, 2000, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        m_Replay.m_Record->SetFinalRound(c.m_Live ? 0 : 1);
        m_Replay.RecordRound(0, 100);
        m_Replay.m_FlgKeyRecording = c.m_Live;
        m_Replay.FillLive(100);
        Host().SetSyncConfirmedFrameForTesting(c.m_Confirmed);
        SetRequest(Slot::kRequestFrameData, 1, WatchGameHost::kStreamStartFrame);
        Request(46, c.m_Frame);
        const std::vector<Sent> sent = Step();
        // Stream and re-send are both open, and the step must deal with the re-send alone. If that
        // cannot be served yet, the stream does not go round it.
        EXPECT_EQ(TheSlot().m_NextFrame, 0) << "the stream waits";
        if (!c.m_Served) {
            EXPECT_TRUE(sent.empty());
            // A chunk that is not ready stays in the list and is tried again after the pause. The
            // test removes it so that it does not reach the next case.
            EXPECT_EQ(TheSlot().m_ResendFrames.size(), 1u);
            EXPECT_EQ(TheSlot().m_WaitMs, WatchGameHost::kNotReadyWaitMs);
            std::lock_guard lock(TheSlot().m_Mutex);
            TheSlot().m_ResendFrames.clear();
            continue;
        }
        ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_Frame});
        const std::optional<WatchFrameData> frames = WatchFrameData::Read(sent[0].Data());
        EXPECT_EQ(frames->m_StartFrame, c.m_Frame);
        EXPECT_EQ(frames->m_Count, 20);
        EXPECT_EQ(frames->m_Words[1][0], HostReplaySource::Word(1, c.m_Frame));
        EXPECT_TRUE(TheSlot().m_ResendFrames.empty());
    }
}

// One call has to undo state kept in four places: the host's phase, its queued words, the table of
// chosen members and the watcher's own phase. Something is put into each first, so an empty value
// afterwards means that it was cleared.
TEST_F(WatchGameHostTest, EndingTheWatchGameForgetsTheHostsSelectScenesAndMembers)
{
    Layer().RoomForTesting().m_FlgInGame = true;
    m_Profile.m_PlayerState[0].team.m_MemberCount = 1;
    ASSERT_TRUE(Layer().DoPushWatchGame_SelectMember(0, 4, 1, false, false));
    SetPhase(HostState::kPhaseCharaSelectRunning);
    Layer().DoPushWatchGameFrames(1, 9);
    SetStartBattlePhase(OnlineWatchGameState::kPhaseOrderSelect);
    EXPECT_EQ(Layer().WatchThreadsForTesting().InitWatchGameData(), 0);
    EXPECT_EQ(HostStateOf().m_SelectScenePhase, HostState::kPhaseNone);
    EXPECT_TRUE(HostStateOf().m_SelectWords[HostState::kSceneCharaSelect][1].empty());
    EXPECT_EQ(Layer().WatchSelectMembersForTesting().m_Entries[0].m_AvatarId, -1);
    EXPECT_EQ(Layer().WatchForTesting().m_Watcher.GetStartBattlePhase(), OnlineWatchGameState::kPhaseNone);
}

// ----- A match already over ---------------------------------------------------------------------------------

TEST(WatchGameReplayEntryTest, AnOldMatchKeepsEachRoundsHeaderAndKeysToItsLastFrame)
{
    HostReplaySource replay;
    replay.m_Record->SetFinalRound(1);
    ReplayRecord::RoundHeader header;
    header.m_SkillPower = {0.5f, 2.0f};
    replay.m_Record->WriteRoundHeader(1, header);
    replay.RecordRound(1, 30);
    tarn_test::CapturingLog log;
    const WatchGameReplayEntry entry = WatchGameReplayList::BuildEntry(4, *replay.m_Record, replay);
    EXPECT_EQ(entry.m_RoundCount, 1);
    EXPECT_EQ(entry.m_Rounds[1].m_Header, header);
    EXPECT_EQ(entry.m_Rounds[1].m_LastFrame, 30);
    ASSERT_EQ(entry.m_Rounds[1].m_Keys[1].size(), 30u);
    EXPECT_EQ(entry.m_Rounds[1].m_Keys[1][29].m_Operation, HostReplaySource::Word(1, 29));
}


TEST_F(WatchGameHostTest, AnOldMatchIsServedFromTheListWithoutSelectScenes)
{
    {
        std::lock_guard lock(Replays().GetMutex());
        WatchGameReplayEntry entry;
        entry.m_Index = 1;
        entry.m_StageId = {'O', 'L', 'D', '1'};
        entry.m_RoundCount = 1;
        // Round index 1 is what a watcher asks for as round 2. It is also the match's last, as the
        // round count is 1.
        WatchGameReplayEntry::Round& round = entry.m_Rounds[1];
        round.m_Header.m_Health = {5, 6};
        round.m_LastFrame = 45;
        for (auto& keys : round.m_Keys) {
            for (std::uint32_t frame = 0; frame < 45; ++frame) keys.push_back(KeyOperation{frame + 7, 0});
        }
        Replays().GetEntries().push_back(entry);
        Replays().SetIndexNow(2);
    }
    // Index 1 is below the current 2, so the slot is served from the stored entry. The fixture's
    // replay source, which has no such stage or rounds, is not what answers.
    TheSlot().m_ReplayIndex = 1;
    // Every select request is answered with phase 0 and turns to the start
    // data.
    for (std::int32_t request : {1, 2, 3, 4}) {
        SetRequest(request);
        // The phase is sent once, so the flag is lowered again for each of the four requests.
        // Without this the second pass would find nothing sent.
        TheSlot().m_FlgPhaseSent = false;
        const std::vector<Sent> sent = Step();
        ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{47}) << request;
        EXPECT_EQ(sent[0].Value(), 0);
        EXPECT_EQ(TheSlot().m_Request, Slot::kRequestStartData);
    }
    std::vector<Sent> sent = Step();
    // The start data comes alone because this entry holds no advance data; the next test covers
    // one that does.
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_Start});
    EXPECT_EQ(WatchStartData::Read(sent[0].Data())->m_StageId, (std::array<char, 4>{'O', 'L', 'D', '1'}));
    Request(45, 2);
    sent = Step();
    ASSERT_EQ(TypesOf(sent), std::vector<std::uint8_t>{k_EMsgWatchingData_Round});
    EXPECT_EQ(WatchRoundData::Read(sent[0].Data())->m_Header.m_Health[1], 6);
    // The round to its last frame, then the announcement.
    Request(46, 9119);
    std::vector<int> counts;
    std::int32_t last = -1;
    for (int step = 0; step < 5 && last < 0; ++step) {
        for (const Sent& message : Step()) {
            if (message.m_Chat) {
                last = message.Value();
            } else {
                counts.push_back(WatchFrameData::Read(message.Data())->m_Count);
            }
        }
    }
    // The stored round ends at 45, and its keys go out in the same steps of 20 as a recorded
    // round. No confirmed frame is set, since a finished match does not wait for one.
    EXPECT_EQ(counts, (std::vector<int>{20, 20, 5}));
    EXPECT_EQ(last, 45);
    // A round past the match's last is not served.
    tarn_test::CapturingLog log;
    // Request 3 is round index 2, past the stored round count of 1, so it is logged as not found.
    // The frame request below names round 6, and its log line shows the index 5 in the same way.
    Request(45, 3);
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(log.Contains("<round send failed> round(2) not found"));
    SetRequest(Slot::kRequestFrameData, 6, 9119);
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(log.Contains("ReqestRound(5) <ReplayList>"));
}

// A watcher of a match already over gets that match's seed and select data
// before its start data, as a late watcher of the running match does; an
// entry that holds none sends the start data alone.
TEST_F(WatchGameHostTest, AnOldMatchsWatcherGetsItsSeedBeforeTheStartData)
{
    WatchCharaSelectAdvanceData advance;
    advance.m_RandomSeed = 0x01DC0FFEu;
    {
        std::lock_guard lock(Replays().GetMutex());
        WatchGameReplayEntry entry;
        entry.m_Index = 1;
        entry.m_StageId = {'O', 'L', 'D', '1'};
        entry.m_CharaSelectAdvance = advance;
        Replays().GetEntries().push_back(entry);
        Replays().SetIndexNow(2);
    }
    // The running match has another seed.
    Layer().PeerForTesting().m_MatchRandomSeed = 0x5EED1234u;
    TheSlot().m_ReplayIndex = 1;
    SetRequest(Slot::kRequestStartData);
    const std::vector<Sent> sent = Step();
    ASSERT_EQ(TypesOf(sent),
              (std::vector<std::uint8_t>{k_EMsgWatchingData_CharaSelectAdvanceData, k_EMsgWatchingData_Start}));
    EXPECT_EQ(WatchCharaSelectAdvanceData::Read(sent[0].Data())->m_RandomSeed, 0x01DC0FFEu);
    EXPECT_EQ(WatchStartData::Read(sent[1].Data())->m_StageId, (std::array<char, 4>{'O', 'L', 'D', '1'}));
    EXPECT_EQ(TheSlot().m_Request, Slot::kRequestSteady);
}

TEST_F(WatchGameHostTest, TheFinalRoundIsStoredOnlyWhileWatchersAreServed)
{
    // With no watcher thread running, the call returns false. Once one is counted, it returns true
    // and the list holds the final round for the watchers to read.
    Layer().WatchForTesting().m_ThreadCount = 0;
    EXPECT_FALSE(Layer().DoWatchGameSendTerm(2));
    Layer().WatchForTesting().m_ThreadCount = 1;
    EXPECT_TRUE(Layer().DoWatchGameSendTerm(3));
    std::lock_guard lock(Replays().GetMutex());
    EXPECT_EQ(Replays().GetFinalRound(), 3);
}


// ----- Through the layer's own wiring -------------------------------------------------------------------------

// A lobby chat entry as the watcher's copy of the game writes it.
std::vector<std::uint8_t> Chat(std::uint8_t type, std::size_t size, std::uint64_t sender, std::uint64_t receiver,
                               std::int32_t value = 0)
{
    // Builds the message by hand: the five letters without their terminator, type, total size,
    // sender and receiver, with the type repeated at byte 36. A value needs 44 bytes, so a message
    // of 40 is sent without one and the argument is ignored.
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), "STEAM", 5);
    bytes[OnlineMessageHeader::kTypeOffset] = type;
    online_wire::WriteU16(bytes, OnlineMessageHeader::kTotalSizeOffset, static_cast<std::uint16_t>(size));
    online_wire::WriteU64(bytes, OnlineMessageHeader::kSenderOffset, sender);
    online_wire::WriteU64(bytes, OnlineMessageHeader::kReceiverOffset, receiver);
    bytes[36] = type;
    if (size >= 44) online_wire::WriteU32(bytes, 40, static_cast<std::uint32_t>(value));
    return bytes;
}

// Runs the whole path that the fixture skips: a chat message from the watcher's client, the
// layer's dispatch, the slot being taken, the host's steps at the end of each frame and the data
// arriving on the channel.
TEST(WatchGameHostWiringTest, AWatchersRequestsReachTheHostAndItsDataArrivesOnTheSlotsChannel)
{
    HostReplaySource replay;
    replay.m_State = ReplayFile::kRecordStateRounds;
    replay.m_Record->SetStageId("WTCH");
    ReplayRecord::RoundHeader header;
    header.m_Health = {321, 123};
    replay.m_Record->WriteRoundHeader(0, header);
    HubFixtureRoom::Options options;
    options.m_MemberCount = 3;
    options.m_ReplaySource = &replay;
    HubFixtureRoom room(options);
    for (int k = 0; k < options.m_MemberCount; ++k) room.ClientAt(k).Init();
    room.EnterLayer();
    tarn_test::ManualOnlineClock clock(&room.Hub());
    clock.AdvanceMs(100000);
    OnlineMatchingImpl& layer = room.Layer();
    middleware::client::Client& watcher = room.ClientAt(2);
    // A fatal assertion returns from the lambda alone, not from the test. Each send is followed by
    // a pump so that the message is delivered before the next frames run.
    const auto send = [&](std::uint8_t type, std::size_t size, std::int32_t value) {
        const std::vector<std::uint8_t> bytes = Chat(type, size, room.Id(2), room.Id(0), value);
        ASSERT_TRUE(watcher.Matchmaking().SendLobbyChatMsg(room.LobbyId(), bytes.data(),
                                                           static_cast<std::int32_t>(bytes.size())));
        room.Pump();
    };
    const auto frames = [&](int count) {
        for (int frame = 0; frame < count; ++frame) {
            // Each frame lasts 20 ms, longer than the step interval of 10 ms, so every frame gives
            // the slot a chance to step.
            clock.AdvanceMs(20);
            layer.OnRendererEvent(Renderer::kHookEndOfFrame);
            room.Pump();
        }
    };
    // Data messages that reached the watcher on `channel`, by type.
    const auto received = [&](int channel) {
        std::vector<std::vector<std::uint8_t>> messages;
        std::array<std::unique_ptr<middleware::client::PeerMessage>, 8> taken;
        const int count = watcher.NetworkingMessages().ReceiveMessagesOnChannel(channel, taken.data(), 8);
        // The bytes are copied out, since the messages belong to an array that ends with this
        // call. At most eight are taken at a time, well above what a check here expects.
        for (int i = 0; i < count; ++i) messages.push_back(taken[static_cast<std::size_t>(i)]->m_Data);
        return messages;
    };

    send(43, 40, 0);
    frames(4);
    const WatchGameSlot& slot = layer.WatchForTesting().m_Slots[0];
    // The offer alone has filled the slot with member number 3 and channel 3, the same values that
    // the fixture sets by hand.
    ASSERT_EQ(slot.m_MemberNo, kWatcherNo);
    ASSERT_EQ(slot.m_Channel, 3);
    // A second offer asks for the start data again.
    send(43, 40, 0);
    frames(4);
    // The host's first data opened the session; the watcher takes it.
    ASSERT_TRUE(watcher.NetworkingMessages().AcceptSessionWithUser(
        middleware::client::NetworkingIdentity::FromSteamId(room.Id(0))));
    room.Pump();
    std::vector<std::vector<std::uint8_t>> messages = received(3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][OnlineMessageHeader::kTypeOffset], k_EMsgWatchingData_Start);
    const std::optional<WatchStartData> start =
        WatchStartData::Read(std::span(messages[0]).subspan(watch_game_data::kDataOffset));
    ASSERT_TRUE(start);
    EXPECT_EQ(std::string(start->m_StageId.begin(), start->m_StageId.end()), "WTCH");
    // Round 1's header.
    send(45, 44, 1);
    frames(4);
    messages = received(3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][OnlineMessageHeader::kTypeOffset], k_EMsgWatchingData_Round);
    EXPECT_EQ(WatchRoundData::Read(std::span(messages[0]).subspan(watch_game_data::kDataOffset))->m_Header.m_Health,
              header.m_Health);
    // A frame outside the round's chunks changes nothing.
    send(46, 44, 9105);
    frames(1);
    EXPECT_TRUE(slot.m_ResendFrames.empty());
    EXPECT_EQ(slot.m_Request, WatchGameSlot::kRequestFrameData);
}

} // namespace
} // namespace application
