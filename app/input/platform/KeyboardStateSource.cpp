#include "app/input/platform/KeyboardStateSource.h"

#include <SDL.h>

namespace application::platform {

namespace {

class SdlKeyboardState final : public KeyboardStateSource {
public:
    std::span<const std::uint8_t> GetScancodeStates() override
    {
        // Without video there is no window and no focus.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetKeyboardFocus() == nullptr) return {};
        int count = 0;
        const Uint8* states = SDL_GetKeyboardState(&count);
        if (!states || count <= 0) return {};
        return {states, static_cast<std::size_t>(count)};
    }
};

} // namespace

KeyboardStateSource& KeyboardStateSource::GetSdl()
{
    static SdlKeyboardState source;
    return source;
}

} // namespace application::platform
