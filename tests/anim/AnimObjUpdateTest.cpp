/*
 * Drives animation objects through scripted Lua tables and checks what each update does to their
 * cells, states, overrides, motion and freezing. A test builds a bank from a script, makes objects
 * from it, sets fields or posts events, then calls Update for the action and state side or
 * UpdateMove for motion. Results are read from three places: the object's own fields, the Lua
 * trace written by the cell functions, and the journal of hook calls that Take() returns and
 * empties. Since both records accumulate, tests drain them right before the step they measure.
 * Pause flags, the slow tick counter, the camera and the player port are singletons shared by the
 * objects.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/anim/AnimObjDrawer.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/script/ScriptFatalExit.h"
#include "app/script/ScriptFatalGuard.h"
#include "tarn_test/CapturingLog.h"

namespace anim_test {
namespace {

using application::BattleCamera;
using application::GamePause;

// Cells that write "enter:NAME" and "frame:NAME" to the global trace.
constexpr const char* kCellHelpers = R"(
trace = {}
function cell(duration, name, start)
  return { duration, function(o) trace[#trace + 1] = "enter:" .. name end,
           function(o) trace[#trace + 1] = "frame:" .. name end, start }
end
function take_trace() local t = trace; trace = {}; return table.concat(t, " ") end
)";

class AnimObjUpdateTest : public AnimFixture {
protected:
    // Puts the helpers in front of the script so that both load as one chunk and the action tables
    // can call cell() while they are being built.
    Ptr<AnimObjBank> Bank(const std::string& script) { return MakeLoadedBank(std::string(kCellHelpers) + script); }

    // Calls the script's take_trace, which joins the entries with spaces and puts a fresh table in
    // place, so each call reports what ran since the previous one.
    static std::string TakeTrace(AnimObjBank& bank)
    {
        lua_State* L = bank.GetLuaState().GetState();
        lua_getglobal(L, "take_trace");
        lua_call(L, 0, 1);
        // lua_tostring points into a string owned by Lua, so the text is copied while the value is
        // still on the stack and popped only afterwards.
        std::string trace = lua_tostring(L, -1);
        lua_pop(L, 1);
        return trace;
    }

    // The names of the cells whose frame function ran in each of `frames`
    // updates.
    static std::vector<std::string> FrameCells(AnimObjBank& bank, AnimObj& obj, int frames)
    {
        std::vector<std::string> cells;
        for (int i = 0; i < frames; ++i) {
            // Drops whatever was traced before this update, so the entry read below belongs to
            // this update alone.
            TakeTrace(bank);
            obj.Update();
            std::string trace = TakeTrace(bank);
            // An update can trace an enter as well as a frame entry. The last frame entry is taken
            // and its 6-character prefix cut, so "enter:b frame:b" yields "b"; an update without a
            // frame call yields "-".
            const auto at = trace.rfind("frame:");
            cells.push_back(at == std::string::npos ? "-" : trace.substr(at + 6));
        }
        return cells;
    }
};

// One step rate with the cell expected in each update. The rate is fixed point with 65536 as one
// step per update, and the length of m_Cells decides how many updates run.
struct RateCase {
    std::int32_t m_Rate;
    std::vector<std::string> m_Cells;
};

class CellTimingTest : public AnimObjUpdateTest, public ::testing::WithParamInterface<RateCase> {};

// At 65536 the 3-step and 2-step cells show a a a b b, and the sixth update repeats b because a
// finished action holds its last cell. At 131072 two steps are due per update: the first uses two
// of a's three, the second uses the last one and drops the other, so b starts in the third update.
// At 32768 the cells last twice as many updates, and a frame function runs even when no whole step
// is due.
TEST_P(CellTimingTest, CellsLastTheirStepsAndNeverSpillIntoTheNextCell)
{
    auto bank = Bank("actions = { { cell(3, 'a'), cell(2, 'b') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    obj.m_ActionStepMul = GetParam().m_Rate;
    EXPECT_EQ(FrameCells(*bank, obj, static_cast<int>(GetParam().m_Cells.size())), GetParam().m_Cells);
}

INSTANTIATE_TEST_SUITE_P(Rates, CellTimingTest,
                         ::testing::Values(RateCase{65536, {"a", "a", "a", "b", "b", "b"}},
                                           RateCase{32768, {"a", "a", "a", "a", "a", "a", "b", "b", "b", "b"}},
                                           RateCase{131072, {"a", "a", "b", "b"}}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, so a negative rate would need another
                             // spelling.
                             return "Rate" + std::to_string(info.param.m_Rate);
                         });

TEST_F(AnimObjUpdateTest, FractionalRateStepsAsAnIndependentCount)
{
    // 100 updates at 1.3 take at most 130 steps, so this cell can't end and disturb the count.
    auto bank = Bank("actions = { { cell(100000, 'long') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    obj.SetActionStepRate(1.3f);
    // 1.3 * 65536 is 85196.8 and the fraction is cut off, which is why the expected times are
    // computed from 85196 and not from 1.3.
    ASSERT_EQ(obj.m_ActionStepMul, 85196);
    for (std::int64_t frame = 1; frame <= 100; ++frame) {
        obj.Update();
        // The remainder carries over between updates: frame 3 gives 255588 / 65536 = 3, and frame
        // 4 gives 340784 / 65536 = 5, a double step. ASSERT stops at the first frame that drifts,
        // as the later ones would fail too.
        ASSERT_EQ(obj.m_ActionTime, frame * 85196 / 65536) << "frame " << frame;
    }
}

// The expand time is paid in steps, not updates: at two steps per update, an expand time of 2 uses
// up the whole first update, and the second advances the time by its full 2.
TEST_F(AnimObjUpdateTest, ExpandTimeSwallowsStepsBeforeTheCellRuns)
{
    auto bank = Bank("actions = { { cell(100, 'long') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    obj.GetProxy()->SetActionStepExpandTime(2);
    obj.m_ActionStepMul = 2 * 65536;
    obj.Update();
    EXPECT_EQ(obj.m_ActionTime, 0);
    obj.Update();
    EXPECT_EQ(obj.m_ActionTime, 2);
}

// A plain number among the cells is a jump to that 1-based entry, and a cell's third argument is
// the time its start stands for. Here b begins at time 2, so its second step would reach 4, but
// the jump sets the time back to 2. The enter function runs again on each round.
TEST_F(AnimObjUpdateTest, LoopJumpsReturnToTheCellsStartTime)
{
    auto bank = Bank("actions = { { cell(2, 'a'), cell(2, 'b', 2), 2 } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    std::vector<std::string> traces;
    std::vector<int> times;
    EXPECT_FALSE(obj.IsLastCell());
    for (int i = 0; i < 6; ++i) {
        obj.Update();
        traces.push_back(TakeTrace(*bank));
        times.push_back(obj.m_ActionTime);
    }
    EXPECT_EQ(traces, (std::vector<std::string>{"enter:a frame:a", "frame:a", "enter:b frame:b", "frame:b",
                                                "enter:b frame:b", "frame:b"}));
    EXPECT_EQ(times, (std::vector<int>{1, 2, 3, 2, 3, 2}));
    // A cell followed by a jump counts as the last cell.
    EXPECT_TRUE(obj.IsLastCell());
}

// The object gets action 1 from its behavior, without a SetAction call. After the first update the
// index already stands on z, though z is entered only in the next one; hence IsLastCell is true
// before any end event exists.
TEST_F(AnimObjUpdateTest, AnEndedActionPostsActionEndEveryStepAndKeepsItsLastCell)
{
    auto bank = Bank(R"(
actions = { { cell(1, 'a'), cell(1, 'z') } }
objects = { o = { states = { {} }, behaviors = { function(o) return 1 end } } }
)");
    AnimObj& obj = Make(*bank, "o");
    obj.Update();
    EXPECT_FALSE(obj.GetProxy()->HasEvent(kActionEnd));
    EXPECT_TRUE(obj.IsLastCell());
    for (int i = 0; i < 3; ++i) {
        // The state table has no entry for the event, so nothing moves the machine and the end
        // repeats: z's frame function runs again, its enter function does not, and the time stays
        // at z's start, 1.
        obj.Update();
        EXPECT_TRUE(obj.GetProxy()->HasEvent(kActionEnd)) << i;
        EXPECT_EQ(obj.m_ActionCellIndex, 2);
        EXPECT_EQ(obj.m_ActionTime, 1);
    }
    EXPECT_EQ(TakeTrace(*bank), "enter:a frame:a enter:z frame:z frame:z frame:z");
}

// Both objects get 7 posted before 5, so the results show sorting by number and not by arrival.
// What separates them is the behavior of state 2: it returns nil for "skip" and action 3 for
// "first".
TEST_F(AnimObjUpdateTest, PendingEventsAreTriedInAscendingOrderAgainstOneTable)
{
    auto bank = Bank(R"(
actions = { { cell(9, 'one') }, { cell(9, 'two') }, { cell(9, 'three') } }
objects = {
  skip = { states = { { [5] = 2, [7] = 3 }, {}, {} },
           behaviors = { function(o) return 1 end, function(o) return nil end, function(o) return 2 end } },
  first = { states = { { [5] = 2, [7] = 3 }, {}, {} },
            behaviors = { function(o) return 1 end, function(o) return 3 end, function(o) return 2 end } },
}
)");
    // The first event moves the machine without an action; the second is
    // looked up in the same table and starts one.
    AnimObj& skip = Make(*bank, "skip");
    // Event 5 leads to state 2, whose behavior gives no action. Event 7 is then looked up in state
    // 1's table, not in state 2's empty one, and leads to state 3, which starts action 2.
    skip.PostEvent(7);
    skip.PostEvent(5);
    Take();
    skip.Update();
    EXPECT_EQ(skip.m_CurrentState, 3);
    EXPECT_EQ(skip.m_CurrentAction, 2);
    // The newest applied event sits in the first slot and the one before it in the second, while
    // m_LastTopEvent keeps the first event tried.
    EXPECT_EQ(skip.m_LastAppliedEvent1, 7);
    EXPECT_EQ(skip.m_LastAppliedEvent2, 5);
    EXPECT_EQ(skip.m_LastTopEvent, 5);
    EXPECT_EQ(Take(), (Journal{"OnFrameBegin", "OnPreStep", "OnActionEvent:7", "OnActionChanged", "OnTransition",
                               "OnPostStep", "OnUpdateEnd"}));

    // The first event that yields an action wins; the rest are dropped.
    AnimObj& first = Make(*bank, "first");
    first.PostEvent(7);
    first.PostEvent(5);
    first.Update();
    EXPECT_EQ(first.m_CurrentState, 2);
    EXPECT_EQ(first.m_CurrentAction, 3);
    // The losing event is cleared along with the winner, so it can't fire in a later update.
    EXPECT_FALSE(first.GetProxy()->HasEvent(7));
}

// The entries 0 and "x" produce no hook call, while the numeric string "4" is taken as 4. The
// options come after OnTransition and before OnPostStep.
TEST_F(AnimObjUpdateTest, TransitionOptionsGoToTheHookInOrder)
{
    auto bank = Bank(R"(
actions = { { cell(9, 'one') } }
objects = { o = { states = { { [5] = 2 }, { option = { 3, 0, "4", "x", 6 } } },
                  behaviors = { nil, function(o) return 1 end } } }
)");
    AnimObj& obj = Make(*bank, "o");
    obj.PostEvent(5);
    Take();
    obj.Update();
    EXPECT_EQ(Take(), (Journal{"OnFrameBegin", "OnPreStep", "OnActionEvent:5", "OnActionChanged", "OnTransition",
                               "ApplyActionOption:3", "ApplyActionOption:4", "ApplyActionOption:6", "OnPostStep",
                               "OnUpdateEnd"}));
}

// Gives each source of a transition its own target so that the resulting state tells which one
// answered: for event 5 the plain state table leads to 2, and categories 1, 2 and 3 lead to 4, 5
// and 6. There are no behaviors, so states change without starting actions.
class OverrideTest : public AnimObjUpdateTest {
protected:
    void SetUp() override
    {
        AnimObjUpdateTest::SetUp();
        m_Bank = Bank(R"(
actions = { { cell(9, 'one') } }
function never(o) return false end
objects = { o = {
  states = { { [5] = 2 }, {}, {}, {}, {}, {} },
  stateCategories = { { [5] = 4 }, { [5] = 5 }, { [5] = 6, condition = 1 } },
} }
)");
        m_Obj = &Make(*m_Bank, "o");
    }

    // The condition, a global Lua function or nil for none, has to be on top of the Lua stack when
    // PushOverride is called. The index selects an entry of stateCategories.
    void Override(int index, const char* condition = nullptr)
    {
        lua_State* L = m_Bank->GetLuaState().GetState();
        if (condition) {
            lua_getglobal(L, condition);
        } else {
            lua_pushnil(L);
        }
        m_Obj->PushOverride(L, index, "", 0);
    }

    // Puts the machine back in state 1 first, because the other states have empty tables and would
    // not react to event 5. Overrides pushed earlier are used up by this update.
    int Step()
    {
        m_Obj->m_CurrentState = m_Obj->m_CurrentTransition = 1;
        m_Obj->PostEvent(5);
        m_Obj->Update();
        return m_Obj->m_CurrentState;
    }

    Ptr<AnimObjBank> m_Bank;
    // Set in SetUp and not owned here.
    AnimObj* m_Obj = nullptr;
};

// Category 2 was pushed last, so the state becomes 5 and not 4. The second step finds no override
// left and falls back to the state table's 2.
TEST_F(OverrideTest, TheLastOverrideAnswersFirstAndOnlyForOneStep)
{
    Override(1);
    Override(2);
    EXPECT_EQ(m_Obj->m_SetOverrideTransitionHistory.size(), 2u);
    EXPECT_EQ(Step(), 5);
    EXPECT_TRUE(m_Obj->m_SetOverrideTransitionHistory.empty());
    EXPECT_EQ(Step(), 2);
}

TEST_F(OverrideTest, ConditionsSkipTheirOverride)
{
    Override(1);
    // A condition that returns false passes the question on to the override pushed before it, here
    // category 1 with target 4.
    Override(2, "never");
    EXPECT_EQ(Step(), 4);

    // Category 3 carries its own condition entry, which the hook answers. The overrides are pushed
    // again before each Step because the previous one consumed them.
    m_Hook->m_Condition = false;
    Override(1);
    Override(3);
    EXPECT_EQ(Step(), 4);
    m_Hook->m_Condition = true;
    Override(1);
    Override(3);
    EXPECT_EQ(Step(), 6);
}

TEST_F(OverrideTest, GuardCategoryOverridesThroughTheDelegate)
{
    auto bank = Bank(R"(
actions = {}
objects = { o = { states = { { [11] = 2 }, {}, {} },
  stateCategories = { {[11]=3,[12]=3,[13]=3,[14]=3,[15]=3,[16]=3,[17]=3,[18]=3} } } }
)");
    AnimObj& obj = Make(*bank, "o");
    // An ASSERT, because the rest means something only if category 1 is the guard category. Event
    // 11 then leads to 3 through the category, where the state table alone would give 2.
    ASSERT_EQ(obj.GetGuardCategory(), 1);
    obj.GetProxy()->OverrideWithGuardCategory();
    obj.PostEvent(11);
    obj.Update();
    EXPECT_EQ(obj.m_CurrentState, 3);
}

// With keep-time, SetAction walks the new action's cells until the old time is used up, and
// m_NextTime is the step within the cell found. Time 5 is past a's 3 steps, so b is at step 2.
// Time 20 exceeds the total of 9 and is cut to 3 + 4 + 1 = 8. In action 2 one round takes 7, so
// time 10 leaves 3 and lands on step 0 of y, with the time itself kept.
TEST_F(AnimObjUpdateTest, KeepTimePlacesTheActionWithoutEnteringTheCell)
{
    auto bank = Bank(R"(
actions = { { cell(3, 'a'), cell(4, 'b'), cell(2, 'c') }, { cell(3, 'x'), cell(4, 'y'), 1 } }
)");
    AnimObj& obj = Make(*bank, nullptr);
    struct Case {
        int m_Action;
        int m_Time;
        int m_Cell;
        int m_NextTime;
        int m_TimeAfter;
    };
    const Case cases[] = {
        {1, 5, 2, 2, 5},  // in the middle of the second cell
        {1, 3, 2, 0, 3},  // at its start: entered afresh
        {1, 20, 3, 1, 8}, // beyond the end: the last step of the last cell
        {2, 10, 2, 0, 10}, // through the loop jump: the second round's second cell
    };
    for (const Case& c : cases) {
        obj.m_ActionTime = c.m_Time;
        Take();
        obj.SetAction(c.m_Action, true);
        EXPECT_EQ(obj.m_ActionCellIndex, c.m_Cell) << c.m_Time;
        EXPECT_EQ(obj.m_NextTime, c.m_NextTime) << c.m_Time;
        EXPECT_EQ(obj.m_ActionTime, c.m_TimeAfter) << c.m_Time;
        EXPECT_EQ(Take(), Journal{}) << "no fresh start";
    }
    // Step 2 of b is not its start, so the next update runs the frame function without the enter
    // function.
    obj.m_ActionTime = 5;
    obj.SetAction(1, true);
    TakeTrace(*bank);
    obj.Update();
    EXPECT_EQ(TakeTrace(*bank), "frame:b");
}

TEST_F(AnimObjUpdateTest, ActionZeroLeavesNoActionAndResetsTheAction)
{
    auto bank = Bank("actions = { { cell(3, 'a') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    obj.Update();
    // These fields are set away from their defaults, as otherwise the reset below could not be
    // told from values that never changed.
    obj.m_AnimVariableSet[0].m_Value = 5.0f;
    obj.m_AnimVariableSet[3].m_ModifierIndex = 2;
    obj.m_ShakeFrameCount = 9;
    obj.m_CurrentActionAttackResult = 2;
    Take();
    obj.SetAction(0, false);
    EXPECT_EQ(obj.m_CurrentAction, 0);
    EXPECT_EQ(obj.m_ActionTime, 0);
    EXPECT_EQ(obj.m_NextTime, 0);
    EXPECT_EQ(obj.m_ShakeFrameCount, 0);
    EXPECT_EQ(obj.m_CurrentActionAttackResult, 0);
    // 100 is the resting value of this variable, not 0.
    EXPECT_EQ(obj.m_AnimVariableSet[0].m_Value, 100.0f);
    EXPECT_EQ(obj.m_AnimVariableSet[3].m_ModifierIndex, 0);
    EXPECT_EQ(Take(), Journal{"OnActionChanged"});
    // Beyond the action count nothing happens.
    obj.SetAction(1, false);
    obj.SetAction(2, false);
    obj.SetAction(-1, false);
    EXPECT_EQ(obj.m_CurrentAction, 1);
}

// The state table maps -1 to a state for both objects, so m_FlgAutoKill alone makes the
// difference. Update returning true means the object has ended, and the further pending event 5
// does not prevent that.
TEST_F(AnimObjUpdateTest, EventMinusOneEndsAnAutoKillObject)
{
    auto bank = Bank(R"(
actions = { { cell(9, 'a') } }
objects = { o = { states = { { [-1] = 1 } } } }
)");
    AnimObj& plain = Make(*bank, "o");
    plain.PostEvent(-1);
    EXPECT_FALSE(plain.Update());
    AnimObj& killer = Make(*bank, "o");
    killer.m_FlgAutoKill = true;
    killer.PostEvent(-1);
    killer.PostEvent(5);
    EXPECT_TRUE(killer.Update());
}

// An object made without a name has no state machine to react to the end of the action, so
// auto-kill removes it. One with states stays, even with the flag set.
TEST_F(AnimObjUpdateTest, AutoKillWithoutStatesEndsAtTheUpdateAfterTheAction)
{
    auto bank = Bank(R"(
actions = { { cell(1, 'a') } }
objects = { o = { states = { {} } } }
)");
    struct Case {
        const char* m_Name;
        bool m_AutoKill;
        int m_ObjectsLeft;
    };
    for (const Case c : {Case{nullptr, true, 0}, Case{nullptr, false, 1}, Case{"o", true, 1}}) {
        Ptr<AnimObjList> list;
        bank->CreateObject(list, m_Hook, c.m_Name, false);
        AnimObj& obj = *list->GetFirst();
        obj.m_FlgAutoKill = c.m_AutoKill;
        obj.SetAction(1, false);
        list->UpdateAll();
        // The one-step action finishes in this update, yet the object is still listed; it goes in
        // a later one. From here on obj may refer to a removed object, so only the list is asked.
        EXPECT_EQ(list->Count(), 1);
        list->UpdateAll();
        list->UpdateAll();
        EXPECT_EQ(list->Count(), c.m_ObjectsLeft) << (c.m_Name ? c.m_Name : "no states") << c.m_AutoKill;
    }
}

// Falling asleep discards pending draws and events, and events posted during sleep are refused, so
// none are waiting when the object wakes. Update and UpdateMove then return without a single hook
// call.
TEST_F(AnimObjUpdateTest, SleepingObjectsNeitherStepNorTakeEvents)
{
    auto bank = Bank(R"(
actions = { { cell(9, 'a') } }
objects = { o = { states = { {} } } }
)");
    AnimObj& obj = Make(*bank, "o");
    obj.AddPendingDraw(halde::MakeRefCounted<AnimObj::Drawer>(nullptr, nullptr, AnimObj::Drawer::Params{}));
    obj.PostEvent(5);
    obj.SetSleeping(true);
    EXPECT_TRUE(obj.GetPendingDraws().empty());
    EXPECT_FALSE(obj.GetProxy()->HasEvent(5));
    obj.PostEvent(6);
    EXPECT_FALSE(obj.GetProxy()->HasEvent(6));
    Take();
    EXPECT_FALSE(obj.Update());
    obj.UpdateMove();
    EXPECT_EQ(Take(), Journal{});
    obj.SetSleeping(false);
    obj.Update();
    EXPECT_EQ(Take().front(), "OnFrameBegin");
}

// The three ways a frame can freeze: the object's own countdown, the weak pause, and a slow tick
// frame on which no step is due.
enum class Freeze { kCount, kWeakPause, kSlowTick };

class FreezeTest : public AnimObjUpdateTest, public ::testing::WithParamInterface<Freeze> {};

TEST_P(FreezeTest, AFrozenFrameKeepsTheRectanglesAndDrawsOfTheLastStep)
{
    auto bank = Bank("actions = { { cell(9, 'a') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    // As a cell's SetRect would: one rectangle whose left is the time.
    m_Hook->m_OnUpdateEnd = [](AnimObj& o) {
        AnimObj::CollisionParam rect;
        rect.m_Rect[0] = static_cast<float>(o.m_ActionTime);
        o.m_CollisionStack.push_back(rect);
        o.AddPendingDraw(halde::MakeRefCounted<AnimObj::Drawer>(nullptr, nullptr, AnimObj::Drawer::Params{}));
    };
    // One normal step must come before the freeze, since the frozen frame repeats what this one
    // left behind.
    obj.Update();
    Take();
    switch (GetParam()) {
    case Freeze::kCount: obj.m_FreezeCount = 1; break;
    case Freeze::kWeakPause: GamePause::GetInstance().m_FlgWeakPauseReply = true; break;
    case Freeze::kSlowTick: AnimObj::AllInstanceSlowTickCounter::GetInstance().m_Accumulator = 0x8000; break;
    }
    obj.Update();
    // A frozen frame still begins and registers the old rectangle again, but never reaches
    // OnUpdateEnd, so the lambda adds no second rectangle or draw.
    EXPECT_EQ(Take(), (Journal{"OnFrameBegin", "RegisterRect:1"}));
    EXPECT_TRUE(obj.m_FlgFreezeFrame);
    EXPECT_TRUE(obj.GetProxy()->IsFrozen());
    // m_FlgFreezeFrame covers all three causes, whereas m_FlgFreezing leaves out the slow tick.
    EXPECT_EQ(obj.m_FlgFreezing, GetParam() != Freeze::kSlowTick);
    EXPECT_EQ(obj.GetPendingDraws().size(), 1u);
    // The countdown of 1 was spent on this frame; in the other two cases it was 0 from the start.
    EXPECT_EQ(obj.m_FreezeCount, 0);
}

std::string FreezeName(const ::testing::TestParamInfo<Freeze>& info)
{
    switch (info.param) {
    case Freeze::kCount: return "Count";
    case Freeze::kWeakPause: return "WeakPause";
    case Freeze::kSlowTick: return "SlowTick";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FreezeTest, ::testing::Values(Freeze::kCount, Freeze::kWeakPause, Freeze::kSlowTick),
                         FreezeName);

// Two separate flags exempt an object, and either is enough: the second half clears the one set
// through the proxy and relies on m_FlgIgnoreWeakPause_Always.
TEST_F(AnimObjUpdateTest, ObjectsThatIgnoreTheWeakPauseKeepStepping)
{
    auto bank = Bank("actions = { { cell(9, 'a') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    GamePause::GetInstance().m_FlgWeakPauseReply = true;
    obj.GetProxy()->SetIgnoreWeakPause(true);
    obj.Update();
    EXPECT_EQ(obj.m_ActionTime, 1);
    obj.GetProxy()->SetIgnoreWeakPause(false);
    obj.m_FlgIgnoreWeakPause_Always = true;
    EXPECT_TRUE(obj.GetProxy()->IsIgnoringWeakPause());
    obj.Update();
    EXPECT_EQ(obj.m_ActionTime, 2);
}

// Unlike the weak pause, which still begins the frame and registers rectangles, this pause
// produces no hook calls at all, and the velocity does not reach the position.
TEST_F(AnimObjUpdateTest, TheTrainingPauseStopsUpdateAndMotion)
{
    auto bank = Bank("actions = { { cell(9, 'a') } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    obj.m_Velocity = {1.0f, 0.0f, 0.0f};
    GamePause::GetInstance().m_FlgTrainingPause = true;
    Take();
    EXPECT_FALSE(obj.Update());
    obj.UpdateMove();
    EXPECT_EQ(Take(), Journal{});
    EXPECT_EQ(obj.m_ActionTime, 0);
    EXPECT_EQ(obj.m_Position.m_Impl.x, 0.0f);
}

// Half speed makes every second counted frame a tick frame. After-draw and catch-up events both
// count, so the 4 remaining frames are used up by the fourth event and the last two are plain tick
// frames.
TEST_F(AnimObjUpdateTest, TheSlowTickCounterStepsEveryOtherFrameUnlessPaused)
{
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    counter.m_RemainingFrames = 4;
    counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    std::vector<bool> ticks;
    for (int i = 0; i < 6; ++i) {
        counter.OnRendererEvent(i % 2 ? application::Renderer::kHookCatchUp : application::Renderer::kHookAfterDraw);
        ticks.push_back(counter.IsTickFrame());
    }
    EXPECT_EQ(ticks, (std::vector<bool>{false, true, false, true, true, true}));

    counter.m_RemainingFrames = 2;
    counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    // Under the pause neither event lowers the remaining count, and the frame counts as a tick
    // frame, so the slowdown resumes in full length later.
    GamePause::GetInstance().m_FlgPauseReply = true;
    counter.OnRendererEvent(application::Renderer::kHookAfterDraw);
    counter.OnRendererEvent(application::Renderer::kHookFrameStart);
    EXPECT_EQ(counter.m_RemainingFrames, 2);
    EXPECT_TRUE(counter.IsTickFrame());
}

// A move's second result asks for mirroring, which happens only if the hook reports a backed hit
// and, as the last case shows, not for side 2. The update function receives the unmirrored value:
// 2 becomes 3 and is then mirrored to -3; fed with -2 it would give 1. Facing applies to the
// position alone, so -2 and -3 facing left add up to +5.
TEST_F(AnimObjUpdateTest, MovesRunInitThenUpdateAndMirrorWhenTheHookSaysSo)
{
    auto bank = Bank(R"(
actions = {}
moves = { { function(v) return 2, true end, function(v) return v + 1, true end } }
)");
    struct Case {
        int m_Side;
        bool m_Backed;
        float m_Facing;
        float m_Velocities[2];
        float m_Positions[2];
    };
    const Case cases[] = {
        {0, true, 1.0f, {-2.0f, -3.0f}, {-2.0f, -5.0f}},
        {0, true, -1.0f, {-2.0f, -3.0f}, {2.0f, 5.0f}},
        {0, false, 1.0f, {2.0f, 3.0f}, {2.0f, 5.0f}},
        {2, true, 1.0f, {2.0f, 3.0f}, {2.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        AnimObj& obj = Make(*bank, nullptr);
        obj.m_CollisionGroup = c.m_Side;
        obj.m_Flip.m_Impl.x = c.m_Facing;
        m_Hook->m_LastDamageBacked = c.m_Backed;
        obj.m_MoveVxIndex = 1;
        for (int frame = 0; frame < 2; ++frame) {
            obj.UpdateMove();
            EXPECT_EQ(obj.m_Velocity.m_Impl.x, c.m_Velocities[frame]) << c.m_Side << c.m_Backed << frame;
            EXPECT_EQ(obj.m_Position.m_Impl.x, c.m_Positions[frame]) << c.m_Side << c.m_Backed << frame;
        }
        // The high bit marks that the init function has run, so later steps call the update
        // function instead. Compare the index with that bit masked off.
        EXPECT_EQ(obj.m_MoveVxIndex & 0x8000, 0x8000);
    }
}

TEST_F(AnimObjUpdateTest, MoveDelayAndOutOfRangeMovesLeaveTheVelocity)
{
    auto bank = Bank("actions = {}\nmoves = { { function(v) return 7 end, function(v) return 7 end } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.m_Velocity = {1.0f, 1.0f, 0.0f};
    obj.m_MoveVxIndex = 2; // beyond the one move
    obj.m_MoveVyIndex = 1;
    // While this count runs, the motion step is skipped as a whole: the position stands still too,
    // although the velocity is not zero.
    obj.m_FreezeUpdateMoveFuncCount = 1;
    obj.UpdateMove();
    EXPECT_EQ(obj.m_Velocity, (halde::HdVector3{1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(obj.m_Position, (halde::HdVector3{0.0f, 0.0f, 0.0f}));
    obj.UpdateMove();
    // The x index lies beyond the table, so x keeps its velocity of 1 and still moves, while y
    // takes 7 from its init function.
    EXPECT_EQ(obj.m_Velocity, (halde::HdVector3{1.0f, 7.0f, 0.0f}));
    EXPECT_EQ(obj.m_Position, (halde::HdVector3{1.0f, 7.0f, 0.0f}));
}

// 1e300 is finite as a Lua number but far outside the range of a float, so it is limited to 1e9
// instead of becoming infinite. 0/0 has no usable limit and is raised as an error.
TEST_F(AnimObjUpdateTest, HugeMovesKeepPositionsStorableAndANonFiniteOneStopsTheProgram)
{
    auto bank = Bank("actions = {}\nmoves = { { function(v) return 1e300 end, function(v) return 1e300 end }, "
                     "{ function(v) return 0/0 end, function(v) return 0/0 end } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.m_MoveVxIndex = 1;
    for (int frame = 0; frame < 3; ++frame) obj.UpdateMove();
    EXPECT_EQ(obj.m_Velocity.m_Impl.x, 1.0e9f);
    EXPECT_EQ(obj.m_Position.m_Impl.x, 1.0e9f) << "a snapshot holds positions within 1e9";

    // The frame's guard takes the error and asks for the ordered stop.
    tarn_test::CapturingLog log;
    application::ScriptFatalGuard guard;
    obj.m_MoveVyIndex = 2;
    EXPECT_FALSE(guard.Run([&obj] { obj.UpdateMove(); }));
    EXPECT_TRUE(application::ScriptFatalExit::IsRequested());
    EXPECT_TRUE(log.Contains("a move function returned no finite number"));
}

TEST_F(AnimObjUpdateTest, DeferredZoomsReachTheCameraAtTheMotionStep)
{
    auto bank = Bank("actions = {}");
    AnimObj& obj = Make(*bank, nullptr);
    // The scales are exact binary fractions, so the float comparisons below can demand equality.
    const std::pair<int, float> levels[] = {{1, 0.875f}, {2, 0.75f}, {3, 0.625f}, {4, 1.0f}};
    BattleCamera& camera = BattleCamera::GetInstance();
    for (const auto& [level, scale] : levels) {
        camera.ResetZoom();
        obj.m_DeferredCameraZoom = static_cast<std::uint8_t>(level);
        obj.m_DeferredCameraZoomFocus = 2;
        obj.m_DeferredCameraZoomTime = 30;
        obj.m_AnimVariableSet[4].m_Value = 2.7f; // approach: whole frames
        obj.m_AnimVariableSet[5].m_Value = 0.0f; // out time: at least 1
        obj.UpdateMove();
        EXPECT_EQ(camera.m_ZoomScaleGoal, scale);
        // The approach of 2.7 is cut to 2 frames: level 1 moves by (0.875 - 1) / 2 = -0.0625 per
        // frame, and alpha by 1 / 2. Level 4 has the scale 1 and thus a delta of 0, but still
        // starts its countdown.
        EXPECT_EQ(camera.m_ZoomScaleDelta, (scale - 1.0f) / 2.0f);
        EXPECT_EQ(camera.m_ZoomAlphaDelta, 0.5f);
        EXPECT_EQ(camera.m_ZoomFocusMethod, BattleCamera::kZoomFocusPlayer2);
        EXPECT_EQ(camera.m_ZoomFrameCountDown, 30u);
        EXPECT_EQ(camera.m_ZoomFocusOutTime, 1u);
        EXPECT_EQ(obj.m_DeferredCameraZoom, 0);
        // Sent once: the next motion step asks nothing.
        camera.ResetZoom();
        obj.UpdateMove();
        EXPECT_EQ(camera.m_ZoomFrameCountDown, 0u);
    }
}

// With the opponent facing -1, request 1 gives -1 and request 2 gives 1. A request is cleared once
// it is served; without an opponent it stays pending for a later motion step.
TEST_F(AnimObjUpdateTest, FacingRequestsFollowTheOpponentThroughThePlayerPort)
{
    auto bank = Bank("actions = {}");
    AnimObj& obj = Make(*bank, nullptr);
    AnimObj& opponent = Make(*bank, nullptr);
    obj.m_CollisionGroup = 0;
    obj.m_OpponentDependFlip = 1;
    obj.UpdateMove();
    EXPECT_EQ(obj.m_OpponentDependFlip, 1) << "a missing side changes nothing";
    EXPECT_EQ(obj.m_Flip.m_Impl.x, 1.0f);

    // The opponent is the body that side 1's controller drives.
    application::AnimController& side1 = application::PlayerPort::GetInstance().GetPlayer(1).GetBodyDelegate();
    side1.SetProxy(opponent.GetProxy());
    opponent.m_Flip.m_Impl.x = -1.0f;
    obj.UpdateMove();
    EXPECT_EQ(obj.m_Flip.m_Impl.x, -1.0f);
    EXPECT_EQ(obj.m_OpponentDependFlip, 0);
    obj.m_OpponentDependFlip = 2;
    obj.UpdateMove();
    EXPECT_EQ(obj.m_Flip.m_Impl.x, 1.0f);
    // The player port outlives this test, so its controller is given an empty proxy instead of the
    // one for this test's object.
    side1.SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
}

// Two kinds of tie are compared: the follower ends with its parent's death and survives a new
// action, while m_AutoKillOption 1 ends the child as soon as the parent starts one.
TEST_F(AnimObjUpdateTest, ChildrenEndWithTheirParentsDeathOrNewAction)
{
    auto bank = Bank("actions = { { cell(9, 'a') } }");
    AnimObj& parent = Make(*bank, nullptr);
    AnimObj& follower = Make(*bank, nullptr);
    AnimObj& optionOne = Make(*bank, nullptr);
    follower.SetParent(parent);
    follower.m_FlgParentFollow = true;
    optionOne.SetParent(parent);
    optionOne.m_FlgAutoKill = true;
    optionOne.m_AutoKillOption = 1;

    parent.m_Position = {10.0f, 20.0f, 0.0f};
    parent.m_Flip.m_Impl.x = -1.0f;
    follower.m_Position = {3.0f, 4.0f, 0.0f};
    // The offset is mirrored by the parent's facing before it is added: 10 - 3 = 7 in x, and 20 +
    // 4 = 24 in y, which facing leaves alone.
    EXPECT_EQ(follower.GetWorldPosition(), (halde::HdVector3{7.0f, 24.0f, 0.0f}));
    EXPECT_TRUE(follower.GetProxy()->IsWorldFlipped()) << "the parent faces left";

    parent.SetAction(1, true); // placed with keep-time: no new action
    EXPECT_FALSE(optionOne.Update());
    parent.SetAction(1, false);
    EXPECT_TRUE(optionOne.Update());

    EXPECT_FALSE(follower.Update());
    // The parent was made first, so the first list holds it; the parent reference must not be used
    // after this.
    m_Lists[0].Reset();
    EXPECT_TRUE(follower.Update());
}

// The first variable starts at its default of 100, so init gives 50 and the next update 51. The
// index turns into 0x8001, the modifier number plus the bit that marks init as done. A result that
// is not a number, such as "x", sets the value to 0 and does not keep the earlier 5.
TEST_F(AnimObjUpdateTest, VariablesRunInitThenUpdateWithTheirValues)
{
    auto bank = Bank(R"(
actions = { { cell(9, 'a') } }
variables = { { function(v) return v / 2 end, function(v) return v + 1 end }, { function(v) return "x" end } }
)");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    obj.m_AnimVariableSet[0].m_ModifierIndex = 1;
    obj.m_AnimVariableSet[1].m_ModifierIndex = 2;
    obj.m_AnimVariableSet[1].m_Value = 5.0f;
    obj.Update();
    EXPECT_EQ(obj.m_AnimVariableSet[0].m_Value, 50.0f);
    EXPECT_EQ(obj.m_AnimVariableSet[0].m_ModifierIndex, 0x8001);
    EXPECT_EQ(obj.m_AnimVariableSet[1].m_Value, 0.0f);
    obj.Update();
    EXPECT_EQ(obj.m_AnimVariableSet[0].m_Value, 51.0f);
}

// Unlike PushOverride, RestoreOverride is called with nothing on the Lua stack and leaves it
// empty. The override still answers the next step with category 2's target, and ClearOverrides
// removes it before it can act.
TEST_F(OverrideTest, RestoredOverridesActWithoutANewHistoryEntry)
{
    lua_State* L = m_Bank->GetLuaState().GetState();
    m_Obj->RestoreOverride(L, 2, "", 0);
    EXPECT_TRUE(m_Obj->m_SetOverrideTransitionHistory.empty());
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Step(), 5);

    m_Obj->RestoreOverride(L, 2, "", 0);
    m_Obj->ClearOverrides();
    EXPECT_EQ(Step(), 2);
}

// Both actions could keep the search for time 50 going forever: in the first, entries 2 and 3 jump
// to each other with no cell between them; in the second, the loop returns to a cell of 0 steps
// and never uses up time. Both fall back to cell 1 with m_NextTime 1. A mistake here would show as
// a hang, not as a failed check.
TEST_F(AnimObjUpdateTest, KeepTimePlacementEndsOnJumpCyclesAndEmptyLoops)
{
    auto bank = Bank(R"(
actions = { { cell(2, 'a'), 3, 2 }, { cell(0, 'z'), 1 } }
)");
    AnimObj& obj = Make(*bank, nullptr);
    for (int action : {1, 2}) {
        obj.m_ActionTime = 50;
        obj.SetAction(action, true);
        EXPECT_EQ(obj.m_ActionCellIndex, 1) << action;
        EXPECT_EQ(obj.m_NextTime, 1) << action;
    }
}

// 2147483647 is the largest 32-bit signed integer, so adding even one to the cell index or the
// time would overflow. Both have to stay put through further updates, even at four steps each.
TEST_F(AnimObjUpdateTest, AJumpToTheLargestIndexLeavesTheActionWhereItIs)
{
    auto bank = Bank("actions = { { cell(1, 'a'), 2147483647 }, { { 2147483647, nil, nil, 2147483647 }, 1 } }");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    for (int i = 0; i < 3; ++i) obj.Update();
    EXPECT_EQ(obj.m_ActionCellIndex, 2147483647);
    EXPECT_TRUE(obj.IsLastCell());
    obj.m_ActionTime = 2147483647;
    obj.SetAction(2, true);
    obj.m_ActionStepMul = 4 * 65536;
    for (int i = 0; i < 3; ++i) obj.Update();
    EXPECT_EQ(obj.m_ActionTime, 2147483647);
}

// Stands in as the installed text drawer for as long as it lives, and the destructor uninstalls it
// so that no pointer to a dead object remains. Each text is kept as "text@x,y/size", so a single
// comparison covers content, place and size.
class CapturingTextDrawer final : public application::ScreenTextDrawer {
public:
    CapturingTextDrawer() { Install(this); }
    ~CapturingTextDrawer() override { Install(nullptr); }
    void DrawText(std::string_view text, int size, int, int, bool, int x, int y) override
    {
        m_Texts.push_back(std::string(text) + "@" + std::to_string(x) + "," + std::to_string(y) + "/" +
                          std::to_string(size));
    }
    halde::HdRefCountablePtr<application::FrameUpdater> GetFrameUpdater() override { return nullptr; }
    std::vector<std::string> m_Texts;
};

// Two switches are needed: m_FlgDebug on the object and kAvatarInfo among the cheat flags. With
// only the first set, the update draws nothing.
TEST_F(AnimObjUpdateTest, DebugTextShowsTheMachineWhenAvatarInformationIsOn)
{
    auto bank = Bank(R"(
actions = { { cell(9, 'a'), name = "Stand" } }
objects = { o = { states = { { [5] = 2, name = "Neutral" }, { name = "Walk" } },
                  behaviors = { function(o) return 1 end, function(o) return 1, true end } } }
)");
    AnimObj& obj = Make(*bank, "o");
    obj.m_FlgDebug = true;
    obj.m_CollisionGroup = 1;
    application::PlayerPort::GetInstance().SetColorVariation(1, 4);
    CapturingTextDrawer drawer;
    obj.Update();
    EXPECT_TRUE(drawer.m_Texts.empty()) << "switch off";
    application::CheatSwitches::GetInstance().m_Flags1 = application::CheatSwitches::kAvatarInfo;
    // Event 5 moves the machine from Neutral to Walk before the text is drawn, so the lines show
    // the state after the transition together with the event that caused it.
    obj.PostEvent(5);
    obj.Update();
    ASSERT_EQ(drawer.m_Texts.size(), 1u);
    EXPECT_EQ(drawer.m_Texts[0],
              "Color:4\nAction:Stand\nState:Walk\nTransision:Walk\nEvent:event5\nTop Event:event5\n@800,150/24");
}

} // namespace
} // namespace anim_test
