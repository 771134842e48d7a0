/*
 * Turns the scancode states of a keyboard source into one player's raw word. Poll rebuilds the
 * key-code block from scratch, then tests the player's bound keys against it, so nothing held in
 * an earlier poll carries over.
 */
#include "app/input/platform/InputDeviceDInputKeyboard.h"

#include "app/input/platform/ScancodeKeyCodes.h"

namespace application::platform {

InputDeviceDInputKeyboard::InputDeviceDInputKeyboard(ControllerSettings& settings, int player,
                                                     KeyboardStateSource& source)
    : InputDevice(settings, player, u"keyboard"), m_Source(source)
{
    m_FlgConnected = true;
    m_Settings.RegisterDevice(kDeviceKindKeyboard, player, m_Name);
}

InputDeviceDInputKeyboard::~InputDeviceDInputKeyboard()
{
    m_Settings.UnregisterDevice(kDeviceKindKeyboard, m_DeviceIndex);
}

void InputDeviceDInputKeyboard::Poll()
{
    m_StateBlock.fill(0);
    const std::span<const std::uint8_t> scancodes = m_Source.GetScancodeStates();
    for (std::size_t scancode = 0; scancode < scancodes.size(); ++scancode) {
        if (scancodes[scancode] == 0) continue;
        // Code 0 means the scancode has no key code. Entry 0 therefore stays released, and a slot
        // bound to 0 never fires.
        if (const std::uint8_t code = GetKeyCodeOfScancode(static_cast<int>(scancode))) m_StateBlock[code] = kKeyHeld;
    }

    const ControllerSettings::BindingSet bindings = m_Settings.GetKeyboardBindings(m_DeviceIndex);
    std::uint32_t word = 0;
    m_LastCode = kNoCode;
    for (int slot = 0; slot < kBindingCount; ++slot) {
        const std::uint8_t key = bindings[static_cast<std::size_t>(slot)];
        if (m_StateBlock[key] & kKeyHeld) {
            word |= kBindingRawBits[static_cast<std::size_t>(slot)];
            m_LastCode = key;
        }
    }
    // These two tests leave the last code alone: an unbound Enter held by itself gives its raw bit
    // while the last code stays 255.
    if (m_StateBlock[kKeyCodeEnter] & kKeyHeld) word |= kRawEnter;
    if (m_StateBlock[kKeyCodeEscape] & kKeyHeld) word |= kRawEscape;
    m_RawWord = word;
}

} // namespace application::platform
