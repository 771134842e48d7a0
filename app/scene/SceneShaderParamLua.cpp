#include "app/scene/SceneShaderParamLua.h"

#include <new>

#include "app/scene/Color.h"
#include "app/scene/SceneLuaRegistry.h"
#include "app/script/LuaArguments.h"

namespace application {

namespace {

// A colour or shader component: absent or nil gives the fallback; NaN and
// the infinities raise "finite number expected" (the values reach the
// shaders and the clear colour), huge values are clamped.
float OptFloat(LuaStack& stack, int index, float fallback)
{
    return LuaArguments::OptStoredFloat(stack, index, fallback);
}

// The __gc handlers release the userdata's reference; a block whose
// parameter was never stored holds null. A value of another type is left
// alone.
int CollectShaderMatrix(lua_State* state)
{
    auto* handle = static_cast<ShaderMatrixHandle*>(
        SceneLuaRegistry::TestFullUserdata(state, 1, SceneLuaRegistry::kShaderMatrix));
    if (handle && handle->m_Param) {
        handle->m_Param->Release();
        handle->m_Param = nullptr;
    }
    return 0;
}

int CollectShaderFloat4(lua_State* state)
{
    auto* handle = static_cast<ShaderFloat4Handle*>(
        SceneLuaRegistry::TestFullUserdata(state, 1, SceneLuaRegistry::kShaderFloat4));
    if (handle && handle->m_Param) {
        handle->m_Param->Release();
        handle->m_Param = nullptr;
    }
    return 0;
}

// Pushes the raw field name of the global SceneConfig table (nil when either
// is missing), bypassing every metamethod.
void PushRawConfigField(lua_State* state, const char* name)
{
    lua_pushliteral(state, "SceneConfig");
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_pushnil(state);
        return;
    }
    lua_pushstring(state, name);
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

template <class Handle, class Param>
halde::HdRefCountablePtr<Param> FindParam(lua_State* state, const char* name, const char* typeName)
{
    if (!state || !name) return nullptr;
    const int top = lua_gettop(state);
    PushRawConfigField(state, name);
    halde::HdRefCountablePtr<Param> result;
    if (auto* handle = SceneLuaRegistry::Test<Handle>(state, -1, typeName)) result.Assign(handle->m_Param);
    lua_settop(state, top);
    return result;
}

} // namespace

int SceneConfig_Color(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    Color color;
    for (int i = 0; i < 4; ++i) color.m_Components[i] = OptFloat(stack, i + 1, 0.0f);
    new (SceneLuaRegistry::NewUserdata(state, sizeof(Color), SceneLuaRegistry::kColor)) Color(color);
    return 1;
}

int SceneConfig_NewShaderMatrix(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // The userdata exists (with a null pointer) before the parameter, so a
    // failed allocation of the userdata leaks nothing.
    auto* handle = new (SceneLuaRegistry::NewUserdata(state, sizeof(ShaderMatrixHandle),
                                                      SceneLuaRegistry::kShaderMatrix, &CollectShaderMatrix))
        ShaderMatrixHandle{nullptr};
    handle->m_Param = new SceneShaderMatrix;
    return 1;
}

int SceneConfig_NewShaderFloat4(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const halde::HdVector4 value(OptFloat(stack, 1, 0.0f), OptFloat(stack, 2, 0.0f), OptFloat(stack, 3, 0.0f),
                                 OptFloat(stack, 4, 1.0f));
    auto* handle = new (SceneLuaRegistry::NewUserdata(state, sizeof(ShaderFloat4Handle),
                                                      SceneLuaRegistry::kShaderFloat4, &CollectShaderFloat4))
        ShaderFloat4Handle{nullptr};
    handle->m_Param = new SceneShaderFloat4(value);
    return 1;
}

int SceneConfig_SetShaderColor(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const Color* color = SceneLuaRegistry::Check<Color>(state, 1, SceneLuaRegistry::kColor);
    auto* handle = SceneLuaRegistry::Check<ShaderFloat4Handle>(state, 2, SceneLuaRegistry::kShaderFloat4);
    if (handle->m_Param) {
        const auto& c = color->m_Components;
        handle->m_Param->SetValue(halde::HdVector4(c[0], c[1], c[2], c[3]));
    }
    return 0;
}

SceneShaderMatrixPtr FindShaderMatrix(lua_State* state, const char* name)
{
    return FindParam<ShaderMatrixHandle, SceneShaderMatrix>(state, name, SceneLuaRegistry::kShaderMatrix);
}

SceneShaderFloat4Ptr FindShaderFloat4(lua_State* state, const char* name)
{
    return FindParam<ShaderFloat4Handle, SceneShaderFloat4>(state, name, SceneLuaRegistry::kShaderFloat4);
}

SceneShaderParamPtr FindShaderParam(lua_State* state, const char* name)
{
    if (SceneShaderMatrixPtr matrix = FindShaderMatrix(state, name)) return matrix;
    return FindShaderFloat4(state, name);
}

} // namespace application
