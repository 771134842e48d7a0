#pragma once

#include <type_traits>
#include <utility>

#include <lua5.1/lua.hpp>

namespace application {

namespace lua_integrate_detail {

using ProtectedBodyInvoker = void (*)(void* body, lua_State* state);
// Runs the body under lua_pcall on state with LuaState::PrintError as the
// message handler; returns Lua's status.
int RunProtectedBody(lua_State* state, ProtectedBodyInvoker invoke, void* body);

} // namespace lua_integrate_detail

// Runs native code that works on a Lua stack other than the caller's own
// (the main state's, read from inside the game coroutine or from a hook)
// under a protected call: body(state) may read fields, call functions and
// trigger metamethods freely. It runs in a fresh call frame of state, so it
// sees an empty stack and what it leaves there is dropped.
//
// On success answers true. On a Lua error (or a C++ exception of the body,
// turned into one) the error is reported by LuaState::PrintError while the
// failing calls are still on the stack, the fatal condition is recorded
// (ScriptFatalExit::Record: the script host then stops the program in
// order), state's stack is set back to where it was, and the answer is
// false: the caller gives up what it was doing and changes nothing.
//
//   const bool read = CallLuaProtected(main, [&](lua_State* L) {
//       lua_getglobal(L, "GameParams");
//       ...
//   });
template <class Body>
bool CallLuaProtected(lua_State* state, Body&& body)
{
    using BodyType = std::remove_reference_t<Body>;
    const lua_integrate_detail::ProtectedBodyInvoker invoke = [](void* stored, lua_State* running) {
        (*static_cast<BodyType*>(stored))(running);
    };
    return lua_integrate_detail::RunProtectedBody(state, invoke, const_cast<void*>(static_cast<const void*>(&body))) ==
           0;
}

} // namespace application
