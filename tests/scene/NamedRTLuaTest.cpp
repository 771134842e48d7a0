/*
 * Checks the Lua functions that describe render targets and declare them by name. Snippets run in
 * a config state; the tests then read the resulting feature block, the factory's declaration or
 * the error text. Clear values and error messages are covered by tables of cases. Feature ids and
 * the factory are shared by the whole process, so ids are compared with one another and indices
 * are looked up by name.
 */
#include "app/scene/NamedRTLua.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/RTFeature.h"
#include "app/scene/SceneLuaRegistry.h"

namespace application {
namespace {

using scene_test::ConfigState;

class NamedRTLuaTest : public ::testing::Test {
protected:
    // The block of the RTFeature made by the expression.
    RTFeature Feature(const std::string& expression)
    {
        // The expression is a Lua table in braces, which Lua takes as the call's single argument.
        // The result goes into a global so that the collector cannot free it while its block is
        // read.
        const std::string message = m_Config.Run("feature = SceneConfig.RTFeature" + expression);
        EXPECT_EQ(message, "") << expression;
        lua_getglobal(m_Config.L(), "feature");
        const auto* feature = SceneLuaRegistry::Test<RTFeature>(m_Config.L(), -1, SceneLuaRegistry::kRTFeature);
        // The pointer outlives the pop because the global still refers to the userdata. The block
        // is copied on return, before another script can replace that global.
        lua_pop(m_Config.L(), 1);
        EXPECT_NE(feature, nullptr) << expression;
        // The EXPECT above does not stop the test, so a default feature stands in for a null
        // pointer.
        return feature ? *feature : RTFeature{};
    }

    ConfigState m_Config;
};

TEST_F(NamedRTLuaTest, AnEmptyFeatureIsA1280By720ColourTargetWithoutClearing)
{
    const RTFeature feature = Feature("{}");
    EXPECT_GT(feature.m_FeatureId, 0);
    EXPECT_EQ(feature.m_SurfaceCount, 1);
    EXPECT_EQ(feature.m_Width, 1280);
    EXPECT_EQ(feature.m_Height, 720);
    EXPECT_EQ(feature.m_PixelFormat, halde::kColourFormatARGB8);
    EXPECT_EQ(feature.m_DepthFormat, halde::kDepthFormatNone);
    // With flags of 0 a target is not cleared; the colour, depth and stencil below are just the
    // values stored when the script gives none.
    EXPECT_EQ(feature.m_ClearFlags, 0);
    EXPECT_EQ(feature.m_ClearColour, 0xFFFFFFFFu);
    EXPECT_EQ(feature.m_ClearDepth, 0.0f);
    EXPECT_EQ(feature.m_ClearStencil, 0);
    EXPECT_FALSE(feature.m_FlgKeepContents);
    EXPECT_EQ(feature.m_ScaleLimit, 0.5f);
}

TEST_F(NamedRTLuaTest, FeatureIdsCountUpAndAreNeverReused)
{
    const std::int32_t first = Feature("{}").m_FeatureId;
    // The id is taken before the fields are read. If the first feature got 5, this failing one
    // uses up 6 and the next gets 7.
    EXPECT_NE(m_Config.Run("SceneConfig.RTFeature{ d = 'd32' }"), "");
    EXPECT_EQ(Feature("{}").m_FeatureId, first + 2) << "a feature whose reading failed took an id too";
}

TEST_F(NamedRTLuaTest, SizesFormatsAndOptionsAreRead)
{
    const RTFeature feature = Feature("{ mrt = 3, w = 256, h = 128, d = 'd24s8', f = 'A8R8G8B8', "
                                      "keep_contents = true, scale_limit = 0.25 }");
    EXPECT_EQ(feature.m_SurfaceCount, 3);
    EXPECT_EQ(feature.m_Width, 256);
    EXPECT_EQ(feature.m_Height, 128);
    EXPECT_EQ(feature.m_DepthFormat, halde::kDepthFormatD24S8);
    EXPECT_TRUE(feature.m_FlgKeepContents);
    // An exact comparison works because 0.25 has an exact binary form, both as Lua's number and as
    // a float.
    EXPECT_EQ(feature.m_ScaleLimit, 0.25f);
    EXPECT_EQ(Feature("{ d = 'd16' }").m_DepthFormat, halde::kDepthFormatD16);
}

TEST_F(NamedRTLuaTest, SurfaceCountAndSizeOutsideTheirRangesRaiseArgumentErrors)
{
    // The last height is 2 to the power 32 plus 1. Cut to 32 bits it would become 1 and pass, so
    // the range has to be checked on the full number.
    const std::pair<const char*, const char*> cases[] = {
        {"{ mrt = 0 }", "mrt must be 1 to 4, got 0"},
        {"{ mrt = 5 }", "mrt must be 1 to 4, got 5"},
        {"{ w = 0 }", "w must be 1 to 8192, got 0"},
        {"{ w = -64 }", "w must be 1 to 8192, got -64"},
        {"{ h = 8193 }", "h must be 1 to 8192, got 8193"},
        {"{ h = 4294967297 }", "h must be 1 to 8192"},
    };
    for (const auto& [fields, message] : cases) {
        SCOPED_TRACE(fields);
        const std::string error = m_Config.Run(std::string("SceneConfig.RTFeature") + fields);
        // The script must be told which argument was wrong as well as which field and range.
        EXPECT_NE(error.find("bad argument #1"), std::string::npos) << error;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    // The limits themselves are allowed: 4 surfaces, a width of 8192 and a height of 1.
    EXPECT_EQ(Feature("{ mrt = 4, w = 8192, h = 1 }").m_Width, 8192);
}

// Feature ids count every feature ever made; the indices that size the
// factory and the draw-order layers count declared features only.
TEST_F(NamedRTLuaTest, FeaturesMadeInALoopDoNotGrowTheIndices)
{
    // After 5000 undeclared features the id is far above the slot limit, yet the one declared
    // feature still gets an index within it. Sizing the slots by id would let a loop in a script
    // grow them without bound.
    ASSERT_EQ(m_Config.Run("for i = 1, 5000 do SceneConfig.RTFeature{ w = 16, h = 16 } end\n"
                           "SceneConfig.DeclRenderTarget{ lua_late = SceneConfig.RTFeature{} }"),
              "");
    const std::int32_t index = NamedRTFactory::GetInstance().FindIndex("lua_late");
    EXPECT_GT(index, 0);
    EXPECT_LE(index, RTFeature::kMaxSlots);
    EXPECT_LE(NamedRTFactory::GetInstance().GetDeclaration(index)->m_Index, RTFeature::kMaxSlots);

    // 300 names with a feature each are more than the 256 the error speaks of, so the loop must
    // stop with an error, however many slots were taken before.
    const std::string error = m_Config.Run("for i = 1, 300 do\n"
                                           "  SceneConfig.DeclRenderTarget{ ['lua_many' .. i] = SceneConfig.RTFeature{} }\n"
                                           "end");
    EXPECT_NE(error.find("more than 256 render targets"), std::string::npos) << error;
    // The refused declaration must not have added a slot past the limit.
    EXPECT_EQ(NamedRTFactory::GetInstance().GetDeclaration(RTFeature::kMaxSlots + 1), nullptr);
}

// m_Fields is the Lua text between the braces; the other members are what the feature must hold
// afterwards.
struct ClearCase {
    const char* m_Fields;
    std::uint8_t m_Flags;
    std::uint32_t m_Colour;
    float m_Depth;
    std::uint8_t m_Stencil;
};

void PrintTo(const ClearCase& c, std::ostream* out) { scene_test::PrintCaseText(c.m_Fields, out); }

// The base fixture is already a Test, so the parameter comes in through WithParamInterface and
// Feature() can be reused.
class NamedRTLuaClearTest : public NamedRTLuaTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(NamedRTLuaClearTest, ClearValuesSetTheirFlags)
{
    const RTFeature feature = Feature(std::string("{ ") + GetParam().m_Fields + " }");
    EXPECT_EQ(feature.m_ClearFlags, GetParam().m_Flags);
    EXPECT_EQ(feature.m_ClearColour, GetParam().m_Colour);
    EXPECT_EQ(feature.m_ClearDepth, GetParam().m_Depth);
    EXPECT_EQ(feature.m_ClearStencil, GetParam().m_Stencil);
}

// Colours are packed as alpha, blue, green, red from the top byte, and 0.5 times 255 is cut to
// 127, giving FF007FFF. Depth 2 is limited to 1 and stencil 300 to 255. A negative depth or
// stencil sets no flag, whereas 0 does, so the last case has 1 + 2 + 4 = 7.
INSTANTIATE_TEST_SUITE_P(Cases, NamedRTLuaClearTest,
                         ::testing::Values(ClearCase{"cc = SceneConfig.Color(1, 0.5, 0, 1)", 1, 0xFF007FFFu, 0, 0},
                                           ClearCase{"cd = 2", 2, 0xFFFFFFFFu, 1.0f, 0},
                                           ClearCase{"cd = 0.25", 2, 0xFFFFFFFFu, 0.25f, 0},
                                           ClearCase{"cd = -0.5", 0, 0xFFFFFFFFu, 0, 0},
                                           ClearCase{"cs = 300", 4, 0xFFFFFFFFu, 0, 255},
                                           ClearCase{"cs = 0", 4, 0xFFFFFFFFu, 0, 0},
                                           ClearCase{"cs = -1", 0, 0xFFFFFFFFu, 0, 0},
                                           ClearCase{"cc = SceneConfig.Color(), cd = 0, cs = 7", 7, 0u, 0, 7}));

// m_Call is a complete Lua statement and m_Message a part of the error it must raise.
struct FeatureErrorCase {
    const char* m_Call;
    const char* m_Message;
};

void PrintTo(const FeatureErrorCase& c, std::ostream* out) { scene_test::PrintCaseText(c.m_Call, out); }

class NamedRTLuaErrorTest : public ::testing::TestWithParam<FeatureErrorCase> {};

TEST_P(NamedRTLuaErrorTest, RaisesTheLuaError)
{
    // A new state for each case, so nothing a failed script left behind reaches the next one.
    ConfigState config;
    const std::string message = config.Run(GetParam().m_Call);
    // Searched for as a substring, since Lua may put the position and the argument number around
    // the text.
    EXPECT_NE(message.find(GetParam().m_Message), std::string::npos) << message;
}

// A number for d is taken as text and ends as an unknown format, not as a type error. The Float4
// and Color cases show that being a userdata is not enough: its type is checked too.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedRTLuaErrorTest,
    ::testing::Values(
        FeatureErrorCase{"SceneConfig.RTFeature{ d = 'd32' }", "SceneManager: unknown depth format"},
        FeatureErrorCase{"SceneConfig.RTFeature{ f = 'X8R8G8B8' }", "SceneManager: unknown pixel format"},
        FeatureErrorCase{"SceneConfig.RTFeature{ keep_contents = 1 }", "keep_contents filed must be bool ( or nil )."},
        FeatureErrorCase{"SceneConfig.RTFeature{ cc = { 1, 1, 1, 1 } }", "Color expected, got table"},
        FeatureErrorCase{"SceneConfig.RTFeature{ cc = SceneConfig.NewShaderFloat4() }", "Color expected, got userdata"},
        FeatureErrorCase{"SceneConfig.RTFeature{ w = 'wide' }", "number expected, got string"},
        FeatureErrorCase{"SceneConfig.RTFeature{ d = 16 }", "unknown depth format"},
        FeatureErrorCase{"SceneConfig.RTFeature()", "table expected, got no value"},
        FeatureErrorCase{"SceneConfig.DeclRenderTarget{ bad = 5 }", "RTFeature expected, got number"},
        FeatureErrorCase{"SceneConfig.DeclRenderTarget{ bad = SceneConfig.Color() }", "RTFeature expected, got userdata"},
        FeatureErrorCase{"SceneConfig.DeclRenderTarget('bad')", "table expected, got string"}));

TEST_F(NamedRTLuaTest, DeclaringNamesRecordsTheFeaturesUnderTheirIds)
{
    // The entries with number keys are passed over without a look at their values; otherwise the
    // string 'skipped' would raise the type error that bad = 5 raises.
    ASSERT_EQ(m_Config.Run("local shared = SceneConfig.RTFeature{ w = 64, h = 32 }\n"
                           "SceneConfig.DeclRenderTarget{ lua_alpha = shared, lua_beta = shared,\n"
                           "  lua_gamma = SceneConfig.RTFeature{ mrt = 2, cc = SceneConfig.Color(0, 0, 1, 1) },\n"
                           "  [1] = 'skipped', [2] = SceneConfig.RTFeature{} }"),
              "");
    NamedRTFactory& factory = NamedRTFactory::GetInstance();
    const std::int32_t shared = factory.FindIndex("lua_alpha");
    ASSERT_GT(shared, 0);
    EXPECT_EQ(factory.FindIndex("lua_beta"), shared) << "both names map to the feature's index";
    const NamedRTDeclaration* record = factory.GetDeclaration(shared);
    ASSERT_NE(record, nullptr);
    // Lua does not define the order in which a table's fields are visited, so either name may have
    // been written last.
    EXPECT_TRUE(record->m_Name == "lua_alpha" || record->m_Name == "lua_beta") << "one record, the later name";
    EXPECT_EQ(record->m_Width, 64);
    EXPECT_EQ(record->m_Height, 32);

    const std::int32_t gamma = factory.FindIndex("lua_gamma");
    ASSERT_GT(gamma, 0);
    EXPECT_EQ(factory.GetDeclaration(gamma)->m_SurfaceCount, 2);
    // Blue sits in the third byte and alpha in the top one, so Color(0, 0, 1, 1) becomes FFFF0000.
    EXPECT_EQ(factory.GetDeclaration(gamma)->m_ClearColour, 0xFFFF0000u);
    EXPECT_EQ(factory.GetDeclaration(gamma)->m_ClearFlags, 1);

    // The registry's RtDecl table holds the features by name and by index.
    lua_State* L = m_Config.L();
    SceneLuaRegistry::PushTable(L);
    lua_getfield(L, -1, SceneLuaRegistry::kRtDecl);
    lua_getfield(L, -1, "lua_gamma");
    // The feature found by name is on top of the stack, which puts the RtDecl table at -2.
    // Comparing both results raw shows they are one and the same userdata, not two copies.
    lua_rawgeti(L, -2, gamma);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_NE(SceneLuaRegistry::TestUserdata(L, -1, SceneLuaRegistry::kRTFeature), nullptr);
    // Drops the tables and both features at once, leaving the stack empty.
    lua_settop(L, 0);
}

} // namespace
} // namespace application
