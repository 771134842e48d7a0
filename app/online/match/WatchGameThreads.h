#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/online/match/OnlineWatchGameSlots.h"

namespace application {

class OnlineMatchingImpl;

// Writes a watch-game line: "[WatchGame: <operation>] <text>".
void WatchGameLog(const char* operation, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The watch game's slots and the thread records that step them: starting
// and stopping a thread, the outer states (RunStart, Run, RunEnd, Idle) and
// the inner ones of its slot (Accept on the host, Connect on the watcher,
// Connected, End), the slot's send queue and channel, the end of all
// watching, and the lobby chat that offers, answers and ends watching
// (types 43, 44 and 55). The state is the match layer's (m_Watch); every
// operation runs under the layer's callback lock.
class WatchGameThreads {
public:
    using ThreadState = OnlineWatchGameSlots::ThreadState;
    // Sees every message a slot takes from its channel before it is
    // dispatched; false drops it (tests take chunks away on their way).
    using ReceiveFilter = std::function<bool(std::int32_t threadNo, std::span<const std::uint8_t> message)>;

    explicit WatchGameThreads(OnlineMatchingImpl& layer) : m_Layer(layer) {}

    // ----- Threads (the caller holds the thread lock) ---------------------------------------------
    // Claims the lowest free thread number and a free slot for member
    // `memberNo` and starts its record in RunStart; 0, or -1 when all seven
    // are taken or the record is busy.
    std::int32_t Start_WatchGameThread(std::int32_t memberNo);
    // Asks the thread serving `memberNo` to end (all of them when only one
    // runs); 0, or -1 when no slot serves the member.
    std::int32_t Stop_WatchGameThread(std::int32_t memberNo);
    // Asks every slot to end; a watcher also tells the watched member
    // (type 55) and leaves watcher mode. Answers 0.
    std::int32_t CancelAllWatchGameThreads();
    // Ends all watch-game work at once and resets every watch-game value,
    // the host's and the watcher's included. Answers 0.
    std::int32_t InitWatchGameData();

    // ----- Per slot --------------------------------------------------------------------------------
    // One step of closing the slot's connection; true once it is reset.
    bool DeferredReset(std::int32_t threadNo);
    // Sends the slot's queued messages on its channel; a refused one stays
    // at the front for the next frame.
    void SendQueuedData_watchGame(std::int32_t threadNo);

    // ----- The frame step ---------------------------------------------------------------------------
    // Step 4: a host that serves watchers stops the threads of members who
    // left the lobby.
    void CheckWatchGameMembers();
    // Step 10: under the thread lock, the state of every record in use, in
    // thread order.
    void StepThreads();

    // ----- Lobby chat ----------------------------------------------------------------------------------
    // 43 on the host: serve watcher `senderNo` (or send it the start data
    // again) and answer with its channel (44).
    void OnMsgNtfWatchingOffer(std::int32_t senderNo);
    // 44 on the watcher: the channel the host gave, 0 refused.
    void OnMsgResWatchingOffer(std::int32_t senderNo, std::int32_t channel);
    // 55 on the host: the watcher left.
    void OnMsgNtfWatchingTerm(std::int32_t senderNo);

    // ----- What the host's and the watcher's work share -------------------------------------------
    // The slot of thread `threadNo` (1 to 7), of the member a slot serves,
    // and the one a watcher watches through; null when none.
    WatchGameSlot* FindSlotByThread(std::int32_t threadNo);
    WatchGameSlot* FindSlotByMember(std::int32_t memberNo);
    WatchGameSlot* FindWatchedSlot();
    // A host request (45, 46, 49 to 52, 55) needs a slot serving its
    // sender: the slot, or null after the handler's "not found" line (once
    // per sender and type).
    WatchGameSlot* FindRequestSlot(const char* handler, std::uint8_t type, std::int32_t senderNo);
    // A watcher's answer (44, 47, 48, 53, 54) is taken only from the
    // watched member while watching; anything else is dropped with one line
    // per sender and type.
    bool IsFromWatchedMember(const char* handler, std::uint8_t type, std::int32_t senderNo);
    // Logs a dropped watch message once per sender (a member number, or a
    // user id on a channel) and type.
    void LogDroppedOnce(std::uint64_t sender, std::uint8_t type, const char* text);
    // The local member watches a match.
    bool IsWatcherMode() const;

    void SetReceiveFilterForTesting(ReceiveFilter filter) { m_ReceiveFilter = std::move(filter); }

private:
    using InnerState = WatchGameSlot::State;

    // Outer states; each answers its next state, none to stay.
    std::optional<ThreadState> RunStart(OnlineWatchGameSlots::ThreadRecord& record);
    std::optional<ThreadState> Run(OnlineWatchGameSlots::ThreadRecord& record);
    std::optional<ThreadState> RunEnd(OnlineWatchGameSlots::ThreadRecord& record);
    // Inner states of the slot of thread `threadNo`.
    std::optional<InnerState> ProcWatchGameThreadAccept(std::int32_t threadNo);
    std::optional<InnerState> ProcWatchGameThreadConnect(std::int32_t threadNo);
    std::optional<InnerState> ProcWatchGameThreadConnected(std::int32_t threadNo);
    std::optional<InnerState> ProcWatchGameThreadEnd(std::int32_t threadNo);
    std::optional<InnerState> StepInner(std::int32_t threadNo, InnerState state);

    // Connected's parts: the slot's channel, then the host's sending.
    void ReceiveOnChannel(std::int32_t threadNo, WatchGameSlot& slot);
    void ServeWatcher(std::int32_t threadNo, WatchGameSlot& slot);
    // Resets what the slot keeps of its connection.
    bool ResetConnection(std::int32_t threadNo, WatchGameSlot& slot);
    bool IsRoomPresent() const;
    std::uint64_t MemberSteamId(std::int32_t memberNo) const;

    OnlineMatchingImpl& m_Layer;
    ReceiveFilter m_ReceiveFilter;
};

} // namespace application
