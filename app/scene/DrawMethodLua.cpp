/*
 * Reads draw method declarations from a Lua table and hands them to DrawMethodFactory. The entry
 * point walks the outer table; for each inner table the string fields are read first, then the
 * state words, and last the render target name is resolved to a layer index. Failures surface as
 * Lua errors, except an unknown render target, which is logged and replaced by the main target.
 * The helpers rely on a balanced Lua stack, because the walk addresses its key and value by fixed
 * slots.
 */
#include "app/scene/DrawMethodLua.h"

#include <string>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/RTFeature.h"
#include "app/scene/SceneLuaRegistry.h"
#include "app/scene/TableFieldReader.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdStateWords.h"

namespace application {

namespace {

using scene_lua_detail::TableFieldReader;

constexpr std::uint32_t kColourWriteBits = halde::kWriteRed | halde::kWriteGreen | halde::kWriteBlue | halde::kWriteAlpha;

// A required string field; nil raises missingMessage.
std::string ReadRequiredString(lua_State* state, const TableFieldReader& reader, const char* key,
                               const char* missingMessage)
{
    const int slot = reader.Push(key);
    if (lua_isnil(state, slot)) luaL_error(state, "%s", missingMessage);
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, slot, &length);
    std::string value(text, length);
    lua_pop(state, 1);
    return value;
}

// With no blend keys the factors are one and zero with addition, so the source colour replaces
// what is in the target.
DrawMethod::Words ReadWords(lua_State* state, const TableFieldReader& reader)
{
    DrawMethod::Words words;
    const auto read = [&](const char* key, lua_Integer fallback) { return static_cast<int>(reader.ReadInteger(key, fallback)); };
    const int colourSource = read("blend_cs", halde::kBlendOne);
    const int colourDestination = read("blend_cd", halde::kBlendZero);
    const int colourOp = read("blendop_c", halde::kBlendOpAdd);
    const int alphaSource = read("blend_as", halde::kBlendOne);
    const int alphaDestination = read("blend_ad", halde::kBlendZero);
    const int alphaOp = read("blendop_a", halde::kBlendOpAdd);
    words.m_Blend = halde::HdBlendWord::Make(colourSource, colourDestination, colourOp, alphaSource, alphaDestination,
                                             alphaOp)
                        .m_Word;

    // color_write: only false switches the colour channels off (nil is the
    // default, true); depth_write: anything but nil and false switches depth
    // writes on.
    int slot = reader.Push("color_write");
    // The type test keeps nil apart from false, which lua_toboolean alone would treat alike.
    const bool colourOff = lua_type(state, slot) == LUA_TBOOLEAN && !lua_toboolean(state, slot);
    lua_pop(state, 1);
    slot = reader.Push("depth_write");
    const bool depthWrite = lua_toboolean(state, slot) != 0;
    lua_pop(state, 1);
    // With both keys absent only the four colour bits are set. In Lua 0 counts as true, so
    // depth_write = 0 switches depth writes on, while color_write = 0 leaves colour on.
    words.m_WriteMask = (colourOff ? 0u : kColourWriteBits) | (depthWrite ? std::uint32_t{halde::kWriteDepth} : 0u);

    // Only the low three bits are kept, so a code of 9 is stored as 1.
    words.m_Depth = static_cast<std::uint64_t>(reader.ReadInteger("depth_test", halde::kCompareAlways) & 7);
    return words;
}

// The index (dense slot) of a render target of the latest DeclRenderTarget
// call; 0 (the main target) for a name that call did not declare.
std::int32_t FindRenderTargetIndex(lua_State* state, const std::string& methodName, const std::string& targetName)
{
    const int top = lua_gettop(state);
    std::int32_t index = 0;
    SceneLuaRegistry::PushTable(state);
    lua_getfield(state, -1, SceneLuaRegistry::kRtDecl);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, targetName.c_str());
        if (const auto* feature = SceneLuaRegistry::Test<RTFeature>(state, -1, SceneLuaRegistry::kRTFeature)) {
            index = RTFeature::FindSlot(feature->m_FeatureId);
        }
    }
    // Restoring the saved top drops whatever was pushed, whether or not the inner table was there.
    lua_settop(state, top);
    // A result of 0 stands for "not found", so a target that resolves to slot 0 is reported in the
    // same way.
    if (index == 0) {
        halde::DebugLogPrintf("SceneConfig.DeclDrawMethod: %s: render target '%s' is not declared; drawing into "
                              "the main target\n",
                              methodName.c_str(), targetName.c_str());
    }
    return index;
}

void DeclareOne(lua_State* state, const std::string& name, int table)
{
    const TableFieldReader reader(state, table);
    const int rtSlot = reader.Push("rt");
    const bool hasTarget = !lua_isnil(state, rtSlot);
    std::string targetName;
    if (hasTarget) targetName = luaL_checkstring(state, rtSlot);
    lua_pop(state, 1);
    const std::string layout = ReadRequiredString(state, reader, "vdecl", "SceneConfig.DeclDrawMethod: need vdecl");
    const std::string vertexShader = ReadRequiredString(state, reader, "vsh", "SceneConfig.DeclDrawMethod: need vsh");
    const std::string pixelShader = ReadRequiredString(state, reader, "psh", "SceneConfig.DeclDrawMethod: need psh");
    const DrawMethod::Words words = ReadWords(state, reader);
    // Without an rt key the lookup is skipped, so choosing the main target by omission logs
    // nothing.
    const std::int32_t targetIndex = hasTarget ? FindRenderTargetIndex(state, name, targetName) : 0;

    std::string error;
    // A vsh value of "sky" becomes "shader/sky.vso". Declare reports failure through the error
    // text alone, and an empty text means success.
    DrawMethodFactory::GetInstance().Declare(error, name, targetIndex, "shader/" + vertexShader + ".vso", layout,
                                             "shader/" + pixelShader + ".pso", words);
    // The message goes through "%s" because it contains script text, in which a percent sign would
    // otherwise be read as a format.
    if (!error.empty()) luaL_error(state, "%s", error.c_str());
}

} // namespace

// Entries are declared one at a time in the unspecified order of lua_next. An error ends the walk,
// and the entries handled before it stay declared.
int SceneConfig_DeclDrawMethod(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    luaL_checktype(state, 1, LUA_TTABLE);
    // Extra arguments are dropped so that lua_next puts the key at slot 2 and the value at slot 3.
    lua_settop(state, 1);
    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
        // Key at 2, value at 3. The key is tested, never converted, so that
        // the traversal stays valid.
        if (lua_type(state, 2) != LUA_TSTRING) luaL_typerror(state, 2, "string");
        if (lua_istable(state, 3)) {
            std::size_t length = 0;
            const char* key = lua_tolstring(state, 2, &length);
            DeclareOne(state, std::string(key, length), 3);
        }
        // Drops the value and keeps the key, which lua_next needs to find the next entry.
        lua_settop(state, 2);
    }
    return 0;
}

} // namespace application
