/*
 * Backs a fighter's animation delegate with public fields: the test writes a field and the code
 * under test reads it through a getter. SetPosition, SetVelocity and SetFlip write the same
 * fields, so a test can also check where the body was put. No time passes here: velocity is not
 * added to position, and the state, transition and category stay put until the test changes them.
 */
#pragma once

#include <string>

#include "app/anim/AnimDelegateBase.h"

namespace tarn_test {

// A fighter's body as the AI reads it: position, velocity, facing and the
// action's state, set by the test; every other operation does nothing.
// Tests that watch more derive from it.
class FakeFighterBody : public application::AnimDelegateBase {
public:
    int GetActionCount() override { return 0; }
    bool IsAlive() override { return m_FlgAlive; }
    bool IsFlipped() override { return m_FlgFlipped; }
    void SetFlip(bool flipped) override { m_FlgFlipped = flipped; }
    // Leaves m_CurrentState and m_CurrentTransition alone, so a test that needs the new action to
    // show must write those fields or override this.
    void SetAction(int) override {}
    halde::HdVector3 GetPosition() override { return m_Position; }
    halde::HdVector3 GetVelocity() override { return m_Velocity; }
    void SetPosition(const halde::HdVector3& position) override { m_Position = position; }
    void SetVelocity(const halde::HdVector3& velocity) override { m_Velocity = velocity; }
    void SetPaletteTexture(halde::platform::TexturePtr) override {}
    void PostEvent(int) override {}
    // Posted events are not kept, so this is false even right after PostEvent.
    bool HasEvent(int) override { return false; }
    void FreezeOneFrame() override {}
    void SetFreezeCount(int) override {}
    bool IsFrozen() override { return false; }
    void RaiseAttackResult(int) override {}
    int GetAttackResult() override { return 0; }
    int GetCategory() override { return m_Category; }
    bool IsStealthAction() override { return m_FlgStealth; }
    void SetIgnoreWeakPause(bool) override {}
    bool IsIgnoringWeakPause() override { return false; }
    bool ExistsNamedObject(const std::string&) override { return false; }
    // Reading does not clear the flag: it holds over later frames until the test resets it.
    bool IsTransitionChanged() override { return m_FlgTransitionChanged; }
    void SwapSide() override {}
    int GetSide() override { return 0; }
    int GetLastAppliedEvent() override { return 0; }
    int GetPreviousAppliedEvent() override { return 0; }
    bool WasTransitionChanged() override { return false; }
    void SetSoundSwitch(const std::string&, const std::string&) override {}
    void PostSound(const std::string&) override {}
    void PostEventToParent(int) override {}
    // There is no parent to add, so world position and facing are the local ones.
    halde::HdVector3 GetWorldPosition() override { return m_Position; }
    bool IsWorldFlipped() override { return m_FlgFlipped; }
    void ResetMoveDelay() override {}
    bool IsComboLimitRateFixAction() override { return false; }
    void SetActionStepRate(float) override {}
    int GetActionTime() override { return 0; }
    void OverrideWithGuardCategory() override {}
    int GetCurrentState() override { return m_CurrentState; }
    void SetActionStepExpandTime(int) override {}
    int GetCurrentTransition() override { return m_CurrentTransition; }

    bool m_FlgAlive = true;
    bool m_FlgFlipped = false;
    bool m_FlgStealth = false;
    bool m_FlgTransitionChanged = false;
    int m_Category = 0;
    int m_CurrentState = 0;
    int m_CurrentTransition = 0;
    halde::HdVector3 m_Position{0.0f, 0.0f, 0.0f};
    halde::HdVector3 m_Velocity{0.0f, 0.0f, 0.0f};
};

} // namespace tarn_test
