/*
 * Drives a battle profile through scripted situations and checks the round clock, winner rules,
 * game states, match set-up, online records, order confirmation and the watch-game record. The
 * fixture builds a fresh profile on a fake input root; a test scripts the fake environment and
 * match layer, calls the profile directly or frame by frame, then compares its fields, the
 * recorded calls and the UI events with expected values. Pause, cheat and owner settings are
 * process-wide singletons, so the fixture sets them before a test and resets them after it.
 * Table-driven tests reuse one profile across rows and must undo what a row leaves behind.
 */
#include "app/battle/profile/BattleProfile.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/anim/CheatSwitches.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/input/InputRootConstants.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using Calls = std::vector<std::string>;
using Env = BattleProfileEnvironment;

// The clock counts in fractions of a second: m_RoundTimeCount and m_RoundTimeStart hold seconds
// times this value, so expected lengths are written as seconds * kSecond.
constexpr std::int32_t kSecond = BattleProfile::kOneSecond;

// GamePause outlives a test, so its flags and counter are written back by hand. The fixture runs
// this before and after a test and the pause table runs it before each row; a reply flag left set
// would hold the clock in whatever runs next.
void ResetPause()
{
    GamePause& pause = GamePause::GetInstance();
    pause.m_FlgPauseRequested = pause.m_FlgPauseReply = pause.m_FlgStepRequested = false;
    pause.m_FlgWeakPauseReply = pause.m_FlgTrainingPause = pause.m_FlgWeakPauseOffTrigger = false;
    pause.m_WeakPauseFrameCount = 0;
}

// A profile of its own on an input root of its own, with a scripted
// neighbourhood and match layer; user slots 0 and 1 are two devices of a
// fake node on ports 0 and 1.
class BattleProfileTest : public ::testing::Test {
protected:
    // The members, m_Profile among them, are built before this body runs, so the settings written
    // here reach the profile through later calls such as ResetRoundTime, not through its
    // constructor. The round-length tests count on both numbers: 60 seconds by default, and 7 * 60
    // = 420 in training.
    BattleProfileTest()
    {
        ResetPause();
        CheatSwitches::GetInstance().m_Flags1 = 0;
        OwnerSetting& settings = OwnerSetting::GetInstance();
        settings.SetBattleRoundTime(60);
        settings.SetTrainingLimit(7);
        // The position in m_UserInputs is the slot number that tests pass to the profile, while
        // the port belongs to the Input. Both get the same number here.
        for (int slot = 0; slot < 2; ++slot) {
            halde::HdRefCountablePtr<Input> input = m_Node->GetInput(slot);
            input->SetPort(slot);
            m_Environment.m_UserInputs.push_back(input);
        }
    }
    // Writes the default settings, not values saved by the constructor. Online team entries are
    // not covered, so a test that registers one has to clear it itself.
    ~BattleProfileTest() override
    {
        ResetPause();
        CheatSwitches::GetInstance().m_Flags1 = 0;
        OwnerSetting& settings = OwnerSetting::GetInstance();
        settings.SetBattleRoundTime(OwnerSetting::kDefaultBattleRoundTime);
        settings.SetTrainingLimit(OwnerSetting::kDefaultTrainingLimit);
    }

    void Frame() { m_Profile.OnInputFrame(m_Root); }
    void ExtraFrame() { m_Profile.OnExtraFrame(m_Root); }

    // A running clock of the given seconds.
    void StartClock(int seconds)
    {
        // The order matters: ResetRoundTime also switches the countdown off, so turning it on
        // first would leave a clock that stands still.
        m_Profile.ResetRoundTime(seconds);
        m_Profile.RoundTimeCountDown(true);
    }

    // Reading the names does not clear the recording, unlike TakeCalls on the environment, so the
    // count grows over a whole test.
    std::vector<std::string> UiNames() { return m_Ui.GetNames(); }

    // The action word a reader of user slot makes of a raw word.
    std::uint32_t ActionOf(int slot, std::uint32_t raw)
    {
        m_Node->SetButtons(slot, raw);
        m_Node->Update();
        // The expected word comes from a real InputReader, so tests need not spell out how a raw
        // bit maps to an action.
        InputReader probe;
        probe.Bind(m_Environment.m_UserInputs[static_cast<std::size_t>(slot)]);
        // The buttons are released and the node updated again so that this press is not still held
        // when the test goes on. The probe is not stepped after Bind, so it keeps the word it got
        // while they were down.
        m_Node->SetButtons(slot, 0);
        m_Node->Update();
        return probe.m_ThisFrameOp;
    }

    // Construction follows the order of declaration: the renderer takes its environment, the root
    // takes the renderer and the profile takes the root. Moving one of them above what it needs
    // would pass on an object that is not built yet.
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    // Nothing here passes this fake or the next one to the profile, although tests steer it
    // through both. Standing before m_Profile, they exist while it is constructed and are still
    // there when it is destroyed.
    tarn_test::FakeBattleProfileEnvironment m_Environment;
    tarn_test::FakeOnlineMatching m_Online;
    BattleProfile m_Profile{m_Root};
    tarn_test::RecordingUiReceiver m_Ui;
};

// ---------------------------------------------------------------------------
// Construction

TEST_F(BattleProfileTest, ANewProfileHasTheConstructionValues)
{
    // Size and last value are checked together: 38 ids counted up from 0 end in 37, so a list that
    // starts at 1 or lacks an id fails one of the two.
    EXPECT_EQ(m_Profile.m_RandomSelectAvatarList.size(), 38u);
    EXPECT_EQ(m_Profile.m_RandomSelectAvatarList.back(), 37);
    EXPECT_EQ(m_Profile.m_ArcadeStage, 1);
    EXPECT_TRUE(m_Profile.m_FlgArcadeSpecialKO);
    // -1 stands for no frame noted. ResetRoundTime returns the begin and end marks to it, and
    // IsOrderConfirmed gives an order frame of -1 its own treatment.
    EXPECT_EQ(m_Profile.m_RoundBeginFrame, -1);
    EXPECT_EQ(m_Profile.m_RoundEndFrame, -1);
    EXPECT_EQ(m_Profile.m_OrderConfirmedFrame, -1);
    // This much leaves the clock per counted frame. Sixty steps make 65520, slightly less than
    // kSecond, which is why a 60 second round takes 3601 frames and not 3600.
    EXPECT_EQ(m_Profile.m_RoundTimeStep, 1092);
    for (const BattleProfile::PlayerState& state : m_Profile.m_PlayerState) {
        EXPECT_TRUE(state.flg_member_changed);
        EXPECT_EQ(state.team.m_MemberCount, 0u);
    }
}

// ---------------------------------------------------------------------------
// The round clock

TEST_F(BattleProfileTest, ASixtySecondRoundRunsItsFramesEventsAndCountSounds)
{
    // -1 asks for no particular length, so the 60 seconds come from the setting the fixture wrote.
    StartClock(-1);
    ASSERT_EQ(m_Profile.m_RoundTimeCount, 60 * kSecond);
    ASSERT_FALSE(m_Profile.m_FlgRoundTimeInfinite);
    Frame();
    EXPECT_EQ(m_Profile.GetRoundTime(), 59) << "whole seconds are truncated";
    // The frame above has already taken the first step, so counting starts at 1. The bound of 5000
    // ends the loop if the clock gets stuck.
    int frames = 1;
    while (m_Profile.m_RoundTimeCount > 0 && frames < 5000) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 3601);
    EXPECT_TRUE(m_Profile.IsRoundTimeOver());
    const std::vector<std::string> names = UiNames();
    // One event goes out per change of the whole second. The first frame turns 60 into 59 and the
    // last change reaches 0, which makes 60 values.
    EXPECT_EQ(names.size(), 60u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "eventAdvanceTime"), 60);
    // Only ten of the sixty changes carry the sound. Calls(10, ...) builds ten equal strings, so a
    // different environment call during the round would fail this as well.
    EXPECT_EQ(m_Environment.TakeCalls(), Calls(10, "PostSound se_battle_time_count"));

    // A run-out clock stays at 0 and tells nothing more.
    Frame();
    EXPECT_EQ(m_Profile.m_RoundTimeCount, 0);
    EXPECT_EQ(UiNames().size(), 60u);
}

TEST_F(BattleProfileTest, TheRoundLengthComesFromTrainingTheRoomOrTheSettings)
{
    struct Case {
        const char* m_Name;
        const char* m_Scene;     // a scene that exists, or null
        int m_RoomOption;        // -1: not online
        std::int32_t m_WinCount; // of the human side
        std::int32_t m_PreviousLimit;
        int m_Asked;
        std::int32_t m_Seconds;
    };
    // The rows fix which source wins. A training or tutorial scene overrides the asked 30 and
    // gives 7 * 60 = 420. A room option beats the asked time (30 becomes 75), and the asked time
    // beats the setting (45 against 60). After a win in training the previous limit is kept but
    // raised to at least 180: 100 becomes 180, 300 stays 300.
    const Case cases[] = {
        {"settings", nullptr, -1, 0, 0, -1, 60},
        {"script", nullptr, -1, 0, 0, 45, 45},
        {"room option 2", nullptr, 2, 0, 0, 30, 75},
        {"room option 1", nullptr, 1, 0, 0, -1, 60},
        {"room option 0", nullptr, 0, 0, 0, -1, 45},
        {"room option 3", nullptr, 3, 0, 0, -1, 99},
        {"training limit 7", "training_scene", -1, 0, 0, 30, 420},
        {"tutorial", "tutorial_infomation_scene", -1, 0, 0, 30, 420},
        {"training after a win", "training_scene", -1, 1, 100, -1, 180},
        {"long training after a win", "training_scene", -1, 1, 300, -1, 300},
    };
    for (const Case& entry : cases) {
        m_Environment.m_Scenes.clear();
        if (entry.m_Scene) m_Environment.m_Scenes.insert(entry.m_Scene);
        // A row with a room option gets two members and a running game. A row without one goes
        // back to an empty room, because the online fake is shared by all rows.
        m_Online.m_RoomMemberCount = entry.m_RoomOption >= 0 ? 2 : 0;
        m_Online.m_FlgInGame = entry.m_RoomOption >= 0;
        m_Online.m_RoomOption.m_RoundTime = entry.m_RoomOption;
        m_Profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
        m_Profile.m_PlayerState[0].win_count = entry.m_WinCount;
        m_Profile.m_TrainingTimeLimit = entry.m_PreviousLimit;
        // These start values differ from the expected ones, so the checks below show that
        // ResetRoundTime itself stops the countdown and clears both frame marks.
        m_Profile.m_RoundBeginFrame = m_Profile.m_RoundEndFrame = 5;
        m_Profile.m_FlgRoundTimeCountDown = true;
        m_Profile.ResetRoundTime(entry.m_Asked);
        EXPECT_EQ(m_Profile.m_RoundTimeCount, entry.m_Seconds * kSecond) << entry.m_Name;
        EXPECT_EQ(m_Profile.m_RoundTimeStart, entry.m_Seconds * kSecond) << entry.m_Name;
        EXPECT_FALSE(m_Profile.m_FlgRoundTimeCountDown) << entry.m_Name;
        EXPECT_EQ(m_Profile.m_RoundBeginFrame, -1) << entry.m_Name;
        EXPECT_EQ(m_Profile.m_RoundEndFrame, -1) << entry.m_Name;
    }
}

TEST_F(BattleProfileTest, TrainingShowsNinetyNineDownToZeroOverTheSession)
{
    m_Environment.m_Scenes.insert("training_scene");
    m_Profile.ResetRoundTime(-1);
    EXPECT_EQ(m_Profile.m_TrainingTimeLimit, 420);
    EXPECT_EQ(m_Profile.GetRoundTime(), 99);
    m_Profile.m_RoundTimeCount = 210 * kSecond;
    // Training shows the remaining share of the session scaled to 99, not seconds: 99 * 210 / 420
    // = 49.5, truncated to 49.
    EXPECT_EQ(m_Profile.GetRoundTime(), 49);
    // A count below 0 is written directly to show that the display stops at 0.
    m_Profile.m_RoundTimeCount = -kSecond;
    EXPECT_EQ(m_Profile.GetRoundTime(), 0);
    // A limit of 0 has no session to divide: it shows 0.
    OwnerSetting::GetInstance().SetTrainingLimit(0);
    m_Profile.ResetRoundTime(-1);
    m_Profile.m_RoundTimeCount = 30 * kSecond;
    EXPECT_EQ(m_Profile.GetRoundTime(), 0);
}

TEST_F(BattleProfileTest, ARoundTimeOfZeroStopsTheClockOnlyWhereTheModeAllows)
{
    struct Case {
        int m_Mode;
        std::uint32_t m_BattleRoundTime;
        const char* m_Scene;
        bool m_Watching;
        bool m_Infinite;
    };
    // With a setting of 0, mode 4 gets an endless clock, but modes 13, 14 and 9 do not, nor does
    // mode 4 while a game is being watched. The training scene is endless even with 60 seconds
    // set.
    const Case cases[] = {
        {4, 0, nullptr, false, true},   {13, 0, nullptr, false, false}, {14, 0, nullptr, false, false},
        {9, 0, nullptr, false, false},  {4, 0, nullptr, true, false},   {4, 60, nullptr, false, false},
        {4, 60, "training_scene", false, true},
    };
    for (const Case& entry : cases) {
        m_Environment.m_SceneMode = entry.m_Mode;
        m_Environment.m_Scenes.clear();
        if (entry.m_Scene) m_Environment.m_Scenes.insert(entry.m_Scene);
        m_Online.m_FlgWatchGameStart = entry.m_Watching;
        OwnerSetting::GetInstance().SetBattleRoundTime(entry.m_BattleRoundTime);
        m_Profile.ResetRoundTime(-1);
        EXPECT_EQ(m_Profile.m_FlgRoundTimeInfinite, entry.m_Infinite) << entry.m_Mode << " " << entry.m_BattleRoundTime;
    }
    // An arcade round of 0 seconds with the clock "running" never ends.
    m_Environment.m_SceneMode = 4;
    m_Online.m_FlgWatchGameStart = false;
    m_Environment.m_Scenes.clear();
    OwnerSetting::GetInstance().SetBattleRoundTime(0);
    StartClock(-1);
    Frame();
    // The count is 0 here, so IsRoundTimeOver has to respect the infinite flag and not look at the
    // count alone.
    EXPECT_FALSE(m_Profile.IsRoundTimeOver());
    // Time attack with 0 seconds is over at once.
    m_Environment.m_SceneMode = 13;
    // Only the mode differs from the case above. The infinite flag is now off, and a count of 0 is
    // over before a frame has run.
    StartClock(-1);
    EXPECT_TRUE(m_Profile.IsRoundTimeOver());
}

TEST_F(BattleProfileTest, TheClockNotesTheSyncFramesOnlyInASynchronisedRoom)
{
    m_Online.m_SyncFrame = 40;
    // Outside a synchronised game the begin mark stays at -1, although the fake already offers 40
    // as its sync frame.
    m_Profile.RoundTimeCountDown(true);
    EXPECT_EQ(m_Profile.m_RoundBeginFrame, -1);
    m_Online.EnterSyncedGame();
    // Both calls answer with the countdown state just asked for. Switching on notes the begin
    // frame and switching off notes the end frame, so the 40 is still there after the second call.
    EXPECT_TRUE(m_Profile.RoundTimeCountDown(true));
    EXPECT_EQ(m_Profile.m_RoundBeginFrame, 40);
    m_Online.m_SyncFrame = 90;
    EXPECT_FALSE(m_Profile.RoundTimeCountDown(false));
    EXPECT_EQ(m_Profile.m_RoundEndFrame, 90);
    EXPECT_EQ(m_Profile.m_RoundBeginFrame, 40);
}

TEST_F(BattleProfileTest, FramesThatMustNotCountLeaveTheClock)
{
    struct Case {
        const char* m_Name;
        bool m_Paused;
        bool m_WeakPause;
        bool m_Cheat;
        bool m_SyncWait;
        bool m_OnlineDead;
        bool m_Reads; // the sides' readers still step
    };
    // Only the full pause also stops the sides' readers. In the other rows input is still sampled
    // while the clock is held, so a change that returns early for all of them would break the
    // m_Reads column.
    const Case cases[] = {
        {"paused", true, false, false, false, false, false},
        {"weak pause", false, true, false, false, false, true},
        {"stop cheat", false, false, true, false, false, true},
        {"sync wait", false, false, false, true, false, true},
        {"a fighter dead online", false, false, false, false, true, true},
    };
    const std::uint32_t raw = InputRootConstants::kBindingRawBits[4];
    const std::uint32_t action = ActionOf(0, raw);
    for (const Case& entry : cases) {
        ResetPause();
        // Binding again while the buttons are up makes the reader start from a released state. An
        // action left from an earlier row could otherwise hide a reader that did not step.
        m_Profile.SetPlayerInputOperation(0, 0);
        StartClock(30);
        GamePause::GetInstance().m_FlgPauseReply = entry.m_Paused;
        GamePause::GetInstance().m_FlgWeakPauseReply = entry.m_WeakPause;
        CheatSwitches::GetInstance().m_Flags1 = entry.m_Cheat ? CheatSwitches::kStopRoundTime : 0;
        // A dead fighter holds the clock in a synchronised game but not offline, so that row has
        // to enter one too.
        if (entry.m_SyncWait || entry.m_OnlineDead) m_Online.EnterSyncedGame();
        m_Online.m_FlgSyncWaitFrame = entry.m_SyncWait;
        m_Environment.m_Dead[1] = entry.m_OnlineDead;
        m_Node->SetButtons(0, raw);
        m_Node->Update();
        Frame();
        EXPECT_EQ(m_Profile.m_RoundTimeCount, 30 * kSecond) << entry.m_Name;
        EXPECT_EQ(m_Profile.m_PlayerState[0].game_operation.m_ThisFrameOp, entry.m_Reads ? action : 0u)
            << entry.m_Name;
        m_Node->SetButtons(0, 0);
        m_Node->Update();
        // This undoes EnterSyncedGame by hand, since the fake lives for the whole test and the
        // next row has to begin offline.
        m_Online.m_RoomMemberCount = 0;
        m_Online.m_FlgInGame = m_Online.m_FlgGameSyncRunning = m_Online.m_FlgSyncWaitFrame = false;
        m_Environment.m_Dead = {};
        CheatSwitches::GetInstance().m_Flags1 = 0;
    }
    // A fighter dead offline does not stop the clock.
    ResetPause();
    m_Environment.m_Dead[1] = true;
    Frame();
    // No row counted, so the clock still held the full 30 seconds of the last one, and exactly one
    // step is missing now.
    EXPECT_EQ(m_Profile.m_RoundTimeCount, 30 * kSecond - m_Profile.m_RoundTimeStep);
}

TEST_F(BattleProfileTest, AnExtraFrameCountsButTellsOnlyWhileAReplayShowsTheTime)
{
    StartClock(12);
    // Starting exactly on 10 seconds lets a single step cross to 9, where an event and a sound are
    // due. The empty lists below therefore mean that they were held back, not that there was
    // nothing to tell.
    m_Profile.m_RoundTimeCount = 10 * kSecond;
    ExtraFrame();
    EXPECT_EQ(m_Profile.m_RoundTimeCount, 10 * kSecond - 1092);
    EXPECT_TRUE(UiNames().empty());
    EXPECT_TRUE(m_Environment.TakeCalls().empty());

    m_Environment.m_Scenes.insert("replay_battle_info_scene");
    // The same crossing is repeated with only the replay scene added, so the event and the sound
    // are due to that scene.
    m_Profile.m_RoundTimeCount = 10 * kSecond;
    ExtraFrame();
    EXPECT_THAT(UiNames(), ElementsAre("eventAdvanceTime"));
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("PostSound se_battle_time_count"));
}

// ---------------------------------------------------------------------------
// Round state

TEST_F(BattleProfileTest, TheRoundIsInPlayUntilAFighterDiesTheTimeRunsOutOrThePortEndsIt)
{
    StartClock(10);
    EXPECT_TRUE(m_Profile.IsRoundInPlay());
    // The dead fighter and the port's signal are each raised alone and lowered again, so a false
    // answer can be traced to one cause.
    m_Environment.m_Dead[0] = true;
    EXPECT_TRUE(m_Profile.IsAnyFighterDead());
    EXPECT_FALSE(m_Profile.IsRoundInPlay());
    m_Environment.m_Dead[0] = false;
    m_Environment.m_FlgPortRoundOver = true;
    EXPECT_FALSE(m_Profile.IsRoundInPlay());
    m_Environment.m_FlgPortRoundOver = false;
    m_Profile.m_RoundTimeCount = 0;
    EXPECT_FALSE(m_Profile.IsRoundInPlay());
    // The time is never over on a frame the synchroniser waits.
    m_Online.EnterSyncedGame();
    // The count is still 0 from the step above, so it is the waiting frame alone that keeps the
    // time from being over.
    m_Online.m_FlgSyncWaitFrame = true;
    EXPECT_FALSE(m_Profile.IsRoundTimeOver());
}

TEST_F(BattleProfileTest, ArcadeClearRanksCountStrictlyAboveEachStep)
{
    // In these rows the rank is 1 plus the number of steps of 100000 that the sum exceeds: 100000
    // is still rank 1, 100001 is rank 2 and 400001 is rank 5.
    const std::pair<std::int32_t, int> cases[] = {
        {0, 1}, {100000, 1}, {100001, 2}, {200000, 2}, {200001, 3}, {300001, 4}, {400000, 4}, {400001, 5},
    };
    BattleProfile::PlayerState& state = m_Profile.m_PlayerState[1];
    for (const auto& [sum, rank] : cases) {
        // Four scores take a fifth of the sum, rounded down, and the last takes the rest, so
        // nothing is lost: 100001 becomes four times 20000 plus 20001. Leaving one score out of
        // the rank would fail the rows just above a step.
        state.health_bonus = sum / 5;
        state.time_bonus = sum / 5;
        state.perfect_bonus = sum / 5;
        state.chain_bonus = sum / 5;
        state.max_combo_score = sum - 4 * (sum / 5);
        EXPECT_EQ(m_Profile.GetArcadeClearRank(1), rank) << sum;
    }
}

TEST_F(BattleProfileTest, TheWinnerFollowsDoubleKOsSingleWinsAndTheLastMembers)
{
    struct Case {
        const char* m_Name;
        int m_Active0;
        int m_Active1;
        bool m_Side0Playing;
        std::int32_t m_Wins0;
        std::int32_t m_Wins1;
        int m_Winner;
    };
    // In the double KO rows side 1 wins if side 0 is playing, and side 0 wins if it is not. With
    // members active on both sides the single wins decide, and side 0 needs strictly more, so 1:1
    // goes to side 1. If only one side has a member left, that side wins.
    const Case cases[] = {
        {"double KO, side 0 plays", 0, 0, true, 0, 0, 1},
        {"double KO, side 0 does not play", 0, 0, false, 3, 0, 0},
        {"single wins 1:1", 1, 1, true, 1, 1, 1},
        {"single wins 2:1", 1, 1, true, 2, 1, 0},
        {"single wins 0:1", 1, 1, true, 0, 1, 1},
        {"side 1 has a member left", 0, 1, true, 0, 0, 1},
        {"side 1 has none left", 1, 0, true, 0, 0, 0},
    };
    for (const Case& entry : cases) {
        for (int side = 0; side < 2; ++side) {
            TeamProfile& team = m_Profile.m_PlayerState[side].team;
            team.m_MemberCount = 3;
            // Active members are the members less the retired ones, so the wanted number is set
            // through the retired count: 1 active of 3 means 2 retired.
            team.m_RetiredMemberCount = 3u - static_cast<std::uint32_t>(side == 0 ? entry.m_Active0 : entry.m_Active1);
        }
        m_Profile.m_PlayerState[0].game_state =
            entry.m_Side0Playing ? BattleProfile::kGameStatePlaying : BattleProfile::kGameStateReady;
        m_Profile.m_PlayerState[0].single_battle_win_count = entry.m_Wins0;
        m_Profile.m_PlayerState[1].single_battle_win_count = entry.m_Wins1;
        EXPECT_EQ(m_Profile.GetWinnerSide(), entry.m_Winner) << entry.m_Name;
    }
}

// ---------------------------------------------------------------------------
// Game states

TEST_F(BattleProfileTest, GameStateTransitionsDoTheirBookKeeping)
{
    struct Case {
        const char* m_Name;
        int m_Side;
        int m_Old;
        int m_OtherState;
        int m_New;
        bool m_SystemMenu;
        int m_Result;
        Calls m_Calls;
    };
    const int ready = BattleProfile::kGameStateReady;
    const int playing = BattleProfile::kGameStatePlaying;
    const int cont = BattleProfile::kGameStateContinue;
    const int over = BattleProfile::kGameStateGameOver;
    const int entry = BattleProfile::kGameStateNameEntry;
    // The time numbers carry the side: leaving play ends 11, 13 and 0 for side 0, but 12, 14 and 1
    // for side 1. Time 2 is shared, so it starts or ends only when the other side is not playing.
    // In the system menu, going from playing to ready changes the state without any calls.
    const Case cases[] = {
        {"ready from playing", 0, playing, ready, ready, false, ready,
         {"EndTime 11", "EndTime 13", "CloseLogStamp 0 2", "CloseLogStamp 0 3", "EndTime 0", "EndPlayLog 0",
          "EndTime 2"}},
        {"ready from game over, other playing", 1, over, playing, ready, false, ready,
         {"EndTime 12", "EndTime 14", "CloseLogStamp 1 2", "CloseLogStamp 1 3", "EndTime 1", "EndPlayLog 1"}},
        {"ready from playing in the system menu", 0, playing, ready, ready, true, ready, {}},
        {"ready from continue", 0, cont, ready, ready, false, ready, {}},
        {"playing from ready", 1, ready, ready, playing, false, playing,
         {"StartTime 1", "StartPlayLog 1", "StartTime 2"}},
        {"playing from ready, other playing", 1, ready, playing, playing, false, playing,
         {"StartTime 1", "StartPlayLog 1"}},
        {"playing from continue", 0, cont, ready, playing, false, playing,
         {"CancelTime 11", "CancelTime 13", "EndTime 0", "StartTime 0", "EndPlayLog 0", "StartPlayLog 0"}},
        {"playing from game over", 0, over, ready, playing, false, over, {}},
        {"playing from name entry", 0, entry, ready, playing, false, entry, {}},
        {"game over from continue", 0, cont, ready, over, false, over, {"SetFighterInput 0 -99"}},
        {"game over from ready", 0, ready, ready, over, false, ready, {}},
        {"name entry from anything", 0, ready, ready, entry, false, entry, {}},
        {"an unknown state is stored", 0, playing, ready, 17, false, 17, {}},
    };
    for (const Case& c : cases) {
        m_Profile.m_PlayerState[c.m_Side].game_state = c.m_Old;
        m_Profile.m_PlayerState[1 - c.m_Side].game_state = c.m_OtherState;
        m_Environment.m_ScriptFlags.clear();
        if (c.m_SystemMenu) m_Environment.m_ScriptFlags.insert("IsSystemMenu");
        m_Environment.TakeCalls();
        m_Profile.SetGameState(c.m_Side, c.m_New);
        // The result has its own column because a change can be refused. Playing cannot follow
        // game over or name entry, and game over cannot follow ready; the old state then stays and
        // no call is made.
        EXPECT_EQ(m_Profile.m_PlayerState[c.m_Side].game_state, c.m_Result) << c.m_Name;
        EXPECT_EQ(m_Environment.TakeCalls(), c.m_Calls) << c.m_Name;
    }
    m_Profile.SetGameState(2, playing);
    m_Profile.SetGameState(-1, playing);
    EXPECT_TRUE(m_Environment.TakeCalls().empty());
}

TEST_F(BattleProfileTest, StartingToPlayClearsTheScoresAndNamesTheChallenger)
{
    BattleProfile::PlayerState& state = m_Profile.m_PlayerState[1];
    state.stage_score = state.total_score = state.battle_score = state.win_count = 5;
    state.health_bonus = state.chain_bonus = state.max_combo_score = state.coin_op_button_map = 5;
    state.lose_enemy_info1 = {1};
    state.lose_enemy_info2 = {2};
    m_Profile.SetGameState(1, BattleProfile::kGameStatePlaying);
    // All the fields held 5, so a single one left uncleared would show in its sum.
    EXPECT_EQ(state.stage_score + state.total_score + state.battle_score + state.win_count, 0);
    EXPECT_EQ(state.health_bonus + state.chain_bonus + state.max_combo_score + state.coin_op_button_map, 0);
    EXPECT_TRUE(state.lose_enemy_info1.empty());
    EXPECT_TRUE(state.lose_enemy_info2.empty());
    // This 0 and the one below have different reasons. Side 1 started alone, so the side opposite
    // it is named; then side 0 joins while side 1 plays and is named itself.
    EXPECT_EQ(m_Profile.m_ChallengerSide, 0) << "nobody else plays: the other side is the challenger";
    m_Profile.SetGameState(0, BattleProfile::kGameStatePlaying);
    EXPECT_EQ(m_Profile.m_ChallengerSide, 0) << "side 0 joined second";
}

// ---------------------------------------------------------------------------
// Match, stage and round set-up

TEST_F(BattleProfileTest, AnArcadeGameBindsTheInputsAndPreparesTheFirstStage)
{
    // Slot 1 exists but holds no Input. Side 1 therefore stays ready, its port reads -1, and the
    // environment is given -99 in place of a slot.
    m_Environment.m_UserInputs[1] = nullptr;
    m_Profile.m_ArcadeStage = 4;
    m_Profile.m_PlayerState[0].team.Append(3, 0, false);
    // The colours sit on a member that a count of 0 no longer covers, so they are checked apart
    // from the count. Resetting the count alone would leave them for the next fighter in that
    // place.
    m_Profile.m_PlayerState[0].team.m_Member[0].customize_colors = {9};
    m_Profile.m_PlayerState[1].single_battle_win_count = 2;
    m_Profile.m_PlayerState[1].flg_order_decided[2] = true;
    m_Profile.InitializeArcadeGame(0, 1);
    EXPECT_EQ(m_Profile.m_ArcadeStage, 1);
    EXPECT_EQ(m_Profile.m_Round, 1);
    EXPECT_EQ(m_Profile.m_PlayerState[0].game_state, BattleProfile::kGameStatePlaying);
    EXPECT_EQ(m_Profile.m_PlayerState[1].game_state, BattleProfile::kGameStateReady) << "no Input, no play";
    EXPECT_EQ(m_Profile.GetInputPort(0), 0);
    EXPECT_EQ(m_Profile.GetInputPort(1), -1);
    EXPECT_EQ(m_Profile.m_PlayerState[0].team.m_MemberCount, 0u);
    EXPECT_TRUE(m_Profile.m_PlayerState[0].team.m_Member[0].customize_colors.empty());
    EXPECT_EQ(m_Profile.m_PlayerState[1].single_battle_win_count, 0);
    EXPECT_FALSE(m_Profile.m_PlayerState[1].flg_order_decided[2]);
    // The order is part of the check: side 0 starts to play, gets its input and is prepared before
    // side 1 is handled. Time 2 starts with side 0 because nobody was playing yet.
    EXPECT_EQ(m_Environment.TakeCalls(),
              Calls({"StartTime 0", "StartPlayLog 0", "StartTime 2", "SetFighterInput 0 0", "PrepareFighterForStage 0 0",
                     "SetFighterInput 1 -99", "PrepareFighterForStage 1 0"}));
    EXPECT_EQ(m_Profile.m_RoundTimeCount, 60 * kSecond);
}

TEST_F(BattleProfileTest, ARoundSetsUpEachSideWithItsFrontMember)
{
    // A round number of 0 starts the stage at round 1, while another number, such as the 3 below,
    // is taken as it is.
    m_Profile.InitializeStage(false, true, 0);
    EXPECT_EQ(m_Profile.m_Round, 1);
    m_Profile.InitializeStage(false, true, 3);
    EXPECT_EQ(m_Profile.m_Round, 3);
    m_Environment.TakeCalls();

    TeamProfile& team = m_Profile.m_PlayerState[0].team;
    team.Append(8, 2, false);
    team.Append(9, 4, false);
    team.m_Member[1].color_is_alternative = true;
    // The retired count is also the index of the front member. With one of two retired that is
    // member 1, so 9, 4 and the alternative colour are expected and 8 does not appear.
    team.m_RetiredMemberCount = 1;
    m_Profile.InitializeRound(40);
    m_Profile.InitializeRound(40);
    // The last number is 1 in the first round and 0 when the same member goes on, which is why the
    // round is set up twice. Side 1 has no members and gets no preparation, yet the port round
    // starts both times.
    EXPECT_EQ(m_Environment.TakeCalls(), Calls({"PrepareFighterForRound 0 9 4 1 1", "StartPortRound",
                                                "PrepareFighterForRound 0 9 4 1 0", "StartPortRound"}));
    EXPECT_EQ(m_Profile.m_RoundTimeCount, 40 * kSecond);
}

// ---------------------------------------------------------------------------
// Online records and order confirmation

TEST_F(BattleProfileTest, AnOnlineBattleEndBooksTheFrontCharactersRecord)
{
    struct Case {
        bool m_Straight;
        bool m_Full;
        bool m_OtherDown;
        std::uint32_t m_Rank;
        bool m_Local;
        std::int64_t m_Point;
        // Entry 1 rises in all rows, entry 2 when the other side is down, entry 3 when health is
        // full as well, entry 4 at rank 4, and entry 5 at rank 5 or 10.
        std::array<std::uint32_t, 6> m_Counts;
        std::array<std::int32_t, 4> m_Stats; // perfect, straight, super finish, zenith finish
    };
    // The points fit a sum: 500 for a win, 1000 more with full health, 500 more at rank 4 and 1500
    // more at rank 5 or 10. The second row is 500 + 1000 + 500 = 2000, the fourth 500 + 1000 +
    // 1500 = 3000. A straight win adds no points. The perfect and finish statistics need a local
    // side, but the last row counts its straight win without one.
    const Case cases[] = {
        {false, false, false, 0, true, 0, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {true, true, true, 4, true, 2000, {0, 1, 1, 1, 1, 0}, {1, 1, 1, 0}},
        {false, false, true, 10, true, 2000, {0, 1, 1, 0, 0, 1}, {0, 0, 0, 1}},
        {false, true, true, 5, false, 3000, {0, 1, 1, 1, 0, 1}, {0, 0, 0, 0}},
        {true, false, true, 1, false, 500, {0, 1, 1, 0, 0, 0}, {0, 1, 0, 0}},
    };
    for (const Case& entry : cases) {
        // Rows must not share a record: entry 1 is expected to be 1 in all of them, so counts
        // carried over would fail from the second row on.
        m_Profile.TeamDisband(0);
        m_Profile.m_BattleSkillHitData = {};
        m_Profile.m_PlayerState[0].team.Append(11, 0, false);
        m_Profile.m_PlayerState[0].team.m_RetiredMemberCount = 0;
        m_Environment.m_HealthFull[0] = entry.m_Full;
        m_Environment.m_HealthBelowZero[1] = entry.m_OtherDown;
        m_Environment.m_LastDamagedCommandRank[1] = entry.m_Rank;
        m_Environment.m_Local[0] = entry.m_Local;
        m_Profile.UpdateOnlineAvatarFightCount(0, entry.m_Straight);
        const OnlinePlayAvatarPoint& record =
            m_Profile.m_PlayerState[0].online_avatar_point_register.at(TeamProfile::AvatarID(11));
        EXPECT_EQ(record.m_Point, entry.m_Point) << entry.m_Rank;
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(record.m_ActionCount[i], entry.m_Counts[i]) << entry.m_Rank << " " << i;
        const BattleProfile::BattleSkillHitData& stats = m_Profile.m_BattleSkillHitData;
        EXPECT_EQ(stats.perfect_win, entry.m_Stats[0]) << entry.m_Rank;
        EXPECT_EQ(stats.straight_win, entry.m_Stats[1]) << entry.m_Rank;
        EXPECT_EQ(stats.super_skill_finish, entry.m_Stats[2]) << entry.m_Rank;
        EXPECT_EQ(stats.zenith_finish, entry.m_Stats[3]) << entry.m_Rank;
    }
}

TEST_F(BattleProfileTest, ActionCountsStopAtTheCapAndIgnoreOtherIndexes)
{
    m_Profile.m_PlayerState[1].team.Append(2, 0, false);
    m_Profile.m_PlayerState[1].team.m_RetiredMemberCount = 0;
    OnlinePlayAvatarPoint& record = m_Profile.m_PlayerState[1].online_avatar_point_register[TeamProfile::AvatarID(2)];
    // One below the cap: the first increment reaches 99999999 and the second has to leave it
    // there.
    record.m_ActionCount[9] = 99999998;
    m_Profile.IncrementOnlineAvatarAction(1, 9);
    m_Profile.IncrementOnlineAvatarAction(1, 9);
    m_Profile.IncrementOnlineAvatarAction(1, 10);
    m_Profile.IncrementOnlineAvatarAction(1, -1);
    EXPECT_EQ(record.m_ActionCount[9], 99999999u);
    m_Profile.AddOnlineAvatarPoint(1, 700);
    EXPECT_EQ(record.m_Point, 700);
    // Every member retired: the record of id -1.
    m_Profile.m_PlayerState[1].team.m_RetiredMemberCount = 1;
    m_Profile.AddOnlineAvatarPoint(1, 5);
    EXPECT_EQ(m_Profile.m_PlayerState[1].online_avatar_point_register.at(TeamProfile::AvatarID(-1)).m_Point, 5);
}

// Online the answer comes from the simulated frame alone: the order's frame
// plus the settled window, whatever this side has confirmed by then, so
// every simulation of a frame answers alike on both sides.
TEST_F(BattleProfileTest, OrdersAreConfirmedASettledWindowAfterTheOrderFrame)
{
    m_Profile.m_PlayerState[1].team.m_MemberCount = 1;
    m_Profile.m_PlayerState[1].team.m_RetiredMemberCount = 1;
    // Outside a synchronised game only the members count. The single member of side 1 is retired,
    // so the answer is no; once it is active the answer is yes, without waiting for frames.
    EXPECT_FALSE(m_Profile.IsOrderConfirmed());
    m_Profile.m_PlayerState[1].team.m_RetiredMemberCount = 0;
    EXPECT_TRUE(m_Profile.IsOrderConfirmed());
    m_Online.EnterSyncedGame();
    m_Profile.m_OrderConfirmedFrame = 30;
    struct Case {
        std::int32_t m_Frame;
        std::int32_t m_Confirmed;
        bool m_Result;
    };
    // The second row is refused although its own frame is confirmed, and the third passes with a
    // confirmed frame of -1. The first frame that passes is 30 + kSyncSettledFrames itself.
    const Case cases[] = {{30, 30, false},
                          {30 + kSyncSettledFrames - 1, 30 + kSyncSettledFrames - 1, false},
                          {30 + kSyncSettledFrames, -1, true},
                          {30 + kSyncSettledFrames, 30, true},
                          {100, 99, true}};
    for (const Case& c : cases) {
        m_Online.m_SyncFrame = c.m_Frame;
        m_Online.m_ConfirmedFrame = c.m_Confirmed;
        EXPECT_EQ(m_Profile.IsOrderConfirmed(), c.m_Result) << c.m_Frame << " " << c.m_Confirmed;
    }
    // Before any order, from the window after frame 1.
    m_Profile.m_OrderConfirmedFrame = -1;
    m_Online.m_SyncFrame = kSyncSettledFrames;
    // The -1 does not enter the sum as it stands, or -1 + kSyncSettledFrames would already have
    // passed here. It acts like an order on frame 1.
    EXPECT_FALSE(m_Profile.IsOrderConfirmed());
    m_Online.m_SyncFrame = 1 + kSyncSettledFrames;
    EXPECT_TRUE(m_Profile.IsOrderConfirmed());
}

TEST_F(BattleProfileTest, TheRegisteredTeamComesFromThePeerOrTheOwner)
{
    OwnerSetting::OnlineTeamEntry own;
    own.m_AvatarID = 21;
    own.m_ColorVariation = 3;
    own.m_FlgAlternativeColor = true;
    OwnerSetting::GetInstance().SetOnlineTeamEntry(1, own);
    // The peer holds different values under the same index, so an answer shows which source it
    // came from.
    m_Online.SetPeerTeamEntry(1, {14, 6, false});

    m_Profile.SetPlayerInputOperation(0, 0);
    EXPECT_EQ(m_Profile.GetRegisteredTeamMember(0, 1), (OnlineTeamEntry{21, 3, true}));
    EXPECT_EQ(m_Profile.GetRegisteredTeamMember(0, 3), OnlineTeamEntry{});
    // The port changes on the Input that side 0 already holds, without a new binding, so the
    // source follows the port at the time of asking: 0 gives the owner's entry, -2 the peer's and
    // -4 the default one.
    m_Environment.m_UserInputs[0]->SetPort(-2);
    EXPECT_EQ(m_Profile.GetRegisteredTeamMember(0, 1), (OnlineTeamEntry{14, 6, false}));
    m_Environment.m_UserInputs[0]->SetPort(-4);
    EXPECT_EQ(m_Profile.GetRegisteredTeamMember(0, 1), OnlineTeamEntry{});
    // The fixture does not restore team entries, so this one is cleared here. A failed EXPECT does
    // not end the test, so the line is still reached.
    OwnerSetting::GetInstance().SetOnlineTeamEntry(1, OwnerSetting::OnlineTeamEntry{});
}

// ---------------------------------------------------------------------------
// The watch-game record

TEST_F(BattleProfileTest, TheWatchGameRecordSendsEachSynchronisedFrame)
{
    const std::uint32_t raw = InputRootConstants::kBindingRawBits[4];
    const std::uint32_t action = ActionOf(1, raw);
    // Only side 1 is bound, so side 0 is expected to send a 0 word below, not to be left out.
    m_Profile.SetPlayerInputOperation(1, 1);
    m_Node->SetButtons(1, raw);
    m_Node->Update();

    // Off: both counters fall back to 0.
    m_Profile.m_watchgame_FrameCount = 4;
    m_Profile.m_WatchGameFrame = 6;
    Frame();
    EXPECT_EQ(m_Profile.m_watchgame_FrameCount, 0u);
    EXPECT_EQ(m_Profile.m_WatchGameFrame, 0);

    // On, but not in a synchronised game: nothing is sent.
    m_Profile.m_FlgWatchGameInputRecord = true;
    Frame();
    EXPECT_TRUE(m_Online.m_PushedOperations.empty());

    m_Online.EnterSyncedGame();
    Frame();
    EXPECT_THAT(m_Online.m_PushedOperations, ElementsAre(std::pair<int, std::uint32_t>(0, 0u),
                                                         std::pair<int, std::uint32_t>(1, action)));
    // A count of 1 also shows that the earlier frame outside a synchronised game was not counted.
    EXPECT_EQ(m_Profile.m_watchgame_FrameCount, 1u);
    EXPECT_EQ(m_Profile.m_WatchGameFrame, 1);

    // A waiting frame sends nothing.
    m_Online.m_PushedOperations.clear();
    m_Online.m_FlgSyncWaitFrame = true;
    Frame();
    EXPECT_TRUE(m_Online.m_PushedOperations.empty());

    // A catch-up pass after the script moved the frame drops what the
    // watchers already have, then sends.
    m_Online.m_FlgSyncWaitFrame = false;
    m_Profile.m_WatchGameFrame = 4;
    ExtraFrame();
    // One frame has been sent and the script's frame says 4, so 4 - 1 = 3 operations are dropped
    // for each side.
    EXPECT_THAT(m_Online.m_DroppedOperations,
                ElementsAre(std::pair<int, int>(0, 3), std::pair<int, int>(1, 3)));
    EXPECT_EQ(m_Online.m_PushedOperations.size(), 2u);
    // Two frames were sent in all, so the waiting frame between them did not count. The frame
    // number falls back from 4 to the same 2.
    EXPECT_EQ(m_Profile.m_watchgame_FrameCount, 2u);
    EXPECT_EQ(m_Profile.m_WatchGameFrame, 2);
}

} // namespace
} // namespace application
