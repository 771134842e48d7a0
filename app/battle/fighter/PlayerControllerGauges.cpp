/*
 * Keeps a fighter's health, combo totals and gauges, and tells the HUD and score boards when they
 * change. A hit flows through ApplyScriptDamage, which scales the damage, changes health and adds
 * to the combo total, and then through CountComboHit, which raises the hit count that the next hit
 * is scaled by. Setup comes in layers: InitializeGauge loads limits and speeds from FighterParams,
 * PrepareNewMember narrows the limits by battle order and refills health, and InitializeRound
 * clears what belongs to one round. Score boards are written from the victim's controller, so the
 * attacker is given as 1 - m_Side.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/anim/CheatSwitches.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/save/SceneMode.h"
#include "app/scene/SceneManager.h"
#include "app/script/LuaNumber.h"

namespace application {

namespace player_gauges_detail {

// The scaled damage never falls below this.
constexpr float kMinScaledDamage = 4.0f;

// Characters whose own mode survives a counted hit.
bool KeepsModeOnHit(int character)
{
    return character == 2 || character == 14 || character == 16 || character == 24 || character == 26;
}

std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Damage along a combo of n earlier hits; the rates are floats and so is
// the arithmetic, which the limit values were tuned against.
std::int32_t ScaleComboDamage(std::int32_t amount, std::uint32_t n, int limitType)
{
    // Type 1 skips both the reduction and the floor, so it is the one type under which a negative
    // amount, which heals, keeps its sign.
    if (limitType == 1) return amount;
    const FighterParams& params = FighterParams::GetInstance();
    const float rate = limitType == 2   ? params.m_ComboDamageLimitRate2
                       : limitType == 3 ? params.m_ComboDamageLimitRate3
                                        : params.m_ComboDamageLimitRate;
    const float a = static_cast<float>(amount);
    // The reduction is linear in n and stops at the larger of the two floors. With an adjust rate
    // of 0.1 and a limit rate of 0.2, 100 damage gives 70 after 3 hits; after 9 hits the formula
    // gives 10 and the limit lifts it to 20. An amount of 3 comes out as 4 even with no earlier
    // hit.
    const float reduced = a - a * static_cast<float>(n) * params.m_ComboDamageAdjustRate;
    return LuaNumberToInt32(std::max(reduced, std::max(a * rate, kMinScaledDamage)));
}

// The full round time in seconds that the health recovery measures against;
// 0 when nothing gives one.
std::uint32_t GetFullRoundTime()
{
    const OnlineMatching& online = GetOnlineMatching();
    // A running online match takes precedence over the replay and spectator case, and the owner's
    // setting is the last resort.
    if (IsInOnlineRoom(online) && online.IsInGame()) {
        return static_cast<std::uint32_t>(online.GetRoomOption().GetRoundTimeSeconds());
    }
    if (CoinIndicator::GetInstance().GetSceneMode() == kSceneModeReplay || online.IsWatchGameStart()) {
        ReplayFile& replay = ReplayFile::GetInstance();
        // The record pointer is fetched and read under the same lock, so it must not be kept after
        // the return.
        std::lock_guard<std::mutex> lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        return record ? static_cast<std::uint32_t>(record->GetRoundTime()) : 0u;
    }
    return OwnerSetting::GetInstance().GetBattleRoundTime();
}

} // namespace player_gauges_detail

using namespace player_gauges_detail;

PlayerController& PlayerController::GetOpponent() const { return PlayerPort::GetInstance().GetPlayer(1 - m_Side); }

// The replay board is told which side a value belongs to, while the training board has no side
// argument and takes values from side 1's controller only. The slots used are 0 for damage, 1 for
// combo damage, 2 for hit count, 3 for longest combo and 4 for stun.
void PlayerController::PostScoreBoard(bool replayForm, int replaySide, int slot, std::int32_t value) const
{
    if (replayForm) {
        const GFxValue args[] = {GFxValue(static_cast<double>(replaySide)), GFxValue(static_cast<double>(slot)),
                                 GFxValue(static_cast<double>(value))};
        PostHudEvent("eventReplayScoreBoardSetScore", args, 3);
    } else if (m_Side == 1) {
        const GFxValue args[] = {GFxValue(static_cast<double>(slot)), GFxValue(static_cast<double>(value))};
        PostHudEvent("eventTrainingScoreBoardSetScore", args, 2);
    }
}

void PlayerController::PostHealthChanged()
{
    PostHudEvent("eventP%dHpChanged", nullptr, 0);
    // Health can be -1 after a knockout, but the shown value stops at 0.
    m_ShownHealth = std::max(m_health.m_health, 0);
}

// Applies one hit, or healing when the amount is negative. An amount of 0 leaves health alone but
// still updates the damage totals and the board. It has to run before CountComboHit, as
// ApplyCollisionResult does, because m_ComboCount must still hold the number of earlier hits.
void PlayerController::ApplyScriptDamage(std::int32_t amount, bool nonLethal, bool counted, int limitType, bool chip,
                                         std::int32_t comboCount)
{
    std::int32_t a = amount;
    if (a != 0) {
        // Guarded chip damage arrives from ApplyCollisionResult as not counted, so it leaves the
        // mode running.
        if (counted && !KeepsModeOnHit(m_CharacterId)) {
            m_AvatarDependModeLevel = 0;
            m_AvatarDependModeCountDownTimer = 0;
        }
        m_FlgLastDamageIsGrinded = chip;
        m_BodyDelegate->GetProxy()->ResetMoveDelay();
        const std::uint8_t cheats = CheatSwitches::GetInstance().m_Flags1;
        // The undead cheat, the training scene and trial mode each make the hit non-lethal,
        // whatever the caller asked for.
        nonLethal = nonLethal || (cheats & CheatSwitches::kUndead) != 0 ||
                    PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning() ||
                    CoinIndicator::GetInstance().GetSceneMode() == kSceneModeTrial;
        std::uint32_t n = m_ComboCount.m_Value;
        // A caller's combo count replaces the fighter's own only while a combo is running; a
        // negative one means to use the fighter's own.
        if (n > 0 && comboCount >= 0) n = static_cast<std::uint32_t>(comboCount);
        a = ScaleComboDamage(a, n, limitType);

        // Invincibility skips just the health change; the scaled damage still enters the totals
        // and the score board below.
        if (!PlayerPort::GetInstance().m_FlgAvatarInvincible) {
            const std::int64_t health = m_health.m_health;
            const std::int64_t full = m_health.m_FullHealth;
            // A non-lethal hit is cut to the health that is left: 80 damage at 50 health takes 50
            // and leaves 0. The lethal form gives -30, which the clamp below raises to -1. So 0 is
            // still in play and -1 is not: RecoverHealth and ApplyStun do nothing below 0. The
            // 64-bit types keep the subtraction from overflowing.
            const std::int64_t m = nonLethal ? std::min<std::int64_t>(std::max<std::int64_t>(health, 0), a) : a;
            if (m >= 0) {
                const std::int64_t h = health <= 0 ? -m : health - m;
                m_health.m_health = static_cast<std::int32_t>(std::max<std::int64_t>(std::min(h, full), -1));
            } else if (health >= 0) {
                m_health.m_health = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(full, health - m)));
            }
            PostHealthChanged();
        }
    }

    m_Damage = a;
    // A count of 0 means this hit opens a new combo, so the damage sum restarts from it and the
    // stun total of the last combo is dropped. Otherwise the sum grows and saturates instead of
    // wrapping.
    if (m_ComboCount.m_Value != 0) {
        m_ComboDamage = ClampToInt32(std::int64_t{m_ComboDamage} + a);
    } else {
        m_ComboDamage = a;
        m_StunHardiness.m_ComboTotalValue = 0.0f;
    }

    const bool replay = IsReplayInfoSceneShown();
    const int attacker = 1 - m_Side;
    if (m_Damage != 0) PostScoreBoard(replay, attacker, 0, m_Damage);
    PostScoreBoard(replay, attacker, 1, m_ComboDamage);
}

void PlayerController::CountComboHit()
{
    m_ComboCount.Increment();
    const std::uint32_t count = m_ComboCount.m_Value;
    RecordComboMission();
    if (count == 0) return;

    const GFxValue args[] = {GFxValue(GetOpponent().m_CCPower.m_FlgConsumeMode ? "CCcombo" : "combo"),
                             GFxValue(static_cast<double>(count))};
    PostHudEvent("ChangePlayer%dComboAnimation", args, 2);

    const bool replay = IsReplayInfoSceneShown();
    // Without the replay board only side 1's hits are shown, so the longest combo is not tracked
    // for side 0 either.
    if (!replay && m_Side != 1) return;
    const int attacker = 1 - m_Side;
    PostScoreBoard(replay, attacker, 2, static_cast<std::int32_t>(count));
    m_trainingMaxComboCount = std::max(m_trainingMaxComboCount, count);
    PostScoreBoard(replay, attacker, 3, static_cast<std::int32_t>(m_trainingMaxComboCount));
}

// The longest combo a computer fighter took from a human one, for the AI
// missions: TARN.AIGameMissionResult.combo of the main state, through the
// port's raw access (this runs inside the collision pass).
void PlayerController::RecordComboMission() const
{
    if (!m_FlgAI || GetOpponent().m_FlgAI) return;
    PlayerPort::UpdateAIGameMissionResult("combo", PlayerPort::MissionUpdate::kKeepMaximum,
                                          static_cast<double>(m_ComboCount.m_Value));
}

void PlayerController::FillSkillPower()
{
    // One bar more than the stocks hold is added, so that the bar itself is filled too: a maximum
    // of 3 stocks adds 4 bars. The 64-bit sum keeps the + 1 from wrapping.
    m_SkillPower.Add(static_cast<float>(std::uint64_t{m_SkillPower.m_MaxStockCount} + 1) * PlayerSkillPower::kBarValue);
    // -1 marks a full gauge, and ResetTrainingGauge compares against exactly this value.
    m_TrainingSkillGauge = -1.0f;
}

// Loads the limits and speeds that the other setup steps build on. The CC maximum of 100 and the
// default skill gauge hold until PrepareNewMember sets the values for the battle order.
void PlayerController::InitializeGauge()
{
    const FighterParams& params = FighterParams::GetInstance();
    m_CCPower.m_ConsumeSpeed = params.m_CCPowerConsumeSpeed;
    m_CCPower.m_LimitValue = 100.0f;
    m_CCPower.m_NormalizeBaseValue = 100.0f;
    m_CCPower.m_MaxValue = 100.0f;
    m_CCPower.m_Value = 0.0f;
    m_CCPower.m_UpBlockFrameCount = 0;
    m_CCPower.m_FlgConsumeMode = false;

    m_SkillPower = PlayerSkillPower{};

    m_GuardHardiness.m_RecoveryInterval =
        static_cast<std::uint32_t>(std::max<std::int32_t>(0, params.m_GuardHardinessRecoveryInterval));
    m_GuardHardiness.m_RecoverySpeed = params.m_GuardHardinessRecoverySpeed;
    m_StunHardiness.m_RecoveryInterval =
        static_cast<std::uint32_t>(std::max<std::int32_t>(0, params.m_StunHardinessRecoveryInterval));
    m_StunHardiness.m_GrindBlockInterval = static_cast<std::uint32_t>(params.m_StunBlockTime);
    m_StunHardiness.m_RecoverySpeed = params.m_StunHardinessRecoverySpeed;

    m_FlgNoStun = false;
    m_FlgMaxCCPower = false;
    m_FlgMaxGuardGaude = false;
    m_FlgMaxSkillPower = false;
    m_TrainingCCGauge = 0.0f;
    m_TrainingSkillGauge = 0.0f;
    m_TutorialMissionIndex = 0;
    m_IsTrialResetWait = false;
    m_IsTrialLeverGrab = false;

    const OnlineMatching& online = GetOnlineMatching();
    if (IsInOnlineRoom(online) && online.IsInGame()) PlayerPort::GetInstance().m_LastAttackSide = 0;
}

void PlayerController::PrepareNewMember()
{
    const FighterParams& params = FighterParams::GetInstance();
    const int left = PlayerPort::GetInstance().GetEnvironment().GetTeamMembersLeft(m_Side);
    // Battle order 1, 2 or 3 as index 0, 1 or 2; a single fighter is the third.
    const std::size_t order = left == 3 ? 0 : left == 2 ? 1 : 2;
    // The CC maximum is a whole number between 0 and m_LimitValue: with a limit of 100, 75.5
    // becomes 75 and 150 becomes 100.
    m_CCPower.m_MaxValue =
        std::max(0.0f, std::min(m_CCPower.m_LimitValue, std::floor(params.m_MaxCCPowerBattleOrder[order])));
    m_SkillPower.m_MaxStockCount =
        static_cast<std::uint32_t>(std::max<std::int32_t>(0, params.m_MaxSkillPowerStockBattleOrder[order]));
    // Stocks carry over to the new member, cut to the new maximum, which must therefore be set
    // first.
    m_SkillPower.m_StockCount = std::min(m_SkillPower.m_StockCount, m_SkillPower.m_MaxStockCount);

    // Health is restored before InitializeRound, which copies it into m_ShownHealth.
    FullRecoverHealth();
    InitializeRound();

    m_AvatarDependModeLevel = 0;
    m_AvatarDependModeCountDownTimer = 0;
    m_FlgNoStun = false;
    m_FlgMaxCCPower = false;
    m_FlgMaxGuardGaude = false;
    m_FlgMaxSkillPower = false;
    m_TrainingCCGauge = 0.0f;
    m_TrainingSkillGauge = 0.0f;
}

// Resets the state of one round. Health and the skill gauge are left as they are, so they carry
// over unless the caller changes them first.
void PlayerController::InitializeRound()
{
    m_DeferredAnimObjEventSet.clear();
    m_AvatarOpHistory->Clear();

    m_GuardHardiness.Refill();
    m_StunHardiness.Refill();

    m_ComboCount.Empty();
    m_ComboCountClearPending = 0;

    // The CC gauge carries into the next round unless its consume mode was running, in which case
    // the rest of it is lost.
    if (m_CCPower.m_FlgConsumeMode) {
        m_CCPower.m_Value = 0.0f;
        m_CCPower.m_UpBlockFrameCount = 0;
        m_CCPower.m_FlgConsumeMode = false;
    }

    m_DelayCommandTime = 0;
    m_HitStopCounter = 0;
    m_HitbackVelocity = 0.0f;
    m_HitStopDelay = 0;
    m_HitStopFrameCount = 0;
    m_HitBackWaitCounter = 0;
    m_ThrowInvincible = 0;
    m_StrongThrowInvincible = 0;
    m_LastAcceptedCommandRank = 0;
    m_LastAcceptedHitCommandRank = 0;
    m_LastAcceptedCommandGroup = 0;
    m_LastAcceptedCommandEvent = 0;
    m_BreakThrowFrameCount_C = 0;
    m_BreakThrowFrameCount_D = 0;
    m_GetAttackHitFrameCount = 0;
    m_NotLeverGrabFrameCount = 0;
    m_OnlyNormalCommandFrameCount = 0;
    m_HitBackClearTime = 0;
    m_trainingMaxComboCount = 0;
    m_FlgHitbackDelayReflect = false;
    m_FlgGuardRangeAttackDetected = false;
    m_FlgThrowGrabbedTrack = false;
    m_FlgLastDamageIsGrinded = false;
    m_FlgStunRecoveryBlockFrame = false;
    m_FlgStunFrame = false;
    m_RivalComboCountBuf = -1;

    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    // The training and trial scenes keep these switches from round to round; PrepareNewMember
    // clears them in any scene.
    if (!PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning() && !ai.IsTrialSceneRunning()) {
        m_FlgNoStun = false;
        m_FlgMaxCCPower = false;
        m_FlgMaxGuardGaude = false;
        m_FlgMaxSkillPower = false;
    }

    m_ScriptAI = m_FlgAI ? ai.CreateScriptAI(m_Side) : nullptr;

    // The last round's end would otherwise carry into this one: the action
    // the body was knocked out or posing in, its times, and the hook's
    // timers, which run on every frame of the pause between rounds.
    RestartBody();
    OnAvatarAttached();

    // The shown values are matched to the real ones last, after every step above that may change a
    // gauge.
    m_ShownCCShare = m_CCPower.GetShare();
    m_ShownCCMode = m_CCPower.m_FlgConsumeMode;
    m_ShownSkillValue = m_SkillPower.GetDisplayValue();
    m_ShownHealth = std::max(m_health.m_health, 0);
    m_ShownGuardShare = m_GuardHardiness.GetShare();
    m_FirstDeadFrame = -1;
    m_DeadFrameCount = 0;
    m_KeyReplay_nowIndex = 0;

    ReplayFile::GetInstance().ReplayKeyRecord(false);

    m_AvatarDependModeLevel = 0;
    m_AvatarDependModeCountDownTimer = 0;
    PostHudEvent("Player%dComboFinish", nullptr, 0);
}

void PlayerController::RecoverHealth()
{
    const FighterParams& params = FighterParams::GetInstance();
    const std::int32_t left = PlayerPort::GetInstance().GetEnvironment().GetRoundTime();
    // No time left means no recovery at all.
    if (left == 0) return;
    const std::uint32_t full = GetFullRoundTime();
    std::int32_t value = params.m_RecoveryHealthValue[0];
    if (full != 0) {
        // Unsigned, as the clock's seconds are.
        const std::uint32_t percent = static_cast<std::uint32_t>(left) * 100u / full;
        // There is no break, so the last matching row wins. With rates of 70, 50 and 30, 24 of 60
        // seconds left is 40 percent: rows 0 and 1 match and value 2 is used. With no match, or no
        // known round time, value 0 stands.
        for (std::size_t i = 0; i < 3; ++i) {
            if (static_cast<std::int64_t>(percent) < params.m_RecoveryHealthRate[i]) {
                value = params.m_RecoveryHealthValue[i + 1];
            }
        }
    }
    if (m_health.m_health < 0) return;
    const std::int64_t health = std::int64_t{m_health.m_health} + value;
    m_health.m_health =
        static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(m_health.m_FullHealth, health)));
}

void PlayerController::FullRecoverHealth()
{
    m_health.m_health = m_health.m_FullHealth;
    if (!CoinIndicator::GetInstance().IsSceneMode("versus")) return;
    std::int32_t handicap = 0;
    if (m_VersusHandicapLevel == -2) handicap = 500;
    if (m_VersusHandicapLevel == -1) handicap = 250;
    if (handicap == 0) return;
    // The upper bound is raised to at least -1 because std::clamp needs its bounds in order. With
    // 1000 full health, level -2 starts at 500 and level -1 at 750.
    m_health.m_health = std::clamp(m_health.m_health - handicap, -1, std::max(m_health.m_FullHealth, -1));
}

void PlayerController::RefillHealth()
{
    m_health.m_health = m_health.m_FullHealth;
    PostHudEvent("eventP%dHpChanged", nullptr, 0);
    m_ShownHealth = m_health.m_health;
}

void PlayerController::SetGuardGaugeShare(float percent)
{
    // Written as a negated comparison so that NaN is turned away along with negative values.
    if (!(percent >= 0.0f)) return;
    m_GuardHardiness.m_FullValueFilter = percent / 100.0f;
    // The refill comes after the new filter is stored, so that the gauge is filled under it; 50
    // percent is stored as 0.5.
    m_GuardHardiness.Refill();
    PostHudEvent("eventP%dGuardChanged", nullptr, 0);
    m_ShownGuardShare = m_GuardHardiness.GetShare();
}

void PlayerController::SetStunCheatFullValue(std::int32_t value)
{
    m_StunHardiness.m_CheatFullValue = std::max(0, value);
    m_StunHardiness.Refill();
}

void PlayerController::ResetTrainingGauge()
{
    m_health.m_health = m_health.m_FullHealth;

    if (m_TrainingSkillGauge == -1.0f) {
        FillSkillPower();
        m_FlgMaxSkillPower = true;
    } else {
        // Old stocks are dropped before the chosen value goes in, so that CarryStocks works from
        // that value alone.
        m_SkillPower.m_StockCount = 0;
        m_FlgMaxSkillPower = false;
        m_SkillPower.m_Value = m_TrainingSkillGauge;
        m_SkillPower.CarryStocks();
    }

    m_CCPower.m_UpBlockFrameCount = 0;
    m_CCPower.m_FlgConsumeMode = false;
    // The training CC gauge is a share from 0 to 1 of the current maximum, so 0.5 of 100 gives 50.
    m_CCPower.m_Value = std::clamp(m_TrainingCCGauge, 0.0f, 1.0f) * m_CCPower.m_MaxValue;

    m_GuardHardiness.Refill();
    m_StunHardiness.Refill();
}

} // namespace application
