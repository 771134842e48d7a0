#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/CollisionResult.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"
#include "app/scene/SceneManager.h"
#include "app/script/GameRandom.h"
#include "app/script/LuaNumber.h"

// The hit handling runs inside the collision pass, in the engine's order of
// participants. Everything it decides is integer or `float` arithmetic in a
// fixed order, and its only random draw (the training dummy's RANDOM counter
// hit) comes from MainRandom under fixed conditions: the number of draws is
// part of the simulation.

namespace application {

namespace player_hit_detail {

using Flag = CollisionResult::Flag;

constexpr float kMinHitbackVelocity = 0.125f;
// The training dummy's counter hit raises the damage by a quarter.
constexpr float kCounterHitBonus = 1.25f;
// Input-word directions with a downward part.
constexpr std::uint32_t kDownDirections = 0xE0;
// The forced guard crush of the training dummy.
constexpr float kForcedGuardCrushDamage = 100.0f;
// A crushed guard gauge of the training dummy waits this long to recover.
constexpr std::uint32_t kCrushRecoveryFrames = 20;
// Bit of the AI event flags: the dummy guarded a hit.
constexpr std::uint32_t kAIEventGuarded = 0x20;
// The cancel effect that shows a broken stun gauge.
constexpr int kDizzyCancelEffect = 6;
// The trial dummy's action id that shows counter hits.
constexpr int kTrialCounterHitAction = 2;
// A body in this action category is stunned.
constexpr int kStunCategory = 4;
// Body categories that keep their guard stance as the attack named it.
constexpr int kGuardKeepCategory1 = 1;
constexpr int kGuardKeepCategory3 = 3;
// Characters whose own mode suspends gauge gains; the second one also
// suspends the stun it deals.
constexpr int kModeCharacter = 2;
constexpr int kStunlessModeCharacter = 24;
// Frames a deferred event waits: it is posted by the next frame's update.
constexpr std::uint32_t kNextFrame = 1;
// Results of the body's attack.
constexpr int kAttackResultGuarded = 1;
constexpr int kAttackResultHit = 2;

// Standing and crouching guard events of each guard strength, in search
// order.
struct GuardStance {
    BuiltinEvent m_Standing;
    BuiltinEvent m_Crouching;
};
constexpr GuardStance kGuardStances[] = {
    {BuiltinEvent::kSpecialGuard, BuiltinEvent::kCrouchSpecialGuard},
    {BuiltinEvent::kStrongGuard, BuiltinEvent::kCrouchStrongGuard},
    {BuiltinEvent::kWeakGuard, BuiltinEvent::kCrouchWeakGuard},
    {BuiltinEvent::kLightWeakGuard, BuiltinEvent::kCrouchLightWeakGuard},
};

// The damage events that show a counter hit, and the event shown. The
// electric body damage is deliberately not among them.
struct CounterHit {
    BuiltinEvent m_Taken;
    BuiltinEvent m_Counter;
};
constexpr CounterHit kCounterHits[] = {
    {BuiltinEvent::kHeadDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kFireHeadDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kGreenFireHeadDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kElectricHeadDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kBodyDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kFireBodyDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kGreenFireBodyDamage, BuiltinEvent::kCounterDamage},
    {BuiltinEvent::kCrouchDamage, BuiltinEvent::kCrouchCounterDamage},
    {BuiltinEvent::kFireCrouchDamage, BuiltinEvent::kCrouchCounterDamage},
    {BuiltinEvent::kGreenFireCrouchDamage, BuiltinEvent::kCrouchCounterDamage},
    {BuiltinEvent::kElectricCrouchDamage, BuiltinEvent::kCrouchCounterDamage},
    {BuiltinEvent::kAirDamage, BuiltinEvent::kAirCounterDamage},
    {BuiltinEvent::kFireAirDamage, BuiltinEvent::kAirCounterDamage},
    {BuiltinEvent::kGreenFireAirDamage, BuiltinEvent::kAirCounterDamage},
    {BuiltinEvent::kElectricAirDamage, BuiltinEvent::kAirCounterDamage},
    {BuiltinEvent::kAirDamageNoRecovery, BuiltinEvent::kAirCounterDamageNoRecovery},
};

int Event(BuiltinEvent event) { return NamedEvent::GetInstance().GetBuiltinEventId(event); }

bool Has(const CollisionResult& result, std::uint32_t flag) { return (result.flags & flag) != 0; }

// The counter event of a damage event; 0 for none. An event number below 0
// (a table that lacks the name) matches nothing.
int FindCounterEvent(int event)
{
    if (event <= 0) return 0;
    for (const CounterHit& row : kCounterHits) {
        if (Event(row.m_Taken) == event) {
            const int counter = Event(row.m_Counter);
            return counter > 0 ? counter : 0;
        }
    }
    return 0;
}

// The training options a hit reads, taken for an AI fighter in the
// training scene only; the dummy options are those that apply while the
// dummy neither acts as the computer nor replays recorded keys.
struct DummyOptions {
    bool m_FlgTraining = false;
    std::string m_Action;
    std::string m_Guard;
    std::string m_CounterHit;
    bool m_FlgKeyRecording = false;

    bool ActsAsDummy() const { return m_FlgTraining && m_Action != "CPU"; }
    bool FollowsDummyOptions() const { return ActsAsDummy() && !m_FlgKeyRecording; }
    bool GuardsEveryHit() const
    {
        return FollowsDummyOptions() && (m_Guard == "ONE_HIT_GUARD" || m_Guard == "ALL_GUARD");
    }
    bool CountersFirstHit() const { return FollowsDummyOptions() && m_CounterHit == "ONE_ATTACK"; }
    bool CountersAtRandom() const { return ActsAsDummy() && m_CounterHit == "RANDOM"; }
};

DummyOptions ReadDummyOptions(bool ai)
{
    DummyOptions options;
    if (!ai || !PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning()) return options;
    FighterAIEnvironment& environment = FighterAIEnvironment::GetInstance();
    options.m_FlgTraining = true;
    options.m_Action = environment.GetTrainingModeOption("ACTION");
    options.m_Guard = environment.GetTrainingModeOption("GUARD");
    options.m_CounterHit = environment.GetTrainingModeOption("COUNTER_HIT");
    options.m_FlgKeyRecording = environment.GetKeyRecordMode() != 0;
    return options;
}

bool IsTrialScene() { return FighterAIEnvironment::GetInstance().IsTrialSceneRunning(); }

bool IsTrialSceneMode() { return CoinIndicator::GetInstance().GetSceneMode() == kSceneModeTrial; }

} // namespace player_hit_detail

using namespace player_hit_detail;

void PlayerController::ApplyCollisionResult(const CollisionResult& result)
{
    AnimObj::WeakProxy& body = GetBody();
    BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
    std::int32_t damage = result.damage;

    halde::HdVector3 position = body.GetPosition();
    position.Set(position.GetX() + result.push_reaction, position.GetY(), position.GetZ());
    body.SetPosition(position);
    if (result.damage != 0) m_LastDamagedCommandRank = static_cast<std::uint32_t>(result.attacked_rank);

    std::int32_t event = result.game_event;
    const bool counterHit = event != 0 && ApplyHitEvent(result, event);
    if (m_FlgAI && (Has(result, Flag::kFlagGuardedDamaged) || Has(result, Flag::kFlagGuarded))) {
        ApplyGuardedDummyHit();
    }
    ApplyHitFreeze(result);

    if (std::fabs(result.hitback_velocity) > kMinHitbackVelocity) {
        m_HitbackVelocity = result.hitback_velocity;
        m_FlgHitbackDelayReflect = result.hitback_reflect;
    }
    if (result.attacked_judge != 0) {
        m_LastAttackedJudge = static_cast<std::uint32_t>(result.attacked_judge);
        m_LastAttackedAttribute = static_cast<std::uint32_t>(result.attacked_attribute);
        m_LastAttackedKind = static_cast<std::uint32_t>(result.attacked_kind);
    }
    if (Has(result, Flag::kFlagGrabbed)) {
        m_HitStopFrameCount = 0;
        m_HitStopDelay = 0;
        m_HitStopCounter = 0;
        m_HitBackWaitCounter = 0;
    }
    if (counterHit && m_ComboCount.m_Value == 0 && !Has(result, Flag::kFlagGrabbed) &&
        ReadDummyOptions(m_FlgAI).CountersFirstHit()) {
        damage = LuaNumberToInt32(static_cast<float>(damage) * kCounterHitBonus);
    }
    if (Has(result, Flag::kFlagGrabbing)) {
        damage = 0;
        m_HitbackVelocity = 0.0f;
        m_HitBackWaitCounter = 0;
    }
    if (m_HitBackClearTime != 0) {
        m_HitbackVelocity = 0.0f;
        m_HitBackWaitCounter = 0;
    }

    const bool chip = Has(result, Flag::kFlagGuardedDamaged);
    if (Has(result, Flag::kFlagStruck)) {
        ApplyScriptDamage(damage, Has(result, Flag::kFlagConceptDamage), !chip && damage != 0,
                          result.combo_limit_rate_type, chip, result.combo_count);
    }
    if (!Has(result, Flag::kFlagGuarded) && !chip && (damage != 0 || Has(result, Flag::kFlagBodyHit)) &&
        event != Event(BuiltinEvent::kReflect)) {
        CountComboHit();
    }

    ApplyAttackerResult(result);
    ApplyGuardCrush(result);
    ApplyStun(result);
    ApplyHitGaugeGains(result, damage);
    ApplyHitScore(result);
    if (damage != 0) environment.AddOnlineAvatarPoint(1 - m_Side, damage);
    if (Has(result, Flag::kFlagMarkedAttacker)) body.SetIgnoreWeakPause(true);
    if (Has(result, Flag::kFlagStruck)) m_FlgLastDamageIsBacked = result.isbacked_damage;
    CountHitMission(result);
    if (result.attacked_rank != 0 && m_ComboCount.m_Value > 2) {
        environment.NotifyAudience(BattleAudienceDispatcher::kComboExcitement);
    }
}

// The event the hit gives the body, in the stance the player holds, and
// the training dummy's counter hit. True when a counter hit was shown.
bool PlayerController::ApplyHitEvent(const CollisionResult& result, std::int32_t& event)
{
    AnimObj::WeakProxy& body = GetBody();
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    const DummyOptions options = ReadDummyOptions(m_FlgAI);
    const int category = body.GetCategory();
    if (category == kStunCategory) m_FlgStunFrame = false;

    // The dummy keeps the stance its options choose.
    const bool dummyStance = m_FlgAI && (options.GuardsEveryHit() || IsTrialScene());
    if (!dummyStance && category != kGuardKeepCategory1 && category != kGuardKeepCategory3) {
        const bool down = (m_AvatarOpHistory->GetWord(0) & kDownDirections) != 0;
        for (const GuardStance& stance : kGuardStances) {
            const int standing = Event(stance.m_Standing);
            const int crouching = Event(stance.m_Crouching);
            if (event != standing && event != crouching) continue;
            const int held = down ? crouching : standing;
            if (held != event) {
                event = held;
                body.OverrideWithGuardCategory();
            }
            break;
        }
    }

    ai.SetLastGameEvent(m_Side, event);
    body.PostEvent(event);

    // The conditions come first and the draw last: a draw is taken exactly
    // when everything else lets the RANDOM option decide.
    if (!m_FlgAI || m_ComboCount.m_Value != 0 || result.damage == 0 || Has(result, Flag::kFlagGrabbed) ||
        m_JointParam.m_Category == JointParam::kPlaceAtHolder) {
        return false;
    }
    bool shown = options.CountersFirstHit() || (IsTrialScene() && ai.GetTrialAIActionId() == kTrialCounterHitAction);
    if (options.CountersAtRandom() && (MainRandom.Draw() & 1u) == 0) shown = true;
    if (!shown) return false;
    const int counter = FindCounterEvent(event);
    if (counter == 0) return false;
    body.PostEvent(counter);
    return true;
}

// A hit the AI guarded: the AI hears of it, and the training dummy may be
// told to break its guard or to answer with a guard cancel.
void PlayerController::ApplyGuardedDummyHit()
{
    FighterAIEnvironment::GetInstance().AddEventFlags(m_Side, kAIEventGuarded);
    const DummyOptions options = ReadDummyOptions(true);
    if (!options.m_FlgTraining) return;
    if (options.FollowsDummyOptions() && options.m_Guard == "CRASH" && m_GuardHardiness.GetWholeValue() != 0) {
        m_GuardHardiness.ApplyDamage(kForcedGuardCrushDamage);
        PostHudEvent("eventP%dGuardChanged", nullptr, 0);
        m_ShownGuardShare = m_GuardHardiness.GetShare();
        GetBody().PostEvent(Event(BuiltinEvent::kGuardCrush));
        m_GuardHardiness.m_RecoveryTimer = kCrushRecoveryFrames;
    }
    if (m_SkillPower.GetDisplayValue() < 1.0f || !options.FollowsDummyOptions()) return;
    if (options.m_Guard == "GUARD_CANCEL_ATTACK") {
        m_DeferredAnimObjEventSet.push_back({Event(BuiltinEvent::kGuardCancelAttack), kNextFrame});
    } else if (options.m_Guard == "GUARD_CANCEL_SHIFT") {
        m_DeferredAnimObjEventSet.push_back({Event(BuiltinEvent::kGuardCancelRoll), kNextFrame});
    }
}

// Hit-stop, or slow motion of every object instead of it.
void PlayerController::ApplyHitFreeze(const CollisionResult& result)
{
    if (result.slow_time != 0) {
        const std::int64_t frames = std::int64_t{m_HitStopFrameCount} + result.slow_time;
        auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
        if (frames == 0 || counter.m_RemainingFrames < frames) {
            counter.m_RemainingFrames = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(frames, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));
            counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
        }
        m_HitStopFrameCount = 0;
        m_HitStopDelay = 0;
        m_HitStopCounter = 0;
        m_HitBackWaitCounter = 0;
        return;
    }

    if (result.freeze_time != 0) {
        const auto freeze = static_cast<std::uint32_t>(result.freeze_time);
        if (!Has(result, Flag::kFlagGuarded)) {
            m_HitStopCounter = std::max(m_HitStopCounter, freeze);
            if (Has(result, Flag::kFlagStruck)) m_HitStopDelay = 1;
        } else {
            AnimObj::WeakProxy& body = GetBody();
            if (Has(result, Flag::kFlagGuardedSpecial6)) {
                m_HitStopCounter = std::max(m_HitStopCounter, freeze);
            } else {
                body.SetActionStepExpandTime(result.freeze_time);
            }
            if (ReadDummyOptions(m_FlgAI).GuardsEveryHit() || (m_FlgAI && IsTrialScene())) {
                body.OverrideWithGuardCategory();
            }
        }
    }
    if (result.hitback_wait_time != 0) {
        m_HitBackWaitCounter = std::max(m_HitBackWaitCounter, static_cast<std::uint32_t>(result.hitback_wait_time));
    }
}

// The attacker's side of a contact: the last attacker, the hit or guard
// event, trials and tutorials, skill counts and the action's attack result.
void PlayerController::ApplyAttackerResult(const CollisionResult& result)
{
    AnimObj::WeakProxy& body = GetBody();
    int level = 0;
    if (Has(result, Flag::kFlagStruckSomething)) {
        PlayerPort::GetInstance().m_LastAttackSide = m_Side;
        level = kAttackResultGuarded;
        const bool grabbing = Has(result, Flag::kFlagGrabbing);
        if (!Has(result, Flag::kFlagStruckGuard)) {
            body.PostEvent(Event(BuiltinEvent::kHit));
            level = kAttackResultHit;
            CheckTrialAction(m_LastAcceptedCommandEvent, true, grabbing, false);
            CheckTutorialAction(m_LastAcceptedCommandEvent, true, grabbing);
        } else {
            body.PostEvent(Event(BuiltinEvent::kGuarded));
        }
        RegisterSkillHit(m_LastAcceptedHitCommandRank != 0 ? m_LastAcceptedHitCommandRank : m_LastAcceptedCommandRank,
                         -1);
    }
    body.RaiseAttackResult(level);
}

void PlayerController::ApplyGuardCrush(const CollisionResult& result)
{
    if (result.guard_crash == 0 || m_GuardHardiness.GetWholeValue() == 0 || m_FlgMaxGuardGaude ||
        IsTrialSceneMode()) {
        return;
    }
    m_GuardHardiness.ApplyDamage(static_cast<float>(result.guard_crash));
    PostHudEvent("eventP%dGuardChanged", nullptr, 0);
    m_ShownGuardShare = m_GuardHardiness.GetShare();
    if (m_GuardHardiness.GetWholeValue() != 0) return;
    GetBody().PostEvent(Event(BuiltinEvent::kGuardCrush));
    if (PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning()) {
        m_GuardHardiness.m_RecoveryTimer = kCrushRecoveryFrames;
    }
}

// The stun the hit deals, shown on the score board; a broken stun gauge
// makes the fighter dizzy on the next frame.
void PlayerController::ApplyStun(const CollisionResult& result)
{
    const PlayerController& opponent = GetOpponent();
    const bool exempt =
        opponent.m_CCPower.m_FlgConsumeMode ||
        (opponent.GetCharacterId() == kStunlessModeCharacter && opponent.m_AvatarDependModeLevel != 0) ||
        (m_FlgNoStun && PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning()) ||
        IsTrialSceneMode() || Has(result, Flag::kFlagGrabbing);
    const std::int32_t stun = exempt ? 0 : result.stun;

    if (stun != 0 || result.damage != 0) {
        const bool replay = IsReplayInfoSceneShown();
        PostScoreBoard(replay, 1 - m_Side, 4, stun);
    }
    if (stun == 0 || m_StunHardiness.GetWholeValue() == 0 || m_health.m_health < 0) return;
    m_StunHardiness.ApplyDamage(static_cast<float>(stun));
    if (m_StunHardiness.GetWholeValue() != 0) return;
    m_DeferredAnimObjEventSet.push_back({Event(BuiltinEvent::kDizzy), kNextFrame});
    PostCancelEffect(kDizzyCancelEffect);
    m_HitStopCounter = 0;
}

// Attacking and being attacked fill the CC gauge and the skill bar by the
// attack's power; rates and sums are `float`.
void PlayerController::ApplyHitGaugeGains(const CollisionResult& result, std::int32_t damage)
{
    if (Has(result, Flag::kFlagGainGauge) || m_CCPower.m_FlgConsumeMode) return;
    if ((m_CharacterId == kModeCharacter || m_CharacterId == kStunlessModeCharacter) &&
        m_AvatarDependModeLevel != 0) {
        return;
    }
    const FighterParams& params = FighterParams::GetInstance();
    const float power = static_cast<float>(result.attack_pow);
    const auto gain = [&](float ccRate, float skillRate) {
        m_CCPower.Add(power * ccRate);
        m_SkillPower.Add(power * skillRate);
    };
    if (Has(result, Flag::kFlagStruckGuard)) {
        gain(params.m_CCPowerUpAttackGuarded, params.m_SkillPowerUpAttackGuarded);
    } else if (Has(result, Flag::kFlagDealtDamage)) {
        gain(params.m_CCPowerUpAttackHit, params.m_SkillPowerUpAttackHit);
    }
    if (!Has(result, Flag::kFlagGuarded)) {
        if (damage != 0) gain(params.m_CCPowerUpBodyHit, params.m_SkillPowerUpBodyHit);
    } else if (!Has(result, Flag::kFlagGuardedSpecial6) && !Has(result, Flag::kFlagGuardedSpecial11)) {
        gain(params.m_CCPowerUpBodyGuarded, params.m_SkillPowerUpBodyGuarded);
    }
}

// A landed hit's score: to the versus battle score while both sides play,
// else to a human player's arcade scores. The counters saturate.
void PlayerController::ApplyHitScore(const CollisionResult& result)
{
    if (result.score == 0 || Has(result, Flag::kFlagStruckGuard)) return;
    PlayerPort::GetInstance().SetLastHitScore(m_Side, result.score);
    BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
    constexpr int kPlaying = 1;
    if (environment.GetGameState(0) == kPlaying && environment.GetGameState(1) == kPlaying) {
        environment.AddScore(m_Side, BattleEnvironment::ScoreKind::kBattle, result.score);
    } else if (!m_FlgAI) {
        environment.AddScore(m_Side, BattleEnvironment::ScoreKind::kTotal, result.score);
        environment.AddScore(m_Side, BattleEnvironment::ScoreKind::kStage, result.score);
    }
}

// A plain attack counts for the AI missions at once; a special move names
// the mission that its combo or action counts when it ends, except rank 1,
// which counts at once.
void PlayerController::CountHitMission(const CollisionResult& result)
{
    PlayerPort& port = PlayerPort::GetInstance();
    if (Has(result, Flag::kFlagDealtDamage) || Has(result, Flag::kFlagStruckGuard)) {
        if (m_LastAcceptedCommandRank == 0) {
            port.CountAIGameMissionResult(m_Side, "attack");
        } else if (const char* name = EffectiveNameOfRank(m_LastAcceptedCommandRank)) {
            m_EffectiveName = name;
        }
    }
    if (m_LastAcceptedCommandRank == 1) {
        port.CountAIGameMissionResult(m_Side, m_EffectiveName.c_str());
        m_EffectiveName.clear();
    }
}

} // namespace application
