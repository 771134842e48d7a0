/*
 * Reads a plain SDL joystick and turns it into a raw word and a last code. Poll copies the
 * joystick into a JoyState under SDL's lock, adds the button presses latched since the last poll,
 * and passes the result to Translate, which works on its arguments alone. Stick, hat and buttons
 * go through the pad's bindings, while the Z axis sets fixed bits. Once a poll finds the pad gone
 * the object stays disconnected, because only the constructor can set m_FlgAcquired to true.
 */
#include "app/input/platform/InputDeviceDInputPad.h"

#include <algorithm>
#include <utility>

#include "app/input/platform/SdlEventLatch.h"

namespace application::platform {

namespace {

using BindingSet = ControllerSettings::BindingSet;

// A sector stores no end angle, so the table must stay in ascending order. Up needs two entries
// because its sector straddles angle 0.
struct HatSector {
    std::uint32_t m_First; // first angle of the sector
    int m_Codes[2];        // the direction codes, 0 where a sector has one; the second is the last code
};

// 0 is also the control code of button 0, but a hat yields only codes 32 to 35, so here it is free
// to mean no direction.
constexpr int kNone = 0;
constexpr int kUp = InputDevice::kCodeUp;
constexpr int kDown = InputDevice::kCodeDown;
constexpr int kLeft = InputDevice::kCodeLeft;
constexpr int kRight = InputDevice::kCodeRight;

// Eight sectors of 45 degrees around the eight directions; a sector runs up
// to the next one's first angle, the last up to 36000.
constexpr HatSector kHatSectors[] = {
    {0, {kUp, kNone}},        {2250, {kUp, kRight}},   {6750, {kRight, kNone}},  {11250, {kRight, kDown}},
    {15750, {kDown, kNone}},  {20250, {kLeft, kDown}}, {24750, {kLeft, kNone}}, {29250, {kLeft, kUp}},
    {33750, {kUp, kNone}},
};
constexpr std::uint32_t kFullCircle = 36000;

void TranslateAxis(int value, int negativeCode, int positiveCode, const BindingSet& bindings, std::uint32_t& word,
                   int& lastCode)
{
    // The threshold itself still counts as centred: 312 gives nothing, 313 gives the positive
    // code. A code bound to no slot adds no bit but still becomes the last code.
    if (value < -InputDeviceDInputPad::kAxisThreshold) {
        word |= InputDevice::LookUpPadCode(bindings, negativeCode);
        lastCode = negativeCode;
    } else if (value > InputDeviceDInputPad::kAxisThreshold) {
        word |= InputDevice::LookUpPadCode(bindings, positiveCode);
        lastCode = positiveCode;
    }
}

void TranslateHat(std::uint32_t pov, const BindingSet& bindings, std::uint32_t& word, int& lastCode)
{
    if (pov >= kFullCircle) return;
    const HatSector* sector = &kHatSectors[0];
    for (const HatSector& candidate : kHatSectors) {
        // The last entry that does not start above pov wins. For 13500 that is the one at 11250,
        // so right and then down are looked up, and down is the last code.
        if (pov >= candidate.m_First) sector = &candidate;
    }
    for (const int code : sector->m_Codes) {
        if (code == kNone) continue;
        word |= InputDevice::LookUpPadCode(bindings, code);
        lastCode = code;
    }
}

} // namespace

InputDeviceDInputPad::InputDeviceDInputPad(ControllerSettings& settings, int deviceIndex, SdlPadHandle handle,
                                           std::u16string name)
    : InputDevice(settings, deviceIndex, std::move(name)), m_Handle(std::move(handle))
{
    {
        SdlJoystickLock lock;
        m_FlgAcquired = m_Handle.IsAttached();
        m_FlgCanRumble = m_Handle.IsOpen() && SDL_JoystickHasRumble(m_Handle.GetJoystick()) == SDL_TRUE;
    }
    m_FlgConnected = m_FlgAcquired;
    m_Settings.RegisterDevice(kDeviceKindDirectInputPad, m_DeviceIndex, m_Name);
}

InputDeviceDInputPad::~InputDeviceDInputPad()
{
    m_Settings.UnregisterDevice(kDeviceKindDirectInputPad, m_DeviceIndex);
}

// The flag remembers a loss that a poll has seen; the live query reports one before the next poll
// does.
bool InputDeviceDInputPad::IsConnected() const { return m_FlgAcquired && m_Handle.IsAttached(); }

// The caller must hold the joystick lock and have checked that the pad is attached. Axes or a hat
// the joystick lacks keep their centred JoyState defaults.
InputDeviceDInputPad::JoyState InputDeviceDInputPad::ReadState() const
{
    JoyState state;
    SDL_Joystick* joystick = m_Handle.GetJoystick();
    const int axes = SDL_JoystickNumAxes(joystick);
    if (axes > 0) state.m_X = ScaleAxis(SDL_JoystickGetAxis(joystick, 0));
    if (axes > 1) state.m_Y = ScaleAxis(SDL_JoystickGetAxis(joystick, 1));
    if (axes > 2) state.m_Z = ScaleAxis(SDL_JoystickGetAxis(joystick, 2));
    if (SDL_JoystickNumHats(joystick) > 0) state.m_Pov = GetPovOfHat(SDL_JoystickGetHat(joystick, 0));
    // Buttons past the 32nd are ignored, which keeps the index inside m_Buttons.
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), kButtonCount);
    for (int i = 0; i < buttons; ++i) state.m_Buttons[static_cast<std::size_t>(i)] = SDL_JoystickGetButton(joystick, i);
    return state;
}

void InputDeviceDInputPad::Poll()
{
    JoyState state;
    {
        SdlJoystickLock lock;
        if (!m_Handle.IsAttached()) {
            // Lost: the word and last code stay as they were.
            m_FlgAcquired = false;
            m_FlgConnected = false;
            return;
        }
        state = ReadState();
    }
    // A button pressed and released since the last poll counts as held for
    // this one.
    if (SdlEventLatch* latch = SdlEventLatch::GetCurrent()) {
        const std::uint32_t presses = latch->TakeJoystickPresses(m_Handle.GetInstanceId());
        for (int button = 0; button < kButtonCount; ++button) {
            if (presses & (1u << button)) state.m_Buttons[static_cast<std::size_t>(button)] = true;
        }
    }
    Translate(state, m_Settings.GetPadBindings(m_DeviceIndex), m_RawWord, m_LastCode);
}

// The sources are read in the order X, Y, hat, buttons, Z, and the last one held sets lastCode.
// With the stick left and button 3 held it ends as 3.
void InputDeviceDInputPad::Translate(const JoyState& state, const BindingSet& bindings, std::uint32_t& word,
                                     int& lastCode)
{
    std::uint32_t w = 0;
    lastCode = kNoCode;
    TranslateAxis(state.m_X, kCodeLeft, kCodeRight, bindings, w, lastCode);
    TranslateAxis(state.m_Y, kCodeUp, kCodeDown, bindings, w, lastCode);
    TranslateHat(state.m_Pov, bindings, w, lastCode);
    for (int button = 0; button < kButtonCount; ++button) {
        if (!state.m_Buttons[static_cast<std::size_t>(button)]) continue;
        w |= LookUpPadCode(bindings, button);
        lastCode = button;
    }
    if (state.m_Z < -kAxisThreshold) {
        w |= kRawZNegative;
        lastCode = kCodeZNegative;
    } else if (state.m_Z > kAxisThreshold) {
        w |= kRawZPositive;
        lastCode = kCodeZPositive;
    }
    // Cancelling waits until the sources are merged, so stick left against hat right drops both
    // bits when they are bound to those directions; lastCode keeps the hat's code.
    word = CancelOppositeDirections(w);
}

int InputDeviceDInputPad::ScaleAxis(int sdlValue) noexcept
{
    constexpr std::int64_t kSdlMin = -32768;
    constexpr std::int64_t kSdlSpan = 65535;
    constexpr std::int64_t kSpan = kAxisMax - kAxisMin;
    const std::int64_t offset = std::clamp<std::int64_t>(sdlValue - kSdlMin, 0, kSdlSpan);
    // Adding half the span rounds to the nearest step. An input of 0 has offset 32768, giving
    // 67141631 / 65535 = 1024 and so 0; 16384 gives 1536 and so 512.
    return static_cast<int>((offset * kSpan + kSdlSpan / 2) / kSdlSpan) + kAxisMin;
}

std::uint32_t InputDeviceDInputPad::GetPovOfHat(std::uint8_t hat) noexcept
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

void InputDeviceDInputPad::Rumble(int strength)
{
    if (!m_FlgCanRumble || m_FlgRumbleRunning) return;
    const bool weak = strength == 1;
    const std::uint16_t level = weak ? kWeakRumbleLevel : kStrongRumbleLevel;
    {
        SdlJoystickLock lock;
        SDL_JoystickRumble(m_Handle.GetJoystick(), level, level, weak ? kWeakRumbleMs : kStrongRumbleMs);
    }
    // The flag records the request, not the motor: it stays set after SDL's timed vibration has
    // run out.
    m_FlgRumbleRunning = true;
}

void InputDeviceDInputPad::StopRumble()
{
    if (!m_FlgCanRumble || !m_FlgRumbleRunning) return;
    {
        SdlJoystickLock lock;
        SDL_JoystickRumble(m_Handle.GetJoystick(), 0, 0, 0);
    }
    m_FlgRumbleRunning = false;
}

} // namespace application::platform
