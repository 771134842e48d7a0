#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerAvatarHookDetail.h"
#include "app/script/LuaNumber.h"
#include "app/ui/GFxValue.h"

// The requests of the body's script options that only the controller can
// carry out. Each asks the proxy first and leaves the controller alone once
// it has died; the weak pause works without it.

namespace application {

using namespace avatar_hook_detail;

namespace {

// The character whose mode level is shown as a HUD item count.
constexpr int kSpecialItemCharacter = 14;
// The character against whom the burning and the green-fire looks show as
// the electric one.
constexpr int kElectricLookOpponent = 26;
constexpr std::uint32_t kMaxSpecialDamageAttribute = 8;
constexpr std::uint32_t kElectricAttribute = 5;
// Action option 1 cuts the special-damage look to at most this.
constexpr std::uint32_t kActionOptionLookFrames = 32;
constexpr int kActionOptionEndCombo = 1;
constexpr int kConditionConsumeMode = 1;
// Joint kinds are the placement categories below "none".
constexpr int kJointKindCount = 5;

// A roll in progress keeps the break-throw windows of the one rolling.
bool IsRollingUnchanged(AnimObj::WeakProxy& body)
{
    const int event = body.GetPreviousAppliedEvent();
    return (event == Event(BuiltinEvent::kForwardRoll) || event == Event(BuiltinEvent::kBackRoll)) &&
           !body.WasTransitionChanged();
}

} // namespace

void PlayerController::AvatarHook::SetJoint(AnimObj&, int kind, float x, float y)
{
    PlayerController* controller = GetController();
    if (!controller || kind < 0 || kind >= kJointKindCount) return;
    controller->m_JointParam.m_Category = static_cast<std::uint32_t>(kind);
    controller->m_JointParam.m_Offset = halde::HdVector3(x, y, 0.0f);
}

void PlayerController::AvatarHook::RaiseDelayCommandTime(AnimObj&, int frames)
{
    if (PlayerController* controller = GetController()) {
        controller->m_DelayCommandTime = std::max(controller->m_DelayCommandTime, Frames(frames));
    }
}

void PlayerController::AvatarHook::ApplyDamage(AnimObj&, int value, int flag, int kind)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    const float armor = controller->GetPowerCoefficients().second;
    const std::int32_t damage = LuaNumberToInt32(static_cast<float>(value) * armor);
    controller->ApplyScriptDamage(damage, flag != 0, true, kind, false, OpponentOf(*controller).m_RivalComboCountBuf);
    if (damage >= 0) controller->CountComboHit();
}

void PlayerController::AvatarHook::SetThrowInvincible(AnimObj&, int frames)
{
    if (PlayerController* controller = GetController()) controller->m_ThrowInvincible = Frames(frames);
}

void PlayerController::AvatarHook::SetStrongThrowInvincible(AnimObj&, int frames)
{
    if (PlayerController* controller = GetController()) controller->m_StrongThrowInvincible = Frames(frames);
}

// The body that asked for the pause keeps moving through it.
void PlayerController::AvatarHook::StartWeakPause(AnimObj& obj, int frames)
{
    obj.m_FlgIgnoreWeakPause = true;
    GamePause::GetInstance().SetWeakPauseFrameCount(frames);
}

// Option 1 ends the combo at its present count once the body is hit no more.
void PlayerController::AvatarHook::ApplyActionOption(AnimObj& obj, int option)
{
    if (option != kActionOptionEndCombo) return;
    m_SpecialDamageFrameCount = std::min(m_SpecialDamageFrameCount, kActionOptionLookFrames);
    PlayerController* controller = GetController();
    if (!controller) return;
    controller->m_ComboCountClearPending = controller->m_ComboCount.m_Value;
    if (obj.m_CurrentState != obj.m_CurrentTransition) {
        controller->m_DelayCommandTime = std::max(controller->m_DelayCommandTime, 1u);
    }
}

bool PlayerController::AvatarHook::TestCondition(AnimObj&, int kind)
{
    if (kind != kConditionConsumeMode) return true;
    const PlayerController* controller = GetController();
    return controller && controller->m_CCPower.m_FlgConsumeMode;
}

void PlayerController::AvatarHook::AddSkillPower(AnimObj&, int value)
{
    PlayerController* controller = GetController();
    if (!controller || !MayGainPower(*controller) || controller->m_CCPower.m_FlgConsumeMode) return;
    controller->m_SkillPower.Add(static_cast<float>(value));
}

// Spending always counts; a gain waits for the gauge's block time to pass.
void PlayerController::AvatarHook::AddCCPower(AnimObj&, int value)
{
    PlayerController* controller = GetController();
    if (!controller || !MayGainPower(*controller)) return;
    PlayerCCPower& cc = controller->m_CCPower;
    if (cc.m_FlgConsumeMode || (value >= 0 && cc.m_UpBlockFrameCount != 0)) return;
    ShiftCCPower(cc, static_cast<float>(value));
}

void PlayerController::AvatarHook::ClearHitback(AnimObj&)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    controller->m_HitBackWaitCounter = 0;
    controller->m_HitbackVelocity = 0.0f;
}

bool PlayerController::AvatarHook::IsLastDamageBacked(AnimObj&)
{
    const PlayerController* controller = GetController();
    return controller && controller->m_FlgLastDamageIsBacked;
}

void PlayerController::AvatarHook::SetBreakThrowFrameCountC(AnimObj&, int frames)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    PlayerController& opponent = OpponentOf(*controller);
    if (!IsRollingUnchanged(opponent.GetBody())) opponent.m_BreakThrowFrameCount_C = Frames(frames);
}

void PlayerController::AvatarHook::SetBreakThrowFrameCountD(AnimObj&, int frames)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    PlayerController& opponent = OpponentOf(*controller);
    if (!IsRollingUnchanged(opponent.GetBody())) opponent.m_BreakThrowFrameCount_D = Frames(frames);
}

void PlayerController::AvatarHook::SetGetAttackHitFrameCount(AnimObj&, int frames)
{
    if (PlayerController* controller = GetController()) controller->m_GetAttackHitFrameCount = Frames(frames);
}

void PlayerController::AvatarHook::OnOptPair(AnimObj&, int frames, int attribute)
{
    StartSpecialDamage(frames, attribute);
}

void PlayerController::AvatarHook::StartSpecialDamage(int frames, int attribute)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    m_SpecialDamageFrameCount = Frames(frames);
    m_SpecialDamageBlinking = 0;
    // The attribute is unsigned: anything beyond the last look is the last.
    const std::uint32_t a = std::min(static_cast<std::uint32_t>(attribute), kMaxSpecialDamageAttribute);
    if (OpponentOf(*controller).GetCharacterId() == kElectricLookOpponent && (a == 2 || a == 7)) {
        m_SpecialDamageAttribute = kElectricAttribute;
        return;
    }
    m_SpecialDamageAttribute = a;
    if (a == 0) m_SpecialDamageFrameCount = 0;
}

void PlayerController::AvatarHook::SetNotLeverGrabFrameCount(AnimObj&, int frames)
{
    if (PlayerController* controller = GetController()) controller->m_NotLeverGrabFrameCount = Frames(frames);
}

void PlayerController::AvatarHook::RaiseAvatarDependModeLevel(AnimObj&, int frames)
{
    if (PlayerController* controller = GetController()) controller->SetAvatarDependModeLevel(frames);
}

// The HUD shuts the gauges' lids when the count starts.
void PlayerController::AvatarHook::SetOnlyNormalCommandFrameCount(AnimObj&, int frames)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    if (controller->m_OnlyNormalCommandFrameCount == 0) {
        const GFxValue closed(false);
        controller->PostHudEvent("eventP%dPowerLidAnimationChange", &closed, 1);
        controller->PostHudEvent("eventP%dCCLidAnimationChange", &closed, 1);
    }
    controller->m_OnlyNormalCommandFrameCount = Frames(frames);
}

void PlayerController::AvatarHook::SetLastDamagedCommandRank(AnimObj&, int rank)
{
    if (PlayerController* controller = GetController()) controller->m_LastDamagedCommandRank = Frames(rank);
}

// An action that fixes the combo's damage scaling keeps the opponent's
// combo count from the moment it began.
void PlayerController::AvatarHook::OnTransition(AnimObj& obj)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    if (!obj.m_FlgComboLimitRateFixAction) {
        controller->m_RivalComboCountBuf = -1;
    } else if (controller->m_RivalComboCountBuf == -1) {
        controller->m_RivalComboCountBuf = static_cast<std::int32_t>(OpponentOf(*controller).m_ComboCount.m_Value);
    }
}

void PlayerController::AvatarHook::ClearInputHistory(AnimObj&)
{
    if (PlayerController* controller = GetController()) controller->m_AvatarOpHistory->Clear();
}

void PlayerController::AvatarHook::LowerAvatarDependModeLevel(AnimObj&)
{
    PlayerController* controller = GetController();
    if (!controller || controller->m_AvatarDependModeLevel == 0) return;
    --controller->m_AvatarDependModeLevel;
    if (controller->m_AvatarDependModeLevel == 0) controller->m_AvatarDependModeCountDownTimer = 0;
    if (controller->GetCharacterId() == kSpecialItemCharacter) {
        const GFxValue level(static_cast<double>(controller->m_AvatarDependModeLevel));
        controller->PostHudEvent("eventP%dSpecialItemNumChange", &level, 1);
    }
}

void PlayerController::AvatarHook::SetOpponentHitBackClearTime(AnimObj&, int frames)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    PlayerController& opponent = OpponentOf(*controller);
    opponent.m_HitBackWaitCounter = 0;
    opponent.m_HitbackVelocity = 0.0f;
    opponent.m_HitBackClearTime = Frames(frames);
}

} // namespace application
