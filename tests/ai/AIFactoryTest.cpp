/*
 * Checks the AI factory against a live Lua state: how the script environment is built, how
 * training options reach both the scripts and the C++ flags, and when the frame update resumes the
 * AI coroutines. Many expectations go through Eval, which runs an expression as script text and
 * hands back its result, or its error message, as a string. The update tests use a small script
 * that logs each resume, so the order and number of steps can be read from one string. Scripts
 * must run before an AI is made, because an unloaded factory hands out an empty one.
 */
#include "app/ai/AIFactory.h"

#include <cstring>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AiTestSupport.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/script/LuaStack.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {
namespace {

using ai_detail::ScriptAI;

class AIFactoryTest : public tarn_test::AiFixture {
protected:
    // Reads the option from the Lua table as a script would, so an option that is not stored comes
    // back as the text "nil", while the C++ getter gives an empty string for it.
    std::string Option(const char* name) { return Eval(std::string("TrainingModeOption.") + name); }
};

TEST_F(AIFactoryTest, TheEnvironmentReadsGlobalsButKeepsTheScriptsOwnAssignments)
{
    lua_State* L = m_State->GetState();
    // The global has to exist before the scripts run, because the AI script copies it into seen
    // while it loads.
    lua_pushstring(L, "from the globals");
    lua_setglobal(L, "shared_value");
    RunScripts("function SetAvatar() end\nfunction AIThread() end\nseen = shared_value\nconfigs = #Avatar_Config\n",
               "Avatar_Config[1] = { name = 'first' }\n");
    EXPECT_EQ(Eval("seen"), "from the globals");
    EXPECT_EQ(Eval("Avatar_Config[1].name"), "first");
    // The AI script took this length while it loaded, so 1 shows that the config script had
    // already run by then.
    EXPECT_EQ(Eval("configs"), "1");
    // The script's assignment stays in its environment: seen is readable there, yet the real
    // global table has no such key.
    EXPECT_EQ(Eval("_G.seen"), "nil");
    EXPECT_EQ(Eval("type(_G)"), "table");
    EXPECT_EQ(Eval("type(ai.Command)"), "function");
    EXPECT_EQ(Eval("type(TrainingModeOption)"), "table");
    // Asks the state directly, past the environment, so a SetAvatar that leaked into the globals
    // would show up here.
    lua_getglobal(L, "SetAvatar");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(m_Log.Contains("ai_env"));
    // The one value pushed above was popped again, so anything left on the stack would come from
    // RunScripts or Eval.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(AIFactoryTest, TheAiTableHoldsTheFiftyFunctions)
{
    // pairs visits just the keys held by the table itself, so adding or removing a registered
    // function means changing this count.
    EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(ai) do n = n + 1 end return n end)()"), "50");
}

TEST_F(AIFactoryTest, ASecondRegistrationDoesNothing)
{
    const int environment = Factory().GetEnvironmentRef();
    auto other = LuaState::Create();
    // Neither a different state nor the same one replaces the first registration: the environment
    // reference stays, and the other state does not even get an ai table.
    Factory().RegisterAiEnv(other);
    Factory().RegisterAiEnv(m_State);
    EXPECT_EQ(Factory().GetEnvironmentRef(), environment);
    lua_getglobal(other->GetState(), "ai");
    EXPECT_TRUE(lua_isnil(other->GetState(), -1));
    EXPECT_EQ(Eval("type(ai)"), "table");
}

TEST_F(AIFactoryTest, AScriptErrorIsFatalAndLeavesTheFactoryUnloaded)
{
    // The error leaves as a C++ exception after it is logged, and since loading did not finish,
    // asking for an AI yields an empty holder and not a half-built object.
    EXPECT_THROW(Factory().RunScripts("", "function AIThread( end"), LuaUnprotectedError);
    EXPECT_FALSE(Factory().IsLoaded());
    EXPECT_TRUE(m_Log.Contains("lua error:"));
    EXPECT_EQ(Factory().MakeScriptAI(0).Get(), nullptr);
}

TEST_F(AIFactoryTest, TrainingOptionsAreStoredAndSetTheirFlags)
{
    AIFactory& f = Factory();
    // Set by hand so that the push below has something to clear; storing an option drops a pending
    // select action.
    f.m_FlgTrainingSelectAction = true;
    f.PushTrainingModeOption("ACTION", "STAND");
    EXPECT_EQ(Option("ACTION"), "STAND");
    EXPECT_EQ(f.GetTrainingModeOption("ACTION"), "STAND");
    EXPECT_EQ(f.GetTrainingModeOption("GUARD"), "");
    EXPECT_FALSE(f.m_FlgTrainingSelectAction);
    EXPECT_TRUE(f.m_FlgTrainingActionNotCpu);
    EXPECT_TRUE(f.m_FlgTrainingActionStand);
    EXPECT_FALSE(f.m_FlgTrainingActionCrouch);
    // CPU is the value that turns the not-CPU flag off, and the stand flag from the previous value
    // must go with it.
    f.PushTrainingModeOption("ACTION", "CPU");
    EXPECT_FALSE(f.m_FlgTrainingActionNotCpu);
    EXPECT_FALSE(f.m_FlgTrainingActionStand);
    // A null value removes the option. With no ACTION stored the not-CPU flag is on again, since
    // it tests for the exact value CPU.
    f.PushTrainingModeOption("ACTION", nullptr);
    EXPECT_EQ(Option("ACTION"), "nil");
    EXPECT_EQ(f.GetTrainingModeOption("ACTION"), "");
    EXPECT_TRUE(f.m_FlgTrainingActionNotCpu);

    struct GuardCase {
        const char* value;
        bool hit, guard, crash, cancelAttack, cancelShift;
    };
    // The rows run in order on one factory, so each also proves that the flags of the row before
    // are cleared: CRASH, for example, must switch off the guard flag that ONE_GUARD_JUMP set. The
    // last row shows that case matters.
    const GuardCase guards[] = {
        {"GUARD", false, true, false, false, false},
        {"ONE_HIT_GUARD", true, true, false, false, false},
        {"ALL_GUARD", true, true, false, false, false},
        {"RANDOM_GUARD", false, true, false, false, false},
        {"ONE_GUARD_JUMP", false, true, false, false, false},
        {"CRASH", false, false, true, false, false},
        {"GUARD_CANCEL_ATTACK", false, false, false, true, false},
        {"GUARD_CANCEL_SHIFT", false, false, false, false, true},
        {"guard", false, false, false, false, false},
    };
    for (const GuardCase& c : guards) {
        f.PushTrainingModeOption("GUARD", c.value);
        EXPECT_EQ(f.m_FlgTrainingGuardHit, c.hit) << c.value;
        EXPECT_EQ(f.m_FlgTrainingGuard, c.guard) << c.value;
        EXPECT_EQ(f.m_FlgTrainingGuardCrash, c.crash) << c.value;
        EXPECT_EQ(f.m_FlgTrainingGuardCancelAttack, c.cancelAttack) << c.value;
        EXPECT_EQ(f.m_FlgTrainingGuardCancelShift, c.cancelShift) << c.value;
    }
    f.PushTrainingModeOption("COUNTER_HIT", "RANDOM");
    EXPECT_TRUE(f.m_FlgTrainingCounterRandom);
    EXPECT_FALSE(f.m_FlgTrainingCounterOneAttack);
    f.PushTrainingModeOption("PASSIVE_MOVE", "ON");
    EXPECT_TRUE(f.m_FlgTrainingPassiveMove);

    // An unknown name is only stored.
    f.m_FlgTrainingSelectAction = true;
    f.PushTrainingModeOption("SOMETHING", "ON");
    EXPECT_EQ(Option("SOMETHING"), "ON");
    // Even a name without flags of its own clears the pending select action, while the flag set by
    // PASSIVE_MOVE above survives.
    EXPECT_FALSE(f.m_FlgTrainingSelectAction);
    EXPECT_TRUE(f.m_FlgTrainingPassiveMove);
}

TEST_F(AIFactoryTest, TheSelectOptionPicksTheModeAndAnUnknownValueLeavesIt)
{
    AIFactory& f = Factory();
    // The order matters, because an unknown value keeps the mode of the row before: jump stays at
    // 3 after RESTART, and OTHER stays at 1 after FORWARD. The text itself is stored in both
    // cases.
    const std::pair<const char*, int> cases[] = {
        {"JUMP", 2}, {"RESTART", 3}, {"jump", 3}, {"FORWARD", 1}, {"OTHER", 1}, {"COMMAND_LIST", 0}};
    for (const auto& [value, mode] : cases) {
        f.PushTrainingModeOption("SELECT", value);
        EXPECT_EQ(f.m_TrainingSelectMode, mode) << value;
        EXPECT_EQ(Option("SELECT"), value);
    }
}

TEST_F(AIFactoryTest, OptionsBeforeTheEnvironmentChangeNothing)
{
    // This factory has had no environment registered, so the push is dropped as a whole: it sets
    // no stand flag and leaves the pending select action alone.
    AIFactory fresh(Renderer::GetInstance());
    fresh.m_FlgTrainingSelectAction = true;
    fresh.PushTrainingModeOption("ACTION", "STAND");
    EXPECT_FALSE(fresh.m_FlgTrainingActionStand);
    EXPECT_TRUE(fresh.m_FlgTrainingSelectAction);
}

// TARN.IsTrainingSelectAction, from the main library's flow family.
TEST_F(AIFactoryTest, IsTrainingSelectActionComparesNamesExactly)
{
    LuaLibraryEntries entries;
    AppendTarnFlowFunctions(entries);
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const LuaFunctionEntry& e) {
        return std::strcmp(e.m_Name, "IsTrainingSelectAction") == 0;
    });
    // Must stop the test on failure, since the iterator is dereferenced below.
    ASSERT_NE(entry, entries.end());
    lua_State* L = m_State->GetState();
    m_State->PushNativeFunction(entry->m_Function);
    lua_setglobal(L, "IsTrainingSelectAction");
    Factory().PushTrainingModeOption("SELECT", "JUMP");
    const std::pair<const char*, const char*> cases[] = {
        {"IsTrainingSelectAction('JUMP')", "true"},
        {"IsTrainingSelectAction('jump')", "false"},
        {"IsTrainingSelectAction('FORWARD')", "false"},
        {"IsTrainingSelectAction('OTHER')", "false"},
        {"IsTrainingSelectAction('JUMP', 'extra')", "true"},
    };
    for (const auto& [call, answer] : cases) EXPECT_EQ(Eval(call), answer) << call;
    // An argument of the wrong type raises a Lua error, which Eval returns as text, and not a
    // plain false.
    EXPECT_THAT(Eval("IsTrainingSelectAction({})"), ::testing::HasSubstr("string expected"));
}

// Each resume appends the side it serves (own back room tells them apart:
// side 0 stands at -100, side 1 at 300, both facing right).
constexpr const char* kLoggingScript = "function SetAvatar() end\n"
                                       "log = {}\n"
                                       "function AIThread()\n"
                                       "  while true do\n"
                                       "    coroutine.yield()\n"
                                       "    log[#log + 1] = ai.BackRoom() .. ':' .. ai.OpponentBody()\n"
                                       "  end\n"
                                       "end\n";

// Puts two logging AIs on the factory. Side 1 is turned to face right, so the back rooms differ:
// -100 + 789 = 689 for side 0 and 300 + 789 = 1089 for side 1. The AIs are made last, as they need
// the loaded scripts.
class AIFactoryUpdateTest : public AIFactoryTest {
protected:
    void SetUp() override
    {
        AIFactoryTest::SetUp();
        PlaceFighters(-100.0f, 300.0f);
        Face(1, false);
        RunScripts(kLoggingScript);
        MakeAi(0);
        MakeAi(1);
    }
    void TearDown() override
    {
        // The pause object is shared by the whole process, so a pause flag left set would stop the
        // AIs of the next test.
        GamePause::GetInstance() = GamePause();
        AIFactoryTest::TearDown();
    }
    std::string Log() { return Eval("table.concat(log, ' ')"); }
    static void Frame(int code = Renderer::kHookEndOfFrame) { Factory().Update(code); }
};

TEST_F(AIFactoryUpdateTest, BothAisAreResumedNewestFirstAndKnowTheirSide)
{
    // Only side 0 has its body flag set. Side 1 was made last and so runs first, and it reads side
    // 0's entry as its opponent's: 1089:1. Side 0 then reads side 1's empty entry: 689:0.
    AiShared::SenseFlags = {AiShared::kSenseBody, 0};
    Frame();
    EXPECT_EQ(Log(), "1089:1 689:0");
    // The step uses up the sense flags and leaves no AI marked as current.
    EXPECT_EQ(AiShared::SenseFlags[0], 0u);
    EXPECT_EQ(ai_detail::ScriptAI::s_Current, nullptr);
    EXPECT_EQ(ai_detail::ScriptAI::s_CurrentSide, 0);
}

TEST_F(AIFactoryUpdateTest, OnlyTheEndOfFrameStepsTheAi)
{
    for (const int code : {Renderer::kHookFrameStart, Renderer::kHookAfterDraw, Renderer::kHookCatchUp}) Frame(code);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(AiShared::TrainingMode, false);
}

TEST_F(AIFactoryUpdateTest, NoStepWhilePausedOrInTheTrainingPause)
{
    AiShared::SenseFlags = {1, 1};
    AiShared::TestModeDifficulty = true;
    GamePause::GetInstance().m_FlgPauseReply = true;
    Frame();
    // A paused frame keeps the sense flags for the next real step, but still clears the debug
    // difficulty switch.
    EXPECT_EQ(AiShared::SenseFlags[0], 1u);
    EXPECT_FALSE(AiShared::TestModeDifficulty);
    GamePause::GetInstance().m_FlgPauseReply = false;
    GamePause::GetInstance().m_FlgTrainingPause = true;
    Frame();
    EXPECT_EQ(Log(), "");
    GamePause::GetInstance().m_FlgTrainingPause = false;
    Frame();
    // One entry per side: the two paused frames are not caught up afterwards.
    EXPECT_EQ(Log(), "1089:0 689:0");
}

TEST_F(AIFactoryUpdateTest, AtHalfSpeedTheAiStepsEveryOtherFrameWhileWordsFlowEveryFrame)
{
    auto& ticks = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    ticks.m_RemainingFrames = 100;
    ticks.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    ScriptAI& ai = static_cast<ScriptAI&>(*m_Ai.front());
    int steps = 0;
    for (int frame = 0; frame < 6; ++frame) {
        // The slow counter has to advance before the AI update of the same frame, which then steps
        // on three of the six frames.
        ticks.OnRendererEvent(Renderer::kHookAfterDraw);
        const int before = ai.GetFramesSinceButton();
        Frame();
        ai.PopInput();
        if (ai.GetFramesSinceButton() != before) ++steps;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(Log(), "1089:0 689:0 1089:0 689:0 1089:0 689:0");
}

// The training flag that the AI scripts read and the battle's training
// answer, which every training rule of the fighters asks, follow the one
// scene test.
TEST_F(AIFactoryUpdateTest, TheAiAndTheBattleSeeTheTrainingSceneAlike)
{
    BattleEnvironment& battle = BattleEnvironment::GetSystem();
    SceneManager& scenes = SceneManager::GetInstance();
    Frame();
    EXPECT_FALSE(AiShared::TrainingMode);
    EXPECT_FALSE(battle.IsTrainingSceneRunning());
    // The battle answers from the scene set at once, whereas the AI flag is refreshed by the
    // factory's update, hence the Frame before each check of it.
    scenes.GetBeforeRenderSet().AddScene(std::make_unique<SceneRoot>("training_scene"));
    EXPECT_TRUE(battle.IsTrainingSceneRunning());
    Frame();
    EXPECT_TRUE(AiShared::TrainingMode);
    EXPECT_EQ(Eval("ai.IsTrainingMode()"), "true");
    scenes.DisposeScene("training_scene", false);
    EXPECT_FALSE(battle.IsTrainingSceneRunning());
    Frame();
    EXPECT_FALSE(AiShared::TrainingMode);
}

// The port counts each side's projectiles in the collision pass and rolls
// the counts after it; the AI's next step reads them, so the frame after
// the last of its projectiles ended, its break condition 3 holds once.
TEST_F(AIFactoryTest, TheAiSeesItsOwnProjectileEndOnTheFollowingStep)
{
    RunScripts("function SetAvatar() end\n"
               "log = {}\n"
               "function AIThread()\n"
               "  while true do\n"
               "    coroutine.yield()\n"
               "    log[#log + 1] = tostring(ai.TestBreakCondition(3))\n"
               "  end\n"
               "end\n");
    MakeAi(0);
    PlayerPort& port = PlayerPort::GetInstance();
    // One frame: the collision pass counts `own` projectiles of side 0 and
    // `other` of side 1, then the AI steps at the frame's end.
    const auto frame = [&port](int own, int other) {
        for (int i = 0; i < own; ++i) port.AddMissileCount(0);
        for (int i = 0; i < other; ++i) port.AddMissileCount(1);
        // Rolls the counts, so it has to come after the counting and before the update in which
        // the AI compares them.
        port.PostCollisionStep();
        Factory().Update(Renderer::kHookEndOfFrame);
    };
    frame(1, 1);
    frame(1, 1);
    // Side 0's projectile is gone; side 1's end is not side 0's.
    frame(0, 0);
    frame(0, 0);
    // Two projectiles dropping to one is enough. Side 0's counts run 1, 1, 0, 0, 2, 1, and the
    // condition holds on the two falls, in the third and sixth frames.
    frame(2, 0);
    frame(1, 0);
    EXPECT_EQ(Eval("table.concat(log, ' ')"), "false false true false false true");
}

} // namespace
} // namespace application
