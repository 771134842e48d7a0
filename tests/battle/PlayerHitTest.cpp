/*
 * Feeds hand-made collision results to a pair of controllers and checks what each one does to its
 * fighter. One entry point, ApplyCollisionResult, serves both sides: the flags say whether the
 * fighter was struck, guarded, grabbed or landed its own attack, and the other fields carry
 * damage, stun, freeze, push and score. Effects are read back from the controller, the body's
 * posted events, the UI receiver and the calls logged by the fake environment. TakeEvents and
 * TakeCalls hand over what has gathered since the last call, so tests that apply several results
 * collect after each step to keep them apart.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FighterHitTestSupport.h"
#include "app/collision/CollisionResult.h"
#include "app/script/GameRandom.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace fighter_hit_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using tarn_test::RecordingUiReceiver;
using F = CollisionResult::Flag;

// Input-word directions.
constexpr std::uint32_t kUpLeft = 0x08;
constexpr std::uint32_t kDownLeft = 0x20;

// Adds a builder for results to the pair fixture. The builder sets four fields and leaves the rest
// at their defaults, so each test names just the fields it is about.
class PlayerHitTest : public FighterPairFixture {
protected:
    // A result that struck side 1's body with damage and the given event.
    static CollisionResult Struck(std::int32_t damage, int event = 0, std::uint32_t flags = F::kFlagStruck)
    {
        CollisionResult result;
        result.flags = flags;
        result.damage = damage;
        result.game_event = event;
        return result;
    }
};

// Guard events follow the stance the defender holds, whatever posture the
// attack named; the AI hears of the event the body takes.
TEST_F(PlayerHitTest, GuardEventsFollowTheHeldStance)
{
    struct Case {
        int m_Event;
        std::uint32_t m_Held;
        int m_Category;
        int m_Posted;
    };
    // Holding 0x20 or 0x40 gives the crouching form of the guard event; 0x08, 0x10 and no
    // direction give the standing one. The strength named by the attack is kept, so
    // kCrouchStrongGuard becomes kStrongGuard and not a weak guard.
    const Case cases[] = {
        {kWeakGuard, kDownLeft, 0, kCrouchWeakGuard},
        {kCrouchStrongGuard, kUpLeft, 0, kStrongGuard},
        {kSpecialGuard, 0x40, 0, kCrouchSpecialGuard},
        {kCrouchLightWeakGuard, 0, 0, kLightWeakGuard},
        {kStrongGuard, 0x10, 0, kStrongGuard},
        {kCrouchWeakGuard, kDownLeft, 0, kCrouchWeakGuard},
        // Categories 1 and 3 keep the attack's posture.
        {kWeakGuard, kDownLeft, 1, kWeakGuard},
        {kWeakGuard, kDownLeft, 3, kWeakGuard},
        // Not a guard event.
        {kBodyDamage, kDownLeft, 0, kBodyDamage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.m_Event << " held " << c.m_Held);
        Hold(1, c.m_Held);
        Body(1).m_ActionCategory = c.m_Category;
        CollisionResult result;
        result.flags = F::kFlagGuarded;
        result.game_event = c.m_Event;
        Player(1).ApplyCollisionResult(result);
        EXPECT_THAT(TakeEvents(1), ElementsAre(c.m_Posted));
        // The AI has to be told the event after it was changed to the stance, or it would react to
        // a posture the body does not take.
        EXPECT_EQ(m_AI.m_LastGameEvent[1], c.m_Posted);
    }
}

// With ALL_GUARD the dummy guards whatever comes, so its held direction says nothing about the
// posture and the attack's own event goes through.
TEST_F(PlayerHitTest, TheTrainingDummyThatGuardsEveryHitKeepsTheAttacksPosture)
{
    MakeDummy({{"ACTION", "STAND"}, {"GUARD", "ALL_GUARD"}});
    // For an ordinary defender this direction would turn kWeakGuard into kCrouchWeakGuard, so the
    // expected event proves that the stance was ignored.
    Hold(1, kDownLeft);
    CollisionResult result;
    result.flags = F::kFlagGuarded;
    result.game_event = kWeakGuard;
    Player(1).ApplyCollisionResult(result);
    EXPECT_THAT(TakeEvents(1), ElementsAre(kWeakGuard));
    EXPECT_EQ(m_AI.m_EventFlags[1], 0x20u);
}

// A guarded freeze goes to one of two places: to the hit-stop counter when kFlagGuardedSpecial6 is
// set, otherwise to the time by which the guard action is stretched.
TEST_F(PlayerHitTest, AGuardedFreezeExtendsTheHitStopOrStretchesTheGuardAction)
{
    PlayerController& player = Player(1);
    player.m_HitStopCounter = 3;
    CollisionResult result;
    result.freeze_time = 8;
    result.flags = F::kFlagGuarded | F::kFlagGuardedSpecial6;
    player.ApplyCollisionResult(result);
    // The longer time wins and they are not added: 3 running and 8 new give 8, and the 5 that
    // follows changes nothing.
    EXPECT_EQ(player.m_HitStopCounter, 8u);
    EXPECT_EQ(Body(1).m_ActionStepExpandTime, 0);

    // A shorter freeze leaves the longer hit-stop.
    result.freeze_time = 5;
    player.ApplyCollisionResult(result);
    EXPECT_EQ(player.m_HitStopCounter, 8u);

    result.flags = F::kFlagGuarded;
    result.freeze_time = 12;
    player.ApplyCollisionResult(result);
    // Without the special flag the 12 goes to the action's expand time. The counter keeps its 8,
    // although 12 would be longer.
    EXPECT_EQ(player.m_HitStopCounter, 8u);
    EXPECT_EQ(Body(1).m_ActionStepExpandTime, 12);
    EXPECT_EQ(player.m_HitStopDelay, 0u);
}

TEST_F(PlayerHitTest, AnUnguardedHitStopsWithOneDelayedFrameWhenStruck)
{
    PlayerController& player = Player(1);
    CollisionResult result = Struck(0);
    result.freeze_time = 9;
    result.hitback_wait_time = 4;
    player.ApplyCollisionResult(result);
    EXPECT_EQ(player.m_HitStopCounter, 9u);
    // The struck fighter gets one frame of delay before its stop, while a guard and the attacker's
    // own stop get none.
    EXPECT_EQ(player.m_HitStopDelay, 1u);
    EXPECT_EQ(player.m_HitBackWaitCounter, 4u);

    // The attacker's own result freezes it without the delay.
    PlayerController& attacker = Player(0);
    CollisionResult own;
    // The attacker has its own result with its own flags. The same freeze of 9 stops it at once,
    // which is why the delay has to depend on being struck.
    own.flags = F::kFlagStruckSomething | F::kFlagDealtDamage;
    own.freeze_time = 9;
    attacker.ApplyCollisionResult(own);
    EXPECT_EQ(attacker.m_HitStopCounter, 9u);
    EXPECT_EQ(attacker.m_HitStopDelay, 0u);

    // A grab clears every hit-stop counter.
    result.flags |= F::kFlagGrabbed;
    // The result still carries a freeze of 9 and a wait of 4. The grab has to win over both, or
    // the fighter would be held in a stop while it is grabbed.
    player.ApplyCollisionResult(result);
    EXPECT_EQ(player.m_HitStopCounter, 0u);
    EXPECT_EQ(player.m_HitStopDelay, 0u);
    EXPECT_EQ(player.m_HitBackWaitCounter, 0u);
}

// Slow motion replaces the hit-stop. The frames already spent in the stop are added to it, and
// every hit-stop counter goes back to 0.
TEST_F(PlayerHitTest, SlowMotionTakesTheSpentHitStopFramesAndClearsTheHitStop)
{
    auto& slow = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    PlayerController& player = Player(1);
    player.m_HitStopFrameCount = 2;
    player.m_HitStopCounter = 5;
    player.m_HitStopDelay = 1;
    player.m_HitBackWaitCounter = 3;
    CollisionResult result = Struck(0);
    result.slow_time = 10;
    result.freeze_time = 20;
    player.ApplyCollisionResult(result);
    // 10 frames of slow motion plus the 2 already spent make 12. The freeze of 20 in the same
    // result is dropped.
    EXPECT_EQ(slow.m_RemainingFrames, 12);
    EXPECT_EQ(slow.m_Step, 0x8000);
    EXPECT_EQ(player.m_HitStopFrameCount, 0u);
    EXPECT_EQ(player.m_HitStopCounter, 0u);
    EXPECT_EQ(player.m_HitStopDelay, 0u);
    EXPECT_EQ(player.m_HitBackWaitCounter, 0u);

    // A shorter slow motion does not cut the running one.
    result.slow_time = 4;
    // The spent frames are 0 by now, so the new time would be 4, which is less than the 12 still
    // running.
    player.ApplyCollisionResult(result);
    EXPECT_EQ(slow.m_RemainingFrames, 12);
}

// The dummy's counter hit on its first hit: the counter event of the
// damage event and a quarter more damage; the electric body damage has no
// counter event and takes the plain damage.
TEST_F(PlayerHitTest, TheDummysFirstHitCountersOnlyTheTablesDamageEvents)
{
    struct Case {
        int m_Event;
        std::vector<int> m_Posted;
        std::int32_t m_Health;
    };
    // The plain event comes first and the counter event after it. The bonus is a quarter of the
    // damage, 100 + 25 = 125, and it comes only together with a counter event, so the electric hit
    // takes 100.
    const Case cases[] = {
        {kBodyDamage, {kBodyDamage, kCounterDamage}, 1000 - 125},
        {kElectricBodyDamage, {kElectricBodyDamage}, 1000 - 100},
        {kCrouchDamage, {kCrouchDamage, kCrouchCounterDamage}, 1000 - 125},
        {kAirDamageNoRecovery, {kAirDamageNoRecovery, kAirCounterDamageNoRecovery}, 1000 - 125},
    };
    MakeDummy({{"ACTION", "STAND"}, {"COUNTER_HIT", "ONE_ATTACK"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Event);
        PlayerController& dummy = Player(1);
        // Each case needs full health for its sum and an empty combo, because the counter shows on
        // the first hit only and the hit before has raised the count.
        dummy.m_health.m_health = 1000;
        dummy.m_ComboCount = PlayerComboCount{};
        dummy.ApplyCollisionResult(Struck(100, c.m_Event));
        EXPECT_EQ(TakeEvents(1), c.m_Posted);
        EXPECT_EQ(dummy.m_health.m_health, c.m_Health);
    }
}

// Removes one condition of the counter hit at a time. Each result would otherwise be the damaging
// hit that the previous test shows as a counter.
TEST_F(PlayerHitTest, CounterHitsNeedTheDummysFirstDamagingHit)
{
    MakeDummy({{"ACTION", "STAND"}, {"COUNTER_HIT", "ONE_ATTACK"}});
    PlayerController& dummy = Player(1);
    // One earlier hit is enough to rule out the counter.
    dummy.m_ComboCount.m_Value = 1;
    dummy.ApplyCollisionResult(Struck(100, kBodyDamage));
    EXPECT_THAT(TakeEvents(1), ElementsAre(kBodyDamage));

    // The combo is empty again, so what rules out the counter in this step is the grabbed flag.
    dummy.m_ComboCount = PlayerComboCount{};
    dummy.ApplyCollisionResult(Struck(100, kBodyDamage, F::kFlagStruck | F::kFlagGrabbed));
    EXPECT_THAT(TakeEvents(1), ElementsAre(kBodyDamage));

    // The computer-driven dummy and key replays show none.
    dummy.m_ComboCount = PlayerComboCount{};
    m_AI.m_KeyRecordMode = 2;
    dummy.ApplyCollisionResult(Struck(100, kBodyDamage));
    EXPECT_THAT(TakeEvents(1), ElementsAre(kBodyDamage));
    // The replay mode is taken back before the option changes, so that the last step depends on
    // the CPU action alone.
    m_AI.m_KeyRecordMode = 0;
    m_AI.m_Options["ACTION"] = "CPU";
    dummy.m_ComboCount = PlayerComboCount{};
    dummy.ApplyCollisionResult(Struck(100, kBodyDamage));
    EXPECT_THAT(TakeEvents(1), ElementsAre(kBodyDamage));
}

// The RANDOM option draws one number exactly when everything else lets it
// decide, whether or not the event has a counter event; the draw is part
// of the simulation.
TEST_F(PlayerHitTest, TheRandomCounterHitDrawsOnlyWhenItDecides)
{
    // The number of draws matters as much as their outcome: one draw more or less would shift
    // every later number of the shared generator and make a replay diverge.
    MakeDummy({{"ACTION", "STAND"}, {"COUNTER_HIT", "RANDOM"}});
    PlayerController& dummy = Player(1);
    // A fixed seed makes the run repeatable, since the generator is shared with the simulation.
    MainRandom = GameRandom(1234);

    struct Case {
        const char* m_Name;
        std::int32_t m_Damage;
        std::uint32_t m_Combo;
        int m_Event;
        bool m_FlgDraws;
    };
    const Case cases[] = {
        {"decides", 100, 0, kBodyDamage, true},
        {"decides without a counter event", 100, 0, kElectricBodyDamage, true},
        {"no damage", 0, 0, kBodyDamage, false},
        {"inside a combo", 100, 2, kBodyDamage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // A copy of the generator predicts the outcome. It is moved on by one draw exactly in the
        // cases that should draw, so comparing the two states afterwards counts the draws.
        GameRandom expected = MainRandom;
        dummy.m_ComboCount.m_Value = c.m_Combo;
        dummy.ApplyCollisionResult(Struck(c.m_Damage, c.m_Event));
        std::vector<int> posted = TakeEvents(1);
        if (c.m_FlgDraws) {
            // An even number shows the counter, an odd one does not.
            const bool even = (expected.Draw() & 1u) == 0;
            const std::vector<int> shown{kBodyDamage, kCounterDamage};
            // The electric event has no counter event to look for, so in that case the draw itself
            // is what gets checked.
            if (c.m_Event == kBodyDamage) {
                EXPECT_EQ(posted, even ? shown : std::vector<int>{kBodyDamage});
            }
        } else {
            EXPECT_THAT(posted, Not(Contains(kCounterDamage)));
        }
        // Equal states mean equal draws: one where the option decides, none without damage or
        // inside a combo.
        EXPECT_TRUE(MainRandom == expected);
    }
}

// Trials have their own way to a counter hit: an AI-controlled fighter in a trial scene with trial
// action 2, without any COUNTER_HIT option.
TEST_F(PlayerHitTest, TheTrialDummyShowsCounterHitsForItsCounterAction)
{
    Player(1).m_FlgAI = true;
    m_AI.m_FlgTrialScene = true;
    m_AI.m_TrialAIActionId = 2;
    Player(1).ApplyCollisionResult(Struck(100, kBodyDamage));
    EXPECT_THAT(TakeEvents(1), ElementsAre(kBodyDamage, kCounterDamage));
    // Without the bonus: that belongs to the training option.
    EXPECT_EQ(Player(1).m_health.m_health, 900);
}

// Chip damage through a guard lowers the health but does not count as a hit of a combo.
TEST_F(PlayerHitTest, ChipDamageHurtsButCountsNoComboHit)
{
    PlayerController& player = Player(1);
    // 1000 - 40 = 960. The guarded-damage flag is what keeps the count at 0 and marks the damage
    // as grinded.
    player.ApplyCollisionResult(Struck(40, 0, F::kFlagStruck | F::kFlagGuardedDamaged));
    EXPECT_EQ(player.m_health.m_health, 960);
    EXPECT_EQ(player.m_ComboCount.m_Value, 0u);
    EXPECT_TRUE(player.m_FlgLastDamageIsGrinded);

    // The same damage without that flag does count: 920 health and a combo of 1.
    player.ApplyCollisionResult(Struck(40));
    EXPECT_EQ(player.m_health.m_health, 920);
    EXPECT_EQ(player.m_ComboCount.m_Value, 1u);

    // A body hit counts without damage; a reflection does not count.
    player.ApplyCollisionResult(Struck(0, 0, F::kFlagStruck | F::kFlagBodyHit));
    EXPECT_EQ(player.m_ComboCount.m_Value, 2u);
    // A reflection is left out of the count even though it comes with the struck flag and a damage
    // of 40.
    player.ApplyCollisionResult(Struck(40, kReflect));
    EXPECT_EQ(player.m_ComboCount.m_Value, 2u);
}

// Damage, stun and push back are all filled in, so the test shows that the grab flag holds back
// each of them and not just the health loss.
TEST_F(PlayerHitTest, AGrabDealsNoDamageAndNoPushBack)
{
    PlayerController& player = Player(1);
    // This is kFlagGrabbing. The flag that clears a running hit-stop in the test above is another
    // one, kFlagGrabbed.
    CollisionResult result = Struck(100, 0, F::kFlagStruck | F::kFlagGrabbing);
    result.hitback_velocity = 6.0f;
    result.hitback_wait_time = 5;
    result.stun = 50;
    player.ApplyCollisionResult(result);
    EXPECT_EQ(player.m_health.m_health, 1000);
    EXPECT_EQ(player.m_HitbackVelocity, 0.0f);
    EXPECT_EQ(player.m_HitBackWaitCounter, 0u);
    EXPECT_EQ(player.m_StunHardiness.GetWholeValue(), 100);
}

// The push moves the body at once, while the push back is stored as a velocity for later frames.
TEST_F(PlayerHitTest, PushAndPushBackMoveTheBodyAndKeepTheAttackersNumbers)
{
    PlayerController& player = Player(1);
    Body(1).m_Position = halde::HdVector3(100.0f, 0.0f, 0.0f);
    CollisionResult result = Struck(10);
    result.push_reaction = -6.5f;
    result.hitback_velocity = 0.125f;
    result.attacked_rank = 3;
    result.attacked_judge = 7;
    result.attacked_attribute = 2;
    result.attacked_kind = 4;
    player.ApplyCollisionResult(result);
    // 100 - 6.5 = 93.5. The push is signed and moves the body along x in the same call.
    EXPECT_EQ(Body(1).m_Position.GetX(), 93.5f);
    // A push back of 0.125 is not taken, while the -3.0 applied below is stored with its sign.
    EXPECT_EQ(player.m_HitbackVelocity, 0.0f);
    EXPECT_EQ(player.m_LastDamagedCommandRank, 3u);
    EXPECT_EQ(player.m_LastAttackedJudge, 7u);
    EXPECT_EQ(player.m_LastAttackedAttribute, 2u);
    EXPECT_EQ(player.m_LastAttackedKind, 4u);

    result.hitback_velocity = -3.0f;
    result.hitback_reflect = true;
    player.ApplyCollisionResult(result);
    EXPECT_EQ(player.m_HitbackVelocity, -3.0f);
    EXPECT_TRUE(player.m_FlgHitbackDelayReflect);
}

// Dizziness does not come with the hit itself: the break is noted by ApplyCollisionResult, and the
// event is posted later by PostUpdate.
TEST_F(PlayerHitTest, AStunThatBreaksTheGaugeMakesTheFighterDizzyOneFrameLater)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(1);
    // 25 is less than the 30 of stun that follows, so this hit empties the gauge.
    player.m_StunHardiness.m_Value = 25.0f;
    player.m_HitStopCounter = 0;
    CollisionResult result = Struck(10);
    result.stun = 30;
    result.freeze_time = 6;
    player.ApplyCollisionResult(result);
    // The freeze of 6 does not become a hit-stop when the gauge breaks. It is passed on as the
    // argument of the message animation.
    EXPECT_EQ(player.m_HitStopCounter, 0u);
    EXPECT_THAT(TakeEvents(1), IsEmpty());
    using N = RecordingUiReceiver;
    // The hit sends other UI events too, so this one is looked up by name. Without the flag the
    // loop would also pass if the event were missing.
    bool effect = false;
    for (const N::Event& event : receiver.m_Events) {
        if (event.m_Name == "Player2MessageAnimationStart") {
            effect = true;
            EXPECT_THAT(event.m_Args, ElementsAre(N::Number(6)));
        }
    }
    EXPECT_TRUE(effect);

    // The first PostUpdate passes without the event and the second posts it. The order of these
    // calls is what fixes the delay.
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(1), Not(Contains(kDizzy)));
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(1), Contains(kDizzy));
}

TEST_F(PlayerHitTest, StunIsSparedInItsExemptions)
{
    // The set-up steps are plain function pointers, so their lambdas cannot capture. The
    // environment is handed in as an argument for that reason.
    struct Case {
        const char* m_Name;
        void (*m_Set)(tarn_test::FakeBattleEnvironment&);
    };
    const Case cases[] = {
        {"the opponent consumes CC",
         [](tarn_test::FakeBattleEnvironment&) { Player(0).m_CCPower.m_FlgConsumeMode = true; }},
        {"the opponent's mode character",
         [](tarn_test::FakeBattleEnvironment&) {
             // The exemption needs both this character and a mode level above 0, and it concerns
             // the opponent, not the fighter who is hit.
             Player(0).SetAvatar(24, 0, false);
             Player(0).m_AvatarDependModeLevel = 1;
         }},
        {"no stun in training",
         [](tarn_test::FakeBattleEnvironment& environment) {
             environment.m_FlgTrainingScene = true;
             Player(1).m_FlgNoStun = true;
         }},
        {"trial mode", [](tarn_test::FakeBattleEnvironment&) { CoinIndicator::GetInstance().SetSceneMode(12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Every switch that a step can turn on is taken back first, so that a case is spared by
        // its own reason and not by the one before.
        Reset(Player(0));
        Reset(Player(1));
        m_Environment.m_FlgTrainingScene = false;
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        c.m_Set(m_Environment);
        CollisionResult result = Struck(10);
        result.stun = 30;
        Player(1).ApplyCollisionResult(result);
        EXPECT_EQ(Player(1).m_StunHardiness.GetWholeValue(), 100);
    }
    // Otherwise it counts.
    Reset(Player(0));
    // The counterpart to the cases above: 100 - 30 = 70 with nothing exempt. Without it they would
    // also pass if stun were never applied.
    Reset(Player(1));
    m_Environment.m_FlgTrainingScene = false;
    CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
    CollisionResult result = Struck(10);
    result.stun = 30;
    Player(1).ApplyCollisionResult(result);
    EXPECT_EQ(Player(1).m_StunHardiness.GetWholeValue(), 70);
}

// Stun is shown in row 4 of the board, even for a result that carries no flags or damage.
TEST_F(PlayerHitTest, TheScoreBoardShowsTheStunOfAHitOnSideOnesBoard)
{
    RecordingUiReceiver receiver;
    CollisionResult result;
    result.stun = 12;
    Player(1).ApplyCollisionResult(result);
    using N = RecordingUiReceiver;
    ASSERT_THAT(receiver.GetNames(), ElementsAre("eventTrainingScoreBoardSetScore"));
    EXPECT_THAT(receiver.m_Events[0].m_Args, ElementsAre(N::Number(4), N::Number(12)));

    // Side 0 has no training board; nothing at all without stun or damage.
    receiver.m_Events.clear();
    Player(0).ApplyCollisionResult(result);
    Player(1).ApplyCollisionResult(CollisionResult{});
    EXPECT_THAT(receiver.GetNames(), IsEmpty());
}

// Guard damage wears the gauge down until it is empty, and only the hit that empties it posts the
// crush event.
TEST_F(PlayerHitTest, AGuardCrushBreaksTheGuardGaugeOutsideTrials)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(1);
    player.m_GuardHardiness.m_Value = 30.0f;
    CollisionResult result;
    result.flags = F::kFlagGuarded;
    result.guard_crash = 20;
    player.ApplyCollisionResult(result);
    // 30 - 20 = 10: the gauge is worn but not broken, so the body gets no event and the UI gets
    // the changed value.
    EXPECT_EQ(player.m_GuardHardiness.GetWholeValue(), 10);
    EXPECT_THAT(TakeEvents(1), IsEmpty());
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP2GuardChanged"));

    m_Environment.m_FlgTrainingScene = true;
    player.ApplyCollisionResult(result);
    // 10 - 20 stops at 0 and breaks the guard. The training scene does not protect the gauge.
    EXPECT_EQ(player.m_GuardHardiness.GetWholeValue(), 0);
    EXPECT_THAT(TakeEvents(1), ElementsAre(kGuardCrush));
    // The 20 is not taken from guard_crash: the dummy test below reads the same timer from a
    // result that leaves guard_crash at its default.
    EXPECT_EQ(player.m_GuardHardiness.m_RecoveryTimer, 20u);

    // A broken gauge takes no more; nor does a kept-full one or a trial.
    player.m_GuardHardiness.m_Value = 50.0f;
    player.m_FlgMaxGuardGaude = true;
    player.ApplyCollisionResult(result);
    player.m_FlgMaxGuardGaude = false;
    CoinIndicator::GetInstance().SetSceneMode(12);
    player.ApplyCollisionResult(result);
    EXPECT_EQ(player.m_GuardHardiness.GetWholeValue(), 50);
}

// Both options act on a plain guarded result, so the dummy's setting is the cause and not some
// value in the hit.
TEST_F(PlayerHitTest, TheDummyCrushesItsGuardOrAnswersWithAGuardCancelWhenTold)
{
    RecordingUiReceiver receiver;
    // CRASH empties a full gauge with one guarded hit, followed by the same event, timer and UI
    // message as an ordinary crush.
    MakeDummy({{"ACTION", "STAND"}, {"GUARD", "CRASH"}});
    PlayerController& dummy = Player(1);
    CollisionResult result;
    result.flags = F::kFlagGuarded;
    dummy.ApplyCollisionResult(result);
    EXPECT_EQ(dummy.m_GuardHardiness.GetWholeValue(), 0);
    EXPECT_THAT(TakeEvents(1), ElementsAre(kGuardCrush));
    EXPECT_EQ(dummy.m_GuardHardiness.m_RecoveryTimer, 20u);
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP2GuardChanged"));

    // A guard cancel needs one whole bar.
    m_AI.m_Options["GUARD"] = "GUARD_CANCEL_SHIFT";
    // 99 points without a stock are one short of a bar, so no cancel is queued. One stock is
    // enough whatever the bar holds.
    dummy.m_SkillPower.m_Value = 99.0f;
    dummy.ApplyCollisionResult(result);
    EXPECT_TRUE(dummy.m_DeferredAnimObjEventSet.empty());
    dummy.m_SkillPower.m_StockCount = 1;
    dummy.ApplyCollisionResult(result);
    ASSERT_EQ(dummy.m_DeferredAnimObjEventSet.size(), 1u);
    // The cancel is not posted at once. It waits in the deferred set with a frame count of 1.
    EXPECT_EQ(dummy.m_DeferredAnimObjEventSet.front().m_Event, kGCRoll);
    EXPECT_EQ(dummy.m_DeferredAnimObjEventSet.front().m_Frames, 1u);
}

// The attacker's result records the outcome on its body, 1 for guarded and 2 for hit, and posts
// the matching event.
TEST_F(PlayerHitTest, TheAttackersResultRaisesItsAttackAndNamesHitOrGuard)
{
    PlayerController& attacker = Player(0);
    // Starting with side 1 makes the change visible; the reset value is already 0, the side
    // expected at the end.
    PlayerPort::GetInstance().m_LastAttackSide = 1;
    CollisionResult result;
    result.flags = F::kFlagStruckSomething | F::kFlagStruckGuard;
    attacker.ApplyCollisionResult(result);
    EXPECT_EQ(Body(0).m_CurrentActionAttackResult, 1);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kGuarded));
    EXPECT_EQ(PlayerPort::GetInstance().m_LastAttackSide, 0);

    result.flags = F::kFlagStruckSomething | F::kFlagDealtDamage;
    attacker.ApplyCollisionResult(result);
    EXPECT_EQ(Body(0).m_CurrentActionAttackResult, 2);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kHit));

    // A result without a contact of its own leaves the attack result.
    attacker.ApplyCollisionResult(CollisionResult{});
    EXPECT_EQ(Body(0).m_CurrentActionAttackResult, 2);
    EXPECT_THAT(TakeEvents(0), IsEmpty());
}

// The gain is attack_pow times a rate. The rate depends on whether the fighter attacked or was
// hit, and on whether the blow was guarded.
TEST_F(PlayerHitTest, GaugesGrowByTheAttacksPowerUnlessTheResultSaysNot)
{
    // The CC and skill rates form a different pair for each situation, so a mixed-up rate cannot
    // give the expected numbers by chance.
    Params().m_CCPowerUpAttackHit = 0.5f;
    Params().m_SkillPowerUpAttackHit = 1.5f;
    Params().m_CCPowerUpAttackGuarded = 0.25f;
    Params().m_SkillPowerUpAttackGuarded = 0.75f;
    Params().m_CCPowerUpBodyHit = 2.0f;
    Params().m_SkillPowerUpBodyHit = 3.0f;
    Params().m_CCPowerUpBodyGuarded = 1.0f;
    Params().m_SkillPowerUpBodyGuarded = 0.5f;

    struct Case {
        const char* m_Name;
        std::uint32_t m_Flags;
        std::int32_t m_Damage;
        float m_CC;
        float m_Skill;
    };
    // With a power of 10 an attack that hits gives 10 x 0.5 = 5 CC and 10 x 1.5 = 15 skill. When
    // the struck-guard flag is also set, the guarded rates win: 2.5 and 7.5. Being struck gives 20
    // and 30 but needs damage, as the last case shows.
    const Case cases[] = {
        {"attack hit", F::kFlagStruckSomething | F::kFlagDealtDamage, 0, 5.0f, 15.0f},
        {"attack guarded", F::kFlagStruckSomething | F::kFlagDealtDamage | F::kFlagStruckGuard, 0, 2.5f, 7.5f},
        {"body hit", F::kFlagStruck, 50, 20.0f, 30.0f},
        {"body guarded", F::kFlagGuarded, 0, 10.0f, 5.0f},
        {"body guarded on hint 6", F::kFlagGuarded | F::kFlagGuardedSpecial6, 0, 0.0f, 0.0f},
        {"body guarded on hint 11", F::kFlagGuarded | F::kFlagGuardedSpecial11, 0, 0.0f, 0.0f},
        {"marked by its gauge parameter", F::kFlagStruck | F::kFlagGainGauge, 50, 0.0f, 0.0f},
        {"no damage", F::kFlagStruck, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Both gauges start from 0 in each case, or the gains would add up from case to case.
        Reset(Player(1));
        CollisionResult result = Struck(c.m_Damage, 0, c.m_Flags);
        result.attack_pow = 10;
        Player(1).ApplyCollisionResult(result);
        EXPECT_EQ(Player(1).m_CCPower.m_Value, c.m_CC);
        EXPECT_EQ(Player(1).m_SkillPower.m_Value, c.m_Skill);
    }

    // Nothing in consume mode, nor for a mode character in its mode.
    Reset(Player(1));
    // The skill gauge stays empty although the same kind of hit gave 30 above, so consume mode
    // holds back both gauges.
    Player(1).m_CCPower.m_FlgConsumeMode = true;
    Player(1).m_CCPower.m_Value = 40.0f;
    CollisionResult result = Struck(50);
    result.attack_pow = 10;
    Player(1).ApplyCollisionResult(result);
    EXPECT_EQ(Player(1).m_SkillPower.m_Value, 0.0f);
    Reset(Player(1));
    // Character 2 with a mode level of 1 gains nothing, without being in consume mode.
    Player(1).SetAvatar(2, 0, false);
    Player(1).m_AvatarDependModeLevel = 1;
    Player(1).ApplyCollisionResult(result);
    EXPECT_EQ(Player(1).m_CCPower.m_Value, 0.0f);
}

// The same hit is booked in one of two ways depending on the game states, and in the second way
// only for a human.
TEST_F(PlayerHitTest, HitScoresGoToTheBattleOrToAHumansArcadeScores)
{
    CollisionResult result;
    result.flags = F::kFlagStruckSomething | F::kFlagDealtDamage;
    result.score = 300;
    Player(0).ApplyCollisionResult(result);
    EXPECT_EQ(PlayerPort::GetInstance().GetLastHitScore(0), 300);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddScore 0 0 300"));

    // With these states the score is added twice, under 1 and 2, in place of the single call under
    // 0.
    m_Environment.m_GameStates = {1, 0};
    Player(0).ApplyCollisionResult(result);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddScore 0 1 300", "AddScore 0 2 300"));
    Player(0).m_FlgAI = true;
    Player(0).ApplyCollisionResult(result);
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());

    // A guarded attack scores nothing.
    Player(0).m_FlgAI = false;
    result.flags |= F::kFlagStruckGuard;
    // A score other than 300 tells the two hits apart: the last hit score still reads 300, so the
    // guarded attack did not overwrite it.
    result.score = 999;
    Player(0).ApplyCollisionResult(result);
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());
    EXPECT_EQ(PlayerPort::GetInstance().GetLastHitScore(0), 300);
}

// The hits land on side 1, but the points go to side 0, which dealt the damage.
TEST_F(PlayerHitTest, DamageFeedsTheAttackersOnlinePointsAndLongCombosExciteTheAudience)
{
    PlayerController& player = Player(1);
    CollisionResult result = Struck(30);
    result.attacked_rank = 1;
    player.ApplyCollisionResult(result);
    player.ApplyCollisionResult(result);
    // The first two hits give points alone. The audience is told on the third, when the combo has
    // grown long enough.
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddOnlineAvatarPoint 0 30", "AddOnlineAvatarPoint 0 30"));
    player.ApplyCollisionResult(result);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddOnlineAvatarPoint 0 30", "NotifyAudience 5"));
    // The fourth hit makes the combo longer still, but with rank 0 the audience hears nothing, so
    // the length alone is not enough.
    result.attacked_rank = 0;
    player.ApplyCollisionResult(result);
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("AddOnlineAvatarPoint 0 30"));
}

TEST_F(PlayerHitTest, LandedSpecialMovesNameTheirMission)
{
    struct Case {
        std::int32_t m_Rank;
        const char* m_Name;
    };
    // Ranks 2, 3 and 4 share their names with 7, 8 and 9, and 6 stands alone as the plain skill.
    // Rank 5 has no name and must leave the text as it was.
    const Case cases[] = {
        {6, "skill"},         {2, "ex_skill"},     {7, "ex_skill"},        {3, "super_attack"},
        {8, "super_attack"},  {4, "ex_super_attack"}, {9, "ex_super_attack"}, {5, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Rank);
        PlayerController& attacker = Player(0);
        // A known text is put in first, so that "left alone" can be told from "cleared".
        attacker.m_EffectiveName = "kept";
        attacker.m_LastAcceptedCommandRank = c.m_Rank;
        CollisionResult result;
        result.flags = F::kFlagStruckSomething | F::kFlagDealtDamage;
        attacker.ApplyCollisionResult(result);
        EXPECT_EQ(attacker.m_EffectiveName, c.m_Name);
    }
    // Rank 1 counts at once, whatever the flags, and forgets the name.
    Player(0).m_LastAcceptedCommandRank = 1;
    Player(0).m_EffectiveName = "kept";
    Player(0).ApplyCollisionResult(CollisionResult{});
    EXPECT_EQ(Player(0).m_EffectiveName, "");
}

// The back-hit flag is written by struck results only, so it goes on describing the last real hit.
TEST_F(PlayerHitTest, MarkedHitsIgnoreTheWeakPauseAndStruckOnesRecordTheirDirection)
{
    CollisionResult result = Struck(0, 0, F::kFlagStruck | F::kFlagMarkedAttacker);
    result.isbacked_damage = true;
    Player(1).ApplyCollisionResult(result);
    EXPECT_TRUE(Body(1).m_FlgIgnoreWeakPause);
    EXPECT_TRUE(Player(1).m_FlgLastDamageIsBacked);

    // A guarded result with the opposite value. If guards were recorded too, the flag would turn
    // false here.
    result.flags = F::kFlagGuarded;
    result.isbacked_damage = false;
    Player(1).ApplyCollisionResult(result);
    EXPECT_TRUE(Player(1).m_FlgLastDamageIsBacked);
}

} // namespace
} // namespace fighter_hit_test
