#pragma once

#include <cstddef>

#include <lua5.1/lua.hpp>

namespace application {

// Makes the metatables of every typed userdata the program hands to scripts
// (native handles, boxes of native objects), so that each type follows the
// same rules:
// - the metatable is locked: getmetatable answers "locked", so a script can
//   neither reach its fields (__gc, __index) nor replace it;
// - its __gc calls the type's finalizer only for a full userdata whose
//   metatable is this very table; any other value (a light userdata, a
//   userdata of another type, a string) is left alone, so no finalizer ever
//   reads a block of another layout.
// A value is of a type exactly when its metatable is the type's table.
class LuaTypedUserdata {
public:
    // What getmetatable answers for every typed userdata.
    static constexpr const char* kLockedMetatable = "locked";

    // Pushes the metatable of typeName kept in the field typeName of the
    // table at homeIndex (the registry or a table of the caller), made on
    // first use: locked and, with a finalizer, given the checked __gc that
    // calls it with the userdata at index 1. Returns true when it was made
    // now, so the caller can add further fields.
    static bool PushMetatable(lua_State* state, int homeIndex, const char* typeName,
                              lua_CFunction finalizer = nullptr);

    // Makes a full userdata of size bytes (zero-filled) with that metatable,
    // leaves it on the top and returns its block, in which the caller
    // constructs its object.
    static void* NewUserdata(lua_State* state, int homeIndex, const char* typeName, std::size_t size,
                             lua_CFunction finalizer = nullptr);

    // The block of the value at index when it is a full userdata whose
    // metatable is the type's table; null for anything else. Raises
    // nothing; the stack is unchanged.
    static void* TestFullUserdata(lua_State* state, int index, int homeIndex, const char* typeName);

    // Sets the __metatable field of the metatable at index (for metatables
    // of tables, which the program also keeps from scripts).
    static void Lock(lua_State* state, int index);
};

} // namespace application
