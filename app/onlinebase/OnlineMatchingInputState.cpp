/*
 * Each query goes to whatever layer GetOnlineMatching returns at that moment. Nothing is cached
 * here, so a swapped layer answers from the next call on.
 */
#include "app/onlinebase/OnlineMatchingInputState.h"

#include "app/onlinebase/OnlineMatching.h"

namespace application {

OnlineMatchingInputState& OnlineMatchingInputState::GetInstance()
{
    static OnlineMatchingInputState instance;
    return instance;
}

// The namespace qualifier is needed: inside the class, the member of the same name hides the free
// function.
bool OnlineMatchingInputState::IsInOnlineRoom() const { return application::IsInOnlineRoom(GetOnlineMatching()); }

bool OnlineMatchingInputState::IsGameSyncRunning() const { return GetOnlineMatching().IsGameSyncRunning(); }

bool OnlineMatchingInputState::IsSyncWaitFrame() const { return IsOnlineSyncWaitFrame(GetOnlineMatching()); }

bool OnlineMatchingInputState::IsWatchInputBlocked() const { return GetOnlineMatching().IsWatchGameFrameCheckStop(); }

std::uint32_t OnlineMatchingInputState::GetWatchGameInput(int player, int frame)
{
    return GetOnlineMatching().GetWatchGameInput(player, frame);
}

} // namespace application
