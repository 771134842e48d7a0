#pragma once

#include <cstdint>
#include <span>

#include "app/input/platform/InputDevice.h"
#include "app/input/platform/SdlPadHandle.h"

namespace application::platform {

class ControllerTypeQueryImpl;

// An XInput-class pad: a pad SDL knows as a game controller. Its buttons use
// the codes of a DirectInput pad of the common layout (0 X, 1 A, 2 B, 3 Y,
// 4 and 5 the shoulders, 6 and 7 the triggers, 8 back, 9 start, 10 and 11
// the stick presses); the D-pad and the left stick give the directions.
// It vibrates in patterns that advance one step per poll.
class InputDeviceXInputPad final : public InputDevice {
public:
    // The left stick counts beyond this distance from the centre (of 32767).
    static constexpr std::int16_t kDefaultDeadZone = 12300;
    // A trigger counts above this pull (of 255).
    static constexpr std::uint16_t kDefaultTriggerThreshold = 30;

    // The buttons a poll reads, in the order it looks them up.
    enum Button : int {
        kButtonDpadRight,
        kButtonDpadUp,
        kButtonDpadLeft,
        kButtonDpadDown,
        kButtonB,
        kButtonY,
        kButtonX,
        kButtonA,
        kButtonLeftShoulder,
        kButtonRightShoulder,
        kButtonStart,
        kButtonBack,
        kButtonLeftStick,
        kButtonRightStick,
        kButtonCount,
    };

    // The state a poll reads, in XInput's terms.
    struct PadState {
        std::uint16_t m_Buttons = 0; // bit (1 << Button) while held
        std::uint8_t m_LeftTrigger = 0;
        std::uint8_t m_RightTrigger = 0;
        std::int16_t m_ThumbLX = 0; // positive right
        std::int16_t m_ThumbLY = 0; // positive up
    };

    // The pad at pad-list place deviceIndex. It takes a gamepad index in the
    // type table, under which the controller settings find its type, then
    // registers as kind 3 "xinput".
    InputDeviceXInputPad(ControllerSettings& settings, int deviceIndex, SdlPadHandle handle,
                         ControllerTypeQueryImpl& typeTable, int controllerType);
    ~InputDeviceXInputPad() override;

    void Poll() override;
    // Starts the weak (strength 1) or strong pattern; its first step is sent
    // at the next poll.
    void Rumble(int strength) override;
    // A running pattern gives way to the stop pattern at the next poll.
    void StopRumble() override;
    int GetKind() const override { return kDeviceKindXInputPad; }
    bool IsConnected() const override { return m_Handle.IsAttached(); }

    int GetPadInstanceId() const override { return m_Handle.GetInstanceId(); }
    int GetGamepadIndex() const noexcept { return m_GamepadIndex; }

    // The raw word and last code of a state under a binding set.
    void Translate(const PadState& state, const ControllerSettings::BindingSet& bindings, std::uint32_t& word,
                   int& lastCode) const;
    // SDL's trigger reading (0..32767) as a pull of 0 to 255.
    static std::uint8_t ScaleTrigger(int sdlValue) noexcept;

    // One step of a vibration pattern: motor speeds and the polls it lasts.
    // A step of 0 polls sets its speeds and ends the pattern.
    struct VibrationStep {
        std::uint16_t m_Left;  // the low-frequency motor
        std::uint16_t m_Right; // the high-frequency motor
        std::uint16_t m_Frames;
    };

private:
    bool ReadState(PadState& state) const;
    void StepPattern();
    void StartPattern(std::span<const VibrationStep> pattern);

    SdlPadHandle m_Handle;
    ControllerTypeQueryImpl& m_TypeTable;
    int m_GamepadIndex;
    std::uint16_t m_TriggerThreshold = kDefaultTriggerThreshold;
    std::int16_t m_DeadZoneX = kDefaultDeadZone;
    std::int16_t m_DeadZoneY = kDefaultDeadZone;
    bool m_FlgCanRumble = false;
    bool m_FlgVibrationPending = false;
    bool m_FlgXInputConnected = true;
    std::uint16_t m_LeftMotor = 0;
    std::uint16_t m_RightMotor = 0;
    std::span<const VibrationStep> m_Pattern; // empty when none runs
    std::size_t m_PatternPosition = 0;        // the next step to read
    int m_PatternFramesLeft = 0;
};

} // namespace application::platform
