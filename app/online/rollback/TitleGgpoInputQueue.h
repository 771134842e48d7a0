#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace application {

// One input of one player: the frame it belongs to and its word.
template <typename Input>
struct TitleGgpoFrameInput {
    std::int32_t m_Frame = -1;
    Input m_Input{};
};

// The inputs of one player, frame by frame, in a ring of 128 entries with
// the prediction of the frames not yet received. Frames are consecutive
// from frame 0, so a frame's ring position is the frame modulo 128; a
// negative frame has no stored input. Frames are signed 32-bit, -1 = none.
template <typename Input>
class TitleGgpoInputQueue {
public:
    static constexpr std::int32_t kRingSize = 128;

    TitleGgpoInputQueue() { Reset(0); }

    // Empties the queue for a new match; the frame delay becomes 0.
    void Reset(std::int32_t player);

    // Adds the input of frame `input.m_Frame` at that frame plus the frame
    // delay, first repeating the last stored word over any frames in
    // between. The frame stored at, or -1 when that frame is already filled
    // or the ring has no room for it (nothing is stored).
    std::int32_t AddInput(const TitleGgpoFrameInput<Input>& input);
    // The input of `frame`: the stored one, else the running prediction
    // (which starts here when none runs). Records `frame` as requested.
    Input GetInput(std::int32_t frame);
    // The stored word of `frame`, read at its ring position; 0 when the
    // position holds another frame or the frame is negative.
    Input GetConfirmedInput(std::int32_t frame) const noexcept;
    // Drops the entries from the tail up to `frame` inclusive, never past
    // the last frame requested; dropping up to the last added frame or
    // beyond empties the queue.
    void DiscardFrames(std::int32_t frame);
    // Forgets the first incorrect frame, the last frame requested and the
    // prediction after a rollback.
    void ResetPrediction() noexcept;

    std::int32_t GetPlayer() const noexcept { return m_Player; }
    std::int32_t GetFrameDelay() const noexcept { return m_FrameDelay; }
    void SetFrameDelay(std::int32_t frames) noexcept { m_FrameDelay = frames; }
    std::int32_t GetLength() const noexcept { return m_Length; }
    std::int32_t GetHead() const noexcept { return m_Head; }
    std::int32_t GetTail() const noexcept { return m_Tail; }
    // The stored entry `index` places from the tail (0 to length - 1).
    const TitleGgpoFrameInput<Input>& GetEntryFromTail(std::int32_t index) const noexcept;
    // The entry before the head: the last stored one (frame -1 before any).
    const TitleGgpoFrameInput<Input>& GetLastEntry() const noexcept;
    bool IsFirstFrame() const noexcept { return m_FlgFirstFrame; }
    std::int32_t GetLastUserAddedFrame() const noexcept { return m_LastUserAddedFrame; }
    std::int32_t GetLastAddedFrame() const noexcept { return m_LastAddedFrame; }
    std::int32_t GetFirstIncorrectFrame() const noexcept { return m_FirstIncorrectFrame; }
    std::int32_t GetLastFrameRequested() const noexcept { return m_LastFrameRequested; }
    // The frame the prediction stands for; -1 when not predicting.
    std::int32_t GetPredictionFrame() const noexcept { return m_Prediction.m_Frame; }
    Input GetPredictionInput() const noexcept { return m_Prediction.m_Input; }

private:
    void StoreEntry(std::int32_t frame, Input input);
    void CheckPrediction(std::int32_t frame, Input input);
    void StartPrediction(std::int32_t frame);

    std::int32_t m_Player = 0;
    std::int32_t m_Head = 0;
    std::int32_t m_Tail = 0;
    std::int32_t m_Length = 0;
    bool m_FlgFirstFrame = true;
    std::int32_t m_LastUserAddedFrame = -1;
    std::int32_t m_LastAddedFrame = -1;
    std::int32_t m_FirstIncorrectFrame = -1;
    std::int32_t m_LastFrameRequested = -1;
    std::int32_t m_FrameDelay = 0;
    std::array<TitleGgpoFrameInput<Input>, kRingSize> m_Inputs{};
    TitleGgpoFrameInput<Input> m_Prediction;
};

extern template class TitleGgpoInputQueue<unsigned int>;

} // namespace application
