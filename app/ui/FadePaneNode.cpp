/*
 * Splits a full-screen fade between a scene node, which only supplies a draw, and one controller,
 * which holds the fade's values. Start sets the two ends and the length, the Renderer's
 * frame-start event steps the values unless the game is paused, and the draw built in Setup and
 * queued by SubmitDraws reads them when it executes. Every node shows the same fade, so running
 * Setup again does not restart it.
 */
#include "app/ui/FadePaneNode.h"

#include "app/core/PauseState.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/ui/FadePaneNodeDraw.h"
#include "halde/HdDebuggerLog.h"

namespace application {

FadePaneNode::FadePaneNode() = default;

FadePaneNode::~FadePaneNode() = default;

std::unique_ptr<SceneNode> FadePaneNode::Create(LuaStack& /*stack*/) { return std::make_unique<FadePaneNode>(); }

void FadePaneNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &FadePaneNode::Create); }

void FadePaneNode::Load(FilePollableSet& /*loads*/) {}

void FadePaneNode::Setup(halde::HdDevice* device)
{
    DrawMethodPtr method;
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    if (const DrawMethodDeclaration* declaration = methods.FindDeclaration(kDrawMethodName)) {
        method = methods.GetOrCreate(kDrawMethodName, *declaration);
        // Declared, yet its shaders did not load or compile: say why no fade
        // shows.
        if (!method) {
            halde::DebugLogPrintf("> FadePaneNode: draw method %s has no shaders: nothing is drawn\n",
                                  kDrawMethodName);
        }
    }
    m_Draw = halde::MakeRefCounted<Draw>(
        std::move(method), NamedRTFactory::GetInstance().GetTexture(kDrawMethodName, Draw::kSamplerWord), device);
}

bool FadePaneNode::IsLoading() { return false; }

void FadePaneNode::SubmitDraws(DrawOrderTable& table)
{
    if (m_Draw) table.Add(SceneDrawPtr(m_Draw.Get()), kDrawPriority, false);
}

void FadePaneNode::Update() {}

// ---------------------------------------------------------------------------

FadePaneNode::Controller& FadePaneNode::Controller::GetInstance()
{
    static Controller* const instance = [] {
        // The Renderer is built first so that it outlives the controller,
        // whose destruction leaves its list.
        Renderer& renderer = Renderer::GetInstance();
        // The initialiser of a function-local static runs once, so the controller joins the list a
        // single time however often GetInstance is called.
        static Controller controller;
        controller.JoinRendererList(renderer, Renderer::kHookFrameStart);
        return &controller;
    }();
    return *instance;
}

void FadePaneNode::Controller::Start(std::int32_t frames, const Values& colour, const Values& target)
{
    // Starting from the current values lets a fade that interrupts another go on from what is on
    // screen. The colour is not blended: it changes at once.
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
    // An idle pane passes here too: 0 becomes -1 and is set back to 0 below, which also copies the
    // target over m_Current again.
    --m_FramesLeft;
    if (m_FramesLeft > 0) {
        if (m_TotalFrames == 0) return;
        // e is the share of the start value still left. Over 4 frames from opacity 1 to 0, the
        // steps give 0.75, 0.5 and 0.25, and the fourth lands exactly on the target below.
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
