#pragma once

#include "app/online/rollback/TitleGgpoCallbacks.h"
#include "app/online/rollback/TitleGgpoInputQueue.h"
#include "app/onlinebase/SyncSettledFrames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace application {

class OskMatchImpl;

// One saved game state of the state ring.
struct TitleGgpoSavedState {
    std::uint8_t* m_Buffer = nullptr;
    std::int32_t m_Length = 0;
    std::int32_t m_Frame = -1;
    std::uint32_t m_Checksum = 0; // the game's hash of the state; 0 = nothing saved
};

// What a rollback check did.
enum class TitleGgpoRollbackResult {
    kNone,          // no prediction failed
    kRolledBack,    // the state of the seek frame was loaded and the frames re-simulated
    kNoSavedState,  // no slot of the ring holds the seek frame: nothing re-simulated
    kLoadFailed,    // the load callback failed: nothing re-simulated
};

struct TitleGgpoRollback {
    TitleGgpoRollbackResult m_Result = TitleGgpoRollbackResult::kNone;
    std::int32_t m_SeekFrame = -1;     // the first wrongly predicted frame; -1 with kNone
    std::int32_t m_AdvancedFrames = 0; // advance callbacks run
};

// The rollback synchroniser of a two-player match: keeps both players'
// inputs frame by frame, predicts the remote player's input while it has not
// arrived, saves the game state every frame into a ring of 32 slots and,
// when an input shows that a prediction was wrong, loads the state of the
// first wrong frame and re-simulates up to the present frame. It knows
// neither the network nor the game: its owner (the rollback session) feeds
// the inputs and supplies the game callbacks. The only outside state it
// reads is each player's client state in the match context: a client that
// is not in state 7 (in match) counts as disconnected.
//
// Players are client indices: player 0 is the side that accepted the
// socket connection. Game thread only; nothing is allocated per frame
// (only the save callback allocates).
template <typename Input>
class TitleGgpoSync {
public:
    static constexpr std::int32_t kPredictionLimit = 30; // frames the remote input may be predicted
    static constexpr std::int32_t kPlayerCount = 2;
    static constexpr std::int32_t kStateRingSize = 32;
    static constexpr std::int32_t kInputQueueSize = TitleGgpoInputQueue<Input>::kRingSize;
    static constexpr std::int32_t kClientInMatch = 7;
    // With the prediction limit a seek frame is at most 31 frames back, so
    // its state is always among the slots.
    static_assert(kStateRingSize >= kPredictionLimit + 2);
    // A frame's facts settle once no side can still predict it.
    static_assert(kSyncSettledFrames > kPredictionLimit);

    // Answers the client state of a player (a client index).
    using ClientStateReader = std::function<std::int32_t(std::int32_t player)>;

    // Reads the client states of the program's main match context.
    explicit TitleGgpoSync(const TitleGgpoCallbacks& callbacks);
    TitleGgpoSync(const TitleGgpoCallbacks& callbacks, ClientStateReader clientStates);
    // Releases every saved state through the free callback.
    virtual ~TitleGgpoSync();
    TitleGgpoSync(const TitleGgpoSync&) = delete;
    TitleGgpoSync& operator=(const TitleGgpoSync&) = delete;

    // The state of a context's client `player`; 0 when it has no such client.
    static std::int32_t ReadClientState(const OskMatchImpl& context, std::int32_t player);

    // Rebuilds the input queues and sets every player's last frame and peer
    // acknowledgement to -1. The saved states are left alone (see
    // ReleaseSavedStates). Always true.
    bool Reset();
    // Frees every saved state through the free callback and empties the
    // ring (head 0), as a new match needs before Reset.
    void ReleaseSavedStates();

    // Adds one input to a player's queue. `input.m_Frame` becomes the frame
    // it was stored at (frame + the queue's delay), or -1 when that frame is
    // already filled; the same is returned.
    std::int32_t AddInput(std::int32_t player, TitleGgpoFrameInput<Input>& input);
    // The inputs of the frame count, one per player in player order,
    // predicted where needed. False when a player's inputs are not there
    // yet: a disconnected client's last frame is below the frame count, or
    // the remote player's last frame is more than the prediction limit back.
    bool SynchronizeInputs(Input* values);
    // The stored inputs of `frame` (0 where none is stored) into `values`,
    // `size` bytes; false when fewer than two words fit or a disconnected
    // client's last frame is below `frame`.
    bool GetConfirmedInputs(Input* values, std::int32_t size, std::int32_t frame);
    // The smallest last frame over the players; -1 when a client is
    // disconnected or a player has none.
    std::int32_t GetConfirmedFrame() const;
    // Drops every queue's entries up to `frame` inclusive, never past the
    // frame the queue was last asked for, and the local player's never past
    // the peer's acknowledgement.
    void DiscardConfirmedFrames(std::int32_t frame);
    // Saves the state of the frame count into the slot at the ring's head,
    // freeing the slot's old state first.
    void SaveCurrentFrame();
    // When a prediction failed: loads the state of the first wrong frame and
    // re-simulates up to the present frame through the advance callback (a
    // seek frame equal to the frame count loads nothing and re-simulates
    // nothing). A frame the game saved nothing for (a battle past its
    // round's end) cannot be simulated again: the seek moves on to the first
    // later frame whose state was saved, up to the frame count. The
    // predictions are cleared in every case. When the seek frame has no
    // slot or its load fails, nothing is re-simulated and the frame count
    // stays: going on from a state that was not restored would diverge for
    // good, so the owner ends the match.
    TitleGgpoRollback CheckSimulation();

    const TitleGgpoCallbacks& GetCallbacks() const noexcept { return m_Callbacks; }
    TitleGgpoInputQueue<Input>& GetQueue(std::int32_t player) noexcept { return m_Queues[QueueIndex(player)]; }
    const TitleGgpoInputQueue<Input>& GetQueue(std::int32_t player) const noexcept
    {
        return m_Queues[QueueIndex(player)];
    }
    // The player whose inputs this side takes (the other one is limited to
    // the prediction limit); 0 until set.
    std::int32_t GetLocalPlayer() const noexcept { return m_LocalPlayer; }
    void SetLocalPlayer(std::int32_t player) noexcept { m_LocalPlayer = QueueIndex(player); }
    // The last frame whose input has been added for a player (-1 = none).
    std::int32_t GetLastFrame(std::int32_t player) const noexcept { return m_LastFrames[QueueIndex(player)]; }
    void SetLastFrame(std::int32_t player, std::int32_t frame) noexcept { m_LastFrames[QueueIndex(player)] = frame; }
    // The last frame of our inputs the peer reports as received (-1 = none).
    std::int32_t GetPeerAck(std::int32_t player) const noexcept { return m_PeerAcks[QueueIndex(player)]; }
    void SetPeerAck(std::int32_t player, std::int32_t frame) noexcept { m_PeerAcks[QueueIndex(player)] = frame; }
    bool IsRollingBack() const noexcept { return m_FlgRollingBack; }
    std::int32_t GetLastConfirmedFrame() const noexcept { return m_LastConfirmedFrame; }
    void SetLastConfirmedFrame(std::int32_t frame) noexcept { m_LastConfirmedFrame = frame; }
    // The frame being simulated, from 0.
    std::int32_t GetFrameCount() const noexcept { return m_FrameCount; }
    void SetFrameCount(std::int32_t frame) noexcept { m_FrameCount = frame; }
    const TitleGgpoSavedState& GetSavedState(std::int32_t slot) const noexcept
    {
        return m_SavedStates[static_cast<std::size_t>(slot) % kStateRingSize];
    }
    std::int32_t GetSavedStateHead() const noexcept { return m_SavedStateHead; }

private:
    static std::size_t QueueIndex(std::int32_t player) noexcept
    {
        return player == 1 ? 1 : 0;
    }
    bool IsClientInMatch(std::int32_t player) const;
    std::int32_t FindSeekFrame() const noexcept;
    std::int32_t FindSavedSlot(std::int32_t frame) const noexcept;
    std::int32_t SkipUnsavedFrames(std::int32_t frame) const noexcept;
    TitleGgpoRollbackResult LoadSavedState(std::int32_t frame);

    // Kept as configured and as the working copy.
    TitleGgpoCallbacks m_ConfiguredCallbacks;
    TitleGgpoCallbacks m_Callbacks;
    ClientStateReader m_ClientStates;
    std::array<TitleGgpoSavedState, kStateRingSize> m_SavedStates{};
    std::int32_t m_SavedStateHead = 0;
    std::array<TitleGgpoInputQueue<Input>, kPlayerCount> m_Queues;
    std::array<std::int32_t, kPlayerCount> m_LastFrames{-1, -1};
    std::array<std::int32_t, kPlayerCount> m_PeerAcks{-1, -1};
    std::int32_t m_LocalPlayer = 0;
    bool m_FlgRollingBack = false;
    std::int32_t m_LastConfirmedFrame = -1;
    std::int32_t m_FrameCount = 0;
};

extern template class TitleGgpoSync<unsigned int>;

} // namespace application
