#include "app/anim/AnimObjHandle.h"

#include <new>

#include "app/anim/AnimObjMethods.h"
#include "app/anim/AnimObjWeakProxy.h"

namespace application {

namespace {

struct HandleBlock {
    AnimObj::WeakProxy* m_Proxy;
};

int CollectHandle(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    if (lua_type(state, 1) != LUA_TUSERDATA) return 0;
    auto* block = static_cast<HandleBlock*>(lua_touserdata(state, 1));
    if (AnimObj::WeakProxy* proxy = block->m_Proxy) {
        block->m_Proxy = nullptr;
        proxy->Release();
    }
    return 0;
}

void BuildMetaTable(LuaState& state)
{
    lua_State* L = state.GetState();
    luaL_newmetatable(L, AnimObjHandle::kMetaTableName);
    lua_newtable(L);
    state.Register(nullptr, anim_detail::GetAnimObjMethods());
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    // AnimObjMetaTable.__index = the method table.
    state.RawSetField(-2, "__index");
    state.PushNativeFunction(&CollectHandle);
    state.RawSetField(-2, "__gc");
    lua_pop(L, 1);
}

} // namespace

const LuaFunctionEntry* AnimObjHandle::GetMethods() noexcept { return anim_detail::GetAnimObjMethods(); }

void AnimObjHandle::Push(LuaState& state, AnimObj::WeakProxy& proxy)
{
    lua_State* L = state.GetState();
    lua_getfield(L, LUA_REGISTRYINDEX, kMetaTableName);
    const bool missing = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (missing) BuildMetaTable(state);
    void* memory = lua_newuserdata(L, sizeof(HandleBlock));
    auto* block = new (memory) HandleBlock{&proxy};
    proxy.AddRef();
    (void)block;
    lua_getfield(L, LUA_REGISTRYINDEX, kMetaTableName);
    lua_setmetatable(L, -2);
}

AnimObj* AnimObjHandle::ToObject(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
    LuaStack stack(state);
    auto* block = static_cast<HandleBlock*>(stack.TestUserdata(index, kMetaTableName, LUA_REGISTRYINDEX));
    if (!block || !block->m_Proxy) return nullptr;
    return block->m_Proxy->GetObject();
}

} // namespace application
