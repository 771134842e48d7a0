/*
 * Walks SDL's joystick list once, opens the devices in it and returns those that opened. The scan
 * holds SDL's joystick lock from the count to the last open, because device indices are positions
 * in a list that shifts when a pad comes or goes. OpenPad sorts a device into one of two kinds and
 * reports failure through a handle that is not open.
 */
#include "app/input/platform/FoundPad.h"

#include "app/input/ControllerTypeQuery.h"
#include "app/input/InputRootConstants.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdTextConversion.h"

namespace application::platform {

namespace {

FoundPad OpenPad(int deviceIndex)
{
    FoundPad pad;
    if (SDL_IsGameController(deviceIndex)) {
        pad.m_Kind = InputRootConstants::kDeviceKindXInputPad;
        pad.m_Handle = SdlPadHandle::AdoptController(SDL_GameControllerOpen(deviceIndex));
        if (pad.m_Handle.IsOpen()) {
            pad.m_ControllerType = GetControllerTypeOf(SDL_GameControllerGetType(pad.m_Handle.GetController()));
        }
    } else {
        pad.m_Kind = InputRootConstants::kDeviceKindDirectInputPad;
        pad.m_Handle = SdlPadHandle::AdoptJoystick(SDL_JoystickOpen(deviceIndex));
    }
    if (pad.m_Handle.IsOpen()) {
        const char* name = SDL_JoystickName(pad.m_Handle.GetJoystick());
        // SDL gives a null name for a pad it cannot name; such a pad is still kept.
        pad.m_Name = halde::ToWide(name ? name : "");
    }
    return pad;
}

} // namespace

std::vector<FoundPad> FindAttachedPads()
{
    std::vector<FoundPad> pads;
    SdlJoystickLock lock;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        FoundPad pad = OpenPad(i);
        if (!pad.m_Handle.IsOpen()) {
            halde::DebugLogPrintf("> InputNodeImpl: pad %d (%s) cannot be opened: %s\n", i,
                                  SDL_JoystickNameForIndex(i) ? SDL_JoystickNameForIndex(i) : "?", SDL_GetError());
            // A skipped device leaves no gap: if device 1 of 0, 1 and 2 fails, device 2 lands at
            // place 1 of the result.
            continue;
        }
        pads.push_back(std::move(pad));
    }
    return pads;
}

int GetControllerTypeOf(SDL_GameControllerType type)
{
    switch (type) {
    case SDL_CONTROLLER_TYPE_XBOX360: return ControllerTypeQuery::kTypeXbox360Controller;
    case SDL_CONTROLLER_TYPE_XBOXONE: return ControllerTypeQuery::kTypeXboxOneController;
    case SDL_CONTROLLER_TYPE_PS4: return ControllerTypeQuery::kTypePS4Controller;
    case SDL_CONTROLLER_TYPE_PS5: return ControllerTypeQuery::kTypePS5Controller;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return ControllerTypeQuery::kTypeSwitchProController;
    default: return ControllerTypeQuery::kTypeGenericDirectInput;
    }
}

} // namespace application::platform
