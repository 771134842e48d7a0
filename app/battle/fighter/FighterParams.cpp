#include "app/battle/fighter/FighterParams.h"

#include "app/script/LuaArguments.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaState.h"

namespace application {

namespace {


// Reads the fields of the Player table, which sits at an absolute index.
// Every read leaves the stack as it found it.
class PlayerTableReader {
public:
    PlayerTableReader(lua_State* state, int table) noexcept : m_State(state), m_Table(table) {}

    // Zero when absent: a number or numeric string, else 0.
    void ReadZeroWhenAbsent(const char* key, float& value) const { value = ToStoredFloat(key, ReadOrZero(key)); }
    void ReadZeroWhenAbsent(const char* key, std::int32_t& value) const { value = LuaNumberToInt32(ReadOrZero(key)); }

    // Kept when absent: nil keeps the value; a present value must be a
    // number or numeric string, else the reading stops with an error.
    void ReadKeptWhenAbsent(const char* key, float& value) const
    {
        double number = 0.0;
        if (ReadChecked(key, number)) value = ToStoredFloat(key, number);
    }
    void ReadKeptWhenAbsent(const char* key, std::int32_t& value) const
    {
        double number = 0.0;
        if (ReadChecked(key, number)) value = LuaNumberToInt32(number);
    }

    // Pairs with a number key: map[key truncated] = value (0 when not a
    // number). A field that is no table reads as an empty one.
    void ReadNumberMap(const char* key, std::map<int, float>& map) const
    {
        lua_getfield(m_State, m_Table, key);
        if (lua_istable(m_State, -1)) {
            lua_pushnil(m_State);
            while (lua_next(m_State, -2) != 0) {
                if (lua_type(m_State, -2) == LUA_TNUMBER) {
                    map[LuaNumberToInt32(lua_tonumber(m_State, -2))] = ToStoredFloat(key, lua_tonumber(m_State, -1));
                }
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

    // Every pair appends to the list of its key (converted, 0 when not a
    // number): a table its elements 1..n, a number itself. Values of 0 or
    // less become 1. Two keys that truncate to one integer extend one list
    // in the order lua_next visits them, which depends on the table's
    // layout: data should not rely on it.
    void ReadListMap(const char* key, std::map<int, std::vector<float>>& map) const
    {
        lua_getfield(m_State, m_Table, key);
        if (lua_istable(m_State, -1)) {
            lua_pushnil(m_State);
            while (lua_next(m_State, -2) != 0) {
                std::vector<float>& list = map[LuaNumberToInt32(lua_tonumber(m_State, -2))];
                if (lua_istable(m_State, -1)) {
                    const int count = static_cast<int>(lua_objlen(m_State, -1));
                    for (int i = 1; i <= count; ++i) {
                        lua_rawgeti(m_State, -1, i);
                        list.push_back(ToCoefficient(key, lua_tonumber(m_State, -1)));
                        lua_pop(m_State, 1);
                    }
                } else if (lua_type(m_State, -1) == LUA_TNUMBER) {
                    list.push_back(ToCoefficient(key, lua_tonumber(m_State, -1)));
                }
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

private:
    // A stored float: NaN and the infinities stop the reading with an error
    // naming the key (they would reach gauges and positions), finite values
    // are clamped to what a snapshot holds.
    float ToStoredFloat(const char* key, double value) const
    {
        float stored = 0.0f;
        if (!LuaArguments::ToStoredFloat(value, stored)) {
            luaL_error(m_State, "GameParams.Player.%s: finite number expected", key);
        }
        return stored;
    }
    float ToCoefficient(const char* key, double value) const { return value <= 0.0 ? 1.0f : ToStoredFloat(key, value); }

    double ReadOrZero(const char* key) const
    {
        lua_getfield(m_State, m_Table, key);
        const double value = lua_tonumber(m_State, -1);
        lua_pop(m_State, 1);
        return value;
    }

    // False for nil; raises an error naming the key for a non-number.
    bool ReadChecked(const char* key, double& value) const
    {
        lua_getfield(m_State, m_Table, key);
        if (lua_isnil(m_State, -1)) {
            lua_pop(m_State, 1);
            return false;
        }
        if (!lua_isnumber(m_State, -1)) {
            luaL_error(m_State, "GameParams.Player.%s: number expected, got %s", key, luaL_typename(m_State, -1));
        }
        value = lua_tonumber(m_State, -1);
        lua_pop(m_State, 1);
        return true;
    }

    lua_State* m_State;
    int m_Table;
};

void ReadKeys(const PlayerTableReader& r, FighterParams& p)
{
    r.ReadZeroWhenAbsent("combo_damage_adjust_rate", p.m_ComboDamageAdjustRate);
    r.ReadZeroWhenAbsent("combo_damage_limit_rate", p.m_ComboDamageLimitRate);
    r.ReadZeroWhenAbsent("combo_damage_limit_rate2", p.m_ComboDamageLimitRate2);
    r.ReadZeroWhenAbsent("combo_damage_limit_rate3", p.m_ComboDamageLimitRate3);
    r.ReadKeptWhenAbsent("distance_round_start", p.m_DistanceRoundStart);
    r.ReadKeptWhenAbsent("default_distance_near_attack", p.m_DefaultDistanceNearAttack);
    r.ReadKeptWhenAbsent("key_recode_limit_frame", p.m_KeyRecodeLimitFrame);
    r.ReadNumberMap("distance_near_attack", p.m_DistanceNearAttack);
    r.ReadKeptWhenAbsent("default_distance_near_attack_D", p.m_DefaultDistanceNearAttack_D);
    r.ReadNumberMap("distance_near_attack_D", p.m_DistanceNearAttack_D);
    r.ReadKeptWhenAbsent("hitback_param", p.m_HitbackParam);
    r.ReadKeptWhenAbsent("distance_guard_action", p.m_DistanceGuardAction);
    r.ReadKeptWhenAbsent("default_guard_hardiness", p.m_DefaultGuardHardiness);
    r.ReadNumberMap("guard_hardiness", p.m_GuardHardiness);
    r.ReadZeroWhenAbsent("guard_hardiness_recovery_interval", p.m_GuardHardinessRecoveryInterval);
    r.ReadZeroWhenAbsent("guard_hardiness_recovery_speed", p.m_GuardHardinessRecoverySpeed);
    r.ReadZeroWhenAbsent("stun_hardiness_recovery_interval", p.m_StunHardinessRecoveryInterval);
    r.ReadZeroWhenAbsent("stun_hardiness_recovery_speed", p.m_StunHardinessRecoverySpeed);
    r.ReadZeroWhenAbsent("stun_block_time", p.m_StunBlockTime);
    r.ReadKeptWhenAbsent("default_stun_hardiness", p.m_DefaultStunHardiness);
    r.ReadZeroWhenAbsent("max_cc_power_battle_order_1", p.m_MaxCCPowerBattleOrder[0]);
    r.ReadZeroWhenAbsent("max_cc_power_battle_order_2", p.m_MaxCCPowerBattleOrder[1]);
    r.ReadZeroWhenAbsent("max_cc_power_battle_order_3", p.m_MaxCCPowerBattleOrder[2]);
    r.ReadZeroWhenAbsent("cc_power_consume_speed", p.m_CCPowerConsumeSpeed);
    r.ReadZeroWhenAbsent("max_skill_power_stock_battle_order_1", p.m_MaxSkillPowerStockBattleOrder[0]);
    r.ReadZeroWhenAbsent("max_skill_power_stock_battle_order_2", p.m_MaxSkillPowerStockBattleOrder[1]);
    r.ReadZeroWhenAbsent("max_skill_power_stock_battle_order_3", p.m_MaxSkillPowerStockBattleOrder[2]);
    r.ReadZeroWhenAbsent("skill_power_up_body_guarded", p.m_SkillPowerUpBodyGuarded);
    r.ReadZeroWhenAbsent("skill_power_up_body_hit", p.m_SkillPowerUpBodyHit);
    r.ReadZeroWhenAbsent("skill_power_up_attack_guarded", p.m_SkillPowerUpAttackGuarded);
    r.ReadZeroWhenAbsent("skill_power_up_attack_hit", p.m_SkillPowerUpAttackHit);
    r.ReadZeroWhenAbsent("cc_power_up_body_guarded", p.m_CCPowerUpBodyGuarded);
    r.ReadZeroWhenAbsent("cc_power_up_body_hit", p.m_CCPowerUpBodyHit);
    r.ReadZeroWhenAbsent("cc_power_up_attack_guarded", p.m_CCPowerUpAttackGuarded);
    r.ReadZeroWhenAbsent("cc_power_up_attack_hit", p.m_CCPowerUpAttackHit);
    r.ReadZeroWhenAbsent("recovery_health_value1", p.m_RecoveryHealthValue[0]);
    r.ReadZeroWhenAbsent("recovery_health_value2", p.m_RecoveryHealthValue[1]);
    r.ReadZeroWhenAbsent("recovery_health_value3", p.m_RecoveryHealthValue[2]);
    r.ReadZeroWhenAbsent("recovery_health_value4", p.m_RecoveryHealthValue[3]);
    r.ReadZeroWhenAbsent("recovery_health_rate1", p.m_RecoveryHealthRate[0]);
    r.ReadZeroWhenAbsent("recovery_health_rate2", p.m_RecoveryHealthRate[1]);
    r.ReadZeroWhenAbsent("recovery_health_rate3", p.m_RecoveryHealthRate[2]);
    r.ReadZeroWhenAbsent("super_cancel_gauge_block_time", p.m_SuperCancelGaugeBlockTime);
    r.ReadZeroWhenAbsent("hyper_drive_cancel_extra_gauge_consume", p.m_HyperDriveCancelExtraGaugeConsume);
    r.ReadZeroWhenAbsent("score_combo", p.m_ScoreCombo);
    r.ReadZeroWhenAbsent("score_hyper_drive", p.m_ScoreHyperDrive);
    r.ReadZeroWhenAbsent("score_guard_crash", p.m_ScoreGuardCrash);
    r.ReadZeroWhenAbsent("score_counter", p.m_ScoreCounter);
    r.ReadZeroWhenAbsent("score_super_cancell", p.m_ScoreSuperCancell);
    r.ReadZeroWhenAbsent("score_hd_cancell", p.m_ScoreHdCancell);
    r.ReadZeroWhenAbsent("service_attack_handicap", p.m_ServiceAttackHandicap);
    r.ReadZeroWhenAbsent("service_damage_handicap", p.m_ServiceDamageHandicap);
    r.ReadListMap("style_change_attack_power_coef", p.m_StyleChangeAttackPowerCoef);
    r.ReadListMap("style_change_armor_power_coef", p.m_StyleChangeArmorPowerCoef);
    // Absent gives 1.0 (the built-in value is never written elsewhere).
    p.m_AIBossAttackHandicap = 1.0f;
    r.ReadKeptWhenAbsent("ai_boss_attack_handicap", p.m_AIBossAttackHandicap);
    p.m_AIBossArmorHandicap = 1.0f;
    r.ReadKeptWhenAbsent("ai_boss_armor_handicap", p.m_AIBossArmorHandicap);
    r.ReadZeroWhenAbsent("recovery_levergacha_count", p.m_RecoveryLevergachaCount);
}

int ReadFighterParamsProtected(lua_State* state)
{
    auto* params = static_cast<FighterParams*>(lua_touserdata(state, 1));
    ReadFighterParams(state, *params);
    return 0;
}

} // namespace

FighterParams& FighterParams::GetInstance()
{
    static FighterParams params;
    return params;
}

void ReadFighterParams(lua_State* state, FighterParams& params)
{
    const int top = lua_gettop(state);
    lua_getfield(state, LUA_GLOBALSINDEX, "GameParams");
    if (!lua_istable(state, -1)) luaL_error(state, "GameParams is not a table");
    lua_getfield(state, -1, "Player");
    if (!lua_istable(state, -1)) luaL_error(state, "GameParams.Player is not a table");
    ReadKeys(PlayerTableReader(state, lua_gettop(state)), params);
    lua_settop(state, top);
}

bool LoadFighterParams(LuaState& state, FighterParams& params)
{
    lua_State* L = state.GetState();
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &LuaState::PrintError);
    lua_pushcfunction(L, &ReadFighterParamsProtected);
    lua_pushlightuserdata(L, &params);
    const bool ok = lua_pcall(L, 1, 0, top + 1) == 0;
    lua_settop(L, top);
    return ok;
}

} // namespace application
