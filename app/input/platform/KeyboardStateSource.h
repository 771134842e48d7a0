#pragma once

#include <cstdint>
#include <span>

namespace application::platform {

// Where the keyboards read which keys are held: one byte per SDL scancode,
// non-zero while the key is held. The program reads the keys SDL's events
// reported, and only while one of its windows has the keyboard focus, so a
// game in the background sees no keys; tests hand in a state of their own.
class KeyboardStateSource {
public:
    virtual ~KeyboardStateSource() = default;

    // Game thread, once before the keyboards of a poll read: takes the keys
    // they read until the next refresh.
    virtual void Refresh() {}
    // Empty when no key is to be read.
    virtual std::span<const std::uint8_t> GetScancodeStates() = 0;

    // The keys of SDL's key events. The main thread latches them as it pumps
    // the window's events; a refresh copies them for the game thread, with
    // every key pressed since the previous refresh counted as held, so that
    // a tap between two frames is seen for one frame. Made on the main
    // thread once SDL is initialised.
    static KeyboardStateSource& GetSdl();
};

} // namespace application::platform
