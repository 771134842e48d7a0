#pragma once

#include "app/collision/CollisionReactorProxy.h"
#include "app/collision/CollisionResult.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"
#include "halde/HdArchivePlain.h"

namespace application {

// Anything that owns collision rects and wants to hear what happened to them
// (a fighter's body hook, a projectile's controller). It registers its rects
// with the CollisionEngine every frame; the engine works on its proxy.
class CollisionReactor {
public:
    CollisionReactor();
    // Clears the proxy's back pointer: the frame's lists may still hold it.
    virtual ~CollisionReactor();
    CollisionReactor(const CollisionReactor&) = delete;
    CollisionReactor& operator=(const CollisionReactor&) = delete;

    // Once per frame for every participant that registered a rect, after
    // all tests.
    virtual void OnCollision(const CollisionResult& result) = 0;
    virtual halde::HdVector3 GetPosition() = 0;
    // Faces left: its rects are mirrored.
    virtual bool IsFlipped() = 0;
    // A guard rect of either posture may stand for the other.
    virtual bool IsAutoguardHack() = 0;
    // A detection rect met an attack rect.
    virtual void OnDetect(int /*tag*/) {}

    // Appends a detection rect watching `side`'s attack rects of participants
    // that are not fighters; it stays for the proxy's life.
    void AddRect(int side, const float (&rect)[4], int tag);
    // No activation of its own and struck by none: its stamps are ages of
    // the AgingTimer, and mean nothing once that clock starts again.
    void ForgetAttackStamps() noexcept;

    collision::CollisionReactorProxy& GetProxy() const noexcept { return *m_Proxy; }

    // The archive form: "m_Proxy", the proxy's contents. A load reads them
    // into the proxy the reactor already owns, so it allocates nothing and
    // the proxy keeps its identity (the engine's lists may hold it) and its
    // reference count. Reached as the base part of the fighter's and the
    // projectiles' reactors.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

private:
    halde::HdRefCountablePtr<collision::CollisionReactorProxy> m_Proxy;
};

} // namespace application

HD_ARCHIVE_PLAIN(application::CollisionReactor)
