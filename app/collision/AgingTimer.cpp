#include "app/collision/AgingTimer.h"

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
void AgingTimer::OnRendererEvent(int) { ++m_Tick; }

} // namespace application::collision
