#pragma once

#include <cstdint>
#include "halde/HdArchivePlain.h"

#include <boost/serialization/nvp.hpp>

namespace application {

// The one place where the battle's three kinds of stopping are decided: the
// hard pause (the scene stops advancing and the last frame is shown again),
// the training pause (the battle scene stops while menus keep running) and
// the weak pause (a short freeze of the fighters while an attack's
// cinematic holds). Callers set requests; once a frame Update turns them
// into the replies that every per-frame battle routine reads first, so a
// reply computed at the end of one frame governs the next. It joins no hook
// list of its own: the scene manager calls Update with code 4 after every
// drawn frame and with code 13 after every catch-up pass.
//
// The battle routines read the seven fields directly; the main script
// library's pause functions go through the operations below. Battle
// snapshots archive the fields under their names, in declaration order.
// Game thread only.
class GamePause {
public:
    static GamePause& GetInstance();

    // Acts on codes 4 and 13 only.
    void Update(int code);

    // The hard-pause request (the script's CheatPause).
    void SetPauseRequest(bool requested) noexcept { m_FlgPauseRequested = requested; }
    bool IsPauseRequested() const noexcept { return m_FlgPauseRequested; }
    // Lets one frame run out of a requested pause (the script's
    // CheatStepPause); dropped at the next update when no pause is requested.
    void RequestSingleStep() noexcept { m_FlgStepRequested = true; }
    // The reply of the last update: this frame is paused.
    bool IsPaused() const noexcept { return m_FlgPauseReply; }

    // Ends the hard and the training pause; a weak pause with frames left
    // keeps holding unless the hard pause still replies.
    void Cancel() noexcept;
    // Holds or releases the training pause, lets a weak pause give way to
    // it and tells the UI ("NodeEventScenePause" with the lock). Setting the
    // lock it already has leaves the weak pause as it is; releasing it gives
    // back the weak pause's reply and off trigger as the lock found them.
    void SetSceneAdvanceLock(bool lock);

    // A negative count would never run down to 0 and would freeze the
    // fighters for good, so it is stored as 0.
    void SetWeakPauseFrameCount(std::int32_t frames) noexcept { m_WeakPauseFrameCount = frames < 0 ? 0 : frames; }

    bool m_FlgPauseRequested = false;
    // The hard pause holds for the coming frame.
    bool m_FlgPauseReply = false;
    // Advance exactly one frame out of the hard pause.
    bool m_FlgStepRequested = false;
    // The weak pause holds for the coming frame: objects that do not ignore
    // it freeze.
    bool m_FlgWeakPauseReply = false;
    // Set and cleared directly; it acts at once, without a reply.
    bool m_FlgTrainingPause = false;
    // Frames of weak pause still to come.
    std::int32_t m_WeakPauseFrameCount = 0;
    // True for exactly the frame in which a weak pause has just ended.
    bool m_FlgWeakPauseOffTrigger = false;

    // The snapshot form: the seven fields in declaration order, the frame
    // count as an unsigned 32-bit number.
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        archive& make_nvp("m_FlgPauseRequested", m_FlgPauseRequested);
        archive& make_nvp("m_FlgPauseReply", m_FlgPauseReply);
        archive& make_nvp("m_FlgStepRequested", m_FlgStepRequested);
        archive& make_nvp("m_FlgWeakPauseReply", m_FlgWeakPauseReply);
        archive& make_nvp("m_FlgTrainingPause", m_FlgTrainingPause);
        std::uint32_t weakPauseFrames = static_cast<std::uint32_t>(m_WeakPauseFrameCount);
        archive& make_nvp("m_WeakPauseFrameCount", weakPauseFrames);
        // A stored count above the int range would come back negative and
        // freeze the fighters for good: stored as none, as the setter does.
        SetWeakPauseFrameCount(static_cast<std::int32_t>(weakPauseFrames));
        archive& make_nvp("m_FlgWeakPauseOffTrigger", m_FlgWeakPauseOffTrigger);
    }

private:
    // The weak-pause reply when the scene advance lock was taken; only
    // meaningful while the lock is held (the lock's frames simulate
    // nothing), so it is no part of the snapshot form.
    bool m_FlgWeakPauseReplyBeforeLock = false;
    // The off trigger when the lock was taken, likewise.
    bool m_FlgWeakPauseOffTriggerBeforeLock = false;

    // What the weak-pause reply becomes when a pause is lifted or imposed
    // outside Update.
    bool IsWeakPauseDue(bool trainingPause) const noexcept
    {
        return m_WeakPauseFrameCount != 0 && !m_FlgPauseReply && !trainingPause;
    }
};

} // namespace application

HD_ARCHIVE_PLAIN(application::GamePause)
