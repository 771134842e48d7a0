/*
 * Runs the test-pattern node against a recording device and checks the draws it issues, not
 * rendered pixels. A test declares the draw method through the Lua configuration, sets a node up,
 * executes its draw, then decodes the recorded bytes into positions and colours. Declaring has to
 * come before Setup, since a node set up without the method gets a draw with none. Expected
 * positions are in pixels from the centre of a 1280 by 720 screen, y upwards, scaled by 640 and
 * 360 to or from clip coordinates.
 */
#include "app/scene/TestModeNode.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "app/scene/ScreenTextDrawer.h"

namespace application {
namespace {

// Matches the 12-byte stride of the recorded draws: two floats and a colour with alpha in the top
// byte, then red, green and blue, so 0xFFFF0000 is opaque red.
struct Vertex {
    float m_X;
    float m_Y;
    std::uint32_t m_Colour;
};

// Copies the raw bytes into whole vertices; the division drops an incomplete last one. A quad of
// 48 bytes gives 48 / 12 = 4.
std::vector<Vertex> ReadVertices(const tarn_test::FakeDraw& draw)
{
    std::vector<Vertex> vertices(draw.m_Vertices.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), draw.m_Vertices.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

// Records the lines queued for the screen.
class RecordingTextDrawer final : public ScreenTextDrawer {
public:
    // Installed for the object's lifetime, so it has to exist before a draw is executed.
    RecordingTextDrawer() { Install(this); }
    ~RecordingTextDrawer() override { Install(nullptr); }
    void DrawText(std::string_view text, int size, int horizontalAlign, int verticalAlign, bool keepWhilePaused, int x,
                  int y) override
    {
        // Joins the arguments in call order, so one string comparison checks them together: "RED
        // 30 0 0 frame 100 180" is size 30, both alignments 0, not kept while paused, x 100, y
        // 180.
        m_Lines.push_back(std::string(text) + " " + std::to_string(size) + " " + std::to_string(horizontalAlign) + " " +
                          std::to_string(verticalAlign) + " " + (keepWhilePaused ? "keep" : "frame") + " " +
                          std::to_string(x) + " " + std::to_string(y));
    }
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override { return nullptr; }

    std::vector<std::string> m_Lines;
};

// A test-pattern node set up on the recording device, with the draw method
// "disp_test_mode" declared (its shaders in a data folder) unless a test
// asks otherwise.
class TestModeNodeTest : public ::testing::Test {
protected:
    // An ASSERT in a helper ends only the helper, so after a failed declaration the calling test
    // still runs on.
    void DeclareDrawMethod()
    {
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclDrawMethod{ disp_test_mode = { vdecl = 'p2n4', "
                               "vsh = 'disp_test_mode', psh = 'disp_test_mode' } }"),
                  "");
        scene_test::SettleLoads();
        ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
    }

    // Sets a node of the kind up and executes its draw; the device's draws.
    std::vector<tarn_test::FakeDraw> DrawPattern(std::int32_t testKind)
    {
        TestModeNode node(testKind);
        node.Setup(&m_Device.Get());
        // Discards what Setup recorded, so the returned list holds only Execute's draws and its
        // index 0 is the pattern's first draw.
        m_Device.Recorder().TakeDraws();
        m_Device.Recorder().TakeLog();
        node.GetDraw()->Execute(m_Device.Get());
        return m_Device.Recorder().TakeDraws();
    }

    void SetUp() override { DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get()); }
    // Runs before the members are destroyed, so the factory singleton does not keep a pointer to a
    // dead device.
    void TearDown() override { DrawMethodFactory::GetInstance().SetDevice(nullptr); }

    scene_test::DataFolder m_Folder{{{"shader/disp_test_mode.vso", "vertex"}, {"shader/disp_test_mode.pso", "pixel"}}};
    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
};

TEST_F(TestModeNodeTest, SetupMakesADrawWithTheDeclaredMethodAndAFourVertexBuffer)
{
    DeclareDrawMethod();
    TestModeNode node(0);
    EXPECT_EQ(node.GetDraw(), nullptr);
    node.Setup(&m_Device.Get());
    ASSERT_NE(node.GetDraw(), nullptr);
    ASSERT_NE(node.GetDraw()->GetDrawMethod(), nullptr);
    EXPECT_EQ(node.GetDraw()->GetDrawMethod()->GetName(), "disp_test_mode");
    EXPECT_EQ(node.GetDraw()->GetVertexBuffer()->GetSize(), 48);

    DrawOrderTable table;
    node.SubmitDraws(table);
    // A second submission is not merged with the first: the same draw is queued twice.
    node.SubmitDraws(table);
    EXPECT_EQ(table.CountDraws(0), 2);
}

// Setup still creates a draw here, but with a null method; submitting it must not even create a
// layer in the table.
TEST_F(TestModeNodeTest, WithoutTheDrawMethodNothingIsQueued)
{
    TestModeNode node(1);
    node.Setup(&m_Device.Get());
    ASSERT_NE(node.GetDraw(), nullptr);
    EXPECT_EQ(node.GetDraw()->GetDrawMethod(), nullptr);
    DrawOrderTable table;
    node.SubmitDraws(table);
    EXPECT_EQ(table.GetLayerCount(), 0);
}

TEST_F(TestModeNodeTest, ThePatternClearsTheTargetAndBindsTheNamedTargetTexture)
{
    DeclareDrawMethod();
    TestModeNode node(1);
    node.Setup(&m_Device.Get());
    m_Device.Recorder().TakeLog();
    node.GetDraw()->Execute(m_Device.Get());
    const std::vector<std::string> log = m_Device.Recorder().TakeLog();
    ASSERT_FALSE(log.empty());
    // The clear has to come first, or it would wipe out quads already drawn.
    EXPECT_EQ(log.front(), "Clear ff000000 1 0 3");
    // No render target of that name lives: the stage stays empty.
    EXPECT_EQ(m_Device.Recorder().GetBoundTexture(0), nullptr);
}

TEST_F(TestModeNodeTest, ColourBarsAreFourLabelledRampsInsideFrames)
{
    RecordingTextDrawer text;
    DeclareDrawMethod();
    const std::vector<tarn_test::FakeDraw> draws = DrawPattern(0);
    // Each bar is one frame quad and then its 256 step quads, 1028 draws in all; the ramp is
    // painted over its frame.
    ASSERT_EQ(draws.size(), 4u * (1 + 256));
    EXPECT_EQ(text.m_Lines, (std::vector<std::string>{"RED 30 0 0 frame 100 180", "GREEN 30 0 0 frame 100 270",
                                                      "BLUE 30 0 0 frame 100 360", "WHITE 30 0 0 frame 100 450"}));
    for (const tarn_test::FakeDraw& draw : draws) {
        EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
        EXPECT_EQ(draw.m_VertexCount, 4);
        EXPECT_EQ(draw.m_Stride, 12);
    }

    struct Bar {
        std::uint32_t m_Colour;
        std::uint32_t m_StepUnit; // the ramp colour of step s is s times this, plus opaque alpha
    };
    const Bar bars[] = {{0xFFFF0000u, 0x10000u}, {0xFF00FF00u, 0x100u}, {0xFF0000FFu, 0x1u}, {0xFFFFFFFFu, 0x10101u}};
    for (int i = 0; i < 4; ++i) {
        // Bar 2, for example, has its frame at draw 514 and its step 128 at draw 514 + 1 + 128 =
        // 643.
        const std::size_t first = static_cast<std::size_t>(i) * 257;
        // The frame: clip x -0.6 to 0.6, 197 - 90 i down to 131 - 90 i pixels.
        const std::vector<Vertex> frame = ReadVertices(draws[first]);
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_FLOAT_EQ(frame[0].m_X, -0.6f);
        EXPECT_FLOAT_EQ(frame[1].m_X, 0.6f);
        // The strip runs top left, top right, bottom left, bottom right, so vertices 0 and 2 give
        // the top and bottom edges. Bar 1 reaches from 107 down to 41 pixels above the centre.
        EXPECT_FLOAT_EQ(frame[0].m_Y, (197.0f - 90.0f * i) / 360.0f);
        EXPECT_FLOAT_EQ(frame[2].m_Y, (131.0f - 90.0f * i) / 360.0f);
        for (const Vertex& vertex : frame) EXPECT_EQ(vertex.m_Colour, bars[i].m_Colour);

        for (int step : {0, 1, 128, 255}) {
            const std::vector<Vertex> quad = ReadVertices(draws[first + 1 + static_cast<std::size_t>(step)]);
            ASSERT_EQ(quad.size(), 4u);
            // Steps are 3 pixels wide and touch: step 128 covers 2 to 5 and step 129 starts at 5.
            // Their height of 64 leaves one pixel of the frame above and below.
            EXPECT_FLOAT_EQ(quad[0].m_X * 640.0f, 3.0f * step - 382.0f) << "bar " << i << " step " << step;
            EXPECT_FLOAT_EQ(quad[3].m_X * 640.0f, 3.0f * step - 379.0f);
            EXPECT_FLOAT_EQ(quad[0].m_Y * 360.0f, 196.0f - 90.0f * i);
            EXPECT_FLOAT_EQ(quad[3].m_Y * 360.0f, 132.0f - 90.0f * i);
            // Step 128 of the red bar is 0xFF000000 + 0x10000 * 128 = 0xFF800000. Even white at
            // step 255 adds only 0xFFFFFF, so nothing carries into alpha.
            EXPECT_EQ(quad[0].m_Colour, 0xFF000000u + bars[i].m_StepUnit * static_cast<std::uint32_t>(step))
                << "bar " << i << " step " << step;
        }
    }
    // The first step starts 2 pixels inside the frame's left edge; the last
    // ends 2 pixels beyond its right edge.
    EXPECT_FLOAT_EQ(ReadVertices(draws[1])[0].m_X * 640.0f, -382.0f);
    EXPECT_FLOAT_EQ(ReadVertices(draws[256])[1].m_X * 640.0f, 386.0f);
}

TEST_F(TestModeNodeTest, TheGridIsFortyPixelCellsWithACentreSquare)
{
    RecordingTextDrawer text;
    DeclareDrawMethod();
    // The blank kind only clears the frame: the backdrop of the other scenes.
    EXPECT_TRUE(DrawPattern(TestModeNode::kBlankKind).empty());
    // A negative kind and one above 1 have to give the same grid as kind 1.
    for (std::int32_t testKind : {1, -1, 3}) {
        const std::vector<tarn_test::FakeDraw> draws = DrawPattern(testKind);
        // 1280 / 40 = 32 vertical lines, 720 / 40 = 18 horizontal ones, and the square last, on
        // top of them.
        ASSERT_EQ(draws.size(), 32u + 18u + 1u) << testKind;
        for (std::size_t i = 0; i < 50; ++i) {
            EXPECT_EQ(draws[i].m_PrimitiveKind, halde::kPrimitiveLineList);
            const std::vector<Vertex> line = ReadVertices(draws[i]);
            ASSERT_EQ(line.size(), 2u);
            for (const Vertex& vertex : line) EXPECT_EQ(vertex.m_Colour, 0xFFFFFFFFu);
            if (i < 32) {
                EXPECT_FLOAT_EQ(line[0].m_X, (40.0f * i - 640.0f) / 640.0f);
                EXPECT_FLOAT_EQ(line[1].m_X, line[0].m_X);
                EXPECT_FLOAT_EQ(line[0].m_Y, -1.0f);
                EXPECT_FLOAT_EQ(line[1].m_Y, 1.0f);
            } else {
                // Here i is at least 32, so the unsigned subtraction cannot wrap. Rows climb from
                // the bottom edge: i = 49 lies 680 - 360 = 320 pixels above the centre.
                EXPECT_FLOAT_EQ(line[0].m_Y, (40.0f * (i - 32) - 360.0f) / 360.0f);
                EXPECT_FLOAT_EQ(line[0].m_X, -1.0f);
                EXPECT_FLOAT_EQ(line[1].m_X, 1.0f);
            }
        }
        const std::vector<Vertex> square = ReadVertices(draws[50]);
        ASSERT_EQ(square.size(), 4u);
        EXPECT_EQ(draws[50].m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
        // 0.25 * 640 and 0.4444445 * 360 both come to 160 pixels, half the side of a 320-pixel
        // square.
        EXPECT_FLOAT_EQ(square[0].m_X, -0.25f);
        EXPECT_FLOAT_EQ(square[3].m_X, 0.25f);
        EXPECT_FLOAT_EQ(square[0].m_Y, 0.4444445f);
        EXPECT_FLOAT_EQ(square[3].m_Y, -0.4444445f);
    }
    EXPECT_TRUE(text.m_Lines.empty());
}

TEST_F(TestModeNodeTest, ADeviceThatMakesNoResourcesDrawsNothingAndSaysWhy)
{
    DeclareDrawMethod();
    // Creations fail only from here on, after the method was declared and found ready, so the
    // failure falls in Setup. The log capture also has to exist before Setup writes its message.
    m_Device.Recorder().FailCreations(true);
    scene_test::DebugLogCapture log;
    TestModeNode node(0);
    node.Setup(&m_Device.Get());
    ASSERT_NE(node.GetDraw(), nullptr);
    EXPECT_TRUE(node.GetDraw()->GetVertexBuffer()->IsNull());
    EXPECT_EQ(node.GetDraw()->GetDrawMethod(), nullptr);
    EXPECT_TRUE(log.Contains("> TestModeNode: draw method disp_test_mode has no shaders: nothing is drawn\n"))
        << log.GetText();
    m_Device.Recorder().TakeDraws();
    // Execute has to cope with a null buffer and a missing method at once.
    node.GetDraw()->Execute(m_Device.Get());
    EXPECT_TRUE(m_Device.Recorder().TakeDraws().empty());
}

} // namespace
} // namespace application
