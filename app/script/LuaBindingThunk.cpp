#include "app/script/LuaBindingThunk.h"

#include <array>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/script/LuaStack.h"
#include "app/script/LuaUnprotectedError.h"

namespace application {

namespace lua_integrate_detail {

// A C++ exception must not cross into Lua: Lua's own errors are exceptions of
// an internal type in this build, and a foreign one would reach a protected
// call as a status without a message. The exception is caught here and raised
// again as a Lua error; Lua's own errors pass through untouched.
int CallNativeFunction(lua_State* state, int addressUpvalue)
{
    auto* function = reinterpret_cast<LuaNativeFunction*>(lua_touserdata(state, lua_upvalueindex(addressUpvalue)));
    // Filled without allocating, so that building the message cannot throw.
    char message[256];
    try {
        LuaStack stack(state);
        return function(stack);
    } catch (const LuaUnprotectedError&) {
        throw;
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    return luaL_error(state, "native function failed: %s", message);
}

template <int UpvalueCount>
int LuaBindingThunk(lua_State* state)
{
    return CallNativeFunction(state, UpvalueCount);
}

template <std::size_t... K>
constexpr std::array<lua_CFunction, sizeof...(K)> MakeThunkTable(std::index_sequence<K...>)
{
    return {&LuaBindingThunk<static_cast<int>(K) + 1>...};
}

// Entry k reads upvalue k + 1. Constant-initialised, so it is filled before
// any state exists.
constexpr std::array<lua_CFunction, kLuaBindingThunkCount> kThunkTable =
    MakeThunkTable(std::make_index_sequence<kLuaBindingThunkCount>());

} // namespace lua_integrate_detail

lua_CFunction GetLuaBindingThunk(int upvalueCount) noexcept
{
    if (upvalueCount < 1 || upvalueCount > kLuaBindingThunkCount) return nullptr;
    return lua_integrate_detail::kThunkTable[static_cast<std::size_t>(upvalueCount - 1)];
}

} // namespace application
