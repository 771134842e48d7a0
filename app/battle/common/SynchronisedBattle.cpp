/*
 * Combines the online matching state with the scene mode: a watched game or a replay settles the
 * answer before the room state is consulted.
 */
#include "app/battle/common/SynchronisedBattle.h"

#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"

namespace application {

bool IsSynchronisedBattle()
{
    const OnlineMatching& online = GetOnlineMatching();
    if (online.IsWatchGameStart()) return true;
    if (CoinIndicator::GetInstance().GetSceneMode() == kSceneModeReplay) return true;
    return IsInOnlineRoom(online) && online.IsInGame() && online.IsGameSyncRunning();
}

} // namespace application
