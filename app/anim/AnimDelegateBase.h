#pragma once

#include <string>

#include "halde/HdRefCountable.h"
#include "halde/HdVector3.h"
#include "halde/platform/TextureBase.h"

namespace application {

// How code that does not own an animation object drives it: a fighter's
// controller, a projectile's controller, the AI, scene nodes. Every
// operation stays harmless once the object is gone: getters answer from
// what they saw last (or a fixed "gone" value), setters then change only
// that memory. AnimObj::WeakProxy is the one implementation. Game thread
// only.
class AnimDelegateBase : public halde::HdRefCountable<AnimDelegateBase, int> {
public:
    virtual int GetActionCount() = 0;
    virtual bool IsAlive() = 0;
    virtual bool IsFlipped() = 0;
    virtual void SetFlip(bool flipped) = 0;
    virtual void SetAction(int action) = 0;
    virtual halde::HdVector3 GetPosition() = 0;
    virtual halde::HdVector3 GetVelocity() = 0;
    virtual void SetPosition(const halde::HdVector3& position) = 0;
    virtual void SetVelocity(const halde::HdVector3& velocity) = 0;
    virtual void SetPaletteTexture(halde::platform::TexturePtr texture) = 0;
    virtual void PostEvent(int event) = 0;
    virtual bool HasEvent(int event) = 0;
    virtual void FreezeOneFrame() = 0;
    virtual void SetFreezeCount(int frames) = 0;
    virtual bool IsFrozen() = 0;
    virtual void RaiseAttackResult(int result) = 0;
    virtual int GetAttackResult() = 0;
    virtual int GetCategory() = 0;
    virtual bool IsStealthAction() = 0;
    virtual void SetIgnoreWeakPause(bool ignore) = 0;
    virtual bool IsIgnoringWeakPause() = 0;
    virtual bool ExistsNamedObject(const std::string& name) = 0;
    virtual bool IsTransitionChanged() = 0;
    virtual void SwapSide() = 0;
    virtual int GetSide() = 0;
    virtual int GetLastAppliedEvent() = 0;
    virtual int GetPreviousAppliedEvent() = 0;
    virtual bool WasTransitionChanged() = 0;
    virtual void SetSoundSwitch(const std::string& group, const std::string& state) = 0;
    virtual void PostSound(const std::string& eventName) = 0;
    virtual void PostEventToParent(int event) = 0;
    virtual halde::HdVector3 GetWorldPosition() = 0;
    virtual bool IsWorldFlipped() = 0;
    virtual void ResetMoveDelay() = 0;
    virtual bool IsComboLimitRateFixAction() = 0;
    virtual void SetActionStepRate(float rate) = 0;
    virtual int GetActionTime() = 0;
    virtual void OverrideWithGuardCategory() = 0;
    virtual int GetCurrentState() = 0;
    virtual void SetActionStepExpandTime(int steps) = 0;
    virtual int GetCurrentTransition() = 0;
};

} // namespace application
