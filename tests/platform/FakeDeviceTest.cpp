// The recording fake device that drawing tests of later subsystems use.
#include "tarn_test/FakeDevice.h"

#include <cstring>

#include <gtest/gtest.h>

#include "halde/HdStateWords.h"
#include "halde/platform/DeviceResourceHolders.h"
#include "halde/platform/NullResourceFactory.h"
#include "halde/platform/VertexFormatBuilder.h"

namespace tarn_test {
namespace {

using halde::platform::NullResourceFactoryBase;

// Each setter gets a value of its own, so a record that mixed up two states would fail one of the
// comparisons below. The setters add nothing to the call list: it is expected to hold just the
// scene begin, the draw and the scene end.
TEST(FakeDeviceTest, DrawsRecordTheStateInEffect)
{
    FakeDevice device;
    halde::platform::VertexFormatBuilder format;
    format.Add(halde::kVertexFloat2, halde::kSemanticPosition);
    auto vertexShader = device.CreateVertexShader(format.GetElements(), "vs");
    auto pixelShader = device.CreatePixelShader("ps");
    auto texture = device.CreateTexture(8, 8, 1, halde::kColourFormatARGB8, halde::kDefaultSamplerWord);
    auto target = device.CreateRenderTarget(64, 32, 1, halde::kColourFormatARGB8, halde::kDepthFormatNone);
    // Four vertices of two floats, eight bytes each, make 32 bytes, the size of the array copied
    // in below.
    auto buffer = device.CreateVertexBuffer(4 * 8);
    const float vertices[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    std::memcpy(buffer->Lock(), vertices, sizeof(vertices));
    buffer->Unlock();
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    device.BeginScene();
    device.SetRenderTarget(target.Get());
    device.SetBlendState(0x4200420);
    device.SetDepthStencilState(0x123);
    device.SetColourWriteState(15);
    // Stage 3 rather than 0, so that the null expected in slot 0 later shows that the stage index
    // is honoured.
    device.SetTexture(3, texture.Get());
    device.SetVertexShader(vertexShader.Get());
    device.SetPixelShader(pixelShader.Get());
    device.SetVertexBuffer(buffer.Get(), 8);
    // One register of four floats goes to register 5, so component 2 of that register must read
    // back as 0.75.
    device.SetPixelShaderConstants(5, colour, 1);
    // Starting at vertex 1 with three vertices uses the buffer exactly to its end (1 + 3 = 4). A
    // recorder that ignored the first vertex would be caught by the position check below.
    EXPECT_EQ(device.DrawPrimitive(halde::kPrimitiveTriangleStrip, 1, 3), halde::kDeviceResultOk);
    device.EndScene();

    EXPECT_EQ(device.TakeCalls(), (std::vector<std::string>{"BeginScene", "DrawPrimitive", "EndScene"}));
    const std::vector<FakeDraw> draws = device.TakeDraws();
    // An assertion rather than an expectation, because the next line refers to element 0.
    ASSERT_EQ(draws.size(), 1u);
    const FakeDraw& draw = draws[0];
    EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
    EXPECT_EQ(draw.m_FirstVertex, 1);
    EXPECT_EQ(draw.m_VertexCount, 3);
    EXPECT_EQ(draw.m_BlendWord, 0x4200420u);
    EXPECT_EQ(draw.m_DepthStencilWord, 0x123u);
    EXPECT_EQ(draw.m_ColourWriteWord, 15u);
    EXPECT_EQ(draw.m_Textures[3], texture);
    EXPECT_EQ(draw.m_Textures[0], nullptr);
    EXPECT_EQ(draw.m_RenderTarget, target);
    EXPECT_EQ(draw.m_Viewport.m_Width, 64) << "binding a target covers it with the viewport";
    EXPECT_EQ(draw.m_VertexShader, vertexShader);
    EXPECT_EQ(draw.m_PixelShader, pixelShader);
    EXPECT_EQ(draw.m_PixelConstants[5][2], 0.75f);
    // The record keeps the drawn range alone: three vertices of eight bytes are 24 bytes, not the
    // 32 of the whole buffer. The assertion also guards the copy of the first eight bytes.
    ASSERT_EQ(draw.m_Vertices.size(), 3u * 8u);
    float firstVertex[2];
    std::memcpy(firstVertex, draw.m_Vertices.data(), sizeof(firstVertex));
    EXPECT_EQ(firstVertex[0], 1.0f) << "the vertices from the first one drawn";
    EXPECT_TRUE(draws[0].m_Scissor == std::nullopt);
}

TEST(FakeDeviceTest, PlaceholdersBindNothingAndClearsRecordTheirTarget)
{
    FakeDevice device;
    auto target = device.CreateRenderTarget(16, 16, 1, halde::kColourFormatARGB8, halde::kDepthFormatD16);
    // The placeholder is a real object with a non-null address, yet the device must treat it as no
    // texture.
    device.SetTexture(0, NullResourceFactoryBase::GetInstance().NullTexture().Get());
    EXPECT_EQ(device.GetBoundTexture(0), nullptr);
    device.SetRenderTarget(target.Get());
    device.Clear({0xFF000000u, 1.0f, 0, halde::kClearColour});
    device.SetRenderTarget(NullResourceFactoryBase::GetInstance().NullRenderTarget().Get());
    // This second clear runs with the placeholder bound. The list of clear targets must keep the
    // order of the calls: first the real target, then null.
    device.Clear({0, 1.0f, 0, halde::kClearColour});
    EXPECT_EQ(device.GetBoundRenderTarget(), nullptr) << "the placeholder binds the frame";
    const auto targets = device.GetClearTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], target);
    EXPECT_EQ(targets[1], nullptr);
}

TEST(FakeDeviceTest, ResourcesKeepRealMemoryAndFailuresGivePlaceholders)
{
    FakeDevice device;
    // Zero levels asks for the whole chain: 8x4, 4x2, 2x1 and 1x1, which makes four.
    auto texture = device.CreateTexture(8, 4, 0, halde::kColourFormatDXT5, 0);
    EXPECT_EQ(texture->GetLevels(), 4);
    {
        // The braces end the lock's life before IsLocked is asked, so the check after them tests
        // the release in its destructor.
        halde::platform::TextureLock lock(texture);
        // DXT5 stores each 4x4 block in 16 bytes. A row of 8 texels is two blocks, hence a pitch
        // of 32.
        EXPECT_EQ(lock.GetLevelData(0).m_Pitch, 32);
        EXPECT_NE(lock.GetLevelData(3).m_Data, nullptr);
    }
    EXPECT_FALSE(texture->IsLocked());
    EXPECT_EQ(texture->CloneWithSamplerState(7)->GetSamplerWord(), 7u);
    EXPECT_TRUE(device.CreateVertexBuffer(0)->IsNull());
    EXPECT_TRUE(device.CreatePixelShader("")->IsNull());
    // The texture arguments below match those that gave a usable texture in the first test, apart
    // from the sampler word, so the placeholder is due to this switch. Creation still returns an
    // object that can be asked IsNull.
    device.FailCreations(true);
    EXPECT_TRUE(device.CreateTexture(8, 8, 1, halde::kColourFormatARGB8, 0)->IsNull());
    EXPECT_TRUE(device.CreateRenderTarget(8, 8, 1, halde::kColourFormatARGB8, 0)->IsNull());
}

TEST(FakeDeviceTest, SimulatedLossFollowsTheScript)
{
    FakeDevice device;
    // The argument is the number of checks answered with lost before a reset is offered: two here,
    // so the third check answers reset.
    device.SimulateDeviceLoss(2);
    EXPECT_EQ(device.CheckCooperativeLevel(), halde::kDeviceCheckLost);
    EXPECT_EQ(device.CheckCooperativeLevel(), halde::kDeviceCheckLost);
    EXPECT_EQ(device.CheckCooperativeLevel(), halde::kDeviceCheckReset);
    // Asking for the level did not reset anything, so this call still finds the device waiting. It
    // returns the state it found and performs the reset, which is why the next call reports usable
    // and the count stays at one.
    EXPECT_EQ(device.CheckAndReset(), halde::kDeviceCheckReset);
    EXPECT_EQ(device.CheckAndReset(), halde::kDeviceCheckUsable);
    EXPECT_EQ(device.GetResetCount(), 1);
}

} // namespace
} // namespace tarn_test
