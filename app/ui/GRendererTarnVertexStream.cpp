/*
 * Expands the kit's indexed 16-bit geometry on the CPU into float vertices and draws them in
 * batches that each fit one buffer of the ring. Each draw method checks its input, then repeats
 * one cycle: LockNext gives the buffer at the ring index, the method fills it, and SubmitNext
 * unlocks it, moves the index on and draws. The draw methods share that index, so a successful
 * lock must be followed by its submit before the next lock. A null lock ends the draw, and batches
 * already submitted stay drawn.
 */
#include "app/ui/GRendererTarnVertexStream.h"

#include <algorithm>
#include <cstring>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

using halde::platform::DeviceBase;
using middleware::uikit::BitmapDesc;

// The kit's vertex layouts, read byte-exactly from packed memory.
struct XY16i {
    static constexpr int kInputSize = 4;
    static constexpr int kOutputSize = 8;

    // Every 16-bit integer is exact as a float, so no position is rounded. The memcpy calls make
    // no demand on the alignment of either pointer.
    static void Convert(const std::uint8_t* in, std::uint8_t* out) noexcept
    {
        std::int16_t xy[2];
        std::memcpy(xy, in, sizeof(xy));
        const float position[2] = {static_cast<float>(xy[0]), static_cast<float>(xy[1])};
        std::memcpy(out, position, sizeof(position));
    }
};

struct XY16iC32 {
    static constexpr int kInputSize = 8;
    static constexpr int kOutputSize = 12;

    static void Convert(const std::uint8_t* in, std::uint8_t* out) noexcept
    {
        XY16i::Convert(in, out);
        std::memcpy(out + 8, in + 4, 4);
    }
};

struct XY16iCF32 {
    static constexpr int kInputSize = 12;
    static constexpr int kOutputSize = 16;

    static void Convert(const std::uint8_t* in, std::uint8_t* out) noexcept
    {
        XY16i::Convert(in, out);
        std::memcpy(out + 8, in + 4, 8);
    }
};

// Whole triangles that fit one buffer: 1023, 681 and 510 vertices.
template <class Vertex>
constexpr int kChunkVertices = GRendererTarnVertexStream::kBufferBytes / Vertex::kOutputSize / 3 * 3;
// Dividing by 3 and multiplying back drops the vertices of a triangle that would not fit whole:
// 8192 / 12 is 682, which becomes 681. A triangle list cannot carry a triangle over into the next
// draw.
static_assert(kChunkVertices<XY16i> == 1023 && kChunkVertices<XY16iC32> == 681 && kChunkVertices<XY16iCF32> == 510);

constexpr int kBitmapStride = 20;
static_assert(GRendererTarnVertexStream::kBitmapsPerChunk * 6 * kBitmapStride <= GRendererTarnVertexStream::kBufferBytes);

// One bitmap vertex: position, texture coordinate, colour bytes R, G, B, A.
std::uint8_t* WriteBitmapVertex(std::uint8_t* out, float x, float y, float u, float v, const std::uint8_t* rgba)
{
    const float floats[4] = {x, y, u, v};
    std::memcpy(out, floats, sizeof(floats));
    std::memcpy(out + sizeof(floats), rgba, 4);
    return out + kBitmapStride;
}

std::uint8_t* WriteBitmap(std::uint8_t* out, const BitmapDesc& bitmap)
{
    const std::uint32_t c = bitmap.m_Colour;
    // Shifts rather than a copy, so the order does not depend on the machine: 0x80FF4020 becomes
    // the bytes FF, 40, 20, 80.
    const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                  static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)};
    const BitmapDesc& b = bitmap;
    out = WriteBitmapVertex(out, b.m_Left, b.m_Top, b.m_TexLeft, b.m_TexTop, rgba);
    out = WriteBitmapVertex(out, b.m_Right, b.m_Top, b.m_TexRight, b.m_TexTop, rgba);
    out = WriteBitmapVertex(out, b.m_Right, b.m_Bottom, b.m_TexRight, b.m_TexBottom, rgba);
    out = WriteBitmapVertex(out, b.m_Right, b.m_Bottom, b.m_TexRight, b.m_TexBottom, rgba);
    out = WriteBitmapVertex(out, b.m_Left, b.m_Bottom, b.m_TexLeft, b.m_TexBottom, rgba);
    return WriteBitmapVertex(out, b.m_Left, b.m_Top, b.m_TexLeft, b.m_TexTop, rgba);
}

} // namespace

// Filling the ring with placeholders means no slot is a null pointer, so LockNext can be called
// before CreateBuffers has run.
GRendererTarnVertexStream::GRendererTarnVertexStream() { ReleaseBuffers(); }

bool GRendererTarnVertexStream::CreateBuffers(DeviceBase& device)
{
    for (auto& buffer : m_Ring) {
        buffer = device.CreateDynamicVertexBuffer(kBufferBytes);
        if (buffer->IsNull()) return false;
    }
    return true;
}

void GRendererTarnVertexStream::ReleaseBuffers()
{
    const halde::platform::VertexBufferPtr placeholder =
        halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer();
    m_Ring.fill(placeholder);
}

// The index does not move here, so a failed lock leaves nothing to undo.
void* GRendererTarnVertexStream::LockNext() { return m_Ring[static_cast<std::size_t>(m_RingIndex)]->Lock(); }

void GRendererTarnVertexStream::SubmitNext(DeviceBase& device, int stride, int primitiveKind, int vertexCount)
{
    halde::platform::VertexBufferBase& buffer = *m_Ring[static_cast<std::size_t>(m_RingIndex)];
    // Unlocked before the draw, since the device must not read a buffer that is still open for
    // writing.
    buffer.Unlock();
    device.SetVertexBuffer(&buffer, stride);
    // Wraps from 2047 to 0, so a buffer is written again only after 2047 other batches. The
    // reference taken above still names the one just filled.
    m_RingIndex = (m_RingIndex + 1) % kRingSize;
    device.DrawPrimitive(primitiveKind, 0, vertexCount);
}

void GRendererTarnVertexStream::DrawLineStripVerticesXY16i(DeviceBase& device, const void* vertices, int pointCount)
{
    if (!vertices) return;
    const auto* in = static_cast<const std::uint8_t*>(vertices);
    // A strip needs two points, hence first + 1. With 2000 points the first strip takes points 0
    // to 1023 and the second 1023 to 1999; first then becomes 1999 and the loop ends. Each pass
    // has at least two points, so first always moves on.
    for (int first = 0; first + 1 < pointCount;) {
        const int count = std::min(kStripPoints, pointCount - first);
        auto* out = static_cast<std::uint8_t*>(LockNext());
        if (!out) return;
        for (int i = 0; i < count; ++i) {
            XY16i::Convert(in + static_cast<std::size_t>(first + i) * XY16i::kInputSize,
                           out + static_cast<std::size_t>(i) * XY16i::kOutputSize);
        }
        SubmitNext(device, XY16i::kOutputSize, halde::kPrimitiveLineStrip, count);
        // The next strip starts again at this strip's last point.
        first += count - 1;
    }
}

void GRendererTarnVertexStream::DrawIndexedTriList(DeviceBase& device, const VertexSource& vertices,
                                                   const IndexSource& indices, int baseVertex, int minVertex,
                                                   int vertexCount, int startIndex, int triangleCount)
{
    using namespace middleware::uikit;
    if (!vertices.m_Data || !indices.m_Data) return;
    if (baseVertex < 0 || minVertex < 0 || vertexCount < 0 || startIndex < 0 || triangleCount <= 0) return;
    // Summed in 64 bits, as the int values could overflow together and slip past the test below.
    const std::int64_t vertexEnd = std::int64_t{baseVertex} + minVertex + vertexCount;
    const std::int64_t indexEnd = std::int64_t{startIndex} + std::int64_t{3} * triangleCount;
    if (vertexEnd > vertices.m_Count || indexEnd > indices.m_Count) return;

    // Cannot overflow: indexEnd, which is at least as large, was found to fit in an int count.
    const int indexCount = 3 * triangleCount;
    // Indices count from baseVertex, so with 100 vertices and a base of 40 the valid indices are 0
    // to 59. minVertex and vertexCount take part only in the range check above.
    const int vertexLimit = vertices.m_Count - baseVertex;
    const auto at = [&](int inputSize) {
        return static_cast<const std::uint8_t*>(vertices.m_Data) + static_cast<std::size_t>(baseVertex) * inputSize;
    };
    const auto* index16 = static_cast<const std::uint16_t*>(indices.m_Data) + startIndex;
    const auto* index32 = static_cast<const std::uint32_t*>(indices.m_Data) + startIndex;
    const bool wide = indices.m_Format == kIndex32;
    if (indices.m_Format != kIndex16 && !wide) return;
    switch (vertices.m_Format) {
    case kVertexXY16i:
        if (wide) DrawIndexedTriListVertices2<XY16i>(device, at(XY16i::kInputSize), vertexLimit, index32, indexCount);
        else DrawIndexedTriListVertices2<XY16i>(device, at(XY16i::kInputSize), vertexLimit, index16, indexCount);
        break;
    case kVertexXY16iC32:
        if (wide) DrawIndexedTriListVertices2<XY16iC32>(device, at(XY16iC32::kInputSize), vertexLimit, index32, indexCount);
        else DrawIndexedTriListVertices2<XY16iC32>(device, at(XY16iC32::kInputSize), vertexLimit, index16, indexCount);
        break;
    case kVertexXY16iCF32:
        if (wide) DrawIndexedTriListVertices2<XY16iCF32>(device, at(XY16iCF32::kInputSize), vertexLimit, index32, indexCount);
        else DrawIndexedTriListVertices2<XY16iCF32>(device, at(XY16iCF32::kInputSize), vertexLimit, index16, indexCount);
        break;
    default: break;
    }
}

template <class Vertex, class Index>
void GRendererTarnVertexStream::DrawIndexedTriListVertices2(DeviceBase& device, const std::uint8_t* vertices,
                                                            int vertexLimit, const Index* indices, int indexCount)
{
    constexpr int kChunk = kChunkVertices<Vertex>;
    // Not negative, as the caller checked the base against the count; unsigned so that one
    // comparison per index is enough.
    const auto limit = static_cast<std::uint32_t>(vertexLimit);
    std::uint8_t* out = nullptr;
    int written = 0;
    for (int i = 0; i < indexCount; i += 3) {
        const std::uint32_t a = indices[i];
        const std::uint32_t b = indices[i + 1];
        const std::uint32_t c = indices[i + 2];
        if (a >= limit || b >= limit || c >= limit) continue;
        // Locked only when there is a triangle to write, so a list of skipped triangles uses no
        // buffer.
        if (!out) {
            out = static_cast<std::uint8_t*>(LockNext());
            if (!out) return;
        }
        std::uint8_t* target = out + static_cast<std::size_t>(written) * Vertex::kOutputSize;
        Vertex::Convert(vertices + static_cast<std::size_t>(a) * Vertex::kInputSize, target);
        Vertex::Convert(vertices + static_cast<std::size_t>(b) * Vertex::kInputSize, target + Vertex::kOutputSize);
        Vertex::Convert(vertices + static_cast<std::size_t>(c) * Vertex::kInputSize, target + 2 * Vertex::kOutputSize);
        written += 3;
        // Both numbers are multiples of 3, so a full buffer is met exactly. 400 triangles of
        // XY16iC32 give 1200 vertices: a batch of 681 here, then 519 from the call after the loop.
        if (written == kChunk) {
            SubmitNext(device, Vertex::kOutputSize, halde::kPrimitiveTriangleList, written);
            out = nullptr;
            written = 0;
        }
    }
    if (written > 0) SubmitNext(device, Vertex::kOutputSize, halde::kPrimitiveTriangleList, written);
}

void GRendererTarnVertexStream::DrawBitmaps(DeviceBase& device, const BitmapDesc* list, int listSize, int start,
                                            int count)
{
    if (!list || start < 0 || count <= 0 || start >= listSize || std::int64_t{start} + count > listSize) return;
    // With start 10 and count 150 the chunks begin at 10, 78 and 146 and hold 68, 68 and 14
    // bitmaps.
    for (int first = start; first < start + count; first += kBitmapsPerChunk) {
        const int chunk = std::min(kBitmapsPerChunk, start + count - first);
        auto* out = static_cast<std::uint8_t*>(LockNext());
        if (!out) return;
        for (int i = 0; i < chunk; ++i) out = WriteBitmap(out, list[first + i]);
        SubmitNext(device, kBitmapStride, halde::kPrimitiveTriangleList, chunk * 6);
    }
}

} // namespace application
