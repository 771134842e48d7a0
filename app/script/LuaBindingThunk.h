#pragma once

#include <lua5.1/lua.hpp>

namespace application {

// Native functions are bound as C closures of one shared thunk per upvalue
// count. The closure's last upvalue is a light userdata holding the native
// function's address; the upvalues before it are the function's bound data.
// Binding therefore costs one light userdata per function and no wrapper
// object, and a call is a single indirect call.
inline constexpr int kLuaBindingThunkCount = 60;

// The thunk for closures of upvalueCount upvalues (1 to 60): it calls the
// native function whose address is in upvalue upvalueCount. Null outside
// that range.
lua_CFunction GetLuaBindingThunk(int upvalueCount) noexcept;

} // namespace application
