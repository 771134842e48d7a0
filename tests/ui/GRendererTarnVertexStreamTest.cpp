/*
 * Checks how kit vertices, bitmaps and line strips become the vertex buffers and draws handed to
 * the device. A fake device records each draw with its bytes, stride, primitive kind and buffer,
 * and the tests compare these with values worked out by hand. The stream needs CreateBuffers
 * before it draws, which the fixture does for its tests; the last test does without the fixture to
 * see the stream before creation and after release. Taking the recorded draws empties the record,
 * so each step sees just its own.
 */
#include "app/ui/GRendererTarnVertexStream.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using middleware::uikit::BitmapDesc;
using Bytes = std::vector<std::uint8_t>;
using Stream = GRendererTarnVertexStream;

// Little-endian bytes of floats and words, written out by hand.
void PutFloat(Bytes& bytes, float value)
{
    std::uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
}

void PutBytes(Bytes& bytes, std::initializer_list<std::uint8_t> values) { bytes.insert(bytes.end(), values); }

// XY16i points (i, -i) as packed kit vertices.
Bytes MakeXY16iPoints(int count)
{
    // A packed point is two 16-bit numbers, 4 bytes. Since y is the negative of x, a point's value
    // tells its index, and swapped coordinates would show except at point 0.
    Bytes points(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        const std::int16_t xy[2] = {static_cast<std::int16_t>(i), static_cast<std::int16_t>(-i)};
        std::memcpy(points.data() + static_cast<std::size_t>(i) * 4, xy, 4);
    }
    return points;
}

class GRendererTarnVertexStreamTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a stream without buffers.
    void SetUp() override { ASSERT_TRUE(m_Stream.CreateBuffers(m_Device)); }

    // This takes the draws away from the device, so a test that also needs their details must
    // fetch them before calling it.
    std::vector<int> DrawnCounts()
    {
        std::vector<int> counts;
        for (const auto& draw : m_Device.TakeDraws()) counts.push_back(draw.m_VertexCount);
        return counts;
    }

    tarn_test::FakeDevice m_Device;
    Stream m_Stream;
};

TEST_F(GRendererTarnVertexStreamTest, IndexedListsAreChunkedByFormatWithoutSplittingTriangles)
{
    struct Case {
        int m_Format;
        int m_InputSize;
        int m_IndexFormat;
        int m_Triangles;
        int m_Stride;
        std::vector<int> m_Chunks;
    };
    // The strides are 8 bytes for a float position, 4 more for a colour and 4 more for the
    // factors. The counts agree with 8192 bytes per chunk, rounded down to whole triangles: 8192 /
    // 8 = 1024 gives 1023, 8192 / 12 = 682 gives 681, and 8192 / 16 = 512 gives 510. So 455
    // triangles with colour, 1365 vertices, split into 681, 681 and 3.
    const Case cases[] = {
        {middleware::uikit::kVertexXY16i, 4, middleware::uikit::kIndex16, 342, 8, {1023, 3}},
        {middleware::uikit::kVertexXY16i, 4, middleware::uikit::kIndex32, 341, 8, {1023}},
        {middleware::uikit::kVertexXY16iC32, 8, middleware::uikit::kIndex16, 228, 12, {681, 3}},
        {middleware::uikit::kVertexXY16iC32, 8, middleware::uikit::kIndex32, 455, 12, {681, 681, 3}},
        {middleware::uikit::kVertexXY16iCF32, 12, middleware::uikit::kIndex16, 171, 16, {510, 3}},
        {middleware::uikit::kVertexXY16iCF32, 12, middleware::uikit::kIndex32, 1, 16, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.m_Format << " index " << c.m_IndexFormat);
        // Three zeroed vertices are enough for any number of triangles, because the indices repeat
        // 0, 1, 2. Only counts, strides and kinds are compared here; the bytes have their own
        // test.
        const Bytes vertices(static_cast<std::size_t>(3 * c.m_InputSize), 0);
        std::vector<std::uint16_t> narrow(static_cast<std::size_t>(3 * c.m_Triangles));
        std::vector<std::uint32_t> wide(narrow.size());
        // One assignment fills both lists with the same indices, so the two index widths differ in
        // nothing but their size.
        for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<std::uint16_t>(wide[i] = i % 3);
        const bool isWide = c.m_IndexFormat == middleware::uikit::kIndex32;
        const Stream::IndexSource indices{isWide ? static_cast<const void*>(wide.data()) : narrow.data(),
                                          3 * c.m_Triangles, c.m_IndexFormat};
        m_Stream.DrawIndexedTriList(m_Device, {vertices.data(), 3, c.m_Format}, indices, 0, 0, 3, 0, c.m_Triangles);
        // Read without taking, because DrawnCounts on the next line empties the record.
        const auto draws = m_Device.GetDraws();
        EXPECT_EQ(DrawnCounts(), c.m_Chunks);
        for (const auto& draw : draws) {
            EXPECT_EQ(draw.m_Stride, c.m_Stride);
            EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleList);
            EXPECT_EQ(draw.m_FirstVertex, 0);
        }
    }
}

TEST_F(GRendererTarnVertexStreamTest, WritesFloatPositionsAndCopiesColourAndFactorWords)
{
    // Two kit vertices of each layout; the triangle (1, 0, 1) read from base 1
    // of a three-vertex list names data vertices 2, 1, 2.
    struct Case {
        int m_Format;
        Bytes m_Input;
        Bytes m_OneVertexOut; // data vertex 1
        Bytes m_TwoVertexOut; // data vertex 2
    };
    // Packs one kit position as raw 16-bit numbers, so the inputs are laid out byte by byte and
    // not through a vertex struct.
    const auto xy = [](std::int16_t x, std::int16_t y) {
        Bytes b(4);
        std::memcpy(b.data(), &x, 2);
        std::memcpy(b.data() + 2, &y, 2);
        return b;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const auto out = [](float x, float y, std::initializer_list<std::uint8_t> tail) {
        Bytes b;
        PutFloat(b, x);
        PutFloat(b, y);
        PutBytes(b, tail);
        return b;
    };
    const Bytes c1 = {0x44, 0x33, 0x22, 0x11};
    const Bytes f1 = {0x01, 0x02, 0x03, 0x04};
    // The vertex (9, 9) stands before the base and must not turn up in the output. The limits
    // 32767 and -32768 are exact as floats, so the bytes can be compared for equality. Colour and
    // factor words come out in the byte order in which they went in.
    const Case cases[] = {
        {middleware::uikit::kVertexXY16i, join({xy(9, 9), xy(-2, 3), xy(32767, -32768)}), out(-2, 3, {}),
         out(32767, -32768, {})},
        {middleware::uikit::kVertexXY16iC32, join({xy(9, 9), c1, xy(-2, 3), c1, xy(5, 6), Bytes{1, 2, 3, 0xFF}}),
         out(-2, 3, {0x44, 0x33, 0x22, 0x11}), out(5, 6, {1, 2, 3, 0xFF})},
        {middleware::uikit::kVertexXY16iCF32,
         join({xy(9, 9), c1, f1, xy(-2, 3), c1, f1, xy(5, 6), Bytes{9, 8, 7, 6}, Bytes{0, 0, 0x80, 0xFF}}),
         out(-2, 3, {0x44, 0x33, 0x22, 0x11, 1, 2, 3, 4}), out(5, 6, {9, 8, 7, 6, 0, 0, 0x80, 0xFF})},
    };
    const std::uint16_t indices[] = {1, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Format);
        // With base 1, minimum 0 and 2 vertices the range ends at 3, just the length of the list,
        // so it is accepted.
        m_Stream.DrawIndexedTriList(m_Device, {c.m_Input.data(), 3, c.m_Format},
                                    {indices, 3, middleware::uikit::kIndex16}, 1, 0, 2, 0, 1);
        const auto draws = m_Device.TakeDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].m_Vertices, join({c.m_TwoVertexOut, c.m_OneVertexOut, c.m_TwoVertexOut}));
    }
}

TEST_F(GRendererTarnVertexStreamTest, RefusedRangesAndFormatsDrawNothing)
{
    const Bytes vertices = MakeXY16iPoints(4);
    const std::uint16_t indices[] = {0, 1, 2, 1, 2, 3};
    struct Case {
        const char* m_What;
        int m_VertexFormat;
        int m_IndexFormat;
        int m_Base, m_Min, m_Count, m_Start, m_Triangles;
    };
    // The first case needs 1 + 1 + 3 = 5 vertices where 4 are there, the second 1 + 6 = 7 indices
    // where 6 are there. The other two have ranges that fit and are refused for their formats
    // alone.
    const Case cases[] = {
        {"base + min + count past the vertices", middleware::uikit::kVertexXY16i, middleware::uikit::kIndex16, 1, 1, 3,
         0, 1},
        {"start + 3 triangles past the indices", middleware::uikit::kVertexXY16i, middleware::uikit::kIndex16, 0, 0, 4,
         1, 2},
        {"XY32f data", middleware::uikit::kVertexXY32f, middleware::uikit::kIndex16, 0, 0, 4, 0, 2},
        {"no index format", middleware::uikit::kVertexXY16i, middleware::uikit::kIndexNone, 0, 0, 4, 0, 2},
    };
    for (const Case& c : cases) {
        m_Stream.DrawIndexedTriList(m_Device, {vertices.data(), 4, c.m_VertexFormat}, {indices, 6, c.m_IndexFormat},
                                    c.m_Base, c.m_Min, c.m_Count, c.m_Start, c.m_Triangles);
        EXPECT_TRUE(m_Device.TakeDraws().empty()) << c.m_What;
    }
    // The counterpart to the refusals: 0 + 0 + 4 = 4 vertices and 0 + 6 = 6 indices use up the
    // lists exactly. Without it, a stream that drew nothing at all would pass.
    m_Stream.DrawIndexedTriList(m_Device, {vertices.data(), 4, middleware::uikit::kVertexXY16i},
                                {indices, 6, middleware::uikit::kIndex16}, 0, 0, 4, 0, 2);
    EXPECT_EQ(DrawnCounts(), std::vector<int>{6}) << "the largest ranges that fit draw";
}

TEST_F(GRendererTarnVertexStreamTest, ATriangleWithAnIndexPastTheVerticesIsSkippedAlone)
{
    const Bytes vertices = MakeXY16iPoints(4);
    // From base 1, three vertices are there: index 3 names nothing.
    const std::uint32_t indices[] = {0, 1, 2, 2, 3, 0, 2, 1, 0};
    // The declared range fits, 1 + 0 + 3 = 4, so the range check lets the call through and each
    // index has to be checked as well. The middle triangle's index 3 would be vertex 1 + 3 = 4,
    // one past the end.
    m_Stream.DrawIndexedTriList(m_Device, {vertices.data(), 4, middleware::uikit::kVertexXY16i},
                                {indices, 9, middleware::uikit::kIndex32}, 1, 0, 3, 0, 3);
    const auto draws = m_Device.TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    Bytes expected;
    // The first triangle gives points 1, 2, 3 and the last 3, 2, 1. They lie next to each other in
    // a single draw: the skipped triangle leaves neither a gap nor a split.
    for (int point : {1, 2, 3, 3, 2, 1}) {
        PutFloat(expected, static_cast<float>(point));
        PutFloat(expected, static_cast<float>(-point));
    }
    EXPECT_EQ(draws[0].m_Vertices, expected);
}

TEST_F(GRendererTarnVertexStreamTest, LongLineStripsAreSplitIntoStripsSharingAPoint)
{
    const Bytes points = MakeXY16iPoints(2048);
    struct Case {
        int m_Points;
        std::vector<int> m_Strips;
    };
    // A strip of n points has n - 1 segments, so a split must repeat a point or one segment is
    // lost. For 2048 points there are 2047 segments, 1023 + 1023 + 1, hence strips of 1024, 1024
    // and 2. Fewer than two points make no segment and no draw.
    const Case cases[] = {{1025, {1024, 2}}, {1024, {1024}}, {2048, {1024, 1024, 2}}, {2, {2}}, {1, {}}, {0, {}}};
    for (const Case& c : cases) {
        m_Stream.DrawLineStripVerticesXY16i(m_Device, points.data(), c.m_Points);
        const auto draws = m_Device.TakeDraws();
        std::vector<int> strips;
        for (const auto& draw : draws) strips.push_back(draw.m_VertexCount);
        EXPECT_EQ(strips, c.m_Strips) << c.m_Points << " points";
        // Only the smallest list that splits has its bytes checked; the other cases compare strip
        // lengths.
        if (c.m_Points != 1025) continue;
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].m_PrimitiveKind, halde::kPrimitiveLineStrip);
        EXPECT_EQ(draws[0].m_Stride, 8);
        // The last point of the first strip begins the second.
        const Bytes lastOfFirst(draws[0].m_Vertices.end() - 8, draws[0].m_Vertices.end());
        const Bytes firstOfSecond(draws[1].m_Vertices.begin(), draws[1].m_Vertices.begin() + 8);
        EXPECT_EQ(lastOfFirst, firstOfSecond);
        // The first strip holds points 0 to 1023, so the shared point is (1023, -1023).
        Bytes point1023;
        PutFloat(point1023, 1023.0f);
        PutFloat(point1023, -1023.0f);
        EXPECT_EQ(firstOfSecond, point1023);
    }
}

TEST_F(GRendererTarnVertexStreamTest, BitmapsAreSixVerticesWithTheColourAsRgbaBytes)
{
    std::vector<BitmapDesc> bitmaps(70);
    // The second bitmap is the one filled in because the draw starts at 1; its values at the front
    // of the first buffer show that the start is honoured.
    bitmaps[1] = {1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0x80112233};
    m_Stream.DrawBitmaps(m_Device, bitmaps.data(), 70, 1, 69);
    const auto draws = m_Device.TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    // There are 69 bitmaps of 6 vertices, 414 in all. The first chunk takes 68 whole bitmaps, 408
    // vertices or 8160 bytes at 20 bytes each, and the last bitmap goes into a second chunk.
    EXPECT_EQ(draws[0].m_VertexCount, 408);
    EXPECT_EQ(draws[1].m_VertexCount, 6);
    EXPECT_EQ(draws[0].m_Stride, 20);
    Bytes first;
    // Two triangles, each with position and texture coordinates: top left, top right, bottom
    // right, then bottom right, bottom left, top left. The colour 0x80112233 has its alpha in the
    // top byte, so it is written as 0x11, 0x22, 0x33, 0x80.
    const float corners[6][4] = {{1, 2, 0.1f, 0.2f}, {3, 2, 0.3f, 0.2f}, {3, 4, 0.3f, 0.4f},
                                 {3, 4, 0.3f, 0.4f}, {1, 4, 0.1f, 0.4f}, {1, 2, 0.1f, 0.2f}};
    for (const auto& corner : corners) {
        for (float value : corner) PutFloat(first, value);
        PutBytes(first, {0x11, 0x22, 0x33, 0x80});
    }
    EXPECT_EQ(Bytes(draws[0].m_Vertices.begin(), draws[0].m_Vertices.begin() + 120), first);

    struct Range {
        int m_Start, m_Count;
    };
    // The first range ends at 71 of 70 and the third starts before the list. The other two are
    // empty, one of them starting at the very end.
    for (const Range r : {Range{1, 70}, Range{70, 0}, Range{-1, 2}, Range{0, 0}}) {
        m_Stream.DrawBitmaps(m_Device, bitmaps.data(), 70, r.m_Start, r.m_Count);
        EXPECT_TRUE(m_Device.TakeDraws().empty()) << r.m_Start << " + " << r.m_Count;
    }
}

TEST_F(GRendererTarnVertexStreamTest, EveryChunkTakesTheNextBufferAndTheRingComesRound)
{
    const Bytes points = MakeXY16iPoints(2);
    const int start = m_Stream.GetRingIndex();
    halde::platform::VertexBufferPtr firstBuffer;
    // A strip of two points is one chunk and so uses one buffer. After as many draws as the ring
    // has buffers the index is back at its start, and the draw after the loop must get the first
    // buffer again.
    for (int i = 0; i < Stream::kRingSize; ++i) {
        m_Stream.DrawLineStripVerticesXY16i(m_Device, points.data(), 2);
        const auto draws = m_Device.TakeDraws();
        ASSERT_EQ(draws.size(), 1u);
        if (i == 0) firstBuffer = draws[0].m_VertexBuffer;
        if (i == 1) {
            EXPECT_NE(draws[0].m_VertexBuffer, firstBuffer);
        }
    }
    EXPECT_EQ(m_Stream.GetRingIndex(), start);
    m_Stream.DrawLineStripVerticesXY16i(m_Device, points.data(), 2);
    EXPECT_EQ(m_Device.TakeDraws().at(0).m_VertexBuffer, firstBuffer);
}

// Drawing without buffers has to be harmless both before creation and after release. The record is
// read once, after both attempts, so the one check covers them.
TEST(GRendererTarnVertexStreamRelease, WithoutBuffersNothingIsDrawn)
{
    tarn_test::FakeDevice device;
    Stream stream;
    const Bytes points = MakeXY16iPoints(4);
    stream.DrawLineStripVerticesXY16i(device, points.data(), 4);
    ASSERT_TRUE(stream.CreateBuffers(device));
    stream.ReleaseBuffers();
    stream.DrawLineStripVerticesXY16i(device, points.data(), 4);
    EXPECT_TRUE(device.TakeDraws().empty());
    // A device that fails to create must be reported by the return value, even though the same
    // stream was created successfully before.
    device.FailCreations(true);
    EXPECT_FALSE(stream.CreateBuffers(device));
}

} // namespace
} // namespace application
