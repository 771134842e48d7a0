/*
 * Runs script calls on animation objects and checks the children they make: effects built from an
 * action number and objects built by name. Each test makes a parent, runs the call through RunOn,
 * then reads the parent's list with ListOf to see what was linked and where. The fixture's journal
 * records the hook calls, so a test can also tell a request that was refused from one that was
 * never made. Take empties that journal, which is why it runs between the setup and the step under
 * test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimMethodTestSupport.h"

namespace anim_test {
namespace {

constexpr const char* kScript = R"(
actions = { { {4}, {4} }, { {2} }, { {50} } }
objects = {
  fighter = {
    states = { {} },
    behaviors = { function(o) return 3 end },
  },
  missile = {},
}
)";

// "burst" is defined only here, so finding it proves that the lookup went past the object's own
// bank.
constexpr const char* kUpperScript = R"(
actions = { { {4} } }
objects = { burst = {} }
)";

class AnimObjChildrenTest : public AnimFixture {
protected:
    // Returns the fighter with an empty journal, so that later expectations hold only what the
    // test itself causes.
    AnimObj& MakeParent()
    {
        AnimObj& obj = Make(*m_Bank, "fighter", m_MethodHook);
        Take();
        return obj;
    }

    // The objects of the parent's list, in order.
    std::vector<AnimObj*> ListOf(AnimObj& obj)
    {
        // Searches the fixture's lists by address, as an object is not asked for its list. An
        // object in none of them gives an empty vector. The result is a snapshot of plain
        // pointers: take it again after an update, which may remove objects.
        AnimObjList* found = nullptr;
        for (auto& list : m_Lists) {
            for (AnimObj* o = list->GetFirst(); o; o = list->GetNext(*o))
                if (o == &obj) found = list.Get();
        }
        std::vector<AnimObj*> objects;
        if (!found) return objects;
        for (AnimObj* o = found->GetFirst(); o; o = found->GetNext(*o)) objects.push_back(o);
        return objects;
    }

    Ptr<AnimObjBank> m_Bank = MakeLoadedBank(kScript, "fixture/fighter");
    Ptr<MethodHook> m_MethodHook = halde::MakeRefCounted<MethodHook>(m_Journal);
};

TEST_F(AnimObjChildrenTest, AnEffectStartsAtTheMirroredOffsetRightBehindItsCreator)
{
    AnimObj& parent = MakeParent();
    AnimObj& other = Make(*m_Bank, nullptr, m_MethodHook);
    // With a second object behind the parent, a child linked right behind its creator (index 1)
    // can be told from one appended at the end (index 2).
    JoinList(*m_Lists[0], other);
    parent.m_Position = halde::HdVector3{100.0f, 50.0f, 0.0f};
    parent.m_Flip.m_Impl.x = -1.0f;
    parent.m_CollisionGroup = 1;
    ASSERT_EQ(RunOn(parent, "o:CreateEffect(0, 2, 30, -10)"), "");
    // The child hook is asked; the effect's action starts with the attack anew.
    EXPECT_EQ(Take(), (Journal{"GetChildHook:0", "OnActionChanged"}));

    const std::vector<AnimObj*> objects = ListOf(parent);
    ASSERT_EQ(objects.size(), 3u);
    ASSERT_EQ(objects[0], &parent);
    EXPECT_EQ(objects[2], &other);
    AnimObj& effect = *objects[1];
    // The x offset follows the facing, the y offset does not: 100 + 30 * -1 = 70 and 50 - 10 = 40.
    EXPECT_EQ(effect.m_Position.GetX(), 70.0f);
    EXPECT_EQ(effect.m_Position.GetY(), 40.0f);
    EXPECT_EQ(effect.m_Flip.GetX(), -1.0f);
    EXPECT_EQ(effect.m_CurrentAction, 2);
    EXPECT_EQ(effect.m_CollisionGroup, 1);
    EXPECT_TRUE(effect.m_FlgAutoKill);
    EXPECT_FALSE(effect.m_FlgParentFollow);
    EXPECT_EQ(effect.GetParent(), &parent);
    EXPECT_EQ(effect.m_ParentUUID, parent.m_UUID);
    EXPECT_EQ(effect.GetProjection(), parent.GetProjection());
    EXPECT_EQ(effect.GetPaletteTexture(), parent.GetPaletteTexture());
    const AnimObj::CreateObjectInfo& info = effect.m_CreateObjectInfo;
    EXPECT_EQ(info.m_CreateType, 2);
    EXPECT_EQ(info.m_CreateBankName, "fixture/fighter");
    EXPECT_EQ(info.m_CreateAnimIndex, 2);
    // The creation record keeps the arguments as the script gave them, so x is 30 here and not the
    // mirrored 70.
    EXPECT_EQ(info.m_CreateX, 30.0f);
    EXPECT_EQ(info.m_CreateY, -10.0f);
    EXPECT_EQ(info.m_CreateDerivedEffectScope, 0);
    EXPECT_EQ(info.m_CreateDerivedEffectKilledBank, -1);
}

TEST_F(AnimObjChildrenTest, AFollowingEffectIsPlacedRelativeToItsParent)
{
    AnimObj& parent = MakeParent();
    parent.m_Position = halde::HdVector3{100.0f, 50.0f, 0.0f};
    parent.m_Flip.m_Impl.x = -1.0f;
    // After the offset come the end option (0), the follow flag, the flag to ignore weak pauses,
    // and the bank and action of the effect to make once this one is killed (2 and 3).
    RunOn(parent, "o:CreateEffect(0, 1, 30, -10, 0, true, true, 2, 3)");
    AnimObj& effect = *ListOf(parent)[1];
    EXPECT_TRUE(effect.m_FlgParentFollow);
    // A follower stores the bare offset, neither mirrored nor added to the parent's place. The
    // same offset without the follow flag gives 70 and 40 in the test above.
    EXPECT_EQ(effect.m_Position.GetX(), 30.0f);
    EXPECT_EQ(effect.m_Position.GetY(), -10.0f);
    EXPECT_TRUE(effect.m_FlgIgnoreWeakPause);
    EXPECT_TRUE(effect.m_CreateObjectInfo.m_CreateFlgParentFollow);
    EXPECT_EQ(effect.m_CreateEffect_BankId_AfterKilled, 2);
    EXPECT_EQ(effect.m_CreateEffect_AnimId_AfterKilled, 3);
}

TEST_F(AnimObjChildrenTest, AChildOfAFollowerStartsAtTheChainsWorldPositionAndFacing)
{
    AnimObj& top = MakeParent();
    top.m_Position = halde::HdVector3{100.0f, 50.0f, 0.0f};
    top.m_Flip.m_Impl.x = -1.0f;
    RunOn(top, "o:CreateEffect(0, 1, 10, 5, 0, true)");
    AnimObj& middle = *ListOf(top)[1];
    RunOn(middle, "o:CreateEffect(0, 1, 4, 2, 0, true)");
    // Each child goes right behind its own creator, so the chain top, middle, low, leaf takes the
    // indices 0 to 3.
    AnimObj& low = *ListOf(top)[2];
    ASSERT_TRUE(low.m_FlgParentFollow);
    RunOn(low, "o:CreateEffect(0, 1, 1, 1)");
    const std::vector<AnimObj*> objects = ListOf(top);
    ASSERT_EQ(objects.size(), 4u);
    AnimObj& leaf = *objects[3];
    // low's position (4, 2) + offset (1, 1), then middle's (10, 5) and top's
    // (100, 50); the facing is the top's.
    EXPECT_EQ(leaf.m_Position.GetX(), 115.0f);
    // The facing is handed down but mirrors none of the offsets on the way: x is 100 + 10 + 4 + 1
    // = 115, y is 50 + 5 + 2 + 1 = 58.
    EXPECT_EQ(leaf.m_Position.GetY(), 58.0f);
    EXPECT_EQ(leaf.m_Flip.GetX(), -1.0f);
    EXPECT_FALSE(leaf.m_FlgParentFollow);
}

TEST_F(AnimObjChildrenTest, OptionOneEndsTheEffectAtTheParentsNewActionOnly)
{
    AnimObj& parent = MakeParent();
    // Option 5 is stored as 2, in the object and in its creation record alike; option 1 stays 1.
    RunOn(parent, "o:CreateEffect(0, 3, 0, 0, 5) o:CreateEffect(0, 3, 0, 0, 1)");
    std::vector<AnimObj*> objects = ListOf(parent);
    ASSERT_EQ(objects.size(), 3u);
    // Children are linked right behind the creator: the newest first.
    EXPECT_EQ(objects[1]->m_AutoKillOption, 1);
    EXPECT_EQ(objects[2]->m_AutoKillOption, 2);
    EXPECT_EQ(objects[2]->m_CreateObjectInfo.m_CreateDerivedEffectOpt, 2);

    // Both calls name action 3, so the second argument makes the difference: with true the option
    // 1 effect lives on, with false it is gone after the next update. The option 2 effect survives
    // both.
    parent.SetAction(3, true);
    m_Lists[0]->UpdateAll();
    EXPECT_EQ(ListOf(parent).size(), 3u);
    parent.SetAction(3, false);
    m_Lists[0]->UpdateAll();
    objects = ListOf(parent);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]->m_AutoKillOption, 2);
}

TEST_F(AnimObjChildrenTest, RequestsWithoutChildHookOrKnownNameMakeNothing)
{
    AnimObj& parent = MakeParent();
    // "nobody" is in no bank, and scope 1 needs an upper-scope bank, which this parent was not
    // given.
    RunOn(parent, "o:CreateObject('nobody') o:CreateEffect(1, 1)");
    EXPECT_EQ(ListOf(parent).size(), 1u);
    EXPECT_EQ(Take(), Journal{}); // no upper-scope bank: not even a hook request
    // Now both requests can be resolved and reach the hook, but it hands out no child hook, so
    // nothing is linked.
    m_MethodHook->m_GivesChildHook = false;
    RunOn(parent, "o:CreateEffect(0, 1) o:CreateObject('missile')");
    EXPECT_EQ(ListOf(parent).size(), 1u);
    EXPECT_EQ(Take(), (Journal{"GetChildHook:0", "GetChildHook:1"}));
}

TEST_F(AnimObjChildrenTest, DerivedObjectsComeFromTheOwnBankThenTheUpperScopeBank)
{
    AnimObj& parent = MakeParent();
    auto upper = MakeLoadedBank(kUpperScript, "fixture/upper");
    parent.SetUpperScopeBank(upper);
    parent.m_Position = halde::HdVector3{10.0f, 0.0f, 0.0f};
    // The fourth argument sets the automatic attack refresh and the fifth the flag to ignore weak
    // pauses; each object switches on just one of them. "burst" is made last and therefore comes
    // first behind the parent.
    RunOn(parent, "o:CreateObject('missile', 5, 1, true) o:CreateObject('burst', 0, 0, false, true)");
    const std::vector<AnimObj*> objects = ListOf(parent);
    ASSERT_EQ(objects.size(), 3u);
    AnimObj& burst = *objects[1];
    AnimObj& missile = *objects[2];
    EXPECT_EQ(missile.m_ObjName, "missile");
    EXPECT_EQ(missile.GetBank(), m_Bank.Get());
    EXPECT_FALSE(missile.m_FlgUpScopeBankCreated);
    EXPECT_TRUE(missile.m_FlgAutoAttackRefresh);
    EXPECT_EQ(missile.m_CreateObjectInfo.m_CreateType, 1);
    EXPECT_EQ(missile.m_CreateObjectInfo.m_CreateDerivedObjectName, "missile");
    EXPECT_TRUE(missile.m_CreateObjectInfo.m_CreateDerivedObjectAutoAttackRefresh);
    EXPECT_EQ(missile.m_Position.GetX(), 15.0f);
    // A child from the own bank still receives its parent's upper-scope bank.
    EXPECT_EQ(missile.GetUpperScopeBank(), upper.Get());
    EXPECT_EQ(burst.GetBank(), upper.Get());
    EXPECT_TRUE(burst.m_FlgUpScopeBankCreated);
    EXPECT_TRUE(burst.m_FlgIgnoreWeakPause);
    EXPECT_EQ(burst.m_CreateObjectInfo.m_CreateBankName, "fixture/upper");

    // An effect of scope 1 comes from the upper-scope bank.
    RunOn(parent, "o:CreateEffect(1, 1)");
    EXPECT_TRUE(ListOf(parent)[1]->m_FlgUpScopeBankCreated);
}

TEST_F(AnimObjChildrenTest, TheAfterKilledEffectTakesTheDyingObjectsPlace)
{
    AnimObj& parent = MakeParent();
    RunOn(parent, "o:CreateEffect(0, 2, 7, 0, 0, false, true, 0, 3)");
    // Use this pointer only before the update, which puts another object in its place.
    AnimObj* dying = ListOf(parent)[1];
    dying->m_FlgFixAutoKill = true;
    m_Lists[0]->UpdateAll();
    const std::vector<AnimObj*> objects = ListOf(parent);
    // The count stays at 2 because the death and the replacement happen within one update.
    ASSERT_EQ(objects.size(), 2u);
    AnimObj& burst = *objects[1];
    EXPECT_EQ(burst.m_CurrentAction, 3);
    EXPECT_EQ(burst.m_Position.GetX(), 7.0f);
    EXPECT_TRUE(burst.m_FlgIgnoreWeakPause);
    // The replacement has no follow-up of its own, so the chain ends after one effect.
    EXPECT_EQ(burst.m_CreateEffect_BankId_AfterKilled, -1);
    EXPECT_EQ(burst.m_CreateEffect_AnimId_AfterKilled, -1);
    EXPECT_EQ(burst.GetParent(), nullptr); // its creator is gone
}

TEST_F(AnimObjChildrenTest, Opt70VisitsTheDescendantsDepthFirstInCreationOrder)
{
    AnimObj& parent = MakeParent();
    RunOn(parent, "o:CreateEffect(0, 3, 1, 0, 0, true) o:CreateEffect(0, 3, 2, 0, 0, true)");
    std::vector<AnimObj*> objects = ListOf(parent);
    // The first effect made sits at index 2, since the second was linked in front of it.
    AnimObj& first = *objects[2];
    RunOn(first, "o:CreateEffect(0, 3, 3, 0, 0, true)");
    Take();
    RunOn(parent, "o:Opt_70()");
    // The expected order is first effect, its child, second effect. The list itself runs second,
    // first, child, so the visit cannot be a plain walk along the list.
    EXPECT_EQ(Take(), (Journal{"OnOpt70:1", "OnOpt70:3", "OnOpt70:2"}));
}

} // namespace
} // namespace anim_test
