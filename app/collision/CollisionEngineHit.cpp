// Hit resolution: what one attack rect does to the rect it strikes.
//
// Every value is computed in float in a fixed operand order and truncated
// toward zero where it becomes an integer, so that both peers of a match
// and every re-simulation add up the same results (the build keeps the
// compiler from fusing products into sums).

#include <algorithm>
#include <cstdint>

#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionHint.h"
#include "app/collision/CollisionReactor.h"
#include "app/script/LuaNumber.h"

namespace application {

namespace {

using collision::CollisionReactorProxy;
using namespace collision;

// The least damage of an attack that deals any.
constexpr float kMinimumDamage = 4.0f;
// Combo-limit rate types run 0..3; larger values count as 0.
constexpr std::int32_t kComboLimitTypeCount = 4;

std::int32_t ToInt(float value) { return LuaNumberToInt32(value); }

// Table values are not bounded: a frame's sums wrap as 32-bit integers
// instead of overflowing.
void AddTo(std::int32_t& sum, std::int32_t value)
{
    sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(value));
}

// One hit that passed the struck side's judgement.
struct Hit {
    CollisionReactorProxy& m_Attacker;
    CollisionReactorProxy& m_Struck;
    const CollisionEngine::ParamValues& m_Params; // the attack rect's row
    int m_AttackHint;
    int m_StruckHint;
    bool m_FlgGuarded;

    CollisionResult& Attacker() const { return m_Attacker.m_Result; }
    CollisionResult& Struck() const { return m_Struck.m_Result; }
    float Param(CollisionEngine::ParamKey key) const { return m_Params[key]; }
    bool IsSpecialGuard() const { return IsSpecialGuardHint(m_StruckHint); }
    bool IsFighterAttack() const
    {
        return (m_Attacker.m_RegisterFlags & CollisionReactorProxy::kRegisterFighter) != 0;
    }
};

// The hit counts, gauge marks, score and who struck whom.
void MarkHit(const Hit& hit, std::uint32_t attackRank)
{
    CollisionResult& ra = hit.Attacker();
    CollisionResult& rd = hit.Struck();
    hit.m_Struck.m_LastHitFreshness = hit.m_Attacker.m_OwnerFreshness;
    rd.attacked_rank = std::max(rd.attacked_rank, attackRank);
    ra.flags |= CollisionResult::kFlagStruckSomething;

    const float gauge = hit.Param(CollisionEngine::kParamGaugeParam);
    if (gauge == 1.0f || gauge == 3.0f) ra.flags |= CollisionResult::kFlagGainGauge;
    if (gauge == 2.0f || gauge == 3.0f) rd.flags |= CollisionResult::kFlagGainGauge;

    AddTo(ra.score, ToInt(hit.Param(CollisionEngine::kParamScore)));

    rd.flags |= CollisionResult::kFlagStruck;
    if (hit.IsFighterAttack()) rd.flags |= CollisionResult::kFlagByFighter;
    if ((hit.m_Struck.m_RegisterFlags & CollisionReactorProxy::kRegisterFighter) != 0) {
        ra.flags |= CollisionResult::kFlagStruckFighter;
    }
}

// The damage rule of the attack's concept on a guarded or unguarded rect.
float ApplyConcept(const Hit& hit, float damage, float attack)
{
    switch (ToInt(hit.Param(CollisionEngine::kParamAttackConcept))) {
    case 0:
        return 0.0f;
    case 2:
        if (hit.IsSpecialGuard()) return 0.0f;
        // Chip damage.
        return hit.m_FlgGuarded ? std::max(kMinimumDamage, attack / 6.0f) : damage;
    case 1:
    case 3:
        return hit.m_FlgGuarded ? 0.0f : damage;
    default:
        // Passes through guard.
        return damage;
    }
}

void MarkDamage(const Hit& hit, float damage)
{
    CollisionResult& ra = hit.Attacker();
    CollisionResult& rd = hit.Struck();
    if (damage > 0.0f) {
        ra.flags |= CollisionResult::kFlagDealtDamage;
        if (hit.m_FlgGuarded) {
            rd.flags |= CollisionResult::kFlagGuardedDamaged;
            ra.flags |= CollisionResult::kFlagStruckGuard;
        }
        if (ToInt(hit.Param(CollisionEngine::kParamAttackConcept)) == 3) rd.flags |= CollisionResult::kFlagConceptDamage;
    } else if (hit.m_FlgGuarded) {
        rd.flags |= CollisionResult::kFlagGuarded;
        ra.flags |= CollisionResult::kFlagStruckGuard;
        if (hit.m_StruckHint == kHintSpecialGuard) rd.flags |= CollisionResult::kFlagGuardedSpecial6;
        if (hit.m_StruckHint == kHintSpecialGuard11) rd.flags |= CollisionResult::kFlagGuardedSpecial11;
    }
    AddTo(rd.damage, ToInt(damage));
}

// Slow motion replaces the hit-stop of an unguarded hit; otherwise both sides
// stop, the struck side 2 frames longer under a strike of hint code 3, the
// attacker 1 frame longer against a guard of hint code 6.
void ApplyHitStop(const Hit& hit, float stopCore)
{
    CollisionResult& ra = hit.Attacker();
    CollisionResult& rd = hit.Struck();
    const std::int32_t stop = ToInt(std::max(stopCore, 0.0f) * std::max(hit.Param(CollisionEngine::kParamHitStop), 0.0f));
    const std::int32_t slow = ToInt(std::max(hit.Param(CollisionEngine::kParamHitSlow), 0.0f));
    if (slow != 0 && !hit.m_FlgGuarded) {
        ra.slow_time = slow;
        rd.slow_time = slow;
        return;
    }
    if (stop == 0) return;
    std::int32_t attacker = stop;
    std::int32_t struck = stop;
    if (hit.m_AttackHint == kHintStrike && !hit.m_FlgGuarded) {
        AddTo(struck, 2);
    } else if (hit.m_StruckHint == kHintSpecialGuard) {
        AddTo(attacker, 1);
    }
    if (hit.IsSpecialGuard() && !hit.IsFighterAttack()) attacker = struck = 0;
    AddTo(ra.freeze_time, attacker);
    AddTo(rd.freeze_time, struck);
    AddTo(rd.hitback_wait_time, struck);
    AddTo(ra.hitback_wait_time, struck);
}

// Knock-back along the attacker's facing, "from behind", and the reflection
// off the ground of a fighter's hit.
void ApplyKnockBack(const Hit& hit, float coef1, float coef2)
{
    CollisionResult& rd = hit.Struck();
    const bool attackerFlipped = hit.m_Attacker.m_FlgXFlip;
    const bool struckFlipped = hit.m_Struck.m_FlgXFlip;
    rd.hitback_reflect = false;
    float knockBack = 0.0f;
    if (!hit.IsSpecialGuard()) {
        knockBack = hit.Param(CollisionEngine::kParamHitBack);
        if (hit.m_FlgGuarded) {
            const std::int32_t pattern = ToInt(hit.Param(CollisionEngine::kParamHitBackPattern));
            if (pattern == 1) knockBack = knockBack * coef1;
            if (pattern == 2) knockBack = knockBack * coef2;
        }
    }
    if (knockBack == 0.0f) {
        rd.isbacked_damage = attackerFlipped == struckFlipped;
    } else {
        const float sign = attackerFlipped != struckFlipped ? 1.0f : -1.0f;
        rd.isbacked_damage = sign * knockBack < 0.0f;
    }
    rd.hitback_velocity += attackerFlipped ? -knockBack : knockBack;
    if (hit.m_Attacker.m_Point.GetY() <= 0.0f && hit.m_Struck.m_Point.GetY() <= 0.0f &&
        (rd.flags & CollisionResult::kFlagByFighter) != 0) {
        rd.hitback_reflect = true;
    }
    if ((hit.m_Attacker.m_RegisterFlags & CollisionReactorProxy::kRegisterMarkHits) != 0) {
        rd.flags |= CollisionResult::kFlagMarkedAttacker;
    }
}

// Who struck and which effect shows, for the struck side's first or
// smallest judge of the frame.
void TakeAttackerIdentity(const Hit& hit, const CollisionEngine::JudgeCell& cell, float cx, float cy)
{
    CollisionResult& rd = hit.Struck();
    const std::int32_t rectType = ToInt(hit.Param(CollisionEngine::kParamRectType));
    if (rd.attacked_judge == 0 || rectType < rd.attacked_judge) {
        rd.attacked_judge = rectType;
        rd.attacked_attribute = ToInt(hit.Param(CollisionEngine::kParamAttackAttribute));
        rd.attacked_kind = ToInt(hit.Param(CollisionEngine::kParamAttackKind));
    }
    // The attack's own effect only while none of the attacker's hits this
    // frame was guarded; else the judge cell's.
    const std::int32_t effect = ToInt(hit.Param(CollisionEngine::kParamEffect));
    const std::uint32_t attackerFlags = hit.Attacker().flags;
    const bool clean = (attackerFlags & CollisionResult::kFlagStruckSomething) != 0 &&
                       (attackerFlags & CollisionResult::kFlagStruckGuard) == 0;
    if (clean && effect != 0) {
        hit.m_Struck.m_EffectID = effect;
        hit.m_Struck.m_EffectPosition = halde::HdPoint3(cx, cy, 0.0f);
    } else if (cell.m_Effect != 0) {
        hit.m_Struck.m_EffectID = cell.m_Effect;
        hit.m_Struck.m_EffectPosition =
            cell.m_Placement == 1 ? hit.m_Struck.m_Point : halde::HdPoint3(cx, cy, 0.0f);
    }
}

} // namespace

void CollisionEngine::JudgeHit(RegisteredRect& attack, RegisteredRect& struck)
{
    CollisionReactorProxy& pa = *attack.m_Participant;
    CollisionReactorProxy& pd = *struck.m_Participant;
    // Each activation strikes each participant once.
    if (!collision::CollisionFreshness::MayStrike(pa.m_OwnerFreshness, pd.m_LastHitFreshness)) return;

    // The attacker hears of the meeting even when nothing is struck.
    const JudgeCell attackerCell = JudgeRects(attack, struck);
    if (attackerCell.m_Judge != 0 && pa.m_Result.game_event >= 0) pa.m_Result.game_event = attackerCell.m_Judge;

    // The centre of the overlap.
    const float(&a)[4] = attack.m_Rect;
    const float(&d)[4] = struck.m_Rect;
    const float left = std::max(a[0], d[0]);
    const float top = std::max(a[1], d[1]);
    const float cx = left + 0.5f * (std::min(a[0] + a[2], d[0] + d[2]) - left);
    const float cy = top + 0.5f * (std::min(a[1] + a[3], d[1] + d[3]) - top);

    const JudgeCell struckCell = JudgeRects(struck, attack);
    if (struckCell.m_Judge == 0) return;

    const ParamValues params = GetRectParams(attack.m_Specifier);
    const Hit hit{pa, pd, params, attack.m_Hint, struck.m_Hint, IsGuardHint(struck.m_Hint)};
    CollisionResult& ra = pa.m_Result;
    CollisionResult& rd = pd.m_Result;
    MarkHit(hit, attack.m_AttackRank);

    // Base values: attacks below 1 deal nothing; a hit that deals anything
    // deals at least 4.
    float attackValue = params[kParamAttack];
    if (!(attackValue >= 1.0f)) attackValue = 0.0f;
    AddTo(ra.attack_pow, ToInt(attackValue));
    AddTo(rd.attack_pow, ToInt(attackValue));
    const float core = std::max(GetRectParam(struck.m_Specifier, kParamAttackCore), 0.0f) * attack.m_AttackScale *
                       struck.m_DefenceScale;
    float damage = GetDefenceRate(struck.m_Side) * GetAttackRate(attack.m_Side) * (core * attackValue);
    if (attackValue > 0.0f && core > 0.0f) damage = std::max(kMinimumDamage, damage);
    damage = ApplyConcept(hit, damage, attackValue);
    MarkDamage(hit, damage);

    const bool bodyRect = struck.m_Hint == kHintBody || struck.m_Hint == kHintTarget;
    if (!IsGrabHint(attack.m_Hint) && bodyRect && attack.m_Hint != kHintNoBodyHit) {
        rd.flags |= CollisionResult::kFlagBodyHit;
    }
    rd.combo_count = std::max(rd.combo_count, attack.m_ComboCount);
    if (hit.m_FlgGuarded) {
        if (!hit.IsSpecialGuard()) rd.guard_crash = std::max(rd.guard_crash, ToInt(params[kParamGuardCrash]));
    } else if (damage > 0.0f) {
        rd.stun = std::max(rd.stun, ToInt(params[kParamStun]));
    }
    const std::int32_t limitType = ToInt(params[kParamComboLimitRate]);
    rd.combo_limit_rate_type = limitType < kComboLimitTypeCount ? limitType : 0;

    ApplyHitStop(hit, GetRectParam(struck.m_Specifier, kParamHitStopCore));

    // A grab marks both sides; any other hit ends the attacker's grabbing.
    if (IsGrabHint(attack.m_Hint)) {
        rd.flags |= CollisionResult::kFlagGrabbed;
        ra.flags |= CollisionResult::kFlagGrabbed | CollisionResult::kFlagGrabbing;
    } else {
        ra.flags &= ~static_cast<std::uint32_t>(CollisionResult::kFlagGrabbing);
    }

    ApplyKnockBack(hit, m_HitBackCoef1, m_HitBackCoef2);

    // Only the struck side's first or smallest judge of the frame names the
    // attacker and the effect.
    if (rd.game_event != 0 && struckCell.m_Judge >= rd.game_event) return;
    rd.game_event = struckCell.m_Judge;
    TakeAttackerIdentity(hit, struckCell, cx, cy);
}

} // namespace application
