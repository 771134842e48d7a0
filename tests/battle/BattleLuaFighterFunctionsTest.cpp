/*
 * Runs the Battle script functions that act on fighters and compares both the text that Call
 * returns and the C++ state left behind. The constructor gives each side's player a live animation
 * object through its body delegate, so a script call travels from Lua to the player, then to the
 * body or health that the accessors read. The operation lock is shared by these tests: it is on
 * when a test starts, and the calls that end a round act while it holds. Players, camera and
 * colour manager outlive a test, so the destructor puts back what the tests change.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "BattleLuaTestSupport.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/save/CoinIndicator.h"

namespace application {
namespace {

// The constructor creates its objects by the name "fighter", so the key under objects must stay
// equal to that string.
constexpr const char* kFighterBank = R"(
actions = { { {4}, name = "stand", category = 1 } }
objects = { fighter = { states = { {} } } }
)";

// The two performances under numbers of their own.
constexpr int kVictoryEvent = 3;
// Both numbers are the 1-based Lua positions of the performance names in the event_table text
// loaded by the constructor; an entry inserted before them there shifts both constants.
constexpr int kDefeatEvent = 4;

// A Lua expression list and the text Call gives for it: several values are joined by spaces, no
// value is the empty string, and a raised error starts with "error: ".
struct CallCase {
    const char* m_Call;
    const char* m_Result;
};

// Each fighter's main object is a live object of a one-action bank; the
// named-event table knows the two performances.
class BattleLuaFighterFunctionsTest : public battle_lua_test::BattleLuaFixture {
protected:
    BattleLuaFighterFunctionsTest()
    {
        anim_test::ResetBattleState();
        m_NamedEvents.Load("event_table = { 'a', 'b', '勝利演出', '敗北演出' }");
        // Install is handed the address of a member, which is why the destructor installs null
        // before the members go away.
        NamedEvent::Install(&m_NamedEvents);
        for (int side = 0; side < PlayerPort::kSideCount; ++side) {
            halde::HdRefCountablePtr<AnimObjList> list;
            m_Bank->CreateObject(list, m_Hook, "fighter", false);
            m_Lists.push_back(list);
            PlayerController& player = Port().GetPlayer(side);
            // The script functions reach the animation object through this proxy, while the tests
            // reach the same object through m_Lists.
            player.GetBodyDelegate().SetProxy(list->GetFirst()->GetProxy());
            // The tests overwrite health fields of players that belong to the port, so a copy is
            // kept for the destructor to write back.
            m_SavedHealth[side] = player.m_health;
        }
        BattleCamera::GetInstance().ResetZoom();
    }
    ~BattleLuaFighterFunctionsTest() override
    {
        for (int side = 0; side < PlayerPort::kSideCount; ++side) {
            PlayerController& player = Port().GetPlayer(side);
            // A fresh proxy with no object behind it detaches the player from the body before the
            // lists that hold the objects are cleared.
            player.GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
            player.m_health = m_SavedHealth[side];
            player.m_VersusHandicapLevel = 0;
        }
        m_Lists.clear();
        NamedEvent::Install(nullptr);
        BattleCamera::GetInstance().ResetZoom();
        BattleBGColorManager& colors = BattleBGColorManager::GetInstance();
        // TheLastKnockOutFlashYieldsToTheSpecialFinish changes these fields of the shared colour
        // manager; left set, the finish flag would suppress the knock-out flash in a later test.
        colors.m_FlgSpecialFinish = false;
        colors.m_KOFlashCounter = 0;
        colors.m_FrameCounter = 0;
        anim_test::ResetBattleState();
    }

    // Dereferences the side's list, so it must not be used for a side whose entry a test has set
    // to null.
    AnimObj& Object(int side) { return *m_Lists[static_cast<std::size_t>(side)]->GetFirst(); }
    AnimObj::WeakProxy& Body(int side) { return *Port().GetPlayer(side).GetBodyDelegate().GetProxy(); }
    // The pool is a set: posting the same number twice leaves one entry, and iteration is in
    // ascending order.
    std::set<std::int32_t>& Events(int side) { return Object(side).m_EventPool; }
    PlayerHealth& Health(int side) { return Port().GetPlayer(side).m_health; }
    void SetHealth(std::int32_t side0, std::int32_t side1)
    {
        Health(0).m_health = side0;
        Health(1).m_health = side1;
    }

    anim_test::FakeEventTable m_AnimEvents;
    anim_test::Journal m_Journal;
    // The initialiser uses m_Journal, and members are built in declaration order, so the journal
    // has to stay declared above the hook.
    halde::HdRefCountablePtr<AnimObjHook> m_Hook = halde::MakeRefCounted<anim_test::RecordingHook>(m_Journal);
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = anim_test::MakeLoadedBank(kFighterBank);
    std::vector<halde::HdRefCountablePtr<AnimObjList>> m_Lists;
    NamedEvent m_NamedEvents{LuaState::Create()};
    PlayerHealth m_SavedHealth[PlayerPort::kSideCount];
};

// ---------------------------------------------------------------------------
// Lock and queries

TEST_F(BattleLuaFighterFunctionsTest, TheOperationLockIsSetAndRead)
{
    // The rows run in order and share one lock, so a call without an argument reads what the row
    // before it left. The last row gives true because in Lua the number 0 counts as true; nil and
    // false alone count as false.
    const CallCase cases[] = {
        {"Battle.FighterOperationLock()", "true"},
        {"Battle.FighterOperationLock(false)", "false"},
        {"Battle.FighterOperationLock()", "false"},
        {"Battle.FighterOperationLock(true)", "true"},
        // An explicit nil is an argument: it releases the fighters.
        {"Battle.FighterOperationLock(nil)", "false"},
        {"Battle.FighterOperationLock(0)", "true"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
}

TEST_F(BattleLuaFighterFunctionsTest, WhileAnOnlineMatchReSimulatesTheLockFollowsTheRoundsWindow)
{
    m_Online.EnterSyncedGame();
    m_Online.m_FlgRollingBack = true;
    m_BattleEnvironment.m_RoundBeginFrame = 10;
    m_BattleEnvironment.m_RoundEndFrame = -1;
    m_Online.m_SyncFrame = 10;
    // The argument false does not decide the answer here. Frame 10 is not yet past the begin frame
    // 10, so the fighters still read as locked; at frame 11 the round is open, and an end of -1
    // does not close it.
    EXPECT_EQ(Call("Battle.FighterOperationLock(false)"), "true");
    m_Online.m_SyncFrame = 11;
    EXPECT_EQ(Call("Battle.FighterOperationLock()"), "false");
    // Without the lock nothing at the end of a round acts.
    Health(0).m_health = 300;
    EXPECT_EQ(Call("Battle.SetFighterHealth(0, 900)"), "");
    EXPECT_EQ(Health(0).m_health, 300);
}

// The first value is the side with more health and the second the side with less: 300 against 500
// gives "1 0". Equal health gives two nils, and -1 against 0 shows that negative health is
// compared as it stands.
TEST_F(BattleLuaFighterFunctionsTest, FighterCompareHealthNamesTheSideWithLess)
{
    const struct {
        std::int32_t m_Health0;
        std::int32_t m_Health1;
        const char* m_Result;
    } cases[] = {
        {300, 500, "1 0"},
        {500, 300, "0 1"},
        {500, 500, "nil nil"},
        {-1, 0, "1 0"},
    };
    for (const auto& c : cases) {
        SetHealth(c.m_Health0, c.m_Health1);
        EXPECT_EQ(Call("Battle.FighterCompareHealth()"), c.m_Result) << c.m_Health0 << " " << c.m_Health1;
    }
}

TEST_F(BattleLuaFighterFunctionsTest, DeathAndPerfectHealthAreReadPerSide)
{
    // Death means health below zero: -1 is dead, while the 0 set at the end of the test is not.
    // Without an argument one dead side is enough, and side 3 reads side 1, whereas
    // FighterIsPerfect refuses a side other than 0 or 1.
    SetHealth(1000, -1);
    Health(0).m_FullHealth = 1000;
    const CallCase cases[] = {
        {"Battle.FighterIsDead()", "true"},
        {"Battle.FighterIsDead(0), Battle.FighterIsDead(1), Battle.FighterIsDead(3)", "false true true"},
        {"Battle.FighterIsPerfect(0), Battle.FighterIsPerfect(1)", "true false"},
        {"Battle.FighterIsPerfect(2)", "error: test:1: bad argument #1 to 'FighterIsPerfect' (side must be 0 or 1)"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
    SetHealth(0, 0);
    EXPECT_EQ(Call("Battle.FighterIsDead()"), "false");
}

TEST_F(BattleLuaFighterFunctionsTest, TheBodysStateAnswersTheActionQueries)
{
    // The states and transitions differ on purpose, so that a query reading the wrong field or the
    // wrong side gives another answer.
    Object(0).m_CurrentState = 1;
    Object(0).m_CurrentTransition = 7;
    Object(1).m_CurrentState = 5;
    Object(1).m_CurrentTransition = 6;
    Object(1).m_FlgFreezeFrame = true;
    const CallCase cases[] = {
        {"Battle.IsPlayerNeutralAction(0), Battle.IsPlayerNeutralAction(1)", "true false"},
        // Both must stand neutral.
        {"Battle.IsPlayerNeutralAction()", "false"},
        {"Battle.IsCurrentState(1, 5), Battle.IsCurrentState(3, 5), Battle.IsCurrentState(0, 5)", "true true false"},
        {"Battle.IsCurrentState()", "false"},
        {"Battle.IsHitStopFighter(), Battle.IsHitStopFighter(1)", "false true"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Call(c.m_Call), c.m_Result) << c.m_Call;
    // The state stays 5 and the transition alone goes from 6 to 1, which makes side 1 neutral; the
    // neutral query therefore follows the transition, not the state.
    Object(1).m_CurrentTransition = 1;
    EXPECT_EQ(Call("Battle.IsPlayerNeutralAction()"), "true");
}

TEST_F(BattleLuaFighterFunctionsTest, FighterInvincibleSetsAndReadsThePairsFlag)
{
    EXPECT_EQ(Call("Battle.FighterInvincible()"), "false");
    // The 1 is a true value for the flag of the pair, not a side number.
    EXPECT_EQ(Call("Battle.FighterInvincible(1)"), "true");
    EXPECT_TRUE(Port().m_FlgAvatarInvincible);
    EXPECT_EQ(Call("Battle.FighterInvincible(nil)"), "false");
}

// ---------------------------------------------------------------------------
// The end of a round

TEST_F(BattleLuaFighterFunctionsTest, ThePerformancesArePostedOnlyWhileLocked)
{
    EXPECT_EQ(Call("Battle.FighterVictoryPause(1)"), "");
    EXPECT_EQ(Call("Battle.FighterLosePause(0)"), "");
    EXPECT_THAT(Events(1), ::testing::ElementsAre(kVictoryEvent));
    EXPECT_THAT(Events(0), ::testing::ElementsAre(kDefeatEvent));
    // Emptied so that the later checks prove the unlocked calls posted nothing, rather than
    // finding the events of the locked ones.
    Events(0).clear();
    Events(1).clear();
    Port().SetOperationLock(false);
    EXPECT_EQ(Call("Battle.FighterVictoryPause(0)"), "");
    EXPECT_EQ(Call("Battle.FighterLosePause(1)"), "");
    EXPECT_TRUE(Events(0).empty());
    EXPECT_TRUE(Events(1).empty());
    // The lock is still off here, yet a bad side raises the error: the side is checked whether or
    // not the call would act.
    EXPECT_EQ(Call("Battle.FighterVictoryPause(2)"),
              "error: test:1: bad argument #1 to 'FighterVictoryPause' (side must be 0 or 1)");
}

TEST_F(BattleLuaFighterFunctionsTest, SetFighterHealthClampsToTheGaugeWhileLocked)
{
    const struct {
        const char* m_Call;
        std::int32_t m_Health0;
        std::int32_t m_Health1;
    } cases[] = {
        {"Battle.SetFighterHealth(0, 1500)", 1000, 500},
        {"Battle.SetFighterHealth(1, -20)", 500, 0},
        {"Battle.SetFighterHealth(3, 250)", 500, 250},
        {"Battle.SetFighterHealth()", 0, 500},
    };
    for (const auto& c : cases) {
        // Both sides restart at 500, so each row also shows that the other side is left alone.
        // 1500 stops at 1000, -20 stops at 0, side 3 writes side 1, and no arguments at all set
        // side 0 to 0.
        SetHealth(500, 500);
        EXPECT_EQ(Call(c.m_Call), "") << c.m_Call;
        EXPECT_EQ(Health(0).m_health, c.m_Health0) << c.m_Call;
        EXPECT_EQ(Health(1).m_health, c.m_Health1) << c.m_Call;
    }
    SetHealth(500, 500);
    Port().SetOperationLock(false);
    EXPECT_EQ(Call("Battle.SetFighterHealth(0, 1500)"), "");
    EXPECT_EQ(Health(0).m_health, 500);
}

TEST_F(BattleLuaFighterFunctionsTest, FullRecoveryTakesTheVersusHandicapWhileLocked)
{
    // The handicap is tried in the versus scene mode, whose id is looked up by name.
    CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::FindSceneModeId("versus"));
    Health(1).m_FullHealth = 1000;
    Health(1).m_health = 10;
    EXPECT_EQ(Call("Battle.SetVersusHandicapLevel(1, -2)"), "");
    EXPECT_EQ(Port().GetPlayer(1).m_VersusHandicapLevel, -2);
    Port().SetOperationLock(false);
    EXPECT_EQ(Call("Battle.FighterFullRecoverHealth(1)"), "");
    EXPECT_EQ(Health(1).m_health, 10);
    Port().SetOperationLock(true);
    EXPECT_EQ(Call("Battle.FighterFullRecoverHealth(1)"), "");
    // A full health of 1000 at handicap level -2 recovers to 500, not to 1000; the same call left
    // the 10 untouched while the lock was off.
    EXPECT_EQ(Health(1).m_health, 500);
    // The fixture's destructor does not restore the scene mode, so the test has to do it itself.
    CoinIndicator::GetInstance().SetSceneMode(0);
    EXPECT_EQ(Call("Battle.SetVersusHandicapLevel(2, 1)"),
              "error: test:1: bad argument #1 to 'SetVersusHandicapLevel' (side must be 0 or 1)");
}

// ---------------------------------------------------------------------------
// Placing and prompting

TEST_F(BattleLuaFighterFunctionsTest, SetFighterPositionPlacesOnTheGroundAndFlipsWhenAsked)
{
    // Starting flipped lets the next call show that leaving out the third argument keeps the
    // direction.
    Body(1).SetFlip(true);
    // The coordinate is cut toward zero: -120.7 becomes -120, where rounding down would give -121.
    EXPECT_EQ(Call("Battle.SetFighterPosition(1, -120.7)"), "");
    EXPECT_EQ(Body(1).GetPosition().GetX(), -120.0f);
    EXPECT_EQ(Body(1).GetPosition().GetY(), 0.0f);
    EXPECT_TRUE(Body(1).IsFlipped());
    EXPECT_EQ(Call("Battle.SetFighterPosition(1, 40, false)"), "");
    EXPECT_FALSE(Body(1).IsFlipped());
    EXPECT_EQ(Call("Battle.SetFighterPosition(1, 40, nil)"), "");
    EXPECT_FALSE(Body(1).IsFlipped());
    EXPECT_EQ(Call("Battle.SetFighterPosition(3, 40, 1)"), "");
    EXPECT_TRUE(Body(1).IsFlipped());
    EXPECT_EQ(Body(1).GetPosition().GetX(), 40.0f);
}

TEST_F(BattleLuaFighterFunctionsTest, PostEventForFighterPostsToALiveBodyOnly)
{
    EXPECT_EQ(Call("Battle.PostEventForFighter(1, 42)"), "");
    EXPECT_THAT(Events(1), ::testing::ElementsAre(42));
    EXPECT_TRUE(Events(0).empty());
    // The object dies: its delegate does nothing.
    m_Lists[1] = nullptr;
    // PostEventForFighter returns nothing, and Lua fills a call that is not last in a list with
    // one nil, hence "nil false".
    EXPECT_EQ(Call("Battle.PostEventForFighter(1, 43), Battle.IsHitStopFighter(1)"), "nil false");
}

// ---------------------------------------------------------------------------
// Presentation

TEST_F(BattleLuaFighterFunctionsTest, VictoryCameraZoomFocusesTheWinner)
{
    BattleCamera& camera = BattleCamera::GetInstance();
    // The step is measured from this scale: from 1.0 to 0.875 is -0.125, and -0.0078125 a frame
    // covers it in 16 frames, the same 16 in which 0.0625 a frame adds up to 1. These values are
    // exact in binary, so plain equality works.
    camera.m_ZoomScale = 1.0f;
    EXPECT_EQ(Call("Battle.VictoryCameraZoom(3)"), "");
    EXPECT_EQ(camera.m_ZoomFocusRequest, 2u);
    EXPECT_EQ(camera.m_ZoomFocusMethod, BattleCamera::kZoomFocusPlayer2);
    EXPECT_EQ(camera.m_ZoomScaleGoal, 0.875f);
    EXPECT_EQ(camera.m_ZoomFrameCountDown, 2048u);
    EXPECT_EQ(camera.m_ZoomScaleDelta, -0.0078125f);
    EXPECT_EQ(camera.m_ZoomAlphaDelta, 0.0625f);
    EXPECT_EQ(camera.m_ZoomFocusOutTime, 4u);
    EXPECT_EQ(Call("Battle.VictoryCameraZoom()"),
              "error: test:1: bad argument #1 to 'VictoryCameraZoom' (number expected, got no value)");
}

TEST_F(BattleLuaFighterFunctionsTest, VictoryCameraZoomForBothSidesWindsDownWithinTheOutTime)
{
    BattleCamera& camera = BattleCamera::GetInstance();
    EXPECT_EQ(Call("Battle.VictoryCameraZoom(0)"), "");
    const float scale = camera.m_ZoomScale;
    // Set above the out time of 4 so that the cut made by the second call is visible.
    camera.m_ZoomFrameCountDown = 100;
    EXPECT_EQ(Call("Battle.VictoryCameraZoom(1)"), "");
    // Each side adds its own bit to the request: side 0 gives 1 and side 1 gives 2, together 3.
    // With both set the zoom stops moving and the countdown falls from 100 to 4.
    EXPECT_EQ(camera.m_ZoomFocusRequest, 3u);
    EXPECT_EQ(camera.m_ZoomFocusMethod, BattleCamera::kZoomFocusPlayer1);
    EXPECT_EQ(camera.m_ZoomFrameCountDown, 4u);
    EXPECT_EQ(camera.m_ZoomScaleDelta, 0.0f);
    EXPECT_EQ(camera.m_ZoomAlphaDelta, 0.0f);
    EXPECT_EQ(camera.m_ZoomScale, scale);
    EXPECT_EQ(camera.m_ZoomFocusOutTime, 4u);
}

TEST_F(BattleLuaFighterFunctionsTest, TheLastKnockOutFlashYieldsToTheSpecialFinish)
{
    BattleBGColorManager& colors = BattleBGColorManager::GetInstance();
    // A count other than 1 shows that the special finish restarts the frame counter.
    colors.m_FrameCounter = 30;
    EXPECT_EQ(Call("Battle.BGFXVelmoFinish()"), "");
    EXPECT_TRUE(colors.m_FlgSpecialFinish);
    EXPECT_TRUE(colors.HasFinishListener());
    EXPECT_EQ(colors.m_FrameCounter, 1u);
    EXPECT_EQ(colors.m_KOFlashCounter, 0u);
    EXPECT_EQ(Call("Battle.BGFXLastTeamMemberKO()"), "");
    EXPECT_EQ(colors.m_KOFlashCounter, 0u);
    // Clearing the flag by hand shows that it alone held back the flash: the same call now starts
    // the counter.
    colors.m_FlgSpecialFinish = false;
    EXPECT_EQ(Call("Battle.BGFXLastTeamMemberKO()"), "");
    EXPECT_NE(colors.m_KOFlashCounter, 0u);
}

} // namespace
} // namespace application
