// The Battle functions of the arcade ladder, scores and records, driven
// from Lua.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaFamilyFixture.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"

namespace application {
namespace {

using ::testing::ElementsAre;

// Shorthand for the state that puts a side in play. The arcade calls that take no side choose one
// by it, so tests set it on State(side).game_state before running such a chunk.
constexpr std::int32_t kPlaying = BattleProfile::kGameStatePlaying;

// Adds to the shared fixture what the arcade tests need beyond it: the owner settings put back
// after each test, and a short way to the online record of a side's front character.
class BattleLuaArcadeFunctionsTest : public battle_test::BattleLuaFamilyFixture {
protected:
    // OwnerSetting is a singleton that outlives the test, and the base fixture resets the profile
    // and the players but not the settings. Without these two calls a training limit of 4 or a
    // round time of 0 would carry over into later tests of the same process.
    ~BattleLuaArcadeFunctionsTest() override
    {
        OwnerSetting::GetInstance().SetBattleRoundTime(OwnerSetting::kDefaultBattleRoundTime);
        OwnerSetting::GetInstance().SetTrainingLimit(OwnerSetting::kDefaultTrainingLimit);
    }

    // The side's front character's online record.
    static const OnlinePlayAvatarPoint& FrontRecord(int side)
    {
        // The register is keyed by character id. Tests read it straight after clear() as well,
        // where a side with no booked fight shows zeros.
        const auto front = static_cast<TeamProfile::AvatarID>(Team(side).GetFrontCharacter());
        return State(side).online_avatar_point_register[front];
    }
};

// ---------------------------------------------------------------------------
// The stage ladder

TEST_F(BattleLuaArcadeFunctionsTest, TheLadderIsOverOnlyAfterTheFinalStageIsWon)
{
    // A limit of 4 comes out of the reset as 240, a factor of 60. The special KO flag starts as
    // false so that finding it true afterwards proves the reset wrote it.
    OwnerSetting::GetInstance().SetTrainingLimit(4);
    Profile().m_FlgArcadeSpecialKO = false;
    EXPECT_EQ(Run("return Battle.AIGameStageReset(3)"), "1");
    EXPECT_EQ(Profile().m_TrainingTimeLimit, 240);
    EXPECT_TRUE(Profile().m_FlgArcadeSpecialKO);
    // Both sides hold points here, so the zeros below show that moving to the next stage clears
    // the stage score of each side, in play or not.
    State(0).stage_score = 70;
    State(1).stage_score = 80;
    // The calls in the return list run from left to right, so the two questions are answered for
    // the stage just entered. The reset starts at stage 1, which makes this stage 2 of 3.
    EXPECT_EQ(Run("return Battle.AIGameStageIncrement(), Battle.AIGameStageIsOver(), Battle.AIGameStageIsFinal()"),
              "2, false, false");
    EXPECT_EQ(State(0).stage_score, 0);
    EXPECT_EQ(State(1).stage_score, 0);
    // Stage 3 is the final one, but reaching it does not end the ladder.
    EXPECT_EQ(Run("return Battle.AIGameStageIncrement(), Battle.AIGameStageIsOver(), Battle.AIGameStageIsFinal()"),
              "3, false, true");
    // The increment after the final stage marks the ladder as over and leaves the stage number at
    // 3 instead of moving on to 4.
    EXPECT_EQ(Run("return Battle.AIGameStageIncrement(), Battle.AIGameStageIsOver(), Battle.AIGameStage()"),
              "3, true, 3");
}

// A reset without an argument leaves the final stage at 0 and a reset with -1 leaves it at -1;
// neither can be extended. From 3, a 2 is ignored, the string '7' is read as a number, and a table
// is ignored without an error. A -1 is taken although it is below 3.
TEST_F(BattleLuaArcadeFunctionsTest, OnlyALadderWithAFinalStageExtendsAndOnlyOutwards)
{
    struct Case {
        const char* m_Reset;
        const char* m_Extend;
        const char* m_Result;
    };
    const Case cases[] = {
        {"Battle.AIGameStageReset()", "5", "0"},     {"Battle.AIGameStageReset(3)", "5", "5"},
        {"Battle.AIGameStageReset(3)", "2", "3"},    {"Battle.AIGameStageReset(3)", "'7'", "7"},
        {"Battle.AIGameStageReset(3)", "{}", "3"},   {"Battle.AIGameStageReset(3)", "-1", "-1"},
        {"Battle.AIGameStageReset(-1)", "9", "-1"},
    };
    // Each case resets the ladder first, so an extension made by one case does not reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_Reset) + " " + c.m_Extend);
        EXPECT_EQ(Run(c.m_Reset), "");
        EXPECT_EQ(Run(std::string("return Battle.AIgameStageExtendFinal(") + c.m_Extend + ")"), c.m_Result);
    }
    // The second extension is compared with the final stage as already extended: 2 is below 5, so
    // 5 stays.
    EXPECT_EQ(Run("Battle.AIGameStageReset(3) Battle.AIgameStageExtendFinal(5)"
                  "return Battle.AIgameStageExtendFinal(2)"),
              "5");
}

// ---------------------------------------------------------------------------
// Scores

TEST_F(BattleLuaArcadeFunctionsTest, ArcadePointsGoToTheSideThatPlays)
{
    // Only side 1 is in play, so both calls score for it. Ordinary points go to the total and the
    // stage score, continue points to the total alone: 100 + 5 = 105 against 100.
    State(1).game_state = kPlaying;
    EXPECT_EQ(Run("Battle.AIGameScoreUp(100) Battle.AIGameContinueScoreUp(5)"), "");
    EXPECT_EQ(State(1).total_score, 105);
    EXPECT_EQ(State(1).stage_score, 100);
    EXPECT_EQ(State(0).total_score, 0);
    // With both sides in play the points go to side 0. The string '30' counts as a number, and a
    // continue score without an argument adds nothing.
    State(0).game_state = kPlaying;
    EXPECT_EQ(Run("Battle.AIGameScoreUp('30') Battle.AIGameContinueScoreUp()"), "");
    EXPECT_EQ(State(0).total_score, 30);
    // These readers wrap the side instead of refusing it: 3 and -1 both mean side 1.
    EXPECT_EQ(Run("return Battle.AIGameTotalScore(3), Battle.AIGameTotalScore(), Battle.GetTotalScore(-1)"),
              "105, 30, 105");
}

// Sums are held between 0 and 99999999: 99999950 + 100 stops at the cap, and 50 - 100 stops at 0.
// The last two cases pass the largest and the smallest 32-bit integer as points.
TEST_F(BattleLuaArcadeFunctionsTest, ScoresStayWithinZeroAndTheCap)
{
    struct Case {
        std::int32_t m_Score;
        const char* m_Points;
        std::int32_t m_Result;
    };
    const Case cases[] = {
        {99999950, "100", 99999999}, {99999950, "-100", 99999850}, {50, "-100", 0},
        {0, "2147483647", 99999999}, {99999999, "-2147483648", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_Score) + " + " + c.m_Points);
        // AIGameScoreUp finds its side by this state, while BattleGameScoreUp is told side 1 in
        // the call. One chunk therefore checks the limits of all three scores.
        State(0).game_state = kPlaying;
        // The scores are written anew for every case because the calls add to what is stored.
        State(0).total_score = State(0).stage_score = c.m_Score;
        State(1).battle_score = c.m_Score;
        EXPECT_EQ(Run(std::string("Battle.AIGameScoreUp(") + c.m_Points + ") Battle.BattleGameScoreUp(" + c.m_Points +
                      ", 1)"),
                  "");
        EXPECT_EQ(State(0).total_score, c.m_Result);
        EXPECT_EQ(State(0).stage_score, c.m_Result);
        EXPECT_EQ(State(1).battle_score, c.m_Result);
    }
    // The cap reaches the scripts as the nearest float.
    EXPECT_EQ(Run("return Battle.GetBattleScore(1)"), "0");
    // Between 2^26 and 2^27 neighbouring floats lie 8 apart, so 99999999 is read back as
    // 100000000.
    State(1).battle_score = 99999999;
    EXPECT_EQ(Run("return Battle.GetBattleScore(1)"), "100000000");
}

TEST_F(BattleLuaArcadeFunctionsTest, ClearingTheBonusesTakesTheStageOutOfThePlayersTotal)
{
    // Both sides get the same non-zero parts, so a clear that reached the wrong side would show.
    for (int side = 0; side < 2; ++side) {
        BattleProfile::PlayerState& state = State(side);
        state.health_bonus = state.time_bonus = state.perfect_bonus = state.chain_bonus = state.max_combo_score = 9;
        state.complete_target_action_count = 2;
        state.total_score = 500;
        state.stage_score = 200;
    }
    // Called without a side, BonusScoreClear works on the side in play, here side 1. It takes the
    // stage score out of the total, 500 - 200 = 300, before the stage score reads 0.
    State(1).game_state = kPlaying;
    EXPECT_EQ(Run("Battle.BonusScoreClear()"), "");
    EXPECT_EQ(State(1).total_score, 300);
    EXPECT_EQ(State(1).stage_score, 0);
    EXPECT_EQ(State(1).health_bonus + State(1).time_bonus + State(1).perfect_bonus + State(1).chain_bonus +
                  State(1).max_combo_score + State(1).complete_target_action_count,
              0);
    EXPECT_EQ(State(0).total_score, 500);
    EXPECT_EQ(State(0).health_bonus, 9);
    // StageScoreClear reaches side 0 although only side 1 is in play, and unlike BonusScoreClear
    // it leaves the total at 500.
    EXPECT_EQ(Run("Battle.StageScoreClear()"), "");
    EXPECT_EQ(State(0).stage_score, 0);
    EXPECT_EQ(State(0).total_score, 500);
}

// A side named is cleared whatever its state: the computer's side, which is
// not playing, has its parts cleared and the other side keeps its own.
TEST_F(BattleLuaArcadeFunctionsTest, ClearingTheBonusesOfANamedSideIgnoresItsState)
{
    // Neither side is put in play, so the argument is the only thing that can point the call at
    // side 1.
    for (int side = 0; side < 2; ++side) {
        BattleProfile::PlayerState& state = State(side);
        state.game_state = 0;
        state.health_bonus = state.time_bonus = state.perfect_bonus = state.chain_bonus = state.max_combo_score = 9;
        state.total_score = 500;
        state.stage_score = 200;
    }
    EXPECT_EQ(Run("Battle.BonusScoreClear(1)"), "");
    EXPECT_EQ(State(1).health_bonus + State(1).time_bonus + State(1).perfect_bonus + State(1).chain_bonus +
                  State(1).max_combo_score,
              0);
    EXPECT_EQ(State(1).total_score, 300);
    EXPECT_EQ(State(0).max_combo_score, 9) << "the side not named keeps its parts";
    EXPECT_EQ(State(0).total_score, 500);
}

// The side wraps here too: 3 and 1 both count for side 1, and 0 counts for side 0.
TEST_F(BattleLuaArcadeFunctionsTest, WinsCountPerSide)
{
    EXPECT_EQ(Run("Battle.IncrementWinCount(3) Battle.IncrementWinCount(1) Battle.IncrementWinCount(0)"), "");
    EXPECT_EQ(State(0).win_count, 1);
    EXPECT_EQ(State(1).win_count, 2);
}

// ---------------------------------------------------------------------------
// Bonuses

TEST_F(BattleLuaArcadeFunctionsTest, TheHealthBonusIsWholeThousandsOfHealthTimesRate)
{
    struct Case {
        std::int32_t m_Health;
        const char* m_Rate;
        std::int32_t m_Bonus;
    };
    // 734 * 50 = 36700 holds 36 whole thousands and gives 36000, while 19 * 52 = 988 holds none
    // and gives 0. A negative rate gives a negative bonus, and health of 0 or below gives nothing.
    const Case cases[] = {
        {734, "50", 36000}, {0, "50", 0}, {-5, "50", 0}, {19, "52", 0}, {1000, "-7", -7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Rate);
        // The call adds to the stored bonus, so each case has to start from 0.
        State(1).health_bonus = 0;
        Player(1).m_health.m_health = c.m_Health;
        EXPECT_EQ(Run(std::string("Battle.WinHealthBonusValue(1, ") + c.m_Rate + ")"), "");
        EXPECT_EQ(State(1).health_bonus, c.m_Bonus);
    }
    // Without a rate the call only reports the stored bonus.
    State(1).health_bonus = 36000;
    EXPECT_EQ(Run("return Battle.WinHealthBonusValue(1)"), "36000");

    // Health times rate passes 32 bits before the division; the 64-bit
    // product keeps its thousands.
    State(1).health_bonus = -1000000000;
    // 1000 * 3000000 is 3000000000. Starting from -1000000000 brings the sum to 2000000000, which
    // a signed 32-bit bonus can still hold.
    Player(1).m_health.m_health = 1000;
    EXPECT_EQ(Run("Battle.WinHealthBonusValue(1, 3000000)"), "");
    EXPECT_EQ(State(1).health_bonus, 2000000000);
}

TEST_F(BattleLuaArcadeFunctionsTest, ThePerfectBonusNeedsFullHealth)
{
    Player(0).m_health.m_FullHealth = 1000;
    Player(0).m_health.m_health = 1000;
    EXPECT_EQ(Run("return Battle.WinPerfectBonusValue(0, 20000)"), "20000");
    // One point short of full health, the 20000 earned before is returned unchanged. Leaving out
    // the points, as in the last call, reads the stored bonus as well.
    Player(0).m_health.m_health = 999;
    EXPECT_EQ(Run("return Battle.WinPerfectBonusValue(0, 20000)"), "20000");
    EXPECT_EQ(Run("return Battle.WinPerfectBonusValue(0)"), "20000");
}

TEST_F(BattleLuaArcadeFunctionsTest, TheTimeBonusNeedsATimedRoundAndALivingFighter)
{
    Profile().m_RoundTimeCount = 42 * BattleProfile::kOneSecond;
    // The seconds are read through GetRoundTime rather than written as 42, so the expected bonus
    // follows the profile's own conversion from counts to seconds.
    const std::int32_t seconds = Profile().GetRoundTime();
    struct Case {
        std::uint32_t m_RoundTime;
        std::int32_t m_Health;
        std::int32_t m_Bonus;
    };
    // With 60 as the round time and a living fighter the bonus is 10 per remaining second. A round
    // time of 0 gives nothing even though the counter still holds 42 seconds, and neither does a
    // fighter with no health.
    const Case cases[] = {{60, 100, 10 * seconds}, {0, 100, 0}, {60, 0, 0}};
    for (const Case& c : cases) {
        OwnerSetting::GetInstance().SetBattleRoundTime(c.m_RoundTime);
        Player(0).m_health.m_health = c.m_Health;
        State(0).time_bonus = 0;
        EXPECT_EQ(Run("return Battle.WinTimeBonusValue(0, 10)"), std::to_string(c.m_Bonus));
    }
    // If the seconds were 0, the first case would expect 0 and pass without any bonus being given,
    // so they must be positive.
    EXPECT_GT(seconds, 0);
}

// The values add up, negative ones included: 300, then 300 - 100 = 200. A call without a value
// returns the sum as it stands.
TEST_F(BattleLuaArcadeFunctionsTest, TheChainBonusAddsWhatIsGiven)
{
    EXPECT_EQ(Run("Battle.ChainBonusValue(1, 300) return Battle.ChainBonusValue(1)"), "300");
    EXPECT_EQ(Run("return Battle.ChainBonusValue(1, -100)"), "200");
}

// The calls that write to a named side refuse 2, 3 and -1 with a Lua error, where the total score
// and win count calls wrap them. Points that are a table or are missing raise as well.
TEST_F(BattleLuaArcadeFunctionsTest, SidesOutsideTheTwoRecordsRaiseAndChangeNothing)
{
    // Side 0 is in play so that AIGameScoreUp() has a side to score for, and its error comes from
    // the missing points.
    State(0).game_state = kPlaying;
    const char* calls[] = {
        "Battle.BattleGameScoreUp(10, 2)",   "Battle.BattleGameScoreUp(10, -1)", "Battle.WinHealthBonusValue(2, 50)",
        "Battle.WinTimeBonusValue(-1, 50)",  "Battle.WinPerfectBonusValue(3, 1)", "Battle.ChainBonusValue(2, 5)",
        "Battle.SetLoseEnemyInfo(2, 4, 1)", "Battle.BattleGameScoreUp({}, 1)",  "Battle.AIGameScoreUp()",
    };
    for (const char* call : calls) EXPECT_THAT(Run(call), ::testing::StartsWith("error: ")) << call;
    for (int side = 0; side < 2; ++side) {
        const BattleProfile::PlayerState& state = State(side);
        EXPECT_EQ(state.battle_score + state.total_score + state.health_bonus + state.time_bonus + state.perfect_bonus +
                      state.chain_bonus,
                  0);
        EXPECT_TRUE(state.lose_enemy_info1.empty());
    }
    // Without arguments the call books opponent 0 for side 0, as the last of the three checks
    // shows.
    EXPECT_EQ(Run("Battle.SetLoseEnemyInfo(1, 4, 7) Battle.SetLoseEnemyInfo()"), "");
    EXPECT_THAT(State(1).lose_enemy_info1, ElementsAre(4));
    EXPECT_THAT(State(1).lose_enemy_info2, ElementsAre(7));
    EXPECT_THAT(State(0).lose_enemy_info1, ElementsAre(0));

    // A script looping on the call fills the list to 256 opponents; the
    // rest are not taken.
    EXPECT_EQ(Run("for i = 1, 100000 do Battle.SetLoseEnemyInfo(1, i, i) end"), "");
    // The size is asserted first because back() on an empty list is undefined.
    ASSERT_EQ(State(1).lose_enemy_info1.size(), 256u);
    EXPECT_EQ(State(1).lose_enemy_info2.size(), 256u);
    // The 4 booked above already takes one of the 256 places, so the loop fills 255 more and its
    // last accepted value is 255.
    EXPECT_EQ(State(1).lose_enemy_info1.back(), 255);
}

// ---------------------------------------------------------------------------
// Mission power

TEST_F(BattleLuaArcadeFunctionsTest, MissionPowerFillsTheHumanFightersGauges)
{
    State(0).game_state = kPlaying;
    PlayerController& human = Player(0);
    // A rate of 1 is worth 100 on the skill bar: 30 + 1.5 * 100 = 180 makes one stock with 80 left
    // over. The CC gauge scales its rate by m_NormalizeBaseValue: 90 + 0.5 * 100 = 140, still
    // below its maximum of 150.
    human.m_SkillPower.m_Value = 30.0f;
    human.m_SkillPower.m_MaxStockCount = 2;
    human.m_CCPower.m_NormalizeBaseValue = 100.0f;
    human.m_CCPower.m_MaxValue = 150.0f;
    human.m_CCPower.m_Value = 90.0f;
    // The computer's fighter must get nothing, which the check of its skill bar confirms.
    Player(1).m_FlgAI = true;
    EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(1.5, 0.5)"), "");
    EXPECT_EQ(human.m_SkillPower.m_StockCount, 1u);
    EXPECT_FLOAT_EQ(human.m_SkillPower.m_Value, 80.0f);
    EXPECT_FLOAT_EQ(human.m_CCPower.m_Value, 140.0f);
    EXPECT_EQ(Player(1).m_SkillPower.m_Value, 0.0f);

    // Full stocks hold the bar at 100; the CC gauge stops at its maximum and
    // a negative rate leaves it alone.
    EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(3, 1)"), "");
    // 80 + 300 would be worth three more stocks, but m_MaxStockCount allows only one more. The CC
    // gauge would reach 140 + 100 = 240 and is held at 150.
    EXPECT_EQ(human.m_SkillPower.m_StockCount, 2u);
    EXPECT_EQ(human.m_SkillPower.m_Value, 100.0f);
    EXPECT_EQ(human.m_CCPower.m_Value, 150.0f);
    EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(0, -1)"), "");
    EXPECT_EQ(human.m_CCPower.m_Value, 150.0f);
    // While the CC gauge is in consume mode it is not refilled, so it stays at 10 instead of
    // rising to 110.
    human.m_CCPower.m_FlgConsumeMode = true;
    human.m_CCPower.m_Value = 10.0f;
    EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(0, 1)"), "");
    EXPECT_EQ(human.m_CCPower.m_Value, 10.0f);
}

TEST_F(BattleLuaArcadeFunctionsTest, MissionPowerNeedsExactlyOnePlayingSide)
{
    // Both sides get the same state, so the passes cover no side in play and then both. Either way
    // the call returns quietly and fills nothing. The braces on the first value give both list
    // elements the type std::int32_t, which the loop needs to deduce the list.
    for (const std::int32_t other : {std::int32_t{BattleProfile::kGameStateReady}, kPlaying}) {
        State(0).game_state = other;
        State(1).game_state = other;
        EXPECT_EQ(Run("Battle.AIGameMissionPowerUp(1, 1)"), "");
        EXPECT_EQ(Player(0).m_SkillPower.m_Value, 0.0f);
        EXPECT_EQ(Player(1).m_CCPower.m_Value, 0.0f);
    }
    // Both rates are required; leaving out the second raises an error.
    EXPECT_THAT(Run("Battle.AIGameMissionPowerUp(1)"), ::testing::StartsWith("error: "));
}

// ---------------------------------------------------------------------------
// Finishes, ranks and intrusions

TEST_F(BattleLuaArcadeFunctionsTest, TheFinishKindComesFromTheOtherSidesLastDamage)
{
    struct Case {
        std::uint32_t m_Rank;
        const char* m_Kind;
    };
    // Ranks 3, 4, 8 and 9 give kind 1, and 5 and 10 give kind 2. The neighbours 6 and 11, like 0,
    // give kind 0.
    const Case cases[] = {{0, "0"}, {3, "1"}, {4, "1"}, {8, "1"}, {9, "1"}, {5, "2"}, {10, "2"}, {6, "0"}, {11, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Rank);
        // The rank is stored for side 1 only. Asking for side 0 looks at the other side and finds
        // it; asking for 3, which wraps to side 1, looks at side 0 and finds 0.
        m_Environment.m_LastDamagedCommandRank = {0, c.m_Rank};
        EXPECT_EQ(Run("return Battle.KOCommandRank(0), Battle.KOCommandRank(3)"), std::string(c.m_Kind) + ", 0");
    }
}

TEST_F(BattleLuaArcadeFunctionsTest, TheRunKeepsItsLowestRankAndSumsTargetActions)
{
    // The clear rank is worked out from the side's bonuses, and 250000 gives 3.
    // SetArcadeSpecialIntrudeParam then records that rank for the run and adds the stage's 2
    // target actions to the run's sum.
    State(1).health_bonus = 250000;
    State(1).complete_target_action_count = 2;
    EXPECT_EQ(Run("Battle.SetArcadeSpecialIntrudeParam(1)"), "");
    EXPECT_EQ(Run("return Battle.AIGameArcadeRank(), Battle.TotalTargetAction(), Battle.AIGameArcadeClearRank(1)"),
              "3, 2, 3");
    // A larger health bonus does not raise the run's rank above the 3 already held. The increment
    // takes the side's count from 2 to 3, so the sum becomes 2 + 3 = 5.
    State(1).health_bonus = 450000;
    EXPECT_EQ(Run("Battle.IncrementCompleteTargetAction(1) Battle.SetArcadeSpecialIntrudeParam(1)"), "");
    EXPECT_EQ(Run("return Battle.AIGameArcadeRank(), Battle.TotalTargetAction()"), "3, 5");
    // The smaller bonus gives rank 1, which is lower and replaces the 3. The side is passed as 3
    // and wraps to side 1.
    State(1).health_bonus = 100000;
    EXPECT_EQ(Run("Battle.SetArcadeSpecialIntrudeParam(3)"), "");
    EXPECT_EQ(Run("return Battle.AIGameArcadeRank(), Battle.ArcadeSpecialIntrudeID(12)"), "1, 12");
    // No argument reads the stored id, while an explicit nil counts as an argument and stores 0.
    EXPECT_EQ(Run("return Battle.ArcadeSpecialIntrudeID(), Battle.ArcadeSpecialIntrudeID(nil)"), "12, 0");
    // The id and the special KO are moved off their starting values first, so the reset has
    // something to restore in each result below.
    EXPECT_EQ(Run("Battle.ArcadeSpecialIntrudeID(4) Battle.AIGameArcadeSpecialKO(false) "
                  "Battle.ResetArcadeSpecialIntrudeParam()"),
              "");
    EXPECT_EQ(Run("return Battle.AIGameArcadeRank(), Battle.TotalTargetAction(), Battle.ArcadeSpecialIntrudeID(), "
                  "Battle.AIGameArcadeSpecialKO()"),
              "0, 0, 0, true");
}

// A false or an explicit nil loses the special KO, and a later true does not bring it back; only
// resetting the stages does. The number 1 counts as true, as usual in Lua.
TEST_F(BattleLuaArcadeFunctionsTest, ASpecialKOOnceLostStaysLost)
{
    EXPECT_EQ(Run("return Battle.AIGameArcadeSpecialKO()"), "true");
    EXPECT_EQ(Run("return Battle.AIGameArcadeSpecialKO(1)"), "true");
    EXPECT_EQ(Run("return Battle.AIGameArcadeSpecialKO(false)"), "false");
    EXPECT_EQ(Run("return Battle.AIGameArcadeSpecialKO(true)"), "false");
    EXPECT_EQ(Run("Battle.AIGameStageReset() return Battle.AIGameArcadeSpecialKO()"), "true");
    EXPECT_EQ(Run("return Battle.AIGameArcadeSpecialKO(nil)"), "false");
}

// ---------------------------------------------------------------------------
// Trophies

// Each counter joins the play statistic of its kind, whatever the order of
// the battle's counters; the successful target actions are not touched.
TEST_F(BattleLuaArcadeFunctionsTest, TrophyCountersJoinTheProgressStatisticsOfTheirKindAndStay)
{
    // The statistics live in a singleton, so they are set to their defaults before the sums are
    // compared.
    GameProgress& progress = GameProgress::GetInstance();
    progress.SetDefault();
    progress.AddStatistic(GameProgress::kStatSuccessTargetAction, 50);
    BattleProfile::BattleSkillHitData& data = Profile().m_BattleSkillHitData;
    // Every counter gets a different value, so two counters joined to each other's statistic would
    // be noticed.
    data.skill_hit = 1;
    data.ex_skill_hit = 2;
    data.super_skill_hit = 3;
    data.ex_super_skill_hit = 4;
    data.hyper_skill_hit = 5;
    data.drive_cancel = 6;
    data.super_cancel = 7;
    data.hd_cancel = 8;
    data.max_cancel = 9;
    data.perfect_win = 10;
    data.straight_win = 11;
    data.super_skill_finish = 12;
    data.zenith_finish = 13;
    EXPECT_EQ(Run("Battle.SaveTrophyParamForBattle() Battle.SaveTrophyParamForBattle()"), "");
    // Statistics in the record's order: skill, EX skill, super, EX super and
    // ZENITH hits, perfect and straight wins, super and ZENITH finishes,
    // target actions, drive, super, HD and MAX cancels.
    const std::int32_t expected[GameProgress::kStatisticCount] = {2, 4, 6, 8, 10, 20, 22, 24, 26, 50, 12, 14, 16, 18};
    for (int kind = 0; kind < GameProgress::kStatisticCount; ++kind) {
        // The parameters were saved twice, so each statistic holds double its counter, such as 2 *
        // 6 = 12 for the drive cancels. The target actions keep the 50 set beforehand.
        EXPECT_EQ(progress.StatisticValue(static_cast<GameProgress::Statistic>(kind)), expected[kind]) << kind;
    }
    // Saving leaves the battle's counters in place, which is why the second save adds them again.
    EXPECT_EQ(data.skill_hit, 1);
    // The survival call accepts its numbers and leaves the cleared counters at their defaults. Its
    // arguments are still checked, as the table below shows.
    EXPECT_EQ(Run("Battle.ClearTrophyParamForBattle() Battle.SetTrophyParamForSurvival(1, 2)"), "");
    EXPECT_EQ(data, BattleProfile::BattleSkillHitData());
    EXPECT_THAT(Run("Battle.SetTrophyParamForSurvival(1, {})"), ::testing::StartsWith("error: "));
}

// ---------------------------------------------------------------------------
// Online character records

TEST_F(BattleLuaArcadeFunctionsTest, FightCountsOnlyInTheirSceneModesAndNotWhileWatching)
{
    MakeTeam(0, 4, 8, 15);
    MakeTeam(1, 5, 9, 16);
    struct Case {
        int m_Mode;
        bool m_Watching;
        std::uint32_t m_Battles;
    };
    // Modes 4, 6, 8 and 21 book a fight for the front character of both sides. The last case
    // repeats mode 8 while watching, where nothing may be booked.
    const Case cases[] = {
        {4, false, 1},  {6, false, 1}, {8, false, 1}, {21, false, 1}, {0, false, 0},
        {5, false, 0},  {9, false, 0}, {13, false, 0}, {8, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Mode);
        // The records add up over calls, so they are emptied for every case; the hit data is put
        // back at the end of the loop for the same reason.
        State(0).online_avatar_point_register.clear();
        State(1).online_avatar_point_register.clear();
        m_Environment.m_SceneMode = c.m_Mode;
        m_Online.m_FlgWatchGameStart = c.m_Watching;
        EXPECT_EQ(Run("Battle.UpdateOnlineAvatarFightCount(1, 1)"), "");
        EXPECT_EQ(FrontRecord(0).m_ActionCount[1], c.m_Battles);
        EXPECT_EQ(FrontRecord(1).m_ActionCount[1], c.m_Battles);
        EXPECT_EQ(FrontRecord(0).m_Point + FrontRecord(1).m_Point, 0);
        // The straight win depends on the same conditions as the fight count, and it goes up once
        // per call, not once per side.
        EXPECT_EQ(Profile().m_BattleSkillHitData.straight_win, c.m_Battles == 0 ? 0 : 1);
        Profile().m_BattleSkillHitData = BattleProfile::BattleSkillHitData();
    }
}

TEST_F(BattleLuaArcadeFunctionsTest, AWinGivesPointsToTheSideWithMoreHealth)
{
    MakeTeam(0, 4, 8, 15);
    MakeTeam(1, 5, 9, 16);
    // Mode 6 is one of the modes in which fights are counted; in another mode the call would book
    // nothing.
    m_Environment.m_SceneMode = 6;
    struct Case {
        const char* m_Result;
        std::int32_t m_Health0;
        std::int32_t m_Health1;
        std::int64_t m_Points0;
        std::int64_t m_Points1;
    };
    // Result 2 gives 500 points and result 3 gives 1500, to the side with more health; equal
    // health gives none. Results 1 and 4 and a missing result give no points.
    const Case cases[] = {
        {"1", 500, 100, 0, 0},   {"", 500, 100, 0, 0},     {"2", 500, 100, 500, 0},
        {"3", 100, 500, 0, 1500}, {"3", 300, 300, 0, 0},    {"4", 500, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Result);
        State(0).online_avatar_point_register.clear();
        State(1).online_avatar_point_register.clear();
        Player(0).m_health.m_health = c.m_Health0;
        Player(1).m_health.m_health = c.m_Health1;
        EXPECT_EQ(Run(std::string("Battle.UpdateOnlineAvatarFightCount(") + c.m_Result + ")"), "");
        EXPECT_EQ(FrontRecord(0).m_Point, c.m_Points0);
        EXPECT_EQ(FrontRecord(1).m_Point, c.m_Points1);
    }
    // A side with nobody left to fight books its points under no character.
    State(0).online_avatar_point_register.clear();
    // All three members are retired, so there is no front character and the record is kept under
    // id -1. Health of 900 against the 100 left from the last case makes side 0 the winner, and
    // the 500 points show that the amount follows the result, not the health.
    Team(0).m_RetiredMemberCount = 3;
    Player(0).m_health.m_health = 900;
    EXPECT_EQ(Run("Battle.UpdateOnlineAvatarFightCount(2)"), "");
    EXPECT_EQ(State(0).online_avatar_point_register[static_cast<TeamProfile::AvatarID>(-1)].m_Point, 500);
}

} // namespace
} // namespace application
