/*
 * Runs a rollback synchroniser over plain unsigned words, with a fixture standing in for the game
 * and the session. The callbacks append each save, load, free and advance to one string log, so
 * tests check both the order and the frames of the calls. A frame goes through adding inputs,
 * synchronising, raising the frame count and saving, in that order; late remote words are then
 * added and CheckSimulation loads and re-advances where the prediction was wrong. The tables of
 * cases share one synchroniser, so each loop sets again the state its cases depend on.
 */
#include "app/online/rollback/TitleGgpoSync.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using application::TitleGgpoCallbacks;
using application::TitleGgpoFrameInput;
using application::TitleGgpoRollback;
using application::TitleGgpoRollbackResult;
using Sync = application::TitleGgpoSync<unsigned int>;

// The client state that counts as present. The tables use 0, 5, 6 and 9 as well, and each of those
// makes the player count as gone.
constexpr std::int32_t kInMatch = 7;

// A synchroniser whose game records every callback: a saved block holds
// the frame it was saved for, its checksum is that frame + 1000, and the
// advance callback does what the session's does (frame count + 1, save).
class SyncFixture : public ::testing::Test {
protected:
    // The lambdas hold only `this` and read m_Sync when they run, which is why the advance
    // callback can use the synchroniser that is created after it.
    SyncFixture()
    {
        TitleGgpoCallbacks callbacks;
        callbacks.m_SaveGameState = [this](std::uint8_t** buffer, std::int32_t* length, std::uint32_t* checksum,
                                           std::int32_t frame) {
            m_Calls.push_back("save " + std::to_string(frame));
            // Success with the output parameters left untouched. The null buffer and zero checksum
            // expected for such a frame therefore have to come from the synchroniser itself.
            if (frame == m_EmptyFrame) {
                return true;
            }
            *buffer = static_cast<std::uint8_t*>(std::malloc(sizeof(frame)));
            std::memcpy(*buffer, &frame, sizeof(frame));
            *length = sizeof(frame);
            *checksum = static_cast<std::uint32_t>(frame) + 1000;
            // Goes up here and down in the free callback, so a leaked block or a double free
            // leaves the count away from the expected value.
            ++m_LiveBlocks;
            return true;
        };
        callbacks.m_LoadGameState = [this](std::uint8_t* buffer, std::int32_t length) {
            std::int32_t frame = -1;
            // A block of another length is not read, and the log then shows "load -1" instead of a
            // frame number.
            if (length == sizeof(frame)) {
                std::memcpy(&frame, buffer, sizeof(frame));
            }
            m_Calls.push_back("load " + std::to_string(frame));
            // The call is logged before it fails, so a failed load still appears in m_Calls.
            return !m_FlgFailLoad;
        };
        callbacks.m_FreeBuffer = [this](void* buffer) {
            std::int32_t frame = -1;
            // The frame number is read out of the block before it is freed. The callback needs a
            // real block: a slot saved as nothing must not reach it.
            std::memcpy(&frame, buffer, sizeof(frame));
            m_Calls.push_back("free " + std::to_string(frame));
            std::free(buffer);
            --m_LiveBlocks;
        };
        callbacks.m_AdvanceFrame = [this](std::int32_t flags) {
            EXPECT_EQ(flags, 0);
            // Frames are advanced through this callback only inside a rollback; the ordinary run
            // in RunPredictedFrames raises the frame count by itself.
            EXPECT_TRUE(m_Sync->IsRollingBack());
            // Logged before the count goes up, so "advance 5" is the step from frame 5 to frame 6.
            m_Calls.push_back("advance " + std::to_string(m_Sync->GetFrameCount()));
            m_Sync->SetFrameCount(m_Sync->GetFrameCount() + 1);
            // Saving after the increment replaces the state that was built on the wrong
            // prediction. Without it a later rollback would load the outdated state.
            m_Sync->SaveCurrentFrame();
            return true;
        };
        // Reads m_ClientStates at every call, so a test can make a player drop out after the
        // synchroniser is built.
        m_Sync = std::make_unique<Sync>(callbacks, [this](std::int32_t player) {
            return m_ClientStates[static_cast<std::size_t>(player)];
        });
    }

    ~SyncFixture() override
    {
        // The synchroniser has to go before the check, because destroying it frees the remaining
        // blocks through the callback, which still needs the log and the counter.
        m_Sync.reset();
        EXPECT_EQ(m_LiveBlocks, 0) << "every saved block is freed once";
    }

    // Runs frames 0 to `frames` - 1 as the session does, the local player 0
    // with no delay and the remote player 1 predicted: its input 0 of a
    // frame arrives after that frame, up to frame `remoteUpTo` - 1, and
    // none after it. The frame count ends at `frames`.
    void RunPredictedFrames(std::int32_t frames, std::int32_t remoteUpTo = 0)
    {
        // Frame 0 is saved before any input is used, so a run of `frames` frames saves `frames` +
        // 1 states: 5 frames leave states 0 to 5.
        m_Sync->SaveCurrentFrame();
        for (std::int32_t frame = 0; frame < frames; ++frame) {
            AddLocal(frame, 0);
            std::array<unsigned int, 2> words{};
            // Asked for before the remote input of this frame is added, so player 1's word is a
            // prediction here even for frames below `remoteUpTo`.
            ASSERT_TRUE(m_Sync->SynchronizeInputs(words.data())) << "frame " << frame;
            if (frame < remoteUpTo) {
                AddRemote(frame, {0});
            }
            m_Sync->SetFrameCount(frame + 1);
            m_Sync->SaveCurrentFrame();
        }
    }

    void AddLocal(std::int32_t frame, unsigned int word)
    {
        TitleGgpoFrameInput<unsigned int> input{frame, word};
        // A refused input answers -1 and must not move the last frame. The helper records the
        // undelayed frame, which equals the stored one only while the queue has no delay.
        if (m_Sync->AddInput(0, input) != -1) {
            m_Sync->SetLastFrame(0, frame);
        }
    }

    // The remote player's inputs of frames `first` onwards, accepted as the
    // session accepts them.
    void AddRemote(std::int32_t first, const std::vector<unsigned int>& words)
    {
        for (unsigned int word : words) {
            TitleGgpoFrameInput<unsigned int> input{first, word};
            // The answer must be the frame itself, so the words have to follow on without a gap
            // and the remote queue must have no delay.
            ASSERT_EQ(m_Sync->AddInput(1, input), first);
            m_Sync->SetLastFrame(1, first);
            ++first;
        }
    }

    std::array<std::int32_t, 2> m_ClientStates{kInMatch, kInMatch};
    std::vector<std::string> m_Calls;
    std::int32_t m_EmptyFrame = -1; // a frame the game saves nothing for
    bool m_FlgFailLoad = false;
    int m_LiveBlocks = 0;
    std::unique_ptr<Sync> m_Sync;
};

TEST_F(SyncFixture, ConstructionGivesTheFixedSizesAndEmptyQueues)
{
    EXPECT_EQ(Sync::kPredictionLimit, 30);
    EXPECT_EQ(Sync::kPlayerCount, 2);
    // The deepest rollback needs the seek state, the current state and those between them: 30
    // frames back is 31 states, which fits in 32 slots.
    EXPECT_EQ(Sync::kStateRingSize, 32);
    EXPECT_EQ(Sync::kInputQueueSize, 128);
    for (std::int32_t player = 0; player < 2; ++player) {
        EXPECT_EQ(m_Sync->GetLastFrame(player), -1);
        EXPECT_EQ(m_Sync->GetPeerAck(player), -1);
        EXPECT_EQ(m_Sync->GetQueue(player).GetPlayer(), player);
        EXPECT_TRUE(m_Sync->GetQueue(player).IsFirstFrame());
    }
    EXPECT_EQ(m_Sync->GetFrameCount(), 0);
    EXPECT_EQ(m_Sync->GetLastConfirmedFrame(), -1);
    EXPECT_FALSE(m_Sync->IsRollingBack());
}

TEST_F(SyncFixture, AddInputAnswersAndWritesTheDelayedFrame)
{
    m_Sync->GetQueue(0).SetFrameDelay(3);
    TitleGgpoFrameInput<unsigned int> input{0, 0x77};
    // Frame 0 with a delay of 3 is stored as frame 3, and the caller's input is rewritten to that
    // frame.
    EXPECT_EQ(m_Sync->AddInput(0, input), 3);
    EXPECT_EQ(input.m_Frame, 3);
    TitleGgpoFrameInput<unsigned int> late{0, 0x78};
    m_Sync->GetQueue(0).SetFrameDelay(0);
    // Frame 0 was already given and the queue already reaches frame 3, so a second input for frame
    // 0 is refused: the input's frame becomes -1 and the queue stays as it was.
    EXPECT_EQ(m_Sync->AddInput(0, late), -1);
    EXPECT_EQ(late.m_Frame, -1);
    EXPECT_EQ(m_Sync->GetQueue(0).GetLastAddedFrame(), 3);
    EXPECT_EQ(m_Sync->GetQueue(0).GetLastUserAddedFrame(), 0);
}

TEST_F(SyncFixture, ResetEmptiesTheQueuesAndForgetsTheLastFrames)
{
    // Added before the delay is set, so the input goes to frame 0 and the queue has something for
    // Reset to drop.
    AddLocal(0, 5);
    m_Sync->SetPeerAck(1, 4);
    m_Sync->GetQueue(0).SetFrameDelay(2);
    EXPECT_TRUE(m_Sync->Reset());
    EXPECT_EQ(m_Sync->GetLastFrame(0), -1);
    EXPECT_EQ(m_Sync->GetPeerAck(1), -1);
    EXPECT_EQ(m_Sync->GetQueue(0).GetLength(), 0);
    EXPECT_EQ(m_Sync->GetQueue(0).GetFrameDelay(), 0);
}

TEST_F(SyncFixture, SynchronizedWordsComeInPlayerOrder)
{
    // This side is player 1 (the connecting side); player 0 accepted.
    m_Sync->SetLocalPlayer(1);
    TitleGgpoFrameInput<unsigned int> local{0, 0xB1};
    ASSERT_EQ(m_Sync->AddInput(1, local), 0);
    m_Sync->SetLastFrame(1, 0);
    TitleGgpoFrameInput<unsigned int> remote{0, 0xA0};
    ASSERT_EQ(m_Sync->AddInput(0, remote), 0);
    m_Sync->SetLastFrame(0, 0);
    std::array<unsigned int, 2> words{};
    ASSERT_TRUE(m_Sync->SynchronizeInputs(words.data()));
    // The index is the player number, not local first. Both sides must hand the game the same
    // order, or their simulations would differ.
    EXPECT_EQ(words, (std::array<unsigned int, 2>{0xA0, 0xB1}));
}

struct SynchronizeCase {
    std::string m_Name;
    std::int32_t m_LocalPlayer;
    std::array<std::int32_t, 2> m_ClientStates;
    std::array<std::int32_t, 2> m_LastFrames;
    std::int32_t m_FrameCount;
    bool m_Synchronized;
};

// Two separate rules refuse a frame: a player out of state 7 whose last frame is below the frame
// count, and a non-local player more than 30 frames behind it. So 40 - 10 = 30 passes and 41 - 10
// = 31 fails, while the local player passes at 30 - (-1) = 31.
TEST_F(SyncFixture, SynchronizeFailsForADisconnectedClientOrAnOverlongPrediction)
{
    const std::vector<SynchronizeCase> cases = {
        {"both in match", 0, {kInMatch, kInMatch}, {10, 5}, 10, true},
        {"nothing received yet at frame 0", 0, {kInMatch, kInMatch}, {0, -1}, 0, true},
        {"remote out of state 7, its last frame reached", 0, {kInMatch, 6}, {10, 10}, 10, true},
        {"remote out of state 7, behind the frame count", 0, {kInMatch, 9}, {10, 9}, 10, false},
        {"local out of state 7, behind the frame count", 0, {0, kInMatch}, {9, 10}, 10, false},
        {"remote predicted 30 frames", 0, {kInMatch, kInMatch}, {40, 10}, 40, true},
        {"remote predicted 31 frames", 0, {kInMatch, kInMatch}, {41, 10}, 41, false},
        {"remote player 0 predicted 31 frames", 1, {kInMatch, kInMatch}, {10, 41}, 41, false},
        {"the local player is not limited", 1, {kInMatch, kInMatch}, {30, -1}, 30, true},
    };
    for (const SynchronizeCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        // Comes first because Reset sets the last frames back to -1 and would undo the values the
        // case sets below.
        m_Sync->Reset();
        m_Sync->SetLocalPlayer(test.m_LocalPlayer);
        m_ClientStates = test.m_ClientStates;
        m_Sync->SetLastFrame(0, test.m_LastFrames[0]);
        m_Sync->SetLastFrame(1, test.m_LastFrames[1]);
        m_Sync->SetFrameCount(test.m_FrameCount);
        std::array<unsigned int, 2> words{};
        EXPECT_EQ(m_Sync->SynchronizeInputs(words.data()), test.m_Synchronized);
    }
}

struct ConfirmedFrameCase {
    std::string m_Name;
    std::array<std::int32_t, 2> m_ClientStates;
    std::array<std::int32_t, 2> m_LastFrames;
    std::int32_t m_Confirmed;
};

// With both clients in state 7, last frames 12 and 9 confirm frame 9, since both inputs are known
// only up to there. One client out of the state gives -1, whatever the last frames are.
TEST_F(SyncFixture, ConfirmedFrameIsTheSmallestLastFrameWhileBothAreInMatch)
{
    const std::vector<ConfirmedFrameCase> cases = {
        {"the smaller last frame", {kInMatch, kInMatch}, {12, 9}, 9},
        {"a player with none", {kInMatch, kInMatch}, {12, -1}, -1},
        {"a client out of state 7", {kInMatch, 5}, {12, 9}, -1},
        {"the other client out of state 7", {9, kInMatch}, {12, 9}, -1},
    };
    for (const ConfirmedFrameCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        m_ClientStates = test.m_ClientStates;
        m_Sync->SetLastFrame(0, test.m_LastFrames[0]);
        m_Sync->SetLastFrame(1, test.m_LastFrames[1]);
        EXPECT_EQ(m_Sync->GetConfirmedFrame(), test.m_Confirmed);
    }
}

TEST_F(SyncFixture, ConfirmedInputsAreTheStoredWordsOfTheFrame)
{
    for (std::int32_t frame = 0; frame < 4; ++frame) {
        AddLocal(frame, 0x10 + static_cast<unsigned int>(frame));
    }
    AddRemote(0, {0x20, 0x21});
    // The third word is a guard: it must still be 9 after a call whose size covers two words.
    std::array<unsigned int, 3> words{9, 9, 9};
    const auto size = static_cast<std::int32_t>(sizeof(unsigned int) * 2);
    ASSERT_TRUE(m_Sync->GetConfirmedInputs(words.data(), size, 1));
    EXPECT_EQ(words, (std::array<unsigned int, 3>{0x11, 0x21, 9})) << "only `size` bytes are written";
    // Frame 3 is stored for player 0 only, as the remote words end at frame 1. The call still
    // succeeds and gives 0 for the missing word.
    ASSERT_TRUE(m_Sync->GetConfirmedInputs(words.data(), size, 3));
    EXPECT_EQ(words[0], 0x13u);
    EXPECT_EQ(words[1], 0u) << "not stored";
    ASSERT_TRUE(m_Sync->GetConfirmedInputs(words.data(), size, -1));
    EXPECT_EQ(words[0], 0u) << "a negative frame has no input";

    words = {9, 9, 9};
    // Room for one word cannot hold two players, so the call fails, but it still clears the four
    // bytes it was given.
    EXPECT_FALSE(m_Sync->GetConfirmedInputs(words.data(), static_cast<std::int32_t>(sizeof(unsigned int)), 1));
    EXPECT_EQ(words[0], 0u) << "what fits is cleared";
    EXPECT_EQ(words[1], 9u);

    // Player 1's last frame is 1, so with that client gone frame 1 can still be answered and frame
    // 2 cannot.
    m_ClientStates[1] = 9;
    EXPECT_TRUE(m_Sync->GetConfirmedInputs(words.data(), size, 1)) << "up to the disconnected player's last frame";
    EXPECT_FALSE(m_Sync->GetConfirmedInputs(words.data(), size, 2));
}

struct DiscardConfirmedCase {
    std::string m_Name;
    std::int32_t m_PeerAck;        // the last of our frames the peer reported
    std::int32_t m_LocalTailFrame; // afterwards
    std::int32_t m_LocalLength;
};

TEST_F(SyncFixture, DiscardConfirmedFramesKeepsWhatThePeerHasNotAcknowledged)
{
    const std::vector<DiscardConfirmedCase> cases = {
        {"nothing acknowledged keeps every local input", -1, 0, 6},
        {"up to the acknowledgement", 1, 2, 4},
        {"up to the last frame asked for when the peer has more", 4, 4, 2},
    };
    for (const DiscardConfirmedCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        m_Sync->Reset();
        for (std::int32_t frame = 0; frame < 6; ++frame) {
            AddLocal(frame, 1);
        }
        AddRemote(0, {2, 2, 2, 2});
        m_Sync->SetPeerAck(1, test.m_PeerAck);
        // Synchronising at frame 3 makes 3 the last frame asked for in both queues, which caps the
        // discard below.
        m_Sync->SetFrameCount(3);
        std::array<unsigned int, 2> words{};
        ASSERT_TRUE(m_Sync->SynchronizeInputs(words.data()));

        // The 5 lies above the other bounds, so the smaller of the acknowledgement and the last
        // frame asked for decides. Acknowledgement 1 drops frames 0 and 1 and leaves 4 of 6;
        // acknowledgement 4 is capped at 3 and leaves 2.
        m_Sync->DiscardConfirmedFrames(5);

        EXPECT_EQ(m_Sync->GetQueue(0).GetEntryFromTail(0).m_Frame, test.m_LocalTailFrame);
        EXPECT_EQ(m_Sync->GetQueue(0).GetLength(), test.m_LocalLength);
        // The remote queue drops up to frame 3, the last one asked for,
        // which is all it holds.
        EXPECT_EQ(m_Sync->GetQueue(1).GetLength(), 0);
        EXPECT_EQ(m_Sync->GetQueue(1).GetTail(), m_Sync->GetQueue(1).GetHead());
    }
}

TEST_F(SyncFixture, SaveCurrentFrameFreesTheSlotsOldStateFirstAndWrapsAt32)
{
    // 34 saves into 32 slots: frames 32 and 33 take slots 0 and 1 again, and the head ends at 34 %
    // 32 = 2.
    for (std::int32_t frame = 0; frame < 34; ++frame) {
        m_Sync->SetFrameCount(frame);
        m_Sync->SaveCurrentFrame();
    }
    EXPECT_EQ(m_Sync->GetSavedStateHead(), 2);
    const std::vector<std::string> wrap(m_Calls.end() - 4, m_Calls.end());
    EXPECT_EQ(wrap, (std::vector<std::string>{"free 0", "save 32", "free 1", "save 33"}));
    // The argument is a slot, not a frame; slot 0 now holds frame 32.
    EXPECT_EQ(m_Sync->GetSavedState(0).m_Frame, 32);
    EXPECT_EQ(m_Sync->GetSavedState(0).m_Checksum, 1032u);
    EXPECT_EQ(m_Sync->GetSavedState(31).m_Frame, 31);
    EXPECT_EQ(m_LiveBlocks, 32);
}

TEST_F(SyncFixture, AFrameSavedAsNothingHasNoChecksumAndNothingToFree)
{
    m_EmptyFrame = 0;
    m_Sync->SaveCurrentFrame();
    EXPECT_EQ(m_Sync->GetSavedState(0).m_Buffer, nullptr);
    EXPECT_EQ(m_Sync->GetSavedState(0).m_Checksum, 0u);
    // The slot still names its frame although it has no block, so an empty save can be told from a
    // slot that belongs to another frame.
    EXPECT_EQ(m_Sync->GetSavedState(0).m_Frame, 0);
    m_Sync->ReleaseSavedStates();
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"save 0"}));
}

TEST_F(SyncFixture, ReleaseSavedStatesFreesEveryBlockAndEmptiesTheRing)
{
    RunPredictedFrames(5);
    m_Calls.clear();
    m_Sync->ReleaseSavedStates();
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"free 0", "free 1", "free 2", "free 3", "free 4", "free 5"}));
    EXPECT_EQ(m_Sync->GetSavedStateHead(), 0);
    // The slot's frame is forgotten along with its block, so it no longer names a state that is
    // gone.
    EXPECT_EQ(m_Sync->GetSavedState(3).m_Frame, -1);
    EXPECT_EQ(m_LiveBlocks, 0);
}

// Remote words equal to the predicted ones leave nothing to correct, so no callback runs and the
// frame count stays.
TEST_F(SyncFixture, NoFailedPredictionMeansNoRollback)
{
    RunPredictedFrames(6);
    AddRemote(0, {0, 0, 0, 0, 0, 0});
    m_Calls.clear();
    const TitleGgpoRollback rollback = m_Sync->CheckSimulation();
    EXPECT_EQ(rollback.m_Result, TitleGgpoRollbackResult::kNone);
    EXPECT_TRUE(m_Calls.empty());
    EXPECT_EQ(m_Sync->GetFrameCount(), 6);
}

struct RollbackCase {
    std::string m_Name;
    std::int32_t m_Frames;        // frames run with the remote input predicted
    std::int32_t m_ArrivedFrames; // remote inputs that arrived during the run, equal to the prediction
    std::int32_t m_CorrectFrames; // remote inputs equal to the prediction before the wrong one
};

// For 20 frames with 8 arrived and 12 correct, frames 8 to 11 arrive as 0 and frame 12 as 0x99.
// The rollback then loads frame 12 and advances 20 - 12 = 8 times to reach frame 20 again.
TEST_F(SyncFixture, AMispredictionKFramesBackLoadsThatSlotAndAdvancesKTimes)
{
    const std::vector<RollbackCase> cases = {
        {"one frame back", 6, 0, 5},
        {"six frames back", 6, 0, 0},
        {"thirty frames back, after the ring wrapped", 40, 10, 10},
        {"past correct frames that arrived during the run", 20, 8, 12},
        {"the deepest rollback the prediction limit allows", 30, 0, 0},
    };
    for (const RollbackCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        // Frees the previous case's blocks and puts the head back to 0; the slot numbers checked
        // below count from there.
        m_Sync->ReleaseSavedStates();
        m_Sync->Reset();
        m_Sync->SetFrameCount(0);
        m_ClientStates = {kInMatch, kInMatch};
        RunPredictedFrames(test.m_Frames, test.m_ArrivedFrames);
        // The remote words: equal to the prediction (0), then one different.
        std::vector<unsigned int> remote(static_cast<std::size_t>(test.m_CorrectFrames - test.m_ArrivedFrames), 0);
        remote.push_back(0x99);
        AddRemote(test.m_ArrivedFrames, remote);
        const std::int32_t seek = test.m_CorrectFrames;
        const std::int32_t k = test.m_Frames - seek;
        m_Calls.clear();

        const TitleGgpoRollback rollback = m_Sync->CheckSimulation();

        EXPECT_EQ(rollback.m_Result, TitleGgpoRollbackResult::kRolledBack);
        EXPECT_EQ(rollback.m_SeekFrame, seek);
        EXPECT_EQ(rollback.m_AdvancedFrames, k);
        ASSERT_FALSE(m_Calls.empty());
        EXPECT_EQ(m_Calls.front(), "load " + std::to_string(seek));
        std::int32_t advances = 0;
        for (const std::string& call : m_Calls) {
            // Matches only at the start of the entry, so the saves and frees logged between the
            // advances are not counted.
            advances += call.rfind("advance ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(advances, k);
        EXPECT_EQ(m_Calls[1], "advance " + std::to_string(seek)) << "re-simulation starts at the seek frame";
        EXPECT_EQ(m_Sync->GetFrameCount(), test.m_Frames);
        // A run of 40 frames saves 41 states, so the head is 41 % 32 = 9 and frame 40 sits in slot
        // 8. Re-saving from the seek slot has to end at the same place.
        EXPECT_EQ(m_Sync->GetSavedStateHead(), (test.m_Frames + 1) % 32) << "the head moves on from the seek slot";
        EXPECT_EQ(m_Sync->GetSavedState((test.m_Frames) % 32).m_Frame, test.m_Frames);
        EXPECT_FALSE(m_Sync->IsRollingBack());
        // All three markers must be back at -1, or the next check would act on a misprediction
        // that is already corrected.
        EXPECT_EQ(m_Sync->GetQueue(1).GetFirstIncorrectFrame(), -1);
        EXPECT_EQ(m_Sync->GetQueue(1).GetPredictionFrame(), -1);
        EXPECT_EQ(m_Sync->GetQueue(1).GetLastFrameRequested(), -1);
        // The re-simulated frames read the stored word now.
        std::array<unsigned int, 2> words{};
        // The fixture's advance callback reads no inputs, so the test moves the frame count back
        // by hand to ask for the corrected word, and restores it afterwards.
        m_Sync->SetFrameCount(seek);
        ASSERT_TRUE(m_Sync->SynchronizeInputs(words.data()));
        EXPECT_EQ(words[1], 0x99u);
        m_Sync->SetFrameCount(test.m_Frames);
    }
}

TEST_F(SyncFixture, ARollbackToTheCurrentFrameLoadsNothingButClearsThePrediction)
{
    RunPredictedFrames(3);
    // The game asks for frame 3 too, so the prediction runs up to it.
    std::array<unsigned int, 2> words{};
    // Stores the local word of frame 3, so that only the remote word of that frame is predicted.
    AddLocal(3, 0);
    ASSERT_TRUE(m_Sync->SynchronizeInputs(words.data()));
    AddRemote(0, {0, 0, 0, 0x55});
    ASSERT_EQ(m_Sync->GetQueue(1).GetFirstIncorrectFrame(), 3);
    m_Calls.clear();

    // State 3 was saved before the input of frame 3 was applied, so it is still right. Only the
    // queue's prediction has to be dropped, and the result is still a rollback, of 0 frames.
    const TitleGgpoRollback rollback = m_Sync->CheckSimulation();

    EXPECT_EQ(rollback.m_Result, TitleGgpoRollbackResult::kRolledBack);
    EXPECT_EQ(rollback.m_SeekFrame, 3);
    EXPECT_EQ(rollback.m_AdvancedFrames, 0);
    EXPECT_TRUE(m_Calls.empty());
    EXPECT_EQ(m_Sync->GetFrameCount(), 3);
    EXPECT_EQ(m_Sync->GetQueue(1).GetPredictionFrame(), -1);
    EXPECT_EQ(m_Sync->GetQueue(1).GetFirstIncorrectFrame(), -1);
}

// A frame the game saved nothing for (a battle past its round's end) is not
// simulated again: the rollback starts from the first later saved state, or
// does nothing when none was saved up to the frame count.
TEST_F(SyncFixture, ASeekFrameSavedAsNothingMovesOnToTheNextSavedFrame)
{
    m_EmptyFrame = 2;
    RunPredictedFrames(5);
    AddRemote(0, {0, 0, 0x55});
    m_Calls.clear();
    // The wrong word is at frame 2, whose state is empty, so frame 3 is loaded instead and 5 - 3 =
    // 2 frames are advanced.
    const TitleGgpoRollback rollback = m_Sync->CheckSimulation();
    EXPECT_EQ(rollback.m_Result, TitleGgpoRollbackResult::kRolledBack);
    EXPECT_EQ(rollback.m_SeekFrame, 3);
    EXPECT_EQ(rollback.m_AdvancedFrames, 2);
    ASSERT_GE(m_Calls.size(), 2U);
    EXPECT_EQ(m_Calls[0], "load 3");
    EXPECT_EQ(m_Calls[1], "advance 3");
    EXPECT_EQ(m_Sync->GetFrameCount(), 5);
}

TEST_F(SyncFixture, ASeekFrameSavedAsNothingUpToTheFrameCountReSimulatesNothing)
{
    m_EmptyFrame = 4;
    RunPredictedFrames(5);
    AddRemote(0, {0, 0, 0, 0, 0x55});
    m_Calls.clear();
    // Frame 4 is empty and the next saved state is frame 5, the frame count itself. Nothing is
    // loaded or advanced, yet the misprediction is cleared.
    const TitleGgpoRollback rollback = m_Sync->CheckSimulation();
    EXPECT_EQ(rollback.m_Result, TitleGgpoRollbackResult::kRolledBack);
    EXPECT_EQ(rollback.m_SeekFrame, 5);
    EXPECT_EQ(rollback.m_AdvancedFrames, 0);
    EXPECT_TRUE(m_Calls.empty());
    EXPECT_EQ(m_Sync->GetFrameCount(), 5);
    EXPECT_EQ(m_Sync->GetQueue(1).GetFirstIncorrectFrame(), -1);
}

// Neither fault may advance from a state that was not restored. In the second case states 0 to 34
// are saved, so slot 0 holds frame 32 when frame 0 is sought.
TEST_F(SyncFixture, AFailedLoadOrAMissingSlotReSimulatesNothing)
{
    struct FaultCase {
        std::string m_Name;
        bool m_FlgFailLoad;
        std::int32_t m_Frames;
        TitleGgpoRollbackResult m_Result;
    };
    const std::vector<FaultCase> cases = {
        {"the load fails", true, 6, TitleGgpoRollbackResult::kLoadFailed},
        // 34 frames predicted by lifting the limit: frame 0's slot is gone.
        {"the seek frame's slot was overwritten", false, 34, TitleGgpoRollbackResult::kNoSavedState},
    };
    for (const FaultCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        m_Sync->ReleaseSavedStates();
        m_Sync->Reset();
        m_Sync->SetFrameCount(0);
        m_FlgFailLoad = test.m_FlgFailLoad;
        // The remote player counts as its own side, so its queue has no limit.
        m_Sync->SetLocalPlayer(1);
        // Player 0 is the limited one now, but AddLocal gives it an input each frame, so it does
        // not fall behind.
        RunPredictedFrames(test.m_Frames);
        AddRemote(0, {0x55});
        m_Calls.clear();

        const TitleGgpoRollback rollback = m_Sync->CheckSimulation();

        EXPECT_EQ(rollback.m_Result, test.m_Result);
        EXPECT_EQ(rollback.m_SeekFrame, 0);
        EXPECT_EQ(rollback.m_AdvancedFrames, 0);
        // Only advances are ruled out, because the failing load itself is logged.
        for (const std::string& call : m_Calls) {
            EXPECT_EQ(call.rfind("advance", 0), std::string::npos) << call;
        }
        EXPECT_EQ(m_Sync->GetFrameCount(), test.m_Frames) << "the frame count stays";
        EXPECT_FALSE(m_Sync->IsRollingBack());
        m_Sync->SetLocalPlayer(0);
    }
}

} // namespace
