/*
 * Runs small Lua scripts that declare draw methods, then checks what reached the draw method
 * factory or which Lua error came back. Each script goes through ConfigState's Run, which returns
 * the error text, and the result is looked up in the factory by name. Declarations stay in the
 * factory across tests, so the fixture stores a prefix made from the test's name in the Lua global
 * P, and scripts build their keys from it.
 */
#include "app/scene/DrawMethodLua.h"

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"

namespace application {
namespace {

using scene_test::ConfigState;

// Names are unique per test: the factory lives for the whole process.
std::string Name(const std::string& name)
{
    // For a parameterised test the name includes the case's index, as in
    // "FieldsPackIntoTheStateWords/3_m", so the cases do not redefine each other's methods.
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + name;
}

const DrawMethodDeclaration& DeclarationOf(const std::string& name)
{
    const DrawMethodDeclaration* declaration = DrawMethodFactory::GetInstance().FindDeclaration(Name(name));
    EXPECT_NE(declaration, nullptr) << name;
    // A missing declaration fails the test without stopping it, and this empty one gives the
    // caller fields to read instead of a null pointer.
    static const DrawMethodDeclaration none;
    return declaration ? *declaration : none;
}

// The scripts name their methods through a global prefix P.
class DrawMethodLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Name("") is the bare prefix with its underscore, so P .. 'm' in a script and Name("m")
        // in C++ give the same key.
        lua_pushstring(m_Config.L(), Name("").c_str());
        lua_setglobal(m_Config.L(), "P");
    }
    ConfigState m_Config;
};

struct WordsCase {
    const char* m_Fields;
    std::uint32_t m_Blend;
    std::uint64_t m_Depth;
    std::uint32_t m_WriteMask;
};

void PrintTo(const WordsCase& c, std::ostream* out) { scene_test::PrintCaseText(c.m_Fields, out); }

// The fixture supplies the Lua state and the test base class, so only the parameter interface is
// added; TestWithParam would bring in a second test base.
class DrawMethodLuaWordsTest : public DrawMethodLuaTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(DrawMethodLuaWordsTest, FieldsPackIntoTheStateWords)
{
    // The fields follow a comma. When a case has none, the table ends in a trailing comma, which
    // Lua accepts.
    ASSERT_EQ(m_Config.Run(std::string("SceneConfig.DeclDrawMethod{ [P .. 'm'] = { vdecl = 'p4', vsh = 'v', psh = 'p', ") +
                           GetParam().m_Fields + " } }"),
              "");
    const DrawMethod::Words& words = DeclarationOf("m").m_Words;
    EXPECT_EQ(words.m_Blend, GetParam().m_Blend);
    EXPECT_EQ(words.m_Depth, GetParam().m_Depth);
    EXPECT_EQ(words.m_WriteMask, GetParam().m_WriteMask);
}

// Each half of the blend word, colour low and alpha high, holds the source in bits 0 to 4, the
// destination from bit 5 and the operation from bit 10. So 3 and 5 give 3 + 5 * 32 = 0xA3, and
// operation 2 adds 0x800. Without fields the source is 0 and the destination 1, hence 0x20. The
// depth test keeps three bits, so 12 becomes 4. Colour writing sets the mask's low four bits and
// depth writing 0x10; 0 and 'yes' count as true, as is usual in Lua.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawMethodLuaWordsTest,
    ::testing::Values(
        WordsCase{"", 0x200020u, 0, 0xF},
        // Source alpha, inverse source alpha, add, for colour and alpha alike.
        WordsCase{"blend_cs = 3, blend_cd = 5, blend_as = 3, blend_ad = 5", 0xA300A3u, 0, 0xF},
        WordsCase{"blendop_c = 2, blendop_a = 4, blend_cs = 33", 0x10200821u, 0, 0xF},
        WordsCase{"color_write = false, depth_write = true, depth_test = 5", 0x200020u, 5, 0x10},
        WordsCase{"color_write = 0, depth_write = 'yes', depth_test = 12", 0x200020u, 4, 0x1F},
        WordsCase{"color_write = true, depth_write = false", 0x200020u, 0, 0xF}));

TEST_F(DrawMethodLuaTest, PathsAndTheRenderTargetComeFromTheNames)
{
    ASSERT_EQ(m_Config.Run("SceneConfig.DeclRenderTarget{ shadow = SceneConfig.RTFeature{ w = 64, h = 64 } }\n"
                           "SceneConfig.DeclDrawMethod{\n"
                           "  [P .. 'main'] = { vdecl = 'p3n4t2', vsh = 'sprite', psh = 'tint' },\n"
                           "  [P .. 'shadow'] = { rt = 'shadow', vdecl = 'p4', vsh = 'sprite', psh = 'shadow' },\n"
                           "  [P .. 'nowhere'] = { rt = 'undeclared', vdecl = 'p4', vsh = 'sprite', psh = 'tint' },\n"
                           "  [P .. 'skipped'] = 'not a table',\n"
                           "}"),
              "");
    EXPECT_EQ(DeclarationOf("main").m_VertexShaderPath, "shader/sprite.vso");
    EXPECT_EQ(DeclarationOf("main").m_PixelShaderPath, "shader/tint.pso");
    EXPECT_EQ(DeclarationOf("main").m_VertexSize, 24);
    EXPECT_EQ(DeclarationOf("main").m_RenderTargetIndex, 0);
    EXPECT_EQ(DeclarationOf("shadow").m_RenderTargetIndex, NamedRTFactory::GetInstance().FindIndex("shadow"));
    // Index 0 is the main target, which an undeclared name also gets, so this tells a real match
    // from the fallback.
    EXPECT_GT(DeclarationOf("shadow").m_RenderTargetIndex, 0);
    EXPECT_EQ(DeclarationOf("nowhere").m_RenderTargetIndex, 0) << "an undeclared target is the main target";
    // An entry that is not a table is passed over without an error, and the entries beside it are
    // still declared.
    EXPECT_EQ(DrawMethodFactory::GetInstance().FindDeclaration(Name("skipped")), nullptr);
}

TEST_F(DrawMethodLuaTest, OnlyTargetsOfTheLatestDeclRenderTargetAreFoundByName)
{
    ASSERT_EQ(m_Config.Run("SceneConfig.DeclRenderTarget{ first = SceneConfig.RTFeature{} }\n"
                           "SceneConfig.DeclRenderTarget{ second = SceneConfig.RTFeature{} }\n"
                           "SceneConfig.DeclDrawMethod{\n"
                           "  [P .. 'a'] = { rt = 'first', vdecl = 'p4', vsh = 'v', psh = 'p' },\n"
                           "  [P .. 'b'] = { rt = 'second', vdecl = 'p4', vsh = 'v', psh = 'p' },\n"
                           "}"),
              "");
    // Scripts can name only the targets of the latest DeclRenderTarget call, so 'first' falls back
    // to the main target.
    EXPECT_EQ(DeclarationOf("a").m_RenderTargetIndex, 0);
    EXPECT_GT(NamedRTFactory::GetInstance().FindIndex("first"), 0) << "the factory still knows it";
    EXPECT_EQ(DeclarationOf("b").m_RenderTargetIndex, NamedRTFactory::GetInstance().FindIndex("second"));
}

struct DeclErrorCase {
    const char* m_Entry; // the value declared under P .. 'm'
    const char* m_Message;
};

void PrintTo(const DeclErrorCase& c, std::ostream* out) { scene_test::PrintCaseText(c.m_Entry, out); }

class DrawMethodLuaErrorTest : public DrawMethodLuaTest, public ::testing::WithParamInterface<DeclErrorCase> {};

TEST_P(DrawMethodLuaErrorTest, RaisesTheLuaErrorAndDeclaresNothing)
{
    const std::string message =
        m_Config.Run(std::string("SceneConfig.DeclDrawMethod{ [P .. 'm'] = ") + GetParam().m_Entry + " }");
    // Looks for the message as a part of the text, so anything Lua puts around it does not matter.
    EXPECT_NE(message.find(GetParam().m_Message), std::string::npos) << message;
    EXPECT_EQ(DrawMethodFactory::GetInstance().FindDeclaration(Name("m")), nullptr);
}

// The last two cases have good required fields and fail on an optional one. They show that nothing
// is declared until the whole entry has been read.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawMethodLuaErrorTest,
    ::testing::Values(
        DeclErrorCase{"{ vsh = 'v', psh = 'p' }", "SceneConfig.DeclDrawMethod: need vdecl"},
        DeclErrorCase{"{ vdecl = 'p4', psh = 'p' }", "SceneConfig.DeclDrawMethod: need vsh"},
        DeclErrorCase{"{ vdecl = 'p4', vsh = 'v' }", "SceneConfig.DeclDrawMethod: need psh"},
        DeclErrorCase{"{ vdecl = 'p4t', vsh = 'v', psh = 'p' }", "SceneConfig.DeclDrawMethod: vdecl format error (p4t)\n"},
        DeclErrorCase{"{ vdecl = {}, vsh = 'v', psh = 'p' }", "string expected, got table"},
        DeclErrorCase{"{ vdecl = 'p4', vsh = 'v', psh = 'p', blend_cs = 'one' }", "number expected, got string"},
        DeclErrorCase{"{ vdecl = 'p4', vsh = 'v', psh = 'p', rt = {} }", "string expected, got table"}));

TEST_F(DrawMethodLuaTest, RedefinitionAndBadKeysRaiseErrors)
{
    ASSERT_EQ(m_Config.Run("SceneConfig.DeclDrawMethod{ [P .. 'm'] = { vdecl = 'p4', vsh = 'v', psh = 'p' } }"), "");
    EXPECT_NE(m_Config.Run("SceneConfig.DeclDrawMethod{ [P .. 'm'] = { vdecl = 'p4', vsh = 'v', psh = 'p' } }")
                  .find("draw method name redefined:" + Name("m")),
              std::string::npos);
    // An entry without a key gets the number 1 from Lua. It is refused as a name, although Lua
    // could turn it into a string.
    EXPECT_NE(m_Config.Run("SceneConfig.DeclDrawMethod{ { vdecl = 'p4', vsh = 'v', psh = 'p' } }")
                  .find("string expected, got number"),
              std::string::npos);
    EXPECT_NE(m_Config.Run("SceneConfig.DeclDrawMethod('sprite')").find("table expected, got string"),
              std::string::npos);
}

} // namespace
} // namespace application
