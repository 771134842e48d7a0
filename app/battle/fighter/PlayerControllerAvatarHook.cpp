#include "app/battle/fighter/PlayerControllerAvatarHook.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerControllerAvatarHookDetail.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/collision/AgingTimer.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"
#include "app/script/GameRandom.h"
#include "app/ui/GFxValue.h"

// The body's frame steps, moves and properties. Positions and limits are
// floats compared with the float epsilon, and the only random draw (the
// computer's recovery roll) comes from MainRandom under fixed conditions:
// the number of draws per frame is part of the simulation.

namespace application {

using namespace avatar_hook_detail;

namespace {

// The guard-range detection rects stand from y -512 to 512 in front of the
// body; kind 1 is a fixed 200 wide.
constexpr float kDetectY = -512.0f;
constexpr float kDetectHeight = 1024.0f;
constexpr float kNearDetectWidth = 200.0f;
constexpr int kDetectGuardRange = 0;
constexpr int kDetectNear = 1;

// The character who carries a special item on the HUD.
constexpr int kSpecialItemCharacter = 14;

// The category in which lever mashing shortens a stun or a hold.
constexpr int kLeverMashCategory = 6;

// Half the screen's width in battle units, and the margin a fighter keeps
// from its edge; the stage's edges.
constexpr float kHalfScreenWidth = 426.0f;
constexpr float kScreenMargin = 60.0f;
constexpr float kStageEdge = 789.0f;

// Property kinds.
constexpr int kPropertyNear = 0;
constexpr int kPropertyAttackedJudge = 1;
constexpr int kPropertyAttackedAttribute = 2;
constexpr int kPropertyAttackedKind = 3;
constexpr int kPropertyNearD = 6;
constexpr int kPropertyModeOn = 7;
constexpr int kPropertyDamagedByCommand = 8;
constexpr int kPropertyOpponentCharacter = 9;
constexpr int kNearAnswer = 1;
constexpr int kFarAnswer = 2;

bool IsSide(int side) { return side == 0 || side == 1; }

bool IsRigidGuardEvent(int event)
{
    for (BuiltinEvent guard : {BuiltinEvent::kSpecialGuard, BuiltinEvent::kStrongGuard, BuiltinEvent::kWeakGuard,
                               BuiltinEvent::kLightWeakGuard, BuiltinEvent::kCrouchSpecialGuard,
                               BuiltinEvent::kCrouchStrongGuard, BuiltinEvent::kCrouchWeakGuard,
                               BuiltinEvent::kCrouchLightWeakGuard}) {
        if (event == Event(guard)) return true;
    }
    return false;
}

// How far the opponent stood at the start of the frame, seen along the
// body's facing; 0 for a body without a side.
float OpponentDistanceAhead(const AnimObj& obj)
{
    if (!IsSide(obj.m_CollisionGroup)) return 0.0f;
    const float d = PlayerPort::GetInstance().GetPositionOnNewFrame(1 - obj.m_CollisionGroup).GetX() -
                    obj.m_Position.GetX();
    return obj.m_Flip.GetX() < 0.0f ? -d : d;
}

// Scene modes in which a computer fighter rolls out of a combo half the time.
bool RollsOutOfCombos(int mode)
{
    return mode == kSceneModeNone || mode == kSceneModeArcade || mode == kSceneModeStory ||
           mode == kSceneModeVersus || mode == kSceneModeTimeAttack || mode == kSceneModeSurvival ||
           mode == kSceneModeOnlineArcade;
}

// Whether a computer fighter that lands recovers with a roll. The training
// dummy set to recover always does; otherwise a fighter in a combo draws
// one number, and only where the rules let it roll at all.
bool RollsOnLanding(const PlayerController& controller)
{
    if (!controller.m_FlgAI) return false;
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    const bool training = PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning();
    const bool dummyOnCpu = ai.GetTrainingModeOption("ACTION") == "CPU";
    if (training && !dummyOnCpu && ai.GetTrainingModeOption("PASSIVE_MOVE") == "ON" && ai.GetKeyRecordMode() == 0) {
        return true;
    }
    if (controller.m_ComboCount.m_Value == 0) return false;
    if (!RollsOutOfCombos(CoinIndicator::GetInstance().GetSceneMode()) && !(training && dummyOnCpu)) return false;
    return (MainRandom.Draw() & 1u) != 0;
}

// |opponent x - body x| within `reach`: near (1), else far (2).
int NearAnswer(const AnimObj& obj, float reach)
{
    float d = 0.0f;
    if (IsSide(obj.m_CollisionGroup)) {
        d = PlayerPort::GetInstance().GetPositionOnNewFrame(1 - obj.m_CollisionGroup).GetX() - obj.m_Position.GetX();
    }
    return std::fabs(d) <= reach ? kNearAnswer : kFarAnswer;
}

} // namespace

void PlayerController::AvatarHook::OnAttach(AnimObj& obj)
{
    PlayerController* controller = GetController();
    if (!controller) return;
    controller->m_BodyDelegate->SetProxy(obj.GetProxy());
    const int side = controller->GetSide();
    m_CollisionGroup = side;
    obj.m_CollisionGroup = side;
    controller->OnAvatarAttached();

    const float guardRange[4] = {0.0f, kDetectY, FighterParams::GetInstance().m_DistanceGuardAction, kDetectHeight};
    const float near[4] = {0.0f, kDetectY, kNearDetectWidth, kDetectHeight};
    AddRect(1 - side, guardRange, kDetectGuardRange);
    AddRect(1 - side, near, kDetectNear);

    m_AvatarID = controller->GetCharacterId();
    const GFxValue visible(m_AvatarID == kSpecialItemCharacter);
    controller->PostHudEvent("eventP%dSpecialItemVisibleChange", &visible, 1);
}

void PlayerController::AvatarHook::ResetRoundTimers()
{
    m_SpecialDamageFrameCount = 0;
    m_SpecialDamageBlinking = 0;
    m_SpecialDamageAttribute = 0;
    m_AvatarDependModeTrack = 0;
    m_AvatarDependModeTimer = 0;
    m_AvatarDependModeCountDownTimer = 0;
    m_OnlyNormalCommandFrameCountTrack = 0;
    m_OnlyNormalCommandTimer = 0;
    m_SpecialCommandStartCountDownTimer = 0;
    m_NoFreezeFrameCounter = 0;
    m_SpecialCommandStartColor = halde::HdVector3(0.0f, 0.0f, 0.0f);
    m_FlgRefreshCollision = false;
}

void PlayerController::AvatarHook::OnFrameBegin(AnimObj&)
{
    if (const PlayerController* controller = GetController()) {
        ++m_SpecialDamageBlinking;
        if (controller->m_AvatarDependModeLevel != m_AvatarDependModeTrack) {
            m_AvatarDependModeTrack = controller->m_AvatarDependModeLevel;
            m_AvatarDependModeTimer = 0;
        }
        ++m_AvatarDependModeTimer;
        m_AvatarDependModeCountDownTimer = controller->m_AvatarDependModeCountDownTimer;
        ++m_OnlyNormalCommandTimer;
        if (m_OnlyNormalCommandFrameCountTrack == 0 && controller->m_OnlyNormalCommandFrameCount != 0) {
            m_OnlyNormalCommandTimer = 0;
        }
        m_OnlyNormalCommandFrameCountTrack = controller->m_OnlyNormalCommandFrameCount;
    }
    if (m_SpecialCommandStartCountDownTimer != 0) --m_SpecialCommandStartCountDownTimer;
}

void PlayerController::AvatarHook::OnPreStep(AnimObj& obj)
{
    if (OpponentDistanceAhead(obj) < 0.0f) obj.PostEvent(Event(BuiltinEvent::kTurnAround));
    if (m_SpecialDamageFrameCount != 0) --m_SpecialDamageFrameCount;
    ++m_NoFreezeFrameCounter;

    PlayerController* controller = GetController();
    if (!controller || obj.m_ActionCategory != kLeverMashCategory) return;
    const int changes = controller->m_AvatarOpHistory->CountChanges(obj.m_ActionTime);
    if (changes < FighterParams::GetInstance().m_RecoveryLevergachaCount) return;
    const int mash = Event(BuiltinEvent::kLeverMash);
    obj.PostEvent(mash);
    OpponentOf(*controller).GetBody().PostEvent(mash);
}

void PlayerController::AvatarHook::OnUpdateEnd(AnimObj& obj)
{
    if (m_FlgRefreshCollision) {
        CollisionReactor::GetProxy().m_OwnerFreshness =
            collision::CollisionFreshness::FromTick(collision::AgingTimer::GetInstance().m_Tick);
    }
    if (IsSide(obj.m_CollisionGroup) && obj.m_CurrentState == obj.m_CurrentTransition &&
        IsRigidGuardEvent(obj.m_LastAppliedEvent1)) {
        AiShared::SenseFlags[static_cast<std::size_t>(obj.m_CollisionGroup)] |= AiShared::kSenseRigidGuard;
    }
}

void PlayerController::AvatarHook::OnActionChanged(AnimObj&) { m_FlgRefreshCollision = true; }

// Without a controller the body still lands and stays within the limits,
// but it rolls on no draw, follows no joint and reports no overrun.
void PlayerController::AvatarHook::OnMove(AnimObj& obj)
{
    PlayerController* controller = GetController();
    float x = obj.m_Position.GetX();
    float y = obj.m_Position.GetY();
    const float z = obj.m_Position.GetZ();

    if (y < 0.0f || (y == 0.0f && obj.m_Velocity.GetY() < 0.0f)) {
        obj.PostEvent(Event(BuiltinEvent::kLanding));
        if (controller && RollsOnLanding(*controller)) obj.PostEvent(Event(BuiltinEvent::kRecovery));
        if (!controller || !IsPlacedByJoint(controller->m_JointParam.m_Category)) y = 0.0f;
    }

    BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
    if (!environment.IsCameraZooming()) {
        // The bounds move against the focus, as the stages were tuned.
        const float c = environment.GetCameraFocusX();
        const float right = kHalfScreenWidth - c - kScreenMargin;
        const float left = -kHalfScreenWidth - c + kScreenMargin;
        const float push = std::min(right - x, 0.0f) + std::max(left - x, 0.0f);
        x = std::max(std::min(x, right), left);
        if (controller) controller->m_CameraFrameEndOver = push;
        if (std::fabs(push) > kFloatEpsilon) obj.PostEvent(Event(BuiltinEvent::kScreenEdgeHit));
    }

    const float d = std::min(kStageEdge - x, 0.0f) + std::max(-kStageEdge - x, 0.0f);
    x += d;
    if (std::fabs(d) > kFloatEpsilon) obj.PostEvent(Event(BuiltinEvent::kStageEdgeHit));

    obj.m_Position = halde::HdVector3(x, y, z);
}

// Children of the body get a projectile hook of the controller; without a
// controller, this hook, which then does nothing for them.
void PlayerController::AvatarHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj&, int kind)
{
    if (PlayerController* controller = GetController()) {
        hook = controller->CreateMissileHook(*this, kind);
        return;
    }
    hook = halde::HdRefCountablePtr<AnimObjHook>(this);
}

int PlayerController::AvatarHook::GetProperty(AnimObj& obj, int kind)
{
    const PlayerController* controller = GetController();
    if (!controller) return 0;
    switch (kind) {
    case kPropertyNear:
        return NearAnswer(obj, controller->m_DistanceNearAttack);
    case kPropertyAttackedJudge:
        return static_cast<int>(controller->m_LastAttackedJudge);
    case kPropertyAttackedAttribute:
        return static_cast<int>(controller->m_LastAttackedAttribute);
    case kPropertyAttackedKind:
        return static_cast<int>(controller->m_LastAttackedKind);
    case kPropertyNearD:
        return NearAnswer(obj, controller->m_DistanceNearAttack_D);
    case kPropertyModeOn:
        return controller->m_AvatarDependModeLevel != 0 ? 1 : 0;
    case kPropertyDamagedByCommand:
        return controller->m_LastDamagedCommandRank != 0 ? 1 : 0;
    case kPropertyOpponentCharacter:
        return OpponentOf(*controller).GetCharacterId() + 1;
    default:
        return 0;
    }
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application
