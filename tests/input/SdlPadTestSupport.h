#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/platform/KeyboardStateSource.h"
#include "app/input/platform/SdlPadHandle.h"

namespace tarn_test {

// SDL's joystick and game-controller subsystems for one test, without video:
// no window, so pads are read whatever has the focus. Devices of the machine
// are not looked for through HIDAPI; the tests' pads are virtual.
class ScopedSdlPads {
public:
    ScopedSdlPads()
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        m_FlgReady = SDL_InitSubSystem(kSubsystems) == 0;
        EXPECT_TRUE(m_FlgReady) << SDL_GetError();
    }
    ~ScopedSdlPads()
    {
        if (m_FlgReady) SDL_QuitSubSystem(kSubsystems);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
    ScopedSdlPads(const ScopedSdlPads&) = delete;
    ScopedSdlPads& operator=(const ScopedSdlPads&) = delete;

    // What the main thread's event pump does: SDL takes the pads' new states.
    static void Pump() { SDL_JoystickUpdate(); }

private:
    static constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
    bool m_FlgReady = false;
};

// One virtual pad plugged in for a test: a game controller (an XInput-class
// pad) or a plain joystick with three axes, one hat and twelve buttons (a
// DirectInput-class pad). It records the motor speeds SDL sends it, each
// change once.
class VirtualPad {
public:
    struct Motors {
        std::uint16_t m_Low;
        std::uint16_t m_High;
        bool operator==(const Motors&) const = default;
    };

    enum class Kind { kController, kJoystick };

    explicit VirtualPad(Kind kind, const char* name = "virtual pad", std::uint16_t vendor = 0,
                        std::uint16_t product = 0)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        if (kind == Kind::kController) {
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        } else {
            desc.type = SDL_JOYSTICK_TYPE_ARCADE_STICK;
            desc.naxes = 3;
            desc.nbuttons = 12;
            desc.nhats = 1;
        }
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        desc.userdata = this;
        desc.Rumble = &VirtualPad::OnRumble;
        const int deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(deviceIndex, 0) << SDL_GetError();
        m_Joystick = SDL_JoystickOpen(deviceIndex);
        EXPECT_NE(m_Joystick, nullptr) << SDL_GetError();
        m_InstanceId = SDL_JoystickInstanceID(m_Joystick);
    }
    ~VirtualPad()
    {
        Unplug();
        if (m_Joystick && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(m_Joystick);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    SDL_JoystickID GetInstanceId() const { return m_InstanceId; }

    // Values take effect at the next Pump.
    void SetAxis(int axis, int value) { SDL_JoystickSetVirtualAxis(m_Joystick, axis, static_cast<Sint16>(value)); }
    void SetButton(int button, bool held) { SDL_JoystickSetVirtualButton(m_Joystick, button, held ? 1 : 0); }
    void SetHat(std::uint8_t value) { SDL_JoystickSetVirtualHat(m_Joystick, 0, value); }
    // A trigger pulled by 0 to 255, sent over the whole axis as a pad's
    // driver sends it.
    void SetTrigger(int axis, int pull) { SetAxis(axis, pull * 257 - 32768); }

    void Unplug()
    {
        if (m_FlgUnplugged) return;
        m_FlgUnplugged = true;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_InstanceId) {
                SDL_JoystickDetachVirtual(i);
                return;
            }
        }
    }

    const std::vector<Motors>& GetMotorChanges() const { return m_Motors; }
    void ClearMotorChanges() { m_Motors.clear(); }

private:
    static int SDLCALL OnRumble(void* userdata, Uint16 low, Uint16 high)
    {
        auto* pad = static_cast<VirtualPad*>(userdata);
        const Motors motors{low, high};
        // SDL resends a held speed now and then; only changes count.
        if (pad->m_Motors.empty() || !(pad->m_Motors.back() == motors)) pad->m_Motors.push_back(motors);
        return 0;
    }

    SDL_Joystick* m_Joystick = nullptr;
    SDL_JoystickID m_InstanceId = -1;
    bool m_FlgUnplugged = false;
    std::vector<Motors> m_Motors;
};

// Opens a virtual pad as the node's scan would: a game controller as one,
// anything else as a joystick.
inline application::platform::SdlPadHandle OpenPadHandle(const VirtualPad& pad)
{
    using application::platform::SdlPadHandle;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != pad.GetInstanceId()) continue;
        if (SDL_IsGameController(i)) return SdlPadHandle::AdoptController(SDL_GameControllerOpen(i));
        return SdlPadHandle::AdoptJoystick(SDL_JoystickOpen(i));
    }
    ADD_FAILURE() << "the virtual pad is not plugged in";
    return {};
}

// A keyboard whose keys the test holds down.
class FakeKeyboardState final : public application::platform::KeyboardStateSource {
public:
    std::span<const std::uint8_t> GetScancodeStates() override
    {
        if (!m_FlgFocused) return {};
        return m_States;
    }

    void Press(SDL_Scancode scancode) { m_States[scancode] = 1; }
    void Release(SDL_Scancode scancode) { m_States[scancode] = 0; }
    void ReleaseAll() { m_States.fill(0); }
    void SetFocused(bool focused) { m_FlgFocused = focused; }

private:
    std::array<std::uint8_t, SDL_NUM_SCANCODES> m_States{};
    bool m_FlgFocused = true;
};

} // namespace tarn_test
