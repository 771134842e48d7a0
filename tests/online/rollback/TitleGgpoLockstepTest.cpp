/*
 * Checks that two peers guessing each other's inputs still reach the states of a run without a
 * network. Each side hashes every state it saves; a rollback replays frames through the callbacks
 * and saves them again, so hashes that came from wrong guesses are replaced. Messages carry a run
 * of input words and an acknowledgement, and one tick counter drives both sides and both links, so
 * a run repeats exactly. The last two tests check the test game itself, on which the other results
 * rest.
 */
#include "app/online/rollback/TitleGgpoSync.h"

#include "tarn_test/LockstepTestGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Two synchronisers playing the lockstep test game against each other over
// a simulated link, each driven frame by frame the way the rollback session
// drives its own: receive, roll back, confirm and discard, add the local
// input, send the whole local queue, synchronise and simulate.

namespace {

using application::TitleGgpoCallbacks;
using application::TitleGgpoFrameInput;
using application::TitleGgpoRollback;
using application::TitleGgpoRollbackResult;
using tarn_test::LockstepTestGame;
using Sync = application::TitleGgpoSync<unsigned int>;

constexpr std::int32_t kInMatch = 7;
// The most words one message carries. They are taken from the tail, so a longer queue sends its
// newest words only after the older ones have been discarded.
constexpr std::int32_t kMessageInputs = 32;

// The input word player `player` takes at its frame count `frame`: held for
// a few frames, then changed, as a fighter's buttons are.
unsigned int StreamWord(std::int32_t player, std::int32_t frame)
{
    // The hold lengths differ so that the players mostly change words at different frames. The
    // word depends on player and frame alone, which lets the offline run compute it again. Player
    // 0 has word 0 for frames 0 to 6, the same as an empty queue predicts.
    const std::int32_t hold = player == 0 ? 7 : 5;
    const auto step = static_cast<std::uint32_t>(frame / hold);
    std::uint32_t word = step * 2654435761u + static_cast<std::uint32_t>(player) * 40503u;
    word ^= word >> 13;
    return word & 0x0FFFu;
}

struct InputMessage {
    std::int32_t m_DeliverTick = 0;
    // The frame of the first word; word i belongs to frame m_First + i. These are frames as
    // stored, with the sender's delay already added.
    std::int32_t m_First = 0;
    std::vector<unsigned int> m_Words;
    // The last frame the sender has stored from the receiver, or -1 for none.
    std::int32_t m_Ack = -1;
};

// One direction of the link: a fixed latency in ticks and a loss rule.
class Link {
public:
    // An empty loss rule loses nothing.
    Link(std::int32_t latency, std::function<bool(std::int32_t tick)> lost)
        : m_Latency(latency), m_Lost(std::move(lost))
    {
    }

    // With latency 3 a message sent at tick 10 arrives at tick 14. The extra tick makes both
    // directions equal: side 0 steps first in each tick, and without it side 1 could read a
    // message of the same tick.
    void Send(std::int32_t tick, InputMessage message)
    {
        // Asked once for each message sent, which a rule that keeps its own state, such as the
        // random one, relies on.
        if (m_Lost && m_Lost(tick)) {
            return;
        }
        // Delivered at the receiver's next step at the earliest.
        message.m_DeliverTick = tick + 1 + m_Latency;
        m_InFlight.push_back(std::move(message));
    }

    std::vector<InputMessage> Receive(std::int32_t tick)
    {
        std::vector<InputMessage> arrived;
        // The latency is fixed and ticks only rise, so the messages are in order of delivery and
        // looking at the front is enough.
        while (!m_InFlight.empty() && m_InFlight.front().m_DeliverTick <= tick) {
            arrived.push_back(std::move(m_InFlight.front()));
            m_InFlight.pop_front();
        }
        return arrived;
    }

private:
    std::int32_t m_Latency;
    std::function<bool(std::int32_t)> m_Lost;
    std::deque<InputMessage> m_InFlight;
};

class LockstepSide {
public:
    // The game's input source reads m_Published, so the words must be published before the game
    // replays a frame.
    LockstepSide(std::int32_t localPlayer, std::int32_t delay)
        : m_LocalPlayer(localPlayer), m_Game([this](std::int32_t) { return m_Published; })
    {
        TitleGgpoCallbacks callbacks;
        callbacks.m_SaveGameState = [this](std::uint8_t** buffer, std::int32_t* length, std::uint32_t* checksum,
                                           std::int32_t frame) {
            LockstepTestGame::SavedFrame saved;
            if (!m_Game.SaveFrame(frame, saved)) {
                return false;
            }
            *buffer = saved.m_Block;
            *length = saved.m_Length;
            *checksum = saved.m_Hash;
            // A frame saved again in a rollback replaces its earlier hash, so the state that stays
            // is the one from the corrected inputs.
            m_Hashes[frame] = saved.m_Hash;
            return true;
        };
        callbacks.m_LoadGameState = [this](std::uint8_t* buffer, std::int32_t length) {
            // The callback is not told which frame the block belongs to, so the frame comes from
            // the synchroniser's frame count.
            return m_Game.LoadFrame(m_Sync->GetFrameCount(), buffer, length);
        };
        callbacks.m_FreeBuffer = [this](void* buffer) { m_Game.FreeFrame(static_cast<std::uint8_t*>(buffer)); };
        // Replays one frame of a rollback. The count goes up before the save because simulating
        // frame f gives the state stored as f + 1, the same numbering as in Step.
        callbacks.m_AdvanceFrame = [this](std::int32_t) {
            std::array<unsigned int, 2> words{};
            if (m_Sync->SynchronizeInputs(words.data())) {
                m_Published = {words[0], words[1]};
            }
            m_Game.AdvanceFrame(m_Sync->GetFrameCount());
            m_Sync->SetFrameCount(m_Sync->GetFrameCount() + 1);
            m_Sync->SaveCurrentFrame();
            return true;
        };
        m_Sync = std::make_unique<Sync>(callbacks, [](std::int32_t) { return kInMatch; });
        m_Sync->SetLocalPlayer(localPlayer);
        // Only the local queue gets the delay. The remote player's words arrive under frames that
        // already include it, and delaying them again would shift them.
        m_Sync->GetQueue(localPlayer).SetFrameDelay(delay);
    }

    void Step(std::int32_t tick, const std::vector<InputMessage>& arrived, Link& out)
    {
        // The count moves on only when the previous step simulated its frame. A step that could
        // not synchronise leaves it alone, so the same frame is tried again. The save comes before
        // any rollback, so it holds the state that was just simulated.
        if (m_FlgStarted && m_FlgSynchronized) {
            m_Sync->SetFrameCount(m_Sync->GetFrameCount() + 1);
            m_Sync->SaveCurrentFrame();
        }
        m_FlgSynchronized = false;
        // Words are taken in first, so that the rollback check right after already sees the
        // guesses they prove wrong.
        Receive(arrived);
        RollBack();
        const std::int32_t confirmed = m_Sync->GetConfirmedFrame();
        if (confirmed >= 0) {
            m_Sync->SetLastConfirmedFrame(confirmed);
        }
        // Drops frames only up to the one before the confirmed frame, which itself stays queued:
        // confirmed 20 discards up to 19. At 0 there is nothing earlier to drop.
        if (confirmed > 0) {
            m_Sync->DiscardConfirmedFrames(confirmed - 1);
        }
        m_FlgStarted = true;
        AddLocalInput();
        // Sent even when no new word was added. Repeating the queue in every step is what makes up
        // for lost messages.
        Send(tick, out);
        std::array<unsigned int, 2> words{};
        if (m_Sync->SynchronizeInputs(words.data())) {
            m_Published = {words[0], words[1]};
            m_Game.Simulate(m_Sync->GetFrameCount(), m_Published);
            m_FlgSynchronized = true;
        }
    }

    LockstepTestGame& GetGame() noexcept { return m_Game; }
    const Sync& GetSync() const noexcept { return *m_Sync; }
    // The hash of every saved frame, re-simulated ones overwritten.
    const std::map<std::int32_t, std::uint32_t>& GetHashes() const noexcept { return m_Hashes; }
    int GetRollbacks() const noexcept { return m_Rollbacks; }
    std::int32_t GetDeepestRollback() const noexcept { return m_DeepestRollback; }
    TitleGgpoRollbackResult GetFault() const noexcept { return m_Fault; }
    std::int32_t GetLongestQueue() const noexcept { return m_LongestQueue; }

private:
    std::int32_t RemotePlayer() const noexcept { return 1 - m_LocalPlayer; }

    void Receive(const std::vector<InputMessage>& arrived)
    {
        for (const InputMessage& message : arrived) {
            for (std::size_t index = 0; index < message.m_Words.size(); ++index) {
                const std::int32_t frame = message.m_First + static_cast<std::int32_t>(index);
                // Messages overlap, so only the frame after the last one stored is taken. With 10
                // stored, a message with frames 8 to 13 adds 11 to 13. After a refused add the
                // last frame stays put, the rest of the message is skipped and a later message
                // brings the words again.
                if (frame != m_Sync->GetLastFrame(RemotePlayer()) + 1) {
                    continue;
                }
                TitleGgpoFrameInput<unsigned int> input{frame, message.m_Words[index]};
                if (m_Sync->AddInput(RemotePlayer(), input) != -1) {
                    m_Sync->SetLastFrame(RemotePlayer(), frame);
                }
            }
            if (message.m_Ack >= 0) {
                m_Sync->SetPeerAck(RemotePlayer(), message.m_Ack);
            }
        }
    }

    void RollBack()
    {
        const TitleGgpoRollback rollback = m_Sync->CheckSimulation();
        // A rollback that replayed no frame is not counted.
        if (rollback.m_Result == TitleGgpoRollbackResult::kRolledBack && rollback.m_AdvancedFrames > 0) {
            ++m_Rollbacks;
            m_DeepestRollback = std::max(m_DeepestRollback, rollback.m_AdvancedFrames);
        } else if (rollback.m_Result != TitleGgpoRollbackResult::kNone &&
                   rollback.m_Result != TitleGgpoRollbackResult::kRolledBack &&
                   m_Fault == TitleGgpoRollbackResult::kNone) {
            // Only the first fault is kept, so that later ones caused by it do not hide it.
            m_Fault = rollback.m_Result;
        }
    }

    void AddLocalInput()
    {
        const std::int32_t frame = m_Sync->GetFrameCount();
        // The count did not move since the last step, so the word for this frame is already in the
        // queue.
        if (m_Sync->GetLastFrame(m_LocalPlayer) == frame) {
            return;
        }
        // Stops feeding input when the side is too far ahead of what is confirmed: with confirmed
        // frame c, the last frame that takes a word is c + kPredictionLimit + 1. The first
        // condition lets the opening frames through.
        if (frame >= Sync::kPredictionLimit &&
            frame - m_Sync->GetLastConfirmedFrame() > Sync::kPredictionLimit + 1) {
            return;
        }
        // Step saves only frames it has advanced to, so frame 0 is saved here; a rollback to the
        // start needs it.
        if (frame == 0) {
            m_Sync->SaveCurrentFrame();
        }
        // The word is that of the undelayed frame, and the queue moves it: with delay 2, the word
        // of frame 5 is played at frame 7.
        TitleGgpoFrameInput<unsigned int> input{frame, StreamWord(m_LocalPlayer, frame)};
        if (m_Sync->AddInput(m_LocalPlayer, input) != -1) {
            // For the local player this is the frame before the delay, whereas Receive records the
            // remote player's frames as stored.
            m_Sync->SetLastFrame(m_LocalPlayer, frame);
        }
    }

    void Send(std::int32_t tick, Link& out)
    {
        const auto& queue = m_Sync->GetQueue(m_LocalPlayer);
        m_LongestQueue = std::max(m_LongestQueue, queue.GetLength());
        InputMessage message;
        message.m_Ack = m_Sync->GetLastFrame(RemotePlayer());
        const std::int32_t count = std::min(queue.GetLength(), kMessageInputs);
        // An empty queue has no tail entry to read; the message then carries just the
        // acknowledgement.
        if (count > 0) {
            message.m_First = queue.GetEntryFromTail(0).m_Frame;
        }
        for (std::int32_t index = 0; index < count; ++index) {
            message.m_Words.push_back(queue.GetEntryFromTail(index).m_Input);
        }
        out.Send(tick, std::move(message));
    }

    std::int32_t m_LocalPlayer;
    LockstepTestGame::Words m_Published{};
    // The game outlives the synchroniser, which frees its saved blocks.
    LockstepTestGame m_Game;
    std::unique_ptr<Sync> m_Sync;
    std::map<std::int32_t, std::uint32_t> m_Hashes;
    bool m_FlgStarted = false;
    bool m_FlgSynchronized = false;
    int m_Rollbacks = 0;
    // The most frames replayed by a single rollback.
    std::int32_t m_DeepestRollback = 0;
    std::int32_t m_LongestQueue = 0;
    TitleGgpoRollbackResult m_Fault = TitleGgpoRollbackResult::kNone;
};

// The hashes of frames 0 to `frames` of one offline run with the inputs
// both queues hold: player p's word of its frame count f - delay at frame f.
std::vector<std::uint32_t> ReferenceHashes(std::int32_t frames, std::int32_t delay)
{
    // The hash is taken before the frame is simulated, so entry f is the state at the start of
    // frame f, as the sides save it. Frames below the delay play zeros, like the queues' filler;
    // with delay 2, frame 5 plays the words of frame 3.
    LockstepTestGame game;
    std::vector<std::uint32_t> hashes;
    for (std::int32_t frame = 0; frame <= frames; ++frame) {
        hashes.push_back(game.GetHash());
        LockstepTestGame::Words words{};
        if (frame >= delay) {
            words = {StreamWord(0, frame - delay), StreamWord(1, frame - delay)};
        }
        game.Simulate(frame, words);
    }
    return hashes;
}

// Loses the messages of the ticks the pattern picks.
std::function<bool(std::int32_t)> LoseBursts(std::int32_t period, std::int32_t burst)
{
    // A period of 40 with a burst of 6 loses ticks 0 to 5, 40 to 45 and so on, the very first
    // messages included.
    return [period, burst](std::int32_t tick) { return tick % period < burst; };
}

std::function<bool(std::int32_t)> LoseRandomly(std::uint32_t seed, std::uint32_t percent)
{
    // The state is shared because the rule is copied into the case and then into the link; every
    // copy goes on with one sequence. The same seed gives the same losses in each run.
    auto state = std::make_shared<std::uint32_t>(seed);
    return [state, percent](std::int32_t) {
        *state = *state * 1664525u + 1013904223u;
        return (*state >> 16) % 100u < percent;
    };
}

struct LockstepCase {
    std::string m_Name;
    std::int32_t m_LatencyAB; // ticks beyond the next step, from side 0 to side 1
    std::int32_t m_LatencyBA;
    std::int32_t m_Delay;
    std::function<bool(std::int32_t)> m_LostAB;
    std::function<bool(std::int32_t)> m_LostBA;
    std::array<bool, 2> m_FlgRollbacks; // whether each side must roll back: the one that receives late
};

constexpr std::int32_t kFrames = 600;
// Ten ticks for each frame leave room for the cases that have to wait for the other side; using
// them all counts as no progress.
constexpr std::int32_t kTickLimit = 6000;

// Steps both sides until each has confirmed `frames` frames (or the tick
// limit passed); the ticks used.
std::int32_t RunBoth(LockstepSide& accepting, LockstepSide& connecting, Link& ab, Link& ba, std::int32_t frames)
{
    // The side that is ahead keeps stepping until the other has also confirmed enough frames,
    // since its messages are still needed. A result equal to kTickLimit means that they did not
    // get there.
    std::int32_t tick = 0;
    for (; tick < kTickLimit; ++tick) {
        if (accepting.GetSync().GetLastConfirmedFrame() >= frames &&
            connecting.GetSync().GetLastConfirmedFrame() >= frames) {
            break;
        }
        accepting.Step(tick, ba.Receive(tick), ab);
        connecting.Step(tick, ab.Receive(tick), ba);
    }
    return tick;
}

TEST(TitleGgpoLockstepTest, BothSidesEndWithTheOfflineRunsStatesAtEveryConfirmedFrame)
{
    // A word arrives latency + 1 ticks after it was sent, so no guess is needed while the delay is
    // at least that much. Latency 3 with delay 4 needs no rollback, while delay 2 is two frames
    // short. With one slow direction, only the side at its receiving end rolls back.
    const std::vector<LockstepCase> cases = {
        {"next step, delay 1", 0, 0, 1, {}, {}, {false, false}},
        {"next step, no delay", 0, 0, 0, {}, {}, {true, true}},
        {"3 ticks, delay 4", 3, 3, 4, {}, {}, {false, false}},
        {"3 ticks, delay 2", 3, 3, 2, {}, {}, {true, true}},
        {"8 ticks, delay 2", 8, 8, 2, {}, {}, {true, true}},
        {"20 ticks, delay 3", 20, 20, 3, {}, {}, {true, true}},
        {"beyond the prediction limit: 40 ticks, delay 2", 40, 40, 2, {}, {}, {true, true}},
        {"one way slow: 0 and 12 ticks, delay 2", 0, 12, 2, {}, {}, {true, false}},
        {"the other way slow: 12 and 0 ticks, delay 2", 12, 0, 2, {}, {}, {false, true}},
        {"bursts lost one way, delay 2", 2, 2, 2, LoseBursts(40, 6), {}, {true, true}},
        {"5 % lost both ways, delay 2", 3, 3, 2, LoseRandomly(7, 5), LoseRandomly(11, 5), {true, true}},
    };
    // The offline states depend only on the delay, so one run for each delay serves all the cases
    // that use it.
    const std::map<std::int32_t, std::vector<std::uint32_t>> references = {
        {0, ReferenceHashes(kFrames, 0)}, {1, ReferenceHashes(kFrames, 1)}, {2, ReferenceHashes(kFrames, 2)},
        {3, ReferenceHashes(kFrames, 3)}, {4, ReferenceHashes(kFrames, 4)},
    };
    for (const LockstepCase& test : cases) {
        SCOPED_TRACE(test.m_Name);
        LockstepSide accepting(0, test.m_Delay);
        LockstepSide connecting(1, test.m_Delay);
        Link ab(test.m_LatencyAB, test.m_LostAB);
        Link ba(test.m_LatencyBA, test.m_LostBA);

        const std::int32_t ticks = RunBoth(accepting, connecting, ab, ba, kFrames);

        ASSERT_LT(ticks, kTickLimit) << "the sides stopped making progress at confirmed frames "
                                     << accepting.GetSync().GetLastConfirmedFrame() << " and "
                                     << connecting.GetSync().GetLastConfirmedFrame();
        const std::vector<std::uint32_t>& reference = references.at(test.m_Delay);
        const std::array<LockstepSide*, 2> sides{&accepting, &connecting};
        for (std::size_t index = 0; index < sides.size(); ++index) {
            SCOPED_TRACE(index == 0 ? "accepting side" : "connecting side");
            LockstepSide* side = sides[index];
            std::int32_t firstWrong = -1;
            // A missing hash counts as wrong too. The search stops at the first bad frame, because
            // a wrong state carries over into the frames after it.
            for (std::int32_t frame = 0; frame <= kFrames && firstWrong == -1; ++frame) {
                const auto found = side->GetHashes().find(frame);
                if (found == side->GetHashes().end() || found->second != reference[static_cast<std::size_t>(frame)]) {
                    firstWrong = frame;
                }
            }
            EXPECT_EQ(firstWrong, -1) << "the first frame whose state differs from the offline run";
            EXPECT_EQ(side->GetFault(), TitleGgpoRollbackResult::kNone);
            // The same bound at which AddLocalInput stops taking words.
            EXPECT_LE(side->GetDeepestRollback(), Sync::kPredictionLimit + 1);
            EXPECT_LE(side->GetLongestQueue(), Sync::kInputQueueSize);
            if (test.m_FlgRollbacks[index]) {
                EXPECT_GT(side->GetRollbacks(), 0);
            } else {
                EXPECT_EQ(side->GetRollbacks(), 0);
            }
            // At most one live block for each slot of the state ring; more would mean that
            // replaced saves were not freed.
            EXPECT_LE(side->GetGame().GetLiveBlocks(), Sync::kStateRingSize);
        }
    }
}

TEST(TitleGgpoLockstepTest, AGameThatChangesItsStateAtAFrameDiffersFromTheNextFrameOn)
{
    LockstepSide accepting(0, 2);
    LockstepSide connecting(1, 2);
    // Latency beyond the delay, so frame 299 is also re-simulated.
    connecting.GetGame().SetDivergeFrame(299);
    Link ab(6, {});
    Link ba(6, {});
    ASSERT_LT(RunBoth(accepting, connecting, ab, ba, 400), kTickLimit);
    ASSERT_GT(connecting.GetRollbacks(), 0);

    std::int32_t firstDifferent = -1;
    for (std::int32_t frame = 0; frame <= 400 && firstDifferent == -1; ++frame) {
        // Both maps hold frames 0 to 400 because the run above confirmed them; at() would throw on
        // a gap.
        if (accepting.GetHashes().at(frame) != connecting.GetHashes().at(frame)) {
            firstDifferent = frame;
        }
    }
    // The state of frame 299 is saved before that frame is simulated, so the change first shows in
    // the state of frame 300.
    EXPECT_EQ(firstDifferent, 300);
}

TEST(TitleGgpoLockstepTest, AGameThatFailsItsLoadsEndsInALoadFault)
{
    LockstepSide accepting(0, 1);
    LockstepSide connecting(1, 1);
    connecting.GetGame().SetFailLoads(true);
    Link ab(6, {});
    Link ba(6, {});
    // The result is not checked, as the side with the failed load need not reach frame 100; the
    // tick limit still ends the run. Latency 6 against delay 1 makes sure that a rollback, and so
    // a load, is tried.
    RunBoth(accepting, connecting, ab, ba, 100);
    EXPECT_EQ(connecting.GetFault(), TitleGgpoRollbackResult::kLoadFailed);
    EXPECT_EQ(accepting.GetFault(), TitleGgpoRollbackResult::kNone);
}

TEST(LockstepTestGameTest, SavedStatesLoadBackAndTheHashFollowsTheState)
{
    LockstepTestGame game;
    game.Simulate(0, {1, 2});
    LockstepTestGame::SavedFrame saved;
    ASSERT_TRUE(game.SaveFrame(1, saved));
    EXPECT_EQ(saved.m_Length, LockstepTestGame::kBlockLength);
    EXPECT_EQ(saved.m_Hash, game.GetHash());
    EXPECT_NE(saved.m_Hash, 0u);
    const std::uint64_t state = game.GetState();

    // Moves the state away from the saved one, so that the load has something to restore.
    game.Simulate(1, {3, 4});
    EXPECT_NE(game.GetState(), state);
    ASSERT_TRUE(game.LoadFrame(1, saved.m_Block, saved.m_Length));
    EXPECT_EQ(game.GetState(), state);
    // Two frames were simulated, but the load takes the count back to the one frame behind the
    // saved state.
    EXPECT_EQ(game.GetSimulatedFrames(), 1);

    game.SetFailLoads(true);
    EXPECT_FALSE(game.LoadFrame(1, saved.m_Block, saved.m_Length));
    // Neither a good load nor a refused one releases the block; the caller still has to free it.
    game.FreeFrame(saved.m_Block);
    EXPECT_EQ(game.GetLiveBlocks(), 0);
}

TEST(LockstepTestGameTest, EitherWordTheFrameAndTheDivergeFrameChangeTheState)
{
    // Each call uses a fresh game, so the results differ only through the arguments. Diverge frame
    // -1 matches no frame.
    const auto stateAfter = [](std::int32_t frame, LockstepTestGame::Words words, std::int32_t diverge) {
        LockstepTestGame game;
        game.SetDivergeFrame(diverge);
        game.Simulate(frame, words);
        return game.GetState();
    };
    const std::uint64_t base = stateAfter(5, {1, 2}, -1);
    // Equal arguments must give equal states, otherwise the differences below would prove nothing.
    EXPECT_EQ(stateAfter(5, {1, 2}, -1), base);
    EXPECT_NE(stateAfter(5, {0, 2}, -1), base);
    EXPECT_NE(stateAfter(5, {1, 3}, -1), base);
    EXPECT_NE(stateAfter(5, {2, 1}, -1), base) << "the players are not interchangeable";
    EXPECT_NE(stateAfter(6, {1, 2}, -1), base);
    EXPECT_NE(stateAfter(5, {1, 2}, 5), base);
    // A diverge frame acts only when that very frame is simulated; 4 leaves frame 5 as it was.
    EXPECT_EQ(stateAfter(5, {1, 2}, 4), base);
}

} // namespace
