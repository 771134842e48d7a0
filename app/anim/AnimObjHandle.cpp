#include "app/anim/AnimObjHandle.h"

#include <utility>

#include "app/anim/AnimObjMethods.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/script/LuaTypedUserdata.h"

namespace application {

namespace {

struct HandleBlock {
    AnimObj::WeakProxy* m_Proxy;
};

// The __gc of handles; LuaTypedUserdata calls it only for a handle.
int CollectHandle(lua_State* state)
{
    auto* block = static_cast<HandleBlock*>(lua_touserdata(state, 1));
    if (AnimObj::WeakProxy* proxy = std::exchange(block->m_Proxy, nullptr)) proxy->Release();
    return 0;
}

// The registry also holds the metatable under this address: every method
// call checks its handle, and a light key is found without hashing a name.
const char kMetaTableKey = 0;

void PushMetaTableByKey(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kMetaTableKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pushes the metatable, built on first use: its __index is the method
// table, which is its own metatable (unlocked, so the method table answers
// names it lacks through its own "__index" entry).
void PushMetaTable(LuaState& state)
{
    lua_State* L = state.GetState();
    if (!LuaTypedUserdata::PushMetatable(L, LUA_REGISTRYINDEX, AnimObjHandle::kMetaTableName, &CollectHandle)) {
        return;
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kMetaTableKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    state.Register(nullptr, anim_detail::GetAnimObjMethods());
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    // AnimObjMetaTable.__index = the method table.
    state.RawSetField(-2, "__index");
}

} // namespace

const LuaFunctionEntry* AnimObjHandle::GetMethods() noexcept { return anim_detail::GetAnimObjMethods(); }

void AnimObjHandle::Push(LuaState& state, AnimObj::WeakProxy& proxy)
{
    lua_State* L = state.GetState();
    auto* block = static_cast<HandleBlock*>(lua_newuserdata(L, sizeof(HandleBlock)));
    block->m_Proxy = nullptr;
    PushMetaTable(state);
    lua_setmetatable(L, -2);
    block->m_Proxy = &proxy;
    proxy.AddRef();
}

// A handle is a full userdata whose metatable is the handle metatable.
AnimObj* AnimObjHandle::ToObject(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
    auto* block = static_cast<HandleBlock*>(lua_touserdata(state, index));
    if (!lua_getmetatable(state, index)) return nullptr;
    PushMetaTableByKey(state);
    const bool isHandle = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    if (!isHandle || !block->m_Proxy) return nullptr;
    return block->m_Proxy->GetObject();
}

} // namespace application
