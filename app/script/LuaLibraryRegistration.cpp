/*
 * Closes a by-value entry list with the null pair that ends it, then registers it as a library.
 */
#include "app/script/LuaLibraryRegistration.h"

namespace application {

int LuaDoNothing(LuaStack&) { return 0; }

void RegisterLuaLibrary(LuaState& state, const char* name, LuaLibraryEntries entries)
{
    entries.push_back({nullptr, nullptr});
    state.Register(name, entries.data());
    lua_pop(state.GetState(), 1);
}

} // namespace application
