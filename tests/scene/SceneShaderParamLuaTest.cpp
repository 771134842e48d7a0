/*
 * Checks the Lua functions that make and set shader parameters, the native lookups that find them
 * by name in SceneConfig, and the way parameters write themselves into a device's shader
 * registers. Scripts run in a bare configuration state and store their results in SceneConfig,
 * where the native side reads them back. Script and native code share a parameter by reference
 * count. Wrong script arguments raise Lua errors, whereas a failed native lookup answers null.
 */
#include "app/scene/SceneShaderParamLua.h"

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/scene/Color.h"
#include "app/scene/SceneLuaRegistry.h"
#include "halde/platform/DeviceBase.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using scene_test::ConfigState;

class SceneShaderParamLuaTest : public ::testing::Test {
protected:
    // The four values of the ShaderFloat4 stored under name in SceneConfig.
    std::array<float, 4> Float4Of(const char* name) const
    {
        SceneShaderFloat4Ptr param = FindShaderFloat4(m_Config.L(), name);
        EXPECT_TRUE(param) << name;
        // The test goes on after a missing parameter. Four zeros match none of the expected
        // values, as a default parameter ends in 1.
        if (!param) return {};
        const halde::HdVector4& value = param->GetValue();
        return {value.GetX(), value.GetY(), value.GetZ(), value.GetW()};
    }

    ConfigState m_Config;
};

TEST_F(SceneShaderParamLuaTest, FourFloatParametersDefaultToZeroZeroZeroOne)
{
    // Each argument falls back by itself, and a nil in the middle counts as missing: (nil, 2, nil,
    // 0.5) gives 0, 2, 0, 0.5.
    ASSERT_EQ(m_Config.Run("SceneConfig.none = SceneConfig.NewShaderFloat4()\n"
                           "SceneConfig.one = SceneConfig.NewShaderFloat4(1)\n"
                           "SceneConfig.gap = SceneConfig.NewShaderFloat4(nil, 2, nil, 0.5)\n"
                           "SceneConfig.all = SceneConfig.NewShaderFloat4(1, 2, 3, 4)\n"),
              "");
    EXPECT_EQ(Float4Of("none"), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(Float4Of("one"), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(Float4Of("gap"), (std::array<float, 4>{0, 2, 0, 0.5f}));
    EXPECT_EQ(Float4Of("all"), (std::array<float, 4>{1, 2, 3, 4}));
}

TEST_F(SceneShaderParamLuaTest, MatricesStartAsTheIdentityAndIgnoreArguments)
{
    // Even arguments of the wrong type pass without an error here, unlike those of
    // NewShaderFloat4.
    ASSERT_EQ(m_Config.Run("SceneConfig.m = SceneConfig.NewShaderMatrix(5, 'x', {})"), "");
    SceneShaderMatrixPtr matrix = FindShaderMatrix(m_Config.L(), "m");
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->GetMatrix(), halde::HdMatrix4::Identity());
}

TEST_F(SceneShaderParamLuaTest, ColoursHoldTheirComponentsWithMissingOnesZero)
{
    ASSERT_EQ(m_Config.Run("c = SceneConfig.Color(1, 0.5)"), "");
    lua_getglobal(m_Config.L(), "c");
    const Color* color = SceneLuaRegistry::Test<Color>(m_Config.L(), -1, SceneLuaRegistry::kColor);
    ASSERT_NE(color, nullptr);
    // A missing fourth component is 0 for a colour but 1 for a ShaderFloat4, so the two defaults
    // must not be merged.
    EXPECT_EQ(color->m_Components, (std::array<float, 4>{1.0f, 0.5f, 0.0f, 0.0f}));
    // The pointer leads into a userdata that Lua owns, so the value stays on the stack until the
    // last read.
    lua_pop(m_Config.L(), 1);
}

TEST_F(SceneShaderParamLuaTest, SetShaderColorCopiesTheComponentsFirstToFirst)
{
    ASSERT_EQ(m_Config.Run("SceneConfig.tint = SceneConfig.NewShaderFloat4()\n"
                           "SceneConfig.SetShaderColor(SceneConfig.Color(0.25, 0.5, 0.75, 1), SceneConfig.tint)"),
              "");
    EXPECT_EQ(Float4Of("tint"), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
}

struct ScriptErrorCase {
    const char* m_Script;
    const char* m_Message; // a part of the message
};

void PrintTo(const ScriptErrorCase& c, std::ostream* out) { scene_test::PrintCaseText(c.m_Script, out); }

class SceneShaderParamLuaErrorTest : public ::testing::TestWithParam<ScriptErrorCase> {};

TEST_P(SceneShaderParamLuaErrorTest, WrongArgumentsRaiseLuaErrors)
{
    ConfigState config;
    const std::string message = config.Run(GetParam().m_Script);
    // A script that runs without an error gives an empty message, in which no expected part can be
    // found, so that fails as well.
    EXPECT_NE(message.find(GetParam().m_Message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneShaderParamLuaErrorTest,
    ::testing::Values(
        // The arguments in the wrong order: the float4 is a userdata of another type.
        ScriptErrorCase{"local f = SceneConfig.NewShaderFloat4()\n"
                        "SceneConfig.SetShaderColor(f, SceneConfig.Color())",
                        "Color expected, got userdata"},
        ScriptErrorCase{"SceneConfig.SetShaderColor(SceneConfig.Color(), SceneConfig.Color())",
                        "ShaderFloat4 expected, got userdata"},
        ScriptErrorCase{"SceneConfig.SetShaderColor(SceneConfig.Color())", "ShaderFloat4 expected, got no value"},
        ScriptErrorCase{"SceneConfig.SetShaderColor({}, SceneConfig.NewShaderFloat4())", "Color expected, got table"},
        ScriptErrorCase{"SceneConfig.Color(1, {})", "number expected, got table"},
        ScriptErrorCase{"SceneConfig.NewShaderFloat4(1, 2, 'x')", "number expected, got string"}));

TEST_F(SceneShaderParamLuaTest, LookupsAnswerOnlyForTheirOwnType)
{
    ASSERT_EQ(m_Config.Run("SceneConfig.matrix = SceneConfig.NewShaderMatrix()\n"
                           "SceneConfig.float4 = SceneConfig.NewShaderFloat4()\n"
                           "SceneConfig.colour = SceneConfig.Color(1, 1, 1, 1)\n"
                           "SceneConfig.number = 5"),
              "");
    lua_State* L = m_Config.L();
    EXPECT_TRUE(FindShaderMatrix(L, "matrix"));
    EXPECT_FALSE(FindShaderMatrix(L, "float4"));
    EXPECT_TRUE(FindShaderFloat4(L, "float4"));
    EXPECT_FALSE(FindShaderFloat4(L, "matrix"));
    // The general lookup must hand out the very same object as the typed one, not a copy, so that
    // a change made through one is seen through the other.
    EXPECT_EQ(FindShaderParam(L, "matrix").Get(), FindShaderMatrix(L, "matrix").Get());
    EXPECT_EQ(FindShaderParam(L, "float4").Get(), FindShaderFloat4(L, "float4").Get());
    EXPECT_FALSE(FindShaderParam(L, "colour"));
    EXPECT_FALSE(FindShaderParam(L, "number"));
    // The lookups run outside any script call, where nothing tidies the stack for them. A value
    // left behind by each would pile up frame after frame.
    EXPECT_EQ(lua_gettop(L), 0);
}

// The configuration's table raises an error on reading an undefined field;
// the native lookups read raw, so a missing name answers null and the
// program goes on.
TEST_F(SceneShaderParamLuaTest, AMissingNameAnswersNullEvenBehindAGuardedTable)
{
    // An ordinary field read would call this __index function and raise its error. Native code
    // calls the lookups without a protected call, so that error would end the program.
    ASSERT_EQ(m_Config.Run("setmetatable(SceneConfig, { __index = function(t, k) error('read nil value ' .. k) end })"),
              "");
    lua_State* L = m_Config.L();
    EXPECT_FALSE(FindShaderMatrix(L, "battle_projection_fighter"));
    EXPECT_FALSE(FindShaderParam(L, "battle_ccmode_capture_delta"));
    EXPECT_EQ(lua_gettop(L), 0);

    // Two steps further: SceneConfig itself is nil, and then there is no Lua state at all. Both
    // must answer null as well.
    ConfigState withoutConfig;
    lua_pushnil(withoutConfig.L());
    lua_setglobal(withoutConfig.L(), "SceneConfig");
    EXPECT_FALSE(FindShaderParam(withoutConfig.L(), "anything"));
    EXPECT_FALSE(FindShaderParam(nullptr, "anything"));
}

TEST_F(SceneShaderParamLuaTest, AFoundParameterOutlivesItsCollectedUserdata)
{
    ASSERT_EQ(m_Config.Run("SceneConfig.p = SceneConfig.NewShaderFloat4(1, 2, 3, 4)"), "");
    SceneShaderFloat4Ptr param = FindShaderFloat4(m_Config.L(), "p");
    ASSERT_TRUE(param);
    // One reference belongs to the userdata and one to the local pointer.
    EXPECT_EQ(param->GetRefCount(), 2);
    ASSERT_EQ(m_Config.Run("SceneConfig.p = nil"), "");
    // Clearing the field just makes the userdata unreachable; its reference is dropped when the
    // collector finalises it. The count then falls from 2 to 1, and the local pointer keeps the
    // value alive.
    m_Config.CollectGarbage();
    EXPECT_EQ(param->GetRefCount(), 1);
    EXPECT_EQ(param->GetValue(), halde::HdVector4(1, 2, 3, 4));
}

TEST(SceneShaderParamTest, ParametersFillConsecutiveRegistersAndReturnTheNextOne)
{
    tarn_test::FakeDevice device;
    SceneShaderMatrix matrix;
    halde::HdMatrix4 value;
    // Fills the matrix row by row with 1 to 16, so each register shows which row it received.
    for (int i = 0; i < 16; ++i) value(i / 4, i % 4) = static_cast<float>(i + 1);
    matrix.SetMatrix(value);
    SceneShaderFloat4 float4(halde::HdVector4(5, 6, 7, 8));

    // The returned register is where the next parameter goes: a matrix takes four, so 4 leads to
    // 8, and a float4 takes one, so 8 leads to 9. A wrong result would make neighbouring
    // parameters overwrite each other.
    EXPECT_EQ(matrix.SetVertexShaderConstant(device, 4), 8);
    EXPECT_EQ(float4.SetVertexShaderConstant(device, 8), 9);
    EXPECT_EQ(matrix.SetPixelShaderConstant(device, 0), 4);
    EXPECT_EQ(float4.SetPixelShaderConstant(device, 10), 11);

    const auto& vertex = device.GetVertexConstants();
    // Row after row, not transposed.
    EXPECT_EQ(vertex[4], (std::array<float, 4>{1, 2, 3, 4}));
    // Register 7 is the fourth from 4 and holds the last row. A transposed matrix would put 4, 8,
    // 12, 16 here.
    EXPECT_EQ(vertex[7], (std::array<float, 4>{13, 14, 15, 16}));
    EXPECT_EQ(vertex[8], (std::array<float, 4>{5, 6, 7, 8}));
    // The second row of the matrix that was written from pixel register 0.
    EXPECT_EQ(device.GetPixelConstants()[1], (std::array<float, 4>{5, 6, 7, 8}));
    EXPECT_EQ(device.GetPixelConstants()[10], (std::array<float, 4>{5, 6, 7, 8}));
}

} // namespace
} // namespace application
