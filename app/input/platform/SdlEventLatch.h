#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace application::platform {

// Keys and pad buttons as SDL's events report them on the main thread, handed
// to the game thread as copies. The game thread reads the keyboard once a
// frame; a key pressed and released between two reads would be lost if it
// read only what is held. The latch keeps every press until the next read, so
// a tap counts as pressed for one frame. It also keeps its own copy of the
// held keys and of the keyboard focus, so the game thread never reads SDL's
// keyboard array while the main thread writes it.
//
// Alt+Enter belongs to the window, which switches the display mode on it
// (halde::platform::SimpleWindow::IsDisplayModeKey). The Enter key of that
// press is never latched: it reads as released until the key goes up and is
// pressed again, so the switch never confirms anything in the game.
//
// While a latch lives it watches SDL's event queue: SDL calls the watch on the
// thread that pushes an event, the main thread as it pumps the window's
// events. SDL must be initialised before the latch is made (shutting SDL down
// ends the watch).
class SdlEventLatch {
public:
    using ScancodeStates = std::array<std::uint8_t, SDL_NUM_SCANCODES>;

    SdlEventLatch();
    ~SdlEventLatch();
    SdlEventLatch(const SdlEventLatch&) = delete;
    SdlEventLatch& operator=(const SdlEventLatch&) = delete;

    // The latch pads read their taps from: the one made last, while it
    // lives; null without one.
    static SdlEventLatch* GetCurrent() noexcept;

    // Main thread: one event as SDL pushes it.
    void OnEvent(const SDL_Event& event);

    // Game thread. Fills the keys held now or pressed since the last take and
    // clears the presses; false (and every key released) while no window of
    // the program has the keyboard focus.
    bool TakeKeyboard(ScancodeStates& states);
    // Bits (1 << SDL_GameControllerButton) and (1 << joystick button index)
    // of the buttons pressed on a pad since the last take; clears them.
    std::uint32_t TakeControllerPresses(SDL_JoystickID instanceId);
    std::uint32_t TakeJoystickPresses(SDL_JoystickID instanceId);

private:
    static int Watch(void* userData, SDL_Event* event);
    void OnKey(const SDL_Event& event);

    std::mutex m_Mutex;
    ScancodeStates m_Held{};
    ScancodeStates m_Pressed{};
    // Keys whose press switched the display mode, until they go up.
    ScancodeStates m_DisplayModeKeys{};
    bool m_FlgFocused = false;
    std::map<SDL_JoystickID, std::uint32_t> m_ControllerPresses;
    std::map<SDL_JoystickID, std::uint32_t> m_JoystickPresses;
};

} // namespace application::platform
