/*
 * Checks the functions that the ai table offers to scripts, by evaluating short expressions and
 * comparing the printed results. Each test first writes fighter, gauge or shared AI state
 * directly, then reads it through Lua, either as one of the two AIs being resumed or outside a
 * resume. The side being resumed decides which fighter counts as own and which as opponent. Much
 * of that state sits in singletons and statics, so tests that change it put it back, partly in
 * TearDown and partly in their own last lines.
 */
#include "app/ai/AiScriptFunctions.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AiTestSupport.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/save/OwnerSetting.h"
#include "app/script/GameRandom.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {
namespace {

using ::testing::HasSubstr;
using ai_detail::ScriptAI;

// The thread does nothing but yield, so whatever turns up in an AI's operation buffer was queued
// by the test's own expressions.
constexpr const char* kIdleScript =
    "function SetAvatar() end\n"
    "function AIThread() while true do coroutine.yield() end end\n";

// Holds one AI per side. Passing m_Own or m_Other to Eval runs the expression as if that AI were
// being resumed; leaving it out runs it with no current AI, which several functions treat
// differently.
class AiScriptFunctionsTest : public tarn_test::AiFixture {
protected:
    void SetUp() override
    {
        AiFixture::SetUp();
        RunScripts(kIdleScript);
        m_Own = &MakeAi(0);
        m_Other = &MakeAi(1);
    }
    void TearDown() override
    {
        // Both are statics that outlive the fixture, and a leftover fixed difficulty would
        // override each later difficulty reading.
        AiShared::FixedDifficulty = AiShared::kNoFixedDifficulty;
        AiShared::TrainingMode = false;
        AiFixture::TearDown();
    }

    // The answer is the printed form of the Lua result, so booleans, numbers and nil are compared
    // as text, and a number 1 cannot pass for true.
    struct Case {
        const char* expression;
        const char* answer;
    };
    // Every case as side 0's AI being resumed.
    void ExpectAll(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) EXPECT_EQ(Eval(c.expression, m_Own), c.answer) << c.expression;
    }

    ScriptAI* m_Own = nullptr;
    ScriptAI* m_Other = nullptr;
};

TEST_F(AiScriptFunctionsTest, DecisionToolsFollowTheirEdgeCases)
{
    // Inputs of FuzzyAnd and FuzzyOr are held to 0..1: the 2 counts as 1 and the -1 as 0.
    // FuzzyOr(0.5, 0.5) is 1 - 0.5 * 0.5 = 0.75. Without arguments each gives its neutral value, 1
    // and 0. FuzzyNot is a bare 1 - x, so 2 gives -1.
    ExpectAll({
        {"ai.FuzzyAnd(0.5, 2)", "0.5"},
        {"ai.FuzzyAnd()", "1"},
        {"ai.FuzzyAnd(0.5, -1)", "0"},
        {"ai.FuzzyOr(0.5, 0.5)", "0.75"},
        {"ai.FuzzyOr()", "0"},
        {"ai.FuzzyOr(0.25, 3)", "1"},
        {"ai.FuzzyNot(2)", "-1"},
        {"ai.FuzzyNot(0.25, 'ignored')", "0.75"},
        {"select('#', ai.UnpackWorkSpaceValue({x = 1}, {}))", "0"},
        {"ai.SelectSequence({})", "nil"},
        {"ai.SelectSequence({a = 0, b = 0})", "nil"},
    });
    // Wrong types raise Lua errors, and the message text arrives here as the result of Eval.
    EXPECT_THAT(Eval("ai.FuzzyAnd(0.5, 'many')", m_Own), HasSubstr("number expected, got string"));
    EXPECT_THAT(Eval("ai.FuzzyNot()", m_Own), HasSubstr("number expected, got nil"));
    EXPECT_THAT(Eval("ai.SelectSequence({a = {}})", m_Own), HasSubstr("number expected, got table"));
}

TEST_F(AiScriptFunctionsTest, UnpackWorkSpaceValueReadsNamesAndCallsTheRest)
{
    lua_State* L = m_State->GetState();
    // The helpers are made as plain globals, which the expressions below reach through the AI
    // environment.
    ASSERT_EQ(luaL_dostring(L, "ws = { x = 7, y = 3 }\n"
                               "callable = setmetatable({}, { __call = function(self, w) return w.y * 10 end })\n"),
              0);
    // Results keep the order of the list. A string reads that field, and a function or callable
    // table is called with the workspace: x = 7, 7 + 3 = 10, y = 3, 3 * 10 = 30.
    EXPECT_EQ(Eval("table.concat({ai.UnpackWorkSpaceValue(ws, {'x', function(w) return w.x + w.y end, 'y', "
                   "callable})}, ',')"),
              "7,10,3,30");
    // The second argument has to be a list, even for a single name.
    EXPECT_THAT(Eval("ai.UnpackWorkSpaceValue(ws, 'x')"), HasSubstr("table expected"));
}

TEST_F(AiScriptFunctionsTest, SelectSequenceDrawsOnceAlsoWhenItFindsNothing)
{
    SeedGameRandom(5);
    // An entry of weight 0 must not come up in any of the draws.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Eval("ai.SelectSequence({a = 0, b = 1})"), "b");
    SeedGameRandom(5);
    // A copy of the generator is advanced by hand next to the real one. Equality after each call
    // proves exactly one draw, even for an empty table, so later random results do not depend on
    // whether a sequence was found.
    GameRandom expected = MainRandom;
    Eval("ai.SelectSequence({})");
    expected.Draw();
    EXPECT_EQ(MainRandom, expected);
    Eval("ai.SelectSequence({a = 1, b = 2})");
    expected.Draw();
    EXPECT_EQ(MainRandom, expected);
}

TEST_F(AiScriptFunctionsTest, SelectSequenceFollowsTheWeights)
{
    SeedGameRandom(9);
    int heavy = 0;
    for (int i = 0; i < 400; ++i) heavy += Eval("ai.SelectSequence({light = 1, heavy = 3})") == "heavy" ? 1 : 0;
    // With weights 1 and 3, heavy should come up in about 300 of 400 draws. The bounds leave 50
    // either way, and the fixed seed keeps the draws the same from run to run.
    EXPECT_GT(heavy, 250);
    EXPECT_LT(heavy, 350);
}

TEST_F(AiScriptFunctionsTest, SequenceConditionWeighsDistancePowerAndRange)
{
    // The opponent 75 units in front of side 0.
    PlaceFighters(0.0f, 75.0f);
    // The limits are given as 100 and then 50, and a distance of 75 still lies between them; a
    // later entry has them the other way round, so their order does not matter.
    const std::string entry = "{min_range = 100, max_range = 50, weight_pow2 = 3, power = %s, difficulty = 5}";
    auto condition = [&](const char* power, const char* margin = "0") {
        std::string text = entry;
        text.replace(text.find("%s"), 2, power);
        return Eval("ai.GetSequenceCondition(" + text + ", " + margin + ")", m_Own);
    };
    // The weight is 2 to the power weight_pow2 - 1, here 2^2 = 4; the entry below with weight_pow2
    // = 0 gives 0.5. A numeric string for power is accepted as well.
    EXPECT_EQ(condition("0"), "4");
    EXPECT_EQ(condition("'0'"), "4");
    PlaceFighters(0.0f, 50.0f);
    // Both limits are exclusive: exactly 50 and exactly 100 give 0.
    EXPECT_EQ(condition("0"), "0");
    PlaceFighters(0.0f, 100.0f);
    EXPECT_EQ(condition("0"), "0");
    // The margin widens the far end.
    EXPECT_EQ(condition("0", "50"), "4");
    PlaceFighters(0.0f, 75.0f);
    Player(0).m_SkillPower.m_StockCount = 1;
    // One stock and a value of 99 fall just short of power 2. At 100 the value counts as a second
    // stock, and the requirement is met exactly.
    Player(0).m_SkillPower.m_Value = 99.0f;
    EXPECT_EQ(condition("2"), "0");
    Player(0).m_SkillPower.m_Value = 100.0f;
    EXPECT_EQ(condition("2"), "4");
    // Outside a resume the distance is 0, outside the range.
    EXPECT_EQ(Eval("ai.GetSequenceCondition({min_range = -10, max_range = 10, weight_pow2 = 0}, 0)"), "0.5");
    // An entry without fields gives 0 and no error, whereas the margin has no default, so nil for
    // it raises one.
    EXPECT_EQ(Eval("ai.GetSequenceCondition({}, 0)"), "0");
    EXPECT_THAT(Eval("ai.GetSequenceCondition({}, nil)"), HasSubstr("number expected"));
}

TEST_F(AiScriptFunctionsTest, PositionsAndRoomsFollowTheFacing)
{
    // Side 0 stands to the right of its opponent and faces left. The stage edges lie at 789 either
    // way, so the room behind is 789 - 700 = 89 and the room in front is 700 + 789 = 1489.
    PlaceFighters(700.0f, 300.0f);
    // The position at the start of the frame was 10 units nearer to the opponent than the 700 of
    // now, which gives the distance delta of 10.
    Player(0).m_PositionOnNewFrame = {690.0f, 0.0f, 0.0f};
    Body(1).m_Velocity = {-3.0f, 2.0f, 0.0f};
    Body(1).m_Position = {300.0f, 40.0f, 0.0f};
    // Without an index the own fighter is read. An index of 3 reads the opponent just as 1 does.
    ExpectAll({
        {"ai.BackRoom()", "89"},
        {"ai.FrontRoom()", "1489"},
        {"ai.BeyondOpponentRoom()", "300"},
        {"ai.Distance()", "400"},
        {"ai.DistanceDelta()", "10"},
        {"ai.Height(1)", "40"},
        {"ai.Height()", "0"},
        {"ai.VelocityX(1)", "-3"},
        {"ai.VelocityY(3)", "2"},
        {"ai.IsBackFace(0)", "false"},
        {"ai.IsBackFace(1)", "false"},
    });
    // Turning side 0 away from the opponent swaps the two rooms and makes it count as back-faced.
    Face(0, false);
    ExpectAll({{"ai.BackRoom()", "1489"}, {"ai.FrontRoom()", "89"}, {"ai.IsBackFace()", "true"}});
    PlaceFighters(100.0f, 300.0f);
    EXPECT_EQ(Eval("ai.BeyondOpponentRoom()", m_Own), "-300");
    // 900 lies past the edge, so facing right leaves 789 - 900 = -111, which is held at 0.
    PlaceFighters(900.0f, 0.0f);
    Face(0, false);
    EXPECT_EQ(Eval("ai.FrontRoom()", m_Own), "0");
    EXPECT_THAT(Eval("ai.Height('x')", m_Own), HasSubstr("number expected"));
}

TEST_F(AiScriptFunctionsTest, HealthDifferenceCountsNegativeHealthAndNoMaximumAsZero)
{
    // Health of -10 counts as 0, so side 0 gets 0 - 0.5 = -0.5 and side 1 sees the same gap with
    // the opposite sign.
    Player(0).m_health = {-10, 1000};
    Player(1).m_health = {500, 1000};
    EXPECT_EQ(Eval("ai.HealthDifference()", m_Own), "-0.5");
    EXPECT_EQ(Eval("ai.HealthDifference()", m_Other), "0.5");
    Player(0).m_health = {250, 1000};
    // A maximum of 0 would divide by zero. That side counts as 0 instead, leaving 0.25 - 0 = 0.25.
    Player(1).m_health = {100, 0};
    EXPECT_EQ(Eval("ai.HealthDifference()", m_Own), "0.25");
}

TEST_F(AiScriptFunctionsTest, SenseReadingsAreFlagNumbersOrBooleansAsFixed)
{
    // Entry 0 belongs to side 0 and entry 1 to side 1. The Opponent readings look into the other
    // side's entry, the missile and guard-touch readings into the own one.
    AiShared::SenseFlags = {AiShared::kSenseMissile | AiShared::kSenseGuardTouched | AiShared::kSenseRigidGuard,
                            AiShared::kSenseBody | AiShared::kSenseAttack | AiShared::kSenseStandGuard};
    // Most of these give the numbers 0 or 1, while the last two give booleans. The difference
    // matters to scripts, because 0 counts as true in a Lua condition.
    ExpectAll({
        {"ai.OpponentBody()", "1"},
        {"ai.OpponentAttackRect()", "1"},
        {"ai.OpponentStandGuard()", "1"},
        {"ai.OpponentCrouchGuard()", "0"},
        {"ai.OpponentThrowable()", "0"},
        {"ai.MissileDetect()", "1"},
        {"ai.StickyMissileDetect()", "0"},
        {"ai.JumpableMissileDetect()", "0"},
        {"ai.IsGuardTouched()", "true"},
        {"ai.IsRigidGuard()", "true"},
    });
    // Side 1 reads the same flags the other way round.
    EXPECT_EQ(Eval("ai.OpponentBody()", m_Other), "0");
    EXPECT_EQ(Eval("ai.MissileDetect()", m_Other), "0");
    EXPECT_EQ(Eval("ai.IsGuardTouched()", m_Other), "false");
    AiShared::SenseFlags = {0, 0};
}

TEST_F(AiScriptFunctionsTest, ActionReadingsNameCategoriesAndStates)
{
    struct CategoryCase {
        int category;
        const char* name;
        const char* attack;
        const char* skill;
    };
    // Categories 1 and 3 count as attacks, and of these only 3 is a skill. Numbers outside the
    // named range, such as 8 and -1, give nil and not the name unknown.
    const CategoryCase cases[] = {
        {0, "normal", "false", "false"}, {1, "attack", "true", "false"}, {3, "skill", "true", "true"},
        {6, "gacha", "false", "false"},  {7, "unknown", "false", "false"}, {8, "nil", "false", "false"},
        {-1, "nil", "false", "false"},
    };
    for (const CategoryCase& c : cases) {
        Body(1).m_ActionCategory = c.category;
        EXPECT_EQ(Eval("ai.ActionCategory(1)", m_Own), c.name) << c.category;
        EXPECT_EQ(Eval("ai.IsAttackAction(1)", m_Own), c.attack) << c.category;
        EXPECT_EQ(Eval("ai.IsSkillAction(1)", m_Own), c.skill) << c.category;
    }
    // An attack whose state is on its way to another is no attack any more.
    Body(1).m_ActionCategory = 1;
    Body(1).m_CurrentState = 3;
    Body(1).m_CurrentTransition = 4;
    EXPECT_EQ(Eval("ai.IsAttackAction(1)", m_Own), "false");
    // Either half is enough for neutral: going from 5 to 2 passes, and so does going from 1 to 3
    // below. The opponent, still going from 3 to 4, does not.
    Body(0).m_CurrentState = 5;
    Body(0).m_CurrentTransition = 2;
    EXPECT_EQ(Eval("ai.IsNeutralAction()", m_Own), "true");
    Body(0).m_CurrentTransition = 3;
    Body(0).m_CurrentState = 1;
    EXPECT_EQ(Eval("ai.IsNeutralAction(0)", m_Own), "true");
    EXPECT_EQ(Eval("ai.IsNeutralAction(1)", m_Own), "false");
    Player(1).m_JointParam.m_Category = 4;
    EXPECT_EQ(Eval("ai.IsThrowGrabee(1)", m_Own), "true");
    EXPECT_EQ(Eval("ai.IsThrowGrabee(0)", m_Own), "false");
}

TEST_F(AiScriptFunctionsTest, DamagingAndBreakConditions)
{
    // Opponent: no combo, no body rectangle, not attacking: damaging.
    EXPECT_EQ(Eval("ai.IsDamaging(1)", m_Own), "true");
    EXPECT_EQ(Eval("ai.TestBreakCondition(1)", m_Own), "false");
    // Side 0 reads the opponent's body flag from entry 1. With it set the opponent no longer
    // counts as damaging, and break condition 1 starts to hold.
    AiShared::SenseFlags[1] = AiShared::kSenseBody;
    EXPECT_EQ(Eval("ai.IsDamaging(1)", m_Own), "false");
    EXPECT_EQ(Eval("ai.TestBreakCondition(1)", m_Own), "true");
    // A running combo makes the opponent damaging again, although its body flag is still set.
    Player(1).m_ComboCount.m_Value = 2;
    EXPECT_EQ(Eval("ai.IsDamaging(1)", m_Own), "true");
    EXPECT_EQ(Eval("ai.ComboCount(1)", m_Own), "2");
    EXPECT_EQ(Eval("ai.ComboCount()", m_Own), "0");
    AiShared::SenseFlags = {0, 0};

    // Side 0 goes from two projectiles to one, which satisfies condition 3 for it. Side 1 stays at
    // none, so the same condition fails when its AI asks.
    AiShared::MissileCountPrev = {2, 0};
    AiShared::MissileCount = {1, 0};
    Body(0).m_ActionCategory = 1;
    ExpectAll({
        {"ai.TestBreakCondition()", "false"},
        {"ai.TestBreakCondition(2)", "true"},
        {"ai.TestBreakCondition(3)", "true"},
        {"ai.TestBreakCondition(4)", "false"},
        {"ai.TestBreakCondition(5)", "false"},
    });
    EXPECT_EQ(Eval("ai.TestBreakCondition(3)", m_Other), "false");
    EXPECT_THAT(Eval("ai.TestBreakCondition('one')", m_Own), HasSubstr("number expected"));
}

TEST_F(AiScriptFunctionsTest, GaugeReadings)
{
    // The answer is the number 1 only while the gauge is full and not being consumed. There is no
    // rounding up: 99.5 of 100 gives 0.
    Player(0).m_CCPower.m_MaxValue = 100.0f;
    Player(0).m_CCPower.m_Value = 100.0f;
    EXPECT_EQ(Eval("ai.IsHDMode()", m_Own), "1");
    Player(0).m_CCPower.m_FlgConsumeMode = true;
    EXPECT_EQ(Eval("ai.IsHDMode()", m_Own), "0");
    Player(0).m_CCPower.m_FlgConsumeMode = false;
    Player(0).m_CCPower.m_Value = 99.5f;
    EXPECT_EQ(Eval("ai.IsHDMode()", m_Own), "0");
}

TEST_F(AiScriptFunctionsTest, CommandAndOptOperateReadTheirOptions)
{
    // Option names are matched exactly, so Forward with a capital fails too. The argument number
    // in the message tells which parameter was refused.
    EXPECT_THAT(Eval("ai.Command('dash', 'left')", m_Own), HasSubstr("invalid option 'left'"));
    EXPECT_THAT(Eval("ai.Command('dash', 'left')", m_Own), HasSubstr("bad argument #2"));
    EXPECT_THAT(Eval("ai.OptOperate('Forward')", m_Own), HasSubstr("bad argument #1"));
    EXPECT_THAT(Eval("ai.OptOperate({})", m_Own), HasSubstr("number expected, got table"));
    // Numbers above 9 and negative ones queue without a direction; a name
    // that is neither a string nor a number queues nothing.
    for (const char* call : {"ai.OptOperate(12)", "ai.OptOperate(-1)", "ai.OptOperate(9)", "ai.OptOperate()",
                             "ai.OptOperate('none')", "ai.Command({}, 'forward')", "ai.Command(nil, 1)"}) {
        EXPECT_EQ(Eval(call, m_Own), "nil") << call;
    }
    EXPECT_EQ(Eval("ai.IsOperationBufferEmpty()", m_Own), "false");
    EXPECT_EQ(Eval("ai.IsCommandPending()", m_Own), "true");
    // Five of the calls are OptOperate, which queues one entry each, and the two Command calls add
    // nothing, so taking six words is enough to empty the buffer.
    EXPECT_EQ(TakeWords(*m_Own, 6), std::vector<std::uint32_t>(6, 0u));
    EXPECT_EQ(Eval("ai.IsOperationBufferEmpty()", m_Own), "true");
    EXPECT_EQ(Eval("ai.IsCommandPending()", m_Own), "false");
    Eval("ai.OptOperate(5)", m_Own);
    Eval("ai.OptOperate('up_backward')", m_Own);
    // Words come out in the order they were queued, the numbered direction first and then the
    // named one.
    EXPECT_EQ(TakeWords(*m_Own, 2), (std::vector<std::uint32_t>{0x80, 0x08}));
}

TEST_F(AiScriptFunctionsTest, OutsideAResumeNothingIsQueuedAndReadingsUseSideZero)
{
    Player(0).m_health = {1000, 1000};
    Player(1).m_health = {0, 1000};
    PlaceFighters(-100.0f, 100.0f);
    // The fighters stand 200 apart, but without a current AI the distance and its delta read 0.
    EXPECT_EQ(Eval("ai.Distance()"), "0");
    EXPECT_EQ(Eval("ai.DistanceDelta()"), "0");
    // With no AI to ask, a command reads as pending and yet the buffer reads as empty.
    EXPECT_EQ(Eval("ai.IsCommandPending()"), "true");
    EXPECT_EQ(Eval("ai.IsOperationBufferEmpty()"), "true");
    // These readings fall back to side 0: health 1 - 0 = 1, and back room -100 + 789 = 689.
    EXPECT_EQ(Eval("ai.HealthDifference()"), "1");
    EXPECT_EQ(Eval("ai.BackRoom()"), "689");
    Eval("ai.OptOperate('forward')");
    Eval("ai.Command('dash', 'forward')");
    // Both calls are dropped silently, without an error and without landing in either side's
    // buffer.
    EXPECT_TRUE(m_Own->IsOperationBufferEmpty());
    EXPECT_TRUE(m_Other->IsOperationBufferEmpty());
}

TEST_F(AiScriptFunctionsTest, NormalizedDifficultyFromMissionTrainingAndStage)
{
    OwnerSetting::GetInstance().SetDifficulty(2);
    BattleProfile& profile = BattleProfile::GetInstance();
    // Someone has to be playing, or the stage rule tested below would not be reached.
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;

    // Both sources are set at once to show their order: the fixed value wins, and training mode
    // gives full strength only after it is removed.
    AiShared::FixedDifficulty = 0.25f;
    AiShared::TrainingMode = true;
    EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), "0.25");
    AiShared::FixedDifficulty = AiShared::kNoFixedDifficulty;
    EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), "1");
    AiShared::TrainingMode = false;

    // At difficulty 2 the answers follow stage / 6: stage 3 gives 0.5, stage 0 counts as 1, and
    // stage 9 is held at 1. The odd digits of one sixth come from single-precision arithmetic.
    const std::pair<std::uint32_t, const char*> stages[] = {
        {0, "0.166666687"}, {1, "0.166666687"}, {3, "0.5"}, {6, "1"}, {9, "1"}};
    for (const auto& [stage, answer] : stages) {
        profile.m_ArcadeStage = stage;
        EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), answer) << stage;
    }
    profile.m_ArcadeStage = 1;
    OwnerSetting::GetInstance().SetDifficulty(0);
    EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), "0");
    // The cheat lifts the 0 of the lowest difficulty to 1. It has to be cleared again, or it would
    // hide the checks that follow.
    CheatSwitches::GetInstance().m_Flags2 |= CheatSwitches::kMaxAI;
    EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), "1");
    CheatSwitches::GetInstance().m_Flags2 = 0;
    // Nobody plays a side: full strength, unless the debug switch asks.
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStateReady;
    EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), "1");
    // The switch brings back the normal calculation although nobody plays, so the lowest
    // difficulty at stage 1 shows through as 0.
    AiShared::TestModeDifficulty = true;
    EXPECT_EQ(Eval("ai.NormalizedDifficulty()"), "0");
    AiShared::TestModeDifficulty = false;
}

TEST_F(AiScriptFunctionsTest, GuardRangeAttackNeedsAnAttackCloserThanTheGuardDistance)
{
    FighterParams::GetInstance().m_DistanceGuardAction = 200.0f;
    // 150 is inside the guard distance of 200, so the first answer is false just because the
    // opponent is not attacking yet.
    PlaceFighters(0.0f, 150.0f);
    EXPECT_EQ(Eval("ai.IsGuardRangeAttackDetected()", m_Own), "false");
    Body(1).m_ActionCategory = 1;
    EXPECT_EQ(Eval("ai.IsGuardRangeAttackDetected()", m_Own), "true");
    // A stealth action hides the attack from this reading even within range.
    Body(1).m_FlgStealthAction = true;
    EXPECT_EQ(Eval("ai.IsGuardRangeAttackDetected()", m_Own), "false");
    Body(1).m_FlgStealthAction = false;
    // On its way back to the neutral state.
    Body(1).m_CurrentState = 5;
    Body(1).m_CurrentTransition = 1;
    EXPECT_EQ(Eval("ai.IsGuardRangeAttackDetected()", m_Own), "false");
    // State and transition agree again, so the attack counts, and only the distance of 250 makes
    // the next answer false.
    Body(1).m_CurrentState = 1;
    PlaceFighters(0.0f, 250.0f);
    EXPECT_EQ(Eval("ai.IsGuardRangeAttackDetected()", m_Own), "false");
    // The flag on the own fighter is sufficient by itself, even at a distance of 250.
    Player(0).m_FlgGuardRangeAttackDetected = true;
    EXPECT_EQ(Eval("ai.IsGuardRangeAttackDetected()", m_Own), "true");
    EXPECT_EQ(Eval("ai.IsOpponentZenithSkillGuard()", m_Own), "false");
}

TEST_F(AiScriptFunctionsTest, OpponentZenithSkillGuardHoldsWhileThePortsGuardTimerRuns)
{
    // Two things are needed together: an opponent command rank of 10 and a running timer. Rank 9
    // fails although the timer is still at 3.
    Player(1).m_LastAcceptedCommandRank = 10;
    PlayerPort::GetInstance().m_TrainingModeAIZenithGuardTimer = 0;
    EXPECT_EQ(Eval("ai.IsOpponentZenithSkillGuard()", m_Own), "false");
    PlayerPort::GetInstance().m_TrainingModeAIZenithGuardTimer = 3;
    EXPECT_EQ(Eval("ai.IsOpponentZenithSkillGuard()", m_Own), "true");
    Player(1).m_LastAcceptedCommandRank = 9;
    EXPECT_EQ(Eval("ai.IsOpponentZenithSkillGuard()", m_Own), "false");
    // The port is a singleton, so the timer would otherwise still be running for later tests.
    PlayerPort::GetInstance().m_TrainingModeAIZenithGuardTimer = 0;
    Player(1).m_LastAcceptedCommandRank = 0;
}

TEST_F(AiScriptFunctionsTest, LastJudgeEventNamesTheEventOnceTheTableIsLoaded)
{
    // Side 0 has event 8 and side 1 has 0. Until the table is loaded even 8 gives an empty string
    // and no error.
    AiShared::LastJudgeEvent = {8, 0};
    EXPECT_EQ(Eval("ai.LastJudgeEvent()", m_Own), "");
    // The table is prepared once a device exists; the test loads its text
    // itself instead of waiting for the file.
    Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(nullptr));
    NamedEvent& events = NamedEvent::GetInstance();
    events.Prepare(m_State, Renderer::GetInstance());
    events.Load(tarn_test::ReadDataFile("fighter/Game_event.lua"));
    // Loading must have worked before names are compared, or an empty answer could not be told
    // from a missing table.
    ASSERT_TRUE(events.IsLoaded());
    EXPECT_EQ(Eval("ai.LastJudgeEvent()", m_Own), "ヒット");
    // Event 0 has no name, so side 1 still gets an empty string with the table loaded.
    EXPECT_EQ(Eval("ai.LastJudgeEvent()", m_Other), "");
}

TEST_F(AiScriptFunctionsTest, ModesTrialsAndTutorials)
{
    AiShared::TrialDummyMode = true;
    AiShared::TutorialMode = true;
    AiShared::TrialAiActionId = 4;
    AiShared::TutorialAiActionId = 6;
    ExpectAll({
        {"ai.IsTrainingMode()", "false"},
        {"ai.IsTrialDummyMode()", "true"},
        {"ai.IsTutorialMode()", "true"},
        {"ai.GetTrialAiActionID()", "4"},
        {"ai.GetTutorialAiActionID()", "6"},
        {"ai.SetTrialRestartWaitFlg(1)", "nil"},
        {"ai.PostTrialRestartUIEvent()", "nil"},
    });
    // The number 1 counts as true here.
    EXPECT_TRUE(Player(0).m_IsTrialResetWait);
    // Side 1's AI makes this call, yet it is player 0's flag that goes down, so the target does
    // not follow the calling side.
    Eval("ai.SetTrialRestartWaitFlg(false)", m_Other);
    EXPECT_FALSE(Player(0).m_IsTrialResetWait);
}

} // namespace
} // namespace application
