#include "app/ui/FadePaneNode.h"

#include "app/core/PauseState.h"

namespace application {

FadePaneNode::Controller& FadePaneNode::Controller::GetInstance()
{
    static Controller* const instance = [] {
        // The Renderer is built first so that it outlives the controller,
        // whose destruction leaves its list.
        Renderer& renderer = Renderer::GetInstance();
        static Controller controller;
        controller.JoinRendererList(renderer, Renderer::kHookFrameStart);
        return &controller;
    }();
    return *instance;
}

void FadePaneNode::Controller::Start(std::int32_t frames, const Values& colour, const Values& target)
{
    if (frames != 0) {
        m_Start = m_Current;
    } else {
        m_Start = target;
        m_Current = target;
    }
    m_Target = target;
    m_Colour = colour;
    m_FramesLeft = frames;
    m_TotalFrames = frames;
}

void FadePaneNode::Controller::Step()
{
    --m_FramesLeft;
    if (m_FramesLeft > 0) {
        if (m_TotalFrames == 0) return;
        const float e = static_cast<float>(m_FramesLeft) / static_cast<float>(m_TotalFrames);
        for (std::size_t i = 0; i < m_Current.size(); ++i) m_Current[i] = m_Target[i] * (1.0f - e) + m_Start[i] * e;
        return;
    }
    // No frame left: the pane rests on the target.
    m_FramesLeft = 0;
    m_Current = m_Target;
    m_Start = m_Target;
    m_TotalFrames = 0;
}

void FadePaneNode::Controller::OnRendererEvent(int code)
{
    if (code == Renderer::kHookFrameStart && !PauseState::Get().IsPaused()) Step();
}

} // namespace application
