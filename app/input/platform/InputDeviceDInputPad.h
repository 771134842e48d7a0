#pragma once

#include <array>
#include <cstdint>

#include "app/input/platform/InputDevice.h"
#include "app/input/platform/SdlPadHandle.h"

namespace application::platform {

// A DirectInput-class pad: any joystick SDL has no game-controller mapping
// for (arcade sticks, older pads). Its axes read -1024 to 1024, its first hat
// in hundredths of a degree, and up to 32 buttons; button n is control code
// n, the stick and hat give the direction codes, the Z axis its two halves.
//
// SDL opens the pad on the scan thread and needs no acquisition, so the pad
// is connected from its construction while SDL reports it attached. A pad SDL
// has lost reports disconnected at once and keeps its last word.
class InputDeviceDInputPad final : public InputDevice {
public:
    static constexpr int kAxisMin = -1024;
    static constexpr int kAxisMax = 1024;
    // An axis counts beyond this distance from the centre.
    static constexpr int kAxisThreshold = 312;
    static constexpr int kButtonCount = 32;
    // Hat angles are hundredths of a degree clockwise from up; this and any
    // value of 36000 or more mean centred.
    static constexpr std::uint32_t kPovCentred = 0xFFFF;
    // Z-axis halves set these raw bits directly, not through the bindings.
    static constexpr std::uint32_t kRawZNegative = 0x80;
    static constexpr std::uint32_t kRawZPositive = 0x40;
    // The vibration of strength 1 and of any other strength: level (of
    // 65535, a tenth and a half of full force) and length.
    static constexpr std::uint16_t kWeakRumbleLevel = 6553;
    static constexpr std::uint32_t kWeakRumbleMs = 250;
    static constexpr std::uint16_t kStrongRumbleLevel = 32767;
    static constexpr std::uint32_t kStrongRumbleMs = 500;

    // The state a poll reads.
    struct JoyState {
        int m_X = 0; // -1024..1024, like m_Y and m_Z
        int m_Y = 0; // positive down
        int m_Z = 0;
        std::uint32_t m_Pov = kPovCentred;
        std::array<bool, kButtonCount> m_Buttons{};
    };

    // The pad at pad-list place deviceIndex; registers as kind 2 under its
    // product name.
    InputDeviceDInputPad(ControllerSettings& settings, int deviceIndex, SdlPadHandle handle, std::u16string name);
    ~InputDeviceDInputPad() override;

    void Poll() override;
    // Only a pad that can vibrate and is not vibrating yet starts; the
    // vibration ends by itself, but a new one starts only after StopRumble.
    void Rumble(int strength) override;
    void StopRumble() override;
    int GetKind() const override { return kDeviceKindDirectInputPad; }
    bool IsConnected() const override;

    int GetPadInstanceId() const override { return m_Handle.GetInstanceId(); }
    bool IsRumbleRunning() const noexcept { return m_FlgRumbleRunning; }

    // The raw word and last code of a state under a binding set.
    static void Translate(const JoyState& state, const ControllerSettings::BindingSet& bindings,
                          std::uint32_t& word, int& lastCode);
    // SDL's -32768..32767 on the pad's -1024..1024, end to end.
    static int ScaleAxis(int sdlValue) noexcept;
    // An SDL hat position as a hat angle.
    static std::uint32_t GetPovOfHat(std::uint8_t hat) noexcept;

private:
    JoyState ReadState() const;

    SdlPadHandle m_Handle;
    bool m_FlgAcquired = false;
    bool m_FlgCanRumble = false;
    bool m_FlgRumbleRunning = false;
};

} // namespace application::platform
