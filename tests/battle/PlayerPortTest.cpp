/*
 * Exercises PlayerPort, which steps the two fighters of a battle, against scripted surroundings.
 * Most tests set pause, online or joint state, run one input frame or one step after collision,
 * and then compare the ordered call log of the fake battle environment, the controllers' fields or
 * the events posted on the fighters' bodies. The first group covers the frame step, the second the
 * joints, bodies and projectile counts after collision, and the last the operation lock and the
 * handicaps given at round start. Pause flags, slow ticks, coin users, fighter parameters and
 * collision rates live in shared instances, so the fixtures set the ones they depend on before a
 * test and put several back after it.
 */
#include "app/battle/fighter/PlayerPort.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/collision/CollisionEngine.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/save/CoinIndicator.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Calls = std::vector<std::string>;
using Joint = PlayerController::JointParam;

// The numbers only have to differ from each other and from -1, which the table below gives for an
// unknown name.
constexpr int kJointReleased = 21;
constexpr int kVictimLockReleased = 22;
constexpr int kStageEdgeHit = 23;

// The three events the port posts, under numbers of their own.
class PortEventTable final : public AnimObjEventTable {
public:
    // The table installs itself for as long as it lives and takes itself out on destruction, so no
    // pointer to a dead table stays behind for the next test.
    PortEventTable() { Install(this); }
    ~PortEventTable() override { Install(nullptr); }
    int GetEventId(const char16_t* name) const override
    {
        // The three names mean, in order, that the joint came off, that the lock on the side being
        // hit came off, and that the stage edge was hit. They are matched as whole strings, so a
        // changed character would give -1 and the event tests would fail.
        const std::u16string text(name);
        if (text == u"ジョイントがはずれた") return kJointReleased;
        if (text == u"やられ側ロックはずれ") return kVictimLockReleased;
        if (text == u"ステージ端ヒット") return kStageEdgeHit;
        return -1;
    }
    std::string GetEventName(int) const override { return {}; }
    int GetIdleEvent() const override { return -1; }
    int GetActionEndEvent() const override { return -1; }
};

// The smallest bank that still yields a live object: one action and one object, named fighter,
// with a single empty state.
constexpr const char* kFighterBank = R"(
actions = { { {4}, name = "stand", category = 1 } }
objects = { fighter = { states = { {} } } }
)";

// Both instances changed here outlive a test, so the fixture calls this on the way in and on the
// way out.
void ResetPause()
{
    GamePause& pause = GamePause::GetInstance();
    pause.m_FlgPauseRequested = pause.m_FlgPauseReply = pause.m_FlgStepRequested = false;
    pause.m_FlgWeakPauseReply = pause.m_FlgTrainingPause = pause.m_FlgWeakPauseOffTrigger = false;
    pause.m_WeakPauseFrameCount = 0;
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    counter.m_RemainingFrames = 0;
    // A full kTickBit lets the next frame step the fighters. Tests that want a frame without a
    // whole tick put 0x8000 here instead.
    counter.m_Accumulator = AnimObj::AllInstanceSlowTickCounter::kTickBit;
    counter.m_Step = 0;
}

// A port of its own on an input root of its own, with a scripted battle
// environment and match layer; each fighter's main object is a live object
// of a one-action bank.
class PlayerPortTest : public ::testing::Test {
protected:
    // The reset comes first so that flags left from elsewhere cannot reach the port. Each side
    // then gets its own object from the bank, and its controller is pointed at that object's
    // proxy.
    PlayerPortTest()
    {
        ResetPause();
        m_Port.SetEnvironment(m_Environment);
        for (int side = 0; side < PlayerPort::kSideCount; ++side) {
            halde::HdRefCountablePtr<AnimObjList> list;
            m_Bank->CreateObject(list, m_Hook, "fighter", false);
            // The stored list is what keeps the fighter's object alive; the proxy given to the
            // controller does not. Resetting an entry of m_Lists is therefore how a test kills a
            // fighter.
            m_Lists.push_back(list);
            m_Port.GetPlayer(side).GetBodyDelegate().SetProxy(list->GetFirst()->GetProxy());
        }
    }
    ~PlayerPortTest() override { ResetPause(); }

    // Goes through the controller's proxy without a check for life, so it can also be used on a
    // body whose object has died, as long as a proxy is set.
    AnimObj::WeakProxy& Body(int side) { return *m_Port.GetPlayer(side).GetBodyDelegate().GetProxy(); }
    // Calls the hook directly and so leaves out the root's other hooks; tests about the order
    // between hooks step a root instead.
    void Frame() { m_Port.OnInputFrame(m_Root); }

    // The main Lua state with an empty mission table.
    void MakeMainState()
    {
        // m_Host holds the scripter for the rest of the test. Lua() needs it, so a test must call
        // this before its first chunk.
        m_Host = GameScripter::Create(Renderer::GetInstance(), GetSystemScripterEnvironment());
        ASSERT_EQ(Lua("TARN = { AIGameMissionResult = {} }"), "");
    }
    // Runs a chunk in the main state; its error, else its results joined.
    std::string Lua(const std::string& chunk)
    {
        lua_State* state = GameScripter::GetMainLuaState()->GetState();
        // Everything above this mark belongs to the chunk: its results on success, or the error
        // message on failure.
        const int top = lua_gettop(state);
        std::string text;
        if (luaL_dostring(state, chunk.c_str()) != 0) {
            text = lua_tostring(state, -1);
        } else {
            for (int k = top + 1; k <= lua_gettop(state); ++k) {
                if (k > top + 1) text += " ";
                // nil is tested first because lua_tostring gives a null pointer for it, which
                // cannot be appended to a string.
                text += lua_isnil(state, k) ? "nil" : lua_tostring(state, k);
            }
        }
        // Drops the results or the error, so repeated calls leave the main state's stack as they
        // found it.
        lua_settop(state, top);
        return text;
    }

    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    PlayerPort m_Port{m_Root};
    tarn_test::FakeBattleEnvironment m_Environment;
    // The port is not handed this object, yet the tests change what the port does just by setting
    // its fields.
    tarn_test::FakeOnlineMatching m_Online;
    PortEventTable m_Events;
    // Stands before the hook because the hook is built with it and must not outlive it.
    anim_test::Journal m_Journal;
    halde::HdRefCountablePtr<AnimObjHook> m_Hook = halde::MakeRefCounted<anim_test::RecordingHook>(m_Journal);
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = anim_test::MakeLoadedBank(kFighterBank);
    std::vector<halde::HdRefCountablePtr<AnimObjList>> m_Lists;
    halde::HdRefCountablePtr<GameScripter> m_Host;
};

// ---------------------------------------------------------------------------
// The frame step

// A hook built before the port, as the battle profile is.
class ProfileStandIn final : public InputHook {
public:
    ProfileStandIn(InputRoot& root, tarn_test::FakeBattleEnvironment& environment)
        : InputHook(root), m_Environment(&environment)
    {
    }
    // TakeCalls hands over the log and empties it, so m_SeenOnFrame holds exactly what the port
    // had done by the time this hook ran.
    void OnInputFrame(InputRoot&) override { m_SeenOnFrame = m_Environment->TakeCalls(); }
    void OnExtraFrame(InputRoot&) override { m_SeenOnFrame = m_Environment->TakeCalls(); }

    tarn_test::FakeBattleEnvironment* m_Environment;
    Calls m_SeenOnFrame;
};

TEST_F(PlayerPortTest, ThePortStepsBeforeTheProfileBuiltAheadOfIt)
{
    // A root of its own is needed because the fixture's port is already built on m_Root, and here
    // the other hook has to be built first.
    InputRoot root(m_Renderer, std::make_unique<tarn_test::FakeInputRoot>());
    ProfileStandIn profile(root, m_Environment);
    PlayerPort port(root);
    port.SetEnvironment(m_Environment);
    root.StepFrame();
    EXPECT_THAT(profile.m_SeenOnFrame, ::testing::Contains("UpdateCamera 0"));
    root.StepExtraFrame();
    // The last 1 marks the extra frame, so this entry cannot be a leftover of the normal frame
    // above.
    EXPECT_THAT(profile.m_SeenOnFrame, ::testing::Contains("StepFighterOperation 1 0 1"));
}

// Repeats the ordering check with the real BattleProfile. Its clock event serves as the probe:
// whatever the port has logged when the event arrives must have run before the clock.
TEST_F(PlayerPortTest, TheBattleProfileCountsItsClockAfterThePortStepped)
{
    tarn_test::FakeBattleProfileEnvironment profileEnvironment;
    InputRoot root(m_Renderer, std::make_unique<tarn_test::FakeInputRoot>());
    BattleProfile profile(root);
    PlayerPort port(root);
    port.SetEnvironment(m_Environment);
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        // This port has controllers of its own, so they are bound again to the fixture's live
        // objects.
        port.GetPlayer(side).GetBodyDelegate().SetProxy(m_Lists[static_cast<std::size_t>(side)]->GetFirst()->GetProxy());
    }
    profile.m_RoundTimeCount = 10 * BattleProfile::kOneSecond;
    profile.m_FlgRoundTimeCountDown = true;
    tarn_test::RecordingUiReceiver receiver;
    Calls seenByTheClock;
    // Runs inside StepFrame at the moment the clock reports, and takes the log as it stands then.
    receiver.m_OnEvent = [&] { seenByTheClock = m_Environment.TakeCalls(); };
    root.StepFrame();
    EXPECT_THAT(receiver.GetNames(), ElementsAre("eventAdvanceTime"));
    EXPECT_THAT(seenByTheClock, ::testing::Contains("PostUpdateFighter 1"));
    // One frame takes exactly one m_RoundTimeStep off the ten seconds, so the clock did not count
    // twice.
    EXPECT_EQ(profile.m_RoundTimeCount, 10 * BattleProfile::kOneSecond - profile.m_RoundTimeStep);
}

// A full frame makes eight calls. Each of the three fighter steps runs for side 0 and then for
// side 1 before the next step begins, so both fighters are at the same stage when the next one
// starts. StepFighterOperation logs the side, whether a game is being watched and whether the
// frame is an extra one: "1 0 1" is side 1, not watching, extra frame.
TEST_F(PlayerPortTest, AFrameStepsSideZeroFirstInEachStepThenTheCamera)
{
    struct Case {
        bool m_Extra;
        bool m_Watching;
        const char* m_Operation0;
        const char* m_Operation1;
    };
    const Case cases[] = {
        {false, false, "StepFighterOperation 0 0 0", "StepFighterOperation 1 0 0"},
        {true, false, "StepFighterOperation 0 0 1", "StepFighterOperation 1 0 1"},
        {false, true, "StepFighterOperation 0 1 0", "StepFighterOperation 1 1 0"},
        {true, true, "StepFighterOperation 0 1 1", "StepFighterOperation 1 1 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "extra " << c.m_Extra << " watching " << c.m_Watching);
        m_Online.m_FlgWatchGameStart = c.m_Watching;
        if (c.m_Extra) {
            m_Port.OnExtraFrame(m_Root);
        } else {
            m_Port.OnInputFrame(m_Root);
        }
        // ElementsAre compares the whole list in order, so an added, missing or swapped call
        // fails. Taking the log also empties it for the next case.
        EXPECT_THAT(m_Environment.TakeCalls(),
                    ElementsAre("ClearBossDrawn", "UpdateFighter 0", "UpdateFighter 1", c.m_Operation0,
                                c.m_Operation1, "PostUpdateFighter 0", "PostUpdateFighter 1", "UpdateCamera 0"));
    }
}

// The number after UpdateCamera tells the camera whether the frame is paused. A hard pause, a
// training pause and a wait for sync all cut the frame to two calls, but a spectator is not held
// by the sync wait.
TEST_F(PlayerPortTest, APausedFrameStillUpdatesTheCameraAndReadsNoPositions)
{
    struct Case {
        const char* m_Name;
        bool m_HardPause;
        bool m_TrainingPause;
        bool m_SyncWaiting;
        bool m_Watching;
        bool m_Paused;
    };
    const Case cases[] = {
        {"hard pause", true, false, false, false, true},
        {"training pause", false, true, false, false, true},
        {"sync wait", false, false, true, false, true},
        {"sync wait while spectating", false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        GamePause::GetInstance().m_FlgPauseReply = c.m_HardPause;
        GamePause::GetInstance().m_FlgTrainingPause = c.m_TrainingPause;
        // With the online sync running, the game is not held for want of it, so each case depends
        // only on the flags set around this line.
        m_Online.EnterSyncedGame();
        m_Online.m_FlgSyncWaitFrame = c.m_SyncWaiting;
        m_Online.m_FlgWatchGameStart = c.m_Watching;
        // The stored position and the body's real one differ on purpose: a paused frame must keep
        // (1, 2, 0), while a running one must replace it with x = -300.
        m_Port.GetPlayer(0).m_PositionOnNewFrame = {1.0f, 2.0f, 0.0f};
        Body(0).SetPosition({-300.0f, 0.0f, 0.0f});
        Frame();
        const Calls calls = m_Environment.TakeCalls();
        if (c.m_Paused) {
            EXPECT_THAT(calls, ElementsAre("ClearBossDrawn", "UpdateCamera 1"));
            EXPECT_EQ(m_Port.GetPositionOnNewFrame(0), halde::HdVector3(1.0f, 2.0f, 0.0f));
        } else {
            EXPECT_EQ(calls.back(), "UpdateCamera 0");
            EXPECT_EQ(m_Port.GetPositionOnNewFrame(0), halde::HdVector3(-300.0f, 0.0f, 0.0f));
        }
    }
}

TEST_F(PlayerPortTest, AFrameWithoutAWholeSlowTickStoresPositionsButAdvancesNothing)
{
    Body(0).SetPosition({-120.0f, 10.0f, 0.0f});
    Body(1).SetPosition({140.0f, 0.0f, 0.0f});
    Body(1).SetFlip(true);
    GamePause::GetInstance().m_FlgWeakPauseReply = true;
    // Too little for a whole tick, so under the weak pause the fighters do not step. The frame
    // still counts as running, which is why the camera gets 0 and not 1.
    AnimObj::AllInstanceSlowTickCounter::GetInstance().m_Accumulator = 0x8000;
    Frame();
    EXPECT_THAT(m_Environment.TakeCalls(), ElementsAre("ClearBossDrawn", "UpdateCamera 0"));
    EXPECT_EQ(m_Port.GetPositionOnNewFrame(0), halde::HdVector3(-120.0f, 10.0f, 0.0f));
    EXPECT_EQ(m_Port.GetPositionOnNewFrame(1), halde::HdVector3(140.0f, 0.0f, 0.0f));
    // The flips are stored together with the positions. Only side 1 was flipped, so a mix-up of
    // the sides would show here.
    EXPECT_FALSE(m_Port.GetPlayer(0).m_FlipOnNewFrame);
    EXPECT_TRUE(m_Port.GetPlayer(1).m_FlipOnNewFrame);
    // With a whole tick the same weak pause would have set the timer to 25.
    EXPECT_EQ(m_Port.m_TrainingModeAIZenithGuardTimer, 0) << "the guard timer waits for a whole tick";
}

// A fallen fighter's knock-out window counts the battle's frames, also a
// slow-motion frame without a fighter step (a slow motion may start from
// inputs the peer still corrects), but not a paused one.
TEST_F(PlayerPortTest, AFallenFightersWindowCountsEveryAdvancedFrameAndNoPausedOne)
{
    PlayerController& fallen = m_Port.GetPlayer(1);
    // Health below zero marks the fighter as fallen. The count then runs 1 on the partial tick, 2
    // on the whole tick, stays 2 in the pause and falls back to 0 once the health is 5.
    fallen.m_health.m_health = -1;
    auto& ticks = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    ticks.m_Accumulator = 0x8000;
    Frame();
    EXPECT_EQ(fallen.m_DeadFrameCount, 1u) << "a frame without a whole tick";
    // The whole tick is put back by hand so that the second frame does step the fighters; the
    // count must rise by one in either kind of frame.
    ticks.m_Accumulator = AnimObj::AllInstanceSlowTickCounter::kTickBit;
    Frame();
    EXPECT_EQ(fallen.m_DeadFrameCount, 2u);
    GamePause::GetInstance().m_FlgTrainingPause = true;
    Frame();
    EXPECT_EQ(fallen.m_DeadFrameCount, 2u) << "a paused frame";
    GamePause::GetInstance().m_FlgTrainingPause = false;
    EXPECT_EQ(m_Port.GetPlayer(0).m_DeadFrameCount, 0u) << "the standing fighter";
    // The count is cleared and not merely stopped, so a later fall starts a new window from zero.
    fallen.m_health.m_health = 5;
    Frame();
    EXPECT_EQ(fallen.m_DeadFrameCount, 0u) << "standing again";
}

// Only one combination holds the fighters: a room with members, in game, without a running sync
// and not watching. Each of the other cases changes one of these four values from the held case,
// and each change alone is enough to let the frame run.
TEST_F(PlayerPortTest, AnOnlineGameAdvancesTheFightersOnlyWhileItSynchronises)
{
    struct Case {
        int m_Members;
        bool m_InGame;
        bool m_SyncRunning;
        bool m_Watching;
        bool m_Advances;
    };
    const Case cases[] = {
        {2, true, false, false, false}, {2, true, true, false, true}, {2, false, false, false, true},
        {0, true, false, false, true},  {2, true, false, true, true},
    };
    // Held before the sync begins, the camera stands still with the
    // fighters.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_Members << " members, in game " << c.m_InGame << ", sync "
                                        << c.m_SyncRunning << ", watching " << c.m_Watching);
        m_Online.m_RoomMemberCount = c.m_Members;
        m_Online.m_FlgInGame = c.m_InGame;
        m_Online.m_FlgGameSyncRunning = c.m_SyncRunning;
        m_Online.m_FlgWatchGameStart = c.m_Watching;
        Frame();
        const std::vector<std::string> calls = m_Environment.TakeCalls();
        // Eight calls are a full frame; two are ClearBossDrawn and the camera update that a held
        // frame still makes.
        EXPECT_EQ(calls.size(), c.m_Advances ? 8u : 2u);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.m_Advances ? "UpdateCamera 0" : "UpdateCamera 1");
    }
}

// In a weak pause each whole tick sets the timer back to 25 instead of adding to it, so two frames
// give the same value as one. Afterwards it loses one a frame and stops at zero.
TEST_F(PlayerPortTest, TheGuardTimerHoldsAtTwentyFiveInAWeakPauseThenCountsDownToZero)
{
    GamePause& pause = GamePause::GetInstance();
    pause.m_FlgWeakPauseReply = true;
    Frame();
    Frame();
    EXPECT_EQ(m_Port.m_TrainingModeAIZenithGuardTimer, 25);
    pause.m_FlgWeakPauseReply = false;
    std::vector<std::int32_t> timer;
    // The first frame gives 24, the 24th (index 23) gives 1 and the 25th gives 0. The last two
    // frames show that it does not go below zero.
    for (int i = 0; i < 27; ++i) {
        Frame();
        timer.push_back(m_Port.m_TrainingModeAIZenithGuardTimer);
    }
    EXPECT_EQ(timer.front(), 24);
    EXPECT_EQ(timer[23], 1);
    EXPECT_EQ(timer[24], 0);
    EXPECT_EQ(timer.back(), 0);
}

TEST_F(PlayerPortTest, TheReadersBindToTheFirstUsersOnceThereAreAny)
{
    // With no user known yet, a frame must leave the readers unbound and must not count as the one
    // binding, or the user added below would be missed.
    Frame();
    EXPECT_FALSE(m_Port.AreInputReadersBound());
    // The node has two inputs, one for the user present at binding and one for the user who comes
    // later.
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    node->Update();
    CoinIndicator::GetInstance().AddUser(node->GetInput(0));
    Frame();
    EXPECT_TRUE(m_Port.AreInputReadersBound());
    EXPECT_EQ(m_Port.GetInputReader(0).m_Input, node->GetInput(0));
    EXPECT_FALSE(m_Port.GetInputReader(1).m_Input) << "one user binds one reader";
    // Bound once: a second user comes too late.
    CoinIndicator::GetInstance().AddUser(node->GetInput(1));
    Frame();
    EXPECT_FALSE(m_Port.GetInputReader(1).m_Input);
}

// ---------------------------------------------------------------------------
// After the collision pass

// Side 1 holds side 0 at its joint: side 0's joint places it the distance
// behind the holder's point, so it lands that far left of side 1.
void HoldSideZero(PlayerController& victim, PlayerController& holder, float distance = 30.0f)
{
    // A zero offset puts the holder's point at its own position. With the default distance of 30,
    // a holder at x = -770 places the victim at x = -800.
    holder.m_JointParam = {Joint::kHolder, {0.0f, 0.0f, 0.0f}};
    victim.m_JointParam = {Joint::kPlaceAtHolder, {distance, 0.0f, 0.0f}};
}

// The cases put the edge at 789 on either side: a pair reaching exactly that far is left alone,
// and one beyond it is moved back onto it. Both fighters move by the same amount, so the hold
// keeps its distance. A victim at -800 with its holder at -770 is shifted by 11 to -789 and -759.
TEST_F(PlayerPortTest, AHeldPairIsPushedInsideTheStageEdgeAsOne)
{
    struct Case {
        float m_Victim;
        float m_Holder;
        float m_Shift;
    };
    const Case cases[] = {
        {-800.0f, -770.0f, 11.0f}, {-780.0f, -770.0f, 0.0f}, {770.0f, 800.0f, -11.0f},
        {759.0f, 789.0f, 0.0f},    {-789.0f, -759.0f, 0.0f}, {-799.5f, -769.5f, 10.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_Victim << " held by " << c.m_Holder);
        // Events stay in the pool between cases, so a hit from the case before would otherwise
        // still be found.
        for (int side : {0, 1}) m_Lists[static_cast<std::size_t>(side)]->GetFirst()->m_EventPool.clear();
        HoldSideZero(m_Port.GetPlayer(0), m_Port.GetPlayer(1), c.m_Holder - c.m_Victim);
        // The victim starts away from its expected place, which shows that the step first puts it
        // at the joint and only then measures against the edge.
        Body(0).SetPosition({0.0f, 0.0f, 0.0f});
        Body(1).SetPosition({c.m_Holder, 0.0f, 0.0f});
        m_Port.PostCollisionStep();
        EXPECT_EQ(Body(0).GetPosition().GetX(), c.m_Victim + c.m_Shift);
        EXPECT_EQ(Body(1).GetPosition().GetX(), c.m_Holder + c.m_Shift);
        // The event goes to both fighters, also to the one that was itself inside the edge, but
        // only when the pair was really moved.
        const bool hit = c.m_Shift != 0.0f;
        EXPECT_EQ(Body(0).HasEvent(kStageEdgeHit), hit);
        EXPECT_EQ(Body(1).HasEvent(kStageEdgeHit), hit);
    }
}

// Both fighters are well beyond the edge used in the test above, so staying put shows that this
// push belongs to joined pairs alone.
TEST_F(PlayerPortTest, APairThatNoJointJoinsStaysWhereItIs)
{
    Body(0).SetPosition({-900.0f, 5.0f, 0.0f});
    Body(1).SetPosition({-880.0f, 0.0f, 0.0f});
    m_Port.PostCollisionStep();
    EXPECT_EQ(Body(0).GetPosition(), halde::HdVector3(-900.0f, 5.0f, 0.0f));
    EXPECT_FALSE(Body(0).HasEvent(kStageEdgeHit));
    EXPECT_FALSE(m_Port.GetPlayer(0).m_FlgThrowGrabbedTrack);
}

// A count is made when a hold begins, not in each frame it lasts. Ranks that are five apart share
// a key, such as 1 and 6 for "skill", and a rank without a named key still makes one entry.
TEST_F(PlayerPortTest, AThrowHoldByAHumanAgainstTheAiCountsTheKeyOfItsRank)
{
    MakeMainState();
    const std::map<std::int32_t, std::string> keys = {
        {0, "attack"},       {1, "skill"},           {6, "skill"},           {2, "ex_skill"},
        {7, "ex_skill"},     {3, "super_attack"},    {8, "super_attack"},    {4, "ex_super_attack"},
        {9, "ex_super_attack"}, {5, ""},             {-1, ""},               {10, ""},
    };
    PlayerController& victim = m_Port.GetPlayer(0);
    PlayerController& holder = m_Port.GetPlayer(1);
    victim.m_FlgAI = true;
    for (const auto& [rank, key] : keys) {
        SCOPED_TRACE(rank);
        ASSERT_EQ(Lua("TARN.AIGameMissionResult = {}"), "");
        // Clearing the flag makes the next step see a new hold. Without this only the first rank
        // would be counted.
        victim.m_FlgThrowGrabbedTrack = false;
        // The key follows the holder's last accepted command, since the holder is the one who
        // threw.
        holder.m_LastAcceptedCommandRank = rank;
        HoldSideZero(victim, holder);
        m_Port.PostCollisionStep();
        EXPECT_TRUE(victim.m_FlgThrowGrabbedTrack);
        EXPECT_TRUE(victim.m_FlgStunRecoveryBlockFrame);
        // Counts the keys in the table, so a throw entered under a second key as well would fail
        // even if the expected key is right.
        EXPECT_EQ(Lua("local n = 0 for k, v in pairs(TARN.AIGameMissionResult) do n = n + 1 end return n"), "1");
        EXPECT_EQ(Lua("return TARN.AIGameMissionResult['" + key + "']"), "1");
        // Held on: no second count.
        m_Port.PostCollisionStep();
        // m_FlgThrowGrabbedTrack is still set from the step before, and that is what keeps the
        // number at 1.
        EXPECT_EQ(Lua("return TARN.AIGameMissionResult['" + key + "']"), "1");
    }
    // The computer holding the human counts nothing.
    victim.m_FlgAI = false;
    holder.m_FlgAI = true;
    victim.m_FlgThrowGrabbedTrack = false;
    ASSERT_EQ(Lua("TARN.AIGameMissionResult = {}"), "");
    m_Port.PostCollisionStep();
    // next gives nil for an empty table, so no key at all may have been written.
    EXPECT_EQ(Lua("return next(TARN.AIGameMissionResult)"), "nil");
}

TEST_F(PlayerPortTest, AReleasedHoldTellsBothAndALostHolderTellsTheVictim)
{
    PlayerController& victim = m_Port.GetPlayer(0);
    PlayerController& holder = m_Port.GetPlayer(1);
    // A step with the hold in place comes first, because a release can only be noticed after a
    // hold was tracked. The checks after it show that holding alone posts neither event.
    HoldSideZero(victim, holder);
    m_Port.PostCollisionStep();
    EXPECT_FALSE(Body(0).HasEvent(kJointReleased));
    EXPECT_FALSE(Body(0).HasEvent(kVictimLockReleased));

    // The holder lets go while the victim still waits at its joint.
    holder.m_JointParam = {Joint::kNone, {0.0f, 0.0f, 0.0f}};
    m_Port.PostCollisionStep();
    EXPECT_FALSE(victim.m_FlgThrowGrabbedTrack);
    EXPECT_TRUE(Body(0).HasEvent(kJointReleased));
    EXPECT_TRUE(Body(1).HasEvent(kJointReleased));
    // The joint event goes to both fighters, but the lock event goes only to the one that was
    // held.
    EXPECT_TRUE(Body(0).HasEvent(kVictimLockReleased));
    EXPECT_FALSE(Body(1).HasEvent(kVictimLockReleased));
}

// The body the program reaches a side's fighter through is the object that
// side's controller drives; a controller that drives no live object gives
// none.
TEST_F(PlayerPortTest, ASidesBodyIsTheObjectItsControllerDrives)
{
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        EXPECT_EQ(m_Port.GetBodyDelegate(side), &Body(side));
        EXPECT_TRUE(m_Port.GetBodyDelegate(side)->IsAlive());
    }
    // A side outside 0 and 1 gives null and is not used as an index.
    EXPECT_EQ(m_Port.GetBodyDelegate(2), nullptr);
    EXPECT_EQ(m_Port.GetBodyDelegate(-1), nullptr);

    // The object dies: its proxy stays with the controller, the port
    // answers no body.
    m_Lists[1].Reset();
    EXPECT_FALSE(Body(1).IsAlive());
    EXPECT_EQ(m_Port.GetBodyDelegate(1), nullptr);
    // A new proxy that was not taken from an object counts as not alive, so the port treats it
    // like the dead one above.
    m_Port.GetPlayer(0).GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
    EXPECT_EQ(m_Port.GetBodyDelegate(0), nullptr);
}

// New projectiles are counted apart from the number that can be read, and the step moves the count
// over and starts again from zero. Side 1 therefore reads 0 before the step, 2 after it, and 0
// after a step with nothing added.
TEST_F(PlayerPortTest, TheProjectileCountsRollAfterTheCollisionPass)
{
    m_Port.AddMissileCount(1);
    m_Port.AddMissileCount(1);
    m_Port.AddMissileCount(0);
    EXPECT_EQ(m_Port.GetPreviousMissileCount(1), 0);
    m_Port.PostCollisionStep();
    EXPECT_EQ(m_Port.GetPreviousMissileCount(0), 1);
    EXPECT_EQ(m_Port.GetPreviousMissileCount(1), 2);
    m_Port.PostCollisionStep();
    EXPECT_EQ(m_Port.GetPreviousMissileCount(1), 0);
}

// ---------------------------------------------------------------------------
// Operation lock and round-start handicaps

TEST_F(PlayerPortTest, TheOperationLockOpensOnlyInsideTheRoundWhileRollingBack)
{
    struct Case {
        const char* m_Name;
        bool m_RollingBack;
        bool m_Lock;
        std::int32_t m_Begin;
        std::int32_t m_Frame;
        std::int32_t m_End;
        bool m_Locked;
    };
    const Case cases[] = {
        {"offline, locked", false, true, 10, 20, 30, true},
        {"offline, unlocked", false, false, -1, 20, -1, false},
        {"rolling back, locked", true, true, 10, 20, 30, true},
        {"inside the round", true, false, 10, 20, 30, false},
        {"on the begin frame", true, false, 20, 20, 30, true},
        {"on the end frame", true, false, 10, 30, 30, true},
        {"no begin frame", true, false, -1, 20, 30, true},
        {"no end frame", true, false, 10, 20, -1, false},
        {"neither frame", true, false, -1, 20, -1, true},
        {"negative sync frame", true, false, 10, -5, -1, false},
    };
    // All cases run in a synced game, so the first two differ from the rest by the rollback flag
    // and not by the connection.
    m_Online.EnterSyncedGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        m_Online.m_FlgRollingBack = c.m_RollingBack;
        m_Port.SetOperationLock(c.m_Lock);
        m_Environment.m_RoundBeginFrame = c.m_Begin;
        m_Environment.m_RoundEndFrame = c.m_End;
        m_Online.m_SyncFrame = c.m_Frame;
        EXPECT_EQ(m_Port.IsOperationLocked(), c.m_Locked);
    }
}

class RoundStartHandicapTest : public PlayerPortTest {
protected:
    RoundStartHandicapTest()
    {
        // The two values are easy to recognise in the results: 0.25 appears as an attack rate of
        // 1.25, and 0.5 as a defence rate of 0.5.
        FighterParams::GetInstance().m_ServiceAttackHandicap = 0.25f;
        FighterParams::GetInstance().m_ServiceDamageHandicap = 0.5f;
        // Side 0 is the human here and side 1 the computer; a test that needs it otherwise sets
        // the states itself.
        m_Environment.m_GameStates = {1, 0};
        PrepareGauges();
    }
    // Both sides part-filled at 900 health; rates that the round start
    // must reset.
    void PrepareGauges()
    {
        for (int side : {0, 1}) {
            PlayerController& player = m_Port.GetPlayer(side);
            // Starting from an empty gauge clears the stocks and any flags of an earlier case
            // before the known values go in.
            player.m_CCPower = {};
            player.m_CCPower.m_MaxValue = 80.0f;
            player.m_CCPower.m_Value = 10.0f;
            player.m_SkillPower = {};
            player.m_SkillPower.m_Value = 30.0f;
            player.m_SkillPower.m_MaxStockCount = 2;
            player.m_health.m_health = 900;
        }
        // A rate of 3 is one that no case expects, so a round start that failed to reset the rates
        // would be seen at once.
        CollisionEngine::GetInstance().SetAttackRate(0, 3.0f);
        CollisionEngine::GetInstance().SetDefenceRate(1, 3.0f);
    }
    ~RoundStartHandicapTest() override
    {
        // The parameters, the scene mode and the rates are shared with other tests, so they are
        // put back here. The base fixture's destructor resets the pause state afterwards.
        FighterParams::GetInstance() = m_SavedParams;
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        for (int side : {0, 1}) {
            CollisionEngine::GetInstance().SetAttackRate(side, 1.0f);
            CollisionEngine::GetInstance().SetDefenceRate(side, 1.0f);
        }
    }

    // CC value, skill value, stocks, health and both rates of a side.
    std::vector<float> Gauges(int side)
    {
        PlayerController& player = m_Port.GetPlayer(side);
        const CollisionEngine& engine = CollisionEngine::GetInstance();
        return {player.m_CCPower.m_Value, player.m_SkillPower.m_Value,
                static_cast<float>(player.m_SkillPower.m_StockCount), static_cast<float>(player.m_health.m_health),
                engine.GetAttackRate(side), engine.GetDefenceRate(side)};
    }

    // Copied while the members are being built, which is before the constructor's body overwrites
    // the shared parameters, so it holds the values from before the test.
    FighterParams m_SavedParams = FighterParams::GetInstance();
};

// Service 0 fills the human's gauges to their maximum, and a missing or non-numeric value acts
// like 0. Service 1 takes 750 from the computer's health, 900 to 150. Service 2 changes the
// human's attack and defence rates, and 3 gives nothing. In each case at most one side is changed.
TEST_F(RoundStartHandicapTest, TheContinueServiceHelpsTheHumanSide)
{
    MakeMainState();
    // The rates are 1 and not the 3 that was prepared, because the round start resets them even
    // for a side that gets no help.
    const std::vector<float> untouched{10.0f, 30.0f, 0.0f, 900.0f, 1.0f, 1.0f};
    const std::vector<float> filled{80.0f, 100.0f, 2.0f, 900.0f, 1.0f, 1.0f};
    struct Case {
        const char* m_Value;
        std::vector<float> m_Human;
        std::vector<float> m_Computer;
    };
    const Case cases[] = {
        {"0", filled, untouched},
        {"nil", filled, untouched},
        {"'many'", filled, untouched},
        {"1", untouched, {10.0f, 30.0f, 0.0f, 150.0f, 1.0f, 1.0f}},
        {"2", {10.0f, 30.0f, 0.0f, 900.0f, 1.25f, 0.5f}, untouched},
        {"3", untouched, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Value);
        // Each case starts again from the part-filled gauges, as the one before may have filled
        // them or lowered the health.
        PrepareGauges();
        ASSERT_EQ(Lua(std::string("TARN.ContinueService = ") + c.m_Value), "");
        // The human is side 1 here: only its game state is the playing one.
        m_Environment.m_GameStates = {0, 1};
        m_Port.ApplyRoundStartHandicaps();
        EXPECT_THAT(Gauges(1), ElementsAreArray(c.m_Human));
        EXPECT_THAT(Gauges(0), ElementsAreArray(c.m_Computer));
    }
}

TEST_F(RoundStartHandicapTest, AServiceFarBelowItsHealthKnocksTheComputerOutAtMinusOne)
{
    MakeMainState();
    ASSERT_EQ(Lua("TARN.ContinueService = 1"), "");
    // 500 less the 750 of this service would be -250, but the health stops at -1, which already
    // counts as fallen.
    m_Port.GetPlayer(1).m_health.m_health = 500;
    m_Port.ApplyRoundStartHandicaps();
    EXPECT_EQ(m_Port.GetPlayer(1).m_health.m_health, -1);
}

TEST_F(RoundStartHandicapTest, NoServiceWhenBothPlayOrAfterRoundOne)
{
    MakeMainState();
    const std::vector<float> untouched{10.0f, 30.0f, 0.0f, 900.0f, 1.0f, 1.0f};
    // No service value is set, and a missing value would fill the human's gauges. Gauges that stay
    // as they were thus show that the service was left out.
    m_Environment.m_GameStates = {1, 1};
    m_Port.ApplyRoundStartHandicaps();
    EXPECT_THAT(Gauges(0), ElementsAreArray(untouched));
    m_Environment.m_GameStates = {1, 0};
    // The states now name one human again, so the round number alone is what stops the service.
    m_Environment.m_Round = 2;
    m_Port.ApplyRoundStartHandicaps();
    EXPECT_THAT(Gauges(0), ElementsAreArray(untouched));
    EXPECT_THAT(Gauges(1), ElementsAreArray(untouched)) << "the rates are reset in every round";
}

// Level 1 lifts side 0's CC value from 10 to 60 and adds one skill stock, leaving the skill value
// at 30. Level 2 fills side 1 completely: CC to its maximum of 80, skill to 100 with both stocks.
TEST_F(RoundStartHandicapTest, VersusLevelsFillTheGaugesInRoundOne)
{
    CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::FindSceneModeId("versus"));
    PlayerController& first = m_Port.GetPlayer(0);
    PlayerController& second = m_Port.GetPlayer(1);
    first.m_VersusHandicapLevel = 1;
    first.m_SkillPower.m_Value = 30.0f;
    second.m_VersusHandicapLevel = 2;
    m_Port.ApplyRoundStartHandicaps();
    EXPECT_THAT(Gauges(0), ElementsAre(60.0f, 30.0f, 1.0f, 900.0f, 1.0f, 1.0f));
    EXPECT_THAT(Gauges(1), ElementsAre(80.0f, 100.0f, 2.0f, 900.0f, 1.0f, 1.0f));

    // The CC gauge does not rise while it is spent or its up-block counts.
    first.m_CCPower = {};
    first.m_CCPower.m_FlgConsumeMode = true;
    second.m_CCPower = {};
    second.m_CCPower.m_UpBlockFrameCount = 5;
    m_Port.ApplyRoundStartHandicaps();
    EXPECT_EQ(first.m_CCPower.m_Value, 0.0f);
    EXPECT_EQ(second.m_CCPower.m_Value, 0.0f);

    // Consume mode is switched off as well, so nothing but the round number can keep the gauge at
    // zero this time.
    m_Environment.m_Round = 2;
    first.m_CCPower.m_FlgConsumeMode = false;
    m_Port.ApplyRoundStartHandicaps();
    EXPECT_EQ(first.m_CCPower.m_Value, 0.0f);
}

} // namespace
} // namespace application
