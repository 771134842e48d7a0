/*
 * Runs Lua calls against the trial, tutorial and mission functions and checks the step lists,
 * indexes and flags they leave on the fighters, and the values shared with the AI. Lists are built
 * step by step through Lua, while the tests move the progress indexes by hand to stand for a
 * fighter completing steps. A list counts as finished when it has steps and its index has reached
 * its size. The fixture resets these shared fields around a test, because they live in singletons
 * that the tests share.
 */
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaFamilyState.h"
#include "app/ai/AIFactory.h"
#include "app/ai/FactoryAIEnvironment.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tarn_test::RecordingUiReceiver;

PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

// The trial, tutorial and mission functions (registered with the training
// family) on the program's port, the values the battle shares with the AI
// and the AI factory behind the program's AI environment; all start from
// their initial values and are put back afterwards.
class BattleLuaTrialFunctionsTest : public ::testing::Test {
protected:
    BattleLuaTrialFunctionsTest()
    {
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        // The fighters' AI environment that the program installs.
        FighterAIEnvironment::Install(&FactoryAIEnvironment::GetInstance());
        ResetShared();
    }
    // Puts the system environment back before the members go, so the port does not keep the
    // scripted one past its life.
    ~BattleLuaTrialFunctionsTest() override
    {
        ResetShared();
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        FighterAIEnvironment::Install(nullptr);
    }

    // Called from both ends of the fixture. The two check-new-action flags start as true and the
    // effect event as -1, so clearing these fields to zero would not be the initial state.
    static void ResetShared()
    {
        for (int side : {0, 1}) {
            PlayerController& player = Player(side);
            player.m_TrialList.clear();
            player.m_TrialEventIndex = 0;
            player.m_IsTrialCheckNewAction = true;
            player.m_IsTrialCheckNewActionEffect = true;
            player.m_TrialCheckActionEffectEvent = -1;
            player.m_IsTrialResetWait = false;
            player.m_IsTrialLeverGrab = false;
            player.m_TutorialList.clear();
            player.m_TutorialMissionIndex = 0;
            player.m_TutorialFlag1 = false;
            player.m_TutorialFlag2 = false;
            player.m_TutorialRepeatCount = 0;
        }
        AIFactory::GetInstance().m_FlgTrialDemoPlay = false;
        AiShared::TrialDummyMode = false;
        AiShared::TutorialMode = false;
        AiShared::TrialAiActionId = 0;
        AiShared::TutorialAiActionId = 0;
        AiShared::FixedDifficulty = AiShared::kNoFixedDifficulty;
    }

    // Uses at(), so a step the list does not have throws and fails the test instead of reading
    // past the end. The events are returned as a copy.
    static std::vector<std::int32_t> StepEvents(const std::deque<PlayerController::TrialStep>& list, std::size_t step)
    {
        return list.at(step).m_Events;
    }

    std::string Call(const std::string& call) { return m_Lua.Call(call); }

    tarn_test::FakeBattleEnvironment m_Environment;
    // The trial functions are added by the same call as the training ones, so this state can run
    // both.
    battle_test::BattleLuaFamilyState m_Lua{&AppendBattleTrainingFunctions};
};

// The arguments are event, first flag, step and second flag. Naming step 2 on an empty list
// creates steps 0 to 2, the skipped ones without events. A second call for the same step adds its
// event but replaces both flags, so step 2 ends with events 5 and 6 and the flags of the later
// call.
TEST_F(BattleLuaTrialFunctionsTest, TrialStepsGrowPlayerOnesListAndTakeTheirFlags)
{
    PlayerController& player = Player(0);
    EXPECT_EQ(Call("Battle.AddTrialList(5, true, 2, false)"), "");
    EXPECT_EQ(Call("Battle.AddTrialList(6, nil, '2', 1)"), "");
    // Without a step the event goes to step 0, which already exists as an empty entry, so the list
    // stays at three steps.
    EXPECT_EQ(Call("Battle.AddTrialList(9)"), "");
    ASSERT_EQ(player.m_TrialList.size(), 3u);
    EXPECT_THAT(StepEvents(player.m_TrialList, 0), ElementsAre(9));
    EXPECT_THAT(StepEvents(player.m_TrialList, 1), IsEmpty());
    EXPECT_THAT(StepEvents(player.m_TrialList, 2), ElementsAre(5, 6));
    EXPECT_FALSE(player.m_TrialList[2].m_FlgFirst);
    EXPECT_TRUE(player.m_TrialList[2].m_FlgSecond);
    EXPECT_THAT(Player(1).m_TrialList, IsEmpty());

    // 255 is the highest step allowed and makes the list 256 long.
    EXPECT_EQ(Call("Battle.AddTrialList(1, false, 255)"), "");
    EXPECT_EQ(player.m_TrialList.size(), 256u);
}

// The step decides how far the list grows, so the range is checked before anything is added;
// otherwise 1e9 would ask for a billion entries. A table fails earlier, on its type.
TEST_F(BattleLuaTrialFunctionsTest, StepsOutsideZeroTo255AreRefusedAndChangeNothing)
{
    struct Case {
        const char* m_Call;
        const char* m_Error;
    };
    const Case cases[] = {
        {"Battle.AddTrialList(5, true, -1)", "bad argument #3 to 'AddTrialList' (step must be 0 to 255)"},
        {"Battle.AddTrialList(5, true, 256)", "bad argument #3 to 'AddTrialList' (step must be 0 to 255)"},
        {"Battle.AddTrialList(5, true, 1e9)", "bad argument #3 to 'AddTrialList' (step must be 0 to 255)"},
        {"Battle.AddTrialList(5, true, {})", "bad argument #3 to 'AddTrialList' (number expected, got table)"},
        {"Battle.SetTutorialCommandData(-1, 5)",
         "bad argument #1 to 'SetTutorialCommandData' (step must be 0 to 255)"},
        {"Battle.SetTutorialCommandData(256, 5)",
         "bad argument #1 to 'SetTutorialCommandData' (step must be 0 to 255)"},
    };
    // One known step in both lists, so a refused call that still added a step or an event would
    // show up in the checks at the end.
    EXPECT_EQ(Call("Battle.AddTrialList(4, true, 0)"), "");
    EXPECT_EQ(Call("Battle.SetTutorialCommandData(0, 4)"), "");
    for (const Case& c : cases) EXPECT_THAT(Call(c.m_Call), HasSubstr(c.m_Error)) << c.m_Call;
    ASSERT_EQ(Player(0).m_TrialList.size(), 1u);
    EXPECT_THAT(StepEvents(Player(0).m_TrialList, 0), ElementsAre(4));
    ASSERT_EQ(Player(0).m_TutorialList.size(), 1u);
    EXPECT_THAT(Player(0).m_TutorialList[0].m_Events, ElementsAre(4));
    EXPECT_THAT(Player(1).m_TutorialList, IsEmpty());
}

TEST_F(BattleLuaTrialFunctionsTest, ATrialIsFinishedOnlyWhenItsIndexReachesTheEndOfAList)
{
    PlayerController& player = Player(0);
    // An empty list is never finished, although its index is at its end.
    EXPECT_EQ(Call("Battle.IsFinishedTrialList()"), "false");
    // Step 1 on an empty list makes two steps, so index 1 is still on the last one and index 2 is
    // at the end.
    EXPECT_EQ(Call("Battle.AddTrialList(5, false, 1)"), "");
    player.m_TrialEventIndex = 1;
    EXPECT_EQ(Call("Battle.IsFinishedTrialList()"), "false");
    player.m_TrialEventIndex = 2;
    EXPECT_EQ(Call("Battle.IsFinishedTrialList()"), "true");

    // The reset starts a finished trial again.
    RecordingUiReceiver receiver;
    player.m_IsTrialCheckNewAction = false;
    EXPECT_EQ(Call("Battle.ResetTrialList()"), "");
    EXPECT_EQ(player.m_TrialEventIndex, 0);
    EXPECT_TRUE(player.m_IsTrialCheckNewAction);
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventRestartTrialEvent"));
    EXPECT_EQ(Call("Battle.IsFinishedTrialList()"), "false");

    // Clearing empties the list and waits for the first hit.
    player.m_TrialEventIndex = 2;
    player.m_IsTrialLeverGrab = true;
    player.m_TrialCheckActionEffectEvent = 7;
    player.m_IsTrialCheckNewActionEffect = false;
    EXPECT_EQ(Call("Battle.ClearTrialList()"), "");
    EXPECT_THAT(player.m_TrialList, IsEmpty());
    EXPECT_EQ(player.m_TrialEventIndex, 0);
    EXPECT_TRUE(player.m_IsTrialResetWait);
    EXPECT_FALSE(player.m_IsTrialLeverGrab);
    EXPECT_TRUE(player.m_IsTrialCheckNewActionEffect);
    EXPECT_EQ(player.m_TrialCheckActionEffectEvent, -1);
}

TEST_F(BattleLuaTrialFunctionsTest, TrialSwitchesReachTheAIAndPlayerOne)
{
    EXPECT_EQ(Call("Battle.SetTrialDemoPlay(1)"), "");
    // The demonstration counts only while the trial scene runs.
    EXPECT_EQ(Call("Battle.IsTrialDemoPlay()"), "false");
    AiShared::TrialDummyMode = true;
    EXPECT_EQ(Call("Battle.IsTrialDemoPlay()"), "true");
    EXPECT_TRUE(FighterAIEnvironment::GetInstance().IsTrialDemo());
    EXPECT_EQ(Call("Battle.SetTrialDemoPlay()"), "");
    EXPECT_EQ(Call("Battle.IsTrialDemoPlay()"), "false");
    EXPECT_FALSE(FighterAIEnvironment::GetInstance().IsTrialDemo());

    EXPECT_EQ(Call("Battle.SetTrialAIActionID(12.8)"), "");
    EXPECT_EQ(AiShared::TrialAiActionId, 12);
    EXPECT_EQ(Call("Battle.SetTrialAIActionID()"), "");
    EXPECT_EQ(AiShared::TrialAiActionId, 0);
    EXPECT_EQ(Call("Battle.SetTutorialAIActionID('4')"), "");
    EXPECT_EQ(AiShared::TutorialAiActionId, 4);

    // The flag follows Lua's idea of truth, where 0 counts as true; false and nil are the values
    // that clear it.
    EXPECT_EQ(Call("Battle.SetTrialLeverGrabFlg(0)"), "");
    EXPECT_TRUE(Player(0).m_IsTrialLeverGrab);
    EXPECT_EQ(Call("Battle.SetTrialLeverGrabFlg(false)"), "");
    EXPECT_FALSE(Player(0).m_IsTrialLeverGrab);
}

// The rows build on each other. The third has no argument and still answers true because the
// second set the mode. An explicit nil does count as an argument and switches it off, and a second
// argument is ignored.
TEST_F(BattleLuaTrialFunctionsTest, TutorialModeIsSetOnlyWithAnArgumentAndAlwaysAnswered)
{
    struct Case {
        const char* m_Call;
        const char* m_Result;
    };
    const Case cases[] = {
        {"Battle.TutorialModePlay()", "false"},
        {"Battle.TutorialModePlay(1)", "true"},
        {"Battle.TutorialModePlay()", "true"},
        {"Battle.TutorialModePlay(nil)", "false"},
        {"Battle.TutorialModePlay(true, false)", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
        EXPECT_EQ(AiShared::TutorialMode, std::string(c.m_Result) == "true") << c.m_Call;
    }
}

// While fighter 0's first flag is off, tutorial steps go to fighter 0; once it is on, they go to
// fighter 1. Setting the flags also empties fighter 0's list, so steps have to be added after the
// flags are chosen.
TEST_F(BattleLuaTrialFunctionsTest, TutorialStepsGoToTheFighterPlayerOnesFirstFlagChooses)
{
    EXPECT_EQ(Call("Battle.SetTutorialCommandData(1, 9, 4, true)"), "");
    ASSERT_EQ(Player(0).m_TutorialList.size(), 2u);
    EXPECT_EQ(Player(0).m_TutorialList[1].m_CancelId, 4);
    EXPECT_TRUE(Player(0).m_TutorialList[1].m_Flg);

    EXPECT_EQ(Call("Battle.SetTutorialFlgData(true, 1, 3)"), "");
    PlayerController& player = Player(0);
    EXPECT_TRUE(player.m_TutorialFlag1);
    EXPECT_TRUE(player.m_TutorialFlag2);
    EXPECT_EQ(player.m_TutorialRepeatCount, 3);
    EXPECT_THAT(player.m_TutorialList, IsEmpty());

    EXPECT_EQ(Call("Battle.SetTutorialCommandData(0, 9, 4)"), "");
    EXPECT_EQ(Call("Battle.SetTutorialCommandData(0, 10, 5)"), "");
    EXPECT_THAT(player.m_TutorialList, IsEmpty());
    ASSERT_EQ(Player(1).m_TutorialList.size(), 1u);
    // Two calls for step 0 collect both events, but the cancel id is the later one, 5, and the
    // missing last argument reads as false.
    EXPECT_THAT(Player(1).m_TutorialList[0].m_Events, ElementsAre(9, 10));
    EXPECT_EQ(Player(1).m_TutorialList[0].m_CancelId, 5);
    EXPECT_FALSE(Player(1).m_TutorialList[0].m_Flg);

    // Either fighter at the end of a list finishes the mission.
    EXPECT_EQ(Call("Battle.IsFinishedTutorialMission()"), "false");
    Player(1).m_TutorialMissionIndex = 1;
    EXPECT_EQ(Call("Battle.IsFinishedTutorialMission()"), "true");

    EXPECT_EQ(Call("Battle.ClearTutorialData()"), "");
    for (int side : {0, 1}) {
        EXPECT_THAT(Player(side).m_TutorialList, IsEmpty()) << side;
        EXPECT_EQ(Player(side).m_TutorialMissionIndex, 0) << side;
        EXPECT_EQ(Player(side).m_TutorialRepeatCount, 0) << side;
        EXPECT_FALSE(Player(side).m_TutorialFlag1) << side;
        EXPECT_FALSE(Player(side).m_TutorialFlag2) << side;
    }
    EXPECT_EQ(Call("Battle.IsFinishedTutorialMission()"), "false");
}

// Levels 0 to 4 set a quarter each, so 3 gives 0.75, and -1 sets -1. Quarters are exact in a
// float, which lets the test compare for equality.
TEST_F(BattleLuaTrialFunctionsTest, MissionLevelsSetTheirDifficultyAndOtherLevelsLeaveIt)
{
    struct Case {
        const char* m_Call;
        float m_Difficulty;
    };
    // The rows run without a reset between them: 7 and -2 are no levels, so they must leave the
    // 0.75 set by the first row. 2.5 is cut to level 2 and gives 0.5.
    const Case cases[] = {
        {"Battle.SetMissionAiDifficulty(3)", 0.75f},  {"Battle.SetMissionAiDifficulty(7)", 0.75f},
        {"Battle.SetMissionAiDifficulty(-2)", 0.75f}, {"Battle.SetMissionAiDifficulty(4)", 1.0f},
        {"Battle.SetMissionAiDifficulty()", 0.0f},    {"Battle.SetMissionAiDifficulty('1')", 0.25f},
        {"Battle.SetMissionAiDifficulty(-1)", -1.0f}, {"Battle.SetMissionAiDifficulty(2.5)", 0.5f},
        {"Battle.SetMissionAiDifficulty(nil)", 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_EQ(AiShared::FixedDifficulty, c.m_Difficulty) << c.m_Call;
    }
    EXPECT_THAT(Call("Battle.SetMissionAiDifficulty({})"), HasSubstr("number expected, got table"));
    // Still the value from the last row, so the refused table changed nothing.
    EXPECT_EQ(AiShared::FixedDifficulty, 0.0f);
}

} // namespace
} // namespace application
