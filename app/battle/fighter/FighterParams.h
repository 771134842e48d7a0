#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct lua_State;

namespace application {

class LuaState;

// The fighters' tuning values from the table Player inside the Lua global
// GameParams, copied once when the script host registers the native
// libraries; the controllers, hooks and the battle library read them from
// then on. Until then every value is its built-in one (0 unless noted).
// Numbers are stored as float (the Lua double cast once), integers truncated
// toward zero. Maps are ordered, so nothing depends on hashing. Game thread
// only.
struct FighterParams {
    float m_ComboDamageAdjustRate = 0.0f;
    float m_ComboDamageLimitRate = 0.0f;
    float m_ComboDamageLimitRate2 = 0.0f;
    float m_ComboDamageLimitRate3 = 0.0f;
    float m_DistanceRoundStart = 0.0f;
    float m_DefaultDistanceNearAttack = 0.0f;
    std::int32_t m_KeyRecodeLimitFrame = 600;
    std::map<int, float> m_DistanceNearAttack;
    float m_DefaultDistanceNearAttack_D = 0.0f;
    std::map<int, float> m_DistanceNearAttack_D;
    float m_HitbackParam = 0.9f;
    float m_DistanceGuardAction = 0.0f;
    float m_DefaultGuardHardiness = 100.0f;
    std::map<int, float> m_GuardHardiness;
    std::int32_t m_GuardHardinessRecoveryInterval = 0;
    float m_GuardHardinessRecoverySpeed = 0.0f;
    std::int32_t m_StunHardinessRecoveryInterval = 0;
    float m_StunHardinessRecoverySpeed = 0.0f;
    std::int32_t m_StunBlockTime = 0;
    float m_DefaultStunHardiness = 100.0f;
    float m_MaxCCPowerBattleOrder[3] = {0.0f, 0.0f, 0.0f};
    float m_CCPowerConsumeSpeed = 0.0f;
    std::int32_t m_MaxSkillPowerStockBattleOrder[3] = {0, 0, 0};
    float m_SkillPowerUpBodyGuarded = 0.0f;
    float m_SkillPowerUpBodyHit = 0.0f;
    float m_SkillPowerUpAttackGuarded = 0.0f;
    float m_SkillPowerUpAttackHit = 0.0f;
    float m_CCPowerUpBodyGuarded = 0.0f;
    float m_CCPowerUpBodyHit = 0.0f;
    float m_CCPowerUpAttackGuarded = 0.0f;
    float m_CCPowerUpAttackHit = 0.0f;
    std::int32_t m_RecoveryHealthValue[4] = {0, 0, 0, 0};
    std::int32_t m_RecoveryHealthRate[3] = {0, 0, 0};
    std::int32_t m_SuperCancelGaugeBlockTime = 0;
    float m_HyperDriveCancelExtraGaugeConsume = 0.0f;
    std::int32_t m_ScoreCombo = 0;
    std::int32_t m_ScoreHyperDrive = 0;
    std::int32_t m_ScoreGuardCrash = 0;
    std::int32_t m_ScoreCounter = 0;
    std::int32_t m_ScoreSuperCancell = 0;
    std::int32_t m_ScoreHdCancell = 0;
    float m_ServiceAttackHandicap = 0.0f;
    float m_ServiceDamageHandicap = 0.0f;
    // Per character and style level; every value is above 0.
    std::map<int, std::vector<float>> m_StyleChangeAttackPowerCoef;
    std::map<int, std::vector<float>> m_StyleChangeArmorPowerCoef;
    float m_AIBossAttackHandicap = 1.0f;
    float m_AIBossArmorHandicap = 1.0f;
    std::int32_t m_RecoveryLevergachaCount = 0;

    // The program's values.
    static FighterParams& GetInstance();
};

// Reads GameParams.Player of the state into params, key by key in a fixed
// order. A missing GameParams or Player table, or a present non-numeric
// value of a key that keeps its built-in value when absent, raises a Lua
// error that names the key; the keys read before it keep their new values,
// the rest their old ones. Maps are extended, never cleared. The stack is
// left as it was found when no error is raised.
void ReadFighterParams(lua_State* state, FighterParams& params);

// ReadFighterParams under a protected call whose error is reported with
// the Lua error report; the program goes on. Returns false on an error.
// The stack is left as it was found.
bool LoadFighterParams(LuaState& state, FighterParams& params);

} // namespace application
