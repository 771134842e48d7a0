#include "app/battle/GamePause.h"

#include "app/core/Renderer.h"
#include "app/online/OnlineMatching.h"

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
    // Online, the hard pause is refused while the program sits in a room
    // with members; offline there is no room, so the request holds.
    m_FlgPauseReply = m_FlgPauseRequested && !stepping && !IsInOnlineRoom();
    // While the synchroniser waits for the peer the weak pause stands still,
    // so both machines freeze for the same simulated frames.
    if (IsOnlineSyncWaitFrame()) return;
    if (m_WeakPauseFrameCount != 0 && !m_FlgPauseReply && !m_FlgTrainingPause) {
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

} // namespace application
