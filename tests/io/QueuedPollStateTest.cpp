/*
 * Tests a load's way from queued through loading to loaded or failed, and how its holders
 * influence it. A non-empty FileContentsRef adds one reference and one pending count to its
 * QueuedPollState; when the last pending holder goes before contents are published, the load
 * fails. The loading side calls BeginLoading and then Publish, and an abandoned load refuses
 * either step by returning false.
 */
#include <gtest/gtest.h>

#include "app/io/FileContentsRef.h"
#include "app/io/FileData.h"
#include "app/io/QueuedPollState.h"

namespace application::filecontents_detail {
namespace {

// The returned pointer owns a reference but adds no pending count, so a test can still inspect the
// state after its last FileContentsRef is gone.
halde::HdRefCountablePtr<QueuedPollState> MakeState()
{
    return halde::MakeRefCounted<QueuedPollState>(FileLoadKey{"a.lua", FileData::kContentType});
}

TEST(QueuedPollStateTest, LastPendingHolderAbandonsAnUnfinishedLoad)
{
    struct Case {
        const char* m_Name;
        bool m_Started;
        bool m_Published;
        int m_Expected;
    };
    const Case cases[] = {
        {"queued", false, false, kPollStateFailed},
        {"loading", true, false, kPollStateFailed},
        {"loaded", true, true, kPollStateLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        auto state = MakeState();
        FileContentsRef first(state.Get());
        FileContentsRef second = first;
        EXPECT_EQ(state->GetPendingCount(), 2);
        if (c.m_Started) {
            EXPECT_TRUE(state->BeginLoading());
        }
        if (c.m_Published) {
            EXPECT_TRUE(state->Publish(halde::MakeRefCounted<FileData>(std::vector<std::uint8_t>{})));
        }
        first.Reset();
        // One pending holder is left, which is enough to keep the load from failing.
        EXPECT_NE(state->GetState(), kPollStateFailed);
        second.Reset();
        EXPECT_EQ(state->GetState(), c.m_Expected);
        EXPECT_EQ(state->GetPendingCount(), 0);
        // An abandoned load never starts.
        if (!c.m_Started) {
            EXPECT_FALSE(state->BeginLoading());
        }
    }
}

TEST(QueuedPollStateTest, ContentsPublishedAfterAbandonmentAreDropped)
{
    auto state = MakeState();
    FileContentsRef holder(state.Get());
    ASSERT_TRUE(state->BeginLoading());
    EXPECT_FALSE(state->GetContents());
    holder.Reset();

    auto contents = halde::MakeRefCounted<FileData>(std::vector<std::uint8_t>{1, 2});
    EXPECT_FALSE(state->Publish(contents));
    EXPECT_EQ(state->GetState(), kPollStateFailed);
    EXPECT_FALSE(state->GetContents());
    // Only the local pointer still owns the data: the refused Publish kept no reference.
    EXPECT_EQ(contents->GetRefCount(), 1);
}

TEST(QueuedPollStateTest, DiscardedLoaderFailsOnlyAQueuedLoad)
{
    auto queued = MakeState();
    // No FileContentsRef was made, so the failure comes from this call and not from a pending
    // count that drops to zero.
    queued->AbandonQueued();
    EXPECT_EQ(queued->GetState(), kPollStateFailed);

    auto loading = MakeState();
    ASSERT_TRUE(loading->BeginLoading());
    loading->AbandonQueued();
    EXPECT_EQ(loading->GetState(), kPollStateLoading);
}

TEST(FileContentsRefTest, EveryHolderCountsOnceAsPending)
{
    auto a = MakeState();
    auto b = MakeState();
    FileContentsRef ref(a.Get());
    FileContentsRef copy(ref);
    FileContentsRef moved(std::move(copy));
    EXPECT_EQ(a->GetPendingCount(), 2);
    // The three are the local pointer, ref and moved; the moved-from copy no longer counts.
    EXPECT_EQ(a->GetRefCount(), 3);

    // Assigning the state it already holds keeps the load alive.
    moved = ref;
    EXPECT_EQ(a->GetPendingCount(), 2);
    EXPECT_EQ(a->GetState(), kPollStateQueued);

    moved.Assign(b.Get());
    EXPECT_EQ(a->GetPendingCount(), 1);
    EXPECT_EQ(b->GetPendingCount(), 1);
    // ref gives up a, whose last pending holder it was, so a fails. b passes from moved to ref,
    // and its pending count stays at 1.
    ref = std::move(moved);
    EXPECT_EQ(a->GetPendingCount(), 0);
    EXPECT_EQ(a->GetState(), kPollStateFailed);
    EXPECT_EQ(b->GetPendingCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 2);
}

} // namespace
} // namespace application::filecontents_detail
