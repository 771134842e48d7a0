/*
 * Creates the vertex buffers at game thread start, hands them out in turn, one per quad, and drops
 * them at shutdown. Drawing depends on that start event having found a working device; until then
 * it does nothing.
 */
#include "app/io/DynamicVArray.h"

#include <cstring>

#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application::pcsdata_detail {

DynamicVArray& DynamicVArray::GetInstance()
{
    static DynamicVArray instance(Renderer::GetInstance());
    return instance;
}

DynamicVArray::DynamicVArray(Renderer& renderer) : m_Renderer(&renderer)
{
    JoinRendererList(renderer, Renderer::kHookGameThreadStart);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

void DynamicVArray::OnRendererEvent(int code)
{
    if (code == Renderer::kHookGameThreadStart) {
        halde::HdDevice* device = m_Renderer->GetDevice();
        // A repeated start event keeps the existing ring.
        if (!m_Buffers.empty() || !device || !device->HasImpl()) return;
        m_Buffers.reserve(kBufferCount);
        for (int i = 0; i < kBufferCount; ++i) {
            m_Buffers.push_back(device->GetImpl()->CreateDynamicVertexBuffer(kBufferSize));
        }
    } else if (code == Renderer::kHookShutdown) {
        m_Buffers.clear();
        // A ring built again later starts from its first buffer.
        m_NextIndex = 0;
    }
}

void DynamicVArray::DrawPrimitive(halde::HdDevice& device, const std::vector<PCSImageData::Vertex>& vertices,
                                  std::uint32_t firstVertex)
{
    halde::platform::DeviceBase* impl = device.GetImpl();
    if (m_Buffers.empty() || !impl) return;
    halde::platform::VertexBufferBase& buffer = *m_Buffers[static_cast<std::size_t>(m_NextIndex)];
    // Advances before the lock, so a buffer without memory is passed over next time; index 1023
    // wraps to 0.
    m_NextIndex = (m_NextIndex + 1) % kBufferCount;
    void* memory = buffer.Lock();
    // A placeholder buffer (the device could not make one) has no memory:
    // drawing it would repeat whatever stream was bound before.
    if (!memory) return;
    // The caller must supply a full quad from firstVertex on: with 8, vertices 8 to 11 are copied.
    std::memcpy(memory, &vertices[firstVertex], kBufferSize);
    buffer.Unlock();
    impl->SetVertexBuffer(&buffer, static_cast<int>(PCSImageData::kVertexSize));
    // Each buffer holds a single quad, so the draw starts at vertex 0 whatever firstVertex was.
    impl->DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, PCSImageData::kVerticesPerQuad);
}

} // namespace application::pcsdata_detail
