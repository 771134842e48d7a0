/*
 * Checks a fighter's gauge arithmetic at two levels: first on bare gauge structs, then through the
 * controllers that drive them. The first group builds a struct in each test and feeds it damage,
 * gains or frames. The second works on the two controllers held by the PlayerPort singleton,
 * together with shared parameters, scene mode and cheat flags, so its fixture resets that state
 * before and after each test. Those tests set fields directly, call an operation, and read back
 * the stored values, the shown values and the UI events sent. The expected numbers follow from
 * what the test sets or from the defaults, such as full health of 1000.
 */
#include "app/battle/fighter/PlayerGauges.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/anim/CheatSwitches.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

// The port's pair state back to its start: no last attacker, no guard
// timer, the operation locked and nobody invincible.
void ResetPairState()
{
    // The port is a singleton that outlives the tests, so anything left in these fields would be
    // seen by whichever test runs next.
    PlayerPort& port = PlayerPort::GetInstance();
    port.m_LastAttackSide = 0;
    port.m_TrainingModeAIZenithGuardTimer = 0;
    port.SetOperationLock(true);
    port.m_FlgAvatarInvincible = false;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tarn_test::RecordingUiReceiver;

// Follows a guard gauge through its whole cycle: emptied, refilled in one frame, closed to damage
// for 3 frames, then open again.
TEST(PlayerGaugeRulesTest, ABrokenGuardGaugeRefillsAndThenIgnoresDamageForTheBlockInterval)
{
    PlayerGuardHardiness guard;
    guard.m_GrindBlockInterval = 3;
    guard.m_RecoveryInterval = 10;
    // 100 - 100 = 0. The hit that empties the gauge also starts the recovery timer at the interval
    // of 10.
    guard.ApplyDamage(100.0f);
    EXPECT_EQ(guard.GetWholeValue(), 0);
    EXPECT_EQ(guard.m_RecoveryTimer, 10u);

    // The refill does not wait for the 10 frames of the timer. One Update restores 100, clears the
    // timer, arms the block with m_GrindBlockInterval and returns true.
    EXPECT_TRUE(guard.Update(false));
    EXPECT_EQ(guard.m_Value, 100.0f);
    EXPECT_EQ(guard.m_RecoveryTimer, 0u);
    EXPECT_EQ(guard.m_GrindBlockTimer, 3u);
    guard.ApplyDamage(40.0f);
    EXPECT_EQ(guard.m_Value, 100.0f);

    // The block counts down with the frames, then damage counts again.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(guard.Update(false));
    // Three updates have taken the block timer from 3 to 0, so this hit lands: 100 - 40 = 60.
    guard.ApplyDamage(40.0f);
    EXPECT_EQ(guard.m_Value, 60.0f);
    // The total is 100 + 40. The hit refused during the block is not in it, and the refill did not
    // reset it.
    EXPECT_EQ(guard.m_ComboTotalValue, 140.0f);
}

// The filter scales the ceiling: 100 x 0.5 = 50, and both healing and timed recovery stop there
// instead of at 100.
TEST(PlayerGaugeRulesTest, HardinessRecoversAfterItsIntervalWithinTheEffectiveFullValue)
{
    PlayerGuardHardiness stun;
    stun.m_RecoveryInterval = 2;
    stun.m_RecoverySpeed = 0.5f;
    stun.m_FullValueFilter = 0.5f; // F = 50
    stun.m_Value = 49.0f;
    // Negative damage heals. 49 + 10 would be 59, so the value is cut to the effective ceiling of
    // 50.
    stun.ApplyDamage(-10.0f); // healing is clamped and starts no interval
    EXPECT_EQ(stun.m_Value, 50.0f);
    EXPECT_EQ(stun.m_RecoveryTimer, 0u);

    stun.m_Value = 48.0f;
    // 48 - 1 = 47, and real damage starts the 2-frame interval. The next two updates only count it
    // down; the third adds the first 0.5.
    stun.ApplyDamage(1.0f);
    EXPECT_EQ(stun.m_Value, 47.0f);
    EXPECT_FALSE(stun.Update(false));
    EXPECT_FALSE(stun.Update(false));
    EXPECT_EQ(stun.m_Value, 47.0f);
    EXPECT_FALSE(stun.Update(false));
    EXPECT_EQ(stun.m_Value, 47.5f);
    // The return value follows the whole number and not the float: 47 to 47.5 still reads as 47
    // and gave false, while 47.5 to 48 changes it and gives true.
    EXPECT_TRUE(stun.Update(false));
    EXPECT_EQ(stun.GetWholeValue(), 48);
    // 49.8 + 0.5 would be 50.3, so the last step of recovery is cut to the ceiling of 50.
    stun.m_Value = 49.8f;
    stun.Update(false);
    EXPECT_EQ(stun.m_Value, 50.0f);
}

// The argument of Update blocks gradual recovery, but it must not hold up the refill of an emptied
// gauge, or a broken gauge would stay at 0 for as long as the block lasts.
TEST(PlayerGaugeRulesTest, ABlockedStunGaugeDoesNotRecoverButABrokenOneStillRefills)
{
    PlayerGuardHardiness stun;
    stun.m_Value = 30.0f;
    stun.m_GrindBlockTimer = 2;
    EXPECT_FALSE(stun.Update(true));
    EXPECT_EQ(stun.m_Value, 30.0f);
    // The grind-block timer counts down even on a blocked frame.
    EXPECT_EQ(stun.m_GrindBlockTimer, 1u);

    // Broken by the hit of this frame: its recovery interval is running.
    stun.m_Value = 0.0f;
    // The state that asks for the refill is a value of 0 with the recovery timer running, so both
    // are set by hand here in place of a real hit.
    stun.m_RecoveryTimer = 60;
    stun.m_GrindBlockInterval = 20;
    // The refill sets the block timer anew from the interval, 20, and does not go on from the 1
    // left by the earlier update.
    EXPECT_TRUE(stun.Update(true));
    EXPECT_EQ(stun.m_Value, 100.0f);
    EXPECT_EQ(stun.m_GrindBlockTimer, 20u);
}

// A bar is worth 100. Points beyond it become stocks while there are free ones; after that the
// value stays at 100.
TEST(PlayerGaugeRulesTest, SkillPowerCarriesWholeBarsIntoFreeStocks)
{
    struct Case {
        float value;
        std::uint32_t stocks;
        std::uint32_t maxStocks;
        float gain;
        float endValue;
        std::uint32_t endStocks;
    };
    // 80 + 50 = 130 leaves 30 and one more stock, but with 3 of 3 stocks it is cut to 100. 450
    // fills two stocks with 200 and the remaining 250 is cut to 100. A full bar with a gain of 0
    // is not turned into a stock, and 10 - 30 goes to -20 without breaking a stock. In float, 3e30
    // - 100 is still 3e30, so the carry has to be limited by the free stocks and not by the value
    // dropping below 100.
    const Case cases[] = {
        {80.0f, 1, 3, 50.0f, 30.0f, 2},   {80.0f, 3, 3, 50.0f, 100.0f, 3}, {0.0f, 0, 2, 450.0f, 100.0f, 2},
        {100.0f, 0, 1, 0.0f, 100.0f, 0},  {10.0f, 1, 3, -30.0f, -20.0f, 1}, {50.0f, 0, 3, 3e30f, 100.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.gain << " with " << c.stocks << "/" << c.maxStocks);
        PlayerSkillPower skill{c.value, c.stocks, c.maxStocks};
        skill.Add(c.gain);
        EXPECT_EQ(skill.m_Value, c.endValue);
        EXPECT_EQ(skill.m_StockCount, c.endStocks);
    }
}

// The ceiling used is the gauge's own m_MaxValue, here 60, so a gain of 80 from 0 stops at 60.
TEST(PlayerGaugeRulesTest, TheCCGaugeRisesOnlyWhenNotBlockedAndStaysUnderItsCeiling)
{
    PlayerCCPower cc;
    cc.m_MaxValue = 60.0f;
    cc.Add(80.0f);
    EXPECT_EQ(cc.m_Value, 60.0f);
    // The block count refuses gains but lets losses through: 60 - 25 = 35 goes in, while the +10
    // after it changes nothing.
    cc.m_UpBlockFrameCount = 5;
    cc.Add(-25.0f);
    EXPECT_EQ(cc.m_Value, 35.0f);
    cc.Add(10.0f);
    EXPECT_EQ(cc.m_Value, 35.0f);
    // 35 - 100 stops at 0. This gauge has a floor, unlike the skill gauge, whose value can go
    // below zero.
    cc.Add(-100.0f);
    EXPECT_EQ(cc.m_Value, 0.0f);
}

// The second hit is the one that cancels a running vanish count, by setting it to kIdle; the first
// leaves the 12 frames as they are.
TEST(PlayerGaugeRulesTest, TheComboCountStopsAtNinetyNine)
{
    PlayerComboCount combo;
    combo.m_VanishCount = 12;
    combo.Increment();
    // A single hit leaves a running vanish count alone.
    EXPECT_EQ(combo.m_VanishCount, 12u);
    combo.Increment();
    EXPECT_EQ(combo.m_VanishCount, PlayerComboCount::kIdle);
    // 2 + 120 hits would be 122. Both the count and the last increment value hold at 99, so they
    // stay in step at the limit.
    for (int i = 0; i < 120; ++i) combo.Increment();
    EXPECT_EQ(combo.m_Value, 99u);
    EXPECT_EQ(combo.m_LastIncrementValue, 99u);
}

// The controllers' gauge operations on the player port's two controllers
// (each is the other's opponent), with built-in parameters and a scripted
// battle; everything shared is put back afterwards.
class PlayerControllerGaugeTest : public ::testing::Test {
protected:
    // Starts from default parameters and freshly reset controllers, so that a tuning loaded
    // elsewhere or a gauge left by another test cannot shift the expected numbers.
    PlayerControllerGaugeTest()
    {
        Params() = FighterParams{};
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        for (int side : {0, 1}) Reset(Player(side));
    }
    // The body of a destructor runs before the members are destroyed, so the port goes back to the
    // system environment while m_Environment still exists. Left out, the port would keep referring
    // to a dead object.
    ~PlayerControllerGaugeTest() override
    {
        for (int side : {0, 1}) Reset(Player(side));
        Params() = m_SavedParams;
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        CheatSwitches::GetInstance() = CheatSwitches{};
        ResetPairState();
        OwnerSetting::GetInstance().SetBattleRoundTime(m_SavedRoundTime);
    }

    static FighterParams& Params() { return FighterParams::GetInstance(); }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

    // Assigning a fresh struct restores every field of that gauge at once, including timers and
    // totals. The controllers outlive the test, so a further controller field that tests begin to
    // change needs its own line here.
    static void Reset(PlayerController& player)
    {
        player.m_health = PlayerHealth{};
        player.m_GuardHardiness = PlayerGuardHardiness{};
        player.m_StunHardiness = PlayerGuardHardiness{};
        player.m_ComboCount = PlayerComboCount{};
        player.m_CCPower = PlayerCCPower{};
        player.m_SkillPower = PlayerSkillPower{};
        player.m_trainingMaxComboCount = 0;
        player.m_Damage = 0;
        player.m_ComboDamage = 0;
        player.m_FlgAI = false;
        player.m_VersusHandicapLevel = 0;
        player.m_AvatarDependModeLevel = 0;
        player.m_AvatarDependModeCountDownTimer = 0;
        player.m_TrainingSkillGauge = 0.0f;
        player.m_TrainingCCGauge = 0.0f;
        player.m_FlgMaxSkillPower = false;
    }

    // Damage of type 0 with scaling rates 0.1 and 0.5 as the n-th hit.
    std::int32_t ScaledDamage(std::int32_t amount, std::uint32_t earlierHits, int type = 0)
    {
        // The limit rates differ so that a result shows which one was taken: type 0 uses 0.5, type
        // 2 uses 0.25 and type 3 uses 0.75, while type 1 is not scaled at all.
        Params().m_ComboDamageAdjustRate = 0.1f;
        Params().m_ComboDamageLimitRate = 0.5f;
        Params().m_ComboDamageLimitRate2 = 0.25f;
        Params().m_ComboDamageLimitRate3 = 0.75f;
        PlayerController& player = Player(0);
        // Health and combo count are set anew on each call, so calls in one test do not build on
        // each other. The count holds the hits before this one: with 3, the damage loses three
        // steps of 0.1.
        player.m_health.m_health = 1000;
        player.m_ComboCount.m_Value = earlierHits;
        player.ApplyScriptDamage(amount, false, true, type, false, -1);
        return player.m_Damage;
    }

    // Member initializers run before the constructor's body, so these copies are taken before the
    // parameters are overwritten, and the destructor can put the earlier values back.
    FighterParams m_SavedParams = FighterParams::GetInstance();
    std::uint32_t m_SavedRoundTime = OwnerSetting::GetInstance().GetBattleRoundTime();
    tarn_test::FakeBattleEnvironment m_Environment;
};

TEST_F(PlayerControllerGaugeTest, DamageIsScaledAlongTheComboInFloat)
{
    // 100 - 100 x 3 x 0.1f is 70 in float; widened to double it would be
    // 69.99999955 and truncate to 69. Each case below is one less when any
    // step of the scaling runs in double.
    EXPECT_EQ(ScaledDamage(100, 3), 70);
    EXPECT_EQ(Player(0).m_health.m_health, 930);
    struct Case {
        std::int32_t m_Amount;
        std::uint32_t m_EarlierHits;
        std::int32_t m_Damage;
    };
    // Expected values are amount - amount x hits x 0.1: 1000 - 100 = 900, 130 - 39 = 91, 30 - 12 =
    // 18 and 700 - 140 = 560.
    for (const Case c : {Case{1000, 1, 900}, Case{130, 3, 91}, Case{30, 4, 18}, Case{700, 2, 560}}) {
        EXPECT_EQ(ScaledDamage(c.m_Amount, c.m_EarlierHits), c.m_Damage) << c.m_Amount << " after " << c.m_EarlierHits;
    }
    // 100 - 90 = 10 is below half of 100.
    EXPECT_EQ(ScaledDamage(100, 9), 50);
    // The same scaled 10 is raised to another floor for each type: 100 x 0.25 = 25 and 100 x 0.75
    // = 75. Type 1 skips the scaling and keeps 100.
    EXPECT_EQ(ScaledDamage(100, 9, 2), 25);
    EXPECT_EQ(ScaledDamage(100, 9, 3), 75);
    EXPECT_EQ(ScaledDamage(100, 9, 1), 100);
    // Never below 4, except unscaled.
    EXPECT_EQ(ScaledDamage(3, 0), 4);
    // Type 1 also skips the lower limit of 4, so 3 stays 3.
    EXPECT_EQ(ScaledDamage(3, 0, 1), 3);
    // Damage beyond what a float truncates into an int32 stops at its limit.
    EXPECT_EQ(ScaledDamage(2147483647, 0), 2147483647);
    // The float nearest to 2147483647 is 2147483648, one more than an int32 holds, which is why
    // the result has to be limited before it is converted. Health does not go down to 1000 -
    // 2147483647 either; it stops at -1.
    EXPECT_EQ(Player(0).m_health.m_health, -1);
}

// The last argument can stand in for the combo count in the scaling, with -1 meaning that the
// controller's own count is used.
TEST_F(PlayerControllerGaugeTest, AGivenComboCountReplacesTheCountOnlyWithinACombo)
{
    Params().m_ComboDamageAdjustRate = 0.1f;
    // A floor of 10 percent stays below the results expected here, so they show the count that was
    // used and not the limit.
    Params().m_ComboDamageLimitRate = 0.1f;
    PlayerController& player = Player(0);
    player.m_ComboCount.m_Value = 2;
    // Own count 2, given 5: 100 - 100 x 5 x 0.1 = 50. With -1 the own 2 applies and gives 80,
    // which also shows that the given 5 was not stored.
    player.ApplyScriptDamage(100, false, false, 0, false, 5);
    EXPECT_EQ(player.m_Damage, 50);
    player.ApplyScriptDamage(100, false, false, 0, false, -1);
    EXPECT_EQ(player.m_Damage, 80);
    // With an own count of 0 no combo is running, so the given 5 is ignored and the full 100 is
    // taken.
    player.m_ComboCount.m_Value = 0;
    player.ApplyScriptDamage(100, false, false, 0, false, 5);
    EXPECT_EQ(player.m_Damage, 100);
}

// Health 0 still counts as alive and -1 is the knocked-out value. A hit that takes a fighter past
// 0 ends at -1, unless a rule spares it and holds it at 0.
TEST_F(PlayerControllerGaugeTest, HealthZeroIsAliveAndOnlyLethalDamageKnocksOut)
{
    struct Case {
        const char* name;
        std::int32_t health;
        std::int32_t damage;
        bool nonLethal;
        bool training;
        int sceneMode;
        bool undead;
        std::int32_t result;
    };
    // 1 - 1 leaves a living fighter at 0, and one more point knocks it out. Training, trial, the
    // undead cheat and the non-lethal flag each turn 5 - 30 or 0 - 30 into 0. Once at -1 the value
    // moves neither down by damage nor up by healing, and healing above 1000 is cut.
    const Case cases[] = {
        {"0 - 1", 0, 1, false, false, 0, false, -1},
        {"1 - 1", 1, 1, false, false, 0, false, 0},
        {"-1 - 5", -1, 5, false, false, 0, false, -1},
        {"training 5 - 30", 5, 30, false, true, 0, false, 0},
        {"trial 5 - 30", 5, 30, false, false, 12, false, 0},
        {"undead 5 - 30", 5, 30, false, false, 0, true, 0},
        {"non-lethal 0 - 30", 0, 30, true, false, 0, false, 0},
        {"heal 990 + 30", 990, -30, false, false, 0, false, 1000},
        {"no healing once out", -1, -30, false, false, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerController& player = Player(0);
        player.m_health.m_health = c.health;
        // Training, scene mode and cheat bit are written for each case, also when they are off, so
        // that no case is spared by a setting left from the one before.
        m_Environment.m_FlgTrainingScene = c.training;
        CoinIndicator::GetInstance().SetSceneMode(c.sceneMode);
        CheatSwitches::SetBits(CheatSwitches::GetInstance().m_Flags1, CheatSwitches::kUndead, c.undead);
        player.ApplyScriptDamage(c.damage, c.nonLethal, false, 1, false, -1);
        EXPECT_EQ(player.m_health.m_health, c.result);
        // The display does not show the knocked-out marker: -1 is shown as 0.
        EXPECT_EQ(player.m_ShownHealth, std::max(c.result, 0));
    }
}

// The invincible flag belongs to the port and covers the pair. It stops the loss of health but not
// the bookkeeping of the hit.
TEST_F(PlayerControllerGaugeTest, NoHealthIsTakenWhileThePairIsInvincible)
{
    RecordingUiReceiver receiver;
    PlayerPort::GetInstance().m_FlgAvatarInvincible = true;
    PlayerController& player = Player(1);
    player.ApplyScriptDamage(200, false, false, 1, true, -1);
    EXPECT_EQ(player.m_health.m_health, 1000);
    EXPECT_TRUE(player.m_FlgLastDamageIsGrinded);
    // The score board still shows the hit.
    EXPECT_EQ(player.m_Damage, 200);
    // The two events are the damage and the combo damage. An HP event is absent because the health
    // did not change.
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventTrainingScoreBoardSetScore", "eventTrainingScoreBoardSetScore"));
}

// A combo's totals start anew with a hit taken at combo count 0 and add up while the count is
// above 0.
TEST_F(PlayerControllerGaugeTest, DamageAddsUpAlongTheComboOnSideOnesScoreBoard)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(1);
    // A leftover from an earlier combo. The first hit below comes at count 0 and therefore clears
    // it.
    player.m_StunHardiness.m_ComboTotalValue = 9.0f;
    player.ApplyScriptDamage(120, false, false, 1, false, -1);
    EXPECT_EQ(player.m_ComboDamage, 120);
    EXPECT_EQ(player.m_StunHardiness.m_ComboTotalValue, 0.0f);
    // Damage applied with its third argument false does not count a hit, so the combo is advanced
    // by hand. With the count at 1 the next 80 joins the 120 to make 200.
    player.CountComboHit();
    player.ApplyScriptDamage(80, false, false, 1, false, -1);
    EXPECT_EQ(player.m_ComboDamage, 200);
    player.ApplyScriptDamage(0, false, false, 1, false, -1);

    using N = RecordingUiReceiver;
    // A hit sends HP, row 0 for its damage and row 1 for the combo damage. Counting a hit sends
    // the combo animation and two more rows. The closing hit of 0 adds the single last event, with
    // no HP change and no damage row.
    ASSERT_THAT(receiver.GetNames(),
                ElementsAre("eventP2HpChanged", "eventTrainingScoreBoardSetScore", "eventTrainingScoreBoardSetScore",
                            "ChangePlayer1ComboAnimation", "eventTrainingScoreBoardSetScore",
                            "eventTrainingScoreBoardSetScore", "eventP2HpChanged", "eventTrainingScoreBoardSetScore",
                            "eventTrainingScoreBoardSetScore", "eventTrainingScoreBoardSetScore"));
    EXPECT_THAT(receiver.m_Events[1].m_Args, ElementsAre(N::Number(0), N::Number(120)));
    // The event names Player1 although side 1 took the hit: the animation belongs to the fighter
    // making the combo, while the HP event belongs to the one who is hit.
    EXPECT_THAT(receiver.m_Events[3].m_Args, ElementsAre(N::String("combo"), N::Number(1)));
    EXPECT_THAT(receiver.m_Events[5].m_Args, ElementsAre(N::Number(3), N::Number(1)));
    EXPECT_THAT(receiver.m_Events[8].m_Args, ElementsAre(N::Number(1), N::Number(200)));
    // Zero damage shows only the combo damage.
    EXPECT_THAT(receiver.m_Events[9].m_Args, ElementsAre(N::Number(1), N::Number(200)));

    // Side 0 has no board.
    receiver.m_Events.clear();
    Player(0).ApplyScriptDamage(10, false, false, 1, false, -1);
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP1HpChanged"));
}

// Side 0 is being hit, so the combo is side 1's, and side 1's consume mode decides whether the
// text is "combo" or "CCcombo".
TEST_F(PlayerControllerGaugeTest, ComboHitsShowTheOpponentsConsumeModeAndStopAtNinetyNine)
{
    RecordingUiReceiver receiver;
    Player(1).m_CCPower.m_FlgConsumeMode = true;
    PlayerController& player = Player(0);
    for (int i = 0; i < 100; ++i) player.CountComboHit();
    EXPECT_EQ(player.m_ComboCount.m_Value, 99u);
    // One event is sent per hit, even for the hundredth, which leaves the count at 99.
    ASSERT_EQ(receiver.m_Events.size(), 100u);
    EXPECT_THAT(receiver.m_Events[99].m_Args,
                ElementsAre(RecordingUiReceiver::String("CCcombo"), RecordingUiReceiver::Number(99)));
    // Side 0 keeps no longest combo.
    EXPECT_EQ(player.m_trainingMaxComboCount, 0u);
}

// The longest combo the computer took from a human goes to the AI missions'
// record with raw access: the combo count runs inside the collision pass,
// where a raising metatable of the script's tables must not throw.
TEST_F(PlayerControllerGaugeTest, TheComputersLongestComboIsRecordedPastTheScriptsMetatables)
{
    // The host stays referenced until the end of the test, so it is there for both the chunks run
    // below and the counting that writes into the script's tables.
    const halde::HdRefCountablePtr<GameScripter> host =
        GameScripter::Create(Renderer::GetInstance(), GetSystemScripterEnvironment());
    lua_State* L = GameScripter::GetMainLuaState()->GetState();
    // Runs a chunk and returns its result as text, or the error message if it raised, so an
    // unexpected error shows up in the comparison. A chunk that returns nothing gives an empty
    // text.
    const auto lua = [L](const char* chunk) {
        std::string text;
        // nil is handled apart because lua_tostring returns a null pointer for it, and a
        // std::string must not be built from one.
        if (luaL_dostring(L, chunk) != 0 || lua_gettop(L) > 0) text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        // Emptying the stack keeps the lua_gettop test of the next call from taking an old value
        // for a result.
        lua_settop(L, 0);
        return text;
    };
    // Both the outer table and the result table raise on a normal read of a missing key or a write
    // of a new one, so an access without rawget or rawset would fail here. The starting record is
    // deliberately a text that is no number.
    ASSERT_EQ(lua("local raising = { __index = function() error('read') end,\n"
                  "                  __newindex = function() error('write') end }\n"
                  "TARN = setmetatable({}, raising)\n"
                  "rawset(TARN, 'AIGameMissionResult', setmetatable({ combo = 'many' }, raising))"),
              "");
    // The check itself has to read raw at both levels, or the metatables would raise in the test's
    // own lookup.
    const auto recorded = [&] { return lua("return rawget(rawget(TARN, 'AIGameMissionResult'), 'combo')"); };

    // A human's combo on the computer is not the computer's record.
    EXPECT_NO_THROW(Player(1).CountComboHit());
    EXPECT_EQ(recorded(), "many");

    // Now side 0, the one taking the hits, is the computer and side 1 is still a human, which is
    // the pairing that gets recorded.
    Player(0).m_FlgAI = true;
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(Player(0).CountComboHit());
    EXPECT_EQ(recorded(), "3") << "a text that is no number counts as 0";
    // A shorter combo keeps the record.
    Player(0).m_ComboCount = PlayerComboCount{};
    // The count was reset, so this is a combo of 1, below the recorded 3.
    Player(0).CountComboHit();
    EXPECT_EQ(recorded(), "3");
    // The computer against the computer records nothing.
    Player(1).m_FlgAI = true;
    // Five more hits bring the count to 6, above the record of 3. The length would allow a new
    // record, so it is the opponent's AI flag that prevents it.
    for (int i = 0; i < 5; ++i) Player(0).CountComboHit();
    EXPECT_EQ(recorded(), "3");
}

// The third argument of ApplyScriptDamage marks a counted hit. Uncounted damage leaves the mode
// level at 1 for both characters; a counted hit ends the mode of character 3 but not of character
// 2.
TEST_F(PlayerControllerGaugeTest, CountedHitsEndTheCharacterModeOfMostCharacters)
{
    for (int character : {2, 3}) {
        SCOPED_TRACE(character);
        PlayerController& player = Player(0);
        player.SetAvatar(character, 0, false);
        player.m_AvatarDependModeLevel = 1;
        player.m_AvatarDependModeCountDownTimer = 50;
        player.ApplyScriptDamage(10, false, false, 1, false, -1);
        EXPECT_EQ(player.m_AvatarDependModeLevel, 1u);
        player.ApplyScriptDamage(10, false, true, 1, false, -1);
        EXPECT_EQ(player.m_AvatarDependModeLevel, character == 2 ? 1u : 0u);
    }
}

// Each negative level takes a fixed 250 off the recovered health, and not a share of the full
// value. The handicap applies in the versus scene alone.
TEST_F(PlayerControllerGaugeTest, FullRecoveryTakesTheVersusHandicap)
{
    struct Case {
        int level;
        bool versus;
        std::int32_t full;
        std::int32_t health;
    };
    // 1000 - 2 x 250 = 500 and 1000 - 250 = 750. With a full value of 300 the sum would be -200,
    // which is stored as -1.
    const Case cases[] = {{-2, true, 1000, 500}, {-1, true, 1000, 750}, {0, true, 1000, 1000},
                          {-2, false, 1000, 1000}, {-2, true, 300, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " versus " << c.versus << " full " << c.full);
        PlayerController& player = Player(0);
        player.m_health = {10, c.full};
        player.m_VersusHandicapLevel = c.level;
        // Scene mode 6 stands for versus in this test and 4 for a scene without the handicap.
        CoinIndicator::GetInstance().SetSceneMode(c.versus ? 6 : 4);
        player.FullRecoverHealth();
        EXPECT_EQ(player.m_health.m_health, c.health);
    }
}

// The share is the time left in whole percent. The number of rates it lies below, from 0 to 3, is
// the index of the value that is added to the health.
TEST_F(PlayerControllerGaugeTest, RecoveryBetweenRoundsFollowsTheShareOfTimeLeft)
{
    Params().m_RecoveryHealthValue[0] = 10;
    Params().m_RecoveryHealthValue[1] = 20;
    Params().m_RecoveryHealthValue[2] = 30;
    Params().m_RecoveryHealthValue[3] = 40;
    Params().m_RecoveryHealthRate[0] = 75;
    Params().m_RecoveryHealthRate[1] = 50;
    Params().m_RecoveryHealthRate[2] = 25;
    struct Case {
        std::int32_t left;
        std::uint32_t full;
        std::int32_t health;
        std::int32_t result;
    };
    // 29 of 60 is 2900 / 60 = 48 in whole numbers, below 75 and 50 but not 25, so value 2 adds 30.
    // In the last case 990 + 20 is cut to 1000.
    const Case cases[] = {
        {30, 60, 500, 520}, // 50: below 75, not below 50
        {60, 60, 500, 510}, // 100: no rate applies
        {10, 60, 500, 540}, // 16: below every rate
        {29, 60, 500, 530}, // 48
        {30, 0, 500, 510},  // no round time to measure against
        {0, 60, 500, 500},  // the clock ran out: nothing
        {30, 60, -1, -1},   // knocked out: nothing
        {30, 60, 990, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " of " << c.full << " at " << c.health);
        m_Environment.m_RoundTime = c.left;
        OwnerSetting::GetInstance().SetBattleRoundTime(c.full);
        Player(0).m_health.m_health = c.health;
        Player(0).RecoverHealth();
        EXPECT_EQ(Player(0).m_health.m_health, c.result);
    }
}

// The battle order is counted from the members left: 3 left is order 0, 2 is order 1 and 1 is
// order 2. With 0 left the last entry is used, so the index stays inside the three entries.
TEST_F(PlayerControllerGaugeTest, ANewMemberTakesTheLimitsOfItsBattleOrder)
{
    Params().m_MaxCCPowerBattleOrder[0] = 50.0f;
    Params().m_MaxCCPowerBattleOrder[1] = 75.9f;
    Params().m_MaxCCPowerBattleOrder[2] = 250.0f;
    Params().m_MaxSkillPowerStockBattleOrder[0] = 1;
    Params().m_MaxSkillPowerStockBattleOrder[1] = 2;
    Params().m_MaxSkillPowerStockBattleOrder[2] = 3;
    struct Case {
        int left;
        float ccMax;
        std::uint32_t stocks;
    };
    // The CC limit is cut to a whole number and to 100 at most: 75.9 becomes 75 and 250 becomes
    // 100.
    const Case cases[] = {{3, 50.0f, 1}, {2, 75.0f, 2}, {1, 100.0f, 3}, {0, 100.0f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        PlayerController& player = Player(1);
        m_Environment.m_TeamMembersLeft[1] = c.left;
        // Three stocks are more than the first two cases allow, which shows that the stocks held
        // are cut to the new maximum along with the limit itself.
        player.m_SkillPower.m_StockCount = 3;
        player.m_CCPower.m_Value = 40.0f;
        player.m_health.m_health = 10;
        player.m_FlgMaxSkillPower = true;
        player.m_AvatarDependModeLevel = 2;
        player.PrepareNewMember();
        EXPECT_EQ(player.m_CCPower.m_MaxValue, c.ccMax);
        EXPECT_EQ(player.m_SkillPower.m_MaxStockCount, c.stocks);
        EXPECT_EQ(player.m_SkillPower.m_StockCount, c.stocks);
        EXPECT_EQ(player.m_health.m_health, 1000);
        EXPECT_FALSE(player.m_FlgMaxSkillPower);
        EXPECT_EQ(player.m_AvatarDependModeLevel, 0u);
        // The CC gauge keeps its value from member to member.
        EXPECT_EQ(player.m_CCPower.m_Value, 40.0f);
    }
}

// Everything that belongs to the running round is given a leftover value first, so that a field
// the reset skips would show up. Health and skill power are meant to survive it.
TEST_F(PlayerControllerGaugeTest, TheRoundResetEmptiesTheComboAndShowsTheCurrentValues)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(0);
    player.m_health.m_health = 640;
    player.m_GuardHardiness.m_Value = 20.0f;
    player.m_ComboCount.m_Value = 7;
    player.m_ComboCountClearPending = 7;
    // The last value switches consume mode on. That is what makes the reset empty this gauge; the
    // second half of the test shows it being kept without it.
    player.m_CCPower = {100.0f, 100.0f, 100.0f, 30.0f, 1.0f, 4, true};
    player.m_SkillPower = {50.0f, 1, 3};
    player.m_HitStopCounter = 5;
    player.m_RivalComboCountBuf = 3;
    player.m_FirstDeadFrame = 12;
    player.m_DeadFrameCount = 5;
    player.m_FlgMaxCCPower = true;
    player.m_FlgAI = true;
    player.m_DeferredAnimObjEventSet.push_back({4, 2});
    player.m_AvatarOpHistory->Push(0x11);
    // A round left while its keys were recorded.
    ReplayFile::GetInstance().ReplayKeyRecord(true);

    player.InitializeRound();
    EXPECT_FALSE(ReplayFile::GetInstance().IsKeyRecordActive()) << "a new round records no keys until it starts";
    EXPECT_EQ(player.m_GuardHardiness.m_Value, 100.0f);
    EXPECT_EQ(player.m_ComboCount.m_Value, 0u);
    EXPECT_EQ(player.m_ComboCount.m_VanishCount, PlayerComboCount::kIdle);
    EXPECT_EQ(player.m_ComboCountClearPending, 0u);
    EXPECT_EQ(player.m_CCPower.m_Value, 0.0f);
    EXPECT_FALSE(player.m_CCPower.m_FlgConsumeMode);
    EXPECT_EQ(player.m_HitStopCounter, 0u);
    // -1 stands for "none" in both the rival's combo count and the first dead frame, because 0
    // would be a valid value.
    EXPECT_EQ(player.m_RivalComboCountBuf, -1);
    EXPECT_EQ(player.m_FirstDeadFrame, -1);
    EXPECT_EQ(player.m_DeadFrameCount, 0u);
    EXPECT_FALSE(player.m_FlgMaxCCPower);
    EXPECT_TRUE(player.m_DeferredAnimObjEventSet.empty());
    EXPECT_EQ(player.m_AvatarOpHistory->GetWord(0), 0u);
    // The shown values are refreshed from the stored ones: 640 health unchanged, guard 100 / 100 =
    // 1, and one stock plus 50 / 100 of a bar = 1.5.
    EXPECT_EQ(player.m_ShownHealth, 640);
    EXPECT_EQ(player.m_ShownGuardShare, 1.0f);
    EXPECT_EQ(player.m_ShownSkillValue, 1.5f);
    EXPECT_EQ(player.m_ShownCCShare, 0.0f);
    // Side 0 was the one being hit, so the combo that ends is player 2's.
    EXPECT_THAT(receiver.GetNames(), ElementsAre("Player2ComboFinish"));

    // Outside consume mode the CC gauge keeps its value; training keeps the
    // kept-full settings.
    player.m_CCPower.m_Value = 30.0f;
    player.m_FlgMaxCCPower = true;
    m_Environment.m_FlgTrainingScene = true;
    player.InitializeRound();
    EXPECT_EQ(player.m_CCPower.m_Value, 30.0f);
    EXPECT_TRUE(player.m_FlgMaxCCPower);
    // 30 / 100 = 0.3, the kept value and not the 0 shown after the first reset.
    EXPECT_EQ(player.m_ShownCCShare, 0.3f);
}

// InitializeGauge copies the tuning into the gauges and empties CC and skill, so it has to run
// after the parameters are set.
TEST_F(PlayerControllerGaugeTest, TheStageSetUpTakesTheTuningValues)
{
    Params().m_CCPowerConsumeSpeed = 0.25f;
    // The parameter is signed and the gauge's interval unsigned. The negative value has to become
    // 0; converted as it stands it would be an interval of more than four billion frames.
    Params().m_GuardHardinessRecoveryInterval = -5;
    Params().m_GuardHardinessRecoverySpeed = 0.75f;
    Params().m_StunHardinessRecoveryInterval = 40;
    Params().m_StunHardinessRecoverySpeed = 1.5f;
    Params().m_StunBlockTime = 90;
    PlayerController& player = Player(0);
    player.m_CCPower = {80.0f, 90.0f, 70.0f, 30.0f, 1.0f, 4, true};
    player.m_SkillPower = {50.0f, 1, 3};
    player.m_TrainingSkillGauge = -1.0f;
    player.m_TutorialMissionIndex = 3;
    player.InitializeGauge();
    EXPECT_EQ(player.m_CCPower.m_ConsumeSpeed, 0.25f);
    // Limit and maximum both return to 100, whatever the earlier stage left in them.
    EXPECT_EQ(player.m_CCPower.m_LimitValue, 100.0f);
    EXPECT_EQ(player.m_CCPower.m_MaxValue, 100.0f);
    EXPECT_EQ(player.m_CCPower.m_Value, 0.0f);
    EXPECT_FALSE(player.m_CCPower.m_FlgConsumeMode);
    EXPECT_EQ(player.m_SkillPower.m_StockCount, 0u);
    EXPECT_EQ(player.m_SkillPower.m_MaxStockCount, 0u);
    EXPECT_EQ(player.m_GuardHardiness.m_RecoveryInterval, 0u);
    EXPECT_EQ(player.m_GuardHardiness.m_RecoverySpeed, 0.75f);
    EXPECT_EQ(player.m_StunHardiness.m_RecoveryInterval, 40u);
    // The stun block time ends up as the stun gauge's m_GrindBlockInterval, the value that its
    // refill arms.
    EXPECT_EQ(player.m_StunHardiness.m_GrindBlockInterval, 90u);
    EXPECT_EQ(player.m_StunHardiness.m_RecoverySpeed, 1.5f);
    EXPECT_EQ(player.m_TrainingSkillGauge, 0.0f);
    EXPECT_EQ(player.m_TutorialMissionIndex, 0);
}

// The training options use different units: the CC option is a share of the maximum, the skill
// option is in points at 100 a bar, and a skill option of -1 means kept full.
TEST_F(PlayerControllerGaugeTest, TrainingSetUpsRefillTheGaugesAsChosen)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(0);
    player.m_SkillPower.m_MaxStockCount = 2;
    player.m_CCPower.m_MaxValue = 80.0f;
    // A share above 1 is cut to 1, so the gauge ends at its maximum of 80 and not at 120.
    player.m_TrainingCCGauge = 1.5f;
    player.m_TrainingSkillGauge = -1.0f;
    player.m_health.m_health = 3;
    player.ResetTrainingGauge();
    EXPECT_EQ(player.m_health.m_health, 1000);
    EXPECT_EQ(player.m_SkillPower.m_StockCount, 2u);
    EXPECT_EQ(player.m_SkillPower.m_Value, 100.0f);
    EXPECT_TRUE(player.m_FlgMaxSkillPower);
    EXPECT_EQ(player.m_CCPower.m_Value, 80.0f);

    // 250 points are two whole stocks and 50 in the bar, and a CC share of 0.5 gives 80 x 0.5 =
    // 40. Leaving the -1 also takes back the kept-full flag.
    player.m_TrainingSkillGauge = 250.0f;
    player.m_TrainingCCGauge = 0.5f;
    player.ResetTrainingGauge();
    EXPECT_EQ(player.m_SkillPower.m_StockCount, 2u);
    EXPECT_EQ(player.m_SkillPower.m_Value, 50.0f);
    EXPECT_FALSE(player.m_FlgMaxSkillPower);
    EXPECT_EQ(player.m_CCPower.m_Value, 40.0f);
    // ResetTrainingGauge changes the gauges without sending UI events, unlike the guard and health
    // calls further down.
    EXPECT_THAT(receiver.m_Events, IsEmpty());

    player.m_GuardHardiness.m_Value = 10.0f;
    // The argument is in percent, while the filter and the shown share are fractions: 50 becomes
    // 0.5. The -1 that follows leaves that filter as it is.
    player.SetGuardGaugeShare(50.0f);
    EXPECT_EQ(player.m_GuardHardiness.m_Value, 50.0f);
    EXPECT_EQ(player.m_ShownGuardShare, 0.5f);
    player.SetGuardGaugeShare(-1.0f);
    EXPECT_EQ(player.m_GuardHardiness.m_FullValueFilter, 0.5f);

    // A negative full value gives the normal 100, whereas 30 sets the gauge to 30.
    player.SetStunCheatFullValue(-4);
    EXPECT_EQ(player.m_StunHardiness.m_Value, 100.0f);
    player.SetStunCheatFullValue(30);
    EXPECT_EQ(player.m_StunHardiness.m_Value, 30.0f);

    player.m_health.m_health = 5;
    player.RefillHealth();
    EXPECT_EQ(player.m_ShownHealth, 1000);
    // The two guard calls send one event between them, and the stun calls send none.
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP1GuardChanged", "eventP1HpChanged"));
}

} // namespace
} // namespace application
