#pragma once

#include <cstddef>

#include "app/script/LuaStack.h"
#include "app/script/LuaTypedUserdata.h"

namespace application {

// The Lua-registry table of the scene subsystem, which holds the metatables
// of its userdata and tables (ShaderMatrix, ShaderFloat4, Color, RTFeature,
// MetaSceneDecl) and the RtDecl table of the latest DeclRenderTarget call.
// Each entry is made on first use. Script handles of native objects are
// full userdata with one of these metatables, so a value is of a type
// exactly when its metatable is the registry table's entry of that name.
class SceneLuaRegistry {
public:
    // The key of the table in the Lua registry.
    static constexpr const char* kTableName = "SceneManager-19F05FCB-375A-4c3e-97F2-D9FCD7D8D4AD";

    // Metatable names.
    static constexpr const char* kShaderMatrix = "ShaderMatrix";
    static constexpr const char* kShaderFloat4 = "ShaderFloat4";
    static constexpr const char* kColor = "Color";
    static constexpr const char* kRTFeature = "RTFeature";
    // The table of features by name and by feature id.
    static constexpr const char* kRtDecl = "RtDecl";

    // What getmetatable answers for every metatable the scene subsystem
    // registers (its __metatable field).
    static constexpr const char* kLockedMetatable = LuaTypedUserdata::kLockedMetatable;

    // Pushes the registry table, made on first use.
    static void PushTable(lua_State* state);

    // Pushes the metatable of that name from the registry table, made on
    // first use by LuaTypedUserdata: locked, and given the __gc handler when
    // one is given, which then runs only for a full userdata of this type.
    static void PushMetatable(lua_State* state, const char* typeName, lua_CFunction gc = nullptr);

    // Makes a full userdata of size bytes (zero-filled) with the named
    // metatable, leaves it on the top and returns its block, in which the
    // caller constructs its object.
    static void* NewUserdata(lua_State* state, std::size_t size, const char* typeName, lua_CFunction gc = nullptr);

    // The payload of the value at index when it is a full or light userdata
    // whose metatable is the registry table's entry of typeName; null for
    // anything else. Raises nothing; the stack is unchanged.
    static void* TestUserdata(lua_State* state, int index, const char* typeName);

    // The same for full userdata only: what a __gc handler asks before it
    // touches a block, since a handler may be handed any value.
    static void* TestFullUserdata(lua_State* state, int index, const char* typeName);

    // Sets the __metatable field of the metatable at index, so that scripts
    // can neither read nor replace it.
    static void LockMetatable(lua_State* state, int index);

    // The same as TestUserdata, but a mismatch raises the Lua argument error
    // "%s expected, got %s" with typeName and the value's type name ("no
    // value" past the top).
    static void* CheckUserdata(lua_State* state, int index, const char* typeName);

    template <class T>
    static T* Check(lua_State* state, int index, const char* typeName)
    {
        return static_cast<T*>(CheckUserdata(state, index, typeName));
    }
    template <class T>
    static T* Test(lua_State* state, int index, const char* typeName)
    {
        return static_cast<T*>(TestUserdata(state, index, typeName));
    }
};

} // namespace application
