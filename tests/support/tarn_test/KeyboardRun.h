#pragma once

#include <SDL.h>

#include <gtest/gtest.h>

#include "app/input/InputRoot.h"
#include "tarn_test/SdlKeyEvents.h"

namespace tarn_test {

// SDL's event queue for a game driven by key events, up while this lives.
// The window's focus is gained first, so that the input root counts the
// keys. Declare it after the harness, so that it comes up once the harness
// stands and goes before it.
class KeyboardFocus {
public:
    KeyboardFocus()
    {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        application::InputRoot::GetInstance();
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    ~KeyboardFocus() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    KeyboardFocus(const KeyboardFocus&) = delete;
    KeyboardFocus& operator=(const KeyboardFocus&) = delete;
};

// A key pressed for one frame and released in the next.
template <class Harness>
void TapKey(Harness& harness, SDL_Scancode scancode)
{
    PushKeyEvent(scancode, true);
    harness.StepFrame();
    PushKeyEvent(scancode, false);
    harness.StepFrame();
}

// Steps frames until `condition` holds, at most `frames` of them; whether it
// holds in the end.
template <class Harness, class Condition>
bool StepUntil(Harness& harness, Condition condition, int frames)
{
    for (int i = 0; i < frames && !condition(); ++i) harness.StepFrame();
    return condition();
}

} // namespace tarn_test
