#include "app/battle/GamePause.h"

#include "app/core/Renderer.h"

namespace application {

GamePause& GamePause::GetInstance()
{
    static GamePause instance;
    return instance;
}

void GamePause::Update(int code)
{
    if (code != Renderer::kHookAfterDraw && code != Renderer::kHookCatchUp) return;
    if (!m_FlgPauseRequest) {
        m_FlgPauseReply = false;
        return;
    }
    m_FlgPauseReply = !m_FlgStepRequest;
    m_FlgStepRequest = false;
}

} // namespace application
