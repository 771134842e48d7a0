#pragma once

#include <cstdint>

#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// Reads one Input for a menu or a fighter: turns the raw word into the action
// word each frame, with the bits that rose this frame and the auto-repeat of
// held directions (on the 16th frame after the press, then every 4th).
struct InputReader {
    // The action word of the Input now; 0 without an Input.
    std::uint32_t GetActionBits() const;
    // The per-frame step.
    void Update();

    // Frames a held direction waits before its first repeat, and between
    // later repeats.
    static constexpr int kRepeatDelay = 16;
    static constexpr int kRepeatInterval = 4;

    halde::HdRefCountablePtr<Input> m_Input; // may be empty
    std::uint32_t m_Current = 0;
    // Bits that rose this frame, plus auto-repeats.
    std::uint32_t m_Pressed = 0;
    int m_UpDownCounter = 0;
    int m_LeftRightCounter = 0;
    bool m_FlgUpDownRepeated = false;
    bool m_FlgLeftRightRepeated = false;
    // Reads the recorded words of a watched match instead of the device; a
    // reader in watch mode always has an Input.
    bool m_FlgWatchMode = false;
    int m_WatchFrame = 0;
};

} // namespace application
