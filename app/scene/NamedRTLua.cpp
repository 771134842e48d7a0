/*
 * Turns script tables into render-target features and declares them by name. SceneConfig_RTFeature
 * reads a table field by field into an RTFeature userdata; SceneConfig_DeclRenderTarget takes a
 * table of such userdata, gives each a dense slot and passes it to NamedRTFactory. Bad input
 * raises a Lua error that leaves the function on the spot, so the order of reading and storing
 * decides what remains after a failure.
 */
#include "app/scene/NamedRTLua.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "app/scene/Color.h"
#include "app/scene/NamedRTDeclaration.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/RTFeature.h"
#include "app/scene/SceneLuaRegistry.h"
#include "app/scene/TableFieldReader.h"
#include "halde/HdDeviceTypes.h"

namespace application {

namespace {

using scene_lua_detail::TableFieldReader;

// The match is exact, so "D16" raises the error while "d16" is accepted. luaL_error does not come
// back; the return in front of it only satisfies the compiler.
std::int32_t ReadDepthFormat(lua_State* state, TableFieldReader& reader)
{
    const std::string depth = reader.ReadString("d", "n");
    if (depth == "n") return RTFeature::kDepthNone;
    if (depth == "d16") return RTFeature::kDepthD16;
    if (depth == "d24s8") return RTFeature::kDepthD24S8;
    return luaL_error(state, "SceneManager: unknown depth format");
}

// The flag is set together with the value, so without "cc" the feature keeps its default colour
// and asks for no colour clear.
void ReadClearColour(lua_State* state, TableFieldReader& reader, RTFeature& feature)
{
    const int slot = reader.Push("cc");
    if (!lua_isnil(state, slot)) {
        feature.m_ClearColour = SceneLuaRegistry::Check<Color>(state, slot, SceneLuaRegistry::kColor)->ToClearWord();
        feature.m_ClearFlags |= halde::kClearColour;
    }
    lua_pop(state, 1);
}

void ReadClearDepthAndStencil(TableFieldReader& reader, RTFeature& feature)
{
    // The fallback -1 means "not given", and so does any negative number a script passes. Zero is
    // a real depth and sets the flag; 2.5 is stored as 1.0.
    const lua_Number depth = reader.ReadNumber("cd", -1.0);
    if (depth >= 0.0) {
        feature.m_ClearDepth = static_cast<float>(std::min<lua_Number>(depth, 1.0));
        feature.m_ClearFlags |= halde::kClearDepth;
    }
    const lua_Integer stencil = reader.ReadInteger("cs", -1);
    if (stencil >= 0) {
        // Limiting before the cast keeps 300 from wrapping to 44; it becomes 255.
        feature.m_ClearStencil = static_cast<std::uint8_t>(std::min<lua_Integer>(stencil, 255));
        feature.m_ClearFlags |= halde::kClearStencil;
    }
}

bool ReadKeepContents(lua_State* state, TableFieldReader& reader)
{
    const int slot = reader.Push("keep_contents");
    const int type = lua_type(state, slot);
    if (type != LUA_TNIL && type != LUA_TBOOLEAN) luaL_error(state, "keep_contents filed must be bool ( or nil ).");
    // The type had to be checked first, because lua_toboolean takes every value except nil and
    // false as true, even 0 and the empty string.
    const bool keep = lua_toboolean(state, slot) != 0;
    lua_pop(state, 1);
    return keep;
}

// A device cannot make a target of another surface count or size; the
// check comes before the values are cut to 32 bits.
std::int32_t ReadBoundedInteger(lua_State* state, const TableFieldReader& reader, const char* key, lua_Integer low,
                                lua_Integer high, lua_Integer fallback)
{
    const lua_Integer value = reader.ReadInteger(key, fallback);
    if (value < low || value > high) {
        // The %d of lua_pushfstring takes an int, so the value is clamped for the message: with a
        // 64-bit lua_Integer, 5000000000 is reported as 2147483647.
        luaL_argerror(state, 1,
                      lua_pushfstring(state, "%s must be %d to %d, got %d", key, static_cast<int>(low),
                                      static_cast<int>(high), static_cast<int>(value < INT32_MIN   ? INT32_MIN
                                                                              : value > INT32_MAX ? INT32_MAX
                                                                                                  : value)));
    }
    // luaL_argerror does not return, so the value lies between low and high here and the cast
    // loses nothing.
    return static_cast<std::int32_t>(value);
}

// Fills every field but the feature id. The first bad field raises and leaves the feature partly
// filled, which is why the caller passes a copy.
void ReadFeature(lua_State* state, int table, RTFeature& feature)
{
    TableFieldReader reader(state, table);
    feature.m_SurfaceCount = ReadBoundedInteger(state, reader, "mrt", 1, RTFeature::kMaxSurfaceCount, 1);
    feature.m_Width = ReadBoundedInteger(state, reader, "w", 1, RTFeature::kMaxSize, 1280);
    feature.m_Height = ReadBoundedInteger(state, reader, "h", 1, RTFeature::kMaxSize, 720);
    feature.m_DepthFormat = ReadDepthFormat(state, reader);
    if (reader.ReadString("f", "A8R8G8B8") != "A8R8G8B8") luaL_error(state, "SceneManager: unknown pixel format");
    feature.m_PixelFormat = RTFeature::kPixelFormatA8R8G8B8;
    ReadClearColour(state, reader, feature);
    ReadClearDepthAndStencil(reader, feature);
    feature.m_FlgKeepContents = ReadKeepContents(state, reader);
    feature.m_ScaleLimit = static_cast<float>(reader.ReadNumber("scale_limit", 0.5));
}

} // namespace

int SceneConfig_RTFeature(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    luaL_checktype(state, 1, LUA_TTABLE);
    // Extra arguments are dropped so that the new userdata lands at index 2, the place the final
    // lua_settop and the returned count of one rely on.
    lua_settop(state, 1);
    auto* feature =
        new (SceneLuaRegistry::NewUserdata(state, sizeof(RTFeature), SceneLuaRegistry::kRTFeature)) RTFeature{};
    // Taken before the fields are read, so a table that fails still uses up an id. The gaps do no
    // harm, since AssignSlot numbers only the features that get declared.
    feature->m_FeatureId = RTFeature::TakeNextFeatureId();
    // The block is filled only when every field has been read, so a feature
    // whose reading failed keeps its defaults.
    RTFeature read = *feature;
    ReadFeature(state, 1, read);
    *feature = read;
    lua_settop(state, 2);
    return 1;
}

int SceneConfig_DeclRenderTarget(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    luaL_checktype(state, 1, LUA_TTABLE);
    // Fixes the layout the rest depends on: the argument at 1, the registry table at 2, the new
    // RtDecl at 3, and the loop's key and value at 4 and 5.
    lua_settop(state, 1);

    SceneLuaRegistry::PushTable(state); // 2
    lua_newtable(state);                // 3: the new RtDecl
    lua_pushvalue(state, 3);
    // The new table replaces the old one before the loop runs, so an error halfway leaves RtDecl
    // with only the entries handled so far.
    lua_setfield(state, 2, SceneLuaRegistry::kRtDecl);

    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
        // Key at 4, value at 5.
        if (lua_type(state, 4) == LUA_TSTRING) {
            const auto* feature = SceneLuaRegistry::Check<RTFeature>(state, 5, SceneLuaRegistry::kRTFeature);
            // Two names given the same feature share one slot. Both then lead to that index, and
            // the factory keeps the record of whichever came later in the iteration.
            const std::int32_t slot = RTFeature::AssignSlot(feature->m_FeatureId);
            if (slot == 0) {
                luaL_error(state, "SceneConfig.DeclRenderTarget: more than %d render targets", RTFeature::kMaxSlots);
            }
            std::size_t length = 0;
            const char* key = lua_tolstring(state, 4, &length);
            const std::string name(key, length);
            // Each feature is stored twice, under its slot number and then under its name, so it
            // can be found either way.
            lua_pushinteger(state, slot);
            lua_pushvalue(state, 5);
            lua_rawset(state, 3);
            lua_pushvalue(state, 4);
            lua_pushvalue(state, 5);
            lua_rawset(state, 3);
            NamedRTFactory::GetInstance().Declare(NamedRTDeclaration::FromFeature(name, *feature, slot));
        }
        lua_pop(state, 1);
    }
    lua_settop(state, 0);
    return 0;
}

} // namespace application
