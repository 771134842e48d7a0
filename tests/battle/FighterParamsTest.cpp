/*
 * Checks how the Lua table GameParams.Player is turned into FighterParams, and how the AnimTest
 * functions put characters on the player port from a script. The first fixture runs small Lua
 * chunks in a state of its own and reads into a private parameter object, so nothing shared
 * changes. The second works on the real singletons: its SetUp must define GameParams before
 * registering the library, because registration reads the parameters, and its TearDown puts the
 * shared state back. Both capture the log, since a failed read shows itself there as well as in
 * the return value.
 */
#include "app/battle/fighter/FighterParams.h"

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeBattleEnvironment.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// m_Params carries over from one Read to the next within a test. A test that needs the defaults
// again assigns a fresh FighterParams first.
class FighterParamsTest : public ::testing::Test {
protected:
    // Runs the chunk (which sets up GameParams) and reads the parameters.
    bool Read(const std::string& chunk)
    {
        lua_State* L = m_State->GetState();
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        // The stack height is taken after the chunk has run and compared after the read, so the
        // loader must leave the stack level on success and on failure alike.
        const int top = lua_gettop(L);
        const bool ok = LoadFighterParams(*m_State, m_Params);
        EXPECT_EQ(lua_gettop(L), top);
        return ok;
    }
    // Replaces the whole GameParams table: "score_combo = 7" becomes "GameParams = { Player = {
    // score_combo = 7 } }", and keys from an earlier call no longer exist in Lua.
    bool ReadPlayer(const std::string& fields) { return Read("GameParams = { Player = { " + fields + " } }"); }

    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    FighterParams m_Params;
};

TEST_F(FighterParamsTest, EachKeyFollowsItsReadRule)
{
    struct Case {
        const char* fields;
        std::function<void(const FighterParams&)> check;
    };
    // The cases show that the rule depends on the key. Numeric strings count as numbers, and an
    // absent or unusable value may read as zero, leave the default standing or empty a map. In
    // guard_hardiness the entry with the key foo is dropped, while in the list map below a text
    // key is kept and reads as key 0.
    const Case cases[] = {
        {"combo_damage_adjust_rate = '0.5'", [](const FighterParams& p) { EXPECT_EQ(p.m_ComboDamageAdjustRate, 0.5f); }},
        {"combo_damage_adjust_rate = true", [](const FighterParams& p) { EXPECT_EQ(p.m_ComboDamageAdjustRate, 0.0f); }},
        {"",
         [](const FighterParams& p) {
             // These defaults survive an empty Player table, unlike combo_damage_adjust_rate,
             // which is read as zero when it is absent.
             EXPECT_EQ(p.m_DefaultGuardHardiness, 100.0f);
             EXPECT_EQ(p.m_DefaultStunHardiness, 100.0f);
             EXPECT_EQ(p.m_HitbackParam, 0.9f);
             EXPECT_EQ(p.m_KeyRecodeLimitFrame, 600);
             EXPECT_EQ(p.m_AIBossAttackHandicap, 1.0f);
             EXPECT_EQ(p.m_ScoreCombo, 0);
         }},
        {"ai_boss_attack_handicap = nil, ai_boss_armor_handicap = '2.5'",
         [](const FighterParams& p) {
             // A nil in a Lua table constructor leaves no entry, so this is the same as not naming
             // the key, and the default of 1 stays.
             EXPECT_EQ(p.m_AIBossAttackHandicap, 1.0f);
             EXPECT_EQ(p.m_AIBossArmorHandicap, 2.5f);
         }},
        {"guard_hardiness = { [3] = 120, foo = 5 }",
         [](const FighterParams& p) { EXPECT_THAT(p.m_GuardHardiness, ElementsAre(Pair(3, 120.0f))); }},
        // Keys truncate; later pairs of one key replace earlier ones.
        {"distance_near_attack = { [2.7] = 'x', [-1.5] = '40' }",
         [](const FighterParams& p) { EXPECT_THAT(p.m_DistanceNearAttack, ElementsAre(Pair(-1, 40.0f), Pair(2, 0.0f))); }},
        {"style_change_attack_power_coef = { [7] = { 1.2, 0, -1 }, [9] = 0.8, [11] = 'x', x = { 3 } }",
         [](const FighterParams& p) {
             // Within a list, values of 0 or less become 1, so { 1.2, 0, -1 } reads as 1.2, 1, 1.
             // A bare number becomes a list of one, and a text that is no number leaves its key
             // with an empty list. ElementsAre sees the entries in key order, so 0 comes before 7.
             EXPECT_THAT(p.m_StyleChangeAttackPowerCoef,
                         ElementsAre(Pair(0, std::vector<float>{3.0f}), Pair(7, std::vector<float>{1.2f, 1.0f, 1.0f}),
                                     Pair(9, std::vector<float>{0.8f}), Pair(11, std::vector<float>{})));
         }},
        {"max_skill_power_stock_battle_order_1 = 2.9, max_skill_power_stock_battle_order_2 = -2.9",
         [](const FighterParams& p) {
             // Integers are cut towards zero, not rounded down: 2.9 gives 2 and -2.9 gives -2. The
             // key ending in 1 fills element 0.
             EXPECT_EQ(p.m_MaxSkillPowerStockBattleOrder[0], 2);
             EXPECT_EQ(p.m_MaxSkillPowerStockBattleOrder[1], -2);
         }},
        // Integers beyond 32 bits are clamped, not undefined.
        {"key_recode_limit_frame = 1e12, score_combo = -1e12",
         [](const FighterParams& p) {
             EXPECT_EQ(p.m_KeyRecodeLimitFrame, std::numeric_limits<std::int32_t>::max());
             EXPECT_EQ(p.m_ScoreCombo, std::numeric_limits<std::int32_t>::min());
         }},
        {"key_recode_limit_frame = '30', distance_round_start = 150.5",
         [](const FighterParams& p) {
             EXPECT_EQ(p.m_KeyRecodeLimitFrame, 30);
             EXPECT_EQ(p.m_DistanceRoundStart, 150.5f);
         }},
        // A map key that holds no table reads as an empty map.
        {"guard_hardiness = 5, style_change_armor_power_coef = 'x'",
         [](const FighterParams& p) {
             EXPECT_TRUE(p.m_GuardHardiness.empty());
             EXPECT_TRUE(p.m_StyleChangeArmorPowerCoef.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Needed for each case because reading adds to the maps already there; entries of one case
        // would show up in the next.
        m_Params = FighterParams{};
        EXPECT_TRUE(ReadPlayer(c.fields));
        c.check(m_Params);
    }
    // Checked once for all cases: odd values such as true or 'x' in these places are accepted
    // without a message.
    EXPECT_TRUE(m_Log.m_Lines.empty());
}

TEST_F(FighterParamsTest, ABadKeptValueStopsTheReadingAndIsReported)
{
    // What counts is the order in which the loader reads its keys, not the order written here, as
    // Lua tables keep none. The first key is read before the bad one, the last two after it.
    EXPECT_FALSE(ReadPlayer("combo_damage_adjust_rate = 0.25, default_distance_near_attack = 'far', "
                            "hitback_param = 0.5, score_combo = 7"));
    ASSERT_FALSE(m_Log.m_Lines.empty());
    EXPECT_THAT(m_Log.m_Lines[0], HasSubstr("lua error:\n"));
    EXPECT_THAT(m_Log.m_Lines[0], HasSubstr("GameParams.Player.default_distance_near_attack: number expected, got string"));
    // Keys before it were read; it and every later key keep their values.
    EXPECT_EQ(m_Params.m_ComboDamageAdjustRate, 0.25f);
    // The text 'far' is no number, so the field keeps the 0 it had before the read.
    EXPECT_EQ(m_Params.m_DefaultDistanceNearAttack, 0.0f);
    EXPECT_EQ(m_Params.m_HitbackParam, 0.9f);
    EXPECT_EQ(m_Params.m_ScoreCombo, 0);
}

TEST_F(FighterParamsTest, NonFiniteNumbersStopTheReadingAndHugeOnesAreClamped)
{
    // Each way a float is read: zero when absent, kept when absent, a number
    // map and a list map (whose values of 0 or less, -inf among them, read
    // as 1).
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"combo_damage_adjust_rate = %s", "0/0"},
        {"combo_damage_adjust_rate = %s", "-1/0"},
        {"default_distance_near_attack = %s", "1/0"},
        {"default_distance_near_attack = %s", "0/0"},
        {"distance_near_attack = { [3] = %s }", "-1/0"},
        {"style_change_attack_power_coef = { [1] = { %s } }", "0/0"},
        {"style_change_attack_power_coef = { [1] = %s }", "1/0"},
    };
    for (const auto& [field, bad] : cases) {
        SCOPED_TRACE(field + " with " + bad);
        // Makes the first line of the log belong to this case and not to the one before it.
        m_Log.m_Lines.clear();
        std::string fields(field);
        // Puts the expression into the field, giving for example "combo_damage_adjust_rate = 0/0".
        // Lua evaluates it without an error: 0/0 is not a number, 1/0 and -1/0 are the infinities.
        fields.replace(fields.find("%s"), 2, bad);
        EXPECT_FALSE(ReadPlayer(fields));
        ASSERT_FALSE(m_Log.m_Lines.empty());
        EXPECT_THAT(m_Log.m_Lines[0], HasSubstr("finite number expected"));
    }
    m_Log.m_Lines.clear();
    // 1e300 is finite as a Lua number but far beyond the range of a float. Such values are limited
    // to one thousand million either way instead of being rejected, in plain fields and in maps.
    EXPECT_TRUE(ReadPlayer("combo_damage_adjust_rate = 1e300, default_distance_near_attack = -1e300, "
                           "distance_near_attack = { [3] = 1e300 }"));
    EXPECT_EQ(m_Params.m_ComboDamageAdjustRate, 1.0e9f);
    EXPECT_EQ(m_Params.m_DefaultDistanceNearAttack, -1.0e9f);
    EXPECT_THAT(m_Params.m_DistanceNearAttack, ElementsAre(Pair(3, 1.0e9f)));
}

TEST_F(FighterParamsTest, MissingTablesAreReportedAndChangeNothing)
{
    // The table can be missing at either level, or Player can be something other than a table; all
    // three are refused in the same way.
    for (const char* chunk : {"GameParams = nil", "GameParams = { }", "GameParams = { Player = 'x' }"}) {
        SCOPED_TRACE(chunk);
        m_Log.m_Lines.clear();
        m_Params = FighterParams{};
        // A value that is neither the default nor zero, so the checks below would notice the
        // loader resetting the fields as well as writing them.
        m_Params.m_ComboDamageAdjustRate = 3.0f;
        EXPECT_FALSE(Read(chunk));
        ASSERT_FALSE(m_Log.m_Lines.empty());
        EXPECT_THAT(m_Log.m_Lines[0], HasSubstr("is not a table"));
        EXPECT_EQ(m_Params.m_ComboDamageAdjustRate, 3.0f);
        EXPECT_EQ(m_Params.m_HitbackParam, 0.9f);
    }
}

TEST_F(FighterParamsTest, MapsAreExtendedNotCleared)
{
    ReadPlayer("guard_hardiness = { [1] = 10, [2] = 20 }, style_change_armor_power_coef = { [1] = { 2 } }");
    // The second read finds only key 2 in guard_hardiness, yet key 1 stays from the first, and 20
    // is replaced by 30. Lists grow instead: { 2 } followed by 3 becomes { 2, 3 }. Reading twice
    // into one object therefore lengthens its lists, and a caller who wants only the new values
    // has to start from a fresh FighterParams.
    ReadPlayer("guard_hardiness = { [2] = 30 }, style_change_armor_power_coef = { [1] = 3 }");
    EXPECT_THAT(m_Params.m_GuardHardiness, ElementsAre(Pair(1, 10.0f), Pair(2, 30.0f)));
    EXPECT_THAT(m_Params.m_StyleChangeArmorPowerCoef, ElementsAre(Pair(1, std::vector<float>{2.0f, 3.0f})));
}

TEST_F(FighterParamsTest, TheDemoParametersReadWithoutError)
{
    // Reads the bundled script itself, so a change to the values in it has to be matched by the
    // expectations here.
    ASSERT_EQ(luaL_dofile(m_State->GetState(), (std::string(TARN_DATA_DIR) + "/script/game_params.lua").c_str()), 0);
    EXPECT_TRUE(LoadFighterParams(*m_State, m_Params));
    EXPECT_TRUE(m_Log.m_Lines.empty());
    EXPECT_EQ(m_Params.m_DistanceRoundStart, 200.0f);
    EXPECT_EQ(m_Params.m_DefaultGuardHardiness, 100.0f);
    EXPECT_THAT(m_Params.m_GuardHardiness, ElementsAre(Pair(0, 120.0f)));
    EXPECT_THAT(m_Params.m_DistanceNearAttack, ElementsAre(Pair(1, 80.0f)));
    EXPECT_THAT(m_Params.m_StyleChangeAttackPowerCoef,
                ElementsAre(Pair(0, std::vector<float>{1.5f, 2.0f}), Pair(1, std::vector<float>{1.25f})));
    EXPECT_THAT(m_Params.m_StyleChangeArmorPowerCoef,
                ElementsAre(Pair(0, std::vector<float>{2.0f}), Pair(1, std::vector<float>{0.5f})));
    EXPECT_EQ(m_Params.m_MaxSkillPowerStockBattleOrder[2], 3);
    EXPECT_EQ(m_Params.m_ScoreCombo, 100);
}

// The AnimTest library on the player port's controllers, with the program's
// parameters put back afterwards.
class AnimTestLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        // The cases read the sides' characters: start both without one,
        // whatever an earlier case in this process left there.
        for (int side = 0; side < PlayerPort::kSideCount; ++side) {
            PlayerPort::GetInstance().GetPlayer(side).SetAvatar(-1, 0, false);
        }
        lua_State* L = m_State->GetState();
        // Has to run before the library is registered, since registration is what reads these
        // values into the shared parameters.
        ASSERT_EQ(luaL_dostring(L, "GameParams = { Player = { hitback_param = 0.5, guard_hardiness = { [1] = 150 } } }"), 0);
        PlayerPort::RegisterLuaLibrary(*m_State);
    }
    void TearDown() override
    {
        // The port must let go of m_Environment here, because the fixture's members are destroyed
        // right after TearDown.
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        FighterParams::GetInstance() = m_SavedParams;
        for (int side = 0; side < PlayerPort::kSideCount; ++side) PlayerPort::GetInstance().GetPlayer(side).SetAvatar(-1, 0, false);
        PlayerPort::GetInstance().Reset();
    }

    // Returns the error message if the chunk fails, the last result as a whole number if it is
    // numeric, and otherwise an empty string. A chunk that returns nothing and one that returns a
    // plain text look the same.
    std::string Run(const char* chunk)
    {
        lua_State* L = m_State->GetState();
        if (luaL_dostring(L, chunk) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_settop(L, 0);
            return error;
        }
        std::string result = lua_gettop(L) > 0 && lua_isnumber(L, -1) ? std::to_string(lua_tointeger(L, -1)) : "";
        // Empties the stack so that the next call's lua_gettop counts only the results of its own
        // chunk.
        lua_settop(L, 0);
        return result;
    }

    FighterParams m_SavedParams = FighterParams::GetInstance();
    tarn_test::CapturingLog m_Log;
    tarn_test::FakeBattleEnvironment m_Environment;
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
};

TEST_F(AnimTestLibraryTest, RegistrationReadsTheParametersAndLeavesTheStack)
{
    EXPECT_EQ(lua_gettop(m_State->GetState()), 0);
    EXPECT_EQ(FighterParams::GetInstance().m_HitbackParam, 0.5f);
    // Run passes on numbers only, so the comparison is turned into 1 or 0 within Lua.
    EXPECT_EQ(Run("return type(AnimTest.SetAvatar) .. type(AnimTest.GetAvatar) == 'functionfunction' and 1 or 0"), "1");
}

TEST_F(AnimTestLibraryTest, SetAvatarPutsTheCharacterOnTheSideAndRebuildsItsTeam)
{
    // Side 3 ends up on side 1, and 1.9 is cut to character 1. The 4 is the colour handed to the
    // team, as the RebuildTeam call below shows.
    EXPECT_EQ(Run("AnimTest.SetAvatar(3, 1.9, 4)"), "");
    PlayerController& player = PlayerPort::GetInstance().GetPlayer(1);
    EXPECT_EQ(player.GetCharacterId(), 1);
    // The controller takes the side number as its colour; the team the given one.
    EXPECT_EQ(player.GetColorVariation(), 1);
    EXPECT_FALSE(player.m_isAlternativeColor);
    // The 150 is the guard_hardiness entry SetUp gave for character 1, so the controller looks its
    // parameters up by the new character.
    EXPECT_EQ(player.m_GuardHardiness.m_FullValue, 150);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("RebuildTeam 1 1 4"));
    EXPECT_THAT(m_Log.m_Lines, ElementsAre("[TeamAppendMember] LuaAnimTestSetAvatar pid(1),aid(1),cid(4)\n"));

    EXPECT_EQ(Run("return AnimTest.GetAvatar(3)"), "1");
    EXPECT_EQ(Run("return AnimTest.GetAvatar(1)"), "1");
    // Absent and nil arguments read as 0.
    EXPECT_EQ(Run("return AnimTest.GetAvatar()"), "-1");
    // The nil side reads as 0 and the absent colour as 0 too, which gives "RebuildTeam 0 2 0".
    // TakeCalls above has already removed the first rebuild, so only this one is listed.
    EXPECT_EQ(Run("AnimTest.SetAvatar(nil, 2)"), "");
    EXPECT_EQ(Run("return AnimTest.GetAvatar(nil)"), "2");
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("RebuildTeam 0 2 0"));
}

TEST_F(AnimTestLibraryTest, NonNumericArgumentsRaiseTheArgumentError)
{
    EXPECT_THAT(Run("AnimTest.SetAvatar(0, 'ryu')"), HasSubstr("bad argument #2"));
    EXPECT_THAT(Run("AnimTest.GetAvatar({})"), HasSubstr("bad argument #1"));
    // The arguments are checked before anything is changed: no team was rebuilt, and side 0 still
    // has the -1 that SetUp gave it.
    EXPECT_TRUE(m_Environment.TakeCalls().empty());
    EXPECT_EQ(PlayerPort::GetInstance().GetPlayer(0).GetCharacterId(), -1);
}

} // namespace
} // namespace application
