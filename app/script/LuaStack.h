#pragma once

#include <lua5.1/lua.hpp>

namespace application {

class LuaStack;

// The type of every native function bound into Lua. It reads its arguments
// from stack index 1 upward and its bound data from the upvalues of the
// closure that carries it, and returns the number of results it pushed.
using LuaNativeFunction = int(LuaStack& stack);

// A view of one Lua stack: of a state or of a coroutine. It owns nothing.
class LuaStack {
public:
    explicit LuaStack(lua_State* state = nullptr) noexcept : m_State(state) {}

    lua_State* GetState() const noexcept { return m_State; }

    // Turns a relative index (negative, not a pseudo-index) into an absolute one.
    int ToAbsoluteIndex(int index) const noexcept
    {
        return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(m_State) + index + 1 : index;
    }

    // Reads the field `name` of the table at index and leaves it on the stack.
    // A nil field is replaced by a new empty table, which is stored there and
    // left on the stack instead; the result then is true.
    bool GetOrCreateTable(int index, const char* name);

    // The payload of the userdata at index (the block of a full userdata, the
    // pointer of a light one) when its metatable is the very table stored in
    // the field `name` of the table at tableIndex; null for anything else. A
    // relative tableIndex counts as before the call. The stack is unchanged.
    void* TestUserdata(int index, const char* name, int tableIndex) const;

    // Pops the top value into the field `name` of the table at index, without
    // metamethods. A relative index counts the popped value.
    void RawSetField(int index, const char* name);

    // Writes every key and value of the table at index to the debug log. The
    // stack is unchanged.
    void TraceTable(int index, const char* title) const;

    // Pushes a closure of the native function over the boundCount values on
    // the top of the stack, which it takes as its first upvalues (0 to 59
    // of them; another count raises a Lua error and pushes nothing).
    void PushNativeFunction(LuaNativeFunction* function, int boundCount = 0);

protected:
    void SetState(lua_State* state) noexcept { m_State = state; }

private:
    lua_State* m_State;
};

} // namespace application
