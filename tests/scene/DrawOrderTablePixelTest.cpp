/*
 * Draws three quads with the bundled shaders on an offscreen OpenGL device and reads back the
 * pixels to check the order in which a draw order table runs them. A Lua script declares two
 * render targets and three draw methods: one fills the first target, one copies it into the
 * second, and one copies the second to the screen. The quads are added in reverse, so the picture
 * comes out right only if the table sorts them. Each quad binds its constants, texture and
 * vertices itself when the table executes it.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "SceneDrawTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneShaderParamLua.h"
#include "halde/HdStateWords.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using scene_test::ConfigState;
using scene_test::DataFolder;
using tarn_platform_test::Rgba;

// Two 64 by 64 targets, the first cleared to orange (1, 0.5, 0, 1), the
// second to black; methods that fill the first, copy it into the second and
// copy the second onto the screen, with the bundled shaders.
constexpr const char* kConfig = R"(
SceneConfig.DeclRenderTarget{
  pixel_first = SceneConfig.RTFeature{ w = 64, h = 64, cc = SceneConfig.Color(1, 0.5, 0, 1) },
  pixel_second = SceneConfig.RTFeature{ w = 64, h = 64, cc = SceneConfig.Color(0, 0, 0, 1) },
}
SceneConfig.DeclDrawMethod{
  pixel_fill_first = { rt = 'pixel_first', vdecl = 'p4t2', vsh = 'transform_pt', psh = 'solid' },
  pixel_copy_to_second = { rt = 'pixel_second', vdecl = 'p4t2', vsh = 'transform_pt', psh = 'textured' },
  pixel_copy_to_screen = { vdecl = 'p4t2', vsh = 'transform_pt', psh = 'textured' },
}
SceneConfig.projection = SceneConfig.NewShaderMatrix()
SceneConfig.blue = SceneConfig.NewShaderFloat4(0, 0, 1, 1)
SceneConfig.white = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
)";

// Opened in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives an
// empty text and no error here.
std::string ReadShader(const char* name)
{
    std::ifstream file(std::string(TARN_DATA_SHADERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The y axis points up, so a whole target is {-1, 1, 1, -1} and its left half {-1, 1, 0, -1}.
struct Rect {
    float m_Left, m_Top, m_Right, m_Bottom; // Direct3D clip space
};

// A quad drawn with the projection in vertex registers 4-7 and a colour in
// pixel register 0, optionally sampling the first surface of a named target.
class QuadDraw final : public SceneDraw {
public:
    QuadDraw(DrawMethodPtr method, Rect rect, SceneShaderParamPtr projection, SceneShaderParamPtr colour,
             std::string texture, halde::platform::VertexBufferPtr buffer)
        : SceneDraw(std::move(method)),
          m_Rect(rect),
          m_Projection(std::move(projection)),
          m_Colour(std::move(colour)),
          m_TextureName(std::move(texture)),
          m_Buffer(std::move(buffer))
    {
    }

    void Execute(halde::HdDevice& device) override
    {
        halde::platform::DeviceBase& impl = *device.GetImpl();
        m_Projection->SetVertexShaderConstant(impl, 4);
        m_Colour->SetPixelShaderConstant(impl, 0);
        // Point sampling copies texels unmixed, so the colours can be compared exactly; a linear
        // filter could blend them where two areas meet.
        constexpr std::uint32_t kPointSampling = halde::HdSamplerWord::Make(
            halde::kFilterPoint, halde::kFilterPoint, halde::kAddressClamp, halde::kAddressClamp, halde::kAddressClamp)
                                                      .m_Word;
        // The target's texture is looked up when the quad is executed, not when it is submitted.
        // The member keeps a reference to it after this method returns.
        m_Texture = m_TextureName.empty() ? nullptr
                                          : NamedRTFactory::GetInstance().GetTexture(m_TextureName, kPointSampling);
        impl.SetTexture(0, m_Texture.Get());
        // Each vertex is a position of four floats and a texture coordinate of two, 24 bytes as in
        // the layout p4t2. The order left top, right top, left bottom, right bottom lets a
        // triangle strip cover the quad, with texture coordinate (0, 0) at the left top.
        const float vertices[4][6] = {{m_Rect.m_Left, m_Rect.m_Top, 0, 1, 0, 0},
                                      {m_Rect.m_Right, m_Rect.m_Top, 0, 1, 1, 0},
                                      {m_Rect.m_Left, m_Rect.m_Bottom, 0, 1, 0, 1},
                                      {m_Rect.m_Right, m_Rect.m_Bottom, 0, 1, 1, 1}};
        // The three quads share one buffer, so each writes its vertices just before its own draw.
        // The buffer must hold at least 4 * 24 = 96 bytes.
        std::memcpy(m_Buffer->Lock(), vertices, sizeof vertices);
        m_Buffer->Unlock();
        impl.SetVertexBuffer(m_Buffer.Get(), sizeof vertices[0]);
        impl.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, 4);
    }

private:
    Rect m_Rect;
    SceneShaderParamPtr m_Projection;
    SceneShaderParamPtr m_Colour;
    std::string m_TextureName;
    halde::platform::TexturePtr m_Texture;
    halde::platform::VertexBufferPtr m_Buffer;
};

TEST(DrawOrderTablePixelTest, DrawsThroughTwoNamedTargetsIntoTheBackBuffer)
{
    std::unique_ptr<halde::platform::DeviceImpl> made = tarn_platform_test::MakeOffscreenDevice();
    ASSERT_NE(made, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
    halde::platform::DeviceImpl& impl = *made;
    // The framed window's style is applied at the first pass, with a reset.
    impl.ApplyDisplayChange();
    impl.CheckAndReset();
    // Ownership moves to the device but the object stays where it is, so impl remains valid for as
    // long as the device lives.
    halde::HdDevice device(std::move(made));

    DataFolder data({{"shader/transform_pt.vso", ReadShader("transform_pt.vso")},
                     {"shader/solid.pso", ReadShader("solid.pso")},
                     {"shader/textured.pso", ReadShader("textured.pso")}});
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    methods.SetDevice(&device);
    targets.SetDevice(&device);
    {
        // The enclosing block releases the Lua state, the targets, the vertex buffer and the table
        // with its quads before the factories lose their device.
        ConfigState config;
        ASSERT_EQ(config.Run(kConfig), "");
        // The methods can only be made once their shader files have been read, so the loads must
        // finish before the first GetOrCreate.
        scene_test::SettleLoads();
        ASSERT_TRUE(methods.IsReady());

        // What a scene's render-target list keeps alive.
        const NamedRenderTargetPtr first = targets.GetRenderTarget(targets.FindIndex("pixel_first"));
        const NamedRenderTargetPtr second = targets.GetRenderTarget(targets.FindIndex("pixel_second"));
        ASSERT_TRUE(first && second);
        // The name must be one that kConfig declares, because the declaration is dereferenced
        // here. A method whose shaders cannot be made comes back null and fails the test under its
        // name.
        const auto method = [&](const char* name) {
            DrawMethodPtr found = methods.GetOrCreate(name, *methods.FindDeclaration(name));
            EXPECT_TRUE(found) << name << ": its shaders do not compile";
            return found;
        };
        SceneShaderParamPtr projection = FindShaderParam(config.L(), "projection");
        SceneShaderParamPtr blue = FindShaderParam(config.L(), "blue");
        SceneShaderParamPtr white = FindShaderParam(config.L(), "white");
        ASSERT_TRUE(projection && blue && white);
        const halde::platform::VertexBufferPtr buffer = impl.CreateDynamicVertexBuffer(4 * 6 * sizeof(float));

        // Submitted in the reverse of the order they must run: the layers
        // put them right.
        DrawOrderTable table;
        table.Add(halde::MakeRefCounted<QuadDraw>(method("pixel_copy_to_screen"), Rect{-1, 1, 1, -1}, projection,
                                                  white, "pixel_second", buffer),
                  0, false);
        // Covers only the right half, so the second target's black clear stays visible on the
        // left.
        table.Add(halde::MakeRefCounted<QuadDraw>(method("pixel_copy_to_second"), Rect{0, 1, 1, -1}, projection,
                                                  white, "pixel_first", buffer),
                  0, false);
        // Covers only the left half, so the right half keeps the orange clear and both colours
        // travel through the copies.
        table.Add(halde::MakeRefCounted<QuadDraw>(method("pixel_fill_first"), Rect{-1, 1, 0, -1}, projection, blue,
                                                  "", buffer),
                  0, false);

        impl.BeginScene();
        table.DrawAll(&device);
        impl.EndScene();
        int width = 0;
        int height = 0;
        const std::vector<std::uint8_t> pixels = impl.ReadBackBufferPixels(width, height);
        ASSERT_EQ(width, 1280);
        ASSERT_EQ(height, 720);
        const auto at = [&](int x, int y) {
            // Pixels take four bytes each and rows follow one another without gaps, so (320, 10)
            // starts at (10 * 1280 + 320) * 4 = 52480.
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            return Rgba{p[0], p[1], p[2], p[3]};
        };
        const Rgba black{0, 0, 0, 255};
        const Rgba blue8{0, 0, 255, 255};
        // The clear word 0xFF007FFF is bytes red 255, green 127, blue 0.
        const Rgba orange{255, 127, 0, 255};
        // The first target is blue on its left and orange on its right. Squeezed into the right
        // half of the second and stretched over 1280 columns, blue covers 640 to 959 and orange
        // 960 to 1279, with black to the left of 640. The samples at 320, 800 and 1120 lie in the
        // middle of these areas, away from their edges.
        for (int y : {10, 360, 710}) {
            EXPECT_EQ(at(320, y), black) << "the second target's own clear, left half; y " << y;
            EXPECT_EQ(at(800, y), blue8) << "the first target's fill, copied twice; y " << y;
            EXPECT_EQ(at(1120, y), orange) << "the first target's clear, copied twice; y " << y;
        }
    }
    // The factories live on after the test while the device is destroyed when it returns, so they
    // must not keep its address.
    methods.SetDevice(nullptr);
    targets.SetDevice(nullptr);
}

} // namespace
} // namespace application
