/*
 * Holds a Lua coroutine for native code: one base creates and anchors it, and the stack base then
 * works on it.
 */
#include "app/script/LuaThread.h"

namespace application {

namespace lua_integrate_detail {

LuaThreadStateOwner::LuaThreadStateOwner(halde::HdRefCountablePtr<LuaState> parent) : m_Parent(std::move(parent))
{
    lua_State* state = m_Parent->GetState();
    m_Coroutine = lua_newthread(state);
    // Takes the new thread off the parent's stack; the registry entry alone then keeps it from
    // collection.
    m_RegistryRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

LuaThreadStateOwner::~LuaThreadStateOwner()
{
    luaL_unref(m_Parent->GetState(), LUA_REGISTRYINDEX, m_RegistryRef);
}

} // namespace lua_integrate_detail

// LuaThreadStateOwner must stay the first base, because LuaStack is built from the m_Coroutine it
// sets.
LuaThread::LuaThread(halde::HdRefCountablePtr<LuaState> parent)
    : LuaThreadStateOwner(std::move(parent)), LuaStack(m_Coroutine)
{
}

halde::HdRefCountablePtr<LuaThread> LuaThread::Create(const halde::HdRefCountablePtr<LuaState>& state)
{
    if (!state) return nullptr;
    return halde::MakeRefCounted<LuaThread>(state);
}

} // namespace application
