/*
 * Runs the Battle script functions for the flow of a match: binding inputs, preparing stages and
 * rounds, the round clock, game states, win counts and the select screens. A test sets fields of
 * the profile or the owner settings, evaluates a Lua expression with Call, and compares its text
 * with the expected one; calls into the surrounding game are recorded by the profile environment
 * and the audience fake. Reading the recorded calls also empties them, so a test drains them
 * before the step it wants to watch. Settings live in shared objects, which the destructor returns
 * to their defaults.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BattleLuaTestSupport.h"
#include "app/input/InputRootConstants.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/FakeInputNode.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Calls = std::vector<std::string>;
using C = InputRootConstants;

// m_RoundTimeCount is kept in these units, so a test writes 30 seconds as 30 * kSecond.
constexpr std::int32_t kSecond = BattleProfile::kOneSecond;

// A Lua expression list and its expected text, with values joined by spaces and errors introduced
// by "error: ".
struct CallCase {
    const char* m_Call;
    const char* m_Result;
};

// User slots 0, 1 and 2 are devices of a fake node on ports 10, 11 and 12,
// so the fighters' inputs tell which slots a side took.
class BattleLuaMatchFunctionsTest : public battle_lua_test::BattleLuaFixture {
protected:
    BattleLuaMatchFunctionsTest()
    {
        for (int slot = 0; slot < 3; ++slot) {
            halde::HdRefCountablePtr<Input> input = m_Node->GetInput(slot);
            // The port is the slot number plus 10, so a recorded "SetFighterInput 0 12" means that
            // side 0 took slot 2. Slot and port never share a value, which would hide a mix-up.
            input->SetPort(10 + slot);
            m_ProfileEnvironment.m_UserInputs.push_back(input);
        }
    }
    ~BattleLuaMatchFunctionsTest() override
    {
        // Both settings objects are shared by the whole test program, so the values set by single
        // tests have to be put back here.
        OwnerSetting& settings = OwnerSetting::GetInstance();
        settings.SetTrainingLimit(OwnerSetting::kDefaultTrainingLimit);
        settings.SetVersusLimit(OwnerSetting::kDefaultVersusLimit);
        settings.SetAvatarSelectTime(OwnerSetting::kDefaultAvatarSelectTime);
        settings.SetRarryMode(false);
        CoinIndicator::GetInstance().SetTimeAttackBaseTime(0);
    }

    // The ports each side's fighter was given, in call order; -99 for none.
    Calls TakeFighterInputs()
    {
        Calls inputs;
        // TakeCalls empties the record, and calls of other kinds are dropped by the filter; a test
        // can therefore ask for the inputs or the stage preparations of one step, not for both.
        for (const std::string& call : m_ProfileEnvironment.TakeCalls()) {
            if (call.rfind("SetFighterInput", 0) == 0) inputs.push_back(call);
        }
        return inputs;
    }
    Calls TakeStagePreparations()
    {
        Calls stages;
        for (const std::string& call : m_ProfileEnvironment.TakeCalls()) {
            // The kept text is the call's name, the side and a flag that is 1 for a computer side,
            // as in "PrepareFighterForStage 1 1".
            if (call.rfind("PrepareFighterForStage", 0) == 0) stages.push_back(call);
        }
        return stages;
    }

    void SetStates(int state0, int state1)
    {
        // Writes the fields directly and so passes by the profile's rules for changing state,
        // which refuse for instance going from game over to playing.
        Profile().m_PlayerState[0].game_state = state0;
        Profile().m_PlayerState[1].game_state = state1;
    }

    // The three devices match the three slots the constructor binds.
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(3);
};

// ---------------------------------------------------------------------------
// Match, stage and round

TEST_F(BattleLuaMatchFunctionsTest, InitializeArcadeGameBindsTheSlotsOfItsArguments)
{
    struct Case {
        const char* m_Call;
        const char* m_Side0;
        const char* m_Side1;
    };
    // Without arguments the sides take slots 0 and 1. An argument replaces the slot of its own
    // side alone, so (2) gives slots 2 and 1. The third argument of (1, 0, 2) does not alter the
    // two bindings.
    const Case cases[] = {
        {"Battle.InitializeArcadeGame()", "SetFighterInput 0 10", "SetFighterInput 1 11"},
        // Negatives are -1; both -1 gives side 0 the first slot.
        {"Battle.InitializeArcadeGame(-5, -7)", "SetFighterInput 0 10", "SetFighterInput 1 -99"},
        {"Battle.InitializeArcadeGame(2)", "SetFighterInput 0 12", "SetFighterInput 1 11"},
        {"Battle.InitializeArcadeGame(1, 0, 2)", "SetFighterInput 0 11", "SetFighterInput 1 10"},
        // The online players' slots, which no user holds here.
        {"Battle.InitializeArcadeGame('online')", "SetFighterInput 0 -99", "SetFighterInput 1 -99"},
    };
    for (const Case& c : cases) {
        Profile().Reset();
        // Throws away what was recorded so far, including by the reset, so that just the calls of
        // this case are compared.
        m_ProfileEnvironment.TakeCalls();
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_THAT(TakeFighterInputs(), ElementsAre(c.m_Side0, c.m_Side1)) << c.m_Call;
    }
}

TEST_F(BattleLuaMatchFunctionsTest, InitializeArcadeGameRefusesAnotherStringAndChangesNothing)
{
    // An arbitrary stage other than a fresh one; it would be lost if the function reset the game
    // before looking at its argument.
    Profile().m_ArcadeStage = 4;
    EXPECT_EQ(Call("Battle.InitializeArcadeGame('offline', 1)"), "error: test:1: InitializeArcadeGame(), unkonwn option");
    EXPECT_EQ(Profile().m_ArcadeStage, 4);
    // An empty record shows that the refusal comes before the first call to the environment.
    EXPECT_THAT(m_ProfileEnvironment.TakeCalls(), IsEmpty());
}

TEST_F(BattleLuaMatchFunctionsTest, InitializeStageChoosesTheComputerSidesAndTheRound)
{
    struct Case {
        const char* m_Call;
        const char* m_Stage0;
        const char* m_Stage1;
        std::int32_t m_Round;
        std::vector<std::int32_t> m_Audience;
    };
    // Values 2 and -1 make both sides computer sides, 0 or 1 makes that side one, and nil or no
    // argument makes neither. The second argument is the round, which is 1 when left out. Each
    // normal start sends audience event 0.
    const Case cases[] = {
        {"Battle.InitializeStage()", "PrepareFighterForStage 0 0", "PrepareFighterForStage 1 0", 1, {0}},
        {"Battle.InitializeStage(2)", "PrepareFighterForStage 0 1", "PrepareFighterForStage 1 1", 1, {0}},
        {"Battle.InitializeStage(-1)", "PrepareFighterForStage 0 1", "PrepareFighterForStage 1 1", 1, {0}},
        {"Battle.InitializeStage(1)", "PrepareFighterForStage 0 0", "PrepareFighterForStage 1 1", 1, {0}},
        {"Battle.InitializeStage(nil, 3)", "PrepareFighterForStage 0 0", "PrepareFighterForStage 1 0", 3, {0}},
        // A numeric string is no number here: neither side.
        {"Battle.InitializeStage('0')", "PrepareFighterForStage 0 0", "PrepareFighterForStage 1 0", 1, {0}},
        // Round 0 is stage 1 without the round start's audience call.
        {"Battle.InitializeStage(0, 0)", "PrepareFighterForStage 0 1", "PrepareFighterForStage 1 0", 1, {}},
    };
    for (const Case& c : cases) {
        // The audience events and the recorded calls pile up across the rows, so both are emptied
        // before each one.
        m_Audience.m_Events.clear();
        m_ProfileEnvironment.TakeCalls();
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_THAT(TakeStagePreparations(), ElementsAre(c.m_Stage0, c.m_Stage1)) << c.m_Call;
        EXPECT_EQ(Profile().m_Round, c.m_Round) << c.m_Call;
        EXPECT_EQ(m_Audience.m_Events, c.m_Audience) << c.m_Call;
    }
}

TEST_F(BattleLuaMatchFunctionsTest, InitializeRoundPreparesTheRoundAndLocksTheFighters)
{
    // Unlocked first, so that the lock seen at the end can only come from InitializeRound.
    Port().SetOperationLock(false);
    EXPECT_EQ(Call("Battle.InitializeRound(45)"), "");
    EXPECT_THAT(m_ProfileEnvironment.TakeCalls(), ::testing::Contains("StartPortRound"));
    // The argument is in seconds and the clock in its own units, so 45 is stored as 45 * kSecond.
    EXPECT_EQ(Profile().m_RoundTimeCount, 45 * kSecond);
    EXPECT_TRUE(Port().IsOperationLocked());
}

TEST_F(BattleLuaMatchFunctionsTest, RoundIncrementCountsAndCallsTheAudienceEachTime)
{
    Profile().m_Round = 4;
    EXPECT_EQ(Call("Battle.RoundIncrement()"), "5");
    EXPECT_EQ(Call("Battle.RoundIncrement()"), "6");
    EXPECT_EQ(Call("Battle.Round()"), "6");
    // Two events for three calls: RoundIncrement notifies the audience each time, while Round
    // reads the number and sends nothing.
    EXPECT_THAT(m_Audience.m_Events, ElementsAre(0, 0));
}

TEST_F(BattleLuaMatchFunctionsTest, TheRoundClockStartsStopsAndReads)
{
    // The half second shows the rounding: 30.5 seconds left are reported as 30 whole seconds, and
    // the round is not over.
    Profile().m_RoundTimeCount = 30 * kSecond + kSecond / 2;
    EXPECT_EQ(Call("Battle.RoundTimeCountDown()"), "false");
    EXPECT_EQ(Call("Battle.RoundTimeCountDown(true)"), "true");
    EXPECT_EQ(Call("Battle.RoundTimeCountDown()"), "true");
    // An explicit nil is an argument: it stops the clock.
    EXPECT_EQ(Call("Battle.RoundTimeCountDown(nil)"), "false");
    EXPECT_EQ(Call("Battle.RoundTimeCount()"), "30");
    EXPECT_EQ(Call("Battle.RoundTimeIsOver()"), "false");
}

TEST_F(BattleLuaMatchFunctionsTest, DuringAnOnlineBattleTheClockRunsOnlyInsideTheRoundsSyncFrames)
{
    struct Case {
        std::int32_t m_Begin;
        std::int32_t m_End;
        std::int32_t m_Frame;
        bool m_Flag;
        const char* m_Result;
    };
    // The clock runs when the flag is set and the frame lies strictly between begin and end: with
    // 10 and 15, frame 14 runs while frames 10 and 15 do not. An end or begin of -1 counts as
    // unset.
    const Case cases[] = {
        {10, -1, 10, true, "false"},
        {10, -1, 11, true, "true"},
        // An unset end never closes the window.
        {10, -1, 100000, true, "true"},
        {10, 15, 14, true, "true"},
        {10, 15, 15, true, "false"},
        // An unset begin keeps it shut.
        {-1, -1, 5, true, "false"},
        {10, -1, 11, false, "false"},
    };
    m_Online.EnterSyncedGame();
    for (const Case& c : cases) {
        Profile().m_RoundBeginFrame = c.m_Begin;
        Profile().m_RoundEndFrame = c.m_End;
        Profile().m_FlgRoundTimeCountDown = c.m_Flag;
        m_Online.m_SyncFrame = c.m_Frame;
        EXPECT_EQ(Call("Battle.RoundTimeCountDown()"), c.m_Result) << c.m_Begin << " " << c.m_End << " " << c.m_Frame;
    }
    // Starting the clock online notes the frame, from which it runs.
    Profile().m_FlgRoundTimeCountDown = false;
    Profile().m_RoundBeginFrame = Profile().m_RoundEndFrame = -1;
    m_Online.m_SyncFrame = 20;
    // Frame 20 becomes the begin frame and lies itself outside the window, so the call that starts
    // the clock still answers false. One step later, at frame 21, it runs.
    EXPECT_EQ(Call("Battle.RoundTimeCountDown(true)"), "false");
    m_Online.StepSyncFrame();
    EXPECT_EQ(Call("Battle.RoundTimeCountDown()"), "true");
    // Outside a synchronised battle the flag alone answers.
    m_Online.m_FlgGameSyncRunning = false;
    // Frame 0 lies before the begin frame 20 noted above, so a true answer shows that the window
    // is no longer consulted.
    m_Online.m_SyncFrame = 0;
    EXPECT_EQ(Call("Battle.RoundTimeCountDown()"), "true");
}

TEST_F(BattleLuaMatchFunctionsTest, GetBattleTimeGivesTheElapsedMillisecondsOfALimit)
{
    // The limit used when the argument is missing, nil or 0. With 45.5 seconds left, a limit of 60
    // gives 14500 milliseconds elapsed, and this 50 gives 4500.
    OwnerSetting::GetInstance().SetTrainingLimit(50);
    const struct {
        std::int32_t m_Count;
        const char* m_Call;
        const char* m_Result;
    } cases[] = {
        {45 * kSecond + kSecond / 2, "Battle.GetBattleTime(60)", "14500"},
        {45 * kSecond + kSecond / 2, "Battle.GetBattleTime()", "4500"},
        {45 * kSecond + kSecond / 2, "Battle.GetBattleTime(nil)", "4500"},
        {45 * kSecond + kSecond / 2, "Battle.GetBattleTime(0)", "4500"},
        {60 * kSecond, "Battle.GetBattleTime(60)", "0"},
        {0, "Battle.GetBattleTime(99)", "99000"},
    };
    for (const auto& c : cases) {
        Profile().m_RoundTimeCount = c.m_Count;
        EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
    }
}

TEST_F(BattleLuaMatchFunctionsTest, SetTimeAttackBaseTimeStoresTheTimeOrZero)
{
    EXPECT_EQ(Call("Battle.SetTimeAttackBaseTime(90)"), "");
    EXPECT_EQ(CoinIndicator::GetInstance().GetTimeAttackBaseTime(), 90);
    // Leaving out the time stores 0; it does not keep the 90 from before.
    EXPECT_EQ(Call("Battle.SetTimeAttackBaseTime()"), "");
    EXPECT_EQ(CoinIndicator::GetInstance().GetTimeAttackBaseTime(), 0);
}

// ---------------------------------------------------------------------------
// Game states

TEST_F(BattleLuaMatchFunctionsTest, GameStateSetsWhatTheProfileAllowsAndNamesTheState)
{
    struct Case {
        std::int32_t m_Before;
        const char* m_Call;
        const char* m_Result;
    };
    // The answer is the state after the call, so a refused change shows up as the old name and not
    // as an error. Side 2 reads side 0. An unknown option or a missing side raises an error, and a
    // stored number without a name, such as 7, gives nil.
    const Case cases[] = {
        {BattleProfile::kGameStateReady, "Battle.GameState(0, 'playing')", "playing"},
        // The profile refuses game over -> playing.
        {BattleProfile::kGameStateGameOver, "Battle.GameState(0, 'playing')", "game_over"},
        {BattleProfile::kGameStateContinue, "Battle.GameState(2)", "continue"},
        {BattleProfile::kGameStatePlaying, "Battle.GameState(0, 'name_entry')", "name_entry"},
        {BattleProfile::kGameStateReady, "Battle.GameState(0, 'paused')",
         "error: test:1: bad argument #2 to 'GameState' (invalid option 'paused')"},
        {BattleProfile::kGameStateReady, "Battle.GameState()",
         "error: test:1: bad argument #1 to 'GameState' (number expected, got no value)"},
        {7, "Battle.GameState(0)", "nil"},
    };
    for (const Case& c : cases) {
        Profile().m_PlayerState[0].game_state = c.m_Before;
        EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
    }
    Profile().m_PlayerState[0].game_state = BattleProfile::kGameStateReady;
    // Side 3 acts on side 1; the check on side 0 shows that the change went no further.
    EXPECT_EQ(Call("Battle.GameState(3, 'continue')"), "continue");
    EXPECT_EQ(Profile().m_PlayerState[1].game_state, BattleProfile::kGameStateContinue);
    EXPECT_EQ(Profile().m_PlayerState[0].game_state, BattleProfile::kGameStateReady);
}

TEST_F(BattleLuaMatchFunctionsTest, PlayingSidesAnswerTheHumanQueries)
{
    const int kReady = BattleProfile::kGameStateReady;
    const int kPlaying = BattleProfile::kGameStatePlaying;
    SetStates(kReady, kReady);
    // Without a side, IsHuman asks whether at least one side is playing, while IsIntrude needs
    // both; the three steps with no, one and two playing sides separate them.
    EXPECT_EQ(Call("Battle.HumanPlayerCount(), Battle.IsHuman(), Battle.IsIntrude()"), "0 false false");
    SetStates(kReady, kPlaying);
    EXPECT_EQ(Call("Battle.HumanPlayerCount(), Battle.IsHuman(), Battle.IsIntrude()"), "1 true false");
    EXPECT_EQ(Call("Battle.IsHuman(0), Battle.IsHuman(1), Battle.IsHuman(3)"), "false true true");
    SetStates(kPlaying, kPlaying);
    EXPECT_EQ(Call("Battle.HumanPlayerCount(), Battle.IsHuman(), Battle.IsIntrude()"), "2 true true");
    // A stored 5 is answered as 1, so a script gets a side number even when the field holds
    // something else.
    Profile().m_ChallengerSide = 5;
    EXPECT_EQ(Call("Battle.ChallengerSide()"), "1");
    Profile().m_ChallengerSide = 0;
    EXPECT_EQ(Call("Battle.ChallengerSide()"), "0");
}

TEST_F(BattleLuaMatchFunctionsTest, TheVersusLimitCountsTheFirstPlayingSideWithMembersLeft)
{
    const int kReady = BattleProfile::kGameStateReady;
    const int kPlaying = BattleProfile::kGameStatePlaying;
    struct Case {
        std::uint32_t m_Limit;
        int m_State0;
        std::uint32_t m_Retired0;
        std::int32_t m_Wins0;
        std::int32_t m_Wins1;
        const char* m_Result;
    };
    // A limit of 0 switches the check off, even at 99 wins. Otherwise the wins of one side are
    // compared: with a limit of 3, side 0 at 2 wins gives false although side 1 has 5, because
    // side 0 is playing and comes first.
    const Case cases[] = {
        {0, kPlaying, 0, 99, 99, "false"},
        {3, kPlaying, 0, 3, 0, "true"},
        {3, kPlaying, 0, 2, 5, "false"},
        // Side 0 has nobody left, or is not playing: side 1's wins count.
        {3, kPlaying, 2, 0, 3, "true"},
        {3, kReady, 0, 9, 2, "false"},
        // A negative count reads as a huge unsigned one.
        {3, kPlaying, 0, -1, 0, "true"},
    };
    for (const Case& c : cases) {
        OwnerSetting::GetInstance().SetVersusLimit(c.m_Limit);
        for (int side = 0; side < 2; ++side) {
            BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
            state.game_state = side == 0 ? c.m_State0 : kPlaying;
            // With two members on each team, a retired count of 2 is what leaves side 0 with
            // nobody.
            state.team.m_MemberCount = 2;
            state.team.m_RetiredMemberCount = side == 0 ? c.m_Retired0 : 0;
            state.win_count = side == 0 ? c.m_Wins0 : c.m_Wins1;
        }
        EXPECT_EQ(Call("Battle.IsVersusLimit()"), c.m_Result) << c.m_Limit << " " << c.m_Wins0 << " " << c.m_Wins1;
    }
}

// ---------------------------------------------------------------------------
// Inputs

TEST_F(BattleLuaMatchFunctionsTest, OperationTestsThePressedOrTheHeldWord)
{
    BattleProfile::GameOperation& operation = Profile().m_PlayerState[1].game_operation;
    // 'ok' is newly pressed and also held, 'right' is held alone. That makes the third argument
    // decide for 'right': false without it, true with it. An unknown name such as 'jump' is simply
    // not pressed and raises no error.
    operation.m_RisingEdgeOp = C::kActionOk;
    operation.m_ThisFrameOp = C::kActionOk | C::kActionRight;
    const CallCase cases[] = {
        {"Battle.Operation(1, 'ok')", "true"},
        {"Battle.Operation(1, 'right')", "false"},
        {"Battle.Operation(1, 'right', true)", "true"},
        {"Battle.Operation(3, 'ok', false)", "true"},
        {"Battle.Operation(0, 'ok')", "false"},
        {"Battle.Operation(1, 'jump')", "false"},
        {"Battle.Operation(1)", "error: test:1: bad argument #2 to 'Operation' (string expected, got no value)"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
}

TEST_F(BattleLuaMatchFunctionsTest, UserIdsComeFromTheSidesInputs)
{
    // Before an input is assigned both sides answer -1. Assigning slot 2 to side 1 then gives 12,
    // the port of that slot.
    EXPECT_EQ(Call("Battle.GetPlayerUserID()"), "-1 -1");
    EXPECT_EQ(Call("Battle.SetPlayerInputOperation(1, 2)"), "");
    EXPECT_EQ(Call("Battle.GetPlayerUserID()"), "-1 12");
    EXPECT_EQ(Call("Battle.GetPlayerUserID(1), Battle.GetControllerUserID(3)"), "12 12");
    // A negative port is the node's answer for it.
    m_Node->GetInput(2)->SetPort(-2);
    m_Node->SetResolvedPort(1);
    EXPECT_EQ(Call("Battle.GetControllerUserID(1)"), "1");
    EXPECT_EQ(Call("Battle.GetControllerStyle(1), Battle.GetControllerStyle(0)"), "0 0");
    EXPECT_EQ(Call("Battle.GetControllerUserID()"),
              "error: test:1: bad argument #1 to 'GetControllerUserID' (number expected, got no value)");
}

TEST_F(BattleLuaMatchFunctionsTest, CoinOpButtonMapStoresAGivenMapPerSide)
{
    // The rows build on each other: the 7 stored by the first is read by the next two, since a
    // missing or nil map reads without storing. A missing or nil side means side 0, and the last
    // two rows must fail without touching the stored maps.
    const CallCase cases[] = {
        {"Battle.CoinOpButtonMap(1, 7)", "7"},
        {"Battle.CoinOpButtonMap(1)", "7"},
        {"Battle.CoinOpButtonMap(1, nil)", "7"},
        {"Battle.CoinOpButtonMap()", "0"},
        {"Battle.CoinOpButtonMap(nil, -3)", "-3"},
        {"Battle.CoinOpButtonMap(2, 1)", "error: test:1: bad argument #1 to 'CoinOpButtonMap' (side must be 0 or 1)"},
        {"Battle.CoinOpButtonMap(0, {})", "error: test:1: bad argument #2 to 'CoinOpButtonMap' (number expected, got table)"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
    EXPECT_EQ(Profile().m_PlayerState[0].coin_op_button_map, -3);
    EXPECT_EQ(Profile().m_PlayerState[1].coin_op_button_map, 7);
}

TEST_F(BattleLuaMatchFunctionsTest, MemoryBattleBgNameKeepsTheNameOrTheFirstStage)
{
    const struct {
        const char* m_Call;
        const char* m_Name;
    } cases[] = {
        {"Battle.MemoryBattleBgName('bg03')", "bg03"},
        {"Battle.MemoryBattleBgName()", "bg00"},
        {"Battle.MemoryBattleBgName(12)", "12"},
    };
    // Each row overwrites the name, so the call without an argument shows a return to "bg00" and
    // not the "bg03" kept from the row before. The number 12 is taken as the text "12".
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_EQ(Profile().m_BattleBgName, c.m_Name) << c.m_Call;
    }
}

// ---------------------------------------------------------------------------
// Audience and select screens

TEST_F(BattleLuaMatchFunctionsTest, NotifyAudienceEventSendsTheNamedCalls)
{
    EXPECT_EQ(Call("Battle.NotifyAudienceEvent('fight_call')"), "");
    EXPECT_EQ(Call("Battle.NotifyAudienceEvent('ko_call')"), "");
    EXPECT_EQ(Call("Battle.NotifyAudienceEvent('winner_call')"), "");
    EXPECT_EQ(Call("Battle.NotifyAudienceEvent('cache_1p')"), "");
    EXPECT_EQ(Call("Battle.NotifyAudienceEvent('cache_2p')"), "");
    EXPECT_EQ(Call("Battle.NotifyAudienceEvent('cheer')"),
              "error: test:1: bad argument #1 to 'NotifyAudienceEvent' (invalid option 'cheer')");
    // The events arrive in call order, one for each accepted name, and the refused 'cheer' adds
    // none.
    EXPECT_THAT(m_Audience.m_Events, ElementsAre(1, 2, 3, 6, 7));
}

TEST_F(BattleLuaMatchFunctionsTest, TheSelectScreensLimitsComeFromTheOwnerSettings)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    settings.SetAvatarSelectTime(45);
    // The avatar limit follows the setting of 45, while the order screen answers 10 without a
    // setting made here.
    EXPECT_EQ(Call("Battle.GetAvatarSelectUILimitTime(), Battle.GetBattleOrderUILimitTime()"), "45 10");
    // In this mode the avatar screen answers -1, although the time of 45 is still set.
    settings.SetRarryMode(true);
    EXPECT_EQ(Call("Battle.GetAvatarSelectUILimitTime()"), "-1");
}

TEST_F(BattleLuaMatchFunctionsTest, SingleBattleWinsCountPerSide)
{
    // The counts carry over from row to row. A call without a side counts for side 0, so the first
    // two rows give it 2 wins and the third gives side 1 one. The refused sides 2 and -1 change
    // nothing, and InitializeSingleBattleMode sets both counts to 0.
    const CallCase cases[] = {
        {"Battle.IncrementSingleBattleWinCount()", ""},
        {"Battle.IncrementSingleBattleWinCount(0)", ""},
        {"Battle.IncrementSingleBattleWinCount(1)", ""},
        {"Battle.SingleBattleWinCount(), Battle.SingleBattleWinCount(1)", "2 1"},
        {"Battle.IncrementSingleBattleWinCount(2)",
         "error: test:1: bad argument #1 to 'IncrementSingleBattleWinCount' (side must be 0 or 1)"},
        {"Battle.SingleBattleWinCount(-1)", "error: test:1: bad argument #1 to 'SingleBattleWinCount' (side must be 0 or 1)"},
        {"Battle.InitializeSingleBattleMode()", ""},
        {"Battle.SingleBattleWinCount(0), Battle.SingleBattleWinCount(1)", "0 0"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
}

} // namespace
} // namespace application
