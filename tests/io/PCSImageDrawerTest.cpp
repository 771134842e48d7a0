// Drawing the images of a container on the recording fake device: what each
// quad draws, the clip-box culling, and the ring of vertex buffers.
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/io/PCSImageDrawer.h"

namespace application {
namespace {

using pcs_test::FakeRendererSetup;
using pcs_test::MakePrimitive;
using pcs_test::MakeTexture;
using pcsdata_detail::PCSImageData;
using pcsdata_detail::PCSTexResource;

// Builds small containers in memory, reads them back through the program's own reader and draws
// their images on a fake device that records each draw. A test makes its container, asks it for
// the shared drawer, usually pumps the game thread's tasks until the textures are filled, then
// calls DrawImage and inspects what TakeDraws returns. TakeDraws also empties the record, so
// calling it just before DrawImage leaves only that image's draws to count. The vertex buffers
// come from one ring shared by all drawers, so the tests compare buffers with each other or with
// the ring's earlier position.
class PCSImageDrawerTest : public ::testing::Test {
protected:
    // One L8 texture of 16 texels in 2 by 2 cells on two pages, and the
    // given images.
    static halde::HdRefCountablePtr<PCSFileData> MakeContainer(std::vector<PCSContainerWriter::Image> images)
    {
        PCSContainerWriter writer;
        writer.AddTexture(MakeTexture(PCSFormat::kPixelFormatL8, PCSFormat::kStorageZip, 4, 1, 2));
        for (auto& image : images) writer.AddImage(std::move(image));
        return pcs_test::ReadContainer(writer.Build());
    }
    // A drawer whose textures are filled.
    static halde::HdRefCountablePtr<PCSFileData::ImageDrawer> MakeFilledDrawer(PCSFileData& data)
    {
        auto drawer = data.GetImageDrawer(0);
        // The fill needs tasks that run on this thread, so waiting without pumping would not end.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(FakeRendererSetup::PumpUntil(
            [&] { return drawer->GetTexResource().GetFillState() == PCSTexResource::kFilled; }));
        return drawer;
    }
    static halde::HdMatrix4 Translation(float x, float y) { return halde::HdMatrix4::Translation(x, y, 0.0f); }

    // Outlives the containers and drawers, which are locals of the test bodies and are released
    // before the fixture is destroyed.
    FakeRendererSetup m_Setup;
};

TEST_F(PCSImageDrawerTest, EachQuadDrawsItsFourPreparedVerticesAsAStrip)
{
    // Cell codes 0 and 5 put the first quad on page 0 and the second on page 1, so the draw's
    // index i also serves as its page index in the texture check below.
    auto data = MakeContainer({{"NORMAL", {MakePrimitive(0, 0, 8, 8, 0, 0), MakePrimitive(8, 0, 8, 8, 0, 5)}}});
    ASSERT_TRUE(data);
    auto drawer = MakeFilledDrawer(*data);
    m_Setup.GetFakeDevice().TakeDraws();
    // The quads reach to x = 16, which this scaling brings to 16 / 64 = 0.25, well inside the clip
    // box, so neither is culled.
    drawer->DrawImage(m_Setup.GetDevice(), 0, halde::HdMatrix4::Scaling(1.0f / 64, 1.0f / 64, 1.0f));

    const std::vector<tarn_test::FakeDraw> draws = m_Setup.GetFakeDevice().TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    const auto& textures = drawer->GetTexResource().GetThreadedResource().m_Textures;
    const auto& vertices = data->GetImageData().GetVertices();
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        const tarn_test::FakeDraw& draw = draws[i];
        EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
        EXPECT_EQ(draw.m_FirstVertex, 0);
        EXPECT_EQ(draw.m_VertexCount, 4);
        EXPECT_EQ(draw.m_Stride, 16);
        ASSERT_EQ(draw.m_Vertices.size(), 64u);
        // The drawn vertices are the container's own, byte for byte: four of 16 bytes, untouched
        // by the matrix. Quad 1 therefore starts at vertex 4.
        EXPECT_EQ(std::memcmp(draw.m_Vertices.data(), &vertices[4 * i], 64), 0);
        // Cell code 5 with 2 by 2 cells is on page 1.
        EXPECT_EQ(draw.m_Textures[0], textures[0][i]);
    }
    EXPECT_NE(draws[0].m_VertexBuffer, draws[1].m_VertexBuffer);
}

TEST_F(PCSImageDrawerTest, QuadsWhollyOutsideTheClipBoxAreSkipped)
{
    struct Case {
        const char* m_Name;
        std::int32_t m_Width; // of a quad at the origin, 0 high unless tall
        bool m_Tall;          // 1 high instead of 1 wide
        float m_X, m_Y;       // the translation
        bool m_Drawn;
    };
    // 257 / 256 is 1.00390625, which a float holds exactly, so a quad there stands on the limit
    // itself and is still drawn. The 1.004 of the other cases lies only about 0.0001 beyond it.
    const float edge = 257.0f / 256.0f;
    const Case cases[] = {
        {"straddling x = 1", 1, false, 0.5f, 0.0f, true},
        {"all corners at x = 1.004", 0, false, 1.004f, 0.0f, false},
        {"all corners exactly at the limit", 0, false, edge, 0.0f, true},
        {"all corners beyond the right", 1, false, 1.004f, 0.0f, false},
        {"all corners beyond the left", 0, false, -1.004f, 0.0f, false},
        {"reaching in from the left", 1, false, -2.0f, 0.0f, true},
        {"all corners above", 0, false, 0.0f, 1.004f, false},
        {"all corners below", 0, false, 0.0f, -1.004f, false},
        {"straddling y = -1", 1, true, 0.0f, -0.5f, true},
        {"beyond x but not y is still skipped", 0, false, 2.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Width and height swap for a tall quad. Heights run towards negative y, so the tall quad
        // moved by -0.5 spans y = -0.5 to -1.5.
        auto data = MakeContainer({{"NORMAL", {MakePrimitive(0, 0, c.m_Tall ? 0 : c.m_Width, c.m_Tall ? c.m_Width : 0)}}});
        ASSERT_TRUE(data);
        auto drawer = MakeFilledDrawer(*data);
        m_Setup.GetFakeDevice().TakeDraws();
        drawer->DrawImage(m_Setup.GetDevice(), 0, Translation(c.m_X, c.m_Y));
        EXPECT_EQ(m_Setup.GetFakeDevice().TakeDraws().size(), c.m_Drawn ? 1u : 0u);
    }
}

TEST_F(PCSImageDrawerTest, The1025thQuadReusesTheFirstVertexBuffer)
{
    // One quad more than the ring has buffers. Under the identity matrix they cover 0 to 1 and
    // stay inside the clip box, so none is culled and each takes a buffer.
    std::vector<PCSContainerWriter::Primitive> primitives(pcsdata_detail::DynamicVArray::kBufferCount + 1,
                                                          MakePrimitive(0, 0, 1, 1));
    auto data = MakeContainer({{"NORMAL", primitives}});
    ASSERT_TRUE(data);
    auto drawer = MakeFilledDrawer(*data);
    const int next = pcsdata_detail::DynamicVArray::GetInstance().GetNextIndex();
    drawer->DrawImage(m_Setup.GetDevice(), 0, halde::HdMatrix4::Identity());

    const std::vector<tarn_test::FakeDraw> draws = m_Setup.GetFakeDevice().TakeDraws();
    ASSERT_EQ(draws.size(), 1025u);
    std::set<halde::platform::VertexBufferBase*> buffers;
    for (std::size_t i = 0; i < 1024; ++i) buffers.insert(draws[i].m_VertexBuffer.Get());
    EXPECT_EQ(buffers.size(), 1024u);
    EXPECT_EQ(draws[1024].m_VertexBuffer, draws[0].m_VertexBuffer);
    // 1025 steps around a ring of 1024 move its position by one: from 1020 to 1021, or from 1023
    // back to 0.
    EXPECT_EQ(pcsdata_detail::DynamicVArray::GetInstance().GetNextIndex(), (next + 1) % 1024);
    auto* buffer = dynamic_cast<tarn_test::FakeVertexBuffer*>(draws[0].m_VertexBuffer.Get());
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->IsDynamic());
    EXPECT_EQ(buffer->GetSize(), 64);
    // This buffer was written twice, for the first quad and for the last, and must be unlocked
    // after each.
    EXPECT_FALSE(buffer->IsLocked());
}

TEST_F(PCSImageDrawerTest, ImageIndicesOutsideTheContainerDrawNothing)
{
    auto data = MakeContainer({{"NORMAL", {MakePrimitive(0, 0, 1, 1)}}});
    ASSERT_TRUE(data);
    auto drawer = MakeFilledDrawer(*data);
    // The container holds one image, so 0 is the only valid index; 1 is the first past the end.
    for (int index : {-1, 1, 1000}) {
        drawer->DrawImage(m_Setup.GetDevice(), index, halde::HdMatrix4::Identity());
        EXPECT_TRUE(m_Setup.GetFakeDevice().TakeDraws().empty()) << index;
    }
}

TEST_F(PCSImageDrawerTest, ImagesDrawWithTheNullTextureUntilFilled)
{
    auto data = MakeContainer({{"NORMAL", {MakePrimitive(0, 0, 1, 1)}}});
    ASSERT_TRUE(data);
    auto drawer = data->GetImageDrawer(0);
    // Nothing has pumped the game thread's tasks since the drawer was made, so its fill cannot
    // have ended yet.
    ASSERT_NE(drawer->GetTexResource().GetFillState(), PCSTexResource::kFilled);
    drawer->DrawImage(m_Setup.GetDevice(), 0, halde::HdMatrix4::Identity());
    std::vector<tarn_test::FakeDraw> draws = m_Setup.GetFakeDevice().TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(draws[0].m_Textures[0]);

    ASSERT_TRUE(FakeRendererSetup::PumpUntil(
        [&] { return drawer->GetTexResource().GetFillState() == PCSTexResource::kFilled; }));
    // The same drawer picks up its textures once they are filled; it need not be requested again.
    drawer->DrawImage(m_Setup.GetDevice(), 0, halde::HdMatrix4::Identity());
    draws = m_Setup.GetFakeDevice().TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].m_Textures[0]);
}

// After shutdown (hook 8) the ring is empty and nothing is drawn.
TEST_F(PCSImageDrawerTest, NothingIsDrawnWithoutTheRing)
{
    auto data = MakeContainer({{"NORMAL", {MakePrimitive(0, 0, 1, 1)}}});
    ASSERT_TRUE(data);
    auto drawer = MakeFilledDrawer(*data);
    // The drawer is filled and its quad lies inside the clip box, so the empty ring alone accounts
    // for the missing draw.
    FakeRendererSetup::GetRenderer().CallHooks(Renderer::kHookShutdown);
    EXPECT_EQ(pcsdata_detail::DynamicVArray::GetInstance().GetBufferCount(), 0);
    drawer->DrawImage(m_Setup.GetDevice(), 0, halde::HdMatrix4::Identity());
    EXPECT_TRUE(m_Setup.GetFakeDevice().TakeDraws().empty());
}

} // namespace
} // namespace application
