/*
 * Follows single animation objects from creation to death: how one is built from a bank's script,
 * which identity it draws, and what its proxy and Lua handles answer while it lives and
 * afterwards. Each test loads a bank from inline Lua and makes objects through the fixture, which
 * puts each new one into its own entry of m_Lists; resetting that entry destroys the object.
 * Proxies and handles may outlive their object, so several tests hold one across that reset and
 * ask it again. The shared hook and the journal show which callbacks ran and in what order.
 */
#include "app/anim/AnimObj.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/anim/AnimController.h"
#include "app/anim/AnimObjDrawer.h"
#include "app/anim/AnimObjHandle.h"

namespace anim_test {
namespace {

using application::AnimObjHandle;
using application::AnimObjIdentity;

// The first behaviour returns 2, so a new fighter starts in "walk" with category 2, not in the
// first action. behaviors_run counts the calls, which lets a test prove that the behaviour ran
// once.
constexpr const char* kFighterScript = R"(
actions = {
  { {4}, {4}, name = "stand", category = 1 },
  { {2}, name = "walk", category = 2 },
}
behaviors_run = 0
objects = {
  fighter = {
    states = { { [5] = 2 }, {} },
    behaviors = { function(o) behaviors_run = behaviors_run + 1; return 2 end },
  },
}
)";

class AnimObjTest : public AnimFixture {};

// An unknown name is not an error: the object is made, but with an empty name, no script
// references and action 0. The same event posted to a known object is accepted, so the refusal
// comes from the missing description and not from the event.
TEST_F(AnimObjTest, UnknownNameMakesAnObjectWithoutDescriptionThatRefusesEvents)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "nobody");
    EXPECT_EQ(obj.m_ObjName, "");
    EXPECT_EQ(obj.GetScriptRef(AnimObj::kRefStates), LUA_NOREF);
    EXPECT_EQ(obj.GetScriptRef(AnimObj::kRefBehaviors), LUA_NOREF);
    EXPECT_EQ(obj.GetScriptRef(AnimObj::kRefOverrideTable), LUA_NOREF);
    EXPECT_EQ(obj.m_CurrentAction, 0);
    obj.PostEvent(5);
    EXPECT_FALSE(obj.GetProxy()->HasEvent(5));

    AnimObj& named = Make(*bank, "fighter");
    EXPECT_EQ(named.m_ObjName, "fighter");
    named.PostEvent(5);
    EXPECT_TRUE(named.GetProxy()->HasEvent(5));
}

TEST_F(AnimObjTest, DefaultScriptTablesAreMadeWhenTheBankHasNone)
{
    auto bank = MakeLoadedBank(kFighterScript);
    // Making an object is what creates the default tables, so this has to come before the script
    // reads them.
    Make(*bank, "fighter");
    lua_State* L = bank->GetLuaState().GetState();
    ASSERT_EQ(luaL_dostring(L, "return ENUM_ANIMOBJ_PROPERTY.Distance, ENUM_ANIMOBJ_PROPERTY.RivalAvater, "
                               "ENUM_ANIMOBJ_PROPERTY.IsLastDamagedCommandRankNoNormal, ANIMOBJ_FIELD_SYMBOL_TABLE[1], "
                               "ANIMOBJ_FIELD_SYMBOL_TABLE[4]"),
              0);
    // Five results were returned, so -5 is the first. Property numbers start at 0, while the field
    // symbols follow Lua and start at 1.
    EXPECT_EQ(lua_tonumber(L, -5), 0);
    EXPECT_EQ(lua_tonumber(L, -4), 9);
    EXPECT_EQ(lua_tonumber(L, -3), 8);
    EXPECT_STREQ(lua_tostring(L, -2), "category");
    EXPECT_STREQ(lua_tostring(L, -1), "fulltime_attack_refresh");
    lua_settop(L, 0);
}

// A table the bank defines is used as it stands and not filled up with defaults, so Distance is
// nil. The position in the symbol table decides what a field means: "kind" stands first, so kind =
// 3 becomes the category and the field named category, 5, is ignored.
TEST_F(AnimObjTest, BankDefinedTablesAreKeptAndNameTheActionFields)
{
    auto bank = MakeLoadedBank(R"(
ENUM_ANIMOBJ_PROPERTY = { Mine = 3 }
ANIMOBJ_FIELD_SYMBOL_TABLE = { "kind", "hidden" }
actions = { { {4}, kind = 3, category = 5, hidden = true } }
)");
    AnimObj& obj = Make(*bank, nullptr);
    obj.SetAction(1, false);
    EXPECT_EQ(obj.m_ActionCategory, 3);
    EXPECT_TRUE(obj.m_FlgStealthAction);
    lua_State* L = bank->GetLuaState().GetState();
    ASSERT_EQ(luaL_dostring(L, "return ENUM_ANIMOBJ_PROPERTY.Mine, ENUM_ANIMOBJ_PROPERTY.Distance"), 0);
    EXPECT_EQ(lua_tonumber(L, -2), 3);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

// 6 is the highest category that is kept; 9 and -1 both become 7. The string "2" is not converted
// to a number and gives 0.
TEST_F(AnimObjTest, ActionCategoriesOutsideZeroToSixBecomeSeven)
{
    auto bank = MakeLoadedBank(R"(
actions = { { {1}, category = 6 }, { {1}, category = 9 }, { {1}, category = -1 }, { {1}, category = "2" } }
)");
    AnimObj& obj = Make(*bank, nullptr);
    const std::pair<int, int> cases[] = {{1, 6}, {2, 7}, {3, 7}, {4, 0}};
    for (const auto& [action, category] : cases) {
        obj.SetAction(action, false);
        EXPECT_EQ(obj.m_ActionCategory, category) << "action " << action;
    }
}

// The journal fixes the order: the first action is already chosen when OnAttach runs, so a hook
// may rely on m_CurrentAction there.
TEST_F(AnimObjTest, FirstBehaviourChoosesTheActionBeforeOnAttach)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "fighter");
    EXPECT_EQ(obj.m_CurrentAction, 2);
    EXPECT_EQ(Take(), (Journal{"OnActionChanged", "OnAttach"}));
    lua_State* L = bank->GetLuaState().GetState();
    lua_getglobal(L, "behaviors_run");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_settop(L, 0);
}

TEST_F(AnimObjTest, IdentitiesAreVersionFourUuidsRepeatedBySeed)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObjIdentity source(1234);
    // Installs a bare pointer, so `source` must stay alive until Install(nullptr) below takes it
    // out again.
    AnimObjIdentity::Install(&source);
    AnimObj& first = Make(*bank, "fighter");
    AnimObj& second = Make(*bank, "fighter");
    AnimObjIdentity::Install(nullptr);
    for (const AnimObj* obj : {&first, &second}) {
        // In a version 4 UUID the high half of byte 6 is 4 and the top two bits of byte 8 are
        // binary 10; the masks leave out the random bits beside them.
        EXPECT_EQ(obj->m_UUID[6] & 0xF0, 0x40);
        EXPECT_EQ(obj->m_UUID[8] & 0xC0, 0x80);
        EXPECT_EQ(obj->m_ParentUUID, (std::array<std::uint8_t, 16>{}));
    }
    EXPECT_NE(first.m_UUID, second.m_UUID);

    // A re-simulation from the same seed makes the same identities.
    AnimObjIdentity again(1234);
    // Each object took exactly one draw, in order of creation. An extra draw while an object is
    // being made would shift all later identities and break this repetition.
    EXPECT_EQ(again.Draw(), first.m_UUID);
    EXPECT_EQ(again.Draw(), second.m_UUID);
}

struct GuardCase {
    const char* m_Name;
    const char* m_Categories;
    int m_Expected;
};

class GuardCategoryTest : public AnimObjTest, public ::testing::WithParamInterface<GuardCase> {};

// The result is the position, counted from 1, of the first row whose numeric keys are exactly 11
// to 18, or 0 if there is none. The values do not matter: FirstHitWins holds 3 and 4 but answers
// 1. String keys such as condition are ignored, and an entry that is no table is skipped but still
// counts as a position.
TEST_P(GuardCategoryTest, GuardCategoryHoldsExactlyTheEightGuardEvents)
{
    const std::string script = std::string("actions = {}\nobjects = { o = { stateCategories = ") +
                               GetParam().m_Categories + " } }\n";
    auto bank = MakeLoadedBank(script);
    AnimObj& obj = Make(*bank, "o");
    EXPECT_EQ(obj.GetGuardCategory(), GetParam().m_Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, GuardCategoryTest,
    ::testing::Values(
        GuardCase{"AllEight", "{ {[1]=1}, {[11]=2,[12]=2,[13]=2,[14]=2,[15]=2,[16]=2,[17]=2,[18]=2, condition=1} }", 2},
        GuardCase{"OneExtraKey", "{ {[11]=2,[12]=2,[13]=2,[14]=2,[15]=2,[16]=2,[17]=2,[18]=2,[19]=2} }", 0},
        GuardCase{"SevenOfEight", "{ {[11]=2,[12]=2,[13]=2,[14]=2,[15]=2,[16]=2,[17]=2} }", 0},
        GuardCase{"NonTableEntrySkipped", "{ 7, {[11]=3,[12]=3,[13]=3,[14]=3,[15]=3,[16]=3,[17]=3,[18]=3} }", 2},
        GuardCase{"FirstHitWins",
                  "{ {[11]=3,[12]=3,[13]=3,[14]=3,[15]=3,[16]=3,[17]=3,[18]=3}, "
                  "{[11]=4,[12]=4,[13]=4,[14]=4,[15]=4,[16]=4,[17]=4,[18]=4} }",
                  1}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.m_Name); });

// The order of destruction matters to hooks: OnDetach still finds the proxy alive, and the proxy
// is cut afterwards. A child is not destroyed with its parent; it stays in its own list and its
// GetParent() becomes null.
TEST_F(AnimObjTest, DestructionDetachesFirstAndLeavesChildrenInTheirLists)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& parent = Make(*bank, "fighter");
    AnimObj& child = Make(*bank, "fighter");
    child.SetParent(parent);
    EXPECT_EQ(child.m_ParentUUID, parent.m_UUID);
    EXPECT_EQ(child.GetParent(), &parent);
    Ptr<AnimObj::WeakProxy> proxy = parent.GetProxy();
    // Starts as false, so the test also fails if the detach callback does not run at all.
    bool aliveInDetach = false;
    m_Hook->m_OnDetach = [&](AnimObj& obj) {
        if (&obj == &parent) aliveInDetach = proxy->IsAlive();
    };
    Take();
    m_Lists[0].Reset();
    EXPECT_TRUE(aliveInDetach);
    EXPECT_FALSE(proxy->IsAlive());
    EXPECT_EQ(Take(), Journal{"OnDetach"});
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_EQ(m_Lists[1]->GetFirst(), &child);
}

TEST_F(AnimObjTest, DelegateAfterDeathAnswersFromItsCache)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "fighter");
    obj.m_Position = {3.0f, 4.0f, 5.0f};
    obj.m_Flip.m_Impl.x = -1.0f;
    obj.m_CollisionGroup = 1;
    Ptr<AnimObj::WeakProxy> proxy = obj.GetProxy();
    EXPECT_EQ(proxy->GetPosition(), (halde::HdVector3{3.0f, 4.0f, 5.0f}));
    EXPECT_TRUE(proxy->IsFlipped());
    EXPECT_EQ(proxy->GetCategory(), 2);
    m_Lists[0].Reset();

    EXPECT_FALSE(proxy->IsAlive());
    // The side does not come from the cache: the object was on side 1, yet a dead proxy answers 2.
    // Position, flip and category keep their last values, and the action count and last event fall
    // back to 0.
    EXPECT_EQ(proxy->GetSide(), 2);
    EXPECT_EQ(proxy->GetPosition(), (halde::HdVector3{3.0f, 4.0f, 5.0f}));
    EXPECT_TRUE(proxy->IsFlipped());
    EXPECT_EQ(proxy->GetCategory(), 2);
    EXPECT_EQ(proxy->GetActionCount(), 0);
    EXPECT_EQ(proxy->GetLastAppliedEvent(), 0);
    EXPECT_EQ(proxy->GetWorldPosition(), (halde::HdVector3{0.0f, 0.0f, 0.0f}));
    // Requests that need an object are dropped without effect once it is gone.
    proxy->PostEvent(5);
    proxy->SetAction(1);
    proxy->FreezeOneFrame();
    EXPECT_FALSE(proxy->HasEvent(5));
    // The setters for position and flip still work on a dead proxy: they write to the cache, and
    // the getters return the new values.
    proxy->SetPosition({7.0f, 8.0f, 9.0f});
    proxy->SetFlip(false);
    EXPECT_EQ(proxy->GetPosition(), (halde::HdVector3{7.0f, 8.0f, 9.0f}));
    EXPECT_FALSE(proxy->IsFlipped());

    // A controller's proxy of no object answers from the empty cache.
    application::AnimController controller;
    EXPECT_FALSE(controller.GetProxy()->IsAlive());
    EXPECT_EQ(controller.GetProxy()->GetSide(), 2);
}

// A rate is stored as rate * 65536 with the fraction cut off. 1.3 gives about 85196.8 and is
// stored as 85196; rounding would give 85197 and fail here.
TEST_F(AnimObjTest, StepRateIsTheTruncatedSixteenSixteenValue)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "fighter");
    const std::pair<float, std::int32_t> cases[] = {{0.5f, 32768}, {1.3f, 85196}, {4.0f, 262144}, {1.0f, 65536}};
    for (const auto& [rate, expected] : cases) {
        obj.GetProxy()->SetActionStepRate(rate);
        EXPECT_EQ(obj.m_ActionStepMul, expected) << rate;
    }
}

// The count becomes the larger of itself and 1, so 0 rises to 1 and a freeze of 5 frames stays 5.
TEST_F(AnimObjTest, FreezeOneFrameNeverShortensALongerFreeze)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "fighter");
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {5, 5}};
    for (const auto& [before, after] : cases) {
        obj.m_FreezeCount = before;
        obj.GetProxy()->FreezeOneFrame();
        EXPECT_EQ(obj.m_FreezeCount, after) << before;
    }
}

// The trailing star makes the name a prefix. Conditions are added one at a time, so each check
// shows a single reason for the answer: another object, its auto-kill flag, the matching prefix,
// and the category of its action.
TEST_F(AnimObjTest, ExistsNamedObjectMatchesAPrefixOfAnotherAutoKillObject)
{
    auto bank = MakeLoadedBank(R"(
actions = { { {9}, category = 1 }, { {9}, category = 2 } }
objects = { fxABcd = { states = { {} } }, fxABzz = { states = { {} } } }
)");
    AnimObj& asker = Make(*bank, "fxABzz");
    asker.m_FlgAutoKill = true;
    asker.SetAction(1, false);
    // Alone, the asker's own name does not count.
    EXPECT_FALSE(asker.GetProxy()->ExistsNamedObject("fxAB*"));

    AnimObj& other = Make(*bank, "fxABcd");
    // Make gave each object a list of its own, so the second one has to join the asker's list
    // before the search can meet it.
    JoinList(*m_Lists[0], other);
    other.SetAction(1, false);
    EXPECT_FALSE(asker.GetProxy()->ExistsNamedObject("fxAB*")) << "without auto-kill";
    other.m_FlgAutoKill = true;
    EXPECT_TRUE(asker.GetProxy()->ExistsNamedObject("fxAB*"));
    EXPECT_FALSE(asker.GetProxy()->ExistsNamedObject("fxAC*"));
    other.SetAction(2, false);
    EXPECT_FALSE(asker.GetProxy()->ExistsNamedObject("fxAB*")) << "category 2";
}

// ToObject must tell a real handle from other values before it follows a pointer. Light userdata
// holding the very address of the object and a plain userdata block of pointer size are both
// turned down with null.
TEST_F(AnimObjTest, HandlesReachOnlyLivingObjectsOfTheirOwnType)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "fighter");
    lua_State* L = bank->GetLuaState().GetState();
    obj.PushHandle(L);
    EXPECT_EQ(AnimObjHandle::ToObject(L, -1), &obj);
    // luaL_ref pops the value it stores, so a copy is pushed for it. The reference keeps the
    // handle from being collected until it is tested after the object's death.
    lua_pushvalue(L, -1);
    const int kept = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &obj);
    EXPECT_EQ(AnimObjHandle::ToObject(L, -1), nullptr);
    lua_newuserdata(L, sizeof(void*));
    EXPECT_EQ(AnimObjHandle::ToObject(L, -1), nullptr);
    lua_settop(L, 0);

    // A method the table lacks answers -1.
    obj.PushHandle(L);
    lua_setglobal(L, "handle");
    ASSERT_EQ(luaL_dostring(L, "return handle:NoSuchMethod(1, 2)"), 0);
    EXPECT_EQ(lua_tonumber(L, -1), -1);
    lua_settop(L, 0);

    m_Lists[0].Reset();
    lua_rawgeti(L, LUA_REGISTRYINDEX, kept);
    EXPECT_EQ(AnimObjHandle::ToObject(L, -1), nullptr);
    lua_settop(L, 0);
    luaL_unref(L, LUA_REGISTRYINDEX, kept);
    lua_pushnil(L);
    lua_setglobal(L, "handle");
    // Both lasting references are gone by now, so this full collection can take the handles of the
    // dead object while the state is still open.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// CollectDrawPasses calls the hook with a pass value and calls again as long as the hook changes
// it. A hook that leaves the value alone is therefore asked once, and one that kept changing it
// would keep the loop going.
TEST_F(AnimObjTest, DrawPassesRunUntilTheHookLeavesThePassValue)
{
    auto bank = MakeLoadedBank(kFighterScript);
    AnimObj& obj = Make(*bank, "fighter");
    const auto makeMethod = [] {
        return halde::MakeRefCounted<application::DrawMethod>("select", application::DrawMethod::kSelectOnlyId, 0,
                                                             nullptr, nullptr, application::DrawMethod::Words{});
    };
    // The same value on the first call: exactly one draw.
    m_Hook->m_Passes = [&](Ptr<application::DrawMethod>& method, int&) { method = makeMethod(); };
    Take();
    auto passes = obj.CollectDrawPasses(1, 3, 0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].m_Pass, 0);
    EXPECT_EQ(Take(), Journal{"GetDrawMethod:0"});

    // 0 to 1, 1 to 2, then 2 stays: three draws, one per pass value; a pass
    // without a method makes no draw.
    m_Hook->m_Passes = [&](Ptr<application::DrawMethod>& method, int& pass) {
        // Pass 1 sets no method and yields no draw, so three hook calls give two passes, 0 and 2.
        // This also needs the method to arrive empty on each call; otherwise pass 1 would reuse
        // the one from pass 0.
        if (pass != 1) method = makeMethod();
        if (pass < 2) ++pass;
    };
    passes = obj.CollectDrawPasses(1, 3, 0);
    EXPECT_EQ(Take(), (Journal{"GetDrawMethod:0", "GetDrawMethod:1", "GetDrawMethod:2"}));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].m_Pass, 0);
    EXPECT_EQ(passes[1].m_Pass, 2);
}

} // namespace
} // namespace anim_test
