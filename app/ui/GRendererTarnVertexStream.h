#pragma once

#include <array>
#include <cstdint>

#include "halde/platform/DeviceBase.h"
#include "halde/platform/VertexBufferBase.h"
#include "middleware/uikit/RenderTypes.h"

namespace application {

// Turns the kit's compact geometry into plain float vertices written into a
// ring of preallocated dynamic vertex buffers, and draws them without an
// index buffer. The renderer has bound shaders, textures, blend state and
// constants; a batch only writes vertices, binds the buffer and draws.
//
// Output layouts (bytes): position 2 floats (8); position, colour (12);
// position, colour, factors (16); position, texture coordinate, colour (20).
// Colour and factor words of the kit's vertices are copied unchanged; a
// bitmap's colour 0xAARRGGBB is written as the bytes red, green, blue, alpha.
class GRendererTarnVertexStream {
public:
    static constexpr int kRingSize = 2048;
    static constexpr int kBufferBytes = 8192;
    // Points per line strip; consecutive strips share a point.
    static constexpr int kStripPoints = 1024;
    // Bitmaps per chunk: 68 x 6 vertices of 20 bytes fill 8160 bytes.
    static constexpr int kBitmapsPerChunk = 68;

    // Where the kit's vertices and indices are, as the renderer was told.
    struct VertexSource {
        const void* m_Data = nullptr;
        int m_Count = 0;
        int m_Format = middleware::uikit::kVertexNone;
    };
    struct IndexSource {
        const void* m_Data = nullptr;
        int m_Count = 0;
        int m_Format = middleware::uikit::kIndexNone;
    };

    GRendererTarnVertexStream();

    // Makes the ring's buffers; false at the first placeholder (the rest stay
    // placeholders).
    bool CreateBuffers(halde::platform::DeviceBase& device);
    // Every buffer becomes the placeholder.
    void ReleaseBuffers();
    int GetRingIndex() const noexcept { return m_RingIndex; }

    // pointCount XY16i points from vertices, as strips of at most 1024 points.
    void DrawLineStripVerticesXY16i(halde::platform::DeviceBase& device, const void* vertices, int pointCount);
    // triangleCount triangles of indices from startIndex, vertices counted
    // from baseVertex. Nothing when the ranges pass the data or the formats are
    // not ones the stream expands. A triangle naming a vertex outside the
    // data's vertices is skipped: the kit builds these lists, and a bad index
    // must not read past its vertices.
    void DrawIndexedTriList(halde::platform::DeviceBase& device, const VertexSource& vertices,
                            const IndexSource& indices, int baseVertex, int minVertex, int vertexCount,
                            int startIndex, int triangleCount);
    // Bitmaps start .. start + count - 1 of the list, each as two triangles
    // TL, TR, BR, BR, BL, TL; nothing unless start < listSize and start + count
    // <= listSize.
    void DrawBitmaps(halde::platform::DeviceBase& device, const middleware::uikit::BitmapDesc* list, int listSize,
                     int start, int count);

private:
    template <class Vertex, class Index>
    void DrawIndexedTriListVertices2(halde::platform::DeviceBase& device, const std::uint8_t* vertices,
                                     int vertexLimit, const Index* indices, int indexCount);
    // Locks the buffer at the ring index whole; null for a placeholder.
    void* LockNext();
    // Unlocks, binds with stride, advances the ring and draws vertexCount
    // vertices from 0.
    void SubmitNext(halde::platform::DeviceBase& device, int stride, int primitiveKind, int vertexCount);

    std::array<halde::platform::VertexBufferPtr, kRingSize> m_Ring;
    int m_RingIndex = 0;
};

} // namespace application
