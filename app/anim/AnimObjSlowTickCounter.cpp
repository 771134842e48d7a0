#include "app/anim/AnimObjSlowTickCounter.h"

#include "app/anim/AnimEnvironment.h"
#include "app/onlinebase/OnlineMatching.h"

namespace application {

AnimObj::AllInstanceSlowTickCounter& AnimObj::AllInstanceSlowTickCounter::GetInstance()
{
    static AllInstanceSlowTickCounter* const instance = [] {
        // The Renderer is built first so that it outlives the counter, whose
        // destruction leaves its lists.
        Renderer& renderer = Renderer::GetInstance();
        static AllInstanceSlowTickCounter counter;
        counter.JoinRendererList(renderer, Renderer::kHookAfterDraw);
        counter.JoinRendererList(renderer, Renderer::kHookCatchUp);
        return &counter;
    }();
    return *instance;
}

void AnimObj::AllInstanceSlowTickCounter::OnRendererEvent(int code)
{
    if (code != Renderer::kHookAfterDraw && code != Renderer::kHookCatchUp) return;
    // Nor while the scene advance lock holds the battle (a watched match
    // waiting for its data): a slow motion would run out on frames in which
    // nothing moved.
    AnimEnvironment& environment = AnimEnvironment::Get();
    if (environment.IsPauseReplied() || environment.IsTrainingPaused() || IsOnlineSyncWaitFrame()) return;
    if (m_RemainingFrames != 0) {
        --m_RemainingFrames;
        m_Accumulator = (m_Accumulator & 0xFFFFu) + static_cast<std::uint32_t>(m_Step);
    } else {
        m_Accumulator = kTickBit;
        m_Step = 0;
    }
}

} // namespace application
