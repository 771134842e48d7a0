/*
 * Hands the vertex stage to the device when FromBase yields a DeviceImpl.
 */
#include "halde/platform/VShaderImpl.h"

#include "halde/platform/DeviceImpl.h"

namespace halde::platform {

void VShaderImpl::Bind(DeviceBase& device)
{
    if (DeviceImpl* impl = DeviceImpl::FromBase(device)) impl->BindVertexStage(this);
}

} // namespace halde::platform
