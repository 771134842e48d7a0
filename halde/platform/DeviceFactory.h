#pragma once

#include <memory>

#include "halde/HdDeviceTypes.h"

namespace halde::platform {

class DeviceBase;

// Makes this platform's device implementation, or null when no usable device
// can be made.
std::unique_ptr<DeviceBase> CreateDeviceImpl(const HdDeviceDesc& desc);

} // namespace halde::platform
