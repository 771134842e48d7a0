// The movie node on the OpenGL device under SDL's offscreen driver, with the
// bundled composite shaders: the demo movie's first frame shows its colour
// bars, BT.601 turned back into RGB, over the whole frame.
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "SceneDrawTestSupport.h"
#include "VideoPlayerTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/video/VideoNode.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

// Swaps the fixture's device for a real one in the test, and so has to undo more than the base
// fixture does.
class VideoNodePixelTest : public video_test::VideoFixture {
protected:
    void TearDown() override
    {
        // The factory gives up its device before the base fixture is taken down. The check for GL
        // errors comes last, so it also sees those raised while cleaning up.
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        VideoFixture::TearDown();
        tarn_platform_test::ExpectNoGlErrors();
    }
};

TEST_F(VideoNodePixelTest, FirstFrameShowsTheColourBarsOverTheWholeFrame)
{
    std::unique_ptr<halde::platform::DeviceImpl> made = tarn_platform_test::MakeOffscreenDevice();
    if (!made) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
    halde::platform::DeviceImpl& impl = *made;
    impl.ApplyDisplayChange();
    impl.CheckAndReset();
    // The renderer's device takes ownership here. The reference impl stays valid, because the
    // object itself does not move, and is used below to begin scenes and read pixels.
    Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(made)));
    halde::HdDevice* device = Renderer::GetInstance().GetDevice();

    std::filesystem::create_directories(m_Folder / "shader");
    for (const char* file : {"video_demo_composite.vso", "video_demo_composite.pso"}) {
        std::filesystem::copy_file(std::filesystem::path(TARN_SOURCE_DIR) / "data/shader" / file, m_Folder / "shader" / file);
    }
    DrawMethodFactory::GetInstance().SetDevice(device);
    scene_test::ConfigState config;
    ASSERT_EQ(config.Run("SceneConfig.DeclDrawMethod{ video_demo_composite = "
                         "{ vdecl = 'p2', vsh = 'video_demo_composite', psh = 'video_demo_composite' } }"),
              "");
    // The declaration only starts the loading of the shaders, and the factory is ready once the
    // loads have settled.
    scene_test::SettleLoads();
    ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());

    lua_State* state = config.L();
    // An empty table is the argument the node is made from, and the stack is cleared again
    // afterwards.
    lua_newtable(state);
    LuaStack stack(state);
    std::unique_ptr<SceneNode> node = VideoNode::CreateFromLua(stack);
    lua_settop(state, 0);
    ASSERT_TRUE(node);
    // The player holds the movie back until its caption file has been looked for, so without these
    // jobs the first frame would not show.
    RunIoJobs();
    node->Setup(device);
    ASSERT_TRUE(static_cast<VideoNode&>(*node).GetDrawer()->GetDrawMethod()) << "the composite shaders compile";

    std::vector<std::uint8_t> pixels;
    const auto at = [&](int x, int y) {
        // Four bytes a pixel in rows of 1280: pixel (80, 200) starts at byte (200 * 1280 + 80) * 4
        // = 1024320.
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    // The bars of frame 0, each 80 movie pixels (160 frame pixels) wide,
    // over the top three quarters; the movie clock stays at 0.
    ASSERT_TRUE(video_test::WaitUntil([&] {
        DrawOrderTable table;
        node->SubmitDraws(table);
        impl.BeginScene();
        table.DrawAll(device);
        impl.EndScene();
        int width = 0;
        int height = 0;
        pixels = impl.ReadBackBufferPixels(width, height);
        return width == 1280 && height == 720 && at(80, 200).r > 128;
    })) << "the first frame shows";
    struct Case {
        int m_X;
        Rgba m_Colour;
    };
    // Each x is the middle of a bar, 80 + 160 * n, from 80 for the first to 1200 for the eighth.
    // Row 200 lies within the bars, which reach down to row 540 of 720.
    const Case cases[] = {
        {80, {255, 255, 255, 255}}, {240, {255, 255, 0, 255}}, {400, {0, 255, 255, 255}}, {560, {0, 255, 0, 255}},
        {720, {255, 0, 255, 255}},  {880, {255, 0, 0, 255}},   {1040, {0, 0, 255, 255}},  {1200, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const Rgba seen = at(c.m_X, 200);
        // The margin of 16 allows for what coding and the colour conversion change, while alpha
        // has to be exact.
        EXPECT_NEAR(seen.r, c.m_Colour.r, 16) << c.m_X;
        EXPECT_NEAR(seen.g, c.m_Colour.g, 16) << c.m_X;
        EXPECT_NEAR(seen.b, c.m_Colour.b, 16) << c.m_X;
        EXPECT_EQ(seen.a, 255) << c.m_X;
    }
    // Ends the node and with it the movie while the device is still in place.
    node.reset();
}

} // namespace
} // namespace application
