#include "app/script/LuaProtectedCall.h"

#include <cstdio>
#include <exception>

#include "app/script/LuaState.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"

namespace application {

namespace lua_integrate_detail {

namespace {

struct ProtectedBody {
    ProtectedBodyInvoker m_Invoke;
    void* m_Body;
};

// The C function that the protected call runs: the body's description is
// the light userdata at index 1. A C++ exception must not cross into Lua
// (the protected call would see a status without a message), so it becomes
// a Lua error here.
int CallBody(lua_State* state)
{
    const auto* call = static_cast<const ProtectedBody*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    // Filled without allocating, so that building the message cannot throw.
    char message[256];
    try {
        call->m_Invoke(call->m_Body, state);
        return 0;
    } catch (const LuaUnprotectedError&) {
        throw;
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    return luaL_error(state, "native code failed: %s", message);
}

} // namespace

int RunProtectedBody(lua_State* state, ProtectedBodyInvoker invoke, void* body)
{
    ProtectedBody call{invoke, body};
    const middleware::lua::ScriptRun run(state);
    const int top = lua_gettop(state);
    lua_pushcfunction(state, &LuaState::PrintError);
    lua_pushcfunction(state, &CallBody);
    lua_pushlightuserdata(state, &call);
    const int status = lua_pcall(state, 1, 0, top + 1);
    // Lua calls no message handler for a memory error: reported here.
    if (status == LUA_ERRMEM) LuaState::PrintError(state);
    lua_settop(state, top);
    if (status != 0) ScriptFatalExit::Record();
    return status;
}

} // namespace lua_integrate_detail

} // namespace application
