/*
 * Keeps one open of an SDL pad in a move-only owner. Adopting fills an empty handle, a move
 * empties its source, and Close returns to that same empty state, so an open is closed once and a
 * second Close does nothing.
 */
#include "app/input/platform/SdlPadHandle.h"

#include <utility>

namespace application::platform {

SdlPadHandle SdlPadHandle::AdoptController(SDL_GameController* controller) noexcept
{
    SdlPadHandle handle;
    if (!controller) return handle;
    handle.m_Controller = controller;
    // Borrowed from the controller, not a second open, so it must not be closed separately.
    handle.m_Joystick = SDL_GameControllerGetJoystick(controller);
    handle.m_InstanceId = SDL_JoystickInstanceID(handle.m_Joystick);
    return handle;
}

SdlPadHandle SdlPadHandle::AdoptJoystick(SDL_Joystick* joystick) noexcept
{
    SdlPadHandle handle;
    if (!joystick) return handle;
    handle.m_Joystick = joystick;
    handle.m_InstanceId = SDL_JoystickInstanceID(joystick);
    return handle;
}

SdlPadHandle::SdlPadHandle(SdlPadHandle&& other) noexcept
    : m_Controller(std::exchange(other.m_Controller, nullptr)),
      m_Joystick(std::exchange(other.m_Joystick, nullptr)),
      m_InstanceId(std::exchange(other.m_InstanceId, -1))
{
}

SdlPadHandle& SdlPadHandle::operator=(SdlPadHandle&& other) noexcept
{
    if (this != &other) {
        // Gives up the pad held so far, whose open would otherwise leak when the pointers are
        // overwritten.
        Close();
        m_Controller = std::exchange(other.m_Controller, nullptr);
        m_Joystick = std::exchange(other.m_Joystick, nullptr);
        m_InstanceId = std::exchange(other.m_InstanceId, -1);
    }
    return *this;
}

bool SdlPadHandle::IsAttached() const
{
    return m_Joystick && SDL_JoystickGetAttached(m_Joystick) == SDL_TRUE;
}

void SdlPadHandle::Close() noexcept
{
    // A shut-down subsystem has freed its pads already.
    if (m_Controller) {
        // Closes the controller's joystick as well; the else keeps that joystick from being closed
        // twice.
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_GameControllerClose(m_Controller);
    } else if (m_Joystick) {
        if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(m_Joystick);
    }
    m_Controller = nullptr;
    m_Joystick = nullptr;
    m_InstanceId = -1;
}

} // namespace application::platform
