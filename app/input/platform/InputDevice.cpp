/*
 * Stores a device's settings, index and name, and supplies two stateless helpers that pads use to
 * build a raw word.
 */
#include "app/input/platform/InputDevice.h"

#include <utility>

namespace application::platform {

// The settings are kept by reference and must outlive the device, since the derived destructors
// unregister there.
InputDevice::InputDevice(ControllerSettings& settings, int deviceIndex, std::u16string name)
    : m_Settings(settings), m_DeviceIndex(deviceIndex), m_Name(std::move(name))
{
}

std::uint32_t InputDevice::LookUpPadCode(const ControllerSettings::BindingSet& bindings, int code) noexcept
{
    for (int slot = 0; slot < kBindingCount; ++slot) {
        if (bindings[static_cast<std::size_t>(slot)] == code) return kBindingRawBits[static_cast<std::size_t>(slot)];
    }
    return 0;
}

std::uint32_t InputDevice::CancelOppositeDirections(std::uint32_t word) noexcept
{
    const std::uint32_t leftRight = kBindingRawBits[kBindingLeft] | kBindingRawBits[kBindingRight];
    const std::uint32_t upDown = kBindingRawBits[kBindingUp] | kBindingRawBits[kBindingDown];
    // Both bits must be set: left alone, or left with up, passes unchanged.
    if ((word & leftRight) == leftRight) word &= ~leftRight;
    if ((word & upDown) == upDown) word &= ~upDown;
    return word;
}

} // namespace application::platform
