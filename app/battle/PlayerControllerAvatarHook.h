#pragma once

#include <cstdint>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjHook.h"
#include "app/battle/PlayerController.h"
#include "app/collision/CollisionReactor.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"

namespace application {

// The hook of a fighter's body object and its collision reactor. Through it
// the body reports its frame steps, the events of its actions, its moves and
// its script options, and the controller's gauges, scores and HUD react. It
// reaches its controller only through its proxy and asks the proxy before
// every use: once the controller has died, only what needs none still acts
// (the body's own counters and events, the weak pause, the child hook and
// the move limits), and every question about the fighter answers 0.
class PlayerController::AvatarHook : public AnimObjHook, public CollisionReactor {
public:
    AvatarHook() : m_Proxy(halde::MakeRefCounted<HookProxy>()) {}

    const halde::HdRefCountablePtr<HookProxy>& GetProxy() const noexcept { return m_Proxy; }
    // Null once the controller was destroyed or made a newer hook.
    PlayerController* GetController() const noexcept { return m_Proxy->m_Controller; }

    // --- Frame steps, action events, moves, properties, script options ---
    // Binds the controller's body delegate, takes the side and the
    // character, places the body and adds the two guard-range detection
    // rects.
    void OnAttach(AnimObj& obj) override;
    // The turn towards the opponent, the counters and the lever mashing.
    void OnPreStep(AnimObj& obj) override;
    // Commands, gauges, scores, statistics, missions, trials and tutorials.
    void OnActionEvent(AnimObj& obj, int event) override;
    // Copies of the controller's mode and command-lid state, with timers.
    void OnFrameBegin(AnimObj& obj) override;
    // The attack refresh and the rigid-guard sense.
    void OnUpdateEnd(AnimObj& obj) override;
    // Landing, the recovery roll, and the screen and stage limits.
    void OnMove(AnimObj& obj) override;
    void OnActionChanged(AnimObj& obj) override;
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>&, AnimObj&, int, int, int, int&) override {}
    // A projectile hook of the controller; this hook without one.
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) override;
    int GetProperty(AnimObj& obj, int kind) override;
    void SetJoint(AnimObj& obj, int kind, float x, float y) override;
    void RaiseDelayCommandTime(AnimObj& obj, int frames) override;
    void ApplyDamage(AnimObj& obj, int value, int flag, int kind) override;
    void SetThrowInvincible(AnimObj& obj, int frames) override;
    void SetStrongThrowInvincible(AnimObj& obj, int frames) override;
    void StartWeakPause(AnimObj& obj, int frames) override;
    void ApplyActionOption(AnimObj& obj, int option) override;
    bool TestCondition(AnimObj& obj, int kind) override;
    void AddSkillPower(AnimObj& obj, int value) override;
    void AddCCPower(AnimObj& obj, int value) override;
    void ClearHitback(AnimObj& obj) override;
    bool IsLastDamageBacked(AnimObj& obj) override;
    void SetBreakThrowFrameCountC(AnimObj& obj, int frames) override;
    void SetBreakThrowFrameCountD(AnimObj& obj, int frames) override;
    void SetGetAttackHitFrameCount(AnimObj& obj, int frames) override;
    // The special-damage look of the option's attribute (Opt_30 .. Opt_35,
    // Opt_53).
    void OnOptPair(AnimObj& obj, int frames, int attribute) override;
    void SetNotLeverGrabFrameCount(AnimObj& obj, int frames) override;
    void RaiseAvatarDependModeLevel(AnimObj& obj, int frames) override;
    void SetOnlyNormalCommandFrameCount(AnimObj& obj, int frames) override;
    void SetLastDamagedCommandRank(AnimObj& obj, int rank) override;
    // The rival combo buffer.
    void OnTransition(AnimObj& obj) override;
    void ClearInputHistory(AnimObj& obj) override;
    void LowerAvatarDependModeLevel(AnimObj& obj) override;
    void SetOpponentHitBackClearTime(AnimObj& obj, int frames) override;

    // Starts the special-damage look for `frames` frames; attribute 0 ends
    // it. Script options and collision reactions both start it.
    void StartSpecialDamage(int frames, int attribute);

    // --- Collision reactions -----------------------------------------------
    // Registers one rect of the body for this frame with the register flags
    // and AI sense bits of the fighter's state; the guard rects of hint
    // codes 7 and 10 and the grab rects of hint code 5 only while the input
    // asks for them. Nothing without a controller.
    void RegisterRect(AnimObj& obj, const float (&rect)[4],
                      const CollisionEngine::RectParamSpecifier& param) override;
    // The frame's result: the special-damage look of a damaging hit, the
    // end of the attack refresh once an attack connected, then the
    // controller's hit handling.
    void OnCollision(const CollisionResult& result) override;
    // The body's position and facing; the origin and not flipped without a
    // controller.
    halde::HdVector3 GetPosition() override;
    bool IsFlipped() override;
    // The AI fighter guards either posture where the training dummy guards
    // every hit or the trial runs.
    bool IsAutoguardHack() override;
    // Tag 0: an opposing projectile is within guard range; tag 1: one is
    // near (the AI's missile sense).
    void OnDetect(int tag) override;

    // --- State (archived with battle snapshots) ------------------------------
    // Frames left of the special-damage look, frames since it started, and
    // its attribute (0..8).
    std::uint32_t m_SpecialDamageFrameCount = 0;
    std::uint32_t m_SpecialDamageBlinking = 0;
    std::uint32_t m_SpecialDamageAttribute = 0;
    // The controller's mode level as last seen, and frames since it changed.
    std::uint32_t m_AvatarDependModeTrack = 0;
    std::uint32_t m_AvatarDependModeTimer = 0;
    std::uint32_t m_AvatarDependModeCountDownTimer = 0;
    // The controller's only-normal-command count as last seen, and frames
    // since it became non-zero.
    std::uint32_t m_OnlyNormalCommandFrameCountTrack = 0;
    std::uint32_t m_OnlyNormalCommandTimer = 0;
    // Frames left of the special-command flash, and its colour.
    std::uint32_t m_SpecialCommandStartCountDownTimer = 0;
    std::uint32_t m_NoFreezeFrameCounter = 0;
    halde::HdVector3 m_SpecialCommandStartColor{0.0f, 0.0f, 0.0f};
    std::int32_t m_AvatarID = kCharacterNone;
    std::int32_t m_CollisionGroup = AnimObj::kNoSide;
    // Every new action's attacks may strike again while set: the owner stamp
    // is renewed at the end of each update.
    bool m_FlgRefreshCollision = false;

private:
    halde::HdRefCountablePtr<HookProxy> m_Proxy;
};

} // namespace application
