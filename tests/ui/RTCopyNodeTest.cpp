/*
 * Checks RTCopyNode, which draws one or more render targets into another target or onto the frame,
 * against a device that records draws. A configuration script declares the targets, copy methods
 * and shader parameters, and MakeCopy{...} builds a node from its table into the global g_Made.
 * Setup then fits the scale to the target's size and fills the first vertex constant, and
 * SubmitDraws queues the node's draw in a DrawOrderTable when its condition is met. Running that
 * table issues the draw, whose vertices, textures and constants the tests read back from the
 * recorder.
 */
#include "app/ui/RTCopyNode.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneShaderParamLua.h"
#include "app/stage/BgRootNode.h"

namespace application {
namespace {

// The node the Lua function MakeCopy built last.
std::unique_ptr<SceneNode> g_Made;

// A table the node refuses raises a Lua error before the assignment, so g_Made is left as it was;
// Make empties it beforehand.
int MakeCopy(lua_State* state)
{
    LuaStack stack(state);
    g_Made = RTCopyNode::CreateFromLua(stack);
    return 0;
}

// A recording device that asks for the half-pixel offset.
class HalfPixelDevice final : public tarn_test::FakeDevice {
public:
    // The answer goes out both in bits and as the returned pointer to it. The base fills in its
    // own features first, so this device differs from it only in the added bit.
    const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const override
    {
        FakeDevice::GetFeatureBits(bits);
        bits |= halde::kFeatureHalfPixelOffset;
        return &bits;
    }
};

// Render targets "full" (the frame's size), "small" (256 by 128) and "glow",
// the copy method "copy_full" into "full", "copy_small" into "small" and
// "copy_frame" onto the frame, the shader parameters "mat" and "vec", and
// MakeCopy{...}, which builds a node from its table.
class RTCopyNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two factories are shared by the whole process, and TearDown takes the device away
        // from them again. They get it before the script below declares targets and methods.
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
        ASSERT_EQ(m_Config.Run(R"(
SceneConfig.DeclRenderTarget{
  full = SceneConfig.RTFeature{},
  small = SceneConfig.RTFeature{ w = 256, h = 128 },
  glow = SceneConfig.RTFeature{ w = 64, h = 64 },
}
SceneConfig.DeclDrawMethod{
  copy_full = { rt = 'full', vdecl = 'p2', vsh = 'copy', psh = 'copy' },
  copy_small = { rt = 'small', vdecl = 'p2', vsh = 'copy', psh = 'copy' },
  copy_frame = { vdecl = 'p2', vsh = 'copy', psh = 'copy' },
}
SceneConfig.mat = SceneConfig.NewShaderMatrix()
SceneConfig.vec = SceneConfig.NewShaderFloat4(1, 2, 3, 4)
)"),
                  "");
        // Completes the loads of the shader files that the declared methods name, without which
        // the methods would not be ready for the check below.
        scene_test::SettleLoads();
        ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
        lua_register(m_Config.L(), "MakeCopy", &MakeCopy);
    }
    void TearDown() override
    {
        // The node is released while the factories still have their device, and they let go of it
        // before the member m_Device is destroyed.
        g_Made.reset();
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
    }

    // Builds a node from the table text; null with the message in error.
    RTCopyNode* Make(const std::string& table, std::string* error = nullptr)
    {
        g_Made.reset();
        // The table text brings its own brackets: "{ ... }" makes the call MakeCopy{ ... }, "()" a
        // call without arguments.
        const std::string message = m_Config.Run("MakeCopy" + table);
        if (error) *error = message;
        if (!message.empty()) {
            // Passing error tells Make that a refusal may come. Without it a message fails the
            // test here, and the null result is left for the caller to check.
            EXPECT_TRUE(error) << message;
            return nullptr;
        }
        return static_cast<RTCopyNode*>(g_Made.get());
    }

    scene_test::DataFolder m_Folder{{{"shader/copy.vso", "vertex"}, {"shader/copy.pso", "pixel"}}};
    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
};

TEST_F(RTCopyNodeTest, UnusableTablesAreParameterErrors)
{
    // Both method and src must be non-empty names, and the method must be declared. An undeclared
    // src is missing from the list on purpose: it is accepted and leaves its input empty, as a
    // later test shows.
    for (const char* table : {"()", "(1)", "{ src = 'glow' }", "{ method = 'copy_full' }",
                              "{ method = '', src = 'glow' }", "{ method = 'copy_full', src = '' }",
                              "{ method = 'copy_full', src = 5 }", "{ method = 'undeclared', src = 'glow' }"}) {
        std::string error;
        EXPECT_EQ(Make(table, &error), nullptr) << table;
        EXPECT_NE(error.find("RTCopyNode: parameter error"), std::string::npos) << table << ": " << error;
    }
}

TEST_F(RTCopyNodeTest, OptionsOutsideTheirListsRaiseTheOptionError)
{
    // The last table shows that the entries of the array part have their options checked like the
    // main table's. The searched text is the one luaL_checkoption puts in its error.
    for (const char* table : {"{ method = 'copy_full', src = 'glow', condition = 'sometimes' }",
                              "{ method = 'copy_full', src = 'glow', wrap = 'clip' }",
                              "{ method = 'copy_full', src = 'glow', filter = 'cubic' }",
                              "{ method = 'copy_full', src = 'glow', { src = 'glow', wrap = 'tile' } }"}) {
        std::string error;
        EXPECT_EQ(Make(table, &error), nullptr) << table;
        EXPECT_NE(error.find("invalid option"), std::string::npos) << table << ": " << error;
    }
}

TEST_F(RTCopyNodeTest, ANonFiniteScaleIsRefusedAndAHugeOneClamped)
{
    // In Lua these divisions raise no error; they give a NaN and the two infinities, so the node
    // itself has to refuse them.
    for (const char* scale : {"0/0", "1/0", "-1/0"}) {
        std::string error;
        EXPECT_EQ(Make(std::string("{ method = 'copy_small', src = 'glow', scale = ") + scale + " }", &error), nullptr);
        EXPECT_NE(error.find("finite number expected"), std::string::npos) << scale << ": " << error;
    }
    // 1e300 is finite as a Lua number but too large for a float, where it would turn into
    // infinity. It is therefore limited to 1.0e9 and not refused.
    RTCopyNode* node = Make("{ method = 'copy_small', src = 'glow', scale = 1e300 }");
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->GetScaleX(), 1.0e9f);
}

TEST_F(RTCopyNodeTest, TheTableGivesTheMethodTargetAndSettings)
{
    // The single scale serves both axes. The values are read before Setup, so 0.25 is still the
    // number from the table.
    RTCopyNode* node = Make("{ method = 'copy_small', src = 'glow', priority = 7, condition = 'boss_stage', "
                            "scale = 0.25 }");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetDrawMethod(), nullptr);
    EXPECT_EQ(node->GetDrawMethod()->GetName(), "copy_small");
    ASSERT_NE(node->GetTarget(), nullptr);
    EXPECT_EQ(node->GetTarget()->GetName(), "small");
    EXPECT_EQ(node->GetPriority(), 7);
    EXPECT_EQ(node->GetCondition(), RTCopyNode::kConditionBossStage);
    EXPECT_FLOAT_EQ(node->GetScaleX(), 0.25f);
    EXPECT_FLOAT_EQ(node->GetScaleY(), 0.25f);

    // A method that draws onto the frame has no named target.
    node = Make("{ method = 'copy_frame', src = 'glow' }");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetTarget(), nullptr);
    EXPECT_EQ(node->GetCondition(), RTCopyNode::kConditionAlways);
    EXPECT_EQ(node->GetPriority(), 0);
}

TEST_F(RTCopyNodeTest, SamplerWordsPackFilterAndWrap)
{
    struct Case {
        const char* m_Options;
        std::uint32_t m_Word;
    };
    // The low two hex digits hold the filter, 0 for point and 1 for linear; the upper three hold
    // the wrap, 0 for repeat, 1 for mirror and 3 for border. With no options the word is 0x22211:
    // linear, and a default wrap of 2.
    for (const Case& c : {Case{"", 0x22211u}, Case{"filter = 'point', wrap = 'repeat'", 0u},
                          Case{"filter = 'linear', wrap = 'mirror'", 0x11111u},
                          Case{"filter = 'point', wrap = 'border'", 0x33300u}}) {
        RTCopyNode* node = Make(std::string("{ method = 'copy_full', src = 'glow', ") + c.m_Options + " }");
        ASSERT_NE(node, nullptr) << c.m_Options;
        EXPECT_EQ(node->GetInputs()[0].m_SamplerWord, c.m_Word) << c.m_Options;
    }
}

TEST_F(RTCopyNodeTest, TheArrayPartEndsAtTheFirstEntryThatIsNoNameOrTable)
{
    // Input 0 comes from the table's own src and mrt, and the array part fills the inputs after
    // it. The nil ends the reading, so 'full' behind it is not taken up.
    RTCopyNode* node = Make("{ method = 'copy_full', src = 'glow', mrt = 1, 'small', nil, 'full' }");
    ASSERT_NE(node, nullptr);
    const RTCopyNode::Inputs& inputs = node->GetInputs();
    ASSERT_NE(inputs[0].m_Target, nullptr);
    EXPECT_EQ(inputs[0].m_Target->GetName(), "glow");
    EXPECT_EQ(inputs[0].m_Surface, 1);
    ASSERT_NE(inputs[1].m_Target, nullptr);
    EXPECT_EQ(inputs[1].m_Target->GetName(), "small");
    EXPECT_EQ(inputs[1].m_Surface, 0);
    EXPECT_EQ(inputs[1].m_SamplerWord, 0x22211u);
    EXPECT_EQ(inputs[2].m_Target, nullptr);
    EXPECT_EQ(inputs[3].m_Target, nullptr);

    // An undeclared src leaves input 0 empty but does not stop the array part. The number 5 does,
    // which leaves input 3 empty although 'full' follows. The entry with only filter = 'point'
    // keeps the default wrap: 0x22200.
    node = Make("{ method = 'copy_full', src = 'undeclared', 'glow', { src = 'small', mrt = 2, filter = 'point' }, "
                "5, 'full' }");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetInputs()[0].m_Target, nullptr);
    EXPECT_EQ(node->GetInputs()[1].m_Target->GetName(), "glow");
    ASSERT_NE(node->GetInputs()[2].m_Target, nullptr);
    EXPECT_EQ(node->GetInputs()[2].m_Target->GetName(), "small");
    EXPECT_EQ(node->GetInputs()[2].m_Surface, 2);
    EXPECT_EQ(node->GetInputs()[2].m_SamplerWord, 0x22200u);
    EXPECT_EQ(node->GetInputs()[3].m_Target, nullptr);
}

TEST_F(RTCopyNodeTest, SetupFitsTheScaleToWholePixelsOfTheTarget)
{
    struct Case {
        const char* m_Method;
        float m_Scale;
        float m_ScaleX;
        float m_ScaleY;
    };
    // 1280 by 720 (the named target "full" and the frame) and 256 by 128.
    for (const Case& c : {Case{"copy_full", 0.5f, 0.5f, 0.5f}, Case{"copy_full", 0.3f, 192.0f / 640.0f, 0.3f},
                          Case{"copy_frame", 0.33f, 211.0f / 640.0f, 118.0f / 360.0f},
                          Case{"copy_small", 0.33f, 42.0f / 128.0f, 21.0f / 64.0f},
                          Case{"copy_small", 1.0f, 1.0f, 1.0f}}) {
        RTCopyNode* node = Make(std::string("{ method = '") + c.m_Method + "', src = 'glow', scale = " +
                                std::to_string(c.m_Scale) + " }");
        ASSERT_NE(node, nullptr);
        // Setup rounds the scaled half size down to whole pixels. At 0.33 on the frame, 640 * 0.33
        // = 211.2 becomes 211 and 360 * 0.33 = 118.8 becomes 118, so the two axes may end up with
        // slightly different scales. The same pair goes into the first two parts of the vertex
        // constant.
        node->Setup(&m_Device.Get());
        EXPECT_FLOAT_EQ(node->GetScaleX(), c.m_ScaleX) << c.m_Method << " " << c.m_Scale;
        EXPECT_FLOAT_EQ(node->GetScaleY(), c.m_ScaleY) << c.m_Method << " " << c.m_Scale;
        const RTCopyNode::Draw::VertexConstant& constant = node->GetDraw().GetVertexConstant();
        EXPECT_FLOAT_EQ(constant[0], c.m_ScaleX);
        EXPECT_FLOAT_EQ(constant[1], c.m_ScaleY);
        // Our device needs no half-pixel offset.
        EXPECT_EQ(constant[2], 0.0f);
        EXPECT_EQ(constant[3], 0.0f);
    }
}

TEST_F(RTCopyNodeTest, TheHalfPixelOffsetComesOnlyWithTheDeviceFeature)
{
    RTCopyNode* node = Make("{ method = 'copy_small', src = 'glow' }");
    ASSERT_NE(node, nullptr);
    halde::HdDevice device(std::make_unique<HalfPixelDevice>());
    node->Setup(&device);
    const RTCopyNode::Draw::VertexConstant& constant = node->GetDraw().GetVertexConstant();
    // The 256 pixels of the width span two units, from -1 to 1, so half a pixel is 1/256; for the
    // height of 128 it is 1/128. The signs move the quad left and up.
    EXPECT_FLOAT_EQ(constant[2], -1.0f / 256.0f);
    EXPECT_FLOAT_EQ(constant[3], 1.0f / 128.0f);
}

TEST_F(RTCopyNodeTest, TheDrawBindsInputsConstantsAndAWholeTargetStrip)
{
    // The number 7 and the unknown name 'missing' take up no registers: 'vec' follows directly
    // after the four registers of 'mat'.
    RTCopyNode* node = Make("{ method = 'copy_frame', src = 'glow', scale = 0.5, 'small', nil, 'full', "
                            "vsparam = { 'mat', 7, 'missing', 'vec' }, psparam = { 'vec', 'mat' } }");
    ASSERT_NE(node, nullptr);
    SceneShaderMatrixPtr matrix = FindShaderMatrix(m_Config.L(), "mat");
    ASSERT_NE(matrix, nullptr);
    halde::HdMatrix4 value = halde::HdMatrix4::Translation(5.0f, 6.0f, 7.0f);
    // The matrix changes after the node was built, and the draw must still carry the new value.
    // The node therefore has to share the parameter found by name and cannot keep a copy from its
    // construction.
    matrix->SetMatrix(value);
    node->Setup(&m_Device.Get());

    DrawOrderTable table;
    node->SubmitDraws(table);
    // Throws away what was recorded so far, so the list taken after DrawAll holds this table's
    // draws only.
    m_Device.Recorder().TakeDraws();
    table.DrawAll(&m_Device.Get());
    const std::vector<tarn_test::FakeDraw> draws = m_Device.Recorder().TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    const tarn_test::FakeDraw& draw = draws[0];
    EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
    EXPECT_EQ(draw.m_FirstVertex, 0);
    EXPECT_EQ(draw.m_VertexCount, 4);
    EXPECT_EQ(draw.m_Stride, 8);
    ASSERT_EQ(draw.m_Vertices.size(), 32u);
    float vertices[8];
    std::memcpy(vertices, draw.m_Vertices.data(), sizeof vertices);
    // Two floats for each vertex make the stride of 8 and the 32 bytes in all. The strip covers
    // the whole target even at scale 0.5, because the scale reaches the shader in c0 and is not
    // worked into the vertices.
    EXPECT_EQ(std::vector<float>(vertices, vertices + 8),
              (std::vector<float>{-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f}));

    // Input 0 and 1 on stages 0 and 1; the list ends at the empty input 2.
    ASSERT_NE(draw.m_Textures[0], nullptr);
    ASSERT_NE(draw.m_Textures[1], nullptr);
    // The widths tell the textures apart: 64 is "glow" and 256 is "small".
    EXPECT_EQ(draw.m_Textures[0]->GetWidth(), 64);
    EXPECT_EQ(draw.m_Textures[1]->GetWidth(), 256);
    std::uint32_t samplerWord = 0;
    draw.m_Textures[0]->GetSamplerState(samplerWord);
    EXPECT_EQ(samplerWord, 0x22211u);
    EXPECT_EQ(draw.m_Textures[2], nullptr);
    EXPECT_EQ(draw.m_Textures[3], nullptr);

    // c0 = (scale, scale, 0, 0); the matrix in c1-c4 and the vector in c5;
    // the pixel shader gets the vector in c0 and the matrix in c1-c4.
    EXPECT_EQ(draw.m_VertexConstants[0], (std::array<float, 4>{0.5f, 0.5f, 0.0f, 0.0f}));
    // The translation sits in the matrix's fourth register, so c4 proves both where the matrix
    // starts and which way round it is written.
    EXPECT_EQ(draw.m_VertexConstants[4], (std::array<float, 4>{5.0f, 6.0f, 7.0f, 1.0f}));
    EXPECT_EQ(draw.m_VertexConstants[5], (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
    // The pixel shader's parameters start at c0, one register earlier than the vertex shader's,
    // whose c0 holds the scale and offset. They follow the order of psparam, here the vector
    // first.
    EXPECT_EQ(draw.m_PixelConstants[0], (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(draw.m_PixelConstants[4], (std::array<float, 4>{5.0f, 6.0f, 7.0f, 1.0f}));
}

TEST_F(RTCopyNodeTest, WithoutAnInputNoTextureIsBound)
{
    // The texture list ends at the first empty input. With input 0 empty, 'glow' in input 1 is not
    // bound either.
    RTCopyNode* node = Make("{ method = 'copy_frame', src = 'undeclared', 'glow' }");
    ASSERT_NE(node, nullptr);
    node->Setup(&m_Device.Get());
    EXPECT_EQ(node->GetDraw().GetTexture(0), nullptr);
    EXPECT_EQ(node->GetDraw().GetTexture(1), nullptr);
}

TEST_F(RTCopyNodeTest, ConditionsFollowTheLiveStages)
{
    // How many draws one submission queues, for each condition.
    const auto queued = [this](const char* condition) {
        RTCopyNode* node =
            Make(std::string("{ method = 'copy_frame', src = 'glow', condition = '") + condition + "' }");
        EXPECT_NE(node, nullptr) << condition;
        // No expected count is -1, so a node that could not be built also fails the comparison at
        // the call.
        if (!node) return -1;
        node->Setup(&m_Device.Get());
        DrawOrderTable table;
        node->SubmitDraws(table);
        return table.CountDraws(0);
    };
    // The counter is shared by the whole process; a stage left alive elsewhere would make the
    // expected zeros below wrong.
    ASSERT_EQ(BgRootNode::GetBossStageCount(), 0);
    EXPECT_EQ(queued("always"), 1);
    EXPECT_EQ(queued("boss_stage"), 0);
    // The table accepts "unknown" as a condition, yet it is not met, with or without a boss stage.
    EXPECT_EQ(queued("unknown"), 0);
    {
        // This stage counts as a boss stage for as long as it lives. The inner block ends its
        // life, so the last "boss_stage" submission finds none again.
        BgRootNode boss("bg0E");
        ASSERT_EQ(BgRootNode::GetBossStageCount(), 1);
        EXPECT_EQ(queued("boss_stage"), 1);
        EXPECT_EQ(queued("unknown"), 0);
    }
    // The stage's file loads, queued by its construction, settle.
    scene_test::SettleLoads();
    EXPECT_EQ(queued("boss_stage"), 0);
    // Values beyond the list count as never.
    EXPECT_FALSE(RTCopyNode::IsConditionMet(9));
}

TEST_F(RTCopyNodeTest, ADestroyedNodesQueuedDrawDrawsNothing)
{
    RTCopyNode* node = Make("{ method = 'copy_frame', src = 'glow' }");
    ASSERT_NE(node, nullptr);
    node->Setup(&m_Device.Get());
    DrawOrderTable table;
    node->SubmitDraws(table);
    ASSERT_EQ(table.CountDraws(0), 1);
    // The table still holds the queued draw after the node is gone. Running it must neither fail
    // nor use the dead node's data; it issues nothing.
    g_Made.reset();
    m_Device.Recorder().TakeDraws();
    table.DrawAll(&m_Device.Get());
    EXPECT_TRUE(m_Device.Recorder().TakeDraws().empty());
}

TEST_F(RTCopyNodeTest, BeforeSetupTheDrawDrawsNothing)
{
    RTCopyNode* node = Make("{ method = 'copy_frame', src = 'glow' }");
    ASSERT_NE(node, nullptr);
    // Setup has not run, so the method is put in by hand. The draw then does not stay empty merely
    // for want of a method.
    node->GetDraw().SetDrawMethod(DrawMethodFactory::GetInstance().Find("copy_frame", 0));
    DrawOrderTable table;
    node->SubmitDraws(table);
    m_Device.Recorder().TakeDraws();
    table.DrawAll(&m_Device.Get());
    EXPECT_TRUE(m_Device.Recorder().TakeDraws().empty());
}

} // namespace
} // namespace application
