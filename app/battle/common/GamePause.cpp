#include "app/battle/common/GamePause.h"

#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/core/PauseState.h"
#include "app/core/Renderer.h"
#include "app/onlinebase/OnlineMatching.h"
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
    // Only a change of the lock moves the weak pause: a watched match's
    // script releases the lock at every frame it plays, and a release of a
    // lock not held must not cut the running weak pause's last frame (its
    // reply still stands with the count run out) nor lose its off trigger,
    // or the battle would no longer be the one its players simulated.
    // A lock held over frames in which the battle stands still (a watched
    // match waiting for its data) gives the weak pause back as it found it:
    // the reply of its last frame, whose count has already run out, comes
    // back with the release, and the off trigger follows a frame later.
    if (lock != m_FlgTrainingPause) {
        m_FlgTrainingPause = lock;
        if (lock) {
            m_FlgWeakPauseReplyBeforeLock = m_FlgWeakPauseReply;
            m_FlgWeakPauseOffTriggerBeforeLock = m_FlgWeakPauseOffTrigger;
            m_FlgWeakPauseReply = false;
        } else {
            m_FlgWeakPauseReply = IsWeakPauseDue(false) || (m_FlgWeakPauseReplyBeforeLock && !m_FlgPauseReply);
            // The held frames' updates cleared the trigger of a weak pause
            // that had just run out; the frame played next still ends it.
            m_FlgWeakPauseOffTrigger = m_FlgWeakPauseOffTrigger || m_FlgWeakPauseOffTriggerBeforeLock;
            m_FlgWeakPauseReplyBeforeLock = false;
            m_FlgWeakPauseOffTriggerBeforeLock = false;
        }
    }
    const GFxValue value(lock);
    GFX_dispatcherHook::Broadcast("NodeEventScenePause", &value, 1);
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();

// The scene manager, the fade pane and the coin indicator see the pause
// through PauseState.
class GamePauseState final : public PauseState {
public:
    bool IsPaused() override { return GamePause::GetInstance().IsPaused(); }
    void Update(int hookCode) override { GamePause::GetInstance().Update(hookCode); }
};

bool InstallPauseState()
{
    static GamePauseState s_State;
    PauseState::Install(&s_State);
    return true;
}

[[maybe_unused]] const bool g_FlgPauseStateInstalled = InstallPauseState();
} // namespace

} // namespace application
