// Script numbers that the Battle library stores in gauges, positions, times
// and the select records: NaN and the infinities are refused with the
// argument error before anything changes, finite numbers are clamped to what
// the target holds.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaFamilyFixture.h"

namespace application {
namespace {

using ::testing::HasSubstr;

// Each refusal is proved by comparing the text from Stored before and after the call, so a value
// written before the error was raised would show up.
class BattleLuaFiniteNumbersTest : public battle_test::BattleLuaFamilyFixture {
protected:
    BattleLuaFiniteNumbersTest()
    {
        BattleProfile::RegisterLuaLibrary(*m_State);
        // The AIGameMissionPowerUp calls name no side and their effect is checked on player 0, so
        // side 0 is put in the playing state and player 1 is marked as computer controlled.
        State(0).game_state = BattleProfile::kGameStatePlaying;
        // Gives the overflow case its upper end: power beyond two stocks has nowhere to go.
        Player(0).m_SkillPower.m_MaxStockCount = 2;
        Player(1).m_FlgAI = true;
    }
    // The test turns on the lock of the shared PlayerPort, which would otherwise stay on for later
    // tests.
    ~BattleLuaFiniteNumbersTest() override { PlayerPort::GetInstance().SetOperationLock(false); }

    // Every stored value this test looks at, as text.
    std::string Stored()
    {
        // As text, a stored NaN would read differently from the number it replaced and fail the
        // comparison. A function added to the calls below needs its target added here, or its
        // refusal is checked by message alone.
        const PlayerController& player = Player(0);
        const BattleProfile& profile = Profile();
        return std::to_string(player.m_SkillPower.m_Value) + " " + std::to_string(player.m_SkillPower.m_StockCount) +
               " " + std::to_string(player.m_CCPower.m_Value) + " " + std::to_string(player.m_health.m_health) + " " +
               std::to_string(player.m_TrainingSkillGauge) + " " + std::to_string(profile.m_RoundTimeCount) + " " +
               std::to_string(profile.m_CharselSceneTeamOrganizer[0].cursor_x) + " " +
               std::to_string(profile.m_CharselSceneTeamOrganizer[0].m_FlgStored) + " " +
               std::to_string(profile.m_ArcadeSelectUITimeCounter.time) + " " +
               std::to_string(profile.m_ArcadeSelectUITimeCounter.m_FlgStored);
    }
};

TEST_F(BattleLuaFiniteNumbersTest, NaNAndInfinityAreRefusedAndFiniteNumbersClamped)
{
    // %s is the number. The records take numbers only (a numeric string
    // keeps the old value), so only they are given there.
    struct Call {
        // Used as a printf format with exactly one %s, so any other percent sign in it would have
        // to be doubled.
        const char* m_Format;
        const char* m_Refusal;
        // False for the table fields, where a string is ignored instead of refused and no error
        // would come.
        bool m_FlgStrings = true;
    };
    const Call calls[] = {
        {"Battle.AIGameMissionPowerUp(%s, 0)", "bad argument #1 to 'AIGameMissionPowerUp' (finite number expected)"},
        {"Battle.AIGameMissionPowerUp(0, %s)", "bad argument #2 to 'AIGameMissionPowerUp' (finite number expected)"},
        {"Battle.SetFighterHealth(0, %s)", "bad argument #2 to 'SetFighterHealth' (finite number expected)"},
        {"Battle.SetFighterPosition(0, %s)", "bad argument #2 to 'SetFighterPosition' (finite number expected)"},
        {"Battle.InitializeRound(%s)", "bad argument #1 to 'InitializeRound' (finite number expected)"},
        {"Battle.SetTimeAttackBaseTime(%s)", "bad argument #1 to 'SetTimeAttackBaseTime' (finite number expected)"},
        {"Battle.SetTrainingPowerGaugeMode(0, %s)", "bad argument #2 to 'SetTrainingPowerGaugeMode'"},
        {"Battle.SetTrainingHDGaugeMode(0, %s)", "bad argument #2 to 'SetTrainingHDGaugeMode'"},
        {"Battle.SetTrainingStunMode(0, %s)", "bad argument #2 to 'SetTrainingStunMode'"},
        {"Battle.SetTrainingGuardGaugeMode(0, %s)", "bad argument #2 to 'SetTrainingGuardGaugeMode'"},
        {"Battle.StoreCharselSceneTeamOrganizer(0, { pid = 0, cursor_x = %s })",
         "bad argument #2 to 'StoreCharselSceneTeamOrganizer' (field 'cursor_x' is not a finite number)", false},
        {"Battle.InitArcadeSelectUITimeCounter({ max_time = 1, time = %s })",
         "bad argument #1 to 'InitArcadeSelectUITimeCounter' (field 'time' is not a finite number)", false},
        {"Battle.StoreArcadeSelectUITimeCounter({ count = %s })",
         "bad argument #1 to 'StoreArcadeSelectUITimeCounter' (field 'count' is not a finite number)", false},
    };
    // SetFighterHealth acts while the lock is on; without this the finite calls further down would
    // leave the health unchanged.
    PlayerPort::GetInstance().SetOperationLock(true);
    const std::string before = Stored();
    for (const Call& call : calls) {
        // Lua's own divisions produce NaN and both infinities, and the quoted forms try the same
        // values through the conversion of strings to numbers.
        for (const char* number : {"0/0", "1/0", "-1/0", "'nan'", "'-inf'"}) {
            if (number[0] == '\'' && !call.m_FlgStrings) continue;
            // The longest format with its number has to fit, as snprintf would cut the chunk and
            // Lua would report a syntax error instead of the refusal.
            char chunk[160];
            std::snprintf(chunk, sizeof chunk, call.m_Format, number);
            SCOPED_TRACE(chunk);
            // A substring is enough because the message also carries the chunk's position in front
            // and, in some rows, more text behind.
            EXPECT_THAT(Run(chunk), HasSubstr(call.m_Refusal));
            EXPECT_EQ(Stored(), before);
        }
    }

    // Finite numbers beyond the targets: the gauges stop at their ends, a
    // record keeps the script's number.
    EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(-1e300, 1e300)"), "");
    EXPECT_EQ(Player(0).m_SkillPower.m_Value, -300.0f) << "three bars below the empty gauge at most";
    EXPECT_EQ(Player(0).m_CCPower.m_Value, Player(0).m_CCPower.m_MaxValue);
    // The first call left the gauge at -300, so it is emptied to let the upward case start from
    // zero.
    Player(0).m_SkillPower.m_Value = 0.0f;
    EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(1e300, -1e300)"), "");
    // The upward call fills both stocks and then stops with one full bar of 100 on top, instead of
    // carrying 1e300 into the stock count.
    EXPECT_EQ(Player(0).m_SkillPower.m_StockCount, 2u);
    EXPECT_EQ(Player(0).m_SkillPower.m_Value, 100.0f);
    EXPECT_EQ(Run("Battle.SetFighterHealth(0, 1e300)"), "");
    EXPECT_EQ(Player(0).m_health.m_health, 1000);
    EXPECT_EQ(Run("Battle.SetFighterHealth(0, -1e300)"), "");
    EXPECT_EQ(Player(0).m_health.m_health, 0);
    // One chunk makes both calls, so an error in the first would also stop the second. The records
    // are not clamped, and the exact comparison below holds because they keep the script's number
    // at full precision.
    EXPECT_EQ(Run("Battle.StoreCharselSceneTeamOrganizer(0, { cursor_x = -1e300 }) "
                  "Battle.InitArcadeSelectUITimeCounter({ time = 1e300 })"),
              "");
    EXPECT_EQ(Profile().m_CharselSceneTeamOrganizer[0].cursor_x, -1e300);
    EXPECT_EQ(Profile().m_ArcadeSelectUITimeCounter.time, 1e300);
}

} // namespace
} // namespace application
