#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/core/RendererHook.h"
#include "app/scene/SceneNode.h"
#include "app/script/LuaStack.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The full-screen fade pane: a node that the scene configuration places
// where the pane is drawn, and one controller for the program's life that
// holds the fade and steps it once per frame. The main script library's
// fades drive the controller; the node draws its current values with the
// draw method "fade_pane", whose shaders decide the pane's look.
//
//   SceneConfig.fade_scene = SceneConfig.DeclScene{ SceneConfig.FadePaneNode{},
//                                                   resident = true, after_render = true }
class FadePaneNode final : public SceneNode {
public:
    class Controller;
    class Draw;

    static constexpr const char* kTypeName = "FadePaneNode";
    static constexpr const char* kDrawMethodName = "fade_pane";
    // The pane covers what the scenes draw onto the frame, which they do at
    // priorities up to this one: it takes the last bucket of the frame's
    // layer.
    static constexpr std::int32_t kDrawPriority = 15;

    FadePaneNode();
    ~FadePaneNode() override;

    // The node type's factory; the pane takes no parameters.
    static std::unique_ptr<SceneNode> Create(LuaStack& stack);
    // Registers the node type "FadePaneNode".
    static void RegisterNodeType();

    // Nothing to load.
    void Load(FilePollableSet& loads) override;
    // Makes a new draw (its quad, the "fade_pane" method and texture) in
    // place of the previous one.
    void Setup(halde::HdDevice* device) override;
    bool IsLoading() override;
    // Queues the draw at the back of its bucket; a draw without method (no
    // "fade_pane" declaration) is not queued.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;

    // Null before the first Setup.
    Draw* GetDraw() const noexcept { return m_Draw.Get(); }

private:
    halde::HdRefCountablePtr<Draw> m_Draw;
};

// The fade state: three pane values (kind, opacity and one the pane does not
// draw; kind 0 fades through black, 1 through white; opacity 1 covers the
// screen), a colour, and a fade running over a number of frames from start
// values to target values. The program starts behind an opaque black pane.
// It steps once per frame at frame start (hook code 2) unless the frame is
// paused. Fades are screen state, not battle state. Game thread only.
class FadePaneNode::Controller final : public RendererHook {
public:
    using Values = std::array<float, 3>;
    static constexpr std::size_t kKind = 0;
    static constexpr std::size_t kOpacity = 1;
    static constexpr Values kStartValues = {0.0f, 1.0f, 0.0f};

    // Built on first use; joins the program Renderer's frame-start list.
    static Controller& GetInstance();

    Controller() = default;

    // Starts a fade over frames frames towards target in that colour; with 0
    // frames the pane takes the target at once.
    void Start(std::int32_t frames, const Values& colour, const Values& target);
    // One frame of the running fade.
    void Step();

    void OnRendererEvent(int code) override;

    // Zero exactly when no fade is running.
    std::int32_t GetTotalFrames() const noexcept { return m_TotalFrames; }
    float GetKind() const noexcept { return m_Current[kKind]; }
    float GetOpacity() const noexcept { return m_Current[kOpacity]; }

    Values m_Current = kStartValues;
    Values m_Start = kStartValues;
    Values m_Target = kStartValues;
    Values m_Colour{};
    std::int32_t m_FramesLeft = 0;
    std::int32_t m_TotalFrames = 0;
    // Set by the fades to black or white, cleared by a fade in.
    bool m_FlgFadedOut = false;
};

} // namespace application
