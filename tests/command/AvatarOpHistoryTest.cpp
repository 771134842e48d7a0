/*
 * Checks a ring of 4096 input words that is filled backwards, with frame 0 as the newest. Reads
 * past the stored frames give 0, and CountChanges relies on the same rule, so the end of the
 * history can itself count as a change.
 */
#include "app/command/AvatarOpHistory.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(AvatarOpHistoryTest, PushMovesTheRingBackAndFrameZeroIsTheNewest)
{
    AvatarOpHistory history;
    history.Push(1);
    // The start steps down from 0 and wraps to 4095.
    EXPECT_EQ(history.GetRingBegin(), 0xFFFu);
    history.Push(2);
    EXPECT_EQ(history.GetRingBegin(), 0xFFEu);
    EXPECT_EQ(history.GetWord(0), 2u);
    EXPECT_EQ(history.GetWord(1), 1u);
    EXPECT_EQ(history.GetWord(2), 0u);
}

TEST(AvatarOpHistoryTest, OnlyTheLast4096FramesAreKeptAndLaterFramesReadEmpty)
{
    AvatarOpHistory history;
    // The last push overwrites word 1, so frame 4095 is word 2. Frame 4096 must read 0 and not
    // wrap round to the newest word.
    for (std::uint32_t word = 1; word <= 4097; ++word) history.Push(word);
    EXPECT_EQ(history.GetWord(0), 4097u);
    EXPECT_EQ(history.GetWord(4095), 2u);
    EXPECT_EQ(history.GetWord(4096), 0u);
    EXPECT_EQ(history.GetWord(0xFFFFFFFFu), 0u);
}

TEST(AvatarOpHistoryTest, ClearEmptiesEveryWordAndTheRingPosition)
{
    AvatarOpHistory history;
    for (int i = 0; i < 10; ++i) history.Push(0x40);
    history.Clear();
    EXPECT_EQ(history.GetRingBegin(), 0u);
    for (std::uint32_t word : history.GetRingBuffer()) ASSERT_EQ(word, 0u);
}

TEST(AvatarOpHistoryTest, CountChangesComparesDirectionBytesOfNeighbouringFrames)
{
    AvatarOpHistory history;
    EXPECT_EQ(history.CountChanges(1), 0);
    EXPECT_EQ(history.CountChanges(0), 0);
    EXPECT_EQ(history.CountChanges(-5), 0);
    history.Push(0x40);
    EXPECT_EQ(history.CountChanges(2), 1);

    // Buttons and the screen byte are no change; 0x40 -> 0x80 -> 0x01 is two.
    history.Clear();
    history.Push(0x40);
    history.Push(0x40 | 0x10000);
    history.Push(0x80 | 0x8000);
    history.Push(0x01);
    // Newest first the direction bytes are 0x01, 0x80, 0x40, 0x40: three pairs, two of them
    // different.
    EXPECT_EQ(history.CountChanges(4), 2);
    EXPECT_EQ(history.CountChanges(5), 3); // frame 4 is empty
}

TEST(AvatarOpHistoryTest, CountChangesSeesTheEndOfTheHistoryAsAnEmptyFrame)
{
    AvatarOpHistory history;
    for (int i = 0; i < 4096; ++i) history.Push(0x40);
    EXPECT_EQ(history.CountChanges(4096), 0);
    EXPECT_EQ(history.CountChanges(4097), 1);
    // Frames past the end are all empty and equal, so only the step out of the ring counts.
    EXPECT_EQ(history.CountChanges(0x7FFFFFFF), 1);
}

} // namespace
} // namespace application
