#include "app/online/rollback/TitleGgpoInputQueue.h"

namespace application {

namespace {

// Ring positions wrap in both directions.
std::int32_t RingPosition(std::int32_t position) noexcept
{
    constexpr std::int32_t size = TitleGgpoInputQueue<unsigned int>::kRingSize;
    return ((position % size) + size) % size;
}

} // namespace

template <typename Input>
void TitleGgpoInputQueue<Input>::Reset(std::int32_t player)
{
    m_Player = player;
    m_Head = 0;
    m_Tail = 0;
    m_Length = 0;
    m_FlgFirstFrame = true;
    m_LastUserAddedFrame = -1;
    m_LastAddedFrame = -1;
    m_FirstIncorrectFrame = -1;
    m_LastFrameRequested = -1;
    m_FrameDelay = 0;
    m_Inputs.fill(TitleGgpoFrameInput<Input>{});
    m_Prediction = TitleGgpoFrameInput<Input>{};
}

template <typename Input>
std::int32_t TitleGgpoInputQueue<Input>::AddInput(const TitleGgpoFrameInput<Input>& input)
{
    m_LastUserAddedFrame = input.m_Frame;
    const std::int32_t expected = m_FlgFirstFrame ? 0 : GetLastEntry().m_Frame + 1;
    const std::int32_t target = input.m_Frame + m_FrameDelay;
    if (expected > target) {
        return -1;
    }
    // A full ring would overwrite entries not yet discarded.
    if (m_Length + (target - expected + 1) > kRingSize) {
        return -1;
    }
    // A raised delay leaves frames between; they repeat the last word.
    for (std::int32_t frame = expected; frame < target; ++frame) {
        StoreEntry(frame, GetLastEntry().m_Input);
    }
    StoreEntry(target, input.m_Input);
    return target;
}

template <typename Input>
void TitleGgpoInputQueue<Input>::StoreEntry(std::int32_t frame, Input input)
{
    m_Inputs[static_cast<std::size_t>(m_Head)] = TitleGgpoFrameInput<Input>{frame, input};
    m_Head = RingPosition(m_Head + 1);
    ++m_Length;
    m_FlgFirstFrame = false;
    m_LastAddedFrame = frame;
    CheckPrediction(frame, input);
}

template <typename Input>
void TitleGgpoInputQueue<Input>::CheckPrediction(std::int32_t frame, Input input)
{
    if (m_Prediction.m_Frame == -1) {
        return;
    }
    // Only the first wrong frame matters: the rollback re-simulates from it.
    if (m_FirstIncorrectFrame == -1 && m_Prediction.m_Input != input) {
        m_FirstIncorrectFrame = frame;
    }
    // A correct prediction ends once it has caught up with the frames the
    // game asked for; a wrong one runs on until the rollback clears it.
    if (m_Prediction.m_Frame == m_LastFrameRequested && m_FirstIncorrectFrame == -1) {
        m_Prediction.m_Frame = -1;
    } else {
        ++m_Prediction.m_Frame;
    }
}

template <typename Input>
Input TitleGgpoInputQueue<Input>::GetInput(std::int32_t frame)
{
    m_LastFrameRequested = frame;
    if (m_Prediction.m_Frame == -1) {
        const std::int32_t offset = frame - m_Inputs[static_cast<std::size_t>(m_Tail)].m_Frame;
        if (m_Length > 0 && offset >= 0 && offset < m_Length) {
            return m_Inputs[static_cast<std::size_t>(RingPosition(m_Tail + offset))].m_Input;
        }
        StartPrediction(frame);
    }
    return m_Prediction.m_Input;
}

template <typename Input>
void TitleGgpoInputQueue<Input>::StartPrediction(std::int32_t frame)
{
    if (frame == 0 || m_FlgFirstFrame) {
        m_Prediction = TitleGgpoFrameInput<Input>{0, Input{}};
        return;
    }
    // The player is taken to hold the last input it sent.
    const TitleGgpoFrameInput<Input>& last = GetLastEntry();
    m_Prediction = TitleGgpoFrameInput<Input>{last.m_Frame + 1, last.m_Input};
}

template <typename Input>
Input TitleGgpoInputQueue<Input>::GetConfirmedInput(std::int32_t frame) const noexcept
{
    if (frame < 0) {
        return Input{};
    }
    const TitleGgpoFrameInput<Input>& entry = m_Inputs[static_cast<std::size_t>(RingPosition(frame))];
    return entry.m_Frame == frame ? entry.m_Input : Input{};
}

template <typename Input>
void TitleGgpoInputQueue<Input>::DiscardFrames(std::int32_t frame)
{
    // Frames the game has not asked for yet stay.
    if (m_LastFrameRequested != -1 && m_LastFrameRequested < frame) {
        frame = m_LastFrameRequested;
    }
    if (frame >= m_LastAddedFrame) {
        // Everything goes; the length goes with it, so that no stale entry
        // is read as stored.
        m_Tail = m_Head;
        m_Length = 0;
        return;
    }
    const std::int32_t offset = frame - m_Inputs[static_cast<std::size_t>(m_Tail)].m_Frame + 1;
    if (offset <= 0 || offset > m_Length) {
        return;
    }
    m_Tail = RingPosition(m_Tail + offset);
    m_Length -= offset;
}

template <typename Input>
void TitleGgpoInputQueue<Input>::ResetPrediction() noexcept
{
    m_FirstIncorrectFrame = -1;
    m_LastFrameRequested = -1;
    m_Prediction.m_Frame = -1;
}

template <typename Input>
const TitleGgpoFrameInput<Input>& TitleGgpoInputQueue<Input>::GetEntryFromTail(std::int32_t index) const noexcept
{
    return m_Inputs[static_cast<std::size_t>(RingPosition(m_Tail + index))];
}

template <typename Input>
const TitleGgpoFrameInput<Input>& TitleGgpoInputQueue<Input>::GetLastEntry() const noexcept
{
    return m_Inputs[static_cast<std::size_t>(RingPosition(m_Head - 1))];
}

template class TitleGgpoInputQueue<unsigned int>;

} // namespace application
