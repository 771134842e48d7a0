#include "halde/platform/DeviceFactory.h"

#include "halde/HdDebuggerLog.h"
#include "halde/platform/DeviceBase.h"

namespace halde::platform {

std::unique_ptr<DeviceBase> CreateDeviceImpl(const HdDeviceDesc& /*desc*/)
{
    // No graphics device exists on this build yet.
    DebugLogPrintf("> DeviceImpl: no graphics device is available\n");
    return nullptr;
}

} // namespace halde::platform
