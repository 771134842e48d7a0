#include <string>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/scene/Color.h"
#include "app/scene/SceneLuaRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using scene_test::ConfigState;

struct HostileCase {
    const char* m_Script;
    const char* m_Message; // a part of the error message
};

void PrintTo(const HostileCase& c, std::ostream* out) { scene_test::PrintCaseText(c.m_Script, out); }

class SceneLuaSandboxTest : public ::testing::TestWithParam<HostileCase> {
protected:
    SceneLuaSandboxTest()
    {
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
    }

    tarn_test::CapturingLog m_Log;
};

// Each snippet tries to break the type safety of native handles or to reach
// outside the data folder; each must end in a Lua error, and the state must
// stay usable.
TEST_P(SceneLuaSandboxTest, HostileScriptRaisesALuaErrorAndBreaksNothing)
{
    ConfigState config;
    ASSERT_EQ(config.Run("kept_matrix = SceneConfig.NewShaderMatrix()\nkept_colour = SceneConfig.Color(1, 2, 3, 4)"), "");
    const std::string message = config.Run(GetParam().m_Script);
    EXPECT_NE(message.find(GetParam().m_Message), std::string::npos) << message;

    // The handles are intact, and collecting them is harmless.
    lua_getglobal(config.L(), "kept_colour");
    const Color* colour = SceneLuaRegistry::Test<Color>(config.L(), -1, SceneLuaRegistry::kColor);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->m_Components[3], 4.0f);
    lua_pop(config.L(), 1);
    EXPECT_EQ(config.Run("kept_matrix = nil kept_colour = nil"), "");
    config.CollectGarbage();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneLuaSandboxTest,
    ::testing::Values(
        // A __gc handler handed a value of another type.
        HostileCase{"getmetatable(SceneConfig.NewShaderMatrix()).__gc(SceneConfig.Color(1, 2, 3, 4))", "__gc"},
        HostileCase{"local mt = getmetatable(SceneConfig.NewShaderFloat4())\n"
                    "assert(type(mt) == 'table', 'metatable ' .. tostring(mt))",
                    "metatable locked"},
        // Swapping the type tables through the registry.
        HostileCase{"local r = debug.getregistry()", "getregistry"},
        HostileCase{"debug.setmetatable(SceneConfig.Color(), {})",
                    "setmetatable"},
        HostileCase{"debug.getmetatable(SceneConfig.Color()).__index = {}", "getmetatable"},
        HostileCase{"debug.getupvalue(SceneConfig.Color, 1)", "getupvalue"},
        HostileCase{"debug.sethook(function() end, 'l')", "sethook"},
        HostileCase{"debug.setfenv(SceneConfig.Color, {})", "setfenv"},
        // Precompiled chunks, whose bytecode Lua does not check.
        HostileCase{"assert(loadstring(string.dump(function() return 1 end)))", "precompiled chunks are refused"},
        HostileCase{"local code = string.dump(function() return 1 end)\n"
                    "assert(load(function() local c = code code = nil return c end))",
                    "precompiled chunks are refused"},
        HostileCase{"assert(loadstring('\\27Lua'))", "precompiled chunks are refused"},
        // Files outside the data folder.
        HostileCase{"dofile('/etc/passwd')", "cannot open /etc/passwd"},
        HostileCase{"assert(loadfile('../../etc/passwd'))", "cannot open ../../etc/passwd"},
        HostileCase{"loadfile()", "string expected"},
        HostileCase{"require('etc.passwd')", "module 'etc.passwd' not found"},
        HostileCase{"package.loadlib('libc.so.6', 'system')", "loadlib"},
        HostileCase{"setmetatable(SceneConfig.Color(), {})", "table expected, got userdata"},
        // A proxy sharing a handle's metatable would pass its type test; and
        // a proxy's __gc runs beyond the script limits: there is no newproxy.
        HostileCase{"newproxy(SceneConfig.Color())", "attempt to call global 'newproxy' (a nil value)"}));

TEST(SceneLuaSandboxSourceTest, SourceStillLoadsThroughEveryPath)
{
    ConfigState config;
    EXPECT_EQ(config.Run("assert(loadstring('x = 1'))() assert(x == 1)\n"
                         "local parts = { 'y ', '= 2' }\n"
                         "assert(load(function() return table.remove(parts, 1) end))() assert(y == 2)\n"
                         "assert(type(debug.traceback()) == 'string')\n"
                         "assert(debug.getinfo(1, 'l').currentline == 5)"),
              "");
}

} // namespace
} // namespace application
