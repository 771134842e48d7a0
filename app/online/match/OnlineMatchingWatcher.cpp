// The match layer's answers about a watched match: each is the watcher's
// (WatchGameWatcher). The frames, the final round and the watch-game state
// are read by the replay's pacing while it holds the record lock, so they
// take only their own locks, never the callback lock.

#include <cstdio>
#include <mutex>

#include "app/online/match/OnlineMatchingImpl.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

// Reads the host's own record, not the watcher's: the value is one of the kPhase constants, from 0
// (none) to 4 (order select over). It is copied out under the mutex, so the scene may have moved
// on by the time the caller uses it.
std::int32_t OnlineMatchingImpl::GetWatchGameSelectScenePhase() const
{
    // Locking changes the mutex, which is not a mutable member, so a const method has to cast to
    // take it. Nothing else is modified.
    auto& host = const_cast<OnlineWatchGameHostState&>(m_WatchHostState);
    std::lock_guard lock(host.m_Mutex);
    return host.m_SelectScenePhase;
}

bool OnlineMatchingImpl::IsWatchGameNotExist() const
{
    // Unlike the pacing getters, this one takes the callback lock, so it must not be called by a
    // thread that holds a lock ordered after it, such as the slots' thread lock.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Watch.m_Watcher.m_FlgWatchGameNotExist;
}

int OnlineMatchingImpl::GetWatchGameStartBattlePhase() const
{
    return m_Watch.m_Watcher.GetStartBattlePhase();
}

int OnlineMatchingImpl::GetWatchGameConfirmFrame(int round) const { return m_WatchWatcher.GetConfirmFrame(round); }

int OnlineMatchingImpl::GetWatchGameLastFrame(int round) const { return m_WatchWatcher.GetLastFrame(round); }

int OnlineMatchingImpl::GetWatchGameFinalRound() const
{
    // The cast serves only to reach the list's mutex, which must stay held until GetFinalRound has
    // returned.
    auto& replays = const_cast<WatchGameReplayList&>(m_WatchGameReplays);
    std::lock_guard lock(replays.GetMutex());
    return replays.GetFinalRound();
}

int OnlineMatchingImpl::GetWatchGameState() const
{
    return m_Watch.m_Watcher.m_WatchGameState.load(std::memory_order_acquire);
}

bool OnlineMatchingImpl::DoWatchGame_TeamAppendMember(int side)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_WatchWatcher.TeamAppendMember(side);
}

int OnlineMatchingImpl::DoWatchGame_GetTeamMemberAvatarID(int side, int index) const
{
    return m_WatchWatcher.GetTeamMemberAvatarID(side, index);
}

bool OnlineMatchingImpl::DoWatchGameFrameCheck(int frame, int playSpeed)
{
    // No callback lock is taken here, so the check does not wait for a callback that is being
    // handled.
    return m_WatchWatcher.FrameCheck(frame, playSpeed);
}

bool OnlineMatchingImpl::IsWatchGameFrameCheckStop() const
{
    return m_Watch.m_Watcher.m_FlgFrameCheckStop.load(std::memory_order_acquire);
}

bool OnlineMatchingImpl::IsWatchGamePauseOfSelectScene() const
{
    return m_Watch.m_Watcher.m_FlgPauseOfSelectScene.load(std::memory_order_acquire);
}

void OnlineMatchingImpl::SetWatchGamePauseOfSelectScene(bool flag)
{
    // The release store pairs with the acquire load in IsWatchGamePauseOfSelectScene: a thread
    // that sees the new flag also sees what was written before it was set.
    m_Watch.m_Watcher.m_FlgPauseOfSelectScene.store(flag, std::memory_order_release);
}

int OnlineMatchingImpl::GetWatchGamePlaySpeed() const
{
    return m_Watch.m_Watcher.m_PlaySpeed.load(std::memory_order_acquire);
}

void OnlineMatchingImpl::SetWatchGamePlaySpeed(int speed)
{
    // The speed is stored as given, with no range check, and GetWatchGamePlaySpeed returns that
    // same number.
    m_Watch.m_Watcher.m_PlaySpeed.store(speed, std::memory_order_release);
}

std::uint32_t OnlineMatchingImpl::GetWatchGameInput(int side, int frame) const
{
    return m_WatchWatcher.GetInput(side, frame);
}

int OnlineMatchingImpl::GetWatchGameLiveDelay() const { return m_WatchWatcher.GetLiveDelay(); }

OnlineTeamEntry OnlineMatchingImpl::GetWatchGameTeamEntry(int side, int index) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_WatchWatcher.GetTeamEntry(side, index);
}

CustomizeColor OnlineMatchingImpl::GetWatchGameCustomizeColor(int side, int character, int set) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_WatchWatcher.GetCustomizeColor(side, character, set);
}

void OnlineMatchingImpl::SendReqWatchGameData(std::int32_t kind, std::int32_t index)
{
    char text[64];
    // The longest text fits: 21 characters up to the bracket, two numbers of at most 11 each, a
    // comma, a bracket and the terminator make 46 of the 64 bytes.
    std::snprintf(text, sizeof text, "SendReqWatchGameData(%d,%d)", kind, index);
    Trace(text);
    m_WatchWatcher.SendReqWatchGameData(kind, index);
}

} // namespace application
