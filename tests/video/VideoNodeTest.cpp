/*
 * Checks what a VideoNode made from a Lua value hands to the device, using a fake device that
 * records the draws. The fixture declares the composite draw method and waits until it is loaded.
 * MakeNode then builds a node from a Lua chunk, and DrawFrame sends it through a draw order table
 * and returns what was recorded. The tests also cover the cases where nothing may be drawn:
 * another movie is current, videos are off, or the value is not a table.
 */
#include "app/video/VideoNode.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "VideoPlayerTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

// The movie's composite method declared with the bundled shaders, and the
// node made from a table as SceneConfig.VideoNode{} makes it.
class VideoNodeTest : public video_test::VideoFixture {
protected:
    // The base fixture comes first, as the folder and the device used here are its own. The shader
    // files must be in place before the method is declared, since the declaration leads to their
    // loading.
    void SetUp() override
    {
        VideoFixture::SetUp();
        std::filesystem::create_directories(m_Folder / "shader");
        for (const char* file : {"video_demo_composite.vso", "video_demo_composite.pso"}) {
            std::filesystem::copy_file(std::filesystem::path(TARN_SOURCE_DIR) / "data/shader" / file,
                                       m_Folder / "shader" / file);
        }
        DrawMethodFactory::GetInstance().SetDevice(Renderer::GetInstance().GetDevice());
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclDrawMethod{ video_demo_composite = "
                               "{ vdecl = 'p2', vsh = 'video_demo_composite', psh = 'video_demo_composite' } }"),
                  "");
        scene_test::SettleLoads();
        ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
    }
    // Takes the factory's device away before the base fixture ends, the reverse of the order in
    // SetUp.
    void TearDown() override
    {
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        VideoFixture::TearDown();
    }

    // A node from the value the chunk returns; its captions' load is run.
    std::unique_ptr<SceneNode> MakeNode(const char* argument = "return {}")
    {
        lua_State* state = m_Config.L();
        // Clears what an earlier call left, so that the chunk's result is the one value the node
        // is made from.
        lua_settop(state, 0);
        EXPECT_EQ(luaL_dostring(state, argument), 0);
        LuaStack stack(state);
        std::unique_ptr<SceneNode> node = VideoNode::CreateFromLua(stack);
        lua_settop(state, 0);
        // Runs the search for the caption file, which would otherwise hold the movie back.
        RunIoJobs();
        // A value that makes no node gives null, which is passed on for the test to check.
        if (node) node->Setup(Renderer::GetInstance().GetDevice());
        return node;
    }

    // Submits the node and draws the table; the draws the device saw.
    std::vector<tarn_test::FakeDraw> DrawFrame(SceneNode& node)
    {
        // A new table for each call, so that it holds this node's draws and none from an earlier
        // frame.
        DrawOrderTable table;
        node.SubmitDraws(table);
        table.DrawAll(Renderer::GetInstance().GetDevice());
        return m_Device->TakeDraws();
    }

    // One Lua state serves the whole test, so the method declared in SetUp and the nodes made
    // later share it.
    scene_test::ConfigState m_Config;
};

TEST_F(VideoNodeTest, PlanesAreDrawnOnTheFullScreenQuadThroughTheComposite)
{
    std::unique_ptr<SceneNode> node = MakeNode();
    ASSERT_TRUE(node);
    auto& video = static_cast<VideoNode&>(*node);
    ASSERT_TRUE(video.GetPlayer() && video.GetPlayer()->IsGood());
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame(*node);
    ASSERT_EQ(draws.size(), 1u);
    const tarn_test::FakeDraw& draw = draws[0];
    EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
    EXPECT_EQ(draw.m_VertexCount, 4);
    // Two floats of four bytes for each corner, a position and nothing else.
    EXPECT_EQ(draw.m_Stride, 8);
    std::array<float, 8> quad{};
    ASSERT_GE(draw.m_Vertices.size(), sizeof quad);
    std::memcpy(quad.data(), draw.m_Vertices.data(), sizeof quad);
    // The corners in strip order: top left, top right, bottom left, bottom right. From -1 to 1
    // both ways they cover the whole screen.
    EXPECT_EQ(quad, (std::array<float, 8>{-1, 1, 1, 1, -1, -1, 1, -1}));
    // Slot 0 stays empty. The brightness plane is in slot 1 at full width, and the two colour
    // planes follow in slots 2 and 3 at half the size, 320 by 180.
    EXPECT_FALSE(draw.m_Textures[0]);
    ASSERT_TRUE(draw.m_Textures[1] && draw.m_Textures[2] && draw.m_Textures[3]);
    EXPECT_EQ(draw.m_Textures[1]->GetWidth(), 640);
    EXPECT_EQ(draw.m_Textures[2]->GetWidth(), 320);
    EXPECT_EQ(draw.m_Textures[3]->GetHeight(), 180);
    EXPECT_EQ(draw.m_VertexConstants[0], (std::array<float, 4>{1, 1, 0, 0})) << "no half-pixel shift on this device";
    EXPECT_EQ(draw.m_VertexConstants[1], (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(VideoNodeTest, SecondNodeWhileAMovieIsCurrentHasNoPlayerAndSubmitsNothing)
{
    std::unique_ptr<SceneNode> first = MakeNode();
    // The first node still holds the current movie, so this one is made without a player. It must
    // remain a usable node that submits nothing.
    std::unique_ptr<SceneNode> second = MakeNode();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(static_cast<VideoNode&>(*first).GetPlayer());
    EXPECT_FALSE(static_cast<VideoNode&>(*second).GetPlayer());
    EXPECT_TRUE(DrawFrame(*second).empty());
    // The second node is still alive here, so the movie ends with the node that owned it and not
    // with the last one.
    first.reset();
    EXPECT_FALSE(VideoPlayerFactory::GetInstance().GetCurrentPlayer()) << "the node's end ends the movie";
}

TEST_F(VideoNodeTest, WithVideosOffTheNodeDrawsNothing)
{
    // Set before the node is made. The node still gets a player, so the empty draw list comes from
    // the setting and not from a missing player.
    Renderer::GetInstance().SetVideosAllowed(false);
    std::unique_ptr<SceneNode> node = MakeNode();
    ASSERT_TRUE(node);
    ASSERT_TRUE(static_cast<VideoNode&>(*node).GetPlayer());
    EXPECT_TRUE(DrawFrame(*node).empty());
}

TEST_F(VideoNodeTest, OnlyATableMakesANode)
{
    // A number, a text and nil are refused before a player is created, which would otherwise
    // remain as the current one and block the next movie.
    for (const char* argument : {"return 1", "return 'movie'", "return nil"}) {
        EXPECT_FALSE(MakeNode(argument)) << argument;
    }
    EXPECT_FALSE(VideoPlayerFactory::GetInstance().GetCurrentPlayer()) << "and no player";
}

} // namespace
} // namespace application
