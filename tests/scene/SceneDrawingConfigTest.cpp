/*
 * Runs one Lua scene configuration through the real factories and checks, on a recording device,
 * what it makes the renderer do. The script runs once for the suite and declares targets, draw
 * methods and shader parameters in process-wide factories; each test then gives those factories
 * its own device and settles the queued loads. Tests look declarations up by name, hold the render
 * targets they need, put draws in a DrawOrderTable and compare the device's log with the expected
 * lines. A target must be held while the table draws, or the draws into it are skipped.
 */
#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneShaderParamLua.h"

namespace application {
namespace {

using scene_test::ConfigState;
using scene_test::DataFolder;
using scene_test::RecordingHdDevice;
using scene_test::SettleLoads;
using Log = std::vector<std::string>;

// A configuration script as the game's scene configuration writes one:
// render targets, draw methods into them and shader parameters.
constexpr const char* kFixtureConfig = R"(
SceneConfig.DeclRenderTarget{
  cfg_shadow = SceneConfig.RTFeature{ w = 320, h = 180, cc = SceneConfig.Color(1, 0.5, 0, 1) },
  cfg_capture = SceneConfig.RTFeature{ mrt = 2, d = 'd24s8', cc = SceneConfig.Color(0, 0, 0, 0), cd = 1, cs = 0 },
  cfg_kept = SceneConfig.RTFeature{ w = 640, h = 360, d = 'd16', keep_contents = true },
}
SceneConfig.DeclDrawMethod{
  cfg_sprite = { vdecl = 'p4t2', vsh = 'sprite', psh = 'sprite', blend_cs = 3, blend_cd = 5 },
  cfg_shadow = { rt = 'cfg_shadow', vdecl = 'p4t2', vsh = 'sprite', psh = 'shadow', depth_test = 4 },
  cfg_capture = { rt = 'cfg_capture', vdecl = 'p4t2', vsh = 'sprite', psh = 'sprite', color_write = false },
}
SceneConfig.battle_projection_fighter = SceneConfig.NewShaderMatrix()
SceneConfig.battle_front_colormul = SceneConfig.NewShaderFloat4()
SceneConfig.SetShaderColor(SceneConfig.Color(0.5, 0.25, 1, 1), SceneConfig.battle_front_colormul)
)";

// Binds the projection to vertex registers 4-7 and the colour to pixel
// register 0, then draws.
class ParamDraw final : public SceneDraw {
public:
    ParamDraw(int number, DrawMethodPtr method, SceneShaderParamPtr projection, SceneShaderParamPtr colour)
        : SceneDraw(std::move(method)),
          m_Number(number),
          m_Projection(std::move(projection)),
          m_Colour(std::move(colour))
    {
    }
    void Execute(halde::HdDevice& device) override
    {
        halde::platform::DeviceBase& impl = *device.GetImpl();
        // Either parameter may be null; its registers are then left alone.
        if (m_Projection) m_Projection->SetVertexShaderConstant(impl, 4);
        if (m_Colour) m_Colour->SetPixelShaderConstant(impl, 0);
        impl.DrawPrimitive(halde::kPrimitiveTriangleList, m_Number, 3);
    }

private:
    int m_Number;
    SceneShaderParamPtr m_Projection;
    SceneShaderParamPtr m_Colour;
};

class SceneDrawingConfigTest : public ::testing::Test {
protected:
    // The configuration runs once per process: its names can be declared
    // only once.
    static void SetUpTestSuite()
    {
        // The folder comes first because its constructor sets the current directory and the file
        // opener through which the shader files are found.
        s_Data = std::make_unique<DataFolder>(std::map<std::string, std::string>{
            {"shader/sprite.vso", "sprite-vs"}, {"shader/sprite.pso", "sprite-ps"}, {"shader/shadow.pso", "shadow-ps"}});
        s_Config = std::make_unique<ConfigState>();
        // The error is stored, not asserted, so that SetUp can fail every test with the script's
        // own message.
        s_ConfigError = s_Config->Run(kFixtureConfig);
    }
    static void TearDownTestSuite()
    {
        s_Config.reset();
        s_Data.reset();
    }

    void SetUp() override
    {
        ASSERT_EQ(s_ConfigError, "");
        // The factories are singletons but the device belongs to one test, so it is set here and
        // taken away again in TearDown before it is destroyed.
        DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        SettleLoads();
    }
    void TearDown() override
    {
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        NamedRTFactory::GetInstance().SetDevice(nullptr);
    }

    // The method as declared, with its declared target.
    static DrawMethodPtr Declared(const char* name)
    {
        DrawMethodFactory& factory = DrawMethodFactory::GetInstance();
        const DrawMethodDeclaration* declaration = factory.FindDeclaration(name);
        EXPECT_NE(declaration, nullptr) << name;
        // The expectation above does not stop the test, so an unknown name gives a null method
        // here.
        return declaration ? factory.GetOrCreate(name, *declaration) : nullptr;
    }

    // A new recorder for each test, so target names start again at rt1.
    RecordingHdDevice m_Device;
    static inline std::unique_ptr<DataFolder> s_Data;
    static inline std::unique_ptr<ConfigState> s_Config;
    static inline std::string s_ConfigError;
};

TEST_F(SceneDrawingConfigTest, KeptTargetsAreMadeOnTheDeviceAsDeclared)
{
    ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    // Holds every target until the test ends, so none is released while the others are made.
    std::vector<NamedRenderTargetPtr> kept;
    for (const char* name : {"cfg_shadow", "cfg_capture", "cfg_kept"}) {
        ASSERT_GT(targets.FindIndex(name), 0) << name;
        kept.push_back(targets.GetRenderTarget(targets.FindIndex(name)));
        ASSERT_TRUE(kept.back()) << name;
    }
    // Fields left out take defaults: cfg_shadow has no depth format (d0) and one surface, and
    // cfg_capture has no size and gets 1280x720. Its mrt = 2 shows as s2, d24s8 as d2, and d16 on
    // cfg_kept as d1.
    EXPECT_EQ(m_Device.Recorder().TakeLog(),
              (Log{"Create 320x180 s1 f1 d0", "Create 1280x720 s2 f1 d2", "Create 640x360 s1 f1 d1"}));
    EXPECT_LT(targets.FindIndex("cfg_shadow"), targets.FindIndex("cfg_capture"))
        << "ids follow the order in which the features were made";
}

TEST_F(SceneDrawingConfigTest, AFrameClearsEachTargetWithItsDeclaredValuesAndBindsTheParameters)
{
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    // Requested in this order, the targets become rt1 and rt2 in the log below. Both handles must
    // outlive DrawAll.
    const NamedRenderTargetPtr shadow = targets.GetRenderTarget(targets.FindIndex("cfg_shadow"));
    const NamedRenderTargetPtr capture = targets.GetRenderTarget(targets.FindIndex("cfg_capture"));
    ASSERT_TRUE(shadow && capture);

    SceneShaderMatrixPtr projection = FindShaderMatrix(s_Config->L(), "battle_projection_fighter");
    SceneShaderParamPtr colour = FindShaderParam(s_Config->L(), "battle_front_colormul");
    ASSERT_TRUE(projection && colour);
    // Native code writes the projection; the draws bind what is current.
    projection->SetMatrix(halde::HdMatrix4::Scaling(2.0f, 3.0f, 1.0f));

    DrawOrderTable table;
    // The draw for the frame is added first yet runs last: the log shows the order 2, 3, 1, with
    // both targets filled before main is selected.
    table.Add(halde::MakeRefCounted<ParamDraw>(1, Declared("cfg_sprite"), projection, colour), 0, false);
    table.Add(halde::MakeRefCounted<ParamDraw>(2, Declared("cfg_shadow"), projection, nullptr), 0, false);
    table.Add(halde::MakeRefCounted<ParamDraw>(3, Declared("cfg_capture"), nullptr, colour), 0, false);
    // Discards the lines written while the targets were created.
    m_Device.Recorder().TakeLog();
    table.DrawAll(&m_Device.Get());

    // Colour (1, 0.5, 0, 1) is packed as alpha, blue, green, red, and 0.5 * 255 is cut to 7f,
    // giving ff007fff. The shadow target has no depth, so its clear flags are 1, against 7 for the
    // capture target. Blend factors 3 and 5 give the low bits a3, which is 3 + 5 * 32. Main is not
    // cleared.
    EXPECT_EQ(m_Device.Recorder().TakeLog(),
              (Log{"Target rt1", "Clear ff007fff 0 0 1", "VS sprite-vs", "PS shadow-ps", "Blend 200020", "Depth 4",
                   "Write f", "Draw 2", "Target rt2", "Clear 00000000 1 0 7", "VS sprite-vs", "PS sprite-ps",
                   "Blend 200020", "Depth 0", "Write 0", "Draw 3", "Target main", "VS sprite-vs", "PS sprite-ps",
                   "Blend 2000a3", "Depth 0", "Write f", "Draw 1"}));
    const auto clearTargets = m_Device.Recorder().GetClearTargets();
    // Stops the test before the indexing below if a clear is missing.
    ASSERT_EQ(clearTargets.size(), 2u);
    EXPECT_EQ(clearTargets[0].Get(), shadow->GetDeviceTarget());
    EXPECT_EQ(clearTargets[1].Get(), capture->GetDeviceTarget());

    const std::vector<tarn_test::FakeDraw> draws = m_Device.Recorder().TakeDraws();
    ASSERT_EQ(draws.size(), 3u);
    // Index 2 is the draw numbered 1, since the frame comes last.
    const tarn_test::FakeDraw& main = draws[2];
    // The matrix fills four registers from 4, so Scaling(2, 3, 1) puts 2 in register 4, 3 in
    // register 5 and the final 1 in register 7.
    EXPECT_EQ(main.m_VertexConstants[4], (std::array<float, 4>{2, 0, 0, 0}));
    EXPECT_EQ(main.m_VertexConstants[5], (std::array<float, 4>{0, 3, 0, 0}));
    EXPECT_EQ(main.m_VertexConstants[7], (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(main.m_PixelConstants[0], (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
    const auto& layout = dynamic_cast<const tarn_test::FakeShader&>(*main.m_VertexShader).GetFormat();
    // In p4t2 the position takes four floats, 16 bytes, so the second element starts at offset 16.
    EXPECT_EQ(layout, (std::vector<halde::HdVertexElement>{{0, 0, 0, 0}, {16, 2, 7, 0}}));
}

TEST_F(SceneDrawingConfigTest, DrawsIntoATargetNoSceneKeepsAreDropped)
{
    DrawOrderTable table;
    // Nothing here holds a handle to cfg_shadow, unlike the test above, so draw 1 has no target to
    // go into.
    table.Add(halde::MakeRefCounted<ParamDraw>(1, Declared("cfg_shadow"), nullptr, nullptr), 0, false);
    table.Add(halde::MakeRefCounted<ParamDraw>(2, Declared("cfg_sprite"), nullptr, nullptr), 0, false);
    m_Device.Recorder().TakeLog();
    table.DrawAll(&m_Device.Get());
    const Log log = m_Device.Recorder().TakeLog();
    // front() and back() need a log that is not empty.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Target main");
    EXPECT_EQ(log.back(), "Draw 2");
    // The dropped draw must not leave a clear behind either.
    EXPECT_TRUE(m_Device.Recorder().GetClears().empty());
}

} // namespace
} // namespace application
