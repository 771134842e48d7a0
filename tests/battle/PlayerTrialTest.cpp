/*
 * Checks how player 1's controller walks through trial steps, tutorial steps and the counting of
 * special-move hits. The fixture installs a fake environment, an event table, a one-action body
 * and scripted battle flags into process-wide objects, and its destructor takes them out again. A
 * test fills the step lists or picks user ids, feeds actions or hits to the check methods, then
 * compares the controller's fields, the HUD events or the profile's counters. The controller
 * outlives each fixture, so a loop that tries several cases calls Reset first; Reset leaves the
 * profile's counters alone, and tests clear those separately.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptedFighterAI.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/io/FileData.h"
#include "app/save/CoinIndicator.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using battle_test::ScriptedAIEnvironment;
using tarn_test::RecordingUiReceiver;

// Event numbers of the fixture's table: trial steps may hold the events
// strictly between 後転 - 4 = 2 and 振り向き - 1 = 15.
enum Ev : int {
    // Numbering starts at 1 because a Lua table constructor gives its first entry index 1. Each
    // value must equal the position of its name in kEventTable, so an event added in one place has
    // to be added at the same place in the other.
    kPunch = 1,
    kKick,
    kIdle,
    kWalkForward,
    kWalkBack,
    kBackRoll,
    kAttackC,
    kAttackD,
    kJumpAttackC,
    kJumpAttackD,
    kUnique28,
    kUnique61,
    kSpecial,
    kSuper,
    kOther,
    kTurnAround,
};

// Position decides the number: 後転 is sixth and so kBackRoll is 6, 振り向き is sixteenth and so
// kTurnAround is 16. Moving either name shifts the window of events a trial step may hold.
constexpr const char* kEventTable = "event_table = { 'パンチ', 'キック', 'アイドル', '前進', '後退', '後転', "
                                    "'攻撃Ｃ', '攻撃Ｄ', 'J攻撃Ｃ', 'J攻撃Ｄ', '地上固有技28', '地上固有技61', "
                                    "'必殺技', '超必殺技', 'その他', '振り向き' }";
// The smallest body the checks need: one action of category 1, and an object whose name must match
// the one the constructor asks the bank for. The trial cases overwrite the category directly on
// the object.
constexpr const char* kBodyScript = R"(
actions = { { {4}, name = "stand", category = 1 } }
objects = { fighter = { states = { {} }, behaviors = { function(o) return 1 end } } }
)";

// Player 1's controller with a body object, the table above, a running trial
// scene and a scripted battle. Everything shared is put back afterwards.
class PlayerTrialTest : public ::testing::Test {
protected:
    // Members are already built when this body runs. The event names go in before any step is
    // added, and the body object must exist before its proxy can be handed to the controller.
    PlayerTrialTest()
    {
        // The port keeps using this very object, so a test can change m_PlayerUserIds later and
        // the controller sees the new ids.
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        NamedEvent::Install(&m_Events);
        m_Events.Load(kEventTable);
        // The size comes from std::string, so the bytes given to the bank end before the literal's
        // terminating zero.
        m_Bank->Load(FileData(std::vector<std::uint8_t>(kBodyScript, kBodyScript + std::string(kBodyScript).size())),
                     nullptr);
        // m_List starts out null and is filled by this call; Body() dereferences it without a
        // check, so it may be used only from here on.
        m_Bank->CreateObject(m_List, nullptr, "fighter", false);
        Player().GetBodyDelegate().SetProxy(Body().GetProxy());
        Reset();
        m_AI.m_FlgTrialScene = true;
        m_AI.m_FlgTutorial = true;
    }
    // This body runs before the members are destroyed, so the port, the event table pointer and
    // the body delegate let go of them while they still exist.
    ~PlayerTrialTest() override
    {
        // A fresh proxy replaces the one of the fixture's body, which goes away with m_List.
        Player().GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
        Reset();
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        NamedEvent::Install(nullptr);
        // -1 stands for no primary user; the cases below show that a side with user id -1 is not
        // counted even then.
        CoinIndicator::GetInstance().SetPrimaryUserId(-1);
        BattleProfile::GetInstance().m_BattleSkillHitData = {};
    }

    static PlayerController& Player() { return PlayerPort::GetInstance().GetPlayer(0); }
    AnimObj& Body() const { return *m_List->GetFirst(); }

    // Puts back the controller fields that the trial, tutorial and skill hit checks read or write.
    // It does not touch the scripted battle's flags, the user ids, the avatar or the profile.
    static void Reset()
    {
        PlayerController& player = Player();
        player.m_FlgAI = false;
        player.m_TrialList.clear();
        player.m_TrialEventIndex = 0;
        // True means the current action may still do a step. A step done by the action itself
        // clears it, which stops a second hit of the same action from doing the next step.
        player.m_IsTrialCheckNewAction = true;
        player.m_IsTrialCheckNewActionEffect = true;
        // -1 means that no projectile event has done a step yet; it cannot collide with an event
        // number, since those start at 1.
        player.m_TrialCheckActionEffectEvent = -1;
        player.m_IsTrialResetWait = false;
        player.m_IsTrialLeverGrab = false;
        player.m_TutorialList.clear();
        player.m_TutorialMissionIndex = 0;
        player.m_TutorialEventTime = 0;
        player.m_TutorialCancelId = 0;
        player.m_TutorialFlag2 = false;
        player.m_TutorialRepeatCount = 0;
        player.m_IsSkillHitCheckNewAction = true;
        player.m_SkillHitActionEffectEvent = -1;
        player.m_LastAcceptedCommandEvent = 0;
    }

    tarn_test::FakeBattleEnvironment m_Environment;
    NamedEvent m_Events{LuaState::Create()};
    ScriptedAIEnvironment m_AI;
    // Declared before m_List so that, with members destroyed in reverse order, the list's
    // reference is dropped before the bank's.
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("fixture/body");
    halde::HdRefCountablePtr<AnimObjList> m_List;
};

// Both calls name step 2, so the list grows to 2 + 1 = 3 entries and steps 0 and 1 stay empty.
// Events pile up in call order, while the two flags are overwritten: first goes from true to
// false, second from false to true.
TEST_F(PlayerTrialTest, AddTrialListGrowsToTheStepAndTheLastCallDecidesItsFlags)
{
    PlayerController& player = Player();
    player.AddTrialList(kSpecial, true, 2, false);
    player.AddTrialList(kSuper, false, 2, true);
    // An ASSERT, because the lines below index up to entry 2.
    ASSERT_EQ(player.m_TrialList.size(), 3u);
    EXPECT_THAT(player.m_TrialList[0].m_Events, IsEmpty());
    EXPECT_FALSE(player.m_TrialList[0].m_FlgFirst);
    EXPECT_THAT(player.m_TrialList[2].m_Events, ElementsAre(kSpecial, kSuper));
    EXPECT_FALSE(player.m_TrialList[2].m_FlgFirst);
    EXPECT_TRUE(player.m_TrialList[2].m_FlgSecond);
}

TEST_F(PlayerTrialTest, AStepNumberOutsideZeroTo255FromAScriptIsRefused)
{
    // Has to exist before the calls whose refusals it is to catch.
    tarn_test::CapturingLog log;
    PlayerController& player = Player();
    for (std::int32_t step : {-1, 256, 1000000}) {
        player.AddTrialList(kSpecial, false, step, false);
        player.SetTutorialCommandData(step, kSpecial, 0, false);
    }
    EXPECT_THAT(player.m_TrialList, IsEmpty());
    EXPECT_THAT(player.m_TutorialList, IsEmpty());
    EXPECT_TRUE(log.Contains("AddTrialList refused step -1"));
    EXPECT_TRUE(log.Contains("SetTutorialCommandData refused step 256"));
    // 255 is the highest step accepted; the list then holds steps 0 to 255, which makes 256
    // entries.
    player.AddTrialList(kSpecial, false, 255, false);
    EXPECT_EQ(player.m_TrialList.size(), 256u);
}

// One check against a one-step trial.
struct TrialCase {
    const char* m_Name;
    std::vector<int> m_StepEvents;
    // m_StepFirst chooses what does the step: true a hit, false the start of an action.
    // m_StepSecond matters for the C and D attacks, where it must equal the hit's 0x800 flag.
    bool m_StepFirst, m_StepSecond;
    bool m_ResetWait;
    int m_BodyCategory;
    int m_Event;
    bool m_Hit, m_Flag800;
    // The expected step index: 1 when the single step was done, 0 when it was not.
    int m_Index;
    // The HUD events expected, in the order they are sent.
    std::vector<std::string> m_Hud;
};

TEST_F(PlayerTrialTest, ATrialStepIsDoneOnlyByAMatchingActionOrHit)
{
    const std::vector<std::string> next = {"eventNextTrialEvent"};
    // For the C attack, the 0x800 flag must equal the step's second flag, and without 0x800 the
    // body must also not be in category 0: flag clear, second clear, category 1 gives index 1,
    // while category 0 gives 0. kKick (2) and kOther (15) are the bounds themselves and so are
    // refused, kIdle (3) is the first one inside. While waiting for a reset, only a hit with 0x800
    // gets through; it restarts the trial and is then checked as its first hit, hence two HUD
    // events.
    const TrialCase cases[] = {
        {"an action start does a start step", {kSpecial}, false, false, false, 1, kSpecial, false, false, 1, next},
        {"a hit does not do a start step", {kSpecial}, false, false, false, 1, kSpecial, true, false, 0, {}},
        {"another event does nothing", {kSpecial}, false, false, false, 1, kSuper, false, false, 0, {}},
        {"C with 0x800 against a clear second flag", {kAttackC}, true, false, false, 1, kAttackC, true, true, 0, {}},
        {"C without 0x800 in category 0", {kAttackC}, true, false, false, 0, kAttackC, true, false, 0, {}},
        {"C without 0x800 in category 1", {kAttackC}, true, false, false, 1, kAttackC, true, false, 1, next},
        {"C with 0x800 in category 0", {kAttackC}, true, true, false, 0, kAttackC, true, true, 1, next},
        {"jump D with the wrong flag", {kJumpAttackD}, true, true, false, 1, kJumpAttackD, true, false, 0, {}},
        {"others ignore the 0x800 flag", {kSpecial}, true, false, false, 0, kSpecial, true, true, 1, next},
        {"the event window's low bound", {kKick}, false, false, false, 1, kKick, false, false, 0, {}},
        {"just above the low bound", {kIdle}, false, false, false, 1, kIdle, false, false, 1, next},
        {"the event window's high bound", {kOther}, false, false, false, 1, kOther, false, false, 0, {}},
        {"waiting, an action start", {kSpecial}, false, false, true, 1, kSpecial, false, false, 0, {}},
        {"waiting, a hit without 0x800", {kSpecial}, true, false, true, 1, kSpecial, true, false, 0, {}},
        {"waiting, a hit with 0x800 restarts and is checked",
         {kAttackC},
         true,
         true,
         true,
         1,
         kAttackC,
         true,
         true,
         1,
         {"eventRestartTrialEvent", "eventNextTrialEvent"}},
    };
    for (const TrialCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        Reset();
        // A new receiver for each case, created before the check, so the names compared below come
        // from this case alone.
        RecordingUiReceiver receiver;
        PlayerController& player = Player();
        for (int event : c.m_StepEvents) player.AddTrialList(event, c.m_StepFirst, 0, c.m_StepSecond);
        player.m_IsTrialResetWait = c.m_ResetWait;
        Body().m_ActionCategory = c.m_BodyCategory;
        player.CheckTrialAction(c.m_Event, c.m_Hit, c.m_Flag800, false);
        EXPECT_EQ(player.m_TrialEventIndex, c.m_Index);
        EXPECT_EQ(receiver.GetNames(), c.m_Hud);
        // The action's flag is used up exactly when the step was done. In the restarting case the
        // restart sets it to true and the check that follows clears it again.
        EXPECT_EQ(player.m_IsTrialCheckNewAction, c.m_Index == 0);
    }
}

TEST_F(PlayerTrialTest, NoTrialStepIsDoneOutsideATrialOrByTheComputer)
{
    PlayerController& player = Player();
    // This step and the checks below match the first case of the table above, so only the closed
    // gate can keep the index at 0.
    player.AddTrialList(kSpecial, false, 0, false);
    m_AI.m_FlgTrialScene = false;
    player.CheckTrialAction(kSpecial, false, false, false);
    EXPECT_EQ(player.m_TrialEventIndex, 0);
    // The scene runs again, which leaves the computer flag as the sole reason for the second
    // refusal.
    m_AI.m_FlgTrialScene = true;
    player.m_FlgAI = true;
    player.CheckTrialAction(kSpecial, false, false, false);
    EXPECT_EQ(player.m_TrialEventIndex, 0);
}

TEST_F(PlayerTrialTest, AnActionDoesOneStepItselfAndOneByItsProjectilesOfAnotherEvent)
{
    PlayerController& player = Player();
    for (int step = 0; step < 4; ++step) player.AddTrialList(kSpecial, true, step, false);
    // Step 3 also accepts kSuper, so when kSuper is refused there, the cause is the remembered
    // projectile event and not a missing entry.
    player.AddTrialList(kSuper, true, 3, false);
    player.CheckTrialAction(kSpecial, true, false, false);
    // The second hit of the same action finds its flag already cleared, so the index stays at 1.
    player.CheckTrialAction(kSpecial, true, false, false);
    EXPECT_EQ(player.m_TrialEventIndex, 1);
    // Its projectiles: one step, then only more of the same event.
    player.CheckTrialAction(kSpecial, true, false, true);
    EXPECT_EQ(player.m_TrialEventIndex, 2);
    EXPECT_EQ(player.m_TrialCheckActionEffectEvent, kSpecial);
    player.CheckTrialAction(kSpecial, true, false, true);
    EXPECT_EQ(player.m_TrialEventIndex, 3);
    // kSuper differs from the remembered kSpecial, so the index stays at 3.
    player.CheckTrialAction(kSuper, true, false, true);
    EXPECT_EQ(player.m_TrialEventIndex, 3);
    // The last step, and then the trial is complete.
    player.CheckTrialAction(kSpecial, true, false, true);
    EXPECT_EQ(player.m_TrialEventIndex, 4);
    // Index 4 equals the list's size, so no step is left to check and the index must not move past
    // the end.
    player.CheckTrialAction(kSpecial, true, false, true);
    EXPECT_EQ(player.m_TrialEventIndex, 4);
}

TEST_F(PlayerTrialTest, ACompletedTrialRestartsOnlyByForce)
{
    struct Case {
        int m_Index;
        bool m_Force;
        bool m_Restarted;
    };
    // The list has two entries, so index 2 means complete and is kept unless forced; 1 and 0 are
    // unfinished and restart without force.
    const Case cases[] = {{2, false, false}, {2, true, true}, {1, false, true}, {0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.m_Index << " force " << c.m_Force);
        Reset();
        RecordingUiReceiver receiver;
        PlayerController& player = Player();
        player.AddTrialList(kSpecial, false, 1, false);
        player.m_TrialEventIndex = c.m_Index;
        // Each field gets the opposite of its restarted value, so the checks below notice any
        // field that a restart leaves out or a refused restart changes.
        player.m_IsTrialCheckNewAction = false;
        player.m_IsTrialCheckNewActionEffect = false;
        player.m_TrialCheckActionEffectEvent = kSpecial;
        player.m_IsTrialResetWait = true;
        player.m_IsTrialLeverGrab = true;
        player.RestartTrial(c.m_Force);
        EXPECT_EQ(player.m_TrialEventIndex, c.m_Restarted ? 0 : c.m_Index);
        EXPECT_EQ(player.m_IsTrialCheckNewAction, c.m_Restarted);
        EXPECT_EQ(player.m_IsTrialCheckNewActionEffect, c.m_Restarted);
        EXPECT_EQ(player.m_TrialCheckActionEffectEvent, c.m_Restarted ? -1 : kSpecial);
        EXPECT_EQ(player.m_IsTrialResetWait, !c.m_Restarted);
        EXPECT_EQ(player.m_IsTrialLeverGrab, !c.m_Restarted);
        const std::vector<std::string> restarted = {"eventRestartTrialEvent"};
        EXPECT_EQ(receiver.GetNames(), c.m_Restarted ? restarted : std::vector<std::string>{});
    }
}

TEST_F(PlayerTrialTest, ATutorialStepAdvancesAfterItsRepeatCountOfMatchingChecks)
{
    struct Case {
        std::int32_t m_RepeatCount;
        int m_ChecksNeeded;
    };
    // Counts 0 and 1 both need a single check. With 3, two checks bring the event time to 2 on
    // step 0, and the third moves to step 1 and sets the time back to 0.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(testing::Message() << "repeat count " << c.m_RepeatCount);
        Reset();
        PlayerController& player = Player();
        player.SetTutorialCommandData(0, kSpecial, 0, false);
        player.SetTutorialCommandData(1, kSuper, 0, false);
        player.m_TutorialRepeatCount = c.m_RepeatCount;
        // Runs one time fewer than needed, so not at all for repeat counts 0 and 1.
        for (int i = 1; i < c.m_ChecksNeeded; ++i) player.CheckTutorialAction(kSpecial, false, false);
        EXPECT_EQ(player.m_TutorialMissionIndex, 0);
        EXPECT_EQ(player.m_TutorialEventTime, c.m_ChecksNeeded - 1);
        player.CheckTutorialAction(kSpecial, false, false);
        EXPECT_EQ(player.m_TutorialMissionIndex, 1);
        EXPECT_EQ(player.m_TutorialEventTime, 0);
    }
}

TEST_F(PlayerTrialTest, ATutorialCheckNeedsTheModeTheFlagsAndTheCancelId)
{
    PlayerController& player = Player();
    player.SetTutorialCommandData(0, kSpecial, 7, true);
    // Five is more than the three matches counted in this test, so the step never completes and
    // the event time stays readable as a plain count.
    player.m_TutorialRepeatCount = 5;
    // With this flag set, hits are counted; with it clear, as in the test before, starts are.
    player.m_TutorialFlag2 = true;
    player.m_TutorialCancelId = 7;
    player.CheckTutorialAction(kSpecial, false, true); // counts hits, not starts
    player.CheckTutorialAction(kSpecial, true, false); // the step's flag
    player.m_TutorialCancelId = 3;
    player.CheckTutorialAction(kSpecial, true, true); // another cancel id
    m_AI.m_FlgTutorial = false;
    // The matching cancel id is put back, so the mode is the one condition still failing.
    player.m_TutorialCancelId = 7;
    player.CheckTutorialAction(kSpecial, true, true);
    EXPECT_EQ(player.m_TutorialEventTime, 0);
    m_AI.m_FlgTutorial = true;
    player.CheckTutorialAction(kSpecial, true, true);
    EXPECT_EQ(player.m_TutorialEventTime, 1);
    // An event listed twice counts twice in one check.
    player.SetTutorialCommandData(0, kSpecial, 0, true);
    player.CheckTutorialAction(kSpecial, true, true);
    EXPECT_EQ(player.m_TutorialEventTime, 3);
    EXPECT_EQ(player.m_TutorialList[0].m_CancelId, 0);
}

TEST_F(PlayerTrialTest, OnlyTheSidePlayedWithThePrimaryControllerCounts)
{
    struct Case {
        int m_UserId, m_Primary;
        bool m_Countable;
    };
    // The two ids must be equal, but equality is not enough: -1, -2 and 4 match themselves and
    // still do not count.
    const Case cases[] = {{1, 1, true}, {0, 0, true}, {0, 1, false}, {-1, -1, false}, {4, 4, false}, {-2, -2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.m_UserId << " primary " << c.m_Primary);
        m_Environment.m_PlayerUserIds[0] = c.m_UserId;
        CoinIndicator::GetInstance().SetPrimaryUserId(c.m_Primary);
        EXPECT_EQ(Player().IsStatisticsCountable(), c.m_Countable);
        // The profile is shared and Reset does not clear it, so a hit counted in an earlier case
        // would otherwise show up here.
        BattleProfile::GetInstance().m_BattleSkillHitData = {};
        Reset();
        Player().RegisterSkillHit(1, -1);
        EXPECT_EQ(BattleProfile::GetInstance().m_BattleSkillHitData.skill_hit, c.m_Countable ? 1 : 0);
    }
}

// Both peers of an online match simulate both fighters, but each counts only
// its own player's: the check's flags are battle state and must change alike
// on the fighter that counts and on the one that does not.
TEST_F(PlayerTrialTest, TheSkillHitCheckAdvancesAlikeWhetherTheSideCountsOrNot)
{
    struct Case {
        int m_UserId, m_Primary;
        std::int32_t m_Counted;
    };
    const Case cases[] = {{0, 0, 1}, {0, 1, 0}, {-1, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.m_UserId << " primary " << c.m_Primary);
        m_Environment.m_PlayerUserIds[0] = c.m_UserId;
        CoinIndicator::GetInstance().SetPrimaryUserId(c.m_Primary);
        BattleProfile::BattleSkillHitData& data = BattleProfile::GetInstance().m_BattleSkillHitData;
        data = {};
        Reset();
        PlayerController& player = Player();

        // Rank 1 from the body itself; -1 in place of an event says that no projectile was
        // involved.
        player.RegisterSkillHit(1, -1);
        // Expected without looking at m_Counted: the flag must fall for a side that does not
        // count, too.
        EXPECT_FALSE(player.m_IsSkillHitCheckNewAction);
        EXPECT_EQ(player.m_SkillHitActionEffectEvent, -1);
        // A projectile's hit counts only when its event is the last accepted command, so this is
        // set before the rank 2 hits.
        player.m_LastAcceptedCommandEvent = kSpecial;
        player.RegisterSkillHit(2, kSpecial);
        EXPECT_EQ(player.m_SkillHitActionEffectEvent, kSpecial);
        // The same event again adds nothing, so a counting side ends with one hit in each of the
        // two counters.
        player.RegisterSkillHit(2, kSpecial);
        EXPECT_EQ(data.skill_hit, c.m_Counted);
        EXPECT_EQ(data.ex_skill_hit, c.m_Counted);
    }
}

TEST_F(PlayerTrialTest, EachSpecialMoveCountsItsFirstHitByRank)
{
    m_Environment.m_PlayerUserIds[0] = 0;
    CoinIndicator::GetInstance().SetPrimaryUserId(0);
    using Data = BattleProfile::BattleSkillHitData;
    struct Case {
        std::int32_t m_Rank;
        std::int32_t Data::*m_Counter;
    };
    // Ranks 6 to 10 use the same counters as 1 to 5: rank 7 lands where rank 2 does, in
    // ex_skill_hit.
    const Case cases[] = {
        {1, &Data::skill_hit},          {6, &Data::skill_hit},          {2, &Data::ex_skill_hit},
        {7, &Data::ex_skill_hit},       {3, &Data::super_skill_hit},    {8, &Data::super_skill_hit},
        {4, &Data::ex_super_skill_hit}, {9, &Data::ex_super_skill_hit}, {5, &Data::hyper_skill_hit},
        {10, &Data::hyper_skill_hit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Rank);
        Data& data = BattleProfile::GetInstance().m_BattleSkillHitData;
        data = {};
        Reset();
        Player().RegisterSkillHit(c.m_Rank, -1);
        Data expected;
        expected.*c.m_Counter = 1;
        // Comparing the whole structure also shows that no other counter moved.
        EXPECT_EQ(data, expected);
    }
}

TEST_F(PlayerTrialTest, ASpecialMoveCountsOnceAndRankZeroEndsTheCount)
{
    m_Environment.m_PlayerUserIds[0] = 0;
    CoinIndicator::GetInstance().SetPrimaryUserId(0);
    PlayerController& player = Player();
    BattleProfile::BattleSkillHitData& data = BattleProfile::GetInstance().m_BattleSkillHitData;

    // The body's hit, then its second hit.
    player.RegisterSkillHit(1, -1);
    // The first hit cleared the new action flag, so this one leaves skill_hit at 1.
    player.RegisterSkillHit(1, -1);
    EXPECT_EQ(data.skill_hit, 1);
    // Its projectile of the accepted command counts once per event.
    player.m_LastAcceptedCommandEvent = kSpecial;
    player.RegisterSkillHit(2, kSpecial);
    player.RegisterSkillHit(2, kSpecial);
    EXPECT_EQ(data.ex_skill_hit, 1);
    // A projectile of another command than the accepted one does not count.
    player.RegisterSkillHit(2, kSuper);
    EXPECT_EQ(data.ex_skill_hit, 1);

    // Rank 0 counts nothing and ends the action's count.
    Reset();
    player.RegisterSkillHit(0, -1);
    player.RegisterSkillHit(1, -1);
    // Still the 1 from the start of the test, as the counters were not cleared: the rank 0 hit
    // used up the action's count, and the rank 1 hit after it came too late.
    EXPECT_EQ(data.skill_hit, 1);
    EXPECT_FALSE(player.m_IsSkillHitCheckNewAction);
}

TEST_F(PlayerTrialTest, CharacterFourteensUniqueMovesCountOnlyAsTheirStartingCommand)
{
    m_Environment.m_PlayerUserIds[0] = 0;
    CoinIndicator::GetInstance().SetPrimaryUserId(0);
    PlayerController& player = Player();
    BattleProfile::BattleSkillHitData& data = BattleProfile::GetInstance().m_BattleSkillHitData;
    // Character 13 is the control: it gets the same calls and its hit is counted, so the 0 for
    // character 14 comes from the character and not from the sequence.
    for (int character : {14, 13}) {
        SCOPED_TRACE(character);
        player.SetAvatar(character, 0, false);
        Reset();
        data = {};
        // Rank 0 uses up the action's own count first, so the rank 1 hit below can count only as a
        // projectile's.
        player.RegisterSkillHit(0, -1);
        player.m_LastAcceptedCommandEvent = kUnique61;
        player.RegisterSkillHit(1, kUnique61);
        EXPECT_EQ(data.skill_hit, character == 14 ? 0 : 1);
    }
    // Neither Reset nor the fixture's destructor restores the avatar, so the test has to do it for
    // those that follow.
    player.SetAvatar(0, 0, false);
}

} // namespace
} // namespace application
