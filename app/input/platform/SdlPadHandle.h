#pragma once

#include <SDL.h>

namespace application::platform {

// Holds SDL's joystick lock while it lives. The main thread updates pad
// states and the device list under that lock (it pumps the events); the scan
// thread and the game thread take it to read a consistent state.
class SdlJoystickLock {
public:
    SdlJoystickLock() { SDL_LockJoysticks(); }
    ~SdlJoystickLock() { SDL_UnlockJoysticks(); }
    SdlJoystickLock(const SdlJoystickLock&) = delete;
    SdlJoystickLock& operator=(const SdlJoystickLock&) = delete;
};

// One opened SDL pad: a game controller (with its joystick) or a plain
// joystick. Closes it when it dies; SDL counts opens of the same device, so
// a scan may open a device the node already holds. After SDL's game-pad
// subsystems were shut down (which closes every pad) it closes nothing.
class SdlPadHandle {
public:
    SdlPadHandle() noexcept = default;
    // Takes over one open of each.
    static SdlPadHandle AdoptController(SDL_GameController* controller) noexcept;
    static SdlPadHandle AdoptJoystick(SDL_Joystick* joystick) noexcept;

    SdlPadHandle(SdlPadHandle&& other) noexcept;
    SdlPadHandle& operator=(SdlPadHandle&& other) noexcept;
    SdlPadHandle(const SdlPadHandle&) = delete;
    SdlPadHandle& operator=(const SdlPadHandle&) = delete;
    ~SdlPadHandle() { Close(); }

    bool IsOpen() const noexcept { return m_Joystick != nullptr; }
    bool IsController() const noexcept { return m_Controller != nullptr; }
    SDL_GameController* GetController() const noexcept { return m_Controller; }
    SDL_Joystick* GetJoystick() const noexcept { return m_Joystick; }
    // The id SDL gives the device for as long as it stays plugged in; -1
    // when nothing is open.
    SDL_JoystickID GetInstanceId() const noexcept { return m_InstanceId; }
    // False once SDL has seen the device go away.
    bool IsAttached() const;

    void Close() noexcept;

private:
    SDL_GameController* m_Controller = nullptr;
    SDL_Joystick* m_Joystick = nullptr;
    SDL_JoystickID m_InstanceId = -1;
};

} // namespace application::platform
