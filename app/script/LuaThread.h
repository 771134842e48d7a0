#pragma once

#include "app/script/LuaState.h"

namespace application {

namespace lua_integrate_detail {

// Keeps a coroutine alive: a counted reference to its parent state (the
// coroutine keeps the state alive), the coroutine, and the registry
// reference that anchors it in the parent (LUA_NOREF until made).
class LuaThreadStateOwner {
public:
    LuaThreadStateOwner(const LuaThreadStateOwner&) = delete;
    LuaThreadStateOwner& operator=(const LuaThreadStateOwner&) = delete;

protected:
    explicit LuaThreadStateOwner(halde::HdRefCountablePtr<LuaState> parent);
    // Frees the anchor, which lets Lua collect the coroutine, then drops the
    // state reference.
    ~LuaThreadStateOwner();

    halde::HdRefCountablePtr<LuaState> m_Parent;
    lua_State* m_Coroutine = nullptr;
    int m_RegistryRef = LUA_NOREF;
};

} // namespace lua_integrate_detail

// One Lua coroutine made on a state and held from native code: the script
// host's game coroutine, the AI's coroutines.
class LuaThread final : public halde::SmallObject,
                        public halde::HdRefCountable<LuaThread, halde::HdAtomicInt>,
                        public lua_integrate_detail::LuaThreadStateOwner,
                        public LuaStack {
public:
    explicit LuaThread(halde::HdRefCountablePtr<LuaState> parent);

    // A new coroutine on the state; null for a null state.
    static halde::HdRefCountablePtr<LuaThread> Create(const halde::HdRefCountablePtr<LuaState>& state);

    LuaState& GetParent() const noexcept { return *m_Parent; }

    // Resumes the coroutine with the argumentCount values on its top. Returns
    // Lua's status: LUA_YIELD while it is suspended, 0 once its function has
    // returned, an error status once it died (the message on its top).
    // Each resume from native code is an outermost script run: the game
    // coroutine yields every frame and has the budget per resume.
    int Resume(int argumentCount = 0)
    {
        const middleware::lua::ScriptRun run(GetState());
        return lua_resume(GetState(), argumentCount);
    }
    int GetStatus() const { return lua_status(GetState()); }
};

} // namespace application
