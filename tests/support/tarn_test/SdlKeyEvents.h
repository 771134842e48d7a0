#pragma once

#include <SDL.h>

#include <gtest/gtest.h>

namespace tarn_test {

// The key code SDL's keyboard gives a scancode on a US layout (SDL's key
// map is empty without its video subsystem).
inline SDL_Keycode KeyCodeOf(SDL_Scancode scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_RETURN: return SDLK_RETURN;
    case SDL_SCANCODE_KP_ENTER: return SDLK_KP_ENTER;
    default: return SDL_SCANCODE_TO_KEYCODE(scancode);
    }
}

// Pushes a key event onto SDL's queue as SDL's keyboard makes it: scancode,
// key code, the modifiers held and whether it is a repeat.
inline void PushKeyEvent(SDL_Scancode scancode, bool down, Uint16 modifiers = KMOD_NONE, bool repeat = false)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = KeyCodeOf(scancode);
    event.key.keysym.mod = modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

} // namespace tarn_test
