#pragma once

#include <lua5.1/lua.hpp>

namespace middleware::uikit::kit_detail {

// The metatables of the handles the kit gives movie scripts, each type by
// the same rules:
// - the metatable is locked: getmetatable answers the type's public name, so
//   a script can neither reach its fields (__gc, __index) nor replace it;
// - its __gc calls the type's finalizer only for a full userdata whose
//   metatable is this very table; any other value is left alone, so no
//   finalizer ever reads a block of another layout.
// A value is of a type exactly when its metatable is the type's table.
class KitTypedUserdata {
public:
    // Makes the metatable of typeName in the registry (once) and leaves it
    // on the stack, with __metatable set to publicName and the checked __gc
    // calling finalizer (the userdata at index 1) when one is given.
    static void NewMetatable(lua_State* state, const char* typeName, const char* publicName, lua_CFunction finalizer);
    // The block of the value at index when it is a full userdata of
    // typeName; null for anything else. Raises nothing; the stack is
    // unchanged.
    static void* Test(lua_State* state, int index, const char* typeName);
};

} // namespace middleware::uikit::kit_detail
