#pragma once

#include <array>
#include <cstdint>

#include "app/core/RendererHook.h"

namespace application {

// The full-screen fade pane. The pane node that draws it comes with the UI
// kit; its state lives in the controller, which the main script library
// drives.
class FadePaneNode {
public:
    class Controller;
};

// The fade state: three pane values that the pane hands to its pixel shader
// (the second is the opacity), a colour, and a fade running over a number of
// frames from start values to target values. It steps once per frame at
// frame start (hook code 2) unless the frame is paused. Fades are screen
// state, not battle state. Game thread only.
class FadePaneNode::Controller final : public RendererHook {
public:
    using Values = std::array<float, 3>;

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
    float GetOpacity() const noexcept { return m_Current[1]; }

    Values m_Current{};
    Values m_Start{};
    Values m_Target{};
    Values m_Colour{};
    std::int32_t m_FramesLeft = 0;
    std::int32_t m_TotalFrames = 0;
    // Set by the fades to black or white, cleared by a fade in.
    bool m_FlgFadedOut = false;
};

} // namespace application
