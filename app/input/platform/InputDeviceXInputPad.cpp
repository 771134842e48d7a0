/*
 * Reads an SDL game controller into an XInput-style PadState, turns that into a raw word, and
 * plays vibration patterns. Poll drives the work: it reads the pad, adds latched presses,
 * translates, advances the pattern by one frame and sends new motor speeds to SDL. Rumble and
 * StopRumble only choose a pattern, so the motors do not change before the next poll. A lost pad
 * gets an empty word, and a pattern it was running gives way to the stop pattern.
 */
#include "app/input/platform/InputDeviceXInputPad.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/input/platform/ControllerTypeQueryImpl.h"
#include "app/input/platform/SdlEventLatch.h"

namespace application::platform {

namespace {

using BindingSet = ControllerSettings::BindingSet;
using Pad = InputDeviceXInputPad;

// Each pattern must end with a step of 0 frames, since StepPattern has no other end check. The
// weak one runs for 4 + 4 + 2 + 4 + 7 = 21 polls and goes to zero on the 22nd.
constexpr Pad::VibrationStep kWeakSteps[] = {
    {959, 30719, 4}, {703, 22527, 4}, {191, 61435, 2}, {127, 4095, 4}, {63, 2047, 7}, {0, 0, 0},
};
constexpr Pad::VibrationStep kStrongSteps[] = {
    {16384, 32467, 3}, {65055, 16384, 6}, {16384, 4095, 4}, {65055, 1023, 7}, {32467, 511, 4},
    {4095, 2047, 3},   {2047, 16384, 3},  {511, 32467, 3},  {0, 0, 0},
};
constexpr Pad::VibrationStep kStopSteps[] = {{0, 0, 0}};
constexpr std::span<const Pad::VibrationStep> kWeakPattern{kWeakSteps};
constexpr std::span<const Pad::VibrationStep> kStrongPattern{kStrongSteps};
constexpr std::span<const Pad::VibrationStep> kStopPattern{kStopSteps};

// SDL holds a motor speed only for a while; every step is far shorter, so a
// pattern that stops being polled (the game thread parked) still ends soon.
constexpr Uint32 kRumbleHoldMs = 1000;

struct ButtonCode {
    SDL_GameControllerButton m_SdlButton;
    int m_Code;
};

// By Button.
constexpr ButtonCode kButtonCodes[Pad::kButtonCount] = {
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, InputDevice::kCodeRight},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, InputDevice::kCodeUp},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, InputDevice::kCodeLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, InputDevice::kCodeDown},
    {SDL_CONTROLLER_BUTTON_B, 2},
    {SDL_CONTROLLER_BUTTON_Y, 3},
    {SDL_CONTROLLER_BUTTON_X, 0},
    {SDL_CONTROLLER_BUTTON_A, 1},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
    {SDL_CONTROLLER_BUTTON_START, 9},
    {SDL_CONTROLLER_BUTTON_BACK, 8},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 10},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 11},
};
constexpr int kCodeLeftTrigger = 6;
constexpr int kCodeRightTrigger = 7;

// A button pressed and released since the last poll counts as held for this
// one.
void AddTaps(SDL_JoystickID instanceId, Pad::PadState& state)
{
    SdlEventLatch* latch = SdlEventLatch::GetCurrent();
    if (!latch) return;
    const std::uint32_t presses = latch->TakeControllerPresses(instanceId);
    for (int button = 0; button < Pad::kButtonCount; ++button) {
        // The latch numbers its bits by SDL button, PadState by Button. A is SDL button 0 and
        // kButtonA is 7, so bit 0 of presses becomes bit 7 of the state.
        if (presses & (1u << kButtonCodes[button].m_SdlButton)) {
            state.m_Buttons = static_cast<std::uint16_t>(state.m_Buttons | (1u << button));
        }
    }
}

void LookUp(int code, const BindingSet& bindings, std::uint32_t& word, int& lastCode)
{
    word |= InputDevice::LookUpPadCode(bindings, code);
    lastCode = code;
}

} // namespace

// m_Handle is declared before m_GamepadIndex and so already owns the pad when its instance id is
// published; the handle parameter has been moved from by then. Instance id 0 is published as 1.
InputDeviceXInputPad::InputDeviceXInputPad(ControllerSettings& settings, int deviceIndex, SdlPadHandle handle,
                                           ControllerTypeQueryImpl& typeTable, int controllerType)
    : InputDevice(settings, deviceIndex, u"xinput"), m_Handle(std::move(handle)), m_TypeTable(typeTable),
      m_GamepadIndex(typeTable.Publish(static_cast<std::uint64_t>(m_Handle.GetInstanceId()) + 1, controllerType))
{
    m_FlgConnected = true;
    {
        SdlJoystickLock lock;
        m_FlgCanRumble = m_Handle.IsOpen() && SDL_GameControllerHasRumble(m_Handle.GetController()) == SDL_TRUE;
    }
    m_Settings.RegisterDevice(kDeviceKindXInputPad, m_DeviceIndex, m_Name);
}

InputDeviceXInputPad::~InputDeviceXInputPad()
{
    m_Settings.UnregisterDevice(kDeviceKindXInputPad, m_DeviceIndex);
    // Withdrawn last, so the gamepad index stays in the type table for as long as the settings
    // know the device.
    m_TypeTable.Withdraw(m_GamepadIndex);
}

std::uint8_t InputDeviceXInputPad::ScaleTrigger(int sdlValue) noexcept
{
    // Rounded, so that a pull read by SDL from a 0..255 trigger comes back.
    const int value = std::clamp(sdlValue, 0, 32767);
    return static_cast<std::uint8_t>((value * 255 + 32767 / 2) / 32767);
}

// Takes the joystick lock itself. Buttons are ORed in, so state must arrive cleared; when the
// result is false it is untouched.
bool InputDeviceXInputPad::ReadState(PadState& state) const
{
    SdlJoystickLock lock;
    if (!m_Handle.IsAttached()) return false;
    SDL_GameController* controller = m_Handle.GetController();
    for (int button = 0; button < kButtonCount; ++button) {
        if (SDL_GameControllerGetButton(controller, kButtonCodes[button].m_SdlButton)) {
            state.m_Buttons = static_cast<std::uint16_t>(state.m_Buttons | (1u << button));
        }
    }
    state.m_LeftTrigger = ScaleTrigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.m_RightTrigger = ScaleTrigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.m_ThumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    // SDL's stick y grows downwards.
    const int y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
    // SDL's -32768 at full up negates to 32768, which does not fit 16 bits and would wrap to full
    // down without the cap.
    state.m_ThumbLY = static_cast<std::int16_t>(std::min(-y, 32767));
    return true;
}

void InputDeviceXInputPad::Poll()
{
    PadState state;
    if (!ReadState(state)) {
        m_FlgXInputConnected = false;
        if (!m_Pattern.empty()) StartPattern(kStopPattern);
        m_RawWord = 0;
    } else {
        if (!m_FlgXInputConnected) {
            m_FlgXInputConnected = true;
            m_TriggerThreshold = kDefaultTriggerThreshold;
            m_DeadZoneX = kDefaultDeadZone;
            m_DeadZoneY = kDefaultDeadZone;
        }
        AddTaps(m_Handle.GetInstanceId(), state);
        Translate(state, m_Settings.GetPadBindings(m_DeviceIndex), m_RawWord, m_LastCode);
    }
    // Runs for a lost pad too, so the stop pattern chosen above takes effect in this same poll.
    StepPattern();
    // While the pad is lost the flag stays set, and the zero speeds go out on the first poll that
    // can read it again.
    if (m_FlgXInputConnected && m_FlgVibrationPending) {
        // A pad without motors would only leave an error with SDL.
        if (m_FlgCanRumble) {
            SdlJoystickLock lock;
            SDL_GameControllerRumble(m_Handle.GetController(), m_LeftMotor, m_RightMotor, kRumbleHoldMs);
        }
        m_FlgVibrationPending = false;
    }
}

// The stick is read after the buttons and the triggers last, so with A and the right trigger held
// lastCode is 7.
void InputDeviceXInputPad::Translate(const PadState& state, const BindingSet& bindings, std::uint32_t& word,
                                     int& lastCode) const
{
    std::uint32_t w = 0;
    lastCode = kNoCode;
    for (int button = 0; button < kButtonCount; ++button) {
        if (state.m_Buttons & (1u << button)) LookUp(kButtonCodes[button].m_Code, bindings, w, lastCode);
    }
    if (std::abs(int{state.m_ThumbLX}) > m_DeadZoneX) {
        LookUp(state.m_ThumbLX < 0 ? kCodeLeft : kCodeRight, bindings, w, lastCode);
    }
    if (std::abs(int{state.m_ThumbLY}) > m_DeadZoneY) {
        LookUp(state.m_ThumbLY < 0 ? kCodeDown : kCodeUp, bindings, w, lastCode);
    }
    // At the default threshold of 30, an SDL reading of 3919 scales to 30 and does not count,
    // while 3920 scales to 31 and does.
    if (state.m_LeftTrigger > m_TriggerThreshold) LookUp(kCodeLeftTrigger, bindings, w, lastCode);
    if (state.m_RightTrigger > m_TriggerThreshold) LookUp(kCodeRightTrigger, bindings, w, lastCode);
    word = CancelOppositeDirections(w);
}

void InputDeviceXInputPad::Rumble(int strength) { StartPattern(strength == 1 ? kWeakPattern : kStrongPattern); }

void InputDeviceXInputPad::StopRumble()
{
    if (!m_Pattern.empty()) StartPattern(kStopPattern);
}

void InputDeviceXInputPad::StartPattern(std::span<const VibrationStep> pattern)
{
    m_Pattern = pattern;
    m_PatternPosition = 0;
    // One frame left makes the next StepPattern count down to 0 and read the first step at once.
    m_PatternFramesLeft = 1;
}

void InputDeviceXInputPad::StepPattern()
{
    // A step of 4 frames read on one poll gives way to the next step four polls later. The
    // countdown is touched only while a pattern runs.
    if (m_Pattern.empty() || --m_PatternFramesLeft > 0) return;
    const VibrationStep& step = m_Pattern[m_PatternPosition++];
    m_LeftMotor = step.m_Left;
    m_RightMotor = step.m_Right;
    m_PatternFramesLeft = step.m_Frames;
    m_FlgVibrationPending = true;
    // Emptying the span marks the pattern as finished and keeps m_PatternPosition from running
    // past its end.
    if (step.m_Frames == 0) m_Pattern = {};
}

} // namespace application::platform
