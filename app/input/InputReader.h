#pragma once

#include <cstdint>

#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// Reads one Input for a menu or a fighter: turns the raw word into the action
// word each frame, with the bits that rose this frame and the auto-repeat of
// held directions (on the 16th frame after the press, then every 4th). A
// battle side's reader (its game operation) is one of these.
struct InputReader {
    // The action word of the Input now; 0 without an Input.
    std::uint32_t GetActionBits() const;
    // The per-frame step.
    void Update();
    // Reads another Input (or none) from now on: this frame's word is its
    // action word, nothing has risen and no repeat is counting.
    void Bind(halde::HdRefCountablePtr<Input> input);
    // Nothing has risen and no repeat is counting; the Input and this
    // frame's word stay (a battle side's reader at a round's start).
    void ForgetRepeats() noexcept;

    // Frames a held direction waits before its first repeat, and between
    // later repeats.
    static constexpr int kRepeatDelay = 16;
    static constexpr int kRepeatInterval = 4;

    halde::HdRefCountablePtr<Input> m_Input; // may be empty
    // This frame's action word.
    std::uint32_t m_ThisFrameOp = 0;
    // Bits that rose this frame, plus auto-repeats.
    std::uint32_t m_RisingEdgeOp = 0;
    // Frames until the next repeat of the held up/down and left/right
    // directions, and whether one repeated this frame.
    int m_RepeatCounterUD = 0;
    int m_RepeatCounterLR = 0;
    bool m_RepeatUD = false;
    bool m_RepeatLR = false;
    // Reads the recorded words of a watched match instead of the device; a
    // reader in watch mode always has an Input.
    bool m_FlgWatchGameInput = false;
    std::int32_t m_WatchGameFrame = 0;
};

} // namespace application
