#include "app/collision/AgingTimer.h"

#include "app/onlinebase/OnlineMatching.h"

namespace application::collision {

AgingTimer& AgingTimer::GetInstance()
{
    static AgingTimer instance(Renderer::GetInstance());
    return instance;
}

AgingTimer::AgingTimer(Renderer& renderer)
{
    JoinRendererList(renderer, Renderer::kHookAfterDraw);
    JoinRendererList(renderer, Renderer::kHookCatchUp);
}

// Unsigned: the tick wraps, and stamps are compared by their difference.
// A drawn frame in which an online battle waits for its peer simulates
// nothing, so it ages nothing either: the peers wait different frames, and
// their ticks (saved and compared with the battle) must still agree. Nor
// does a frame of an online game whose sync has not begun. A catch-up pass
// always simulates a frame.
void AgingTimer::OnRendererEvent(int code)
{
    if (code == Renderer::kHookAfterDraw && (IsOnlineSyncWaitFrame() || IsOnlineGameAwaitingSync())) return;
    ++m_Tick;
}

} // namespace application::collision
