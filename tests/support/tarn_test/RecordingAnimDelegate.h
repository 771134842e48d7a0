#pragma once

#include <string>
#include <vector>

#include "app/anim/AnimDelegateBase.h"

namespace tarn_test {

// A stand-in for an animation object seen through its delegate: it records
// the events posted to it and answers the category a test gives; every
// other operation keeps or answers plain values.
class RecordingAnimDelegate final : public application::AnimDelegateBase {
public:
    explicit RecordingAnimDelegate(int category = 0) : m_Category(category) {}

    int GetActionCount() override { return 0; }
    bool IsAlive() override { return true; }
    bool IsFlipped() override { return m_FlgFlipped; }
    void SetFlip(bool flipped) override { m_FlgFlipped = flipped; }
    void SetAction(int) override {}
    halde::HdVector3 GetPosition() override { return m_Position; }
    halde::HdVector3 GetVelocity() override { return {}; }
    void SetPosition(const halde::HdVector3& position) override { m_Position = position; }
    void SetVelocity(const halde::HdVector3&) override {}
    void SetPaletteTexture(halde::platform::TexturePtr) override {}
    void PostEvent(int event) override { m_PostedEvents.push_back(event); }
    bool HasEvent(int) override { return false; }
    void FreezeOneFrame() override {}
    void SetFreezeCount(int) override {}
    bool IsFrozen() override { return false; }
    void RaiseAttackResult(int) override {}
    int GetAttackResult() override { return 0; }
    int GetCategory() override { return m_Category; }
    bool IsStealthAction() override { return false; }
    void SetIgnoreWeakPause(bool) override {}
    bool IsIgnoringWeakPause() override { return false; }
    bool ExistsNamedObject(const std::string&) override { return false; }
    bool IsTransitionChanged() override { return false; }
    void SwapSide() override {}
    int GetSide() override { return 0; }
    int GetLastAppliedEvent() override { return -1; }
    int GetPreviousAppliedEvent() override { return -1; }
    bool WasTransitionChanged() override { return false; }
    void SetSoundSwitch(const std::string&, const std::string&) override {}
    void PostSound(const std::string&) override {}
    void PostEventToParent(int) override {}
    halde::HdVector3 GetWorldPosition() override { return m_Position; }
    bool IsWorldFlipped() override { return m_FlgFlipped; }
    void ResetMoveDelay() override {}
    bool IsComboLimitRateFixAction() override { return false; }
    void SetActionStepRate(float) override {}
    int GetActionTime() override { return 0; }
    void OverrideWithGuardCategory() override {}
    int GetCurrentState() override { return 0; }
    void SetActionStepExpandTime(int) override {}
    int GetCurrentTransition() override { return 0; }

    int m_Category;
    bool m_FlgFlipped = false;
    halde::HdVector3 m_Position;
    std::vector<int> m_PostedEvents;
};

} // namespace tarn_test
