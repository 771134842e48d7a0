// Watching a lobby match, on an in-process hub:
//
// - HostFrameStepSevenWatchers: the host's whole frame step (the match
//   layer's end-of-frame step, whose watch-game threads step every slot)
//   while it serves seven watchers, each in the middle of a round's frame
//   stream: every step sends each slot's next chunk of twenty frames from
//   the replay record as a 248-byte peer message on the slot's channel. The
//   clock moves 17 ms a step, so every slot is due each time.
// - WatcherReceptionCheck457: a watcher's reception check of a round
//   (UpdateFrameCount) over all 457 chunk flags: every chunk arrived except
//   the one before the last, so the gap search walks the whole table, finds
//   that chunk queued already and the confirmed frame in place. The clock
//   moves past the check's 60 ms each time.
//
// Counter: "ratio_to_frame", the mean time over the 16.67 ms of a frame at
// 60 frames a second. The debug log's default category is off while they
// run (with it on, every send and check formats its lines).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/WatchGameHost.h"
#include "app/online/match/WatchGameReplayList.h"
#include "app/online/match/WatchGameWatcher.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientIdentity.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace {

using namespace application;
using tarn_test::HubFixtureRoom;

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kWatchers = OnlineWatchGameSlots::kSlotCount;
// The host is member 1; member 2 plays against it and members 3 to 9 watch.
constexpr std::int32_t kFirstWatcherNo = 3;
constexpr int kFirstWatcherClient = 2;
constexpr std::int64_t kStepMs = 17;

using Clock = std::chrono::steady_clock;

// The measured part's mean time over the frame's.
void SetRatioToFrame(benchmark::State& state, Clock::duration measured)
{
    const double seconds = std::chrono::duration<double>(measured).count();
    state.counters["ratio_to_frame"] =
        seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) / kFrameSeconds;
}

// A match's record: round 1 holds all 9,120 frames of both sides, which
// the record's counters count, and round 2 is being recorded.
class FullRoundSource final : public WatchGameReplaySource {
public:
    FullRoundSource()
    {
        m_Record.SetFinalRound(1);
        for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
            for (int frame = 0; frame < ReplayRecord::kFramesPerSide; ++frame) {
                m_Record.WriteKeyOperation(0, side, frame,
                                           KeyOperation{static_cast<std::uint32_t>(side * 7 + frame), 1});
            }
        }
    }
    std::mutex& GetRecordMutex() override { return m_Mutex; }
    const ReplayRecord* GetRecord() const override { return &m_Record; }
    std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const override
    {
        return round == 0 ? std::array<std::int32_t, 2>{ReplayRecord::kFramesPerSide, ReplayRecord::kFramesPerSide}
                          : std::array<std::int32_t, 2>{};
    }
    void ClearWatchGameReference() override {}
    std::int32_t GetRecordState() const override { return ReplayFile::kRecordStateRounds; }

private:
    std::mutex m_Mutex;
    ReplayRecord m_Record;
};

HubFixtureRoom::Options HostRoomOptions(FullRoundSource& source)
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = kFirstWatcherClient + kWatchers;
    options.m_Option = HubFixtureRoom::RoomOption(1, options.m_MemberCount);
    options.m_ReplaySource = &source;
    return options;
}

// Slot k - 1 serves member k + 2 on thread k from the start of round 1's
// frame stream.
void StartStreams(OnlineMatchingImpl& layer)
{
    OnlineWatchGameSlots& watch = layer.WatchForTesting();
    std::lock_guard threadLock(watch.m_ThreadLock);
    std::int32_t replayIndex = 0;
    {
        std::lock_guard lock(layer.WatchGameReplaysForTesting().GetMutex());
        replayIndex = layer.WatchGameReplaysForTesting().GetIndexNow();
    }
    for (int k = 1; k <= kWatchers; ++k) {
        WatchGameSlot& slot = watch.m_Slots[static_cast<std::size_t>(k - 1)];
        std::lock_guard slotLock(slot.m_Mutex);
        slot.m_ThreadNo = k;
        slot.m_MemberNo = kFirstWatcherNo + k - 1;
        slot.m_Channel = k + OnlineWatchGameSlots::kChannelOffset;
        slot.m_State = WatchGameSlot::State::Connected;
        slot.m_ReplayIndex = replayIndex;
        slot.m_Request = WatchGameSlot::kRequestFrameData;
        slot.m_RequestedRound = 1;
        slot.m_FrameValue = WatchGameHost::kStreamStartFrame;
        slot.m_NextFrame = 0;
        slot.m_FlgPhaseSent = true;
        watch.m_ThreadRecords[static_cast<std::size_t>(k - 1)] = {slot.m_MemberNo,
                                                                  OnlineWatchGameSlots::ThreadState::Run, k, false};
    }
    watch.m_ThreadCount = kWatchers;
    watch.m_CurrentThreadNo = kWatchers;
}

// A slot whose stream reached the round's end starts it again.
void RestartFinishedStreams(OnlineMatchingImpl& layer)
{
    for (WatchGameSlot& slot : layer.WatchForTesting().m_Slots) {
        std::lock_guard lock(slot.m_Mutex);
        if (slot.m_FrameValue > 0) continue;
        slot.m_FrameValue = WatchGameHost::kStreamStartFrame;
        slot.m_NextFrame = 0;
    }
}

// The debug log's default category is off while it lives.
class QuietLog {
public:
    QuietLog() : m_Mask(halde::HdDebuggerLog::GetInstance().GetMask())
    {
        halde::HdDebuggerLog::GetInstance().SetMask(m_Mask & ~halde::kLogCategoryDefault);
    }
    ~QuietLog() { halde::HdDebuggerLog::GetInstance().SetMask(m_Mask); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    std::uint32_t m_Mask;
};

void HostFrameStepSevenWatchers(benchmark::State& state)
{
    QuietLog quiet;
    FullRoundSource source;
    HubFixtureRoom room(HostRoomOptions(source));
    for (int k = 0; k < kFirstWatcherClient + kWatchers; ++k) room.ClientAt(k).Init();
    room.EnterLayer();
    tarn_test::ManualOnlineClock clock(&room.Hub());
    clock.AdvanceMs(100000);
    OnlineMatchingImpl& layer = room.Layer();
    StartStreams(layer);
    // The first data opens each watcher's session with the host; they take
    // it, and what arrives is taken away between the measured steps.
    clock.AdvanceMs(kStepMs);
    layer.OnRendererEvent(Renderer::kHookEndOfFrame);
    room.Pump();
    for (int k = 0; k < kWatchers; ++k) {
        room.ClientAt(kFirstWatcherClient + k)
            .NetworkingMessages()
            .AcceptSessionWithUser(middleware::client::NetworkingIdentity::FromSteamId(room.Id(0)));
    }
    std::int64_t chunks = 0;
    std::array<std::unique_ptr<middleware::client::PeerMessage>, 64> taken;
    Clock::duration measured{};
    for (auto _ : state) {
        clock.AdvanceMs(kStepMs);
        const Clock::time_point start = Clock::now();
        layer.OnRendererEvent(Renderer::kHookEndOfFrame);
        measured += Clock::now() - start;
        state.PauseTiming();
        room.Pump();
        for (int k = 0; k < kWatchers; ++k) {
            chunks += room.ClientAt(kFirstWatcherClient + k)
                          .NetworkingMessages()
                          .ReceiveMessagesOnChannel(k + 1 + OnlineWatchGameSlots::kChannelOffset, taken.data(),
                                                    static_cast<int>(taken.size()));
        }
        RestartFinishedStreams(layer);
        state.ResumeTiming();
    }
    SetRatioToFrame(state, measured);
    state.counters["chunks_per_step"] =
        static_cast<double>(chunks) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(HostFrameStepSevenWatchers)->Unit(benchmark::kMicrosecond);

HubFixtureRoom::Options WatcherRoomOptions()
{
    HubFixtureRoom::Options options;
    options.m_MemberCount = 4;
    options.m_LocalIndex = 0;
    return options;
}

void WatcherReceptionCheck457(benchmark::State& state)
{
    QuietLog quiet;
    constexpr std::int32_t kHostMemberNo = 3;
    HubFixtureRoom room(WatcherRoomOptions());
    for (int k = 0; k < 4; ++k) room.ClientAt(k).Init();
    room.EnterLayer();
    tarn_test::ManualOnlineClock clock(&room.Hub());
    clock.AdvanceMs(100000);
    OnlineMatchingImpl& layer = room.Layer();
    ReplayFile::GetInstance().FinalizeReplay();
    {
        middleware::client::ClientCallbacks::ScopedLock lock(room.LocalClient().Callbacks());
        layer.MembersForTesting().m_MatchList.m_MatchIdList[0] = {kHostMemberNo, 4};
    }
    layer.DoReq_LobbyMember_WatchingOffer(kHostMemberNo);
    layer.OnRendererEvent(Renderer::kHookEndOfFrame);
    ReplayFile::GetInstance().InitRecord();
    OnlineWatchGameSlots& watch = layer.WatchForTesting();
    std::int32_t threadNo = 0;
    {
        std::lock_guard lock(watch.m_ThreadLock);
        threadNo = watch.m_CurrentThreadNo;
    }
    // Round 1's frames: every chunk but the one before the last.
    watch.m_Watcher.SetStage(OnlineWatchGameState::kStageFrames);
    watch.m_Watcher.m_ReceivedChunks.set();
    watch.m_Watcher.m_ReceivedChunks.reset(OnlineWatchGameState::kChunkCount - 2);
    WatchGameWatcher& watcher = layer.WatcherForTesting();
    Clock::duration measured{};
    for (auto _ : state) {
        clock.AdvanceMs(61);
        middleware::client::ClientCallbacks::ScopedLock lock(room.LocalClient().Callbacks());
        const Clock::time_point start = Clock::now();
        watcher.UpdateFrameCount(threadNo);
        measured += Clock::now() - start;
    }
    SetRatioToFrame(state, measured);
    state.counters["confirmed"] = layer.GetWatchGameConfirmFrame(0);
    ReplayFile::GetInstance().FinalizeReplay();
}
BENCHMARK(WatcherReceptionCheck457)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
