#pragma once

#include <cstdint>

#include "app/anim/AnimDelegateBase.h"
#include "app/anim/AnimObj.h"
#include "halde/SmallObject.h"

namespace application {

// The delegate of one object. The object points it at itself when made and
// clears it when destroyed; every holder (handles, controllers, children,
// the player port) keeps one reference. Getters refresh their cache from a
// living object and otherwise answer from the cache (what they saw last) or
// their fixed "gone" value; setters write the cache and, while the object
// lives, the object.
class AnimObj::WeakProxy final : public AnimDelegateBase, public halde::SmallObject {
public:
    WeakProxy() = default;

    AnimObj* GetObject() const noexcept { return m_Object; }
    // Called only by the object's constructor and destructor.
    void SetObject(AnimObj* object) noexcept { m_Object = object; }

    int GetActionCount() override;
    bool IsAlive() override { return m_Object != nullptr; }
    bool IsFlipped() override;
    void SetFlip(bool flipped) override;
    void SetAction(int action) override;
    halde::HdVector3 GetPosition() override;
    halde::HdVector3 GetVelocity() override;
    void SetPosition(const halde::HdVector3& position) override;
    void SetVelocity(const halde::HdVector3& velocity) override;
    void SetPaletteTexture(halde::platform::TexturePtr texture) override;
    void PostEvent(int event) override;
    bool HasEvent(int event) override;
    void FreezeOneFrame() override;
    void SetFreezeCount(int frames) override;
    bool IsFrozen() override;
    void RaiseAttackResult(int result) override;
    int GetAttackResult() override;
    int GetCategory() override;
    bool IsStealthAction() override;
    void SetIgnoreWeakPause(bool ignore) override;
    bool IsIgnoringWeakPause() override;
    bool ExistsNamedObject(const std::string& name) override;
    bool IsTransitionChanged() override;
    void SwapSide() override;
    int GetSide() override;
    int GetLastAppliedEvent() override;
    int GetPreviousAppliedEvent() override;
    bool WasTransitionChanged() override;
    void SetSoundSwitch(const std::string& group, const std::string& state) override;
    void PostSound(const std::string& eventName) override;
    void PostEventToParent(int event) override;
    halde::HdVector3 GetWorldPosition() override;
    bool IsWorldFlipped() override;
    void ResetMoveDelay() override;
    bool IsComboLimitRateFixAction() override;
    void SetActionStepRate(float rate) override;
    int GetActionTime() override;
    void OverrideWithGuardCategory() override;
    int GetCurrentState() override;
    void SetActionStepExpandTime(int steps) override;
    int GetCurrentTransition() override;

private:
    AnimObj* m_Object = nullptr;
    halde::HdVector3 m_Position{0.0f, 0.0f, 0.0f};
    halde::HdVector3 m_Velocity{0.0f, 0.0f, 0.0f};
    std::int32_t m_Category = 0;
    bool m_FlgFlipped = false;
    bool m_FlgIgnoreWeakPause = false;
    bool m_FlgStealthAction = false;
    bool m_FlgComboLimitRateFixAction = false;
};

} // namespace application
