#include "app/script/LuaBindingThunk.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"
#include "app/script/LuaState.h"
#include "app/script/LuaUnprotectedError.h"

namespace application {
namespace {

class LuaBindingThunkTest : public ::testing::Test {
protected:
    // Runs a chunk under protection; returns "" or the error message.
    std::string Run(const char* code)
    {
        if (luaL_dostring(L, code) == 0) return "";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }

    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    lua_State* L = m_State->GetState();
};

// Returns its bound values (every upvalue before the function's address)
// followed by its arguments.
int EchoBound(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    const int arguments = lua_gettop(L);
    int bound = 0;
    while (lua_type(L, lua_upvalueindex(bound + 2)) != LUA_TNONE) ++bound;
    // Lua guarantees a C function only 20 free slots.
    luaL_checkstack(L, bound + arguments, "echo");
    for (int i = 1; i <= bound; ++i) lua_pushvalue(L, lua_upvalueindex(i));
    for (int i = 1; i <= arguments; ++i) lua_pushvalue(L, i);
    return bound + arguments;
}

TEST_F(LuaBindingThunkTest, NativeFunctionReadsItsBoundUpvaluesAndArguments)
{
    lua_pushstring(L, "object");
    lua_pushinteger(L, 2);
    m_State->PushNativeFunction(&EchoBound, 2);
    lua_setglobal(L, "echo");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Run("local a, b, c, d = echo('x', 9)\n"
                  "assert(a == 'object' and b == 2 and c == 'x' and d == 9)"),
              "");
    // The function's address sits in the last upvalue, after the bound data.
    lua_getglobal(L, "echo");
    ASSERT_NE(lua_getupvalue(L, -1, 3), nullptr);
    EXPECT_EQ(lua_touserdata(L, -1), reinterpret_cast<void*>(&EchoBound));
    EXPECT_EQ(lua_getupvalue(L, -2, 4), nullptr);
    lua_settop(L, 0);
}

TEST_F(LuaBindingThunkTest, EveryThunkReadsItsLastUpvalue)
{
    for (int bound = 0; bound < kLuaBindingThunkCount; ++bound) {
        SCOPED_TRACE(bound);
        // The bound values and the closure; a state guarantees 20 slots.
        ASSERT_TRUE(lua_checkstack(L, bound + 1));
        for (int i = 0; i < bound; ++i) lua_pushinteger(L, i + 1);
        m_State->PushNativeFunction(&EchoBound, bound);
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_gettop(L), bound);
        for (int i = 1; i <= bound; ++i) EXPECT_EQ(lua_tointeger(L, i), i);
        lua_settop(L, 0);
    }
    EXPECT_EQ(GetLuaBindingThunk(0), nullptr);
    EXPECT_EQ(GetLuaBindingThunk(kLuaBindingThunkCount + 1), nullptr);
    EXPECT_NE(GetLuaBindingThunk(1), GetLuaBindingThunk(2));
}

// Pushes a closure of EchoBound over the bound count given as argument 1.
int PushWithBoundCount(LuaStack& stack)
{
    const int bound = static_cast<int>(lua_tointeger(stack.GetState(), 1));
    stack.PushNativeFunction(&EchoBound, bound);
    return 1;
}

TEST_F(LuaBindingThunkTest, BoundCountWithoutAThunkIsRefusedWithALuaError)
{
    m_State->PushNativeFunction(&PushWithBoundCount);
    lua_setglobal(L, "push_with");
    for (const int bound : {-2, -1, kLuaBindingThunkCount, kLuaBindingThunkCount + 5}) {
        SCOPED_TRACE(bound);
        const std::string message = Run(("push_with(" + std::to_string(bound) + ")").c_str());
        EXPECT_NE(message.find("bound values: 0 to 59 are possible"), std::string::npos) << message;
        EXPECT_EQ(lua_gettop(L), 0);
    }
    EXPECT_EQ(Run("assert(push_with(0))"), "");
}

int g_LiveGuards = 0;

struct Guard {
    Guard() { ++g_LiveGuards; }
    ~Guard() { --g_LiveGuards; }
};

int ThrowStdException(LuaStack&)
{
    Guard guard;
    throw std::runtime_error("disk on fire");
}

int RaiseLuaError(LuaStack& stack)
{
    Guard guard;
    return luaL_error(stack.GetState(), "plain lua error");
}

TEST_F(LuaBindingThunkTest, CppExceptionBecomesALuaErrorAndTheStateStaysUsable)
{
    m_State->PushNativeFunction(&ThrowStdException);
    lua_setglobal(L, "throwing");
    m_State->PushNativeFunction(&RaiseLuaError);
    lua_setglobal(L, "raising");

    EXPECT_EQ(Run("throwing()"), "[string \"throwing()\"]:1: native function failed: disk on fire");
    EXPECT_EQ(Run("local ok, message = pcall(throwing)\n"
                  "assert(not ok and message == 'native function failed: disk on fire', message)"),
              "");
    // Lua's own errors pass through the thunk unchanged, destructors run.
    EXPECT_EQ(Run("raising()"), "[string \"raising()\"]:1: plain lua error");
    EXPECT_EQ(g_LiveGuards, 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Run("x = 40 + 2 assert(x == 42)"), "");
}

int CallUnprotected(LuaStack& stack)
{
    // An error inside a call that the native function makes without
    // protection, while no protected call is running.
    lua_getglobal(stack.GetState(), "error");
    lua_pushstring(stack.GetState(), "deep");
    lua_call(stack.GetState(), 1, 0);
    return 0;
}

TEST_F(LuaBindingThunkTest, UnprotectedErrorPassesThroughTheThunk)
{
    tarn_test::CapturingLog log;
    m_State->PushNativeFunction(&CallUnprotected);
    EXPECT_THROW(lua_call(L, 0, 0), LuaUnprotectedError);
    ASSERT_FALSE(log.m_Lines.empty());
    EXPECT_EQ(log.m_Lines[0], "lua error:\ndeep\n");
}

} // namespace
} // namespace application
