#pragma once

#include <string>
#include <vector>

#include "app/input/platform/SdlPadHandle.h"

namespace application::platform {

// One pad that a device scan found attached, already opened. Every pad SDL
// knows as a game controller is an XInput-class pad; any other joystick is a
// DirectInput-class pad.
struct FoundPad {
    int m_Kind = 0; // InputRootConstants::kDeviceKindDirectInputPad or kDeviceKindXInputPad
    SdlPadHandle m_Handle;
    std::u16string m_Name; // the product name as SDL gives it
    // XInput-class pads: the controller type in ControllerTypeQuery numbering.
    int m_ControllerType = 0;
};

// Every attached pad in SDL's device order, each opened (once more when it
// is open already). Runs on any thread: it holds SDL's joystick lock so that
// the device list does not change under it. A pad that cannot be opened is
// left out with a log line.
std::vector<FoundPad> FindAttachedPads();

// The controller type of an SDL game-controller type: Xbox 360, Xbox One,
// PS4, PS5 and Switch Pro controllers have their own; the rest are generic.
int GetControllerTypeOf(SDL_GameControllerType type);

} // namespace application::platform
