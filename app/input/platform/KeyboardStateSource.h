#pragma once

#include <cstdint>
#include <span>

namespace application::platform {

// Where the keyboards read which keys are held: one byte per SDL scancode,
// non-zero while the key is held. The program reads SDL's keyboard state, and
// only while one of its windows has the keyboard focus, so a game in the
// background sees no keys; tests hand in a state of their own.
class KeyboardStateSource {
public:
    virtual ~KeyboardStateSource() = default;

    // Empty when no key is to be read.
    virtual std::span<const std::uint8_t> GetScancodeStates() = 0;

    // SDL's keyboard state, read on the game thread. SDL updates it on the
    // main thread as it pumps the window's events; a key read during an
    // update is at worst seen one poll late.
    static KeyboardStateSource& GetSdl();
};

} // namespace application::platform
