// The operations through which the battle and the scripts hand the host of
// a watched lobby match what its watchers are served; the work is the
// host's (WatchGameHost.cpp).

#include "app/online/match/OnlineMatchingImpl.h"

#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

bool OnlineMatchingImpl::DoWatchGameSendTerm(int finalRound)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_WatchHost.DoWatchGameSendTerm(finalRound);
}

void OnlineMatchingImpl::SetWatchGamePhase(int phase) { m_WatchHost.SetWatchGamePhase(phase); }

void OnlineMatchingImpl::DoPushWatchGameFrames(int side, std::uint32_t inputWord)
{
    m_WatchHost.DoPushWatchGameFrames(side, inputWord);
}

int OnlineMatchingImpl::DoPopWatchGameFrames(int side, int count)
{
    return m_WatchHost.DoPopWatchGameFrames(side, count);
}

bool OnlineMatchingImpl::DoPushWatchGame_SelectMember(int side, int avatarId, int color, bool colorDataIndex,
                                                      bool alternativeColor)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_WatchHost.DoPushWatchGame_SelectMember(side, avatarId, color, colorDataIndex ? 1 : 0,
                                                    alternativeColor ? 1 : 0);
}

} // namespace application
