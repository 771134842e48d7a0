#pragma once

namespace application {

// The game's pause as the layers below the battle see it: whether the game
// is paused now, and the step the pause state takes at the frame's
// after-draw and catch-up hooks (the scene manager drives it). The battle's
// pause state installs itself; where it is not linked nothing pauses and a
// step does nothing. Game thread only.
class PauseState {
public:
    virtual ~PauseState() = default;

    virtual bool IsPaused() = 0;
    // One step at a Renderer hook code (kHookAfterDraw or kHookCatchUp).
    virtual void Update(int hookCode) = 0;

    // The installed pause state, else one that never pauses.
    static PauseState& Get();
    // Installs the pause state (the caller keeps it alive).
    static void Install(PauseState* state) noexcept;
};

} // namespace application
