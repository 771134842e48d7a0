/*
 * Checks how an object list orders, sorts, updates and destroys the animation objects linked into
 * it. The objects come from one small bank, and those made through Add get a hook that writes
 * their own name into the shared journal, so a test can compare the exact order of visits with an
 * expected sequence. A test calls Take() before the step it studies to drop the entries of the
 * setup, then again to read what that step wrote.
 */
#include "app/anim/AnimObjList.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"

namespace anim_test {
namespace {

// A hook that writes "NAME:call" for a few calls, so that a journal shows
// which object was visited.
class NamedHook final : public AnimObjHook {
public:
    // Keeps a plain pointer to the journal, so the journal must outlive the hook: OnDetach still
    // writes through it while an object is being destroyed.
    NamedHook(Journal& journal, std::string name) : m_Journal(&journal), m_Name(std::move(name)) {}
    void OnAttach(AnimObj&) override {}
    void OnDetach(AnimObj&) override { m_Journal->push_back(m_Name + ":OnDetach"); }
    void OnFrameBegin(AnimObj& obj) override
    {
        m_Journal->push_back(m_Name + ":OnFrameBegin");
        // Runs after the journal entry, so whatever the callback makes or visits shows up behind
        // this object in the journal.
        if (m_OnFrameBegin) m_OnFrameBegin(obj);
    }
    void OnMove(AnimObj&) override { m_Journal->push_back(m_Name + ":OnMove"); }
    void GetDrawMethod(Ptr<application::DrawMethod>&, AnimObj&, int, int, int, int&) override {}
    void GetChildHook(Ptr<AnimObjHook>&, AnimObj&, int) override {}

    std::function<void(AnimObj&)> m_OnFrameBegin;

private:
    Journal* m_Journal;
    std::string m_Name;
};

class AnimObjListTest : public AnimFixture {
protected:
    void SetUp() override
    {
        AnimFixture::SetUp();
        m_Bank = MakeLoadedBank("actions = { { {1} } }");
    }

    Ptr<NamedHook> Hook(const std::string& name) { return halde::MakeRefCounted<NamedHook>(m_Journal, name); }

    // An object with its own named hook, at the end of `list`.
    AnimObj& Add(AnimObjList& list, const std::string& name, int side = 2)
    {
        AnimObj& obj = Make(*m_Bank, nullptr, Hook(name));
        obj.m_CollisionGroup = side;
        list.PushBack(obj);
        return obj;
    }

    // Reads the list front to back, so a comparison with the result checks order as well as
    // membership.
    static std::vector<int> Sides(const AnimObjList& list)
    {
        std::vector<int> sides;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) sides.push_back(obj->m_CollisionGroup);
        return sides;
    }

    Ptr<AnimObjBank> m_Bank;
};

// `a` starts as sides {1, 2} and `b` as {0}. Side 1 moves to `b`, side 0 moves to `a`, and side 2
// stays. The result {2, 0} also shows that an object coming from `b` joins behind the ones that
// stayed.
TEST_F(AnimObjListTest, ShakeoutSortsObjectsIntoTheListOfTheirSide)
{
    AnimObjList a;
    AnimObjList b;
    Add(a, "a1", 1);
    Add(a, "a2", 2);
    Add(b, "b0", 0);
    AnimObjList::ShakeoutCollisionGroup(a, b);
    EXPECT_EQ(Sides(a), (std::vector<int>{2, 0}));
    EXPECT_EQ(Sides(b), (std::vector<int>{1}));
}

// UpdateAll has to read the next link after the visit. Had it fetched the link beforehand, it
// would go from "creator" straight to "last" and the effect would miss its first frame.
TEST_F(AnimObjListTest, AnObjectMadeDuringUpdateAllIsUpdatedRightAfterItsCreator)
{
    AnimObjList list;
    auto creatorHook = Hook("creator");
    bool made = false;
    // The effect joins right behind its creator, as effects do.
    creatorHook->m_OnFrameBegin = [&](AnimObj& obj) {
        // std::exchange returns the old value: false on the first call, which goes on to make the
        // effect, and true afterwards, so one effect is made at most.
        if (std::exchange(made, true)) return;
        AnimObj& effect = Make(*m_Bank, nullptr, Hook("effect"));
        // Make leaves the new object linked in a list of the fixture, so it has to come off that
        // list before it goes behind its creator.
        effect.AnimObjLink::Unlink();
        static_cast<application::AnimObjLink&>(obj).InsertAfter(effect);
    };
    list.PushBack(Make(*m_Bank, nullptr, creatorHook));
    Add(list, "last");
    Take();
    list.UpdateAll();
    EXPECT_EQ(Take(), (Journal{"creator:OnFrameBegin", "effect:OnFrameBegin", "last:OnFrameBegin"}));
    EXPECT_EQ(list.Count(), 3);
}

// An object flagged for auto-kill gets no OnFrameBegin in the update that removes it, just
// OnDetach, and the walk still reaches "three" behind it. Resetting the last reference to the list
// then deletes the two that remain, front to back.
TEST_F(AnimObjListTest, FinishedObjectsAreDeletedAndTheListDeletesFirstToLast)
{
    auto list = halde::MakeRefCounted<AnimObjList>();
    Add(*list, "one");
    AnimObj& two = Add(*list, "two");
    Add(*list, "three");
    two.m_FlgFixAutoKill = true;
    Take();
    // Deletes the object behind `two`, so that reference must not be used after this call.
    list->UpdateAll();
    EXPECT_EQ(Take(), (Journal{"one:OnFrameBegin", "two:OnDetach", "three:OnFrameBegin"}));
    list.Reset();
    EXPECT_EQ(Take(), (Journal{"one:OnDetach", "three:OnDetach"}));
}

// Traverse must be done with an object's link before it calls Visit, because the visit may free
// the object. Deleting the second of three still gives three visits and leaves two objects.
TEST_F(AnimObjListTest, ATraverseVisitMayDeleteItsObject)
{
    AnimObjList list;
    Add(list, "one");
    Add(list, "two");
    Add(list, "three");
    struct Deleter final : AnimObjList::Traverser {
        int m_Visits = 0;
        void Visit(AnimObj& obj) override
        {
            ++m_Visits;
            if (m_Visits == 2) delete &obj;
        }
    } deleter;
    Take();
    list.Traverse(deleter);
    EXPECT_EQ(deleter.m_Visits, 3);
    EXPECT_EQ(Take(), Journal{"two:OnDetach"});
    EXPECT_EQ(list.Count(), 2);
}

// Two objects are each held back by a condition of their own, one by sleeping and one by following
// its parent, so a single OnMove entry proves both checks.
TEST_F(AnimObjListTest, MovePassesSkipSleepingAndFollowingObjects)
{
    AnimObjList list;
    Add(list, "awake");
    Add(list, "asleep").SetSleeping(true);
    Add(list, "follower").m_FlgParentFollow = true;
    Take();
    list.PreMoveAll();
    EXPECT_EQ(Take(), Journal{"awake:OnMove"});
}

// GetFirstAlive walks past dead objects instead of judging the list by its head. Null means an
// empty list as well as one whose objects have all died.
TEST_F(AnimObjListTest, AListIsDeadOnlyWhenEveryObjectInItHasDied)
{
    AnimObjList empty;
    EXPECT_EQ(empty.GetFirstAlive(), nullptr);

    // A first object that died at once, with a living object behind it.
    AnimObjList list;
    AnimObj& first = Add(list, "first");
    AnimObj& second = Add(list, "second");
    first.m_CurrentAction = AnimObjList::kDeadAction;
    EXPECT_EQ(list.GetFirstAlive(), &second);

    second.m_CurrentAction = AnimObjList::kDeadAction;
    EXPECT_EQ(list.GetFirstAlive(), nullptr) << "every object died: the list is dead";

    // Any other action, 0 and -1 included, is alive.
    first.m_CurrentAction = -1;
    EXPECT_EQ(list.GetFirstAlive(), &first);
}

} // namespace
} // namespace anim_test
