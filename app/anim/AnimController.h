#pragma once

#include "app/anim/AnimObjWeakProxy.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application {

// The small owner of one object's delegate; projectile controllers derive
// from it. It starts with a proxy of no object (every operation answers from
// the empty cache); its owner replaces it with an object's own proxy when it
// takes control of one.
class AnimController : public halde::HdRefCountable<AnimController, int>, public halde::SmallObject {
public:
    AnimController() : m_Proxy(halde::MakeRefCounted<AnimObj::WeakProxy>()) {}

    const halde::HdRefCountablePtr<AnimObj::WeakProxy>& GetProxy() const noexcept { return m_Proxy; }
    void SetProxy(halde::HdRefCountablePtr<AnimObj::WeakProxy> proxy) { m_Proxy = std::move(proxy); }

private:
    halde::HdRefCountablePtr<AnimObj::WeakProxy> m_Proxy;
};

} // namespace application
