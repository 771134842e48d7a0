#pragma once

namespace application {

// The game's pause state as far as the scene graph needs it: the pause
// request and single-step request of the scripts and debug keys, turned once
// a frame into the frame's reply. While the reply is set the scene manager
// neither updates scenes nor clears the draw-order table, so a paused game
// shows its last frame again. It joins no hook list of its own: the scene
// manager forwards hook codes 4 (after drawing) and 13 (catch-up pass).
// Weak pauses, the training pause and the online match's say come with the
// battle. Game thread only.
class GamePause {
public:
    static GamePause& GetInstance();

    // Acts on codes 4 and 13 only: the frame is paused while a pause is
    // requested, except that a pending single-step request lets one frame
    // run and is consumed.
    void Update(int code);

    void SetPauseRequest(bool requested) noexcept { m_FlgPauseRequest = requested; }
    bool IsPauseRequested() const noexcept { return m_FlgPauseRequest; }
    void RequestSingleStep() noexcept { m_FlgStepRequest = true; }
    // The reply of the last update: this frame is paused.
    bool IsPaused() const noexcept { return m_FlgPauseReply; }

private:
    bool m_FlgPauseRequest = false;
    bool m_FlgPauseReply = false;
    bool m_FlgStepRequest = false;
};

} // namespace application
