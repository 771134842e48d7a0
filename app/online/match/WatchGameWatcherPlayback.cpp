// The watcher's reception checks, which find the first gap of what arrived
// and move the confirmed frame to it, and the answers the playback reads:
// confirmed and last frames, the select scenes' words and whether they
// may play on, the teams and colours of the watched players.

#include <algorithm>
#include <mutex>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/WatchGameSlot.h"
#include "app/online/match/WatchGameWatcher.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallbacks.h"

namespace application {

namespace {

using State = OnlineWatchGameState;

// Frames in one chunk. A chunk's index times this is its first frame, the form in which gaps are
// asked for again and confirmed frames are kept.
constexpr std::int32_t kChunkFrames = watch_game_data::kChunkFrames;
// The checks run at most this often beyond the slot's wait.
constexpr std::int64_t kCheckIntervalMs = 60;
constexpr std::int32_t kPhaseCharaSelectPlaying = 1;
constexpr std::int32_t kPhaseOrderSelectPlaying = 3;
// The highest frame index GetInput accepts: a side holds kFramesPerSide words, counted from 0.
constexpr std::int32_t kLastFrame = ReplayRecord::kFramesPerSide - 1;

bool IsSide(int side) { return side == 0 || side == 1; }

} // namespace

// ----- Slots ---------------------------------------------------------------------------------------------------

WatchGameSlot* WatchGameWatcher::FindSlot(std::int32_t threadNo) const
{
    // Both reception checks call this while they already hold m_ThreadLock, so that lock has to
    // stay one that its owner can take again.
    std::lock_guard lock(m_Layer.m_Watch.m_ThreadLock);
    return m_Layer.m_WatchThreads.FindSlotByThread(threadNo);
}

WatchGameSlot* WatchGameWatcher::FindCurrentSlot() const { return m_Layer.m_WatchThreads.FindWatchedSlot(); }

// ----- Reception checks ----------------------------------------------------------------------------------------

bool WatchGameWatcher::IsCheckDue(WatchGameSlot& slot)
{
    // The slot's wait counts once: with a wait of 40 ms the check runs 100 ms after the last, then
    // the wait is cleared and the next one needs 60 ms. Answering true restarts the interval, so
    // ask once per pass, and only when the check will really run.
    const std::int64_t now = OnlineClock::NowMs();
    if (now - slot.m_LastSendMs < slot.m_WaitMs + kCheckIntervalMs) return false;
    slot.m_LastSendMs = now;
    slot.m_WaitMs = 0;
    return true;
}

std::int32_t WatchGameWatcher::FirstMissingChunk() const
{
    // Both QueueFirstGap and AdvanceConfirmed build on this index. Everything before it has
    // arrived without a hole; chunks after it may have arrived too, but do not count yet.
    const std::bitset<State::kChunkCount>& chunks = State().m_ReceivedChunks;
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        if (!chunks.test(j)) return static_cast<std::int32_t>(j);
    }
    return static_cast<std::int32_t>(chunks.size());
}

// Only the first gap is asked for again, and only once a chunk after it
// has arrived: frames at the end that have not arrived yet are on their
// way.
void WatchGameWatcher::QueueFirstGap(WatchGameSlot& slot)
{
    const std::bitset<State::kChunkCount>& chunks = State().m_ReceivedChunks;
    const auto first = static_cast<std::size_t>(FirstMissingChunk());
    // From the first missing chunk, `end` runs to the next one that has arrived. With chunks 0, 1
    // and 4 here, first is 2 and end is 4, so chunks 2 and 3 are queued. If nothing later has
    // arrived, or nothing is missing, end reaches the size and nothing is queued.
    std::size_t end = first;
    while (end < chunks.size() && !chunks.test(end)) ++end;
    if (end >= chunks.size()) return;
    for (std::size_t j = first; j < end; ++j) {
        const auto frame = static_cast<std::int32_t>(j) * kChunkFrames;
        std::deque<std::int32_t>& resend = slot.m_ResendFrames;
        // A full queue drops the rest of the gap for now. Those chunks are still marked missing,
        // so a later check finds them again.
        if (resend.size() >= WatchGameSlot::kResendCapacity) return;
        // A gap stays open over several checks until its chunks arrive; without this search each
        // check would queue the same frames once more.
        if (std::find(resend.begin(), resend.end(), frame) == resend.end()) resend.push_back(frame);
    }
}

bool WatchGameWatcher::AdvanceConfirmed(std::int32_t& confirmed, std::int32_t last) const
{
    // A `last` of 0 means the end is not known yet, so it neither stops nor limits the confirmed
    // frame. Once a known end is reached, the value stays there whatever the chunk bits say.
    if (last != 0 && confirmed >= last) return false;
    const std::int32_t frame = FirstMissingChunk() * kChunkFrames;
    // This tests for a difference, not for growth: if the chunk bits are cleared before the end is
    // reached, the confirmed frame goes back with them.
    if (frame == confirmed) return false;
    // The final chunk can reach beyond the end of the scene. With last 1000 and the first gap
    // starting after it, the confirmed frame becomes 1000, which is the value the playback
    // compares with the last frame.
    confirmed = last != 0 && frame >= last ? last : frame;
    return true;
}

// The callback lock and the thread lock come first, as in the frame step
// that runs the checks: they take the slot's lock and may queue requests
// under it.
void WatchGameWatcher::UpdateFrameCount(std::int32_t threadNo)
{
    middleware::client::ClientCallbacks::ScopedLock callbacks(m_Layer.m_Client.Callbacks());
    std::lock_guard threads(m_Layer.m_Watch.m_ThreadLock);
    WatchGameSlot* slot = FindSlot(threadNo);
    if (slot == nullptr) return;
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        // The record's lock covers only the null test and is released before the slot's lock is
        // taken.
        std::lock_guard lock(replay.GetRecordMutex());
        if (replay.GetRecord() == nullptr) return;
    }
    // This stands after the slot and record tests because a true answer uses up the interval; a
    // pass that ends at one of them leaves it untouched.
    if (!IsCheckDue(*slot)) return;
    std::lock_guard lock(slot->m_Mutex);
    QueueFirstGap(*slot);
    const std::int32_t round = State().m_RoundIndex;
    // The gap was queued before this test, so missing chunks are still asked for while the round
    // index is out of range. Only the confirmed frame is left alone.
    if (round < 0 || round >= State::kRoundCount) {
        halde::DebugLogPrintf("[Check_Round_Safety] UpdateFrameCount failed. round(%d)\n", round);
        return;
    }
    // A copy: AdvanceConfirmed changes the local value, and nothing reaches the shared state until
    // SetRoundFrames writes it back.
    OnlineWatchGameState::SceneFrames frames = State().GetRoundFrames(round);
    if (!AdvanceConfirmed(frames.m_Confirmed, frames.m_Last)) return;
    State().SetRoundFrames(round, frames);
    // Round 0 at frame 0 has shown nothing yet.
    if (round != 0 || frames.m_Confirmed != 0) MarkWatchStarted("m_flgWatchGameStart true");
}

void WatchGameWatcher::UpdateFrameCount_Select(std::int32_t threadNo)
{
    middleware::client::ClientCallbacks::ScopedLock callbacks(m_Layer.m_Client.Callbacks());
    std::lock_guard threads(m_Layer.m_Watch.m_ThreadLock);
    WatchGameSlot* slot = FindSlot(threadNo);
    if (slot == nullptr) return;
    // The scene is chosen by the watch stage here, while FrameCheck and GetInput choose it by the
    // phase the scripts set.
    const std::int32_t stage = State().GetStage().m_Stage;
    if (stage != State::kStageCharaSelect && stage != State::kStageOrderSelect) {
        halde::DebugLogPrintf("[UpdateFrameCount_Select] return status(%d)\n", stage);
        return;
    }
    if (!IsCheckDue(*slot)) return;
    std::lock_guard lock(slot->m_Mutex);
    QueueFirstGap(*slot);
    const bool chara = stage == State::kStageCharaSelect;
    OnlineWatchGameState::SceneFrames frames = State().GetSelectFrames(chara);
    if (!AdvanceConfirmed(frames.m_Confirmed, frames.m_Last)) return;
    State().SetSelectFrames(chara, frames);
    // Unlike in the later rounds, a confirmed frame of 0 does not start the watch here.
    if (frames.m_Confirmed != 0) MarkWatchStarted("m_flgWatchGameStart true");
}

// ----- What the playback asks ----------------------------------------------------------------------------------

std::int32_t WatchGameWatcher::GetConfirmFrame(int round) const { return State().GetRoundFrames(round).m_Confirmed; }

// Gives 0 while the end of the round is not known, so a caller has to test for 0 before comparing
// frames with it.
std::int32_t WatchGameWatcher::GetLastFrame(int round) const { return State().GetRoundFrames(round).m_Last; }

std::int32_t WatchGameWatcher::GetSelectScenePhase() const { return m_Layer.GetWatchGameSelectScenePhase(); }

// Each call takes at most one pending selection of the side, the lowest position first, and hands
// that member to the battle profile. Several pending selections therefore need several calls.
bool WatchGameWatcher::TeamAppendMember(int side)
{
    if (!IsSide(side)) return false;
    WatchGameSlot* slot = FindCurrentSlot();
    if (slot == nullptr) return false;
    int entry = -1;
    {
        std::lock_guard lock(slot->m_SelectMutex);
        for (int position = 0; position < ReplayRecord::kTeamSize; ++position) {
            // Both sides share one flat list: side 0 fills the first kTeamSize entries, and
            // position 2 of side 1 is entry kTeamSize + 2. The member table is indexed the same
            // way.
            const auto index = static_cast<std::size_t>(side * ReplayRecord::kTeamSize + position);
            if (!slot->m_SelectFlags[index]) continue;
            // Cleared under the lock so that one selection is appended once. It stays cleared even
            // if the member turns out to be empty below.
            slot->m_SelectFlags[index] = false;
            entry = static_cast<int>(index);
            break;
        }
    }
    if (entry < 0) {
        halde::DebugLogPrintf("[DoWatchGame_TeamAppendMember] invalid id(%d).\n", entry);
        return false;
    }
    WatchSelectMember member;
    {
        WatchSelectMemberTable& table = m_Layer.m_WatchSelectMembers;
        // The entry is copied out, so neither the flags' lock nor the table's is held while the
        // battle profile is called.
        std::lock_guard lock(table.m_Mutex);
        member = table.m_Entries[static_cast<std::size_t>(entry)];
    }
    if (member.m_AvatarId == -1) return false;
    halde::DebugLogPrintf("DoWatchGame_TeamAppendMember...[%d] pid(%d)\n", entry, side);
    m_Layer.GetBattleProfile().TeamAppendMember(side, member.m_AvatarId, member.m_ColorVariation,
                                                member.m_ColorDataIndex != 0, member.m_Alternative != 0);
    return true;
}

int WatchGameWatcher::GetTeamMemberAvatarID(int side, int index) const
{
    // Bad arguments give 0, whereas an entry without a member gives -1, so the two answers must
    // not be treated alike.
    if (!IsSide(side) || index < 0 || index >= ReplayRecord::kTeamSize) return 0;
    WatchSelectMemberTable& table = m_Layer.m_WatchSelectMembers;
    std::lock_guard lock(table.m_Mutex);
    const std::int32_t avatar = table.m_Entries[static_cast<std::size_t>(side * ReplayRecord::kTeamSize + index)]
                                    .m_AvatarId;
    if (avatar != -1) {
        halde::DebugLogPrintf("DoWatchGame_GetTeamMemberAvatarID[%d,%d] ret(%d)\n", side, index, avatar);
    }
    return avatar;
}

// The stop flag changes only here; each change is logged once.
bool WatchGameWatcher::FrameCheck(int now, int speed)
{
    std::atomic<bool>& stopped = State().m_FlgFrameCheckStop;
    const std::int32_t phase = GetSelectScenePhase();
    if (phase != kPhaseCharaSelectPlaying && phase != kPhaseOrderSelectPlaying) {
        halde::DebugLogPrintf("[FrameCheck] Play. not SelectScene.\n");
        stopped.store(false, std::memory_order_release);
        return false;
    }
    const OnlineWatchGameState::SceneFrames frames = State().GetSelectFrames(phase == kPhaseCharaSelectPlaying);
    const bool wasStopped = stopped.load(std::memory_order_acquire);
    // With the scene's end known and everything up to it confirmed, there is nothing left to wait
    // for, and playback may run to the end at any speed.
    if (frames.m_Last != 0 && frames.m_Confirmed >= frames.m_Last) {
        if (wasStopped) {
            halde::DebugLogPrintf("[FrameCheck] Play. confirm(%d), last(%d).\n", frames.m_Confirmed, frames.m_Last);
        }
        stopped.store(false, std::memory_order_release);
        return false;
    }
    // Unsigned: playback already past the confirmed frame does not stop.
    const std::uint32_t ahead = static_cast<std::uint32_t>(frames.m_Confirmed) - static_cast<std::uint32_t>(now);
    // Playback stops while the confirmed frame is no more than speed + 1 ahead. With confirmed 100
    // and speed 1, frame 97 is 3 behind and plays on, while frame 98 is 2 behind and stops. At
    // frame 101 the difference wraps to a huge number, so it plays.
    const bool stop = ahead <= static_cast<std::uint32_t>(speed) + 1u;
    if (stop && !wasStopped) {
        halde::DebugLogPrintf("[FrameCheck] Stop. NextFrame Null. confirm(%d), now(%d), speed(%d)\n",
                              frames.m_Confirmed, now, speed);
    } else if (!stop && wasStopped) {
        halde::DebugLogPrintf("[FrameCheck] Play. confirm(%d), now(%d)\n", frames.m_Confirmed, now);
    }
    stopped.store(stop, std::memory_order_release);
    return stop;
}

std::uint32_t WatchGameWatcher::GetInput(int side, int frame) const
{
    // Every refusal in this method answers 0, which a caller cannot tell from a word without
    // input; only the log shows the difference.
    if (!IsSide(side) || frame < 0 || frame > kLastFrame) {
        halde::DebugLogPrintf("[input failed !!!] pid(%d), frame(%d).\n", side, frame);
        return 0;
    }
    OnlineWatchGameState& state = State();
    // Held until the word is read, so that the confirmed frame tested and the word returned are
    // taken under one lock.
    std::lock_guard lock(state.m_SelectSceneMutex);
    const std::int32_t phase = GetSelectScenePhase();
    if (phase != kPhaseCharaSelectPlaying && phase != kPhaseOrderSelectPlaying) {
        halde::DebugLogPrintf("[input failed !!!] pid(%d), frame(%d) phase(%d).\n", side, frame, phase);
        return 0;
    }
    const bool chara = phase == kPhaseCharaSelectPlaying;
    const std::int32_t confirmed = state.GetSelectFrames(chara).m_Confirmed;
    if (frame > confirmed) {
        halde::DebugLogPrintf("[input failed !!!] pid(%d), frame(%d) phase(%d) confirm(%d).\n", side, frame, phase,
                              confirmed);
        return 0;
    }
    const OnlineWatchGameState::SelectWords& words = chara ? *state.m_CharaSelectWords : *state.m_OrderSelectWords;
    return words[static_cast<std::size_t>(side)][static_cast<std::size_t>(frame)];
}

int WatchGameWatcher::GetLiveDelay() const
{
    if (GetSelectScenePhase() != kPhaseCharaSelectPlaying) return 0;
    // Adds the confirmed frames of both select scenes and takes off the frame the profile has
    // played: 300 and 0 confirmed with 240 played gives a delay of 60. The result is kept from
    // going below 0, and phases other than character select answer 0.
    const std::int32_t confirmed = State().GetSelectFrames(true).m_Confirmed + State().GetSelectFrames(false).m_Confirmed;
    return std::max(0, confirmed - m_Layer.GetBattleProfile().m_WatchGameFrame);
}

OnlineTeamEntry WatchGameWatcher::GetTeamEntry(int side, int index) const
{
    if (!IsSide(side) || index < 0 || index >= kOnlineTeamSize) return OnlineTeamEntry{-1, 0, false};
    const SelectData& data = State().m_CharaSelectAdvance.m_Sides[static_cast<std::size_t>(side)];
    // The team is kept packed and is unpacked whole on each call, from the character select
    // advance data rather than from the table TeamAppendMember reads.
    return UnpackTeamEntries(data.m_Team)[static_cast<std::size_t>(index)];
}

CustomizeColor WatchGameWatcher::GetCustomizeColor(int side, int character, int slot) const
{
    // All three indexes are checked before the packed colours are touched; one out of range gives
    // a default CustomizeColor.
    if (!IsSide(side) || character < 0 || character >= GamePlayerData::kCharacterCount || slot < 0 ||
        slot >= GamePlayerData::kColorSlotCount) {
        return {};
    }
    const SelectData& data = State().m_CharaSelectAdvance.m_Sides[static_cast<std::size_t>(side)];
    return UnpackCustomizeColor(data.m_Colors[static_cast<std::size_t>(character)][static_cast<std::size_t>(slot)]);
}

} // namespace application
