#include "app/battle/GamePause.h"

#include "app/core/Renderer.h"
#include "app/online/OnlineMatching.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "app/ui/GFxValue.h"

namespace application {

GamePause& GamePause::GetInstance()
{
    static GamePause instance;
    return instance;
}

void GamePause::Update(int code)
{
    if (code != Renderer::kHookAfterDraw && code != Renderer::kHookCatchUp) return;
    // A step request made while no pause is requested is dropped.
    const bool stepping = m_FlgStepRequested && m_FlgPauseRequested;
    m_FlgStepRequested = false;
    // Online, the hard pause is refused while the layer sits idle in a room
    // with members: the peer would go on simulating.
    const OnlineMatching& online = GetOnlineMatching();
    m_FlgPauseReply =
        m_FlgPauseRequested && !stepping && (online.IsBusy() || online.GetRoomMemberCount() == 0);
    // While the synchroniser waits for the peer the weak pause stands still,
    // so both machines freeze for the same simulated frames.
    if (IsOnlineSyncWaitFrame(online)) return;
    if (IsWeakPauseDue(m_FlgTrainingPause)) {
        m_FlgWeakPauseReply = true;
        --m_WeakPauseFrameCount;
        m_FlgWeakPauseOffTrigger = false;
        return;
    }
    // Raised only when the count has really run out, not when a hard or
    // training pause merely suspends it.
    m_FlgWeakPauseOffTrigger = m_FlgWeakPauseReply && m_WeakPauseFrameCount == 0;
    m_FlgWeakPauseReply = false;
}

void GamePause::Cancel() noexcept
{
    m_FlgPauseRequested = false;
    m_FlgTrainingPause = false;
    m_FlgWeakPauseReply = IsWeakPauseDue(false);
}

void GamePause::SetSceneAdvanceLock(bool lock)
{
    m_FlgTrainingPause = lock;
    m_FlgWeakPauseReply = IsWeakPauseDue(lock);
    const GFxValue value(lock);
    GFX_dispatcherHook::Broadcast("NodeEventScenePause", &value, 1);
}

} // namespace application
