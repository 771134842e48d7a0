#pragma once

#include <cstddef>

#include "app/script/LuaStack.h"
#include "halde/HdRefCountable.h"
#include "middleware/lua/ScriptLimits.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application {

// One entry of a library description: a function name and its native
// function. A description ends with an entry whose name or function is null.
struct LuaFunctionEntry {
    const char* m_Name;
    LuaNativeFunction* m_Function;
};

namespace lua_integrate_detail {

// Holds a Lua state under the program's script limits and closes it on
// destruction. The limits are those of every script state
// (middleware::lua::ScriptLimits: memory, an instruction budget per
// outermost run and a wall-clock bound); the program's own rule is that a
// spent budget is a fatal script error: it is recorded at once
// (ScriptFatalExit::Record), the error leaves the run however the script
// catches it, and the host stops the program in order with exit code 1.
// Every state of the program runs under it, the game coroutine included
// (its budget is per resume, since it yields every frame).
class NormalStateOwner {
public:
    // The memory of one state.
    static constexpr std::size_t kMaxMemory = 256 * 1024 * 1024;

    NormalStateOwner(const NormalStateOwner&) = delete;
    NormalStateOwner& operator=(const NormalStateOwner&) = delete;

protected:
    NormalStateOwner();
    ~NormalStateOwner();

    middleware::lua::ScriptLimits m_Limits;
    lua_State* m_OwnedState;
};

} // namespace lua_integrate_detail

// One independent Lua state, reference counted across threads (the main
// thread builds the script host's state and releases it at exit); it is
// entered by one thread at a time. Opens the base, package, table, string,
// math and debug libraries, never io or os, and confines them
// (lua_integrate_detail::InstallLuaSandbox): no native code, no precompiled
// chunks, no files outside the data folder, and of the debug library only
// traceback and getinfo. math.random and math.randomseed draw from and
// reseed the game's generators. The string library is the bounded one
// (middleware::lua::InstallBoundedStringLibrary), and the state runs under
// the program's script limits (NormalStateOwner).
class LuaState final : public halde::SmallObject,
                       public halde::HdRefCountable<LuaState, halde::HdAtomicInt>,
                       public lua_integrate_detail::NormalStateOwner,
                       public LuaStack {
public:
    // The stack is empty afterwards; the count starts at 1. Throws
    // std::bad_alloc when no state can be made.
    LuaState();

    static halde::HdRefCountablePtr<LuaState> Create() { return halde::MakeRefCounted<LuaState>(); }

    // Lua's allocation function, through the small-object allocator: a
    // nonzero size reallocates, zero frees. Null on failure.
    static void* Allocate(void* userData, void* block, std::size_t oldSize, std::size_t newSize) noexcept;

    // Registers a library. With a name: finds or makes the table registered
    // under it in _LOADED, else the global table of that (dotted) name, and
    // raises "module name conflict" when a non-table value stands in the way;
    // with a null name the table on the top is used. Every entry becomes a
    // closure of the native function in that table. The library table is left
    // on the top; the caller pops it.
    void Register(const char* name, const LuaFunctionEntry* entries);

    // Compiles size bytes as a chunk of that name ("?" when null) and leaves
    // the function on the stack; a precompiled chunk is refused as a syntax
    // error. A data file is loaded under "@" + its data path, so that
    // messages name the file ("script/main.lua:2: ..."). On failure reports the error, leaves the
    // message instead and returns Lua's status; 0 means success.
    int LoadBuffer(const char* text, std::size_t size, const char* chunkName);

    // Compiles and runs a chunk under a protected call whose message handler
    // reports the error while the failing calls are still on the stack. The
    // stack is left as it was found, also after a run-time error (a compile
    // error leaves its message). Returns Lua's status.
    int DoBuffer(const char* text, std::size_t size, const char* chunkName);

    // Takes a collector step (lua_gc's what and data) as the host takes them
    // between runs: protected, and never refused by the memory limit
    // (middleware::lua::CollectGarbage). A step that fails all the same is
    // reported as this state's fatal script error (ScriptFatalExit::Record)
    // and gives false.
    bool StepCollector(int what, int data);

    // Reports the value on the top ("lua error:\n", the value as text, "\n")
    // and then one "lua stack dump... level " line per running call, to the
    // debug log. Usable as a message handler; its own call is not listed.
    // Returns 0 results; the reported value stays on the stack.
    static int PrintError(lua_State* state);

    // The panic function of every state: reports the error, then throws
    // LuaUnprotectedError instead of returning (Lua would end the process).
    static int OnPanic(lua_State* state);

private:
    static void WriteErrorReport(lua_State* state);
};

} // namespace application
