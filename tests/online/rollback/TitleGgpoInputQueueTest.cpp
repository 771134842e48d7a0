/*
 * Checks a ring of 128 input words kept by frame, using only the queue's public calls. Words enter
 * under a frame raised by the queue's delay, are read back by frame and leave from the tail once
 * discarded. Reading a frame that is not stored starts a prediction, and words that arrive later
 * are compared with it, so the order of reads and adds in a test decides what it sees. The
 * table-driven tests give each case a fresh queue that is reset first.
 */
#include "app/online/rollback/TitleGgpoInputQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using application::TitleGgpoFrameInput;
using Queue = application::TitleGgpoInputQueue<unsigned int>;

// One AddInput call: the queue's delay at that moment, the input and the
// answer expected.
struct AddStep {
    std::int32_t m_Delay;
    std::int32_t m_Frame;
    unsigned int m_Word;
    // The frame the word was stored at, which is m_Frame plus m_Delay, or -1 when it was refused.
    std::int32_t m_Expected;
};

struct AddCase {
    std::string m_Name;
    std::vector<AddStep> m_Steps;
    std::vector<unsigned int> m_Words; // stored words of frames 0, 1, ...
    // Counts delayed frames and is -1 when nothing was stored; the next field holds the caller's
    // own frame, without the delay.
    std::int32_t m_LastAddedFrame;
    std::int32_t m_LastUserAddedFrame;
};

// Reads from the tail to the head. The frame check holds only while nothing has been discarded, as
// only then is the entry at index i frame i.
std::vector<unsigned int> StoredWords(const Queue& queue)
{
    std::vector<unsigned int> words;
    for (std::int32_t index = 0; index < queue.GetLength(); ++index) {
        const TitleGgpoFrameInput<unsigned int>& entry = queue.GetEntryFromTail(index);
        EXPECT_EQ(entry.m_Frame, index) << "entries are stored frame by frame from 0";
        words.push_back(entry.m_Input);
    }
    return words;
}

TEST(TitleGgpoInputQueueTest, AddInputStoresAtTheDelayedFrameAndFillsTheGap)
{
    // Filler takes the word stored before the gap, or 0 when there is none. With the delay raised
    // from 0 to 2, the caller's frame 1 goes to frame 3, so frames 1 and 2 repeat 0x11 before 0x22
    // is stored.
    const std::vector<AddCase> cases = {
        {"first input with delay 3 fills 0-2 with the empty entry", {{3, 0, 0x11, 3}}, {0, 0, 0, 0x11}, 3, 0},
        {"no delay stores at the frame", {{0, 0, 0x11, 0}, {0, 1, 0x22, 1}}, {0x11, 0x22}, 1, 1},
        {"a raised delay repeats the last word",
         {{0, 0, 0x11, 0}, {2, 1, 0x22, 3}},
         {0x11, 0x11, 0x11, 0x22},
         3,
         1},
        {"a frame skipped by the caller repeats the last word", {{1, 0, 0x11, 1}, {1, 3, 0x22, 4}},
         {0, 0x11, 0x11, 0x11, 0x22}, 4, 3},
        {"a late input answers -1 and changes only the last user-added frame",
         {{2, 0, 0x11, 2}, {0, 1, 0x22, -1}},
         {0, 0, 0x11},
         2,
         1},
        {"the same frame twice is late", {{0, 0, 0x11, 0}, {0, 0, 0x22, -1}}, {0x11}, 0, 0},
        {"a negative delayed frame is late", {{0, -2, 0x11, -1}}, {}, -1, -2},
    };
    for (const AddCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        Queue queue;
        queue.Reset(1);
        for (const AddStep& step : test.m_Steps) {
            // Set before each add because the delay may change in the middle of a run, as in the
            // raised delay case.
            queue.SetFrameDelay(step.m_Delay);
            EXPECT_EQ(queue.AddInput({step.m_Frame, step.m_Word}), step.m_Expected);
        }
        EXPECT_EQ(StoredWords(queue), test.m_Words);
        EXPECT_EQ(queue.GetLastAddedFrame(), test.m_LastAddedFrame);
        EXPECT_EQ(queue.GetLastUserAddedFrame(), test.m_LastUserAddedFrame);
        // Writes start at position 0 and no case comes near 128 entries, so the head has not
        // wrapped and equals the word count.
        EXPECT_EQ(queue.GetHead(), static_cast<std::int32_t>(test.m_Words.size()));
        // A refused input does not count as the first one: after the lone negative frame the queue
        // still waits for it.
        EXPECT_EQ(queue.IsFirstFrame(), test.m_Words.empty());
    }
}

// A prediction scenario on a queue that the game asks for frames 0 to
// `m_RequestedUpTo` before any input arrives (or after `m_Stored` inputs).
struct PredictionCase {
    std::string m_Name;
    std::vector<unsigned int> m_Stored;    // stored at frames 0, 1, ... before the requests
    std::int32_t m_RequestedUpTo;          // frames requested after that, each once
    unsigned int m_PredictedWord;          // the answer to every request
    std::int32_t m_PredictionFrame;        // the frame the prediction stands for
    std::vector<unsigned int> m_Arriving;  // then stored frame by frame
    std::int32_t m_FirstIncorrectFrame;    // afterwards
    // While the prediction lasts, this moves on by one with each word that arrives: from 0, two
    // words leave it at 2.
    std::int32_t m_PredictionFrameAfter;   // afterwards (-1: ended)
};

TEST(TitleGgpoInputQueueTest, PredictionEndsOnlyWhenCorrectUpToTheLastFrameRequested)
{
    // A mismatch keeps the prediction going even when words have arrived for every frame
    // requested. With frames 0 to 3 requested and 7, 0, 8, 0 stored, the first incorrect frame
    // stays 0 and the prediction frame runs on to 4.
    const std::vector<PredictionCase> cases = {
        {"an empty queue predicts 0", {}, 6, 0, 0, {}, -1, 0},
        {"inputs equal to the prediction end it at the last frame requested", {}, 2, 0, 0, {0, 0, 0}, -1, -1},
        {"equal inputs short of the last frame requested keep predicting", {}, 2, 0, 0, {0, 0}, -1, 2},
        {"a different input sets the first incorrect frame", {}, 2, 0, 0, {0, 5}, 1, 2},
        {"later differences do not move the first incorrect frame", {}, 3, 0, 0, {7, 0, 8, 0}, 0, 4},
        {"the prediction repeats the entry before the head", {0x40, 0x41}, 4, 0x41, 2, {0x41, 0x41, 0x41}, -1, -1},
        {"a wrong repeat is found at its frame", {0x40, 0x41}, 4, 0x41, 2, {0x41, 0x42, 0x41}, 3, 5},
    };
    for (const PredictionCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        Queue queue;
        queue.Reset(0);
        std::int32_t frame = 0;
        for (unsigned int word : test.m_Stored) {
            ASSERT_EQ(queue.AddInput({frame, word}), frame);
            ++frame;
        }
        // Starts at the first frame not stored, so every request is predicted, and the answer must
        // stay the same word however far ahead it reaches.
        for (std::int32_t requested = frame; requested <= test.m_RequestedUpTo; ++requested) {
            EXPECT_EQ(queue.GetInput(requested), test.m_PredictedWord) << "frame " << requested;
        }
        EXPECT_EQ(queue.GetPredictionFrame(), test.m_PredictionFrame);
        EXPECT_EQ(queue.GetLastFrameRequested(), test.m_RequestedUpTo);
        for (unsigned int word : test.m_Arriving) {
            queue.AddInput({frame++, word});
        }
        EXPECT_EQ(queue.GetFirstIncorrectFrame(), test.m_FirstIncorrectFrame);
        EXPECT_EQ(queue.GetPredictionFrame(), test.m_PredictionFrameAfter);
    }
}

TEST(TitleGgpoInputQueueTest, StoredFramesAreReadWithoutPredicting)
{
    Queue queue;
    queue.Reset(0);
    // The two words go to frames 2 and 3, and frames 0 and 1 get the filler 0, so reading frame 0
    // gives 0 and not 0x30.
    queue.SetFrameDelay(2);
    queue.AddInput({0, 0x30});
    queue.AddInput({1, 0x31});
    EXPECT_EQ(queue.GetInput(0), 0u);
    EXPECT_EQ(queue.GetInput(3), 0x31u);
    EXPECT_EQ(queue.GetPredictionFrame(), -1);
    // Past the stored frames the last word is predicted from the next frame on.
    EXPECT_EQ(queue.GetInput(4), 0x31u);
    EXPECT_EQ(queue.GetPredictionFrame(), 4);
}

TEST(TitleGgpoInputQueueTest, AFullRingStoresNothing)
{
    Queue queue;
    queue.Reset(0);
    // Leaves two of the 128 entries free, so whether the next add fits depends on how much filler
    // it needs.
    for (std::int32_t frame = 0; frame < 126; ++frame) {
        ASSERT_EQ(queue.AddInput({frame, 1}), frame);
    }
    queue.SetFrameDelay(2);
    // The caller's frame 126 would go to 128, with 126 and 127 as filler. The add is refused as a
    // whole, so the same frame can be added again below with a smaller delay.
    EXPECT_EQ(queue.AddInput({126, 2}), -1) << "three entries do not fit in the two left";
    EXPECT_EQ(queue.GetLength(), 126);
    queue.SetFrameDelay(1);
    EXPECT_EQ(queue.AddInput({126, 2}), 127);
    EXPECT_EQ(queue.GetLength(), 128);
    EXPECT_EQ(queue.GetEntryFromTail(0).m_Frame, 0) << "the oldest entry is still there";
    EXPECT_EQ(queue.AddInput({127, 3}), -1);
    // No frame was requested, so nothing holds the discard back. The one freed entry is enough for
    // frame 128, which takes position 128 mod 128 = 0.
    queue.DiscardFrames(0);
    EXPECT_EQ(queue.AddInput({127, 3}), 128);
    EXPECT_EQ(queue.GetConfirmedInput(128), 3u);
}

TEST(TitleGgpoInputQueueTest, ResetPredictionForgetsTheRollbackState)
{
    Queue queue;
    queue.Reset(0);
    // Both frames are guessed as 0, so the 9 stored at frame 0 contradicts the guess.
    queue.GetInput(0);
    queue.GetInput(1);
    queue.AddInput({0, 9});
    ASSERT_EQ(queue.GetFirstIncorrectFrame(), 0);
    queue.ResetPrediction();
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), -1);
    EXPECT_EQ(queue.GetLastFrameRequested(), -1);
    EXPECT_EQ(queue.GetPredictionFrame(), -1);
    EXPECT_EQ(queue.GetInput(0), 9u) << "stored inputs stay";
}

struct DiscardCase {
    std::string m_Name;
    std::int32_t m_Requested; // last frame requested, -1 for none
    std::int32_t m_Discard;
    std::int32_t m_TailFrame; // the tail entry's frame afterwards, -1 when empty
    std::int32_t m_Length;
};

TEST(TitleGgpoInputQueueTest, DiscardDropsFromTheTailUpToTheLastFrameRequested)
{
    // Frames 0 to 9 stored.
    const std::vector<DiscardCase> cases = {
        {"up to a frame", -1, 3, 4, 6},
        {"bounded by the last frame requested", 2, 6, 3, 7},
        {"below the tail changes nothing", -1, -1, 0, 10},
        {"up to the last added frame empties the queue", -1, 9, -1, 0},
        {"beyond the last added frame empties the queue", -1, 40, -1, 0},
    };
    for (const DiscardCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        Queue queue;
        queue.Reset(0);
        for (std::int32_t frame = 0; frame < 10; ++frame) {
            queue.AddInput({frame, static_cast<unsigned int>(0x100 + frame)});
        }
        if (test.m_Requested != -1) {
            // The frame is stored, so this read predicts nothing, but it still sets the last frame
            // requested, which caps the discard: with frame 2 requested and 6 to discard, frames 0
            // to 2 go and seven entries stay.
            queue.GetInput(test.m_Requested);
        }
        queue.DiscardFrames(test.m_Discard);
        EXPECT_EQ(queue.GetLength(), test.m_Length);
        if (test.m_Length == 0) {
            EXPECT_EQ(queue.GetTail(), queue.GetHead());
        } else {
            EXPECT_EQ(queue.GetEntryFromTail(0).m_Frame, test.m_TailFrame);
        }
    }
}

TEST(TitleGgpoInputQueueTest, AnEmptiedQueueReadsNoStaleEntryAndGoesOnFromItsLastFrame)
{
    Queue queue;
    queue.Reset(0);
    for (std::int32_t frame = 0; frame < 5; ++frame) {
        queue.AddInput({frame, static_cast<unsigned int>(0x100 + frame)});
    }
    queue.DiscardFrames(4);
    ASSERT_EQ(queue.GetLength(), 0);
    // A stored-looking frame is predicted now, from the last word.
    EXPECT_EQ(queue.GetInput(2), 0x104u);
    // The prediction starts after the last added frame, 4, and not at the requested frame 2.
    EXPECT_EQ(queue.GetPredictionFrame(), 5);
    // Without the reset, 0x105 would be compared with the predicted 0x104 and recorded as a
    // mismatch at frame 5.
    queue.ResetPrediction();
    EXPECT_EQ(queue.AddInput({5, 0x105}), 5);
    EXPECT_EQ(queue.GetLength(), 1);
    EXPECT_EQ(queue.GetInput(5), 0x105u);
}

TEST(TitleGgpoInputQueueTest, TheRingWrapsAt128)
{
    Queue queue;
    queue.Reset(0);
    for (std::int32_t frame = 0; frame < 300; ++frame) {
        ASSERT_EQ(queue.AddInput({frame, static_cast<unsigned int>(frame * 3)}), frame);
        EXPECT_EQ(queue.GetInput(frame), static_cast<unsigned int>(frame * 3));
        // Keeps the ring from filling, as the add at frame 128 would otherwise be refused. The
        // first ten calls pass a negative frame and drop nothing; the last passes 289 and leaves
        // 290 to 299.
        queue.DiscardFrames(frame - 10);
    }
    EXPECT_EQ(queue.GetHead(), 300 % 128);
    EXPECT_EQ(queue.GetLength(), 10);
    EXPECT_EQ(queue.GetEntryFromTail(0).m_Frame, 290);
    // Frame 299 sits at position 299 mod 128 = 43; frame 171 there is gone.
    EXPECT_EQ(queue.GetConfirmedInput(299), 299u * 3);
    EXPECT_EQ(queue.GetConfirmedInput(171), 0u);
    // Frame 200 was discarded, yet its position 200 mod 128 = 72 has not been written since, so
    // the word can still be read. Frame 328 would be the next to take it.
    EXPECT_EQ(queue.GetConfirmedInput(200), 200u * 3);
    EXPECT_EQ(queue.GetConfirmedInput(-1), 0u);
    EXPECT_EQ(queue.GetPredictionFrame(), -1);
}

} // namespace
