/*
 * Runs the objects a fighter's body spawns, from their frame steps to the outcome of their
 * collisions. The hook receives the object's callbacks, places it on the opponent, posts landing
 * and screen events, and registers its rects with the collision engine under its own controller as
 * the reactor. The engine's result then comes back to that controller, which turns it into events,
 * reflection, score, skill hits and gauge gains. The two share the command data copied from the
 * body at creation, and the controller needs the object's proxy, bound on attach, before it can
 * answer.
 */
#include "app/battle/fighter/PlayerControllerMissileHook.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerControllerAvatarHookDetail.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/AgingTimer.h"
#include "app/collision/CollisionEngine.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"

// The objects a fighter's body makes: their frame steps, moves and rects
// (the hook) and their collision results (the controller). Distances, speeds
// and gains are floats compared as the fighters' own are, and every decision
// reads only simulated state, so both peers and a re-simulation agree.

namespace application {

using namespace avatar_hook_detail;

namespace missile_hook_detail {

// The category of projectiles: counted as the side's active projectiles,
// removed far off screen, and reflectable.
constexpr std::int32_t kProjectileCategory = 1;
// Action categories of a projectile in flight that the AI counts.
constexpr std::int32_t kFlyingCategoryA = 1;
constexpr std::int32_t kFlyingCategoryB = 3;
// How far out of the view a projectile is sent event -1, the number no
// named event has: its script decides what to do.
constexpr float kFarOutOfViewMargin = 150.0f;
constexpr int kFarOutOfViewEvent = -1;

// The screen bounds, as for the body, and the float epsilon.
constexpr float kHalfScreenWidth = 426.0f;
// Taken off each half width, so with the camera focus at 0 the edges tested in OnMove lie at -366
// and 366.
constexpr float kScreenMargin = 60.0f;

// A fast attack from afar: its speed along its facing and its distance.
constexpr float kFastSpeed = 12.0f;
// Both limits are compared strictly: a speed of exactly 12 or a distance of exactly 400 gives no
// warning.
constexpr float kFarDistance = 400.0f;

// Hint codes of attack rects.
bool IsAttackHint(int hint) { return hint == 3 || hint == 9; }
// Command ranks whose projectiles the AI may jump over.
bool IsJumpableRank(std::int32_t rank) { return (rank >= 0 && rank <= 2) || rank == 6 || rank == 7; }

// Must hold before a side is used as a player index or turned into the opponent with 1 - side,
// because an object can also have no side.
bool IsSide(int side) { return side == 0 || side == 1; }

constexpr int kPlaying = 1;

bool Has(const CollisionResult& result, CollisionResult::Flag flag) { return (result.flags & flag) != 0; }

} // namespace missile_hook_detail

using namespace missile_hook_detail;
using Flag = CollisionResult::Flag;

// --- The hook ------------------------------------------------------------------

PlayerController::MissileHook::MissileHook() : m_Controller(halde::MakeRefCounted<MissileController>()) {}

// Rank, coefficients and command event are copied here, so an object still in flight keeps the
// values of the command that made it even after the body has accepted another one.
PlayerController::MissileHook::MissileHook(halde::HdRefCountablePtr<AvatarHook> owner, std::int32_t category,
                                           const PlayerController& controller)
    : m_Category(category),
      m_Rank(controller.m_LastAcceptedCommandRank),
      m_CollisionPowerCoef(controller.GetPowerCoefficients()),
      m_Owner(std::move(owner)),
      m_Controller(halde::MakeRefCounted<MissileController>(category, controller.m_LastAcceptedCommandRank,
                                                            controller.m_LastAcceptedHitCommandRank,
                                                            controller.m_LastAcceptedCommandEvent))
{
}

// Children of the body and of its children all report to the body's hook.
halde::HdRefCountablePtr<PlayerController::MissileHook> PlayerController::CreateMissileHook(AnimObjHook& parent,
                                                                                            int category)
{
    // A MissileHook is not an AvatarHook, so passing one as the parent yields an empty pointer.
    // That is why MissileHook::GetChildHook forwards to its owner instead of offering itself as
    // the parent.
    auto* owner = dynamic_cast<AvatarHook*>(&parent);
    if (!owner) return {};
    return halde::MakeRefCounted<MissileHook>(halde::HdRefCountablePtr<AvatarHook>(owner), category, *this);
}

// OnCollision, GetPosition and IsFlipped dereference this proxy without a test, so the object must
// be attached before its first rect is registered.
void PlayerController::MissileHook::OnAttach(AnimObj& obj) { m_Controller->SetProxy(obj.GetProxy()); }

void PlayerController::MissileHook::OnDetach(AnimObj& obj)
{
    // An object without a side has no player to credit. Otherwise the name is the last one
    // OnCollision stored, and it is still empty if nothing connected.
    if (obj.m_CollisionGroup == AnimObj::kNoSide) return;
    PlayerPort::GetInstance().CountAIGameMissionResult(obj.m_CollisionGroup, m_Controller->m_EffectiveName.c_str());
}

void PlayerController::MissileHook::OnPreStep(AnimObj& obj)
{
    // This is the category fixed at creation, not the action category that OnFrameBegin also reads
    // from the object.
    if (m_Category != kProjectileCategory) return;
    const halde::HdVector3 p = obj.GetWorldPosition();
    if (PlayerPort::GetInstance().GetEnvironment().IsOutOfCameraView(p.GetX(), p.GetY(), kFarOutOfViewMargin)) {
        obj.PostEvent(kFarOutOfViewEvent);
    }
}

void PlayerController::MissileHook::OnFrameBegin(AnimObj& obj)
{
    // Three things must agree: a projectile by creation, a real side, and a current action in one
    // of the flying categories. A projectile that has moved on to another action, such as 2, is no
    // longer counted.
    if (m_Category == kProjectileCategory && IsSide(obj.m_CollisionGroup) &&
        (obj.m_ActionCategory == kFlyingCategoryA || obj.m_ActionCategory == kFlyingCategoryB)) {
        PlayerPort::GetInstance().AddMissileCount(obj.m_CollisionGroup);
    }
    if ((obj.m_FlgIgnoreWeakPause || obj.m_FlgIgnoreWeakPause_Always) &&
        GamePause::GetInstance().m_FlgWeakPauseOffTrigger) {
        // Only this flag ends with the weak pause; the Always flag is left as it is.
        obj.m_FlgIgnoreWeakPause = false;
    }
}

void PlayerController::MissileHook::OnPostStep(AnimObj&) { m_JointParam = JointParam{}; }

void PlayerController::MissileHook::OnMove(AnimObj& obj)
{
    halde::HdVector3 p = obj.m_Position;
    const halde::HdVector3 v = obj.m_Velocity;
    const int side = obj.m_CollisionGroup;
    const std::uint32_t joint = m_JointParam.m_Category;
    // The joint number is unsigned and kNone bounds the valid ones, so this lets through each real
    // joint except kHolder, which does not involve the opponent here.
    if (IsSide(side) && joint != JointParam::kHolder && joint < JointParam::kNone) {
        // The position is passed before the landing and screen tests below, so they work on the
        // local p as it stands after the joint.
        PlayerPort::GetInstance().GetPlayer(1 - side).ApplyJoint(p, obj.m_Flip.GetX() < 0.0f, m_JointParam);
        // The joint itself is reset after each step, but this flag stays, so the AI warning at the
        // end of this method goes on in later frames.
        if (joint == JointParam::kPlaceX) m_FlgStickyMissile = true;
    }
    // Needs downward motion as well as height 0 or below: an object resting on the ground with
    // vertical speed 0 posts nothing, while one that keeps sinking posts again at each move.
    if (p.GetY() <= 0.0f && v.GetY() < 0.0f) obj.PostEvent(Event(BuiltinEvent::kLanding));

    // The screen bounds only tell the script: a projectile is not held in.
    BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
    if (!environment.IsCameraZooming()) {
        const float c = environment.GetCameraFocusX();
        // At most one of the two terms is nonzero. With focus 0 and x = 400, the left term is 0
        // and the right one is 426 - 60 - 400 = -34, so the edge event is posted; at x = 300 both
        // are 0. The focus is subtracted, so a focus of 100 moves the edges to -466 and 266.
        const float push = std::max(-kHalfScreenWidth - c + kScreenMargin - p.GetX(), 0.0f) +
                           std::min(kHalfScreenWidth - c - kScreenMargin - p.GetX(), 0.0f);
        if (std::fabs(push) > kFloatEpsilon) obj.PostEvent(Event(BuiltinEvent::kScreenEdgeHit));
    }
    // This test also runs while the camera zooms, when the bounds above are skipped.
    if (environment.IsOutOfCameraView(p.GetX(), p.GetY(), 0.0f)) obj.PostEvent(Event(BuiltinEvent::kScreenEdgeHit));

    obj.m_Position = p;
    // The velocity was read on entry, so a change made to it on the object by the calls above
    // would be overwritten here.
    obj.m_Velocity = v;
    if (m_FlgStickyMissile && IsSide(side)) {
        FighterAIEnvironment::GetInstance().AddSenseFlags(1 - side, AiShared::kSenseStickyMissile);
    }
}

void PlayerController::MissileHook::OnActionChanged(AnimObj&)
{
    // Stamps the reactor with the current tick. The qualifier is required because the controller
    // inherits a GetProxy from each of its two bases, and this one is the collision side, not the
    // object's proxy.
    m_Controller->CollisionReactor::GetProxy().m_OwnerFreshness =
        collision::CollisionFreshness::FromTick(collision::AgingTimer::GetInstance().m_Tick);
}

void PlayerController::MissileHook::GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageKind,
                                                  int /*textureAttribute*/, int& pass)
{
    // Without an owner the method and pass keep the values the caller gave them.
    if (m_Owner) method = m_Owner->SelectBaseDrawMethod(obj, drawKind, imageKind, pass);
}

void PlayerController::MissileHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj& obj, int kind)
{
    if (m_Owner) m_Owner->GetChildHook(hook, obj, kind);
}

void PlayerController::MissileHook::RegisterRect(AnimObj& obj, const float (&rect)[4],
                                                 const CollisionEngine::RectParamSpecifier& param)
{
    CollisionEngine& engine = CollisionEngine::GetInstance();
    const int side = obj.m_CollisionGroup;
    const std::optional<int> hint = engine.GetRectHint(param);
    if (hint && IsAttackHint(*hint)) {
        // Drops attack rects only; rects with another hint, or with none, still reach the engine
        // below.
        if (m_FlgAttackDisabled) return;
        const float s = obj.m_Velocity.GetX() * (obj.m_Flip.GetX() >= 0.0f ? 1.0f : -1.0f);
        if (IsSide(side) && std::fabs(s) > kFastSpeed) {
            const float e = PlayerPort::GetInstance().GetPlayer(1 - side).m_PositionOnNewFrame.GetX() -
                            obj.m_Position.GetX();
            // The product is positive only if the signed speed points towards the opponent. Facing
            // left with velocity 15 gives s = -15; an opponent 450 to the left gives e = -450, the
            // product is positive, and a rank of 0 to 2, 6 or 7 raises the warning.
            if (e * s > 0.0f && std::fabs(e) > kFarDistance && IsJumpableRank(m_Rank)) {
                FighterAIEnvironment::GetInstance().AddSenseFlags(1 - side, AiShared::kSenseJumpableMissile);
            }
        }
    }
    // An object without a side has no player to ask, so it registers with -1 as its combo count.
    const std::int32_t comboCount =
        IsSide(side) ? PlayerPort::GetInstance().GetPlayer(side).m_RivalComboCountBuf : std::int32_t{-1};
    engine.RegisterRect(*m_Controller, rect, param, side, 0u, static_cast<std::uint32_t>(m_Rank),
                        m_CollisionPowerCoef.first, m_CollisionPowerCoef.second, comboCount);
}

void PlayerController::MissileHook::SetJoint(AnimObj&, int kind, float x, float y)
{
    // A number outside the range leaves the current joint untouched. The negative case must be
    // refused before the cast, which would turn it into a huge unsigned value.
    if (kind < 0 || kind >= static_cast<int>(JointParam::kNone)) return;
    m_JointParam = JointParam{static_cast<std::uint32_t>(kind), halde::HdVector3(x, y, 0.0f)};
}

void PlayerController::MissileHook::OnDraw(AnimObj&, halde::HdDevice& device, DrawMethodPtr& method, int)
{
    if (!m_Owner || !method) return;
    const FighterDrawMethodSet& set = m_Owner->GetDrawMethodSet();
    // Compares method identity, so the light constants are set only when the object is being drawn
    // with the owner's own in-battle method.
    if (method.Get() == set.GetMethod(FighterDrawMethodSet::kInBattle).Get()) set.SetBattleLightConstants(device);
}

void PlayerController::MissileHook::OnOpt69(AnimObj&) { m_Controller->m_FlgEnableMissileHitEventToParent = true; }

// Takes effect from the next RegisterRect call; this does nothing about rects already given to the
// engine.
void PlayerController::MissileHook::OnOpt70(AnimObj&) { m_FlgAttackDisabled = true; }

// --- The controller ----------------------------------------------------------------

halde::HdVector3 PlayerController::MissileController::GetPosition() { return AnimController::GetProxy()->GetWorldPosition(); }

bool PlayerController::MissileController::IsFlipped() { return AnimController::GetProxy()->IsWorldFlipped(); }

void PlayerController::MissileController::OnCollision(const CollisionResult& result)
{
    AnimObj::WeakProxy& proxy = *AnimController::GetProxy();
    // Zero stands for no event. The post comes before the reflection branch, so the script hears
    // of the reflection too.
    if (result.game_event != 0) proxy.PostEvent(result.game_event);
    // A reflected projectile turns back for the other side; its script
    // does the rest.
    if (m_Category == kProjectileCategory && result.game_event == Event(BuiltinEvent::kReflect)) {
        // The side decides who is credited and who counts as the opponent, and the flip turns the
        // facing; both have to change together. The command rank, the command event and m_IsHit
        // stay as they were.
        proxy.SwapSide();
        proxy.SetFlip(!proxy.IsFlipped());
        // The result that reflects a projectile brings no hit events, score or gauge gain.
        return;
    }
    // Read afresh for each result, so hits after a reflection go to the new side.
    const int side = proxy.GetSide();
    if (Has(result, Flag::kFlagStruckSomething)) {
        PostHitEvents(proxy, result, side);
        if (IsSide(side)) {
            CountFirstHit(result, side);
            PlayerPort& port = PlayerPort::GetInstance();
            port.SetLastHitScore(side, result.score);
            BattleEnvironment& environment = port.GetEnvironment();
            // With both sides playing, the score goes to the battle count. If only this side is
            // playing, it goes to total and stage instead, and if this side is not playing, only
            // the last hit score set above changes.
            if (environment.GetGameState(0) == kPlaying && environment.GetGameState(1) == kPlaying) {
                environment.AddScore(side, BattleEnvironment::ScoreKind::kBattle, result.score);
            } else if (environment.GetGameState(side) == kPlaying) {
                environment.AddScore(side, BattleEnvironment::ScoreKind::kTotal, result.score);
                environment.AddScore(side, BattleEnvironment::ScoreKind::kStage, result.score);
            }
        }
    }
    if (Has(result, Flag::kFlagDealtDamage) || Has(result, Flag::kFlagStruckGuard)) {
        // A rank without a name gives null, and the name from an earlier hit is then kept for
        // OnDetach.
        if (const char* name = EffectiveNameOfRank(m_CommandRank)) m_EffectiveName = name;
    }
    if (IsSide(side)) ApplyGaugeGains(result, side);
}

// A guard always reaches the parent; a hit only when the script asked.
void PlayerController::MissileController::PostHitEvents(AnimObj::WeakProxy& proxy, const CollisionResult& result,
                                                        int side) const
{
    // Guard is tested first and returns, so a guarded attack never reaches the trial and tutorial
    // checks, even if the damage flag is set too.
    if (Has(result, Flag::kFlagStruckGuard)) {
        proxy.PostEvent(Event(BuiltinEvent::kGuarded));
        proxy.PostEventToParent(Event(BuiltinEvent::kMissileGuard));
        return;
    }
    if (Has(result, Flag::kFlagDealtDamage)) proxy.PostEvent(Event(BuiltinEvent::kHit));
    // Does not depend on the damage flag: striking something without dealing damage still tells
    // the parent once Opt_69 has been set.
    if (m_FlgEnableMissileHitEventToParent) proxy.PostEventToParent(Event(BuiltinEvent::kMissileHit));
    if (!IsSide(side)) return;
    PlayerController& controller = PlayerPort::GetInstance().GetPlayer(side);
    const int mode = CoinIndicator::GetInstance().GetSceneMode();
    // Checks the command event saved at creation, since the body may be in another command by the
    // time the object hits.
    if (mode == kSceneModeTrial) controller.CheckTrialAction(m_CreatedCommandEvent, true, false, true);
    if (mode == kSceneModeTutorial) controller.CheckTutorialAction(m_CreatedCommandEvent, true, false);
}

void PlayerController::MissileController::CountFirstHit(const CollisionResult& result, int side)
{
    // m_IsHit makes a projectile that hits several times count as one skill hit. Striking
    // something other than a fighter does not use up that count.
    if (m_IsHit || !Has(result, Flag::kFlagStruckFighter)) return;
    // A hit rank of 0 falls back to the command rank: hit rank 0 with command rank 6 registers 6,
    // while hit rank 7 with command rank 6 registers 7.
    const std::int32_t rank = m_HitCommandRank != 0 ? m_HitCommandRank : m_CommandRank;
    PlayerPort::GetInstance().GetPlayer(side).RegisterSkillHit(rank, m_CreatedCommandEvent);
    m_IsHit = true;
}

// The attacker's gains by the attack's power, as for the body's own attacks.
void PlayerController::MissileController::ApplyGaugeGains(const CollisionResult& result, int side) const
{
    // Without positive attack power there is nothing to scale, and results flagged kFlagGainGauge
    // are left out of these gains.
    if (!Has(result, Flag::kFlagStruckSomething) || result.attack_pow <= 0 || Has(result, Flag::kFlagGainGauge)) {
        return;
    }
    PlayerController& controller = PlayerPort::GetInstance().GetPlayer(side);
    // Consume mode of the CC gauge blocks both gains, the skill gauge's included.
    if (!MayGainPower(controller) || controller.m_CCPower.m_FlgConsumeMode) return;
    const FighterParams& params = FighterParams::GetInstance();
    const float power = static_cast<float>(result.attack_pow);
    // Guard again wins over damage, so one result feeds each gauge at most once. For example,
    // power 80 at a rate of 0.5 passes 40 to Add.
    if (Has(result, Flag::kFlagStruckGuard)) {
        controller.m_CCPower.Add(power * params.m_CCPowerUpAttackGuarded);
        controller.m_SkillPower.Add(power * params.m_SkillPowerUpAttackGuarded);
    } else if (Has(result, Flag::kFlagDealtDamage)) {
        controller.m_CCPower.Add(power * params.m_CCPowerUpAttackHit);
        controller.m_SkillPower.Add(power * params.m_SkillPowerUpAttackHit);
    }
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application
