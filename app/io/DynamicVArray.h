#pragma once

#include <cstdint>
#include <vector>

#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/io/PCSImageData.h"
#include "halde/platform/VertexBufferBase.h"

namespace halde {
class HdDevice;
}

namespace application::pcsdata_detail {

// A ring of small dynamic vertex buffers through which sprite quads are
// drawn: each quad's four prepared vertices go into the next buffer (locked
// with discard), so drawing allocates nothing and never waits for a buffer
// the device may still be reading. Built when the game thread starts (hook
// code 1), released at shutdown (8). Game thread only.
class DynamicVArray final : public RendererHook {
public:
    static constexpr int kBufferCount = 1024;
    static constexpr int kBufferSize = PCSImageData::kVerticesPerQuad * static_cast<int>(PCSImageData::kVertexSize);

    // The program's ring, joined to the program's Renderer; built on first
    // use (start-up builds it on the main thread).
    static DynamicVArray& GetInstance();

    explicit DynamicVArray(Renderer& renderer);

    void OnRendererEvent(int code) override;

    // Draws the quad whose first vertex is `firstVertex` as a triangle strip
    // with a stride of 16 bytes; nothing while the ring is empty.
    void DrawPrimitive(halde::HdDevice& device, const std::vector<PCSImageData::Vertex>& vertices,
                       std::uint32_t firstVertex);

    int GetBufferCount() const { return static_cast<int>(m_Buffers.size()); }
    int GetNextIndex() const { return m_NextIndex; }

private:
    Renderer* m_Renderer;
    std::vector<halde::platform::VertexBufferPtr> m_Buffers;
    int m_NextIndex = 0;
};

} // namespace application::pcsdata_detail
