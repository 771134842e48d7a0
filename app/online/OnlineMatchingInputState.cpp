/*
 * Forwards the input readers' questions to whichever match layer GetOnlineMatching returns at that
 * moment, so nothing is cached here.
 */
#include "app/online/OnlineMatchingInputState.h"

#include "app/online/OnlineMatching.h"

namespace application {

OnlineMatchingInputState& OnlineMatchingInputState::GetInstance()
{
    static OnlineMatchingInputState instance;
    return instance;
}

// The application:: qualifier is needed because this member's name hides the free function.
bool OnlineMatchingInputState::IsInOnlineRoom() const { return application::IsInOnlineRoom(GetOnlineMatching()); }

bool OnlineMatchingInputState::IsGameSyncRunning() const { return GetOnlineMatching().IsGameSyncRunning(); }

bool OnlineMatchingInputState::IsSyncWaitFrame() const { return IsOnlineSyncWaitFrame(GetOnlineMatching()); }

} // namespace application
