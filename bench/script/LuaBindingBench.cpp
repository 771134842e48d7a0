// The cost of crossing between Lua and native code: a native function bound
// through the shared thunks, called from a Lua loop, against a plain Lua C
// function; and a Lua function called from native code, unprotected and
// protected.

#include <benchmark/benchmark.h>

#include "app/script/LuaState.h"

namespace {

using application::LuaStack;
using application::LuaState;

constexpr int kCallsPerLoop = 1000;

int AddOneNative(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    lua_pushinteger(L, lua_tointeger(L, 1) + 1);
    return 1;
}

int AddOnePlain(lua_State* L)
{
    lua_pushinteger(L, lua_tointeger(L, 1) + 1);
    return 1;
}

// A state with `loop(f, n)`, which calls f n times, and `add_one(x)`.
halde::HdRefCountablePtr<LuaState> MakeState()
{
    auto state = LuaState::Create();
    luaL_dostring(state->GetState(), "function loop(f, n) local x = 0 for i = 1, n do x = f(x) end return x end\n"
                                     "function add_one(x) return x + 1 end\n");
    return state;
}

void RunLoop(benchmark::State& benchmarkState, lua_State* L)
{
    for (auto _ : benchmarkState) {
        lua_getglobal(L, "loop");
        lua_pushvalue(L, 1);
        lua_pushinteger(L, kCallsPerLoop);
        lua_call(L, 2, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    benchmarkState.SetItemsProcessed(benchmarkState.iterations() * kCallsPerLoop);
}

// Per item: one call of a bound native function from Lua.
void BM_NativeFunctionCalledFromLua(benchmark::State& benchmarkState)
{
    auto state = MakeState();
    state->PushNativeFunction(&AddOneNative);
    RunLoop(benchmarkState, state->GetState());
}
BENCHMARK(BM_NativeFunctionCalledFromLua);

// Baseline: the same call of a plain Lua C function, without the thunk.
void BM_PlainCFunctionCalledFromLua(benchmark::State& benchmarkState)
{
    auto state = MakeState();
    lua_pushcfunction(state->GetState(), &AddOnePlain);
    RunLoop(benchmarkState, state->GetState());
}
BENCHMARK(BM_PlainCFunctionCalledFromLua);

// Baseline: the same call of a Lua function.
void BM_LuaFunctionCalledFromLua(benchmark::State& benchmarkState)
{
    auto state = MakeState();
    lua_getglobal(state->GetState(), "add_one");
    RunLoop(benchmarkState, state->GetState());
}
BENCHMARK(BM_LuaFunctionCalledFromLua);

// One call of a Lua function from native code, as the host and the
// components make them.
void BM_LuaFunctionCalledFromNative(benchmark::State& benchmarkState)
{
    auto state = MakeState();
    lua_State* L = state->GetState();
    lua_Integer x = 0;
    for (auto _ : benchmarkState) {
        lua_getglobal(L, "add_one");
        lua_pushinteger(L, x);
        lua_call(L, 1, 1);
        x = lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_LuaFunctionCalledFromNative);

// The same under a protected call.
void BM_LuaFunctionCalledFromNativeProtected(benchmark::State& benchmarkState)
{
    auto state = MakeState();
    lua_State* L = state->GetState();
    lua_Integer x = 0;
    for (auto _ : benchmarkState) {
        lua_getglobal(L, "add_one");
        lua_pushinteger(L, x);
        lua_pcall(L, 1, 1, 0);
        x = lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_LuaFunctionCalledFromNativeProtected);

} // namespace

BENCHMARK_MAIN();
