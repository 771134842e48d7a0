/*
 * Builds the SDL and OpenGL device and hands it over as a DeviceBase.
 */
#include "halde/platform/DeviceFactory.h"

#include "halde/HdDebuggerLog.h"
#include "halde/platform/DeviceImpl.h"

namespace halde::platform {

std::unique_ptr<DeviceBase> CreateDeviceImpl(const HdDeviceDesc& desc)
{
    std::unique_ptr<DeviceImpl> device = DeviceImpl::Create(desc);
    // Null means any step of Initialise failed, SDL or the window included.
    if (!device) DebugLogPrintf("> DeviceImpl: no graphics device is available\n");
    return device;
}

} // namespace halde::platform
