// Render-target copies on the OpenGL device under SDL's offscreen driver,
// with the bundled copy shaders: a scaled copy lands centred and whole, and
// a copy keeps the source's orientation (row 0 at the top).
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "SceneDrawTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/ui/RTCopyNode.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

std::string ReadShader(const char* name)
{
    std::ifstream file(std::string(TARN_DATA_SHADERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// "blue" (cleared blue) is copied at half size into the top-right quarter of
// "orange" (cleared orange), which is copied onto the frame at full size and
// at half size. The copy method is the bundled one.
constexpr const char* kConfig = R"(
SceneConfig.DeclRenderTarget{
  orange = SceneConfig.RTFeature{ cc = SceneConfig.Color(1, 0.5, 0, 1) },
  blue = SceneConfig.RTFeature{ w = 64, h = 64, cc = SceneConfig.Color(0, 0, 1, 1) },
}
SceneConfig.DeclDrawMethod{
  copy_to_orange = { rt = 'orange', vdecl = 'p2', vsh = 'rt_copy', psh = 'rt_copy', blend_cs = 0, blend_cd = 5 },
  copy_to_frame = { vdecl = 'p2', vsh = 'rt_copy', psh = 'rt_copy', blend_cs = 0, blend_cd = 5 },
}
)";

// Clears the frame to black before the copies.
class ClearDraw final : public SceneDraw {
public:
    explicit ClearDraw(DrawMethodPtr method) : SceneDraw(std::move(method)) {}
    void Execute(halde::HdDevice& device) override
    {
        device.GetImpl()->Clear(halde::HdClearRecord{0xff000000u, 1.0f, 0, halde::kClearColour});
    }
};

// A draw that only puts its target's layer in the table, so that the target
// is cleared.
class SelectDraw final : public SceneDraw {
public:
    explicit SelectDraw(DrawMethodPtr method) : SceneDraw(std::move(method)) {}
    void Execute(halde::HdDevice&) override {}
};

std::unique_ptr<SceneNode> g_Made;

int MakeCopy(lua_State* state)
{
    LuaStack stack(state);
    g_Made = RTCopyNode::CreateFromLua(stack);
    return 0;
}

class RTCopyNodePixelTest : public ::testing::Test {
protected:
    void TearDown() override { tarn_platform_test::ExpectNoGlErrors(); }
};

TEST_F(RTCopyNodePixelTest, CopiesLandScaledAboutTheCentreWithTheSourceUpright)
{
    std::unique_ptr<halde::platform::DeviceImpl> made = tarn_platform_test::MakeOffscreenDevice();
    if (!made) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
    halde::platform::DeviceImpl& impl = *made;
    impl.ApplyDisplayChange();
    impl.CheckAndReset();
    halde::HdDevice device(std::move(made));

    scene_test::DataFolder data(
        {{"shader/rt_copy.vso", ReadShader("rt_copy.vso")}, {"shader/rt_copy.pso", ReadShader("rt_copy.pso")}});
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    methods.SetDevice(&device);
    targets.SetDevice(&device);
    {
        scene_test::ConfigState config;
        ASSERT_EQ(config.Run(kConfig), "");
        scene_test::SettleLoads();
        ASSERT_TRUE(methods.IsReady());
        lua_register(config.L(), "MakeCopy", &MakeCopy);

        const auto make = [&](const char* table) {
            EXPECT_EQ(config.Run(std::string("MakeCopy") + table), "");
            std::unique_ptr<SceneNode> node = std::move(g_Made);
            if (node) node->Setup(&device);
            return node;
        };
        std::unique_ptr<SceneNode> quarter = make("{ method = 'copy_to_orange', src = 'blue', scale = 0.5 }");
        std::unique_ptr<SceneNode> whole = make("{ method = 'copy_to_frame', src = 'orange', priority = 1 }");
        std::unique_ptr<SceneNode> half =
            make("{ method = 'copy_to_frame', src = 'orange', scale = 0.5, priority = 2 }");
        ASSERT_TRUE(quarter && whole && half);
        ASSERT_NE(static_cast<RTCopyNode&>(*quarter).GetDrawMethod(), nullptr) << "the copy shaders compile";
        // Into the top-right quarter of "orange" (c0.zw moves the quad).
        static_cast<RTCopyNode&>(*quarter).GetDraw().SetVertexConstant({0.5f, 0.5f, 0.5f, 0.5f});

        const auto readFrame = [&](SceneNode& frameCopy) {
            DrawOrderTable table;
            table.Add(halde::MakeRefCounted<SelectDraw>(
                          DrawMethodFactory::CreateSelectOnlyMethod(targets.FindIndex("blue"))),
                      0, false);
            table.Add(halde::MakeRefCounted<ClearDraw>(DrawMethodFactory::CreateSelectOnlyMethod(0)), -16, false);
            quarter->SubmitDraws(table);
            frameCopy.SubmitDraws(table);
            impl.BeginScene();
            table.DrawAll(&device);
            impl.EndScene();
            int width = 0;
            int height = 0;
            std::vector<std::uint8_t> pixels = impl.ReadBackBufferPixels(width, height);
            EXPECT_EQ(width, 1280);
            EXPECT_EQ(height, 720);
            return pixels;
        };
        const auto at = [](const std::vector<std::uint8_t>& pixels, int x, int y) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
            return Rgba{p[0], p[1], p[2], p[3]};
        };
        const Rgba black{0, 0, 0, 255};
        const Rgba blue{0, 0, 255, 255};
        const Rgba orange{255, 127, 0, 255};

        // Targets are drawn in index order, so "blue" may be cleared only
        // after "orange" took its copy: the second frame shows it.
        readFrame(*whole);
        const std::vector<std::uint8_t> full = readFrame(*whole);
        EXPECT_EQ(at(full, 960, 180), blue) << "top right stays top right";
        EXPECT_EQ(at(full, 960, 540), orange);
        EXPECT_EQ(at(full, 320, 180), orange);
        EXPECT_EQ(at(full, 5, 5), orange);

        // Half size: 320..960 by 180..540, the blue quarter at its top right.
        const std::vector<std::uint8_t> small = readFrame(*half);
        EXPECT_EQ(at(small, 5, 5), black);
        EXPECT_EQ(at(small, 319, 360), black);
        EXPECT_EQ(at(small, 321, 360), orange);
        EXPECT_EQ(at(small, 958, 538), orange);
        EXPECT_EQ(at(small, 962, 360), black);
        EXPECT_EQ(at(small, 640, 178), black);
        EXPECT_EQ(at(small, 800, 270), blue);
        EXPECT_EQ(at(small, 480, 450), orange);
    }
    g_Made.reset();
    methods.SetDevice(nullptr);
    targets.SetDevice(nullptr);
}

} // namespace
} // namespace application
