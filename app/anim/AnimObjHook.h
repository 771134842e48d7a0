#pragma once

#include "app/collision/CollisionEngine.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace halde {
class HdDevice;
class HdMatrix4;
} // namespace halde

namespace application {

class AnimObj;
class DrawMethod;
class DrawOrderTable;

// Everything an animation object reports to its owner, and the requests of
// its scripts that only the owner can carry out. The object never knows what
// it is: the fighter's, projectile's, effect's, stage's and menu's hooks give
// it its meaning. Every operation names the calling object; one hook may
// serve many objects. Operations are listed in slot order. OnAttach,
// GetDrawMethod and GetChildHook must be provided; every other operation has
// a harmless default. Game thread only.
class AnimObjHook : public halde::HdRefCountable<AnimObjHook, int>, public halde::SmallObject {
public:
    // The last step of the creating constructor.
    virtual void OnAttach(AnimObj& obj) = 0;
    // The first step of the destructor.
    virtual void OnDetach(AnimObj&) {}
    // An unfrozen update, before the state machine step.
    virtual void OnPreStep(AnimObj&) {}
    // The state machine step, for the event that starts an action, before
    // the action is set.
    virtual void OnActionEvent(AnimObj&, int /*event*/) {}
    // Every update that passed the early exits (pause, removal, sleep,
    // parent gone).
    virtual void OnFrameBegin(AnimObj&) {}
    virtual void OnPostStep(AnimObj&) {}
    // After the cell advance of an unfrozen frame.
    virtual void OnUpdateEnd(AnimObj&) {}
    // Before draws, for objects neither sleeping nor following their parent.
    virtual void OnMove(AnimObj&) {}
    // The current attack starts anew: an action set afresh, Opt_00, and every
    // cell step while the attack refreshes.
    virtual void OnActionChanged(AnimObj&) {}
    // One image pass of SetImage: sets `method` (or leaves it null for no
    // draw) and may change `pass`; SetImage asks again until a call leaves
    // the pass value unchanged.
    virtual void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj& obj, int drawKind,
                               int imageKind, int textureAttribute, int& pass) = 0;
    // The hook of an effect (kind 0) or derived object (kind 1) about to be
    // made; null cancels the creation.
    virtual void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind) = 0;
    // Every update, frozen frames included, once per rectangle of the cell.
    virtual void RegisterRect(AnimObj&, const float (&/*rect*/)[4], const CollisionEngine::RectParamSpecifier&) {}
    virtual int GetProperty(AnimObj&, int /*kind*/) { return 0; }
    virtual void SetJoint(AnimObj&, int /*kind*/, float /*x*/, float /*y*/) {}
    virtual void RaiseDelayCommandTime(AnimObj&, int /*frames*/) {}
    // A negative value heals; flag 1: the owner's health stays at or above
    // zero; kind 0 to 3: the owner's damage-scaling class.
    virtual void ApplyDamage(AnimObj&, int /*value*/, int /*flag*/, int /*kind*/) {}
    virtual void SetThrowInvincible(AnimObj&, int /*frames*/) {}
    virtual void SetStrongThrowInvincible(AnimObj&, int /*frames*/) {}
    virtual void StartWeakPause(AnimObj&, int /*frames*/) {}
    virtual void ApplyActionOption(AnimObj&, int /*option*/) {}
    // Kind 1: whether the owner's CC gauge is in its consuming mode.
    virtual bool TestCondition(AnimObj&, int /*kind*/) { return true; }
    virtual void AddSkillPower(AnimObj&, int /*value*/) {}
    virtual void AddCCPower(AnimObj&, int /*value*/) {}
    virtual void ClearHitback(AnimObj&) {}
    // Whether the owner's last damage came from behind (mirrors a move).
    virtual bool IsLastDamageBacked(AnimObj&) { return false; }
    virtual void SetBreakThrowFrameCountC(AnimObj&, int /*frames*/) {}
    virtual void SetBreakThrowFrameCountD(AnimObj&, int /*frames*/) {}
    virtual void SetGetAttackHitFrameCount(AnimObj&, int /*frames*/) {}
    virtual void OnOptPair(AnimObj&, int /*value*/, int /*which*/) {}
    virtual void SetNotLeverGrabFrameCount(AnimObj&, int /*frames*/) {}
    // Before a draw of the object; the hook may replace its draw method.
    virtual void OnDraw(AnimObj&, halde::HdDevice&, halde::HdRefCountablePtr<DrawMethod>& /*method*/, int /*pass*/) {}
    virtual void RaiseAvatarDependModeLevel(AnimObj&, int /*frames*/) {}
    virtual void SetOnlyNormalCommandFrameCount(AnimObj&, int /*frames*/) {}
    virtual void SetLastDamagedCommandRank(AnimObj&, int /*rank*/) {}
    // After the world transform is built, before the draws are queued.
    virtual void OnMotionApplied(AnimObj&, const halde::HdMatrix4& /*transform*/, DrawOrderTable&) {}
    // After a transition set an action, before its options are applied.
    virtual void OnTransition(AnimObj&) {}
    virtual void ClearInputHistory(AnimObj&) {}
    virtual void LowerAvatarDependModeLevel(AnimObj&) {}
    virtual void SetOpponentHitBackClearTime(AnimObj&, int /*frames*/) {}
    virtual void OnOpt69(AnimObj&) {}
    // Opt_70 on an ancestor: once for every descendant.
    virtual void OnOpt70(AnimObj&) {}
};

} // namespace application
