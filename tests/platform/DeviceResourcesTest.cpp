// Textures, render targets, vertex buffers, shaders and placeholders of the
// OpenGL device, checked through locked memory and drawn pixels.
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "halde/HdStateWords.h"
#include "halde/platform/AuxDepthSurface.h"
#include "halde/platform/DeviceResourceHolders.h"
#include "halde/platform/NullResourceFactory.h"
#include "halde/platform/RenderTargetImpl.h"
#include "halde/platform/TextureImpl.h"
#include "halde/platform/VertexBufferImpl.h"
#include "tarn_test/CapturingLog.h"

namespace halde::platform {
namespace {

using tarn_platform_test::ExpectedGlErrors;
using tarn_platform_test::MakeOffscreenDevice;
using tarn_platform_test::ReadTargetPixel;
using tarn_platform_test::Rgba;
using tarn_platform_test::TestDrawer;

// Point sampling, clamped: each texel shows as it is.
constexpr std::uint32_t kPointSampler = 0x22200;

// Gives each test a new device, so state set by one test cannot reach the next. Members are
// destroyed in reverse order, which releases the canvas and the drawer before the device they came
// from.
class DeviceResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Device = MakeOffscreenDevice();
        ASSERT_NE(m_Device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
        m_Drawer = std::make_unique<TestDrawer>(*m_Device);
        m_Device->BeginScene();
    }
    // Runs after the test body's own textures and targets have been released, so OpenGL errors
    // from those releases count as well.
    void TearDown() override { tarn_platform_test::ExpectNoGlErrors(); }

    // Draws the texture over a fresh 4x4 target and reads texel (x, y) back.
    Rgba Show(TextureBase& texture, int x = 0, int y = 0)
    {
        // Made at the first Show and kept for the rest of the test. Textures of other sizes are
        // stretched over its 4x4 pixels, so x and y are canvas positions, not texels: with a 2x2
        // texture, pixel (3, 3) shows texel (1, 1).
        if (!m_Canvas) m_Canvas = m_Device->CreateRenderTarget(4, 4, 1, kColourFormatARGB8, kDepthFormatNone);
        // The canvas stays bound afterwards, so a test that goes on drawing to its own target must
        // bind it again. Binding it first also detaches a target whose texture is about to be
        // sampled; OpenGL leaves sampling from the bound target undefined.
        m_Device->SetRenderTarget(m_Canvas.Get());
        m_Device->Clear({0xFF000000u, 1.0f, 0, kClearColour});
        m_Drawer->DrawTexturedQuad(texture);
        return ReadTargetPixel(*m_Device, x, y);
    }

    std::unique_ptr<DeviceImpl> m_Device;
    std::unique_ptr<TestDrawer> m_Drawer;
    RenderTargetPtr m_Canvas;
};

// --- Texture formats -------------------------------------------------------------

struct FormatCase {
    const char* m_Name;
    int m_Format;
    int m_Pitch;                      // of a 4-texel-wide level
    std::vector<std::uint8_t> m_Texel; // bytes of texel (0, 0), or of the 4x4 block
    // The expected pixel after the shader has read the texel, in red, green, blue, alpha order
    // whatever the memory order is.
    Rgba m_Shown;
    bool m_FillBlock;                 // the bytes are one block for the whole level
};

// Four texels of 4 bytes give a pitch of 16, and four of 1 byte give 4. For the compressed formats
// the pitch is that of a row of blocks: one block, 8 bytes for DXT1 and 16 for DXT3 and DXT5. The
// block colours are little-endian 565 words, so 0x00, 0xF8 is 0xF800, full red. In the signed case
// 64/127 of 255 is 128.5, shown as 129.
const FormatCase kFormatCases[] = {
    {"A8R8G8B8 is B, G, R, A in memory", kColourFormatARGB8, 16, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}, false},
    {"A8B8G8R8 is R, G, B, A in memory", kColourFormatABGR8, 16, {0x10, 0x20, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}, false},
    // Signed U, V, W, Q: 127 is 1.0, -128 is -1.0 (the target clamps it to 0), 64 is 64/127.
    {"Q8W8V8U8 is U, V, W, Q signed", kColourFormatQ8W8V8U8, 16, {0x7F, 0x80, 0x00, 0x40}, {255, 0, 0, 129}, false},
    {"L8 shows as grey", kColourFormatL8, 4, {0x60}, {0x60, 0x60, 0x60, 0xFF}, false},
    {"A8 shows as black with alpha", kColourFormatA8, 4, {0x70}, {0, 0, 0, 0x70}, false},
    // Colour 0 red (565), colour 1 blue, every index 0.
    {"DXT1 block", kColourFormatDXT1, 8, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0, 255}, true},
    // Explicit 4-bit alpha 8 (136), then the colour block.
    {"DXT3 block", kColourFormatDXT3, 16,
     {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0, 136}, true},
    // Alpha 0 = 0x80, alpha 1 = 0x40, every index 0.
    {"DXT5 block", kColourFormatDXT5, 16,
     {0x80, 0x40, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0, 0x80}, true},
};

// Writes raw bytes through a lock and reads the drawn pixel back, so a wrong channel order,
// swizzle or pitch shows up as a wrong colour for the named format.
TEST_F(DeviceResourcesTest, EveryFormatKeepsItsDirect3DByteLayout)
{
    for (const FormatCase& entry : kFormatCases) {
        TexturePtr texture = m_Device->CreateTexture(4, 4, 1, entry.m_Format, kPointSampler);
        ASSERT_FALSE(texture->IsNull()) << entry.m_Name;
        EXPECT_EQ(texture->GetFormat(), entry.m_Format);
        {
            // The scope ends the lock before Show, so the texture is drawn unlocked with the new
            // bytes.
            TextureLock lock(texture);
            const TextureLevelData level = lock.GetLevelData(0);
            ASSERT_NE(level.m_Data, nullptr) << entry.m_Name;
            EXPECT_EQ(level.m_Pitch, entry.m_Pitch) << entry.m_Name;
            // Fills one texel, or one block for compressed formats. The other texels of an
            // uncompressed level are left unset, which is why the check below looks at (0, 0)
            // alone.
            std::memcpy(level.m_Data, entry.m_Texel.data(), entry.m_Texel.size());
        }
        // Texel (0, 0) is the top-left one: row 0 of the memory.
        EXPECT_EQ(Show(*texture, 0, 0), entry.m_Shown) << entry.m_Name;
    }
}

TEST_F(DeviceResourcesTest, RowsOfLockedMemoryRunFromTheTop)
{
    TexturePtr texture = m_Device->CreateTexture(4, 4, 1, kColourFormatABGR8, kPointSampler);
    {
        TextureLock lock(texture);
        auto* bytes = static_cast<std::uint8_t*>(lock.GetLevelData(0).m_Data);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                // A row is 4 texels of 4 bytes, hence 16 bytes. Red encodes the row and green the
                // column, so a vertical flip, a mirror or a swap of axes each gives different
                // colours: the texel at x = 2, y = 3 must show red 180 and green 120.
                std::uint8_t* texel = bytes + row * 16 + column * 4;
                texel[0] = static_cast<std::uint8_t>(row * 60);
                texel[1] = static_cast<std::uint8_t>(column * 60);
                texel[2] = 0;
                texel[3] = 255;
            }
        }
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Show(*texture, x, y), (Rgba{static_cast<std::uint8_t>(y * 60), static_cast<std::uint8_t>(x * 60), 0, 255}));
        }
    }
}

TEST_F(DeviceResourcesTest, LocksAreCountedAndLevelsKeepTheirContents)
{
    // The chain of an 8x4 texture is 8x4, 4x2, 2x1 and 1x1, so level 3 is one texel of 4 bytes and
    // level 4 is past the end.
    TexturePtr texture = m_Device->CreateTexture(8, 4, 0, kColourFormatARGB8, kPointSampler);
    EXPECT_EQ(texture->GetLevels(), 4) << "level count 0 makes the whole chain";
    EXPECT_EQ(texture->GetLevelData(0).m_Data, nullptr) << "not locked";
    ASSERT_TRUE(texture->Lock());
    ASSERT_TRUE(texture->Lock());
    EXPECT_EQ(texture->GetLevelData(3).m_Pitch, 4);
    EXPECT_EQ(texture->GetLevelData(4).m_Data, nullptr);
    std::memset(texture->GetLevelData(0).m_Data, 0xAB, 8 * 4 * 4);
    // The first unlock only lowers the count; the memory stays locked until the second.
    texture->Unlock();
    EXPECT_TRUE(texture->IsLocked()) << "locked twice needs two unlocks";
    texture->Unlock();
    EXPECT_FALSE(texture->IsLocked());
    ASSERT_TRUE(texture->Lock());
    // A byte inside the filled 128 bytes of level 0, read under a new lock: the contents must
    // outlast the unlock instead of coming back undefined.
    EXPECT_EQ(static_cast<std::uint8_t*>(texture->GetLevelData(0).m_Data)[5], 0xAB);
    texture->Unlock();
}

TEST_F(DeviceResourcesTest, AClonedTextureSharesTheImageWithItsOwnSamplerWord)
{
    TexturePtr texture = m_Device->CreateTexture(4, 4, 1, kColourFormatARGB8, kPointSampler);
    // Cloned before the write below, so the bytes can reach the clone only through a shared image
    // and not through a copy made at cloning.
    TexturePtr clone = m_Device->CloneTexture(*texture, kDefaultSamplerWord);
    EXPECT_EQ(clone->GetSamplerWord(), kDefaultSamplerWord);
    EXPECT_EQ(texture->GetSamplerWord(), kPointSampler);
    {
        TextureLock lock(texture);
        // The same value in each byte makes the result independent of channel order and of the
        // filtering that the clone's different sampler word selects. 64 bytes are the 4x4 texels
        // of 4 bytes.
        std::memset(lock.GetLevelData(0).m_Data, 0x7F, 64);
    }
    EXPECT_EQ(Show(*clone), (Rgba{0x7F, 0x7F, 0x7F, 0x7F}));
}

TEST_F(DeviceResourcesTest, ATextureFilledOnAnotherThreadShowsAtItsNextBind)
{
    TexturePtr texture = m_Device->CreateDynamicTexture(4, 4, kColourFormatABGR8, kPointSampler, true);
    // An OpenGL context is current on one thread at a time, and this thread makes none current.
    // Lock and unlock here must therefore manage without OpenGL calls, leaving the upload to the
    // bind in Show on the test's thread.
    std::thread filler([&] {
        TextureLock lock(texture);
        std::memset(lock.GetLevelData(0).m_Data, 0x33, 64);
    });
    // The join orders the writes before the draw; nothing else in the test synchronises the two
    // threads.
    filler.join();
    EXPECT_EQ(Show(*texture), (Rgba{0x33, 0x33, 0x33, 0x33}));
}

// --- Render targets ----------------------------------------------------------------

TEST_F(DeviceResourcesTest, ARenderTargetDrawnThenSampledKeepsItsTopAtTheTop)
{
    // OpenGL counts window rows from the bottom while the device counts them from the top. The
    // test checks both ways out of a target, reading pixels directly and sampling its texture,
    // since a flip may be right in one and wrong in the other.
    RenderTargetPtr target = m_Device->CreateRenderTarget(16, 16, 1, kColourFormatARGB8, kDepthFormatNone);
    m_Device->SetRenderTarget(target.Get());
    // A new target starts transparent black.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 3, 3), (Rgba{0, 0, 0, 0}));
    // In clip space y runs from 1 at the top to -1 at the bottom, so this quad covers rows 0 to 7
    // and the next one rows 8 to 15.
    m_Drawer->DrawQuadInColour({1, 0, 0, 1}, -1.0f, 1.0f, 1.0f, 0.0f);  // top half
    m_Drawer->DrawQuadInColour({0, 0, 1, 1}, -1.0f, 0.0f, 1.0f, -1.0f); // bottom half
    EXPECT_EQ(ReadTargetPixel(*m_Device, 8, 2), (Rgba{255, 0, 0, 255})) << "row 0 is the top";
    EXPECT_EQ(ReadTargetPixel(*m_Device, 8, 13), (Rgba{0, 0, 255, 255}));

    TexturePtr texture = target->GetTexture(0, kPointSampler);
    ASSERT_FALSE(texture->IsNull());
    EXPECT_EQ(texture->GetWidth(), 16);
    // Each canvas pixel spans 4 target pixels, so canvas row 0 samples target row 2, in the red
    // half, and canvas row 3 samples row 14, in the blue half.
    EXPECT_EQ(Show(*texture, 1, 0), (Rgba{255, 0, 0, 255})) << "sampled with v = 0 at the top";
    EXPECT_EQ(Show(*texture, 1, 3), (Rgba{0, 0, 255, 255}));
}

TEST_F(DeviceResourcesTest, SurfacesOfASetAreDrawnTogether)
{
    // The source declares neither o_Colour nor o_Colour1, so it compiles only if CreatePixelShader
    // supplies the declarations. The check for a placeholder below therefore covers that as well.
    const char* const kTwoOutputs = R"(#version 330 core
void main()
{
    o_Colour = vec4(1.0, 0.0, 0.0, 1.0);
    o_Colour1 = vec4(0.0, 1.0, 0.0, 1.0);
}
)";
    RenderTargetPtr target = m_Device->CreateRenderTarget(8, 8, 2, kColourFormatARGB8, kDepthFormatD24S8);
    ASSERT_EQ(target->GetSurfaceCount(), 2);
    ShaderPtr shader = m_Device->CreatePixelShader(kTwoOutputs);
    ASSERT_FALSE(shader->IsNull());
    m_Device->SetRenderTarget(target.Get());
    m_Device->SetPixelShader(shader.Get());
    // One draw must write both surfaces. The different colours tell apart a second surface left
    // undrawn from one that received the first output.
    m_Drawer->DrawQuad(-1.0f, 1.0f, 1.0f, -1.0f);
    EXPECT_EQ(Show(*target->GetTexture(0, kPointSampler)), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Show(*target->GetTexture(1, kPointSampler)), (Rgba{0, 255, 0, 255}));
    // Index 2 is past the two surfaces and must give a placeholder, which can still be
    // dereferenced, rather than a null pointer.
    EXPECT_TRUE(target->GetTexture(2, kPointSampler)->IsNull());
}

// One-channel targets keep the channel Direct3D gives them: an A8 target
// holds alpha (clears, draws, blending with the alpha factors and the alpha
// write mask reach it) and samples as black with that alpha; an L8 target
// holds the red value and samples as grey.
TEST_F(DeviceResourcesTest, AlphaAndLuminanceTargetsKeepTheirOneChannel)
{
    // Each case draws into a fresh target that is already bound, then checks the result twice: as
    // sampled by a shader and as the raw byte in locked memory.
    struct Case {
        const char* m_Name;
        int m_Format;
        // Takes the device and drawer as arguments, so the lambdas need no captures. A case that
        // changes blend or write state must put the default back, because Show and the later cases
        // draw with the same device.
        std::function<void(DeviceImpl&, TestDrawer&)> m_Draw;
        Rgba m_Shown;
        std::uint8_t m_Locked; // the byte locked memory holds
    };
    // Clear colours are bytes red, green, blue, alpha from the lowest address.
    const Case cases[] = {
        {"A8 cleared takes the colour's alpha", kColourFormatA8,
         [](DeviceImpl& device, TestDrawer&) { device.Clear({0x402080FFu, 1.0f, 0, kClearColour}); },
         {0, 0, 0, 0x40}, 0x40},
        {"A8 drawn takes the drawn alpha", kColourFormatA8,
         [](DeviceImpl&, TestDrawer& drawer) { drawer.DrawQuadInColour({1.0f, 0.5f, 0.25f, 0.25f}); },
         {0, 0, 0, 64}, 64},
        {"A8 blends with the alpha factors", kColourFormatA8,
         [](DeviceImpl& device, TestDrawer& drawer) {
             // Leaves alpha 0x80 in the target. The draw adds 0.25, or 64, with both alpha factors
             // at one: 128 + 64 = 192, which is 0xC0. The colour factors are both zero, so
             // applying them to the stored channel would give 0 instead.
             device.Clear({0x80FFFFFFu, 1.0f, 0, kClearColour});
             device.SetBlendState(
                 HdBlendWord::Make(kBlendZero, kBlendZero, kBlendOpAdd, kBlendOne, kBlendOne, kBlendOpAdd).m_Word);
             drawer.DrawQuadInColour({1.0f, 1.0f, 1.0f, 0.25f});
             device.SetBlendState(kDefaultBlendWord);
         },
         {0, 0, 0, 0xC0}, 0xC0},
        {"A8 keeps its alpha while alpha writes are off", kColourFormatA8,
         [](DeviceImpl& device, TestDrawer& drawer) {
             // The draw below has alpha 1.0 and writes red, green and blue but not alpha, so the
             // stored 0x40 must survive. If the red mask governed the one channel, the byte would
             // become 0xFF.
             device.Clear({0x40FFFFFFu, 1.0f, 0, kClearColour});
             device.SetColourWriteState(kWriteRed | kWriteGreen | kWriteBlue | kWriteDepth);
             drawer.DrawQuadInColour({1.0f, 1.0f, 1.0f, 1.0f});
             device.SetColourWriteState(kDefaultColourWriteWord);
         },
         {0, 0, 0, 0x40}, 0x40},
        {"L8 cleared takes the colour's red", kColourFormatL8,
         [](DeviceImpl& device, TestDrawer&) { device.Clear({0x40302060u, 1.0f, 0, kClearColour}); },
         {0x60, 0x60, 0x60, 0xFF}, 0x60},
        {"L8 drawn takes the drawn red", kColourFormatL8,
         [](DeviceImpl&, TestDrawer& drawer) { drawer.DrawQuadInColour({0.6f, 0.25f, 0.125f, 0.25f}); },
         {153, 153, 153, 0xFF}, 153},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.m_Name);
        RenderTargetPtr target = m_Device->CreateRenderTarget(4, 4, 1, entry.m_Format, kDepthFormatNone);
        ASSERT_FALSE(target->IsNull());
        m_Device->SetRenderTarget(target.Get());
        // The channels of the drawn colours differ, so taking the wrong one is visible. For the L8
        // draw, red 0.6 gives 153, whereas green or alpha at 0.25 would give 64.
        entry.m_Draw(*m_Device, *m_Drawer);
        TexturePtr texture = target->GetTexture(0, kPointSampler);
        EXPECT_EQ(texture->GetFormat(), entry.m_Format);
        EXPECT_EQ(Show(*texture, 2, 1), entry.m_Shown);
        // The target was filled by drawing and not through a lock, so locking its texture must
        // bring the drawn pixels into memory.
        TextureLock lock(texture);
        ASSERT_TRUE(lock.IsLocked());
        const TextureLevelData level = lock.GetLevelData(0);
        EXPECT_EQ(level.m_Pitch, 4) << "one byte a texel";
        // Byte 6 is row 1 times pitch 4 plus column 2, the same texel that Show read at (2, 1).
        EXPECT_EQ(static_cast<const std::uint8_t*>(level.m_Data)[6], entry.m_Locked);
    }
}

// Sharing is keyed by size and depth format together: the third target has the same size but D16,
// so it must get a surface of its own.
TEST_F(DeviceResourcesTest, TargetsOfOneSizeAndDepthFormatShareTheirDepthSurface)
{
    RenderTargetPtr first = m_Device->CreateRenderTarget(640, 360, 1, kColourFormatARGB8, kDepthFormatD24S8);
    RenderTargetPtr second = m_Device->CreateRenderTarget(640, 360, 1, kColourFormatARGB8, kDepthFormatD24S8);
    RenderTargetPtr other = m_Device->CreateRenderTarget(640, 360, 1, kColourFormatARGB8, kDepthFormatD16);
    auto* firstImpl = static_cast<RenderTargetImpl*>(first.Get());
    auto* secondImpl = static_cast<RenderTargetImpl*>(second.Get());
    auto* otherImpl = static_cast<RenderTargetImpl*>(other.Get());
    EXPECT_EQ(firstImpl->GetDepthSurface().Get(), secondImpl->GetDepthSurface().Get());
    EXPECT_NE(firstImpl->GetDepthSurface().Get(), otherImpl->GetDepthSurface().Get());
    // A plain pointer, kept for address comparison. A counted one would keep the surface alive and
    // defeat the last check.
    AuxDepthSurface* shared = firstImpl->GetDepthSurface().Get();

    // The second target still holds the surface, so it must remain in the map and usable.
    first = nullptr;
    EXPECT_EQ(AuxDepthSurface::Find(640, 360, kDepthFormatD24S8).Get(), shared) << "still in the map";
    EXPECT_TRUE(second->HasDepth());
    second = nullptr;
    // The D16 target of the same size is still alive here, and its surface must not be returned
    // for a D24S8 request.
    EXPECT_EQ(AuxDepthSurface::Find(640, 360, kDepthFormatD24S8), nullptr) << "left the map with its last target";
}

// Walks through the frame, a target without depth, one with depth but no stencil, and one with
// both. The device must return the bound target in the middle two cases and null otherwise.
TEST_F(DeviceResourcesTest, OnlyTargetsWithoutAStencilPlaneAreNamedAsSuch)
{
    struct Case {
        const char* m_Name;
        int m_DepthFormat; // -1: the frame target
        bool m_Named;
    };
    const Case cases[] = {
        {"the frame", -1, false},
        {"no depth surface", kDepthFormatNone, true},
        {"D16", kDepthFormatD16, true},
        {"D24S8", kDepthFormatD24S8, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.m_Name);
        RenderTargetPtr target;
        // The value -1 leaves the pointer null, and binding null selects the frame. It has to
        // differ from kDepthFormatNone, which asks for a real target without a depth surface.
        if (entry.m_DepthFormat >= 0) {
            target = m_Device->CreateRenderTarget(8, 8, 1, kColourFormatARGB8, entry.m_DepthFormat);
            ASSERT_FALSE(target->IsNull());
        }
        m_Device->SetRenderTarget(target.Get());
        EXPECT_EQ(m_Device->GetRenderTargetWithoutStencil(), entry.m_Named ? target.Get() : nullptr);
    }
}

// Callers use the result of a creation without a null check, so a failure has to return an object
// whose IsNull is true. The calls below dereference each result directly and would crash on a null
// pointer.
TEST_F(DeviceResourcesTest, FailedCreationsGivePlaceholdersNeverNull)
{
    struct Case {
        const char* m_Name;
        bool m_IsNull;
    };
    // The creations run while this array is built, in order, and each result is released once its
    // flag has been stored. The loop afterwards just reports the flags by name.
    const Case cases[] = {
        {"vertex buffer of size 0", m_Device->CreateVertexBuffer(0)->IsNull()},
        {"dynamic vertex buffer of size 0", m_Device->CreateDynamicVertexBuffer(0)->IsNull()},
        {"texture of width 0", m_Device->CreateTexture(0, 4, 1, kColourFormatARGB8, kDefaultSamplerWord)->IsNull()},
        {"texture of format 0", m_Device->CreateTexture(4, 4, 1, kColourFormatNone, kDefaultSamplerWord)->IsNull()},
        {"texture larger than OpenGL allows",
         m_Device->CreateTexture(1 << 20, 4, 1, kColourFormatARGB8, kDefaultSamplerWord)->IsNull()},
        {"dynamic texture of format 9", m_Device->CreateDynamicTexture(4, 4, 9, kDefaultSamplerWord, false)->IsNull()},
        {"render target of 5 surfaces", m_Device->CreateRenderTarget(4, 4, 5, kColourFormatARGB8, 0)->IsNull()},
        {"render target of a compressed format",
         m_Device->CreateRenderTarget(4, 4, 1, kColourFormatDXT1, 0)->IsNull()},
        {"render target of depth format 3", m_Device->CreateRenderTarget(4, 4, 1, kColourFormatARGB8, 3)->IsNull()},
        {"vertex shader that does not compile",
         m_Device->CreateVertexShader({}, "#version 330 core\nvoid main() { nonsense; }\n")->IsNull()},
        {"pixel shader that does not compile", m_Device->CreatePixelShader("not glsl")->IsNull()},
        {"image that is no image", m_Device->CreateTextureFromMemory("hello", 5, kDefaultSamplerWord)->IsNull()},
        {"no image at all", m_Device->CreateTextureFromMemory(nullptr, 0, kDefaultSamplerWord)->IsNull()},
    };
    for (const Case& entry : cases) EXPECT_TRUE(entry.m_IsNull) << entry.m_Name;
    // The counterpart to the failures above: a valid size must give a real buffer, so a device
    // that returned placeholders for everything would not pass.
    EXPECT_FALSE(m_Device->CreateVertexBuffer(48)->IsNull());
    EXPECT_EQ(m_Device->CreateVertexBuffer(48)->GetSize(), 48);
}

// Placeholders have to accept the ordinary calls without a special case in the caller: locks give
// null memory, a clone is the same object, and asking a missing target for its texture gives
// another placeholder.
TEST_F(DeviceResourcesTest, PlaceholdersBindNothingAndAMissingTargetDrawsToTheFrame)
{
    NullResourceFactoryBase& placeholders = NullResourceFactoryBase::GetInstance();
    TexturePtr nullTexture = placeholders.NullTexture();
    EXPECT_EQ(nullTexture->GetSamplerWord(), kDefaultSamplerWord);
    EXPECT_EQ(nullTexture->GetLevelData(0).m_Data, nullptr);
    EXPECT_EQ(nullTexture->CloneWithSamplerState(0).Get(), nullTexture.Get());
    EXPECT_EQ(placeholders.NullVertexBuffer()->Lock(), nullptr);
    EXPECT_TRUE(placeholders.NullRenderTarget()->GetTexture(0, 0)->IsNull());

    // An empty stage samples as opaque black.
    EXPECT_EQ(Show(*nullTexture), (Rgba{0, 0, 0, 255}));
    // The placeholder target binds the frame.
    m_Device->SetRenderTarget(placeholders.NullRenderTarget().Get());
    m_Device->Clear({0xFF00FF00u, 1.0f, 0, kClearColour});
    // Binds the frame explicitly before reading. The pixel (1000, 700) lies far outside the 4x4
    // canvas that Show used, so green there shows that the clear went to the frame.
    m_Device->SetRenderTarget(nullptr);
    EXPECT_EQ(ReadTargetPixel(*m_Device, 1000, 700), (Rgba{0, 255, 0, 255}));

    TextureHolder holder;
    EXPECT_TRUE(holder->IsNull());
    // Setting null must put the placeholder back, so that the arrow operator on the next line
    // still has an object to call.
    holder.Set(nullptr);
    EXPECT_TRUE(holder->IsNull());
    ShaderHolder shaderHolder;
    EXPECT_TRUE(shaderHolder->IsNull());
}

TEST_F(DeviceResourcesTest, DrawsThatWouldReadPastTheBufferAreRefused)
{
    m_Device->SetRenderTarget(nullptr);
    // Draws once through the helper so that the buffer, shaders and vertex layout are in place.
    // The direct DrawPrimitive calls below can then differ only in their vertex range.
    m_Drawer->DrawQuadInColour({1, 1, 1, 1});
    // The test buffer holds 64 vertices.
    EXPECT_EQ(m_Device->DrawPrimitive(kPrimitiveTriangleList, 62, 3), kDeviceResultInvalidCall);
    // A start of -1 must be refused even though -1 + 3 is within 64. The earlier call needs 62 + 3
    // = 65 vertices and is refused; the next needs 61 + 3 = 64, which fits exactly.
    EXPECT_EQ(m_Device->DrawPrimitive(kPrimitiveTriangleList, -1, 3), kDeviceResultInvalidCall);
    EXPECT_EQ(m_Device->DrawPrimitive(kPrimitiveTriangleList, 61, 3), kDeviceResultOk);
    EXPECT_EQ(m_Device->DrawPrimitive(kPrimitiveTriangleList, 0, 2), kDeviceResultOk) << "no whole primitive";

    // OpenGL reads a stride of 0 as tightly packed vertices.
    m_Device->SetVertexBuffer(m_Drawer->GetBuffer(), 0);
    EXPECT_EQ(m_Device->DrawPrimitive(kPrimitiveTriangleList, 0, 3), kDeviceResultInvalidCall);
}

// --- Images in memory ------------------------------------------------------------------

std::vector<std::uint8_t> EncodePng(int width, int height, png_uint_32 format, const std::vector<std::uint8_t>& pixels)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    // The simplified libpng interface requires a zeroed structure with the version set; it rejects
    // the image otherwise.
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // With a null buffer libpng just computes the size needed. The row stride of 0 means tightly
    // packed rows, so the pixels must hold width times height times the channel count of the
    // format.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    // The second call stores the number of bytes really written in size, so the vector is cut to
    // that length before it is returned.
    bytes.resize(size);
    return bytes;
}

// Makes a JPEG of a single colour. A flat image at quality 100 loses little, so callers can
// compare the decoded colour within a small tolerance.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler has to be set before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the output itself and grows it as needed. The caller
    // owns the memory afterwards and releases it with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set first; the quality
    // comes after because this call would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The same row is handed
    // over for each line because the image has one colour.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Copied after jpeg_finish_compress, since the buffer pointer and size are not final until the
    // compressor has flushed its output.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Copies level 0 while it is locked. Pitch times height is the right length for uncompressed
// formats only; a compressed level has one row of blocks for every four texel rows. The texture
// must be lockable, as the data pointer is not checked.
std::vector<std::uint8_t> LockedBytes(TextureBase& texture)
{
    TextureLock lock{TexturePtr(&texture)};
    const TextureLevelData level = lock.GetLevelData(0);
    const auto* data = static_cast<const std::uint8_t*>(level.m_Data);
    return std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(level.m_Pitch) * texture.GetHeight());
}

TEST_F(DeviceResourcesTest, ImageFilesTakeTheirSizeAndFormatFromTheFile)
{
    // Two by two RGBA: top row red and green, bottom row blue and half-clear white.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    // Four different texels let the byte comparison catch swapped channels, swapped rows and
    // premultiplied alpha: the last texel keeps 255 in its colours beside alpha 128.
    const std::vector<std::uint8_t> withAlpha = EncodePng(2, 2, PNG_FORMAT_RGBA, rgba);
    TexturePtr texture = m_Device->CreateTextureFromMemory(withAlpha.data(), withAlpha.size(), kPointSampler);
    ASSERT_FALSE(texture->IsNull());
    EXPECT_EQ(texture->GetWidth(), 2);
    EXPECT_EQ(texture->GetHeight(), 2);
    EXPECT_EQ(texture->GetLevels(), 1);
    EXPECT_EQ(texture->GetFormat(), kColourFormatARGB8);
    EXPECT_EQ(LockedBytes(*texture),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 128}))
        << "B, G, R, A, rows from the top";
    EXPECT_EQ(Show(*texture, 0, 0), (Rgba{255, 0, 0, 255}));
    // The 2x2 image is stretched over the 4x4 canvas, so its bottom right texel appears at (3, 3).
    EXPECT_EQ(Show(*texture, 3, 3), (Rgba{255, 255, 255, 128}));

    const std::vector<std::uint8_t> opaque = EncodePng(1, 1, PNG_FORMAT_RGB, {10, 20, 30});
    TexturePtr opaqueTexture = m_Device->CreateTextureFromMemory(opaque.data(), opaque.size(), kPointSampler);
    // The missing format index does not mean a failed creation: the texture draws correctly below,
    // with alpha 255 supplied for the channel the file lacks. Code that needs to detect failure
    // has to ask IsNull, not the format.
    EXPECT_EQ(opaqueTexture->GetFormat(), kColourFormatNone) << "X8R8G8B8 has no format index";
    EXPECT_EQ(Show(*opaqueTexture), (Rgba{10, 20, 30, 255}));

    const std::vector<std::uint8_t> grey = EncodePng(1, 1, PNG_FORMAT_GRAY, {99});
    TexturePtr greyTexture = m_Device->CreateTextureFromMemory(grey.data(), grey.size(), kPointSampler);
    EXPECT_EQ(greyTexture->GetFormat(), kColourFormatL8);
    EXPECT_EQ(Show(*greyTexture), (Rgba{99, 99, 99, 255}));

    const std::vector<std::uint8_t> jpeg = EncodeJpeg(8, 8, 200, 100, 50);
    TexturePtr jpegTexture = m_Device->CreateTextureFromMemory(jpeg.data(), jpeg.size(), kPointSampler);
    ASSERT_FALSE(jpegTexture->IsNull());
    EXPECT_EQ(jpegTexture->GetWidth(), 8);
    EXPECT_EQ(jpegTexture->GetFormat(), kColourFormatNone);
    const Rgba shown = Show(*jpegTexture);
    // JPEG is lossy even at quality 100, through its colour conversion and rounding, so the
    // colours are compared within 3. Alpha does not come from the file and must be exact.
    EXPECT_NEAR(shown.r, 200, 3);
    EXPECT_NEAR(shown.g, 100, 3);
    EXPECT_NEAR(shown.b, 50, 3);
    EXPECT_EQ(shown.a, 255);
}

TEST_F(DeviceResourcesTest, DamagedImageFilesGiveThePlaceholder)
{
    const std::vector<std::uint8_t> png = EncodePng(4, 4, PNG_FORMAT_RGBA, std::vector<std::uint8_t>(64, 7));
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(16, 16, 1, 2, 3);
    // Eight bytes are the PNG signature alone, and half the size stops inside the file. The
    // closing IEND chunk takes 12 bytes, so cutting 13 also takes the last byte of the chunk
    // before it.
    for (std::size_t cut : {std::size_t{8}, png.size() / 2, png.size() - 13}) {
        EXPECT_TRUE(m_Device->CreateTextureFromMemory(png.data(), cut, kDefaultSamplerWord)->IsNull()) << cut;
    }
    // Two bytes are the start marker, 20 end with the JFIF header, and 150 stop within the
    // quantisation tables. None of the three reaches any pixel data.
    for (std::size_t cut : {std::size_t{2}, std::size_t{20}, std::size_t{150}}) {
        EXPECT_TRUE(m_Device->CreateTextureFromMemory(jpeg.data(), cut, kDefaultSamplerWord)->IsNull()) << cut;
    }
}

// --- Failures OpenGL reports ------------------------------------------------------

// Takes a texture's storage away behind the device, as a driver short of
// memory may; the device's bindings stay.
void DropTextureStorage(GLuint name)
{
    // The query and both binds act on the active texture unit, so putting the old name back leaves
    // the binding as the device set it.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    // Respecifying level 0 as 0x0 keeps the texture name valid but leaves no image behind it, so
    // later uses of the name fail where the device can observe it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

GLuint GetSurfaceName(RenderTargetBase& target)
{
    // The cast is valid for real targets of this device, not for the placeholder, so callers must
    // have a target whose creation succeeded.
    return static_cast<RenderTargetImpl&>(target).GetSurface(0)->GetName();
}

TEST_F(DeviceResourcesTest, ATargetOpenGLCannotDrawToIsRefusedAtItsBindAndTheBoundOneStays)
{
    tarn_test::CapturingLog log;
    RenderTargetPtr good = m_Device->CreateRenderTarget(4, 4, 1, kColourFormatARGB8, kDepthFormatNone);
    RenderTargetPtr broken = m_Device->CreateRenderTarget(4, 4, 1, kColourFormatARGB8, kDepthFormatNone);
    // Done before the target's first bind, so that SetRenderTarget is the place where the
    // incomplete framebuffer is found.
    DropTextureStorage(GetSurfaceName(*broken));
    m_Device->SetRenderTarget(good.Get());

    m_Device->SetRenderTarget(broken.Get());
    EXPECT_TRUE(log.Contains("SetRenderTarget refused: the 4x4 target is incomplete")) << log.GetText();
    // The good target was bound last with success, so the clear must land there. Had the refused
    // bind taken effect, green could not be read back from a target without storage.
    m_Device->Clear({0xFF00FF00u, 1.0f, 0, kClearColour});
    EXPECT_EQ(ReadTargetPixel(*m_Device, 1, 1), (Rgba{0, 255, 0, 255})) << "drawing stays on the bound target";

    // Empties the captured text so that the next check sees just what the second attempt writes,
    // not the first report.
    log.Clear();
    m_Device->SetRenderTarget(broken.Get());
    EXPECT_FALSE(log.Contains("SetRenderTarget refused")) << "reported once until a bind succeeds";
}

TEST_F(DeviceResourcesTest, ADrawOpenGLRefusesIsAFailedCallNamingTheDraw)
{
    tarn_test::CapturingLog log;
    // This test provokes an OpenGL error on purpose, whereas TearDown expects none, so the
    // expectation is in place before the first call that can fail.
    ExpectedGlErrors expected;
    RenderTargetPtr target = m_Device->CreateRenderTarget(4, 4, 1, kColourFormatARGB8, kDepthFormatNone);
    m_Device->SetRenderTarget(target.Get());
    m_Drawer->DrawQuadInColour({1.0f, 0.0f, 0.0f, 1.0f});
    // Shows that the target and the drawing state work before the storage goes, so the later
    // failure can be put down to the missing storage.
    EXPECT_EQ(m_Drawer->GetLastResult(), kDeviceResultOk);

    // The bind has already succeeded, so its completeness check cannot catch this. The draw itself
    // has to notice the OpenGL error and return it as a failed call.
    DropTextureStorage(GetSurfaceName(*target)); // after the bind
    m_Drawer->DrawQuadInColour({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(m_Drawer->GetLastResult(), kDeviceResultInvalidCall);
    EXPECT_TRUE(log.Contains("DeviceImpl: DrawPrimitive: OpenGL error GL_INVALID_FRAMEBUFFER_OPERATION"))
        << log.GetText();
}

TEST_F(DeviceResourcesTest, UploadsOpenGLRefusesAreReported)
{
    tarn_test::CapturingLog log;
    ExpectedGlErrors expected;
    TexturePtr texture = m_Device->CreateTexture(4, 4, 1, kColourFormatARGB8, kPointSampler);
    // The device still takes the texture for 4x4, while OpenGL now has a 0x0 image. An upload of
    // 4x4 texels then exceeds the image, which OpenGL reports as GL_INVALID_VALUE.
    DropTextureStorage(static_cast<TextureImpl&>(*texture).GetAuxTexture().GetName());
    {
        TextureLock lock(texture);
        // The memory is available although OpenGL's storage is gone, and the error arises when the
        // lock ends. No draw or bind follows, so the message must come from the unlock itself.
        ASSERT_NE(lock.GetLevelData(0).m_Data, nullptr);
    }
    EXPECT_TRUE(log.Contains("AuxTexture: texture upload: OpenGL error GL_INVALID_VALUE")) << log.GetText();

    VertexBufferPtr buffer = m_Device->CreateVertexBuffer(64);
    const GLuint name = static_cast<VertexBufferImpl&>(*buffer).GetAuxBuffer().GetName();
    glBindBuffer(GL_ARRAY_BUFFER, name);
    // Shrinks the store to 0 bytes under the same name. The buffer object still counts 64 bytes,
    // so the upload at Unlock runs past the end of the store and OpenGL refuses it.
    glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    ASSERT_NE(buffer->Lock(), nullptr);
    buffer->Unlock();
    EXPECT_TRUE(log.Contains("AuxVertexBuffer: vertex buffer upload: OpenGL error GL_INVALID_VALUE")) << log.GetText();
}

} // namespace
} // namespace halde::platform
