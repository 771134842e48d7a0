#include "app/online/rollback/TitleGgpoSync.h"

#include "app/online/transport/OskMatchImpl.h"

#include <algorithm>
#include <utility>

namespace application {

template <typename Input>
TitleGgpoSync<Input>::TitleGgpoSync(const TitleGgpoCallbacks& callbacks)
    : TitleGgpoSync(callbacks, [](std::int32_t player) { return ReadClientState(OskMatchImpl::GetMain(), player); })
{
}

template <typename Input>
TitleGgpoSync<Input>::TitleGgpoSync(const TitleGgpoCallbacks& callbacks, ClientStateReader clientStates)
    : m_ConfiguredCallbacks(callbacks)
    , m_Callbacks(callbacks)
    , m_ClientStates(std::move(clientStates))
{
    Reset();
}

template <typename Input>
TitleGgpoSync<Input>::~TitleGgpoSync()
{
    ReleaseSavedStates();
}

template <typename Input>
std::int32_t TitleGgpoSync<Input>::ReadClientState(const OskMatchImpl& context, std::int32_t player)
{
    for (const OskMatchClient& client : context.GetClients()) {
        if (client.m_Index == player) {
            return client.m_State;
        }
    }
    return 0;
}

template <typename Input>
bool TitleGgpoSync<Input>::Reset()
{
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        m_Queues[static_cast<std::size_t>(player)].Reset(player);
    }
    m_LastFrames.fill(-1);
    m_PeerAcks.fill(-1);
    return true;
}

template <typename Input>
void TitleGgpoSync<Input>::ReleaseSavedStates()
{
    for (TitleGgpoSavedState& state : m_SavedStates) {
        if (state.m_Buffer != nullptr && m_Callbacks.m_FreeBuffer) {
            m_Callbacks.m_FreeBuffer(state.m_Buffer);
        }
        state = TitleGgpoSavedState{};
    }
    m_SavedStateHead = 0;
}

template <typename Input>
std::int32_t TitleGgpoSync<Input>::AddInput(std::int32_t player, TitleGgpoFrameInput<Input>& input)
{
    input.m_Frame = GetQueue(player).AddInput(input);
    return input.m_Frame;
}

template <typename Input>
bool TitleGgpoSync<Input>::IsClientInMatch(std::int32_t player) const
{
    return m_ClientStates && m_ClientStates(player) == kClientInMatch;
}

template <typename Input>
bool TitleGgpoSync<Input>::SynchronizeInputs(Input* values)
{
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        const std::int32_t lastFrame = GetLastFrame(player);
        // A disconnected player's inputs end at its last frame.
        if (!IsClientInMatch(player) && lastFrame < m_FrameCount) {
            return false;
        }
        // The remote player may be predicted only so far: a rollback must
        // find its seek frame among the saved states.
        if (player != m_LocalPlayer && m_FrameCount - lastFrame > kPredictionLimit) {
            return false;
        }
        values[player] = GetQueue(player).GetInput(m_FrameCount);
    }
    return true;
}

template <typename Input>
bool TitleGgpoSync<Input>::GetConfirmedInputs(Input* values, std::int32_t size, std::int32_t frame)
{
    const std::int32_t words = size > 0 ? size / static_cast<std::int32_t>(sizeof(Input)) : 0;
    std::fill(values, values + words, Input{});
    if (words < kPlayerCount) {
        return false;
    }
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        if (!IsClientInMatch(player) && GetLastFrame(player) < frame) {
            return false;
        }
        values[player] = GetQueue(player).GetConfirmedInput(frame);
    }
    return true;
}

template <typename Input>
std::int32_t TitleGgpoSync<Input>::GetConfirmedFrame() const
{
    std::int32_t confirmed = GetLastFrame(0);
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        if (!IsClientInMatch(player)) {
            return -1;
        }
        confirmed = std::min(confirmed, GetLastFrame(player));
    }
    return confirmed;
}

template <typename Input>
void TitleGgpoSync<Input>::DiscardConfirmedFrames(std::int32_t frame)
{
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        std::int32_t bound = frame;
        if (player == m_LocalPlayer) {
            // The peer takes our inputs only in order, from its last frame
            // + 1, and the session sends them from this queue: what the peer
            // has not acknowledged stays (nothing while it acknowledged
            // none). A confirmed frame alone can run ahead of the peer's
            // receipt when its messages get through and ours do not.
            bound = std::min(bound, GetPeerAck(1 - player));
        }
        GetQueue(player).DiscardFrames(bound);
    }
}

template <typename Input>
void TitleGgpoSync<Input>::SaveCurrentFrame()
{
    TitleGgpoSavedState& state = m_SavedStates[static_cast<std::size_t>(m_SavedStateHead)];
    if (state.m_Buffer != nullptr && m_Callbacks.m_FreeBuffer) {
        m_Callbacks.m_FreeBuffer(state.m_Buffer);
    }
    state = TitleGgpoSavedState{};
    state.m_Frame = m_FrameCount;
    if (m_Callbacks.m_SaveGameState) {
        m_Callbacks.m_SaveGameState(&state.m_Buffer, &state.m_Length, &state.m_Checksum, state.m_Frame);
    }
    m_SavedStateHead = (m_SavedStateHead + 1) % kStateRingSize;
}

template <typename Input>
std::int32_t TitleGgpoSync<Input>::FindSeekFrame() const noexcept
{
    std::int32_t seek = -1;
    for (const TitleGgpoInputQueue<Input>& queue : m_Queues) {
        const std::int32_t incorrect = queue.GetFirstIncorrectFrame();
        if (incorrect != -1 && (seek == -1 || incorrect < seek)) {
            seek = incorrect;
        }
    }
    return seek;
}

template <typename Input>
std::int32_t TitleGgpoSync<Input>::FindSavedSlot(std::int32_t frame) const noexcept
{
    for (std::int32_t slot = 0; slot < kStateRingSize; ++slot) {
        if (m_SavedStates[static_cast<std::size_t>(slot)].m_Frame == frame) {
            return slot;
        }
    }
    return -1;
}

// From `frame` on, the first frame before the frame count that has no slot
// or whose slot holds a saved state; the frame count when there is none.
template <typename Input>
std::int32_t TitleGgpoSync<Input>::SkipUnsavedFrames(std::int32_t frame) const noexcept
{
    for (; frame < m_FrameCount; ++frame) {
        const std::int32_t slot = FindSavedSlot(frame);
        if (slot == -1) return frame;
        const TitleGgpoSavedState& state = m_SavedStates[static_cast<std::size_t>(slot)];
        if (state.m_Buffer != nullptr && state.m_Length != 0) return frame;
    }
    return m_FrameCount;
}

template <typename Input>
TitleGgpoRollback TitleGgpoSync<Input>::CheckSimulation()
{
    TitleGgpoRollback rollback;
    rollback.m_SeekFrame = FindSeekFrame();
    if (rollback.m_SeekFrame == -1) {
        return rollback;
    }
    m_FlgRollingBack = true;
    const std::int32_t oldFrameCount = m_FrameCount;
    // Re-simulating from a frame with no saved state would run the later
    // frames on from the present state.
    rollback.m_SeekFrame = SkipUnsavedFrames(rollback.m_SeekFrame);
    rollback.m_Result = TitleGgpoRollbackResult::kRolledBack;
    if (rollback.m_SeekFrame != m_FrameCount) {
        rollback.m_Result = LoadSavedState(rollback.m_SeekFrame);
    }
    for (TitleGgpoInputQueue<Input>& queue : m_Queues) {
        queue.ResetPrediction();
    }
    // Without the seek frame's state, re-simulating would carry the wrong
    // state on for good; the owner ends the match instead.
    if (rollback.m_Result == TitleGgpoRollbackResult::kRolledBack) {
        for (std::int32_t frame = rollback.m_SeekFrame; frame < oldFrameCount; ++frame) {
            if (m_Callbacks.m_AdvanceFrame) {
                m_Callbacks.m_AdvanceFrame(0);
            }
            ++rollback.m_AdvancedFrames;
        }
    }
    m_FlgRollingBack = false;
    return rollback;
}

template <typename Input>
TitleGgpoRollbackResult TitleGgpoSync<Input>::LoadSavedState(std::int32_t frame)
{
    const std::int32_t slot = FindSavedSlot(frame);
    if (slot == -1) {
        return TitleGgpoRollbackResult::kNoSavedState;
    }
    const TitleGgpoSavedState& state = m_SavedStates[static_cast<std::size_t>(slot)];
    // A frame the game saved nothing for loads nothing.
    if (state.m_Buffer != nullptr && state.m_Length != 0 && m_Callbacks.m_LoadGameState) {
        if (!m_Callbacks.m_LoadGameState(state.m_Buffer, state.m_Length)) {
            return TitleGgpoRollbackResult::kLoadFailed;
        }
    }
    m_FrameCount = state.m_Frame;
    m_SavedStateHead = (slot + 1) % kStateRingSize;
    return TitleGgpoRollbackResult::kRolledBack;
}

template class TitleGgpoSync<unsigned int>;

} // namespace application
