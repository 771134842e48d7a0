#include <cstdint>
#include <optional>
#include <string>

#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerAvatarHookDetail.h"
#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionHint.h"

// The body as a participant of the collision engine: what it registers each
// frame, what it answers the engine, and how a frame's result reaches the
// controller. Registration follows the frame's newest input word and the
// controller's counters only, so both peers register the same rects.

namespace application {

using namespace avatar_hook_detail;

namespace avatar_reaction_detail {

using Proxy = collision::CollisionReactorProxy;

// Input-word directions: away from an opponent on the left or on the
// right, the same while crouching, and every direction with a horizontal
// part.
constexpr std::uint32_t kRight = 0x01;
constexpr std::uint32_t kLeft = 0x10;
constexpr std::uint32_t kDownRight = 0x80;
constexpr std::uint32_t kDownLeft = 0x20;
constexpr std::uint32_t kHorizontal = 0xbb;

// Detection tags of the two rects the hook adds at attach.
constexpr int kDetectGuardRange = 0;
constexpr int kDetectMissile = 1;

// Frames of the special-damage look a damaging hit starts.
constexpr int kSpecialDamageFrames = 60;

bool IsAttackHint(int hint) { return hint == collision::kHintStrike || hint == collision::kHintNoBodyHit; }

// What a rect tells the AI of the side it belongs to: the first matching
// row only.
std::uint32_t SenseBitsOf(const CollisionEngine& engine, const CollisionEngine::RectParamSpecifier& param, int hint,
                          bool strongThrowInvincible)
{
    if (collision::IsGuardHint(hint)) return engine.IsRectTypeA(param) ? AiShared::kSenseCrouchGuard : AiShared::kSenseStandGuard;
    if (hint == collision::kHintTarget) return AiShared::kSenseBody;
    if (engine.IsRectTypeB(param) && !strongThrowInvincible) return AiShared::kSenseThrowable;
    if (engine.IsRectTypeC(param)) return AiShared::kSenseGuardTouched;
    if (IsAttackHint(hint)) return AiShared::kSenseAttack;
    return 0;
}

// The training dummy told to guard every hit, or any AI fighter in a trial.
bool GuardsEitherPosture(const PlayerController& controller)
{
    if (!controller.m_FlgAI) return false;
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    if (ai.IsTrialSceneRunning()) return true;
    if (!PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning()) return false;
    if (ai.GetTrainingModeOption("ACTION") == "CPU" || ai.GetKeyRecordMode() != 0) return false;
    const std::string guard = ai.GetTrainingModeOption("GUARD");
    return guard == "ONE_HIT_GUARD" || guard == "ALL_GUARD";
}

} // namespace avatar_reaction_detail

using namespace avatar_reaction_detail;

void PlayerController::AvatarHook::RegisterRect(AnimObj& obj, const float (&rect)[4],
                                                 const CollisionEngine::RectParamSpecifier& param)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    CollisionEngine& engine = CollisionEngine::GetInstance();

    std::uint32_t flags = Proxy::kRegisterClampX | Proxy::kRegisterFighter;
    if (obj.m_FlgIgnoreWeakPause || obj.m_FlgIgnoreWeakPause_Always) flags |= Proxy::kRegisterMarkHits;
    if (!IsPlacedByJoint(controller->m_JointParam.m_Category)) flags |= Proxy::kRegisterRaiseY;
    if (controller->m_ThrowInvincible != 0) flags |= Proxy::kRegisterGrabImmune5;
    if (controller->m_StrongThrowInvincible != 0) flags |= Proxy::kRegisterGrabImmune;
    const auto [attack, armor] = controller->GetPowerCoefficients();

    const std::optional<int> hint = engine.GetRectHint(param);
    if (!hint) return;
    const std::uint32_t sense = SenseBitsOf(engine, param, *hint, controller->m_StrongThrowInvincible != 0);
    if (sense != 0) FighterAIEnvironment::GetInstance().AddSenseFlags(controller->GetSide(), sense);
    if (sense == AiShared::kSenseGuardTouched) controller->m_FlgStunRecoveryBlockFrame = true;

    const std::uint32_t newest = controller->m_AvatarOpHistory->GetWord(0);
    const bool opponentOnLeft = controller->IsOpponentOnLeft();
    if (*hint == collision::kHintBackGuard && (newest & (opponentOnLeft ? kRight : kLeft)) == 0) return;
    if (*hint == collision::kHintDownBackGuard && (newest & (opponentOnLeft ? kDownRight : kDownLeft)) == 0) return;
    if (*hint == collision::kHintStrongGrab) {
        if (controller->m_NotLeverGrabFrameCount != 0) return;
        FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
        // A trial's demonstration grabs when its script says so, not by
        // the lever.
        const bool demo = ai.IsTrialSceneRunning() && ai.IsTrialDemo() && !controller->m_FlgAI;
        if (demo ? !controller->m_IsTrialLeverGrab : (newest & kHorizontal) == 0) return;
    }

    engine.RegisterRect(*this, rect, param, obj.m_CollisionGroup, flags,
                        static_cast<std::uint32_t>(controller->m_LastAcceptedCommandRank), attack, armor,
                        controller->m_RivalComboCountBuf);
}

void PlayerController::AvatarHook::OnCollision(const CollisionResult& result)
{
    if (result.damage != 0 && (result.flags & CollisionResult::kFlagGuardedDamaged) == 0) {
        StartSpecialDamage(kSpecialDamageFrames, result.attacked_attribute);
    }
    // The action's attacks keep their freshness stamp: they cannot strike
    // the same participant again.
    if ((result.flags & CollisionResult::kFlagStruckSomething) != 0) m_FlgRefreshCollision = false;
    if (PlayerController* controller = GetController()) controller->ApplyCollisionResult(result);
}

halde::HdVector3 PlayerController::AvatarHook::GetPosition()
{
    const PlayerController* controller = GetController();
    return controller ? controller->m_BodyDelegate->GetProxy()->GetPosition() : halde::HdVector3(0.0f, 0.0f, 0.0f);
}

bool PlayerController::AvatarHook::IsFlipped()
{
    const PlayerController* controller = GetController();
    return controller && controller->m_BodyDelegate->GetProxy()->IsFlipped();
}

bool PlayerController::AvatarHook::IsAutoguardHack()
{
    const PlayerController* controller = GetController();
    return controller && GuardsEitherPosture(*controller);
}

void PlayerController::AvatarHook::OnDetect(int tag)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    if (tag == kDetectGuardRange) controller->m_FlgGuardRangeAttackDetected = true;
    if (tag == kDetectMissile) {
        FighterAIEnvironment::GetInstance().AddSenseFlags(controller->GetSide(), AiShared::kSenseMissile);
    }
}

} // namespace application
