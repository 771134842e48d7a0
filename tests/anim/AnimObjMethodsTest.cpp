/*
 * Runs the script methods of an object handle from Lua and checks their effects in C++: fields set
 * on the object, calls made on its hook, and requests that reach the camera, the slow motion
 * counter or the background colour manager. MakeFighter supplies an object with a journaling hook
 * and an emptied journal. RunOn runs a chunk in which `o` is the handle and returns the error
 * text, empty on success; EvalOn gives back a result as a number. Several targets are shared
 * instances whose state can outlive a test, so the fixture unbinds the colour manager before and
 * after each one.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimMethodTestSupport.h"
#include "app/anim/AnimObjHandle.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/common/BattleAudienceDispatcher.h"

namespace anim_test {
namespace {

using application::BattleBGColorManager;
using application::BattleCamera;

// Two states and two behaviours give ChangeTransition a second row to move to. Both behaviours
// return 1 because the script has a single action.
constexpr const char* kScript = R"(
actions = { { {4} } }
moves = {}
variables = {}
objects = {
  fighter = {
    states = { { [5] = 2 }, { [5] = 1, option = { 7 } } },
    behaviors = { function(o) return 1 end, function(o) return 1 end },
    stateCategories = { { [6] = 2 }, { [5] = 2 } },
  },
}
)";

class AnimObjMethodsTest : public AnimFixture {
protected:
    // The colour manager is a shared instance, so it is unbound on both sides of a test: here in
    // case something earlier left it bound, and in TearDown so that nothing is handed on.
    void SetUp() override
    {
        AnimFixture::SetUp();
        UnbindColourManager();
    }
    void TearDown() override
    {
        UnbindColourManager();
        AnimFixture::TearDown();
    }

    // A bound manager resets itself; then it loses its parameters.
    static void UnbindColourManager()
    {
        BattleBGColorManager& manager = BattleBGColorManager::GetInstance();
        manager.SetShaderParam(halde::MakeRefCounted<application::SceneShaderMatrix>(), nullptr, nullptr);
        // Leaves no parameter bound, which is the state where
        // BackgroundEffectsStartOnTheColourManager expects Opt_15 to do nothing.
        manager.SetShaderParam(nullptr, nullptr, nullptr);
    }

    // Making the object already writes hook calls into the journal. Take() drops them, so a test's
    // first Take() returns just what its own script calls caused.
    AnimObj& MakeFighter()
    {
        AnimObj& obj = Make(*m_Bank, "fighter", m_MethodHook);
        Take();
        return obj;
    }

    // These initializers run while the fixture is constructed, before SetUp. The base class is
    // complete by then, so m_Journal exists, but nothing that AnimFixture::SetUp prepares may be
    // needed here.
    Ptr<AnimObjBank> m_Bank = MakeLoadedBank(kScript);
    Ptr<MethodHook> m_MethodHook = halde::MakeRefCounted<MethodHook>(m_Journal);
};

// The table ends at the entry with a null name. The positions add up as 10 entries before the Opt
// block, 75 from Opt_00 to Opt_74 at 10 to 84, and 4 from CreateEffect to RandomSelect at 85 to
// 88, which makes 89.
TEST_F(AnimObjMethodsTest, MethodTableHoldsTheEightyNineFunctionsInOrder)
{
    std::vector<std::string> names;
    for (const auto* entry = application::AnimObjHandle::GetMethods(); entry->m_Name; ++entry)
        names.push_back(entry->m_Name);
    ASSERT_EQ(names.size(), 89u);
    EXPECT_EQ(names[0], "__index");
    EXPECT_EQ(names[1], "SetMoveVx");
    EXPECT_EQ(names[9], "GetProperty");
    for (int i = 0; i <= 74; ++i) {
        // "Opt_74" takes six characters and the terminator, so eight bytes are enough for
        // two-digit numbers.
        char expected[8];
        std::snprintf(expected, sizeof expected, "Opt_%02d", i);
        EXPECT_EQ(names[static_cast<std::size_t>(10 + i)], expected);
    }
    EXPECT_EQ(names[85], "CreateEffect");
    EXPECT_EQ(names[88], "RandomSelect");
}

// A script may keep a handle longer than its object lives. Calls through such a handle must return
// -1 instead of touching freed memory or raising an error, and a method name the table lacks gives
// the same answer.
TEST_F(AnimObjMethodsTest, UnknownMethodAndDeadHandleAnswerMinusOne)
{
    AnimObj& obj = MakeFighter();
    EXPECT_EQ(EvalOn(obj, "o:NoSuchMethod(1, 'x', {})"), -1.0);
    // Keep a handle, kill the object: every method answers -1 and does nothing.
    RunOn(obj, "kept = o");
    // Destroys the lists and the fighter with them. `obj` dangles from here on, which is why the
    // Lua state is taken from the bank.
    m_Lists.clear();
    lua_State* L = m_Bank->GetLuaState().GetState();
    ASSERT_EQ(luaL_dostring(L, "return kept:Opt_12(50), kept:SetRect(), kept:RandomSelect(1)"), 0);
    // The chunk returned three values, so -3 is the answer of Opt_12, -2 that of SetRect and -1
    // that of RandomSelect.
    EXPECT_EQ(lua_tonumber(L, -3), -1.0);
    EXPECT_EQ(lua_tonumber(L, -2), -1.0);
    EXPECT_EQ(lua_tonumber(L, -1), -1.0);
    lua_settop(L, 0);
}

// The error text tells a missing argument ("got no value") from an explicit nil ("got nil"), so a
// change to the argument checks must keep the two apart.
TEST_F(AnimObjMethodsTest, ArgumentErrorsNameTheExpectedType)
{
    AnimObj& obj = MakeFighter();
    EXPECT_NE(RunOn(obj, "o:Opt_12('far')").find("number expected, got string"), std::string::npos);
    EXPECT_NE(RunOn(obj, "o:Opt_04()").find("number expected, got no value"), std::string::npos);
    EXPECT_NE(RunOn(obj, "o:OverrideTransition(nil)").find("number expected, got nil"), std::string::npos);
    // A numeric string is a number; a v argument never raises.
    EXPECT_EQ(RunOn(obj, "o:Opt_12('12.9')"), "");
    // The string '12.9' is converted to a number and then cut to a whole one, so the position is
    // 12 and not 12.9 or 13.
    EXPECT_EQ(obj.m_Position.GetX(), 12.0f);
    EXPECT_EQ(RunOn(obj, "o:Opt_23({})"), "");
    // The table passed to Opt_23 was read as 0 and the call still went through to the hook.
    EXPECT_EQ(Take(), (Journal{"AddSkillPower:0"}));
}

// Modifier numbers are stored plus one, so that 0 can mean "none": SetMoveVx(4) stores 5, a
// missing argument counts as 0 and stores 1, and -1 stores 0. Storing a new number also clears the
// flag bits that were set in the old value.
TEST_F(AnimObjMethodsTest, MovesAndVariablesTakeTheirModifiers)
{
    AnimObj& obj = MakeFighter();
    obj.m_MoveVxIndex = 0xC003; // started and mirrored
    RunOn(obj, "o:SetMoveVx(4) o:SetMoveVy()");
    EXPECT_EQ(obj.m_MoveVxIndex, 5);
    EXPECT_EQ(obj.m_MoveVyIndex, 1);
    RunOn(obj, "o:SetMoveVx(-1)");
    EXPECT_EQ(obj.m_MoveVxIndex, 0);
    // A number that does not fit the move bits stops the move.
    RunOn(obj, "o:SetMoveVy(16383)");
    EXPECT_EQ(obj.m_MoveVyIndex, 0);

    obj.m_AnimVariableSet[3].m_ModifierIndex = 0x8002;
    // For variables a modifier of -1 leaves the slot as it is, flag bit included, whereas for
    // moves it clears the index. The call for number 11 and the one without arguments must not
    // disturb slot 3 either.
    RunOn(obj, "o:SetVariable(3, -1) o:SetVariable(11, 0) o:SetVariable()");
    EXPECT_EQ(obj.m_AnimVariableSet[3].m_ModifierIndex, 0x8002);
    // 4 is stored as 5 and replaces the old 0x8002 with its flag. SetVariable(0) has no modifier,
    // which reads as 0 and is stored as 1.
    RunOn(obj, "o:SetVariable(3, 4) o:SetVariable(0)");
    EXPECT_EQ(obj.m_AnimVariableSet[3].m_ModifierIndex, 5);
    EXPECT_EQ(obj.m_AnimVariableSet[0].m_ModifierIndex, 1);
}

// The arguments are a parameter number, a centre and half sizes; the stored rectangle is a corner
// and full sizes. For centre (10, 20) and halves (5, 5) that gives 10 - 5 = 5, 20 - 5 = 15, then 2
// * 5 = 10 twice. The parameter number is stored plus one: 2 becomes 3, and a missing one becomes
// 1.
TEST_F(AnimObjMethodsTest, SetRectPushesTheRectangleWithItsParameterNumber)
{
    AnimObj& obj = MakeFighter();
    RunOn(obj, "o:SetRect(2, 10, 20, 5, 5) o:SetRect()");
    ASSERT_EQ(obj.m_CollisionStack.size(), 2u);
    const auto& rect = obj.m_CollisionStack[0];
    EXPECT_EQ(std::vector<float>(rect.m_Rect, rect.m_Rect + 4), (std::vector<float>{5, 15, 10, 10}));
    EXPECT_EQ(rect.m_RParam.m_ParamIndex, 3u);
    EXPECT_EQ(rect.m_RParam.m_BankID, m_Bank->GetCollisionBank().m_BankID);
    EXPECT_EQ(obj.m_CollisionStack[1].m_RParam.m_ParamIndex, 1u);
}

// Each kind of value an argument can hold: numbers (0 too) and numeric
// strings are read as numbers, nil as the default; other values are refused
// with the argument error.
TEST_F(AnimObjMethodsTest, SetRectReadsEachKindOfArgumentValue)
{
    struct Case {
        const char* m_Call;
        std::vector<float> m_Rect; // empty: refused
        std::uint32_t m_ParamIndex;
    };
    // Parameter -1 is stored as 0. In the third case the nil centre y reads as 0, so the corner is
    // 0 - 2 = -2 and the height 2 * 2 = 4.
    const Case cases[] = {
        {"o:SetRect(0, 0, 0, 0, 0)", {0, 0, 0, 0}, 1u},
        {"o:SetRect(-1, -0.5, 3, 0.25, 1)", {-0.75f, 2, 0.5f, 2}, 0u},
        {"o:SetRect('1', '4', nil, '0', 2)", {4, -2, 0, 4}, 2u},
        {"o:SetRect(nil, 0, '0')", {0, 0, 0, 0}, 1u},
        {"o:SetRect(1, 'x')", {}, 0u},
        {"o:SetRect(1, 0, true)", {}, 0u},
        {"o:SetRect(false)", {}, 0u},
    };
    for (const Case& c : cases) {
        // A new fighter for each case starts with an empty collision stack, so the size checks
        // below need no count from the case before.
        AnimObj& obj = MakeFighter();
        const std::string error = RunOn(obj, c.m_Call);
        if (c.m_Rect.empty()) {
            EXPECT_NE(error.find("number expected"), std::string::npos) << c.m_Call << ": " << error;
            // A refused call must leave nothing behind, even when the bad value comes after good
            // ones, as in SetRect(1, 0, true). All arguments therefore have to be read before the
            // rectangle is pushed.
            EXPECT_TRUE(obj.m_CollisionStack.empty()) << c.m_Call;
            continue;
        }
        ASSERT_EQ(error, "") << c.m_Call;
        ASSERT_EQ(obj.m_CollisionStack.size(), 1u) << c.m_Call;
        const auto& rect = obj.m_CollisionStack[0];
        EXPECT_EQ(std::vector<float>(rect.m_Rect, rect.m_Rect + 4), c.m_Rect) << c.m_Call;
        EXPECT_EQ(rect.m_RParam.m_ParamIndex, c.m_ParamIndex) << c.m_Call;
    }
}

// ChangeTransition takes a number counted from 1, while m_CurrentState counts from 0: transition 2
// gives state 1. SetJoint cuts 4.5 to 4 before it calls the hook.
TEST_F(AnimObjMethodsTest, TransitionsChangeAndOverrideWithACondition)
{
    AnimObj& obj = MakeFighter();
    RunOn(obj, "o:ChangeTransition(2) o:SetJoint(3, 4.5, -2)");
    EXPECT_EQ(obj.m_CurrentTransition, 2);
    EXPECT_EQ(obj.m_CurrentState, 1);
    EXPECT_TRUE(obj.m_IsChangedTransition1);
    EXPECT_EQ(Take(), (Journal{"SetJoint:3,4,-2"}));

    // The condition needs both a property name and a value. The second call names a property but
    // gives no value, so its history entry has an empty name and its script entry has no function.
    RunOn(obj, "o:OverrideTransition(2, 'RectType', 3) o:OverrideTransition(1, 'RectType')");
    ASSERT_EQ(obj.m_SetOverrideTransitionHistory.size(), 2u);
    EXPECT_EQ(obj.m_SetOverrideTransitionHistory[0].m_OverrideFuncName, "RectType");
    EXPECT_EQ(obj.m_SetOverrideTransitionHistory[0].m_OverrideFuncArg, 3);
    EXPECT_EQ(obj.m_SetOverrideTransitionHistory[1].m_OverrideFuncName, "");
    lua_State* L = obj.GetLuaState();
    // The stack is built up as the override table, its first entry, and that entry's condition
    // function on top. The index -3 after the loop relies on this layout.
    lua_rawgeti(L, LUA_REGISTRYINDEX, obj.GetScriptRef(AnimObj::kRefOverrideTable));
    ASSERT_EQ(lua_objlen(L, -1), 2u);
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -1, 2);
    ASSERT_TRUE(lua_isfunction(L, -1));
    // The condition asks GetProperty("RectType") (property 1) and holds for 3.
    for (int answer : {3, 2}) {
        m_MethodHook->m_PropertyAnswer = answer;
        // lua_pcall consumes the function it calls, so a copy is pushed and the original stays on
        // top for the next round.
        lua_pushvalue(L, -1);
        obj.PushHandle(L);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, answer == 3);
        lua_pop(L, 1);
    }
    // The loop left the stack balanced, so -3 is still the override table and this fetches its
    // second entry.
    lua_rawgeti(L, -3, 2);
    lua_rawgeti(L, -1, 2);
    EXPECT_TRUE(lua_isnil(L, -1)); // no condition without a value
    lua_settop(L, 0);
    // One entry for each run of the condition: the property is asked anew whenever the condition
    // is evaluated, not remembered from the time of the override.
    EXPECT_EQ(Take(), (Journal{"GetProperty:1", "GetProperty:1"}));
}

// The hook is set to answer 7, so a question wrongly sent to it would show in the value and in the
// journal. Attack results come from the object instead: IsGoodHit is 1 for result 2 and 0 for
// result 1.
TEST_F(AnimObjMethodsTest, GetPropertyAnswersAttackResultsItselfAndAsksTheHookOtherwise)
{
    AnimObj& obj = MakeFighter();
    m_MethodHook->m_PropertyAnswer = 7;
    obj.m_CurrentActionAttackResult = 2;
    EXPECT_EQ(EvalOn(obj, "o:GetProperty('AttackResult'), o:GetProperty('IsGoodHit')"), 1.0);
    EXPECT_EQ(EvalOn(obj, "o:GetProperty('IsGoodHit')"), 1.0);
    obj.m_CurrentActionAttackResult = 1;
    EXPECT_EQ(EvalOn(obj, "o:GetProperty('IsGoodHit')"), 0.0);
    EXPECT_EQ(Take(), Journal{});
    EXPECT_EQ(EvalOn(obj, "o:GetProperty('Distance_D')"), 7.0);
    EvalOn(obj, "o:GetProperty('Nothing')");
    EvalOn(obj, "o:GetProperty()");
    // Distance_D is property 6. An unknown name and a missing one both reach the hook as 10 and
    // raise no error.
    EXPECT_EQ(Take(), (Journal{"GetProperty:6", "GetProperty:10", "GetProperty:10"}));
}

// The answer is the Lua argument position, where the handle is 1 and the first weight 2. In
// RandomSelect(0, 5, 0) the one positive weight is therefore position 3. With no positive weight
// the answer is 1, a position that belongs to no weight.
TEST_F(AnimObjMethodsTest, RandomSelectWeighsTheArgumentsWithTheGamesGenerator)
{
    AnimObj& obj = MakeFighter();
    EXPECT_EQ(EvalOn(obj, "o:RandomSelect(0, 0)"), 1.0);
    // Only positive weights can be chosen; positions count the handle.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(EvalOn(obj, "o:RandomSelect(0, 5, 0)"), 3.0);
    // Five slots, so that positions 2 and 4 can be used as indexes directly; the assertion in the
    // loop checks the position before it is used.
    std::vector<int> counts(5);
    for (int i = 0; i < 400; ++i) {
        const int chosen = static_cast<int>(EvalOn(obj, "o:RandomSelect(1, 0, 3)"));
        ASSERT_TRUE(chosen == 2 || chosen == 4) << chosen;
        ++counts[static_cast<std::size_t>(chosen)];
    }
    // Weights 1 and 3 should give about 100 and 300 picks out of 400, so a plain comparison leaves
    // a wide margin for chance.
    EXPECT_GT(counts[4], counts[2]);
}

// One Opt call and the hook calls it makes.
struct OptCase {
    const char* m_Call;
    Journal m_Expected;
};

// Missing arguments reach the hook as 0 (Opt_06) and fractions are cut off (5.9 becomes 5), but
// Opt_04 turns 0 into 60. The damage methods come in groups of four that share the last
// ApplyDamage number, from 0 to 3. The first of each group passes 1 as the middle number and sets
// no rank; the others pass 0 and then set rank 0, 8 or 10.
TEST_F(AnimObjMethodsTest, OptMethodsCallTheHook)
{
    const OptCase cases[] = {
        {"o:Opt_00()", {"OnActionChanged"}},
        {"o:Opt_04(0)", {"StartWeakPause:60", "ClearHitback"}},
        {"o:Opt_04(12)", {"StartWeakPause:12", "ClearHitback"}},
        {"o:Opt_05(9)", {"SetThrowInvincible:9"}},
        {"o:Opt_06()", {"RaiseDelayCommandTime:0"}},
        {"o:Opt_13(100)", {"ApplyDamage:100,1,0"}},
        {"o:Opt_14(100)", {"ApplyDamage:100,0,0", "SetLastDamagedCommandRank:0"}},
        {"o:Opt_17(3)", {"SetStrongThrowInvincible:3"}},
        {"o:Opt_23(5.9)", {"AddSkillPower:5"}},
        {"o:Opt_24(-2)", {"AddCCPower:-2"}},
        {"o:Opt_25()", {"ClearHitback"}},
        {"o:Opt_27(4)", {"SetBreakThrowFrameCountC:4"}},
        {"o:Opt_28()", {"SetBreakThrowFrameCountD:0"}},
        {"o:Opt_29(8)", {"SetGetAttackHitFrameCount:8"}},
        {"o:Opt_30(2)", {"OnOptPair:2,1"}},
        {"o:Opt_35()", {"OnOptPair:0,6"}},
        {"o:Opt_36(1)", {"SetNotLeverGrabFrameCount:1"}},
        {"o:Opt_43(6)", {"RaiseAvatarDependModeLevel:6"}},
        {"o:Opt_48(2)", {"SetOnlyNormalCommandFrameCount:2"}},
        {"o:Opt_49(10)", {"ApplyDamage:10,0,0", "SetLastDamagedCommandRank:8"}},
        {"o:Opt_53(3)", {"OnOptPair:3,7"}},
        {"o:Opt_54(10)", {"ApplyDamage:10,0,0", "SetLastDamagedCommandRank:10"}},
        {"o:Opt_56()", {"ClearInputHistory"}},
        {"o:Opt_57(10)", {"ApplyDamage:10,1,1"}},
        {"o:Opt_58(10)", {"ApplyDamage:10,0,1", "SetLastDamagedCommandRank:0"}},
        {"o:Opt_59(10)", {"ApplyDamage:10,0,1", "SetLastDamagedCommandRank:8"}},
        {"o:Opt_60(10)", {"ApplyDamage:10,0,1", "SetLastDamagedCommandRank:10"}},
        {"o:Opt_61(10)", {"ApplyDamage:10,1,2"}},
        {"o:Opt_62(10)", {"ApplyDamage:10,0,2", "SetLastDamagedCommandRank:0"}},
        {"o:Opt_63(10)", {"ApplyDamage:10,0,2", "SetLastDamagedCommandRank:8"}},
        {"o:Opt_64(10)", {"ApplyDamage:10,0,2", "SetLastDamagedCommandRank:10"}},
        {"o:Opt_67()", {"LowerAvatarDependModeLevel"}},
        {"o:Opt_68()", {"SetOpponentHitBackClearTime:0"}},
        {"o:Opt_69()", {"OnOpt69"}},
        {"o:Opt_71(-10)", {"ApplyDamage:-10,1,3"}},
        {"o:Opt_72(10)", {"ApplyDamage:10,0,3", "SetLastDamagedCommandRank:0"}},
        {"o:Opt_73(10)", {"ApplyDamage:10,0,3", "SetLastDamagedCommandRank:8"}},
        {"o:Opt_74(10)", {"ApplyDamage:10,0,3", "SetLastDamagedCommandRank:10"}},
    };
    AnimObj& obj = MakeFighter();
    for (const OptCase& c : cases) {
        EXPECT_EQ(RunOn(obj, c.m_Call), "") << c.m_Call;
        // One object serves all cases, so Take() must empty the journal after each; leftover
        // entries would be counted against the next case.
        EXPECT_EQ(Take(), c.m_Expected) << c.m_Call;
    }
}

// Opt_03 reverses the current facing while Opt_11 sets it to -1. The later checks also pin the
// limits: Opt_08 without an argument shakes for 30 frames, and a negative count for Opt_55 is
// stored as 0.
TEST_F(AnimObjMethodsTest, OptMethodsTurnAndPlaceTheObject)
{
    AnimObj& obj = MakeFighter();
    RunOn(obj, "o:Opt_11()");
    EXPECT_EQ(obj.m_Flip.GetX(), -1.0f);
    RunOn(obj, "o:Opt_03()");
    EXPECT_EQ(obj.m_Flip.GetX(), 1.0f);
    RunOn(obj, "o:Opt_10() o:Opt_03()");
    EXPECT_EQ(obj.m_Flip.GetX(), -1.0f);
    RunOn(obj, "o:Opt_02() o:Opt_12(-40) o:Opt_07(25) o:Opt_08()");
    EXPECT_EQ(obj.m_OpponentDependFlip, 2);
    EXPECT_EQ(obj.m_Position.GetX(), -40.0f);
    EXPECT_EQ(obj.m_Position.GetY(), 25.0f);
    EXPECT_EQ(obj.m_ShakeFrameCount, 30);
    EXPECT_EQ(obj.m_ShakeParametric, 2.0f);
    obj.m_MarkPosition = halde::HdVector3{7.0f, 8.0f, 9.0f};
    // Opt_51 copies the marked position; z is checked because none of the earlier calls was aimed
    // at it.
    RunOn(obj, "o:Opt_51() o:Opt_55(-5)");
    EXPECT_EQ(obj.m_Position.GetZ(), 9.0f);
    EXPECT_EQ(obj.m_FreezeUpdateMoveFuncCount, 0);
    RunOn(obj, "o:Opt_55(6)");
    EXPECT_EQ(obj.m_FreezeUpdateMoveFuncCount, 6);
}

// The object stands at x 100 and the opponent of side 0, player 1, at 50, so facing it means a
// flip of -1. The second call on the same side shows that Opt_01 sets the facing and does not
// toggle it.
TEST_F(AnimObjMethodsTest, Opt01TurnsTowardsTheOpponentsFrameStartPosition)
{
    AnimObj& obj = MakeFighter();
    obj.m_Position = halde::HdVector3{100.0f, 0.0f, 0.0f};
    application::PlayerPort::GetInstance().SetPositionOnNewFrame(1, halde::HdVector3{50.0f, 0.0f, 0.0f});
    RunOn(obj, "o:Opt_01()"); // no side: nothing
    EXPECT_EQ(obj.m_Flip.GetX(), 1.0f);
    obj.m_CollisionGroup = 0;
    RunOn(obj, "o:Opt_01()");
    EXPECT_EQ(obj.m_Flip.GetX(), -1.0f);
    RunOn(obj, "o:Opt_01()"); // already facing it
    EXPECT_EQ(obj.m_Flip.GetX(), -1.0f);
}

// A new quake replaces the running one on its own axis: Opt_20(12) takes the place of the 30
// frames that Opt_18 set by default, and the vertical quake stays done.
TEST_F(AnimObjMethodsTest, QuakesAndTrackingFixReachTheCamera)
{
    struct Listener final : application::BattleAudienceDispatcher::Listener {
        void OnAudienceEvent(std::int32_t event) override { m_Events.push_back(event); }
        std::vector<int> m_Events;
    } listener;
    listener.JoinListeners();
    AnimObj& obj = MakeFighter();
    BattleCamera& camera = BattleCamera::GetInstance();
    // Both records are references, so the checks after each RunOn see the current state of the
    // quake and not a copy.
    const BattleCamera::QuakeRecord& horizontal = BattleCamera::GetHorizontalQuake();
    const BattleCamera::QuakeRecord& vertical = BattleCamera::GetVerticalQuake();

    // Sideways: amplitude 0.5 peaks at 8 and holds at 6; frequency offset
    // 1/32, decay 1/8.
    RunOn(obj, "o:Opt_18()");
    EXPECT_EQ(horizontal.m_Amplitude.m_AttackTarget, 8.0f);
    EXPECT_EQ(horizontal.m_Amplitude.m_SustainLevel, 6.0f);
    EXPECT_EQ(horizontal.m_Amplitude.m_FramesLeft, 30);
    EXPECT_EQ(horizontal.m_Frequency.m_SustainLevel, 0.90625f);
    EXPECT_EQ(horizontal.m_Frequency.m_DecayRate, 0.125f);
    RunOn(obj, "o:Opt_20(12)");
    EXPECT_EQ(horizontal.m_Amplitude.m_AttackTarget, 24.0f);
    EXPECT_EQ(horizontal.m_Amplitude.m_FramesLeft, 12);
    EXPECT_TRUE(vertical.m_Amplitude.m_FlgDone);
    RunOn(obj, "o:Opt_44()");
    EXPECT_EQ(vertical.m_Amplitude.m_AttackTarget, 8.0f);
    EXPECT_TRUE(listener.m_Events.empty());
    RunOn(obj, "o:Opt_09(5)");
    EXPECT_EQ(vertical.m_Amplitude.m_AttackTarget, 16.0f);
    EXPECT_EQ(vertical.m_Amplitude.m_FramesLeft, 5);
    EXPECT_EQ(vertical.m_Frequency.m_SustainLevel, 0.875f);
    EXPECT_EQ(vertical.m_Frequency.m_DecayRate, 0.25f);
    // The audience event belongs to Opt_09 itself and not to the strength of the quake: Opt_44
    // before it is weaker and Opt_45 after it is stronger, and neither sends one.
    EXPECT_EQ(listener.m_Events, std::vector<int>{4});
    RunOn(obj, "o:Opt_45()");
    EXPECT_EQ(vertical.m_Amplitude.m_AttackTarget, 24.0f);
    EXPECT_EQ(listener.m_Events, std::vector<int>{4});

    // Raised only when smaller, compared unsigned: -1 is the largest count.
    RunOn(obj, "o:Opt_21(40) o:Opt_21(10)");
    EXPECT_EQ(camera.m_TrackFixFrameCount, 40u);
    RunOn(obj, "o:Opt_21(-1) o:Opt_21(50)");
    EXPECT_EQ(camera.m_TrackFixFrameCount, 0xFFFFFFFFu);
    // Zero is the exception to the raising rule and clears the count. A missing argument is not
    // read as 0 here but as 30, which then raises the cleared count.
    RunOn(obj, "o:Opt_21(0)");
    EXPECT_EQ(camera.m_TrackFixFrameCount, 0u);
    RunOn(obj, "o:Opt_21()");
    EXPECT_EQ(camera.m_TrackFixFrameCount, 30u);
}

// A deferred zoom call, the side of the object and the stored request.
struct ZoomCase {
    const char* m_Call;
    int m_Side;
    int m_Level;
    int m_Focus;
    int m_Time;
};

// The focus is a side plus one. Opt_22, 37, 39 and 50 use the object's own side, so side 0 gives
// 1, while Opt_26, 38, 40 and 52 use the other side, so side 0 gives 2. A missing time is 30, and
// 70000 is capped at 32767. For Opt_22 a time of 0 or less becomes 1 with focus 3, whatever the
// side.
TEST_F(AnimObjMethodsTest, DeferredZoomsStoreLevelFocusAndTime)
{
    const ZoomCase cases[] = {
        {"o:Opt_22()", 0, 1, 1, 30},   {"o:Opt_22(0)", 0, 1, 3, 1},  {"o:Opt_22(-4)", 1, 1, 3, 1},
        {"o:Opt_26(12)", 0, 1, 2, 12}, {"o:Opt_26()", 1, 1, 1, 30},  {"o:Opt_37(7)", 1, 2, 2, 7},
        {"o:Opt_38()", 1, 2, 1, 30},   {"o:Opt_39()", 0, 3, 1, 30},  {"o:Opt_40()", 0, 3, 2, 30},
        {"o:Opt_50()", 1, 4, 2, 30},   {"o:Opt_52(9)", 1, 4, 1, 9},  {"o:Opt_50(70000)", 0, 4, 1, 32767},
    };
    AnimObj& obj = MakeFighter();
    for (const ZoomCase& c : cases) {
        obj.m_CollisionGroup = c.m_Side;
        RunOn(obj, c.m_Call);
        EXPECT_EQ(obj.m_DeferredCameraZoom, c.m_Level) << c.m_Call;
        EXPECT_EQ(obj.m_DeferredCameraZoomFocus, c.m_Focus) << c.m_Call;
        EXPECT_EQ(obj.m_DeferredCameraZoomTime, c.m_Time) << c.m_Call;
    }
    // The last request of a frame wins.
    obj.m_CollisionGroup = 0;
    RunOn(obj, "o:Opt_22(5) o:Opt_39(8)");
    EXPECT_EQ(obj.m_DeferredCameraZoom, 3);
    EXPECT_EQ(obj.m_DeferredCameraZoomTime, 8);
}

TEST_F(AnimObjMethodsTest, ScreenPositionsInvertTheProjection)
{
    AnimObj& obj = MakeFighter();
    // A projection that maps world x 640 to screen 1 and y 360 to 1.
    auto projection = halde::MakeRefCounted<application::SceneShaderMatrix>();
    // With this scaling the inverse gives world units equal to the units the methods take, so 320
    // comes back as 320 and the limits of 640 and 360 show up directly as positions.
    projection->SetMatrix(halde::HdMatrix4::Scaling(1.0f / 640.0f, 1.0f / 360.0f, 1.0f));
    obj.SetDrawParam(projection);
    RunOn(obj, "o:Opt_41(320) o:Opt_42(-180)");
    EXPECT_FLOAT_EQ(obj.m_Position.GetX(), 320.0f);
    EXPECT_FLOAT_EQ(obj.m_Position.GetY(), -180.0f);
    // 700 and -9999 lie beyond the screen and are held at its edges, 640 and -360.
    RunOn(obj, "o:Opt_41(700) o:Opt_42(-9999)");
    EXPECT_FLOAT_EQ(obj.m_Position.GetX(), 640.0f);
    EXPECT_FLOAT_EQ(obj.m_Position.GetY(), -360.0f);
    RunOn(obj, "o:Opt_46(100)");
    EXPECT_FLOAT_EQ(obj.m_Position.GetX(), 100.0f);
    obj.m_Flip.m_Impl.x = -1.0f;
    // Opt_46 follows the facing: the same 100 that gave x 100 gives -100 once the object is
    // flipped.
    RunOn(obj, "o:Opt_46(100)");
    EXPECT_FLOAT_EQ(obj.m_Position.GetX(), -100.0f);
    // A projection without inverse leaves the position.
    projection->SetMatrix(halde::HdMatrix4::Scaling(0.0f, 0.0f, 0.0f));
    // A scaling by zero cannot be inverted, so x keeps its -100 and the method must not write a
    // half-computed result.
    RunOn(obj, "o:Opt_41(10)");
    EXPECT_FLOAT_EQ(obj.m_Position.GetX(), -100.0f);
}

// The counter is preloaded with 20 frames and a step that the method would not set, so a refused
// request is seen to leave both untouched. A longer request replaces both; its step 32768 is half
// of 65536, the value that stands for normal speed.
TEST_F(AnimObjMethodsTest, SlowMotionIsNotCutShortByAShorterRequest)
{
    AnimObj& obj = MakeFighter();
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    counter.m_RemainingFrames = 20;
    counter.m_Step = 12345;
    RunOn(obj, "o:Opt_47(10)");
    EXPECT_EQ(counter.m_RemainingFrames, 20);
    EXPECT_EQ(counter.m_Step, 12345);
    RunOn(obj, "o:Opt_47(30)");
    EXPECT_EQ(counter.m_RemainingFrames, 30);
    EXPECT_EQ(counter.m_Step, 32768);
    // The missing argument reads as 0, which ends the slow motion although it is shorter than the
    // 30 frames left.
    RunOn(obj, "o:Opt_47()");
    EXPECT_EQ(counter.m_RemainingFrames, 0);
}

TEST_F(AnimObjMethodsTest, BackgroundEffectsStartOnTheColourManager)
{
    BattleBGColorManager& manager = BattleBGColorManager::GetInstance();
    AnimObj& obj = MakeFighter();
    RunOn(obj, "o:Opt_15()"); // no shader parameter: nothing
    EXPECT_FALSE(manager.m_FlgStartEffect);
    EXPECT_EQ(manager.GetUpdateMethodType(), BattleBGColorManager::kRelease);

    auto colorize = halde::MakeRefCounted<application::SceneShaderMatrix>();
    manager.SetShaderParam(colorize, nullptr, nullptr);
    // Set after binding, so that the check on m_BeginMat proves the effect starts from the matrix
    // as it is at the moment of the call.
    colorize->SetMatrix(halde::HdMatrix4::Scaling(2.0f, 2.0f, 2.0f));
    RunOn(obj, "o:Opt_15(0)");
    // A count of 0 is raised to 1, while a missing one, as in Opt_16() below, becomes 60.
    EXPECT_EQ(manager.m_FrameCounter, 1u);
    EXPECT_EQ(manager.m_BeginMat, colorize->GetMatrix());
    EXPECT_EQ(manager.m_AttackMat, halde::HdMatrix4::Scaling(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(manager.m_AttackMat(3, 3), 1.0f);
    EXPECT_EQ(manager.m_SustainMat, manager.m_AttackMat);
    EXPECT_EQ(manager.m_AttackRate, 0.0625f);
    EXPECT_EQ(manager.m_ReleaseRate, 0.03125f);
    EXPECT_EQ(manager.m_SustainLevel, 1.0f);
    EXPECT_TRUE(manager.m_FlgStartEffect);
    EXPECT_EQ(manager.GetUpdateMethodType(), BattleBGColorManager::kAttack);
    RunOn(obj, "o:Opt_15(-1)"); // taken unsigned
    EXPECT_EQ(manager.m_FrameCounter, 0xFFFFFFFFu);

    RunOn(obj, "o:Opt_16()");
    EXPECT_EQ(manager.m_FrameCounter, 60u);
    EXPECT_EQ(manager.m_AttackRate, 0.125f);
    EXPECT_FLOAT_EQ(manager.m_AttackMat(0, 0), 0.299f);
    RunOn(obj, "o:Opt_65(20)");
    EXPECT_EQ(manager.m_AttackMat(2, 0), 0.5f);
    EXPECT_FALSE(manager.m_flgRedAttack);
    RunOn(obj, "o:Opt_66(20)");
    // Opt_66 differs from Opt_65 in the red flag, and its attack rate of 1 compares with 0.125 for
    // Opt_16.
    EXPECT_EQ(manager.m_AttackRate, 1.0f);
    EXPECT_TRUE(manager.m_flgRedAttack);
    EXPECT_EQ(manager.m_FrameCounter, 20u);

    // The special finish holds the background.
    manager.m_FlgSpecialFinish = true;
    RunOn(obj, "o:Opt_16(5)");
    // Opt_16(5) would have set 5 frames and a rate of 0.125. The 20 and 1.0 left by Opt_66 show
    // that the whole request was dropped.
    EXPECT_EQ(manager.m_FrameCounter, 20u);
    EXPECT_EQ(manager.m_AttackRate, 1.0f);
}

// Without a sound object both forms of the call, with a name and without, end quietly and raise no
// Lua error.
TEST_F(AnimObjMethodsTest, CreateSoundPostsOnTheObjectsSoundObjectOnly)
{
    AnimObj& obj = MakeFighter();
    EXPECT_EQ(obj.GetSoundObject(), nullptr);
    EXPECT_EQ(RunOn(obj, "o:CreateSound('hit') o:CreateSound()"), "");
}

} // namespace
} // namespace anim_test
