// The watch game's thread records and slots: their states, their channel,
// their end and the lobby chat that starts and ends them.

#include "app/online/match/WatchGameThreads.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

using Slots = OnlineWatchGameSlots;
using ThreadRecord = OnlineWatchGameSlots::ThreadRecord;

// Runs watching as a set of small state machines: a "thread" here is a record that StepThreads
// advances in its caller's thread, not one of the operating system. A record pairs with a slot
// through the thread number; the record holds the outer state, the slot the inner state, channel
// and send queue. Lobby chat claims or flags slots, and the steps do the work: receive, serve or
// count frames, then send what is queued. Stopping merely sets a flag that later steps act on,
// while InitWatchGameData wipes slots and records on the spot. Functions here take the thread lock
// again while holding it, so it must be recursive.
constexpr std::int32_t kWatchingAccepted = 1;

// Thread numbers start at 1 because 0 marks a free slot.
bool IsThreadNo(std::int32_t threadNo) { return threadNo >= 1 && threadNo <= Slots::kSlotCount; }

// Channel 0, the value for "refused" and for "none yet", lies outside this range.
bool IsChannel(std::int32_t channel)
{
    return channel >= Slots::kFirstChannel && channel <= Slots::kLastChannel;
}

} // namespace

// Text beyond 255 characters is cut off by the buffer size given to vsnprintf, so a long line
// loses its end but never overruns the buffer.
void WatchGameLog(const char* operation, const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    halde::DebugLogPrintf("[WatchGame: %s] %s\n", operation, text);
}

// ----- Lookups --------------------------------------------------------------------------------------------

WatchGameSlot* WatchGameThreads::FindSlotByThread(std::int32_t threadNo)
{
    // Free slots carry number 0, so without this test a lookup for thread 0 would answer the first
    // free slot as if it were in use.
    if (!IsThreadNo(threadNo)) return nullptr;
    for (WatchGameSlot& slot : m_Layer.m_Watch.m_Slots) {
        if (slot.m_ThreadNo == threadNo) return &slot;
    }
    return nullptr;
}

// A slot counts as serving a member only while it has a thread number, so a member number left in
// a free slot finds nothing.
WatchGameSlot* WatchGameThreads::FindSlotByMember(std::int32_t memberNo)
{
    if (memberNo == 0) return nullptr;
    for (WatchGameSlot& slot : m_Layer.m_Watch.m_Slots) {
        if (slot.m_ThreadNo != 0 && slot.m_MemberNo == memberNo) return &slot;
    }
    return nullptr;
}

// The current thread number is the one Start_WatchGameThread claimed last. It is 0 after
// InitWatchGameData, and the lookup then answers null.
WatchGameSlot* WatchGameThreads::FindWatchedSlot()
{
    std::lock_guard lock(m_Layer.m_Watch.m_ThreadLock);
    return FindSlotByThread(m_Layer.m_Watch.m_CurrentThreadNo);
}

// The lock is held for the lookup alone and released before the line is logged. A caller that goes
// on to change thread state takes the lock again, as OnMsgNtfWatchingTerm does.
WatchGameSlot* WatchGameThreads::FindRequestSlot(const char* handler, std::uint8_t type, std::int32_t senderNo)
{
    WatchGameSlot* slot = nullptr;
    {
        std::lock_guard lock(m_Layer.m_Watch.m_ThreadLock);
        slot = FindSlotByMember(senderNo);
    }
    if (slot == nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "[%s] not found. memberId = %d", handler, senderNo);
        LogDroppedOnce(static_cast<std::uint64_t>(senderNo), type, text);
    }
    return slot;
}

bool WatchGameThreads::IsFromWatchedMember(const char* handler, std::uint8_t type, std::int32_t senderNo)
{
    const std::int32_t watched = m_Layer.m_LobbyState.m_WatchedMemberNo;
    // The test for 0 keeps a sender numbered 0 from matching while no member is being watched.
    if (IsWatcherMode() && watched != 0 && senderNo == watched) return true;
    char text[96];
    std::snprintf(text, sizeof text, "[%s] not the watched member. memberId = %d", handler, senderNo);
    LogDroppedOnce(static_cast<std::uint64_t>(senderNo), type, text);
    return false;
}

// The key is the pair of sender and type: a second message of type 43 from the same sender stays
// silent, but one of type 44 is logged once more. InitWatchGameData clears the list, after which
// the same pair can be logged again.
void WatchGameThreads::LogDroppedOnce(std::uint64_t sender, std::uint8_t type, const char* text)
{
    auto& logged = m_Layer.m_Watch.m_LoggedSenders;
    const std::pair<std::uint64_t, std::uint8_t> key{sender, type};
    if (std::find(logged.begin(), logged.end(), key) != logged.end()) return;
    logged.push_back(key);
    halde::DebugLogPrintf("%s\n", text);
}

bool WatchGameThreads::IsWatcherMode() const { return m_Layer.m_Watch.m_Watcher.m_FlgWatching; }

// A member count of 0 stands for a room that is gone. Accept, Connect and Connected test this
// first and move to End; End itself does not test it, so a slot is still closed down after the
// room has vanished.
bool WatchGameThreads::IsRoomPresent() const { return m_Layer.m_Room.m_RoomMemberCount != 0; }

// Member numbers start at 1 and the table at 0, so member 1 is read from entry 0. A number outside
// the table gives 0 instead of reading past it.
std::uint64_t WatchGameThreads::MemberSteamId(std::int32_t memberNo) const
{
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return 0;
    return m_Layer.m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
}

// ----- Starting and stopping -----------------------------------------------------------------------------

std::int32_t WatchGameThreads::Start_WatchGameThread(std::int32_t memberNo)
{
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    WatchGameLog("Start_WatchGameThread", "MemberLobbyID(%d).", memberNo);
    // The lowest number no slot carries: the scan starts again after each
    // number found taken.
    std::int32_t threadNo = 1;
    // With slots carrying 1, 2 and 4, the scan finds 1 and 2 taken and stops at 3. When every
    // number is taken it stops at kSlotCount + 1, which the check below refuses.
    for (bool taken = true; taken;) {
        taken = std::any_of(watch.m_Slots.begin(), watch.m_Slots.end(),
                            [threadNo](const WatchGameSlot& slot) { return slot.m_ThreadNo == threadNo; });
        if (taken) ++threadNo;
    }
    // Used for the log lines alone. The count itself goes up in RunStart, on a later step, so this
    // is the number the new thread is expected to have.
    const std::int32_t nth = watch.m_ThreadCount + 1;
    if (threadNo > Slots::kSlotCount) {
        WatchGameLog("Start_WatchGameThread", "WatchGameThread %d Number failed(%d).", nth, threadNo);
        return -1;
    }
    // A busy record is refused before a slot is claimed, so no slot is left
    // with a number that no thread steps.
    ThreadRecord& record = watch.m_ThreadRecords[static_cast<std::size_t>(threadNo - 1)];
    if (record.m_MemberNo != 0) {
        WatchGameLog("Start_WatchGameThread", "WatchGameThread %d Id failed(%d).", nth, threadNo);
        return -1;
    }
    // The result needs no test against end(): slots carry distinct numbers up to kSlotCount, so
    // when one of those numbers is unused, at least one slot still carries 0.
    const auto free = std::find_if(watch.m_Slots.begin(), watch.m_Slots.end(),
                                   [](const WatchGameSlot& slot) { return slot.m_ThreadNo == 0; });
    free->m_ThreadNo = threadNo;
    free->m_MemberNo = memberNo;
    WatchGameLog("Start_WatchGameThread", "WatchGameThread %d thread(%d) oskIndex(%d)", nth, free->m_ThreadNo,
                 free->m_SessionIndex);
    // OnMsgNtfWatchingOffer derives the channel from this number right after the start, and on the
    // watcher OnMsgResWatchingOffer uses it to find the slot that gets the channel.
    watch.m_CurrentThreadNo = threadNo;
    // A member number other than 0 is what marks the record as in use: StepThreads skips records
    // with 0, and a further start refuses a record that has one.
    record.m_MemberNo = memberNo;
    record.m_State = ThreadState::RunStart;
    record.m_ThreadNo = threadNo;
    record.m_FlgCancelHandled = false;
    return 0;
}

std::int32_t WatchGameThreads::Stop_WatchGameThread(std::int32_t memberNo)
{
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    WatchGameLog("Stop_WatchGameThread", "MemberLobbyID(%d).", memberNo);
    WatchGameLog("Stop_WatchGameThread", "count = %d.", watch.m_ThreadCount);
    // Ending the last thread means ending all watching, so this goes through the full cancel,
    // which also forgets the watched member and the final round and, on a watcher, tells the
    // watched member.
    if (watch.m_ThreadCount == 1) {
        CancelAllWatchGameThreads();
        return 0;
    }
    if (watch.m_ThreadCount == 0) return 0;
    WatchGameSlot* slot = FindSlotByMember(memberNo);
    if (slot == nullptr) {
        WatchGameLog("Stop_WatchGameThread", "pData NULL failed. memberID(%d)", memberNo);
        return -1;
    }
    if (slot->m_ThreadNo > Slots::kSlotCount) {
        WatchGameLog("Stop_WatchGameThread", "thread(%d) failed.", slot->m_ThreadNo);
        return -1;
    }
    // The flag is written under the slot state lock because Run reads it under that lock. Nothing
    // is torn down here: Run sees the flag on its next step and sends the slot to End.
    std::lock_guard stateLock(watch.m_SlotStateLock);
    slot->m_FlgCancel = true;
    return 0;
}

// Raises the flags and clears the shared lobby values, but frees no slot; the slots stay claimed
// until their records have passed through End and RunEnd. With no running thread it returns before
// touching anything, which is why InitWatchGameData clears the same values again itself.
std::int32_t WatchGameThreads::CancelAllWatchGameThreads()
{
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    if (watch.m_ThreadCount == 0) return 0;
    {
        // Held just for the loop, so the chat message below is not sent under the slot state lock.
        std::lock_guard stateLock(watch.m_SlotStateLock);
        for (WatchGameSlot& slot : watch.m_Slots) {
            if (slot.m_ThreadNo != 0) slot.m_FlgCancel = true;
        }
    }
    OnlineLobbyChatState& lobby = m_Layer.m_LobbyState;
    if (IsWatcherMode()) {
        watch.m_Watcher.SetStage(OnlineWatchGameState::kStageNone);
        // The message must go out before m_WatchedMemberNo is cleared further down, since that
        // number is its address.
        m_Layer.SendLobbyChatToMember(k_EMsgWatchingTerm, lobby.m_WatchedMemberNo);
        watch.m_Watcher.m_FlgWatching = false;
        const std::int32_t own = m_Layer.m_Members.m_LocalMemberNo;
        // The current pair is dropped only when the local member is neither of its two players. A
        // player's own pairing stays in place when watching ends.
        if (lobby.m_CurrentPair.m_First != own && lobby.m_CurrentPair.m_Second != own) {
            lobby.m_CurrentPair = LobbyMatchList::Pair{};
        }
    }
    lobby.m_WatchedMemberNo = 0;
    std::lock_guard replayLock(m_Layer.m_WatchGameReplays.GetMutex());
    // Final round 0 means "none yet" to ServeWatcher, so no last-round message goes out for the
    // match that was being watched.
    m_Layer.m_WatchGameReplays.SetFinalRound(0);
    return 0;
}

// Works at once and not over several steps, so it can pull a slot away from a step that is under
// way: a chat handler run by the callback pump in Connected may call it. Code that runs after the
// pump must look its slot up again by thread number and accept null.
std::int32_t WatchGameThreads::InitWatchGameData()
{
    Slots& watch = m_Layer.m_Watch;
    WatchGameLog("InitWatchGameData", "InitWatchGameData");
    std::lock_guard lock(watch.m_ThreadLock);
    // Comes first because a watcher's closing message still needs the watched member and the
    // watcher flag, both of which are cleared below.
    CancelAllWatchGameThreads();
    OnlineLobbyChatState& lobby = m_Layer.m_LobbyState;
    lobby.m_WatchingOfferAnswer = OnlineLobbyChatState::kWatchingNone;
    OnlineWatchGameState& watcher = watch.m_Watcher;
    watcher.m_FlgWatching = false;
    m_Layer.m_flgWatchGameRequested.store(false, std::memory_order_release);
    m_Layer.m_flgWatchGameStart.store(false, std::memory_order_release);
    watcher.m_FlgWatchGameNotExist = false;
    lobby.m_FlgNotifCancel = false;
    lobby.m_FlgWatcherNoticeSent = false;
    lobby.m_WatchedMemberNo = 0;
    watcher.m_WatchedP1 = 0;
    watcher.m_WatchedP2 = 0;
    watcher.m_RoundFrames.fill(OnlineWatchGameState::SceneFrames{});
    watcher.m_CharaSelectFrames = OnlineWatchGameState::SceneFrames{};
    watcher.m_OrderSelectFrames = OnlineWatchGameState::SceneFrames{};
    watcher.m_RoundIndex = 0;
    watcher.m_FlgRecvComplete = false;
    watcher.m_LastResendMs = 0;
    watcher.ClearReceivedArea();
    {
        WatchGameReplayList& replays = m_Layer.m_WatchGameReplays;
        // Final round, entries and current index change under one hold of the replay lock, so code
        // that takes this lock never sees an emptied list with an old index.
        std::lock_guard replayLock(replays.GetMutex());
        replays.SetFinalRound(0);
        replays.GetEntries().clear();
        replays.SetIndexNow(0);
    }
    watcher.SetStage(OnlineWatchGameState::kStageNone);
    watcher.SetStartBattlePhase(OnlineWatchGameState::kPhaseNone);
    // The host's and the watcher's own state: select scenes, buffers, play
    // speed and the select-member table.
    m_Layer.m_WatchHost.Reset();
    m_Layer.m_WatchWatcher.Reset();
    {
        std::lock_guard stateLock(watch.m_SlotStateLock);
        for (WatchGameSlot& slot : watch.m_Slots) slot.Reset();
    }
    // Emptied records have member number 0, so StepThreads passes over them and RunEnd never runs
    // for them. That is why the thread count is set to 0 by hand on the next line.
    for (ThreadRecord& record : watch.m_ThreadRecords) record = ThreadRecord{};
    watch.m_ThreadCount = 0;
    watch.m_CurrentThreadNo = 0;
    watch.m_LoggedSenders.clear();
    return 0;
}

// ----- The frame step ---------------------------------------------------------------------------------------

void WatchGameThreads::CheckWatchGameMembers()
{
    // Applies to a host that has accepted at least one watcher since the last reset. A watcher's
    // own slot stands for the member it watches and is not checked here.
    if (IsWatcherMode() || m_Layer.m_LobbyState.m_WatchingOfferAnswer != kWatchingAccepted) return;
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    for (WatchGameSlot& slot : watch.m_Slots) {
        if (slot.m_ThreadNo == 0) continue;
        {
            // A slot already asked to end is not stopped again each frame.
            std::lock_guard stateLock(watch.m_SlotStateLock);
            if (slot.m_FlgCancel) continue;
        }
        // A number above the table or an entry without a valid user id both count as "gone" and
        // fall through to the stop; a member who is still present goes on to the next slot.
        const std::int32_t memberNo = slot.m_MemberNo;
        if (memberNo > OnlineMatchingMemberTable::kSlotCount) {
            WatchGameLog("CheckWatchGameMemberExist", "ret false. memberID(%d)", memberNo);
        } else if (!middleware::client::IsValidUserId(MemberSteamId(memberNo))) {
            WatchGameLog("CheckWatchGameMemberExist", "ret false. not found memberID(%d)", memberNo);
        } else {
            continue;
        }
        WatchGameLog("UpdateStatus", "not MemberExist thread(%d)", slot.m_ThreadNo);
        // The slot state lock of the block above has been released by now, and
        // Stop_WatchGameThread takes it itself. This call only raises the cancel flag; the slot is
        // freed some steps later.
        Stop_WatchGameThread(memberNo);
    }
}

// A record advances by one outer state per call. On a host, the first step after a start runs
// RunStart, the second runs Accept, and the third is the first to read the channel in Connected.
void WatchGameThreads::StepThreads()
{
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    for (ThreadRecord& record : watch.m_ThreadRecords) {
        if (record.m_MemberNo == 0) continue;
        std::optional<ThreadState> next;
        switch (record.m_State) {
        case ThreadState::RunStart: next = RunStart(record); break;
        case ThreadState::Run: next = Run(record); break;
        case ThreadState::RunEnd: next = RunEnd(record); break;
        case ThreadState::Idle: break;
        }
        // When a reset wiped the record during its own step, this still writes a state into it.
        // That does no harm: its member number is 0, so it is skipped until Start_WatchGameThread
        // sets RunStart again.
        if (next) record.m_State = *next;
    }
}

// ----- Outer states -----------------------------------------------------------------------------------------

std::optional<WatchGameThreads::ThreadState> WatchGameThreads::RunStart(ThreadRecord& record)
{
    const std::int32_t threadNo = record.m_ThreadNo;
    WatchGameSlot* slot = FindSlotByThread(threadNo);
    if (slot == nullptr) return ThreadState::RunEnd;
    {
        std::lock_guard slotLock(slot->m_Mutex);
        slot->ClearRequest();
    }
    slot->m_FlgLastRoundSent = false;
    slot->m_FlgPhaseSent = false;
    {
        std::lock_guard selectLock(slot->m_SelectMutex);
        slot->m_SelectFlags.fill(false);
    }
    slot->m_LastSendMs = 0;
    slot->m_WaitMs = 0;
    // The role is decided once, here: a watcher begins with Connect and a host with Accept. Both
    // lead to Connected, but Accept also sets the steady request that makes ServeWatcher send.
    slot->m_State = IsWatcherMode() ? InnerState::Connect : InnerState::Accept;
    Slots& watch = m_Layer.m_Watch;
    {
        std::lock_guard stateLock(watch.m_SlotStateLock);
        // The flag is still set from the end of the slot's previous thread, as RunEnd leaves it
        // alone. If it stayed, Run would send the new thread to End on its first step.
        slot->m_FlgCancel = false;
    }
    WatchGameLog("WatchGameThread", "Thread Run Start. thread(%d)", threadNo);
    ++watch.m_ThreadCount;
    WatchGameLog("WatchGameThread", "WatchGameThreadCountChange UP(%d).", watch.m_ThreadCount);
    return ThreadState::Run;
}

// Performs one inner state, sends the queue, then looks at the cancel flag. After a cancel the end
// takes several steps: this one sets End, the next closes the connection and sets None if nothing
// is left to wait for, the one after answers RunEnd, and a further one frees the slot.
std::optional<WatchGameThreads::ThreadState> WatchGameThreads::Run(ThreadRecord& record)
{
    // Kept in a local because a reset during the step sets the record's own number back to its
    // default, and the lookup after the step needs the original.
    const std::int32_t threadNo = record.m_ThreadNo;
    WatchGameSlot* slot = FindSlotByThread(threadNo);
    if (slot == nullptr || slot->m_State == InnerState::None) return ThreadState::RunEnd;
    if (const std::optional<InnerState> next = StepInner(threadNo, slot->m_State)) {
        // The state may have ended all watching meanwhile.
        slot = FindSlotByThread(threadNo);
        if (slot == nullptr) return ThreadState::RunEnd;
        slot->m_State = *next;
    }
    // Sending comes after the inner state and before the cancel check, so messages already queued
    // get one more chance to leave in the step that notices the cancel.
    if (!slot->m_SendQueue.Empty()) SendQueuedData_watchGame(threadNo);
    // The cancel flag stays set until the next RunStart. Without this mark, End would be written
    // over None on each step and the thread would never finish.
    if (!record.m_FlgCancelHandled) {
        std::lock_guard stateLock(m_Layer.m_Watch.m_SlotStateLock);
        if (slot->m_FlgCancel) {
            WatchGameLog("WatchGameThread", "ThreadCancel. thread(%d)", threadNo);
            slot->m_State = InnerState::End;
            record.m_FlgCancelHandled = true;
        }
    }
    return std::nullopt;
}

// Frees both halves of the pair: the slot by its thread number, the record by its member number.
// Start_WatchGameThread tests both, so clearing just one would leave the thread number unusable.
std::optional<WatchGameThreads::ThreadState> WatchGameThreads::RunEnd(ThreadRecord& record)
{
    Slots& watch = m_Layer.m_Watch;
    const std::int32_t threadNo = record.m_ThreadNo;
    if (WatchGameSlot* slot = FindSlotByThread(threadNo)) {
        WatchGameLog("WatchGameThread", "_threadIndex = 0 (%d == %d)", slot->m_ThreadNo, threadNo);
        slot->m_ThreadNo = 0;
        slot->m_MemberNo = 0;
    }
    // A record whose RunStart found no slot was never counted.
    if (watch.m_ThreadCount > 0) --watch.m_ThreadCount;
    WatchGameLog("WatchGameThread", "WatchGameThreadCountChange DOWN(%d).", watch.m_ThreadCount);
    WatchGameLog("WatchGameThread", "Thread Run End. thread(%d)", threadNo);
    record.m_MemberNo = 0;
    record.m_ThreadNo = 0;
    record.m_FlgCancelHandled = false;
    WatchGameLog("WatchGameThread", "Thread Run Num(%d).", watch.m_ThreadCount);
    return ThreadState::Idle;
}

// ----- Inner states -----------------------------------------------------------------------------------------

std::optional<WatchGameThreads::InnerState> WatchGameThreads::StepInner(std::int32_t threadNo, InnerState state)
{
    switch (state) {
    case InnerState::Accept: return ProcWatchGameThreadAccept(threadNo);
    case InnerState::Connect: return ProcWatchGameThreadConnect(threadNo);
    case InnerState::Connected: return ProcWatchGameThreadConnected(threadNo);
    case InnerState::End: return ProcWatchGameThreadEnd(threadNo);
    case InnerState::None: break;
    }
    // An empty answer means "stay in this state"; it differs from InnerState::None, which Run
    // takes as the end of the thread.
    return std::nullopt;
}

std::optional<WatchGameThreads::InnerState> WatchGameThreads::ProcWatchGameThreadAccept(std::int32_t threadNo)
{
    if (!IsRoomPresent()) {
        WatchGameLog("ProcWatchGameThreadAccept", "room destroy detected. threadNumber(%d)", threadNo);
        return InnerState::End;
    }
    WatchGameSlot* slot = FindSlotByThread(threadNo);
    if (slot == nullptr) return InnerState::End;
    WatchGameLog("ProcWatchGameThreadAccept", "->ProcWatchGameThreadConnected thread(%d)", threadNo);
    std::lock_guard slotLock(slot->m_Mutex);
    // ServeWatcher sends watch data only while the request is above kRequestNone, and RunStart has
    // just cleared it, so this is what sets the sending going.
    slot->m_Request = WatchGameSlot::kRequestSteady;
    return InnerState::Connected;
}

// Waits for nothing: the slot goes on to Connected even when the host's answer has not arrived.
// Until OnMsgResWatchingOffer stores a channel, receiving and sending on the slot return at once.
std::optional<WatchGameThreads::InnerState> WatchGameThreads::ProcWatchGameThreadConnect(std::int32_t threadNo)
{
    if (!IsRoomPresent()) {
        WatchGameLog("ProcWatchGameThreadConnect", "room destroy detected. thread(%d)", threadNo);
        return InnerState::End;
    }
    WatchGameLog("ProcWatchGameThreadConnect", "->ProcWatchGameThreadConnected thread(%d)", threadNo);
    return InnerState::Connected;
}

std::optional<WatchGameThreads::InnerState> WatchGameThreads::ProcWatchGameThreadConnected(std::int32_t threadNo)
{
    if (!IsRoomPresent()) {
        WatchGameLog("ProcWatchGameThreadConnected", "room destroy detected. thread(%d)", threadNo);
        return InnerState::End;
    }
    WatchGameSlot* slot = FindSlotByThread(threadNo);
    if (slot == nullptr) return InnerState::End;
    // Messages from the channel are handled before the pump and before the frame counts or the
    // serving, so those work with what arrived up to this step.
    ReceiveOnChannel(threadNo, *slot);
    // The pump runs the client's handlers here, under the callback lock the
    // frame step holds, so it never overlaps the network thread's pump.
    middleware::client::Client& client = m_Layer.m_Client;
    if (client.IsRunning()) client.RunCallbacks();
    // The pump may have ended all watching.
    slot = FindSlotByThread(threadNo);
    if (slot == nullptr) return InnerState::End;
    if (IsWatcherMode()) {
        // The two select scenes have their own frame count; any other stage, kStageNone included,
        // takes the ordinary one.
        const std::int32_t stage = m_Layer.m_Watch.m_Watcher.GetStage().m_Stage;
        if (stage == OnlineWatchGameState::kStageCharaSelect || stage == OnlineWatchGameState::kStageOrderSelect) {
            m_Layer.m_WatchWatcher.UpdateFrameCount_Select(threadNo);
        } else {
            m_Layer.m_WatchWatcher.UpdateFrameCount(threadNo);
        }
    } else {
        ServeWatcher(threadNo, *slot);
    }
    return std::nullopt;
}

void WatchGameThreads::ServeWatcher(std::int32_t threadNo, WatchGameSlot& slot)
{
    std::int32_t request = WatchGameSlot::kRequestNone;
    {
        // The request is copied under the slot's mutex, and the mutex is released before the data
        // are sent, so the sending does not run with it held.
        std::lock_guard slotLock(slot.m_Mutex);
        request = slot.m_Request;
    }
    if (request > WatchGameSlot::kRequestNone) m_Layer.m_WatchHost.SendWatchGameData(threadNo);
    // The slot is looked up again because the sending may have changed the slots; the reference
    // passed in is not used after this point.
    WatchGameSlot* served = FindSlotByThread(threadNo);
    if (served == nullptr || served->m_FlgLastRoundSent) return;
    std::int32_t finalRound = 0;
    {
        // The final round is read under the replay lock, which is released before the chat message
        // goes out.
        std::lock_guard replayLock(m_Layer.m_WatchGameReplays.GetMutex());
        finalRound = m_Layer.m_WatchGameReplays.GetFinalRound();
    }
    if (finalRound == 0) return;
    m_Layer.SendLobbyChatToMember(k_EMsgWatching_LastRound, served->m_MemberNo, {}, finalRound);
    WatchGameLog("ProcWatchGameThreadConnected", "LastRound(%d) Send , member(%d)", finalRound, served->m_MemberNo);
    // Makes the message go out once per watcher. RunStart and ResetConnection clear the mark, so
    // the next member served through this slot is told as well.
    served->m_FlgLastRoundSent = true;
}

void WatchGameThreads::ReceiveOnChannel(std::int32_t threadNo, WatchGameSlot& slot)
{
    const std::int32_t channel = slot.m_Channel;
    // A slot without an agreed channel holds 0 and has nothing to read.
    if (channel <= Slots::kChannelOffset) return;
    std::array<std::unique_ptr<middleware::client::PeerMessage>, Slots::kMessagesPerFrame> messages;
    // Takes at most kMessagesPerFrame messages in one step; what is left on the channel waits for
    // the next.
    const int count = m_Layer.m_Client.NetworkingMessages().ReceiveMessagesOnChannel(channel, messages.data(),
                                                                                      Slots::kMessagesPerFrame);
    // The handler is given the slot's position in the array, counted from 0, and not its thread
    // number. The two can differ, since a start pairs the lowest free number with the first free
    // slot.
    const int slotKey = static_cast<int>(&slot - m_Layer.m_Watch.m_Slots.data());
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<middleware::client::PeerMessage> message = std::move(messages[static_cast<std::size_t>(i)]);
        if (message == nullptr) continue;
        const auto size = static_cast<std::size_t>(message->GetSize());
        // A message too short to hold a type byte is given type 0, so the byte is never read past
        // the end of the data.
        const std::uint8_t type =
            size > OnlineMessageHeader::kTypeOffset ? message->m_Data[OnlineMessageHeader::kTypeOffset] : 0;
        // Only the slot's member speaks on its channel.
        const std::uint64_t sender = message->m_Sender.m_SteamId;
        if (sender != MemberSteamId(slot.m_MemberNo)) {
            char text[128];
            std::snprintf(text, sizeof text, "[ProcWatchGameThreadConnected] channel %d: type %d not from member(%d)",
                          channel, type, slot.m_MemberNo);
            LogDroppedOnce(sender, type, text);
            continue;
        }
        // Must stay ahead of the copy: it is what keeps an oversized message from running past the
        // receive buffer.
        if (size > kPeerMessageMaxSize) {
            WatchGameLog("ProcWatchGameThreadConnected", "type %d, %zu bytes refused: above 7168", type, size);
            continue;
        }
        std::copy_n(message->m_Data.begin(), size, m_Layer.m_Watch.m_ReceiveBuffer.begin());
        // The message is given back before the handler runs, as the bytes are now in the receive
        // buffer. That buffer is shared by all slots and overwritten by the next message, so the
        // span is good for this turn of the loop only.
        message.reset();
        const std::span<const std::uint8_t> bytes(m_Layer.m_Watch.m_ReceiveBuffer.data(), size);
        // An unset filter lets everything through; it is tested first because calling an empty
        // std::function throws.
        if (m_ReceiveFilter && !m_ReceiveFilter(threadNo, bytes)) continue;
        m_Layer.OnWatcherRecvData(slotKey, bytes.data(), static_cast<std::int32_t>(size));
    }
}

std::optional<WatchGameThreads::InnerState> WatchGameThreads::ProcWatchGameThreadEnd(std::int32_t threadNo)
{
    // Staying in End repeats the call on the next step, so a session that needs several steps to
    // close holds the slot until it is done.
    if (!DeferredReset(threadNo)) return std::nullopt;
    WatchGameLog("ProcWatchGameThreadEnd", "ThreadEnd finished. thread(%d)", threadNo);
    // No inner state: Run ends the thread on its next step.
    return InnerState::None;
}

// ----- The slot's connection and queue ------------------------------------------------------------------------

bool WatchGameThreads::DeferredReset(std::int32_t threadNo)
{
    WatchGameSlot* slot = FindSlotByThread(threadNo);
    if (slot == nullptr) {
        WatchGameLog("DeferredReset", "WatchGameConnectData null. thread(%d)", threadNo);
        return true;
    }
    // The slots keep no socket of their own: their data travel as peer
    // messages. The spectator session's context is still walked down, by
    // the state it is in now.
    TitleGgpoMatch& session = m_Layer.GetWatcherSession(slot->m_SessionIndex);
    OskContext& stack = m_Layer.m_Stack != nullptr ? *m_Layer.m_Stack : OskContext::GetInstance();
    const OskMatchImpl* context = OskMatchImpl::GetWatcher(stack, slot->m_SessionIndex);
    // The state of the watcher context wins when there is one; without it, the session's own state
    // decides.
    switch (context != nullptr ? context->GetMainState() : session.GetMainState()) {
    case OSK_MATCH_NSS_NONE:
    case OSK_MATCH_NSS_TERM: return ResetConnection(threadNo, *slot);
    case OSK_MATCH_NSS_CLOSE:
        session.Term();
        WatchGameLog("ResetInternal", "osk term. thread(%d)", threadNo);
        return false;
    case OSK_MATCH_NSS_ERROR:
        // A failed session is not waited for: it is closed and the slot reset in the same call, so
        // an error cannot hold the thread in End.
        session.OskClose();
        WatchGameLog("ResetInternal", "osk error. thread(%d)", threadNo);
        return ResetConnection(threadNo, *slot);
    default:
        session.OskClose();
        WatchGameLog("ResetInternal", "osk close. thread(%d)", threadNo);
        return false;
    }
}

// Its answer is always true, so that DeferredReset can pass it straight on as "finished".
bool WatchGameThreads::ResetConnection(std::int32_t threadNo, WatchGameSlot& slot)
{
    WatchGameLog("ResetInternal", "WatchGameConnectData Reset. thread(%d)", threadNo);
    // With channel 0 the slot neither receives nor sends any more, even if it is stepped again
    // before RunEnd frees it.
    slot.m_Channel = 0;
    slot.m_ReplayIndex = 0;
    // What was queued for this watcher must not reach the next one that
    // reuses the slot, and its memory goes back.
    slot.m_SendQueue.Release();
    {
        std::lock_guard slotLock(slot.m_Mutex);
        slot.m_ResendFrames.clear();
        slot.ClearRequest();
    }
    slot.m_FlgLastRoundSent = false;
    slot.m_FlgPhaseSent = false;
    return true;
}

// Sends strictly from the front, so messages leave in the order they were queued. Each turn
// removes the front message or returns, so the loop ends.
void WatchGameThreads::SendQueuedData_watchGame(std::int32_t threadNo)
{
    WatchGameSlot* slot = FindSlotByThread(threadNo);
    // Without its watch channel the slot has nowhere to send yet.
    if (slot == nullptr || !IsChannel(slot->m_Channel)) return;
    middleware::client::Client& client = m_Layer.m_Client;
    const auto& members = m_Layer.m_Members.m_MemberIds;
    while (!slot->m_SendQueue.Empty()) {
        const PeerSendQueue::Record& record = slot->m_SendQueue.Front();
        // A message for someone no longer in the member table is dropped, since it would otherwise
        // block those behind it. The valid-id test comes first so that an invalid target cannot
        // match an unused table entry.
        const bool member = middleware::client::IsValidUserId(record.m_Target) &&
                            std::find(members.begin(), members.end(), record.m_Target) != members.end();
        if (!member) {
            slot->m_SendQueue.PopFront();
            continue;
        }
        // While the relay network is not ready, nothing is taken off the queue; the whole of it
        // waits for a later step.
        if (client.NetworkingUtils().GetRelayNetworkStatus() !=
            middleware::client::ClientNetworkingUtils::kAvailabilityCurrent) {
            return;
        }
        const int result = client.NetworkingMessages().SendMessageToUser(
            middleware::client::NetworkingIdentity::FromSteamId(record.m_Target), record.m_Message.data(),
            record.m_Length, middleware::client::ClientNetworkingMessages::kSendFlagsReliableNoNagle,
            slot->m_Channel);
        if (result != middleware::client::ClientNetworkingMessages::kResultOk) {
            WatchGameLog("SendQueuedData_watchGame",
                         "SteamNetworkingMessages SendQueuedData_watchGame Invalid Send len=%d",
                         static_cast<int>(record.m_Length));
            return;
        }
        // The message is removed only after the send, because the record is a reference into the
        // queue and its data are needed until then.
        slot->m_SendQueue.PopFront();
    }
}

// ----- Lobby chat --------------------------------------------------------------------------------------------

void WatchGameThreads::OnMsgNtfWatchingOffer(std::int32_t senderNo)
{
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    // A repeated offer claims no second slot and gets no new channel answer. It asks for the start
    // data again, which ServeWatcher picks up through the request on its next step.
    if (WatchGameSlot* served = FindSlotByMember(senderNo)) {
        {
            std::lock_guard slotLock(served->m_Mutex);
            served->m_Request = WatchGameSlot::kRequestStartData;
        }
        WatchGameLog("OnMsgNtfWatchingOffer", "WatchingOffer ReSend(%d)", senderNo);
        return;
    }
    // A member that watches a match itself serves nobody: its threads
    // stand for the match it watches.
    std::int32_t channel = 0;
    if (IsWatcherMode()) {
        WatchGameLog("OnMsgNtfWatchingOffer", "watching itself, refused(%d)", senderNo);
    } else {
        // Cleared so that a failed start leaves 0, for which the lookup below finds no slot. With
        // the old number still there, a refused offer would set the channel of the last watcher's
        // slot to 0 and cut that watcher off.
        watch.m_CurrentThreadNo = 0;
        if (Start_WatchGameThread(senderNo) == 0) channel = watch.m_CurrentThreadNo + Slots::kChannelOffset;
        if (WatchGameSlot* slot = FindSlotByThread(watch.m_CurrentThreadNo)) {
            slot->m_Channel = channel;
            WatchGameReplayList& replays = m_Layer.m_WatchGameReplays;
            std::lock_guard replayLock(replays.GetMutex());
            // The new watcher begins at the replay that is current now, so earlier entries in the
            // list are not its starting point.
            slot->m_ReplayIndex = replays.GetIndexNow();
            WatchGameLog("OnMsgNtfWatchingOffer", "m_WatchGameReplayIndexNow(%d)", slot->m_ReplayIndex);
        }
        // With every slot taken the watcher is refused (channel 0) at once.
        if (channel != 0) m_Layer.m_LobbyState.m_WatchingOfferAnswer = kWatchingAccepted;
    }
    // An answer goes out on each path that reaches this line: the new channel after a successful
    // start, or 0 when the local member is watching or no thread could be started.
    m_Layer.SendLobbyChatToMember(k_EMsgLobbyWatchingOfferRes, senderNo, {}, channel);
}

// A refusal, or an answer that finds no slot, resets all watch state and not just the slot, so the
// watcher is back where it was before it asked.
void WatchGameThreads::OnMsgResWatchingOffer(std::int32_t senderNo, std::int32_t channel)
{
    constexpr const char* kHandler = "OnMsgResWatchingOffer";
    if (!IsFromWatchedMember(kHandler, k_EMsgLobbyWatchingOfferRes, senderNo)) return;
    // A channel outside 3 to 9 carries nothing: it is taken as a refusal.
    if (channel == 0 || !IsChannel(channel)) {
        WatchGameLog(kHandler, "(%d) failed InitWatchGameData", channel);
        InitWatchGameData();
        return;
    }
    Slots& watch = m_Layer.m_Watch;
    std::lock_guard lock(watch.m_ThreadLock);
    WatchGameSlot* slot = FindSlotByThread(watch.m_CurrentThreadNo);
    if (slot == nullptr) {
        WatchGameLog(kHandler, "pData(%d) null InitWatchGameData", watch.m_CurrentThreadNo);
        InitWatchGameData();
        return;
    }
    // From here on the slot can receive and send: ReceiveOnChannel and SendQueuedData_watchGame
    // both wait for this value.
    slot->m_Channel = channel;
    m_Layer.m_LobbyState.m_WatchingOfferAnswer = kWatchingAccepted;
}

void WatchGameThreads::OnMsgNtfWatchingTerm(std::int32_t senderNo)
{
    constexpr const char* kHandler = "OnMsgNtfWatchingTerm";
    // Used as a check that the sender is being served; the slot itself is not kept, because
    // Stop_WatchGameThread finds it again under the lock taken below. Without the check, a message
    // from a member who is not served would end the last remaining thread, as that path does not
    // look at the member number.
    if (FindRequestSlot(kHandler, k_EMsgWatchingTerm, senderNo) == nullptr) return;
    WatchGameLog(kHandler, "Stop_WatchGameThread(%d).", senderNo);
    std::lock_guard lock(m_Layer.m_Watch.m_ThreadLock);
    const std::int32_t result = Stop_WatchGameThread(senderNo);
    if (result != 0) WatchGameLog(kHandler, "Stop_WatchGameThread(%d) failed. ret = %d", senderNo, result);
}

} // namespace application
