/*
 * Hands the pixel shader to the concrete device; without a DeviceImpl, binding does nothing.
 */
#include "halde/platform/PShaderImpl.h"

#include "halde/platform/DeviceImpl.h"

namespace halde::platform {

void PShaderImpl::Bind(DeviceBase& device)
{
    if (DeviceImpl* impl = DeviceImpl::FromBase(device)) impl->BindPixelStage(this);
}

} // namespace halde::platform
