#pragma once

#include "app/anim/AnimObj.h"
#include "app/script/LuaState.h"

namespace application {

// An object's Lua handle: a full userdata with the registry metatable
// "AnimObjMetaTable" holding one counted reference to the object's
// WeakProxy, released when Lua collects the handle. A handle kept after its
// object died reaches nothing; light userdata and userdata of other types
// are refused, so a script can never make the program read an address it
// chose.
//
// The metatable is made once per state by LuaTypedUserdata (locked, its
// __gc acting only on a handle) from one registration list: its
// "__index" is the method table, which is its own metatable and answers
// names it lacks through its own "__index" entry (a function returning -1),
// so calling a method that does not exist returns -1.
class AnimObjHandle {
public:
    static constexpr const char* kMetaTableName = "AnimObjMetaTable";

    // The method table's registration list, in registration order, ended by
    // a null entry.
    static const LuaFunctionEntry* GetMethods() noexcept;

    // Pushes a new handle of the proxy, building the metatable first when
    // the state has none.
    static void Push(LuaState& state, AnimObj::WeakProxy& proxy);

    // The living object the value at index is a handle of; null for anything
    // else.
    static AnimObj* ToObject(lua_State* state, int index);
};

} // namespace application
