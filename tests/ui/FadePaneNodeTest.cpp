#include "app/ui/FadePaneNode.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/core/PauseState.h"
#include "app/core/Renderer.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/ui/FadePaneNodeDraw.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {
namespace {

using Vector = std::array<float, 4>;
using Values = FadePaneNode::Controller::Values;

// A recording device that asks for the half-pixel offset.
class HalfPixelDevice final : public tarn_test::FakeDevice {
public:
    const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const override
    {
        FakeDevice::GetFeatureBits(bits);
        bits |= halde::kFeatureHalfPixelOffset;
        return &bits;
    }
};

// A pause state that the test switches.
class SwitchedPause final : public PauseState {
public:
    bool IsPaused() override { return m_FlgPaused; }
    void Update(int) override {}
    bool m_FlgPaused = false;
};

// Each case runs in a process of its own: the controller is the program's,
// as it is after start-up, and the declarations stay for the process.
class FadePaneNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
    }
    void TearDown() override
    {
        PauseState::Install(nullptr);
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
    }

    // Runs the configuration text and lets its shader files load.
    void Declare(const std::string& config)
    {
        ASSERT_EQ(m_Config.Run(config), "");
        scene_test::SettleLoads();
    }
    void DeclarePane() { Declare("SceneConfig.DeclDrawMethod{ fade_pane = { vdecl = 'p2', vsh = 'v', psh = 'p' } }"); }

    // The node as a scene builds and sets it up.
    std::unique_ptr<SceneNode> MakeNode(halde::HdDevice& device)
    {
        LuaStack stack(m_Config.L());
        std::unique_ptr<SceneNode> node = FadePaneNode::Create(stack);
        node->Setup(&device);
        return node;
    }

    // The draws of one frame in which the pane was queued first.
    std::vector<tarn_test::FakeDraw> DrawFrame(SceneNode& pane, halde::HdDevice& device)
    {
        DrawOrderTable table;
        pane.SubmitDraws(table);
        table.DrawAll(&device);
        return static_cast<tarn_test::FakeDevice*>(device.GetImpl())->TakeDraws();
    }
    // The pane's registers of the one draw of a frame.
    Vector DrawnPane(SceneNode& pane)
    {
        const std::vector<tarn_test::FakeDraw> draws = DrawFrame(pane, m_Device.Get());
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? Vector{} : draws[0].m_VertexConstants[0];
    }
    static void StepFrames(int count)
    {
        for (int i = 0; i < count; ++i) Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    }

    scene_test::DataFolder m_Folder{{{"shader/v.vso", "vertex"}, {"shader/p.pso", "pixel"}}};
    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
};

TEST_F(FadePaneNodeTest, AfterStartUpThePaneIsAnOpaqueBlackStripOverTheWholeTarget)
{
    DeclarePane();
    std::unique_ptr<SceneNode> pane = MakeNode(m_Device.Get());
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame(*pane, m_Device.Get());
    ASSERT_EQ(draws.size(), 1u);
    const tarn_test::FakeDraw& draw = draws[0];
    EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
    EXPECT_EQ(draw.m_FirstVertex, 0);
    EXPECT_EQ(draw.m_VertexCount, 4);
    EXPECT_EQ(draw.m_Stride, 8);
    ASSERT_EQ(draw.m_Vertices.size(), 32u);
    std::array<float, 8> vertices{};
    std::memcpy(vertices.data(), draw.m_Vertices.data(), sizeof vertices);
    EXPECT_EQ(vertices, (std::array<float, 8>{-1, -1, -1, 1, 1, -1, 1, 1}));
    EXPECT_EQ(draw.m_RenderTarget, nullptr) << "onto the frame";
    EXPECT_EQ(draw.m_VertexConstants[0], (Vector{0, 1, 0, 0})) << "kind 0, opaque, no offset";
    EXPECT_EQ(draw.m_VertexConstants[1], (Vector{0, 0, 0, 0})) << "black";
    EXPECT_EQ(draw.m_PixelConstants[0], (Vector{0, 0, 0, 0}));
    // No "fade_pane" render target is declared: the placeholder texture,
    // which leaves the stage empty.
    EXPECT_EQ(draw.m_Textures[0], nullptr);

    // Each set-up makes a fresh draw with a quad of its own.
    FadePaneNode& node = static_cast<FadePaneNode&>(*pane);
    const halde::platform::VertexBufferBase* first = node.GetDraw()->GetVertexBuffer();
    node.Setup(&m_Device.Get());
    EXPECT_NE(node.GetDraw()->GetVertexBuffer(), first);
}

TEST_F(FadePaneNodeTest, WithoutItsDeclarationThePaneQueuesNothing)
{
    Declare("SceneConfig.DeclDrawMethod{ other = { vdecl = 'p2', vsh = 'v', psh = 'p' } }");
    std::unique_ptr<SceneNode> pane = MakeNode(m_Device.Get());
    DrawOrderTable table;
    pane->SubmitDraws(table);
    EXPECT_EQ(table.GetLayerCount(), 0);
}

TEST_F(FadePaneNodeTest, TheRenderTargetFadePaneIsBoundOnStageZero)
{
    Declare("SceneConfig.DeclRenderTarget{ fade_pane = SceneConfig.RTFeature{ w = 64, h = 64 } }\n"
            "SceneConfig.DeclDrawMethod{ fade_pane = { vdecl = 'p2', vsh = 'v', psh = 'p' } }");
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    NamedRenderTargetPtr target = targets.GetRenderTarget(targets.FindIndex("fade_pane"));
    ASSERT_NE(target, nullptr);
    std::unique_ptr<SceneNode> pane = MakeNode(m_Device.Get());
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame(*pane, m_Device.Get());
    ASSERT_EQ(draws.size(), 1u);
    const halde::platform::TexturePtr& texture = draws[0].m_Textures[0];
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 64);
    EXPECT_EQ(texture->GetHeight(), 64);
    std::uint32_t samplerWord = 0;
    texture->GetSamplerState(samplerWord);
    EXPECT_EQ(samplerWord, 0x22211u) << "linear, clamped";
}

TEST_F(FadePaneNodeTest, TheHalfPixelOffsetComesOnlyWithTheDeviceFeature)
{
    DeclarePane();
    halde::HdDevice device(std::make_unique<HalfPixelDevice>());
    std::unique_ptr<SceneNode> pane = MakeNode(device);
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame(*pane, device);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].m_VertexConstants[0][2], -0.00078125f);
    EXPECT_FLOAT_EQ(draws[0].m_VertexConstants[0][3], 0.0013888889f);
}

// Queued first, as the after-render scene queues it, the pane still comes
// after the draws that the other scenes put onto the frame.
TEST_F(FadePaneNodeTest, ThePaneIsDrawnOverTheOtherDrawsOfTheFrame)
{
    DeclarePane();
    std::unique_ptr<SceneNode> pane = MakeNode(m_Device.Get());
    DrawMethodPtr frame = DrawMethodFactory::CreateSelectOnlyMethod(0);
    DrawOrderTable table;
    pane->SubmitDraws(table);
    for (int priority : {-20, 0, 10, 14}) table.Add(scene_test::MakeDraw(100 + priority, frame), priority, false);
    table.DrawAll(&m_Device.Get());
    const std::vector<tarn_test::FakeDraw> draws = m_Device.Recorder().TakeDraws();
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws.back().m_VertexCount, 4);
    EXPECT_EQ(draws.back().m_Stride, 8);
}

// The fades that the main library starts, frame by frame as the pane draws
// them: a fade to black over 30 frames from a clear screen, one that takes
// no frames, and a fade in after a fade through white.
TEST_F(FadePaneNodeTest, FadesMoveInEqualStepsAndEndOnTheirLastFrame)
{
    DeclarePane();
    std::unique_ptr<SceneNode> pane = MakeNode(m_Device.Get());
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    fade.Start(0, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(DrawnPane(*pane), (Vector{0, 0, 0, 0}));

    fade.Start(30, {0, 0, 0}, {0, 1, 0});
    StepFrames(1);
    EXPECT_NEAR(DrawnPane(*pane)[1], 1.0f / 30.0f, 1e-6f);
    StepFrames(14);
    EXPECT_NEAR(DrawnPane(*pane)[1], 0.5f, 1e-6f);
    StepFrames(14);
    EXPECT_NEAR(DrawnPane(*pane)[1], 29.0f / 30.0f, 1e-6f);
    EXPECT_NE(fade.GetTotalFrames(), 0) << "running until its 30th step";
    StepFrames(1);
    EXPECT_EQ(DrawnPane(*pane), (Vector{0, 1, 0, 0}));
    EXPECT_EQ(fade.GetTotalFrames(), 0);
    StepFrames(3);
    EXPECT_EQ(DrawnPane(*pane), (Vector{0, 1, 0, 0})) << "the pane rests where the fade ended";

    // Through white at once, then back over two frames: the kind stays.
    fade.Start(0, {1, 1, 1}, {1, 1, 0});
    EXPECT_EQ(fade.GetTotalFrames(), 0);
    EXPECT_EQ(DrawnPane(*pane), (Vector{1, 1, 0, 0}));
    fade.Start(2, fade.m_Colour, {fade.GetKind(), 0, 0});
    StepFrames(1);
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame(*pane, m_Device.Get());
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].m_VertexConstants[0], (Vector{1, 0.5f, 0, 0}));
    EXPECT_EQ(draws[0].m_VertexConstants[1], (Vector{1, 1, 1, 0}));
    StepFrames(1);
    EXPECT_EQ(DrawnPane(*pane), (Vector{1, 0, 0, 0}));
}

TEST_F(FadePaneNodeTest, APausedFrameHoldsTheFadeWhichThenGoesOn)
{
    DeclarePane();
    std::unique_ptr<SceneNode> pane = MakeNode(m_Device.Get());
    SwitchedPause pause;
    PauseState::Install(&pause);
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    fade.Start(0, {0, 0, 0}, {0, 0, 0});
    fade.Start(4, {0, 0, 0}, {0, 1, 0});
    StepFrames(1);
    EXPECT_FLOAT_EQ(DrawnPane(*pane)[1], 0.25f);
    pause.m_FlgPaused = true;
    StepFrames(10);
    EXPECT_FLOAT_EQ(DrawnPane(*pane)[1], 0.25f);
    pause.m_FlgPaused = false;
    StepFrames(1);
    EXPECT_FLOAT_EQ(DrawnPane(*pane)[1], 0.5f);
    StepFrames(2);
    EXPECT_FLOAT_EQ(DrawnPane(*pane)[1], 1.0f);
    EXPECT_EQ(fade.GetTotalFrames(), 0);
}

} // namespace
} // namespace application
