/*
 * Tests how a set of pending loads keeps itself up to date. While it holds unsettled loads it has
 * one checker among the renderer's after-draw hooks, and running those hooks removes the loads
 * that have settled since. The tests settle hand-driven load states and play frames with RunFrame.
 */
#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/io/FilePollableSet.h"
#include "app/io/PseudoFileLoadState.h"

namespace application {
namespace {

// Runs the after-draw hooks of one frame.
void RunFrame() { Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw); }

// Counts the hooks of the whole renderer, not of one set, so the exact numbers expected below need
// every earlier set to have removed its checker.
int CountCheckers() { return Renderer::GetInstance().CountHooks(Renderer::kHookAfterDraw); }

TEST(FilePollableSetTest, SettledLoadsAreNotAdded)
{
    struct Case {
        const char* m_Name;
        int m_State;
        bool m_Failed;
    };
    for (const Case& c : {Case{"loaded", kPollStateLoaded, false}, Case{"failed", kPollStateFailed, true}}) {
        SCOPED_TRACE(c.m_Name);
        PseudoFileLoadState wait;
        wait.GetEntity()->Finish(c.m_State);
        FilePollableSet set;
        set.Add(wait.MakeRef());
        // An empty ref is ignored: it is neither held nor taken as a failure.
        set.Add(FileContentsRef());
        EXPECT_TRUE(set.IsEmpty());
        EXPECT_FALSE(set.HasChecker());
        EXPECT_EQ(set.IsFailed(), c.m_Failed);
        EXPECT_EQ(CountCheckers(), 0);
    }
}

TEST(FilePollableSetTest, TheSameLoadIsHeldOnce)
{
    PseudoFileLoadState wait;
    FilePollableSet set;
    set.Add(wait.MakeRef());
    set.Add(wait.MakeRef());
    EXPECT_EQ(set.GetCount(), 1);
    EXPECT_EQ(CountCheckers(), 1);
}

TEST(FilePollableSetTest, SetEmptiesAsLoadsSettleAndDropsItsChecker)
{
    PseudoFileLoadState first;
    PseudoFileLoadState second;
    FilePollableSet set;
    set.Add(first.MakeRef());
    set.Add(second.MakeRef());
    ASSERT_TRUE(set.HasChecker());
    EXPECT_EQ(CountCheckers(), 1);

    // Nothing has settled yet, so this frame must leave both loads in place.
    RunFrame();
    EXPECT_EQ(set.GetCount(), 2);

    first.GetEntity()->Finish(kPollStateLoaded);
    RunFrame();
    EXPECT_EQ(set.GetCount(), 1);
    EXPECT_TRUE(set.HasChecker());

    // A load that fails after it was added leaves the set quietly.
    second.GetEntity()->Finish(kPollStateFailed);
    RunFrame();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.HasChecker());
    EXPECT_EQ(CountCheckers(), 0);
    EXPECT_FALSE(set.IsFailed());

    // A later pending load makes a new checker.
    PseudoFileLoadState third;
    set.Add(third.MakeRef());
    EXPECT_TRUE(set.HasChecker());
    EXPECT_EQ(CountCheckers(), 1);
}

TEST(FilePollableSetTest, DestroyingTheSetLeavesTheHookListAndLetsGoOfItsLoads)
{
    PseudoFileLoadState wait;
    {
        FilePollableSet set;
        set.Add(wait.MakeRef());
        // One reference is that of wait and the other that of the set; the temporary from MakeRef
        // is gone by the end of its statement.
        EXPECT_EQ(wait.GetEntity()->GetRefCount(), 2);
    }
    EXPECT_EQ(CountCheckers(), 0);
    EXPECT_EQ(wait.GetEntity()->GetRefCount(), 1);
}

TEST(FilePollableSetTest, ReportsAFailureOnlyForLoadsFailedWhenAdded)
{
    PseudoFileLoadState pending;
    PseudoFileLoadState failed;
    failed.GetEntity()->Finish(kPollStateFailed);
    FilePollableSet set;
    set.Add(pending.MakeRef());
    set.Add(failed.MakeRef());
    EXPECT_TRUE(set.IsFailed());
    // Only the pending load is held; the failed one just sets the failure flag.
    EXPECT_EQ(set.GetCount(), 1);
    pending.Complete();
    // Completing a load does not touch the set; the load leaves when the next frame's hooks run.
    RunFrame();
    EXPECT_TRUE(set.IsEmpty());
    // The flag outlasts the loads: emptying the set does not clear it.
    EXPECT_TRUE(set.IsFailed());
}

} // namespace
} // namespace application
