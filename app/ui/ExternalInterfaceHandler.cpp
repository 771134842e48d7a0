#include "app/ui/ExternalInterfaceHandler.h"

#include <cstring>

#include "app/script/LuaNumber.h"
#include "app/script/LuaProtectedCall.h"
#include "middleware/uikit/MovieView.h"

namespace application {

namespace {

// Pushes the value found at the dotted path, starting from the globals with
// ordinary indexing (metamethods apply). False, with nothing pushed, when a
// segment followed by a dot does not hold a table.
bool PushPathValue(lua_State* state, const char* path)
{
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    const char* segment = path;
    for (;;) {
        const char* dot = std::strchr(segment, '.');
        const std::size_t length = dot ? static_cast<std::size_t>(dot - segment) : std::strlen(segment);
        lua_pushlstring(state, segment, length);
        lua_gettable(state, -2);
        lua_remove(state, -2);
        if (!dot) return true;
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            return false;
        }
        segment = dot + 1;
    }
}

// Movie numbers are doubles; the scripts' numbers hold floats, so an
// argument arrives as the float nearest to it.
void PushArgument(lua_State* state, const GFxValue& value)
{
    switch (value.GetType()) {
    case GFxValue::kNull: lua_pushnil(state); break;
    case GFxValue::kBoolean: lua_pushboolean(state, value.GetBool() ? 1 : 0); break;
    case GFxValue::kNumber: lua_pushnumber(state, static_cast<double>(LuaNumberToFloat(value.GetNumber()))); break;
    case GFxValue::kString:
        if (const char* text = value.GetString()) {
            lua_pushstring(state, text);
        } else {
            lua_pushnil(state);
        }
        break;
    default: luaL_error(state, "external interfece not supported type"); break;
    }
}

} // namespace

void ExternalInterfaceHandler::Callback(middleware::uikit::MovieView& view, const char* methodName,
                                        const GFxValue* args, unsigned argCount)
{
    const GFxValue result = CallLuaFunction(methodName, args, argCount);
    if (!result.IsUndefined()) view.SetExternalInterfaceRetVal(result);
}

GFxValue ExternalInterfaceHandler::CallLuaFunction(const char* methodName, const GFxValue* args, unsigned argCount)
{
    GFxValue result;
    m_ResultText.clear();
    if (!methodName) return result;
    // The protected call runs in a fresh frame: the caller's stack keeps its
    // height whatever happens inside.
    CallLuaProtected(m_LuaState->GetState(), [&](lua_State* state) {
        if (!PushPathValue(state, methodName)) return;
        luaL_checkstack(state, static_cast<int>(argCount) + 1, "too many arguments");
        for (unsigned i = 0; i < argCount; ++i) PushArgument(state, args[i]);
        lua_call(state, static_cast<int>(argCount), 1);
        switch (lua_type(state, -1)) {
        case LUA_TNIL: result = GFxValue(nullptr); break;
        case LUA_TBOOLEAN: result = GFxValue(lua_toboolean(state, -1) != 0); break;
        case LUA_TNUMBER: result = GFxValue(static_cast<double>(lua_tonumber(state, -1))); break;
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            m_ResultText.assign(text, length);
            result = GFxValue(m_ResultText.c_str());
            break;
        }
        default: luaL_error(state, "external interface not supported type"); break;
        }
    });
    return result;
}

} // namespace application
