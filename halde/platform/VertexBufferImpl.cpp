/*
 * Binds the wrapped buffer as the vertex stream when FromBase yields a DeviceImpl.
 */
#include "halde/platform/VertexBufferImpl.h"

#include "halde/platform/DeviceImpl.h"

namespace halde::platform {

void VertexBufferImpl::Bind(DeviceBase& device, int stride)
{
    if (DeviceImpl* impl = DeviceImpl::FromBase(device)) impl->BindVertexStream(m_Buffer.Get(), stride);
}

} // namespace halde::platform
