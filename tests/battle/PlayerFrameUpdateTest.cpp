/*
 * Drives the player port's two fighter controllers frame by frame and checks what a frame does to
 * their gauges, counters, combos, push-back, hit stop, knock-outs and accepted commands. A test
 * sets controller fields directly, calls Update, PostUpdate or OnCommandEvent, and then reads the
 * effects from the controller, the event pool of the side's body, the calls recorded by the fake
 * battle environment or the events a UI receiver heard. The port, the parameters and the switches
 * are process-wide, so the base fixture has to undo what a test did to them. The command tests
 * reuse that fixture, and the port tests swap its fake environment for the system's to run whole
 * frames on queued computer input.
 */
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/InputRoot.h"
#include "app/io/FileData.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"
#include "app/script/LuaState.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

// The port's pair state back to its start: no last attacker, no guard
// timer, the operation locked and nobody invincible.
void ResetPairState()
{
    PlayerPort& port = PlayerPort::GetInstance();
    port.m_LastAttackSide = 0;
    port.m_TrainingModeAIZenithGuardTimer = 0;
    port.SetOperationLock(true);
    port.m_FlgAvatarInvincible = false;
}

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using tarn_test::RecordingUiReceiver;

// The events of the fixture's table, numbered by their position.
enum Ev : int {
    // Lua lists count from 1, so the first event is 1 and not 0. The order here has to match the
    // order of names in kEventTable: an event inserted in one but not the other shifts each number
    // after it, and the tests would then compare against the wrong event.
    kIdle = 1,
    kLanding,
    kHit,
    kScreenEdgeHit,
    kGuardAction,
    kGuardActionEnd,
    kStrongAttackKO,
    kChipKO,
    kScoredKO,
    kNeutral,
    kNormalBS,
    kDash,
    kWalkForward,
    kWalkBack,
    kCrouchInOut,
    kModeActivated,
    kCancelModeActivated,
    kPunch,
};

constexpr const char* kEventTable = "event_table = { 'アイドル', '着地', 'ヒット', '画面端ヒット', 'ガードアクション', "
                                    "'ガードアクション終了', '強攻撃Ｋ．Ｏ', '削りＫ．Ｏ', 'Ｋ．Ｏした', 'ニュートラル', "
                                    "'通常ＢＳ', 'ダッシュ', '前進', '後退', '屈みＩＮＯＵＴ', 'モード発動', "
                                    "'キャンセルモード発動', 'パンチ' }";

// The smallest body the bank can build for these tests: one action, and one object type whose
// name, fighter, is the one the fixture passes to CreateObject.
constexpr const char* kBodyScript = R"(
actions = { { {4}, name = "stand", category = 1 } }
objects = { fighter = { states = { {} }, behaviors = { function(o) return 1 end } } }
)";

// What the AI module would answer, as the test sets it.
class FakeAIEnvironment final : public FighterAIEnvironment {
public:
    std::string GetTrainingModeOption(const char* option) override
    {
        // An option the test has not set answers with an empty string, so a test only fills in the
        // options its case depends on.
        auto found = m_Options.find(option);
        return found == m_Options.end() ? std::string() : found->second;
    }
    int GetKeyRecordMode() override { return m_KeyRecordMode; }
    bool IsSelectAction() override { return m_FlgSelectAction; }
    bool IsTrialDemo() override { return m_FlgTrialDemo; }
    bool IsTutorialMode() override { return m_FlgTutorial; }
    bool IsTrialSceneRunning() override { return m_FlgTrialScene; }
    // No script AI comes from here; the port tests hand theirs to the controller through
    // SetScriptAI instead.
    halde::HdRefCountablePtr<AI> CreateScriptAI(int) override { return nullptr; }

    std::map<std::string, std::string> m_Options;
    int m_KeyRecordMode = 0;
    bool m_FlgSelectAction = false;
    bool m_FlgTrialDemo = false;
    bool m_FlgTutorial = false;
    bool m_FlgTrialScene = false;
};

// The player port's two controllers with a body object each, the event
// table above, a scripted battle and AI, and the fighters' operation
// unlocked. Everything shared is put back afterwards.
class PlayerFrameUpdateTest : public ::testing::Test {
protected:
    PlayerFrameUpdateTest()
    {
        // Each test starts from default parameters and sets the ones it computes with, so its
        // expected numbers do not depend on loaded game data. The earlier values are already in
        // m_SavedParams, because members are initialised before this body runs.
        Params() = FighterParams{};
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        NamedEvent::Install(&m_Events);
        m_Events.Load(kEventTable);
        FighterAIEnvironment::Install(&m_AI);
        ResetPairState();
        PlayerPort::GetInstance().SetOperationLock(false);
        // The script is passed as raw bytes, and the length taken from std::string leaves out the
        // terminating zero.
        m_Bank->Load(FileData(std::vector<std::uint8_t>(kBodyScript, kBodyScript + std::string(kBodyScript).size())),
                     nullptr);
        for (int side : {0, 1}) {
            m_Bank->CreateObject(m_Lists[side], nullptr, "fighter", false);
            // Ties the controller to this side's body, so that events the controller posts land in
            // the pool TakeEvents reads.
            Player(side).GetBodyDelegate().SetProxy(Body(side).GetProxy());
            Reset(Player(side));
        }
        // Drops whatever the set-up itself made the environment record, so a test sees only the
        // calls its own steps cause.
        m_Environment.TakeCalls();
    }
    ~PlayerFrameUpdateTest() override
    {
        // The controllers outlive the test while the bodies go away with m_Lists. Each controller
        // therefore gets a fresh, unattached proxy, and this happens before Reset so that
        // resetting works without the old body.
        for (int side : {0, 1}) {
            Player(side).GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
            Reset(Player(side));
        }
        Params() = m_SavedParams;
        // The environment, the event table and the AI answers were installed by address and are
        // members of this fixture. They must be uninstalled here, before the members are
        // destroyed, or the singletons would keep dangling pointers.
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        NamedEvent::Install(nullptr);
        FighterAIEnvironment::Install(nullptr);
        ResetPairState();
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        CheatSwitches::GetInstance() = CheatSwitches{};
        GamePause::GetInstance().m_FlgWeakPauseReply = false;
    }

    static FighterParams& Params() { return FighterParams::GetInstance(); }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    // Relies on the constructor having put exactly one object into each side's list, which makes
    // the first one the body.
    AnimObj& Body(int side) const { return *m_Lists[static_cast<std::size_t>(side)]->GetFirst(); }

    // Puts a controller back between tests. The controllers belong to the port and survive from
    // one test to the next, so a field that neither these assignments nor SetAvatar and
    // InitializeRound cover keeps its value; a test that changes such a field has to restore it
    // itself, as the tutorial test does.
    static void Reset(PlayerController& player)
    {
        player.SetAvatar(0, 0, false);
        player.m_health = PlayerHealth{};
        player.m_ComboCount = PlayerComboCount{};
        player.m_CCPower = PlayerCCPower{};
        player.m_SkillPower = PlayerSkillPower{};
        player.m_FlgAI = false;
        player.m_AvatarDependModeLevel = 0;
        player.m_LastAcceptedCommandGroup = 0;
        player.m_FlgMaxSkillPower = false;
        player.m_FlgMaxCCPower = false;
        player.InitializeRound();
    }

    // The events the side's body holds, which are then dropped.
    std::vector<int> TakeEvents(int side)
    {
        // The pool is a set: an event posted twice in a frame shows up once, and events come out
        // in ascending number, not in the order they were posted. ElementsAre with several events
        // therefore has to list them by number, as with kIdle (1) before kNeutral (10).
        std::set<std::int32_t>& pool = Body(side).m_EventPool;
        std::vector<int> events(pool.begin(), pool.end());
        pool.clear();
        return events;
    }

    // Copied while the members are initialised, so it holds the values from before the constructor
    // body overwrites them.
    FighterParams m_SavedParams = FighterParams::GetInstance();
    tarn_test::FakeBattleEnvironment m_Environment;
    NamedEvent m_Events{LuaState::Create()};
    FakeAIEnvironment m_AI;
    // Declared before the lists so that it is destroyed after them, since members go in reverse
    // order.
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("fixture/body");
    std::array<halde::HdRefCountablePtr<AnimObjList>, 2> m_Lists;
};

// The boundary lies below zero: 0 health is still alive and -1 is dead. The invincibility flag
// sits on the port, so one fallen fighter protects both.
TEST_F(PlayerFrameUpdateTest, HealthZeroIsAliveAndBelowZeroMakesThePairInvincible)
{
    PlayerController& player = Player(0);
    player.m_health.m_health = 0;
    player.Update();
    EXPECT_FALSE(player.IsDead());
    EXPECT_FALSE(PlayerPort::GetInstance().m_FlgAvatarInvincible);

    player.m_health.m_health = -1;
    player.Update();
    EXPECT_TRUE(player.IsDead());
    EXPECT_TRUE(PlayerPort::GetInstance().m_FlgAvatarInvincible);
}

// In a synchronised battle (an online game, its replay, a watched one) a
// fighter is dead once a settled window of frames has passed with health
// below 0, whatever the confirmed frame says meanwhile: every simulation of
// a frame answers alike on both sides, and the replay and the watchers as
// the players did.
TEST_F(PlayerFrameUpdateTest, InASynchronisedBattleAFighterIsDeadASettledWindowAfterItFell)
{
    enum class Battle { kOnlineGame, kReplay, kWatched };
    for (const Battle battle : {Battle::kOnlineGame, Battle::kReplay, Battle::kWatched}) {
        SCOPED_TRACE(static_cast<int>(battle));
        tarn_test::FakeOnlineMatching online;
        if (battle == Battle::kOnlineGame) online.EnterSyncedGame();
        online.m_FlgWatchGameStart = battle == Battle::kWatched;
        CoinIndicator::GetInstance().SetSceneMode(battle == Battle::kReplay ? kSceneModeReplay : kSceneModeNone);
        // The confirmed frame begins past the frame of the fall (520 against 500) and later drops
        // to 0. The death follows the frame count in both situations, which shows that
        // confirmation plays no part in it.
        online.m_SyncFrame = 500;
        online.m_ConfirmedFrame = 520;
        PlayerController& player = Player(1);
        player.m_health.m_health = -1;
        player.Update();
        // Only the online game records the sync frame of the fall; a replay and a watched battle
        // keep -1 and still reach the same verdict through the count.
        EXPECT_EQ(player.m_FirstDeadFrame, battle == Battle::kOnlineGame ? 500 : -1) << "the sync frame it fell in";
        // Makes one count fewer than the window, leaving the fighter a single frame short of dead.
        // At that point the knock-out is due; the next count completes the window, turns IsDead
        // true and ends the due state.
        for (int frame = 1; frame < kSyncSettledFrames; ++frame) {
            player.CountDeadFrame();
            ASSERT_FALSE(player.IsDead()) << "frame " << frame << ": the confirmed fall does not decide it";
        }
        EXPECT_TRUE(player.IsKnockOutDue()) << "the next frame acts it out";
        online.m_ConfirmedFrame = 0;
        player.CountDeadFrame();
        EXPECT_TRUE(player.IsDead()) << "nor does an unconfirmed one";
        EXPECT_FALSE(player.IsKnockOutDue());
        player.CountDeadFrame();
        EXPECT_TRUE(player.IsDead());

        // Alive again (a rollback): the window starts over.
        player.m_health.m_health = 10;
        player.CountDeadFrame();
        player.Update();
        EXPECT_EQ(player.m_DeadFrameCount, 0u);
        EXPECT_EQ(player.m_FirstDeadFrame, -1);
        // A second fall does not inherit the finished window: the count went back to 0 while
        // health was 10, so the fighter is not dead at once.
        player.m_health.m_health = -1;
        EXPECT_FALSE(player.IsDead());
    }
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeNone);
}

TEST_F(PlayerFrameUpdateTest, AnEndingComboCreditsItsScoreToTheOpponent)
{
    Params().m_ScoreCombo = 100;
    // Expected calls are listed in order. At 100 points a hit, 3 hits give 300. A single hit sets
    // a score but adds none, and the added entries depend on both sides' game states: states 1 and
    // 1 add one, 1 and 3 add two, 3 and 1 add none.
    struct Case {
        std::uint32_t count;
        std::array<int, 2> states;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1, {1, 1}, {"SetScore 0 3 100"}},
        {3, {1, 1}, {"AddScore 0 0 300", "SetScore 0 3 300"}},
        {3, {1, 3}, {"AddScore 0 1 300", "AddScore 0 2 300", "SetScore 0 3 300"}},
        {3, {3, 1}, {"SetScore 0 3 300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " hits, states " << c.states[0] << " " << c.states[1]);
        m_Environment.m_GameStates = c.states;
        PlayerController& player = Player(1);
        player.m_ComboCount.m_Value = c.count;
        // A pending value equal to the count marks the combo as ended. Further down, a count of 4
        // with 3 pending is left alone, because the count has moved past the value that was
        // waiting to be cleared.
        player.m_ComboCountClearPending = c.count;
        player.Update();
        EXPECT_EQ(m_Environment.TakeCalls(), c.calls);
        EXPECT_EQ(player.m_ComboCount.m_Value, 0u);
        EXPECT_EQ(player.m_ComboCountClearPending, 0u);
        // The display stays for its vanish count, less this frame's.
        EXPECT_EQ(player.m_ComboCount.m_VanishCount, 29u);
        // Ends the display by hand; otherwise the next case would start with 29 vanish frames
        // still running.
        player.m_ComboCount.m_VanishCount = PlayerComboCount::kIdle;
    }
    // A combo still running is not ended.
    Player(1).m_ComboCount.m_Value = 4;
    Player(1).m_ComboCountClearPending = 3;
    Player(1).Update();
    EXPECT_EQ(Player(1).m_ComboCount.m_Value, 4u);
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());
}

TEST_F(PlayerFrameUpdateTest, ADroppedComboRestartsTheOpponentsTutorialStep)
{
    // The combo count of a side holds the hits that side takes, so the player whose tutorial step
    // restarts is the other one, who was landing them.
    PlayerController& opponent = Player(0);
    opponent.m_TutorialList.resize(3);
    for (bool tutorial : {false, true}) {
        SCOPED_TRACE(tutorial);
        m_AI.m_FlgTutorial = tutorial;
        opponent.m_TutorialMissionIndex = 2;
        opponent.m_TutorialEventTime = 40;
        Player(1).m_ComboCount.m_Value = 2;
        Player(1).m_ComboCountClearPending = 2;
        Player(1).Update();
        EXPECT_EQ(opponent.m_TutorialMissionIndex, tutorial ? 0 : 2);
        EXPECT_EQ(opponent.m_TutorialEventTime, tutorial ? 0 : 40);
    }
    // A finished tutorial (index past the list) is left alone.
    opponent.m_TutorialMissionIndex = 3;
    // The tutorial flag is still on from the loop's last pass, so the index staying at 3 is due to
    // it equalling the list's size and not to the tutorial being off.
    Player(1).m_ComboCount.m_Value = 2;
    Player(1).m_ComboCountClearPending = 2;
    Player(1).Update();
    EXPECT_EQ(opponent.m_TutorialMissionIndex, 3);
    // The list and its two counters are emptied by hand, since the fixture's Reset does not name
    // them and the controller lives on into the next test.
    opponent.m_TutorialList.clear();
    opponent.m_TutorialMissionIndex = 0;
    opponent.m_TutorialEventTime = 0;
}

// From 30, 29 updates stay silent and the thirtieth sends the event. The count then rests at
// kIdle, so 40 further updates do not send it again. The event names player 2 although side 0 is
// updated, because side 0's count is the combo its opponent made.
TEST_F(PlayerFrameUpdateTest, TheComboDisplayFinishesOnceOnItsThirtiethFrame)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(0);
    player.m_ComboCount.m_VanishCount = 30;
    for (int frame = 1; frame <= 29; ++frame) player.Update();
    EXPECT_THAT(receiver.GetNames(), IsEmpty());
    player.Update();
    EXPECT_THAT(receiver.GetNames(), ElementsAre("Player2ComboFinish"));
    for (int frame = 0; frame < 40; ++frame) player.Update();
    EXPECT_EQ(receiver.m_Events.size(), 1u);
    EXPECT_EQ(player.m_ComboCount.m_VanishCount, PlayerComboCount::kIdle);
}

TEST_F(PlayerFrameUpdateTest, PushBackPastTheEdgeHitsItAndMayReflectToTheAttacker)
{
    // Update only tests for the edge and leaves position and velocity alone; PostUpdate does the
    // moving. From 780 a push of 20 would reach 800, so the body stops at 789, and the velocity is
    // then multiplied by the parameter: 20 * 0.5 = 10.
    Params().m_HitbackParam = 0.5f;
    PlayerController& player = Player(0);
    Body(0).m_Position = halde::HdVector3(780.0f, 0.0f, 0.0f);
    player.m_HitbackVelocity = 20.0f;
    player.Update();
    EXPECT_THAT(TakeEvents(0), ElementsAre(kScreenEdgeHit));
    EXPECT_EQ(player.m_HitbackVelocity, 20.0f);
    player.PostUpdate();
    EXPECT_EQ(Body(0).m_Position.GetX(), 789.0f);
    EXPECT_EQ(player.m_HitbackVelocity, 10.0f);
    TakeEvents(0);

    // Within the edge nothing is hit.
    Body(0).m_Position = halde::HdVector3(700.0f, 0.0f, 0.0f);
    // The velocity is still the 10 left by the PostUpdate above, so the push aims at 710 and stays
    // clear of the edge.
    player.Update();
    EXPECT_THAT(TakeEvents(0), IsEmpty());

    // Reflecting: the larger reversed velocity goes to the attacker.
    Body(0).m_Position = halde::HdVector3(780.0f, 0.0f, 0.0f);
    player.m_HitbackVelocity = 20.0f;
    player.m_FlgHitbackDelayReflect = true;
    // The attacker already moves at 5, while the reflected push is -20. The greater magnitude
    // wins, so the attacker ends at -20 instead of a sum, and the reflected side gives up its own
    // velocity.
    Player(1).m_HitbackVelocity = 5.0f;
    player.Update();
    EXPECT_EQ(Player(1).m_HitbackVelocity, -20.0f);
    EXPECT_EQ(player.m_HitbackVelocity, 0.0f);
    EXPECT_FALSE(player.m_FlgHitbackDelayReflect);

    // A push-back that has not started yet does not test the edge.
    player.m_HitbackVelocity = -2000.0f;
    // A push of -2000 would leave the stage from anywhere, so the missing edge hit can only come
    // from the wait counter.
    player.m_HitBackWaitCounter = 1;
    TakeEvents(0);
    player.Update();
    EXPECT_THAT(TakeEvents(0), IsEmpty());
}

TEST_F(PlayerFrameUpdateTest, HitStopFreezesAfterItsDelayThenWidensTheNextSearch)
{
    PlayerController& player = Player(0);
    // The counter and its delay run down together. The first frame uses up the delay and one of
    // the 3 counts while the fighter still acts, so only the two frames after it are frozen.
    player.m_HitStopCounter = 3;
    player.m_HitStopDelay = 1;
    struct Frame {
        bool searched;
        std::int32_t freezeCount;
        std::uint32_t delay;
    };
    // Whether steps after the search ran shows in the joint being released.
    const Frame frames[] = {{true, 0, 0}, {false, 1, 0}, {false, 1, 0}};
    for (const Frame& f : frames) {
        // Set again before each frame as a marker: PostUpdate releases the joint only when it gets
        // past the command search, so a joint still held means the frame stopped early.
        player.m_JointParam.m_Category = PlayerController::JointParam::kHolder;
        Body(0).m_FreezeCount = 0;
        player.PostUpdate();
        EXPECT_EQ(player.m_JointParam.m_Category == PlayerController::JointParam::kNone, f.searched);
        EXPECT_EQ(Body(0).m_FreezeCount, f.freezeCount);
        EXPECT_EQ(player.m_DelayCommandTime, f.delay);
    }
    // The frame after: the search window widens by the 3 frames; the body
    // was frozen in the last scene step, so the widening stays.
    Body(0).m_FlgFreezeFrame = true;
    player.PostUpdate();
    EXPECT_EQ(player.m_JointParam.m_Category, PlayerController::JointParam::kNone);
    EXPECT_EQ(player.m_DelayCommandTime, 3u);
    EXPECT_EQ(player.m_HitStopFrameCount, 0u);
    // With the body no longer frozen the widening has served its purpose, and the next PostUpdate
    // takes the 3 frames back to 0.
    Body(0).m_FlgFreezeFrame = false;
    player.PostUpdate();
    EXPECT_EQ(player.m_DelayCommandTime, 0u);
}

TEST_F(PlayerFrameUpdateTest, AKnockedOutFighterPostsItsKnockOutEveryFrame)
{
    Params().m_ScoreCombo = 100;
    PlayerController& player = Player(1);
    player.m_health.m_health = -1;
    // The pending count is left at 0 and Update is not called, so it is the knock-out in
    // PostUpdate that ends the combo: 5 hits at 100 points give side 0 its 500.
    player.m_ComboCount.m_Value = 5;
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(1), UnorderedElementsAre(kStrongAttackKO, kGuardActionEnd));
    EXPECT_THAT(TakeEvents(0), ElementsAre(kScoredKO));
    EXPECT_EQ(m_Environment.TakeCalls(), (std::vector<std::string>{"AddScore 0 0 500", "SetScore 0 3 500"}));

    // This flag alone switches the posted event from the strong to the chip knock-out. The combo
    // was already credited by the first PostUpdate, so the second one records no score calls.
    player.m_FlgLastDamageIsGrinded = true;
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(1), UnorderedElementsAre(kChipKO, kGuardActionEnd));
    EXPECT_THAT(m_Environment.TakeCalls(), IsEmpty());
}

// The fixture unlocks the operation for the other tests; locking it again makes PostUpdate post
// idle and neutral. In the demonstration the human side gets neither, while a side flagged as AI
// still does, so the exception depends on who drives the fighter.
TEST_F(PlayerFrameUpdateTest, ALockedOperationIdlesTheFighterInsteadOfSearching)
{
    PlayerPort::GetInstance().SetOperationLock(true);
    Player(0).PostUpdate();
    EXPECT_THAT(TakeEvents(0), ElementsAre(kIdle, kNeutral));

    // A trial demonstration leaves the human fighter alone.
    CoinIndicator::GetInstance().SetSceneMode(12);
    m_AI.m_FlgTrialDemo = true;
    Player(0).PostUpdate();
    EXPECT_THAT(TakeEvents(0), IsEmpty());
    Player(1).m_FlgAI = true;
    Player(1).PostUpdate();
    EXPECT_THAT(TakeEvents(1), ElementsAre(kIdle, kNeutral));
}

TEST_F(PlayerFrameUpdateTest, GuardingNeedsAnAttackInRangeAndHoldingBack)
{
    PlayerController& player = Player(0);
    Player(1).m_PositionOnNewFrame = halde::HdVector3(100.0f, 0.0f, 0.0f);
    // The opponent on the right: back is left (0x10).
    player.m_FlgGuardRangeAttackDetected = true;
    player.m_AvatarOpHistory->Push(0x10);
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), ElementsAre(kGuardAction));
    // The detection lasts one frame: PostUpdate clears it, so it has to be raised again for each
    // case.
    EXPECT_FALSE(player.m_FlgGuardRangeAttackDetected);

    player.m_FlgGuardRangeAttackDetected = true;
    // A direction that is not back gives no guard, yet no guard end either while the attack is in
    // range. The end is posted by the following frame, when the detection is gone.
    player.m_AvatarOpHistory->Push(0x01);
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), IsEmpty());
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), ElementsAre(kGuardActionEnd));

    // The training dummy guards while the zenith guard timer runs.
    player.m_FlgAI = true;
    m_Environment.m_FlgTrainingScene = true;
    m_AI.m_Options["ACTION"] = "STAND";
    PlayerPort::GetInstance().m_TrainingModeAIZenithGuardTimer = 25;
    // The newest word was 0x01, so back has to be pushed again. No attack is detected here, which
    // leaves the timer as the reason for the guard.
    player.m_AvatarOpHistory->Push(0x10);
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), ElementsAre(kGuardAction));
    // Only the opponent's character changes, and that is enough to turn the guard into a guard
    // end.
    Player(1).SetAvatar(30, 0, false);
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), ElementsAre(kGuardActionEnd));
    // The dummy told to dash dashes every frame.
    m_AI.m_Options["ACTION"] = "DASH";
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), UnorderedElementsAre(kGuardActionEnd, kDash));
}

TEST_F(PlayerFrameUpdateTest, DeferredEventsArePostedWhenTheirFramesRunOut)
{
    PlayerController& player = Player(0);
    // Locking the operation makes the rest of the frame predictable: idle and neutral appear each
    // time, and anything more comes from the deferred set.
    PlayerPort::GetInstance().SetOperationLock(true);
    // Pairs an event with the frames it still waits. Landing at 0 goes out in the first PostUpdate
    // and punch at 1 in the second, after which the set is empty.
    player.m_DeferredAnimObjEventSet = {{kPunch, 1}, {kLanding, 0}};
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), UnorderedElementsAre(kIdle, kNeutral, kLanding));
    player.PostUpdate();
    EXPECT_THAT(TakeEvents(0), UnorderedElementsAre(kIdle, kNeutral, kPunch));
    EXPECT_TRUE(player.m_DeferredAnimObjEventSet.empty());
}

TEST_F(PlayerFrameUpdateTest, TheHudHearsOfChangedGaugesOnly)
{
    RecordingUiReceiver receiver;
    PlayerController& player = Player(1);
    // After the fixture's reset the shown values agree with the real ones, so this update sends
    // only the training score board, which goes out whether or not a gauge changed.
    player.Update();
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventTrainingScoreBoardSetScore"));

    receiver.m_Events.clear();
    player.m_health.m_health = 900;
    player.m_GuardHardiness.m_Value = 50.0f;
    player.m_SkillPower.m_Value = 40.0f;
    player.m_SkillPower.m_StockCount = 1;
    player.m_CCPower.m_Value = 25.0f;
    player.m_CCPower.m_FlgConsumeMode = true;
    player.m_CCPower.m_ConsumeSpeed = 5.0f;
    player.Update();
    using N = RecordingUiReceiver;
    ASSERT_THAT(receiver.GetNames(),
                ElementsAre("eventTrainingScoreBoardSetScore", "eventP2HpChanged", "eventP2GuardChanged",
                            "eventP2PowerGaugeAnimationChange", "eventP2CCmodeAnimationChange",
                            "eventP2CCGaugeAnimationChange"));
    EXPECT_THAT(receiver.m_Events[0].m_Args, ElementsAre(N::Number(5), N::Number(100)));
    // One stock plus 40 of 100 gives 1.4. The expected value goes through float first, because
    // 1.4f widened to double differs from the double 1.4 and an exact comparison would fail.
    EXPECT_THAT(receiver.m_Events[3].m_Args, ElementsAre(N::Number(static_cast<double>(1.4f))));
    EXPECT_THAT(receiver.m_Events[4].m_Args, ElementsAre(N::Bool(true)));
    // Consume mode drains before the gauge is reported: 25 - 5 = 20, shown as 0.2 of 100.
    EXPECT_THAT(receiver.m_Events[5].m_Args, ElementsAre(N::Number(static_cast<double>(0.2f)), N::Bool(false)));
    EXPECT_EQ(player.m_ShownHealth, 900);

    // Consume mode drains to 0 and ends.
    for (int i = 0; i < 4; ++i) player.Update();
    EXPECT_EQ(player.m_CCPower.m_Value, 0.0f);
    EXPECT_FALSE(player.m_CCPower.m_FlgConsumeMode);
}

// Unlike the training board, this one carries the side as its first argument, so both fighters
// report to the same event. Side 0 shows the stun value of 40 set here and side 1 its untouched
// 100.
TEST_F(PlayerFrameUpdateTest, ReplaysShowBothSidesStunOnTheirBoard)
{
    RecordingUiReceiver receiver;
    CoinIndicator::GetInstance().SetSceneMode(9);
    Player(0).m_StunHardiness.m_Value = 40.0f;
    Player(0).m_StunHardiness.m_RecoveryTimer = 5;
    Player(0).Update();
    Player(1).Update();
    using N = RecordingUiReceiver;
    ASSERT_THAT(receiver.GetNames(), ElementsAre("eventReplayScoreBoardSetScore", "eventReplayScoreBoardSetScore"));
    EXPECT_THAT(receiver.m_Events[0].m_Args, ElementsAre(N::Number(0), N::Number(5), N::Number(40)));
    EXPECT_THAT(receiver.m_Events[1].m_Args, ElementsAre(N::Number(1), N::Number(5), N::Number(100)));
}

TEST_F(PlayerFrameUpdateTest, KeptFullGaugesAreFilledEachFrame)
{
    PlayerController& player = Player(0);
    player.m_SkillPower.m_MaxStockCount = 2;
    player.m_FlgMaxSkillPower = true;
    player.m_FlgMaxCCPower = true;
    player.m_CCPower.m_MaxValue = 80.0f;
    player.m_TrainingSkillGauge = 30.0f;
    player.Update();
    EXPECT_EQ(player.m_SkillPower.m_StockCount, 2u);
    EXPECT_EQ(player.m_SkillPower.m_Value, 100.0f);
    // Keeping the gauge full leaves the separate training gauge value as it was.
    EXPECT_EQ(player.m_TrainingSkillGauge, 30.0f);
    EXPECT_EQ(player.m_CCPower.m_Value, 80.0f);

    // The cheat fills an empty skill gauge only.
    player.m_FlgMaxSkillPower = false;
    // The values are the gauge, the stocks and the most stocks allowed. A gauge of 10 counts as
    // not empty even with no stock, so the cheat leaves it; at 0 it fills the stocks up to 2.
    player.m_SkillPower = {10.0f, 0, 2};
    CheatSwitches::SetBits(CheatSwitches::GetInstance().m_Flags1, CheatSwitches::kMaxSkill, true);
    player.Update();
    EXPECT_EQ(player.m_SkillPower.m_Value, 10.0f);
    player.m_SkillPower.m_Value = 0.0f;
    player.Update();
    EXPECT_EQ(player.m_SkillPower.m_StockCount, 2u);
}

// Runs one update under a weak pause and one without. Paused, the throw invincibility stays at 2
// and the normal-command limit at 1, while the throw break count, the mode timer and the hit count
// keep running; the second update then lowers the invincibility to 1.
TEST_F(PlayerFrameUpdateTest, CountersRunDownAndTheModeEnds)
{
    PlayerController& player = Player(0);
    player.m_ThrowInvincible = 2;
    player.m_BreakThrowFrameCount_C = 1;
    player.m_AvatarDependModeLevel = 2;
    player.m_AvatarDependModeCountDownTimer = 1;
    player.m_OnlyNormalCommandFrameCount = 1;
    player.m_GetAttackHitFrameCount = 2;
    Body(0).m_CurrentActionAttackResult = 2;
    // Listens across both updates, so the check at the end also shows that each lid event was sent
    // only once.
    RecordingUiReceiver receiver;
    GamePause::GetInstance().m_FlgWeakPauseReply = true;
    player.Update();
    // The weak pause holds throw invincibility and the command lid.
    EXPECT_EQ(player.m_ThrowInvincible, 2u);
    EXPECT_EQ(player.m_OnlyNormalCommandFrameCount, 1u);
    EXPECT_EQ(player.m_BreakThrowFrameCount_C, 0u);
    EXPECT_EQ(player.m_AvatarDependModeLevel, 0u);
    EXPECT_THAT(TakeEvents(0), ElementsAre(kHit));
    GamePause::GetInstance().m_FlgWeakPauseReply = false;
    player.Update();
    EXPECT_EQ(player.m_ThrowInvincible, 1u);
    EXPECT_EQ(player.m_GetAttackHitFrameCount, 0u);
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP1PowerLidAnimationChange", "eventP1CCLidAnimationChange"));
}

// The command tests: a chain-ready body (category 3, no transition), an
// opponent alive, no gauge needs unless a case sets them.
class PlayerCommandEventTest : public PlayerFrameUpdateTest {
protected:
    PlayerCommandEventTest() { Body(0).m_ActionCategory = 3; }

    static CommandTable::Entry Command(int event, int rank = 0)
    {
        CommandTable::Entry entry;
        entry.m_Event = event;
        entry.m_CommandRank = rank;
        return entry;
    }
    // Treats any posted event as acceptance, even one other than the entry's own, so a test that
    // cares which event came out must read the pool itself. It also empties the pool first, which
    // removes events a condition may be looking for.
    bool Accepts(const CommandTable::Entry& entry)
    {
        TakeEvents(0);
        Player(0).OnCommandEvent(entry);
        const std::vector<int> events = TakeEvents(0);
        return !events.empty();
    }
};

// Ranks are not compared as plain numbers: after an accepted rank of 2, rank 7 is refused and 8 is
// taken. The CC gauge is set to 50 beforehand so that its own requirement cannot cause the
// refusal.
TEST_F(PlayerCommandEventTest, ChainedRanksMustRiseAboveTheLastAcceptedOne)
{
    PlayerController& player = Player(0);
    player.m_LastAcceptedCommandGroup = 4;
    player.m_LastAcceptedCommandRank = 2;
    player.m_CCPower.m_Value = 50.0f;
    CommandTable::Entry entry = Command(kPunch, 7);
    entry.m_SkillGroup = 4;
    EXPECT_FALSE(Accepts(entry));
    entry.m_CommandRank = 8;
    EXPECT_TRUE(Accepts(entry));
    // Another group or out of the chain: no rank limit.
    entry.m_CommandRank = 7;
    entry.m_SkillGroup = 5;
    EXPECT_TRUE(Accepts(entry));
    entry.m_SkillGroup = 4;
    Body(0).m_ActionCategory = 2;
    EXPECT_TRUE(Accepts(entry));
    // A chained rank of 6 or more needs 50 CC outside consume mode.
    Body(0).m_ActionCategory = 3;
    entry.m_CommandRank = 8;
    player.m_CCPower.m_Value = 49.0f;
    EXPECT_FALSE(Accepts(entry));
    // The entry and the gauge of 49 stay the same, so consume mode alone lifts the requirement.
    player.m_CCPower.m_FlgConsumeMode = true;
    EXPECT_TRUE(Accepts(entry));
}

TEST_F(PlayerCommandEventTest, SkillPowerNeedsCompareInFloat)
{
    PlayerController& player = Player(0);
    // One stock and 40 make 140, short of the 150 needed. Raising the gauge to 50 makes exactly
    // 150, which is enough.
    player.m_SkillPower = {40.0f, 1, 3};
    CommandTable::Entry entry = Command(kPunch);
    entry.m_NeedPower = 150;
    EXPECT_FALSE(Accepts(entry));
    player.m_SkillPower.m_Value = 50.0f;
    EXPECT_TRUE(Accepts(entry));
    player.m_SkillPower = {0.0f, 0, 3};
    // The gauge is empty here, so the command passes on the cheat alone. The cheat is switched off
    // again before the counter power check that follows.
    CheatSwitches::SetBits(CheatSwitches::GetInstance().m_Flags1, CheatSwitches::kMaxSkill, true);
    EXPECT_TRUE(Accepts(entry));
    CheatSwitches::SetBits(CheatSwitches::GetInstance().m_Flags1, CheatSwitches::kMaxSkill, false);
    entry.m_NeedPower = 0;
    entry.m_NeedCounterPower = 30;
    // Half a point short of 30 is refused; a comparison that rounded the gauge first would let it
    // through.
    player.m_CCPower.m_Value = 29.5f;
    EXPECT_FALSE(Accepts(entry));
}

TEST_F(PlayerCommandEventTest, ConditionsAndLimitsRefuseCommands)
{
    PlayerController& player = Player(0);
    CommandTable::Entry entry = Command(kPunch);
    entry.m_Condition = 1;
    EXPECT_FALSE(Accepts(entry));
    // Condition 1 looks for a landing event already in the pool. Accepts would clear it, so the
    // event is inserted and the command sent by hand, and both events remain afterwards.
    Body(0).m_EventPool.insert(kLanding);
    player.OnCommandEvent(entry);
    EXPECT_THAT(TakeEvents(0), UnorderedElementsAre(kLanding, kPunch));

    entry.m_Condition = 7;
    player.m_CameraFrameEndOver = -3.0f;
    EXPECT_FALSE(Accepts(entry));
    // The camera value stays at -3, so the flip alone turns the refusal into acceptance: condition
    // 7 reads that value relative to the side the body faces.
    Body(0).GetProxy()->SetFlip(true);
    EXPECT_TRUE(Accepts(entry));
    entry.m_Condition = 12;
    EXPECT_TRUE(Accepts(entry));

    // While only normal commands are taken.
    player.m_OnlyNormalCommandFrameCount = 5;
    // The limit refuses by rank and also by event: punch with rank 1 fails, mode activation fails
    // even at rank 0, and punch at rank 0 passes.
    EXPECT_FALSE(Accepts(Command(kPunch, 1)));
    EXPECT_FALSE(Accepts(Command(kModeActivated)));
    EXPECT_TRUE(Accepts(Command(kPunch)));
    player.m_OnlyNormalCommandFrameCount = 0;

    player.m_CCPower.m_FlgConsumeMode = true;
    EXPECT_FALSE(Accepts(Command(kCancelModeActivated)));
    player.m_CCPower.m_FlgConsumeMode = false;

    // Nothing against a knocked-out opponent.
    Player(1).m_health.m_health = -1;
    EXPECT_FALSE(Accepts(Command(kPunch)));
}

TEST_F(PlayerCommandEventTest, TheTrainingDummyDoesOnlyWhatItsOptionsAllow)
{
    PlayerController& player = Player(0);
    player.m_FlgAI = true;
    m_Environment.m_FlgTrainingScene = true;
    m_AI.m_Options["ACTION"] = "DASH";
    m_AI.m_Options["GUARD"] = "ALL_GUARD";
    EXPECT_FALSE(Accepts(Command(kNormalBS)));
    EXPECT_FALSE(Accepts(Command(kNeutral)));
    EXPECT_FALSE(Accepts(Command(kWalkForward)));
    EXPECT_TRUE(Accepts(Command(kDash)));
    m_AI.m_Options["ACTION"] = "B_STEP";
    EXPECT_TRUE(Accepts(Command(kNormalBS)));
    m_AI.m_FlgSelectAction = true;
    EXPECT_FALSE(Accepts(Command(kNeutral)));
    // Driven by the player or replaying keys it has no limits.
    m_AI.m_KeyRecordMode = 2;
    // Action selection is still on and refused this same command a moment ago, so it is the key
    // record mode that lifts the limits.
    EXPECT_TRUE(Accepts(Command(kNeutral)));
    m_AI.m_KeyRecordMode = 0;
    m_AI.m_Options["ACTION"] = "PLAYER";
    EXPECT_TRUE(Accepts(Command(kWalkForward)));

    // A computer fighter back-steps in no trial or tutorial.
    m_Environment.m_FlgTrainingScene = false;
    m_AI.m_FlgTrialScene = true;
    EXPECT_FALSE(Accepts(Command(kNormalBS)));
    // A trial demonstration keeps the human fighter from standing or crouching.
    player.m_FlgAI = false;
    m_AI.m_FlgTrialDemo = true;
    EXPECT_FALSE(Accepts(Command(kCrouchInOut)));
    // The trial scene flag that stopped the computer's back step is still set, which shows that
    // the ban applies to computer fighters only.
    EXPECT_TRUE(Accepts(Command(kNormalBS)));
}

// The command is accepted but another event takes its place: a dash becomes a walk forward and a
// normal back step a walk back. Only the replacement is posted, and other commands such as the
// punch pass unchanged.
TEST_F(PlayerCommandEventTest, CharacterTwentyFiveWalksInsteadOfDashing)
{
    PlayerController& player = Player(0);
    player.SetAvatar(25, 0, false);
    player.OnCommandEvent(Command(kDash));
    EXPECT_THAT(TakeEvents(0), ElementsAre(kWalkForward));
    player.OnCommandEvent(Command(kNormalBS));
    EXPECT_THAT(TakeEvents(0), ElementsAre(kWalkBack));
    player.OnCommandEvent(Command(kPunch));
    EXPECT_THAT(TakeEvents(0), ElementsAre(kPunch));
}

// Near death leaves 0, the lowest health that still counts as alive, while the kill goes to -1.
// Both cheats tell the HUD themselves, so the gauge events arrive without an Update.
TEST_F(PlayerFrameUpdateTest, CheatsKillOrLeaveOnePointBelowLife)
{
    RecordingUiReceiver receiver;
    Player(0).CheatKill();
    EXPECT_EQ(Player(0).m_health.m_health, -1);
    Player(1).CheatNearDeath();
    EXPECT_EQ(Player(1).m_health.m_health, 0);
    EXPECT_EQ(Player(1).m_ShownHealth, 0);
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventP1HpChanged", "eventP2HpChanged"));
}

TEST_F(PlayerFrameUpdateTest, TheOpponentSideFollowsPositionsUnlessTheBodyKeepsItsFacing)
{
    PlayerController& player = Player(0);
    player.m_PositionOnNewFrame = halde::HdVector3(50.0f, 0.0f, 0.0f);
    Player(1).m_PositionOnNewFrame = halde::HdVector3(-50.0f, 0.0f, 0.0f);
    player.m_FlipOnNewFrame = false;
    EXPECT_TRUE(player.IsOpponentOnLeft());
    Body(0).m_ActionCategory = 5;
    EXPECT_FALSE(player.IsOpponentOnLeft());
    Body(0).m_ActionCategory = 1;
    // Both fighters now stand at 50, so positions cannot decide and the flip taken at the new
    // frame does. In category 5 above, the same flip overruled positions that did differ.
    Player(1).m_PositionOnNewFrame = halde::HdVector3(50.0f, 0.0f, 0.0f);
    player.m_FlipOnNewFrame = true;
    EXPECT_TRUE(player.IsOpponentOnLeft());
}


// A computer player with a fixed list of words; 0 once they run out.
class QueuedAI final : public AI {
public:
    explicit QueuedAI(std::vector<std::uint32_t> words) : m_Words(std::move(words)) {}
    void PopInput() override
    {
        // Counts pops even after the words have run out, so the tests can tell how often the port
        // asked regardless of what it got. GetInput repeats the current word until the next pop.
        ++m_Pops;
        m_Current = m_Next < m_Words.size() ? m_Words[m_Next++] : 0;
    }
    std::uint32_t GetInput() const override { return m_Current; }

    std::vector<std::uint32_t> m_Words;
    std::size_t m_Next = 0;
    std::uint32_t m_Current = 0;
    int m_Pops = 0;
};

// The port's frame with the program's battle environment, which runs the
// fighters' own frame steps.
class PortFrameTest : public PlayerFrameUpdateTest {
protected:
    PortFrameTest()
    {
        // Replaces the fake that the base constructor installed. The base destructor installs the
        // system's environment anyway, so only the AI has to be undone here.
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        Player(1).m_FlgAI = true;
        Player(1).SetScriptAI(m_AIPlayer);
    }
    ~PortFrameTest() override { Player(1).SetScriptAI(nullptr); }

    static void Frame() { PlayerPort::GetInstance().OnInputFrame(InputRoot::GetInstance()); }
    static std::uint32_t NewestWord(int side) { return Player(side).m_AvatarOpHistory->GetWord(0); }

    halde::HdRefCountablePtr<QueuedAI> m_AIPlayer =
        halde::MakeRefCounted<QueuedAI>(std::vector<std::uint32_t>{0x01, 0x4040, 0x10000});
};

// Each counter belongs to a different step: the attack hit count drops in Update, the hit stop and
// its delay in PostUpdate, and the key step pops the computer's word. A change of exactly one in
// each shows that the steps ran once; the delay of 5 keeps the hit stop from freezing the frame.
TEST_F(PortFrameTest, AFrameRunsUpdateTheKeyStepAndPostUpdateOfBothFighters)
{
    Player(0).m_GetAttackHitFrameCount = 5;
    Player(0).m_HitStopCounter = 3;
    Player(0).m_HitStopDelay = 5;
    Frame();
    EXPECT_EQ(Player(0).m_GetAttackHitFrameCount, 4u);
    EXPECT_EQ(Player(0).m_HitStopCounter, 2u);
    EXPECT_EQ(Player(0).m_HitStopDelay, 4u);
    EXPECT_EQ(m_AIPlayer->m_Pops, 1);
}

TEST_F(PortFrameTest, AComputerSideTakesOneQueuedWordPerFrameAndIdlesWithoutADirection)
{
    Frame();
    EXPECT_EQ(NewestWord(1), 0x01u);
    EXPECT_THAT(TakeEvents(1), Not(Contains(kIdle)));
    Frame();
    EXPECT_EQ(NewestWord(1), 0x4040u);
    EXPECT_EQ(Player(1).m_AvatarOpHistory->GetWord(1), 0x01u);
    // Drops the second frame's events, so an idle found after the third frame must come from its
    // word, 0x10000.
    TakeEvents(1);
    Frame();
    EXPECT_EQ(NewestWord(1), 0x10000u);
    EXPECT_THAT(TakeEvents(1), Contains(kIdle));
    EXPECT_EQ(m_AIPlayer->m_Pops, 3);
    // The human side without a device takes nothing.
    EXPECT_EQ(NewestWord(0), 0u);
}

// The AI is popped on the paused frame too, but its word 0x4040 is not used: the history receives
// 0x01 again. The frame after the pause takes the third word, 0x10000, so a word popped during a
// pause is lost and not delayed.
TEST_F(PortFrameTest, AWeakPauseRepeatsTheLastWordWhileTheComputerPlayerMovesOn)
{
    Frame();
    GamePause::GetInstance().m_FlgWeakPauseReply = true;
    Frame();
    EXPECT_EQ(NewestWord(1), 0x01u);
    EXPECT_EQ(Player(1).m_PausedKeyFrames, 1u);
    EXPECT_EQ(m_AIPlayer->m_Pops, 2);
    GamePause::GetInstance().m_FlgWeakPauseReply = false;
    Frame();
    EXPECT_EQ(NewestWord(1), 0x10000u);
}

} // namespace
} // namespace application
