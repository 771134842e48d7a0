// The Battle functions of the arcade ladder: the stages up to a final stage,
// the scores and the bonuses shown after each win.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaArcadeRecords.h"
#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

using Args = BattleLuaArguments;
using PlayerState = BattleProfile::PlayerState;

constexpr int kSecondsPerMinute = 60;
constexpr std::int32_t kHealthBonusStep = 1000;

BattleProfile& Profile() { return BattleProfile::GetInstance(); }
bool IsGiven(LuaStack& stack, int index) { return lua_gettop(stack.GetState()) >= index; }

int PushBoolean(LuaStack& stack, bool value)
{
    lua_pushboolean(stack.GetState(), value ? 1 : 0);
    return 1;
}

int PushNumber(LuaStack& stack, std::int32_t value)
{
    Args::PushNumber(stack, value);
    return 1;
}

// Scores stay within 0..99,999,999. The sum is taken in 64 bits, so a
// negative addition to a small score gives 0 rather than wrapping round to
// the cap.
void AddScore(std::int32_t& score, std::int32_t points)
{
    const std::int64_t sum = std::int64_t{score} + points;
    score = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, BattleProfile::kMaxScore));
}

// Bonus parts are plain 32-bit sums: they wrap like the record's counters
// instead of overflowing.
void AddBonus(std::int32_t& bonus, std::int64_t amount)
{
    bonus = static_cast<std::int32_t>(static_cast<std::uint32_t>(bonus) + static_cast<std::uint32_t>(amount));
}

// The side that plays against the computer: side 0 when it plays, else 1.
PlayerState& HumanState()
{
    BattleProfile& profile = Profile();
    return profile.m_PlayerState[profile.m_PlayerState[0].game_state == BattleProfile::kGameStatePlaying ? 0 : 1];
}

const PlayerHealth& HealthOf(int side) { return PlayerPort::GetInstance().GetPlayer(side).m_health; }

// ---------------------------------------------------------------------------
// The stage ladder

int AIGameStage(LuaStack& stack) { return PushNumber(stack, Profile().m_ArcadeStage); }

int AIGameStageReset(LuaStack& stack)
{
    const std::int32_t finalStage = LuaArguments::OptInteger(stack, 1, 0);
    BattleProfile& profile = Profile();
    profile.m_ArcadeStage = 1;
    profile.m_ArcadeFinalStage = finalStage;
    profile.m_FlgArcadeStageOver = false;
    profile.m_FlgArcadeSpecialKO = true;
    profile.m_TrainingTimeLimit =
        static_cast<std::int32_t>(OwnerSetting::GetInstance().GetTrainingLimit()) * kSecondsPerMinute;
    return PushNumber(stack, 1);
}

// A ladder without a final stage has nothing to extend; a final stage only
// moves further out (compared unsigned, as the stage numbers are).
int AIgameStageExtendFinal(LuaStack& stack)
{
    const std::int32_t stage = LuaArguments::LenientInteger(stack, 1);
    BattleProfile& profile = Profile();
    if (profile.m_ArcadeFinalStage != 0 &&
        static_cast<std::uint32_t>(stage) > static_cast<std::uint32_t>(profile.m_ArcadeFinalStage)) {
        profile.m_ArcadeFinalStage = stage;
    }
    return PushNumber(stack, profile.m_ArcadeFinalStage);
}

int AIGameStageIsOver(LuaStack& stack) { return PushBoolean(stack, Profile().m_FlgArcadeStageOver); }

int AIGameStageIsFinal(LuaStack& stack)
{
    const BattleProfile& profile = Profile();
    return PushBoolean(stack, profile.m_ArcadeStage == profile.m_ArcadeFinalStage);
}

int AIGameStageIncrement(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    if (profile.m_ArcadeStage == profile.m_ArcadeFinalStage) {
        profile.m_FlgArcadeStageOver = true;
    } else {
        ++profile.m_ArcadeStage;
    }
    for (PlayerState& state : profile.m_PlayerState) state.stage_score = 0;
    return PushNumber(stack, profile.m_ArcadeStage);
}

// ---------------------------------------------------------------------------
// Scores

int AIGameScoreUp(LuaStack& stack)
{
    const std::int32_t points = Args::Integer(stack, 1);
    PlayerState& state = HumanState();
    AddScore(state.total_score, points);
    AddScore(state.stage_score, points);
    return 0;
}

int AIGameContinueScoreUp(LuaStack& stack)
{
    const std::int32_t points = LuaArguments::OptInteger(stack, 1, 0);
    AddScore(HumanState().total_score, points);
    return 0;
}

int AIGameTotalScore(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    return PushNumber(stack, Profile().m_PlayerState[side].total_score);
}

int BattleGameScoreUp(LuaStack& stack)
{
    const std::int32_t points = Args::Integer(stack, 1);
    const int side = Args::StrictSide(stack, 2);
    AddScore(Profile().m_PlayerState[side].battle_score, points);
    return 0;
}

int GetTotalScore(LuaStack& stack)
{
    return PushNumber(stack, Profile().m_PlayerState[Args::Side(stack, 1)].total_score);
}

int GetBattleScore(LuaStack& stack)
{
    return PushNumber(stack, Profile().m_PlayerState[Args::Side(stack, 1)].battle_score);
}

int IncrementWinCount(LuaStack& stack)
{
    std::int32_t& wins = Profile().m_PlayerState[Args::Side(stack, 1)].win_count;
    wins = std::min(wins + 1, BattleProfile::kMaxScore);
    return 0;
}

int StageScoreClear(LuaStack&)
{
    for (PlayerState& state : Profile().m_PlayerState) state.stage_score = 0;
    return 0;
}

// The stage's score leaves the total with the bonuses: a stage played again
// after a continue counts once.
void ClearBonusScore(PlayerState& state)
{
    state.health_bonus = state.time_bonus = state.perfect_bonus = state.chain_bonus = 0;
    state.max_combo_score = 0;
    state.complete_target_action_count = 0;
    AddScore(state.total_score, -state.stage_score);
    state.stage_score = 0;
}

// Battle.BonusScoreClear([side]): every playing side; with a side (0 or 1)
// that side whatever its state, so that a computer's side, whose max-combo
// part the fighter keeps as well, starts a match from nothing too.
int BonusScoreClear(LuaStack& stack)
{
    if (!lua_isnoneornil(stack.GetState(), 1)) {
        ClearBonusScore(Profile().m_PlayerState[Args::Side(stack, 1)]);
        return 0;
    }
    for (PlayerState& state : Profile().m_PlayerState) {
        if (state.game_state == BattleProfile::kGameStatePlaying) ClearBonusScore(state);
    }
    return 0;
}

// Skill power in whole stocks (100 a stock, carried as the gauge carries
// it) and a share of the CC gauge, for the human fighters of a game against
// the computer.
int AIGameMissionPowerUp(LuaStack& stack)
{
    // NaN and the infinities raise: the gauges are shown and archived.
    const float stocks = Args::FiniteFloat(stack, 1);
    const float ccRate = Args::FiniteFloat(stack, 2);
    const BattleProfile& profile = Profile();
    const bool playing0 = profile.m_PlayerState[0].game_state == BattleProfile::kGameStatePlaying;
    const bool playing1 = profile.m_PlayerState[1].game_state == BattleProfile::kGameStatePlaying;
    if (playing0 == playing1) return 0;
    PlayerPort& port = PlayerPort::GetInstance();
    for (int side = 0; side < BattleProfile::kSideCount; ++side) {
        PlayerController& player = port.GetPlayer(side);
        if (player.m_FlgAI) continue;
        // The bar has no floor: more than the whole gauge either way is cut
        // there, so the bar stays a finite number.
        const float bars = static_cast<float>(player.m_SkillPower.m_MaxStockCount) + 1.0f;
        player.m_SkillPower.Add(std::clamp(stocks, -bars, bars) * PlayerSkillPower::kBarValue);
        PlayerCCPower& cc = player.m_CCPower;
        if (cc.m_FlgConsumeMode) continue;
        const float amount = ccRate * cc.m_NormalizeBaseValue;
        if (amount < 0.0f) continue;
        cc.m_Value = std::clamp(cc.m_Value + amount, 0.0f, cc.m_MaxValue);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Bonuses after a win. The side indexes one of the two records: only 0 and
// 1 are taken.

int WinHealthBonusValue(LuaStack& stack)
{
    const int side = Args::StrictSide(stack, 1);
    PlayerState& state = Profile().m_PlayerState[side];
    if (IsGiven(stack, 2)) {
        const std::int32_t rate = Args::Integer(stack, 2);
        const std::int32_t health = HealthOf(side).m_health;
        // Health times rate in 64 bits: a large rate would overflow 32.
        const std::int64_t bonus = health > 0 ? std::int64_t{health} * rate / kHealthBonusStep * kHealthBonusStep : 0;
        AddBonus(state.health_bonus, bonus);
    }
    return PushNumber(stack, state.health_bonus);
}

// Only a timed round has time left to reward.
int WinTimeBonusValue(LuaStack& stack)
{
    const int side = Args::StrictSide(stack, 1);
    BattleProfile& profile = Profile();
    PlayerState& state = profile.m_PlayerState[side];
    if (IsGiven(stack, 2)) {
        const std::int32_t rate = Args::Integer(stack, 2);
        if (HealthOf(side).m_health > 0 && OwnerSetting::GetInstance().GetBattleRoundTime() != 0) {
            AddBonus(state.time_bonus, std::int64_t{rate} * profile.GetRoundTime());
        }
    }
    return PushNumber(stack, state.time_bonus);
}

int WinPerfectBonusValue(LuaStack& stack)
{
    const int side = Args::StrictSide(stack, 1);
    PlayerState& state = Profile().m_PlayerState[side];
    if (IsGiven(stack, 2)) {
        const std::int32_t bonus = Args::Integer(stack, 2);
        const PlayerHealth& health = HealthOf(side);
        AddBonus(state.perfect_bonus, health.m_health == health.m_FullHealth ? bonus : 0);
    }
    return PushNumber(stack, state.perfect_bonus);
}

int ChainBonusValue(LuaStack& stack)
{
    const int side = Args::StrictSide(stack, 1);
    const std::int32_t chain = LuaArguments::OptInteger(stack, 2, 0);
    PlayerState& state = Profile().m_PlayerState[side];
    AddBonus(state.chain_bonus, chain);
    return PushNumber(stack, state.chain_bonus);
}

constexpr LuaFunctionEntry kArcadeFunctions[] = {
    {"AIGameStage", &AIGameStage},
    {"AIGameStageReset", &AIGameStageReset},
    {"AIgameStageExtendFinal", &AIgameStageExtendFinal},
    {"AIGameStageIsOver", &AIGameStageIsOver},
    {"AIGameStageIsFinal", &AIGameStageIsFinal},
    {"AIGameStageIncrement", &AIGameStageIncrement},
    {"AIGameScoreUp", &AIGameScoreUp},
    {"AIGameContinueScoreUp", &AIGameContinueScoreUp},
    {"AIGameTotalScore", &AIGameTotalScore},
    {"BattleGameScoreUp", &BattleGameScoreUp},
    {"AIGameMissionPowerUp", &AIGameMissionPowerUp},
    {"GetTotalScore", &GetTotalScore},
    {"GetBattleScore", &GetBattleScore},
    {"IncrementWinCount", &IncrementWinCount},
    {"WinHealthBonusValue", &WinHealthBonusValue},
    {"WinTimeBonusValue", &WinTimeBonusValue},
    {"WinPerfectBonusValue", &WinPerfectBonusValue},
    {"ChainBonusValue", &ChainBonusValue},
    {"BonusScoreClear", &BonusScoreClear},
    {"StageScoreClear", &StageScoreClear},
};

} // namespace

void AppendBattleArcadeFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), std::begin(kArcadeFunctions), std::end(kArcadeFunctions));
    AppendBattleArcadeRecordFunctions(entries);
}

} // namespace application
