#pragma once

#include "app/input/platform/InputDevice.h"
#include "app/input/platform/KeyboardStateSource.h"

namespace application::platform {

// The system keyboard as one player sees it: both players have a keyboard
// object reading the same keys, each through its own key set. Enter and
// Escape add their own raw bits whether or not they are bound, in both
// objects (only player 1's reader acts on them).
//
// SDL has no keyboard to lose, so the keyboard is connected for its whole
// life; while the program's window does not have the keyboard focus it
// reads every key as released, so no key stays held in the background.
class InputDeviceDInputKeyboard final : public InputDevice {
public:
    static constexpr std::uint8_t kKeyHeld = 0x80;
    static constexpr std::uint8_t kKeyCodeEnter = 0x1C;
    static constexpr std::uint8_t kKeyCodeEscape = 0x01;

    InputDeviceDInputKeyboard(ControllerSettings& settings, int player, KeyboardStateSource& source);
    ~InputDeviceDInputKeyboard() override;

    // The state block takes every held key; the raw word the player's bound
    // keys, Enter and Escape; the last code the held key of the highest slot.
    void Poll() override;
    int GetKind() const override { return kDeviceKindKeyboard; }
    bool IsConnected() const override { return m_FlgConnected; }

private:
    KeyboardStateSource& m_Source;
};

} // namespace application::platform
