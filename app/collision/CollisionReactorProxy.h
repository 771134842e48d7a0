#pragma once

#include <cstdint>
#include <vector>
#include "halde/HdArchivePlain.h"

#include "app/collision/CollisionFreshness.h"
#include "app/collision/CollisionResult.h"
#include "halde/HdRefCountable.h"
#include "halde/HdPoint3.h"

namespace application {

class CollisionReactor;

namespace collision {

// The record the collision engine works on for one participant. The engine
// keeps proxies, never reactors: a reactor destroyed mid-frame leaves its
// proxy with an empty back pointer, and every test skips such a participant.
// Shared by the reactor and every list entry of the frame that holds one of
// its rects. Game thread only.
class CollisionReactorProxy final : public halde::HdRefCountable<CollisionReactorProxy, int> {
public:
    // Registration flags (m_RegisterFlags), given with the first rect of a
    // frame.
    enum RegisterFlag : std::uint32_t {
        kRegisterClampX = 0x01,       // x clamped to -789..789 for the frame
        kRegisterRaiseY = 0x02,       // a negative y raised to 0 for the frame
        kRegisterGrabImmune5 = 0x04,  // immune to grab rects of hint code 5
        kRegisterGrabImmune = 0x08,   // immune to grab rects of hint codes 4 and 5
        kRegisterFighter = 0x10,      // the body of a player
        kRegisterMarkHits = 0x20,     // its hits mark the struck side with 0x200
    };

    // Detection modes: which attackers a detection rect reacts to.
    static constexpr int kDetectFighters = 1;
    static constexpr int kDetectNonFighters = 2;

    // A persistent rect that watches one side's attack rects; relative to
    // the participant and mirrored with it.
    struct DetectRect {
        int m_Side = 0;
        float m_Rect[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x, y, w, h
        int m_Tag = 0;
        int m_Mode = kDetectNonFighters;
    };

    explicit CollisionReactorProxy(CollisionReactor* reactor) noexcept : m_Reactor(reactor) {}

    CollisionReactor* GetReactor() const noexcept { return m_Reactor; }
    // Called by the reactor's destructor.
    void ClearReactor() noexcept { m_Reactor = nullptr; }

    // The archive form: the result, then the ten members from
    // m_RegisterFlags to m_FlgAutoguardHack. The count, the back pointer and
    // the detection rects are not archived: a load keeps them.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    CollisionResult m_Result;
    std::uint32_t m_RegisterFlags = 0;
    // Order of registration in this frame (1, 2, ...); 0 not registered. An
    // id that the engine's participants of this frame do not hold (restored
    // from a snapshot taken before a pass) is stale and counts as 0.
    std::uint32_t m_RegisterID = 0;
    std::vector<DetectRect> m_DetectRects;
    CollisionFreshness m_OwnerFreshness;
    CollisionFreshness m_LastHitFreshness;
    // Where the participant stood at its first registration of the frame.
    halde::HdPoint3 m_PreMovePoint;
    // Where the frame's judgement places it.
    halde::HdPoint3 m_Point;
    // Where this frame's hit effect on the participant is shown.
    halde::HdPoint3 m_EffectPosition;
    std::int32_t m_EffectID = 0;
    bool m_FlgXFlip = false;
    bool m_FlgAutoguardHack = false;

private:
    CollisionReactor* m_Reactor;
};

} // namespace collision

} // namespace application

HD_ARCHIVE_PLAIN(application::collision::CollisionReactorProxy)
