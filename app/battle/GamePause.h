#pragma once

#include <cstdint>

namespace application {

// The one place where the battle's three kinds of stopping are decided: the
// hard pause (the scene stops advancing and the last frame is shown again),
// the training pause (the battle scene stops while menus keep running) and
// the weak pause (a short freeze of the fighters while an attack's
// cinematic holds). Callers set requests; once a frame Update turns them
// into the replies that every per-frame battle routine reads first, so a
// reply computed at the end of one frame governs the next. It joins no hook
// list of its own: the scene manager calls Update with code 4 after every
// drawn frame and with code 13 after every catch-up pass. The main script
// library and the battle read and write the seven fields directly; battle
// snapshots archive them under their names, in this order. Game thread only.
class GamePause {
public:
    static GamePause& GetInstance();

    // Acts on codes 4 and 13 only.
    void Update(int code);

    void SetPauseRequest(bool requested) noexcept { m_FlgPauseRequested = requested; }
    bool IsPauseRequested() const noexcept { return m_FlgPauseRequested; }
    void RequestSingleStep() noexcept { m_FlgStepRequested = true; }
    // The reply of the last update: this frame is paused.
    bool IsPaused() const noexcept { return m_FlgPauseReply; }

    bool m_FlgPauseRequested = false;
    bool m_FlgPauseReply = false;
    // Advance exactly one frame out of the hard pause.
    bool m_FlgStepRequested = false;
    // Objects that do not ignore the weak pause freeze while it is set.
    bool m_FlgWeakPauseReply = false;
    // Set and cleared directly; it acts at once, without a reply.
    bool m_FlgTrainingPause = false;
    // Frames of weak pause still to come.
    std::int32_t m_WeakPauseFrameCount = 0;
    // True for exactly the frame in which a weak pause has just ended.
    bool m_FlgWeakPauseOffTrigger = false;
};

} // namespace application
