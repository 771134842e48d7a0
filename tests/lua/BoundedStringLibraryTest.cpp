// The bounded string library against Lua 5.1's own: the same answers for
// the patterns scripts write, and a Lua error naming the limit for the ones
// Lua's matcher cannot bound.
#include "middleware/lua/BoundedStringLibrary.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "HeapRealloc.h"

#include "middleware/lua/PatternMatcher.h"
#include "middleware/lua/ScriptLimits.h"

namespace middleware::lua {
namespace {

// Turns results into comparable text. ser counts its arguments with select('#'), so nils are kept,
// and puts the type first, so the number 2 and the string '2' differ: string.find('hello world',
// 'o w') becomes number:5,number:7. all joins the first two values of each iteration as a/b.
constexpr const char* kSerialise = R"(
function ser(...)
  local t = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    t[#t + 1] = type(v) .. ':' .. tostring(v)
  end
  return table.concat(t, ',')
end
function all(f, ...) local t = {} for a, b in f(...) do t[#t + 1] = tostring(a) .. '/' .. tostring(b) end return table.concat(t, ' ') end
)";

// A chunk's answer (or its error) as text.
std::string RunChunk(lua_State* state, const std::string& chunk)
{
    const int top = lua_gettop(state);
    std::string answer;
    if (luaL_loadstring(state, chunk.c_str()) != 0 || lua_pcall(state, 0, 1, 0) != 0) {
        answer = std::string("error: ") + (lua_tostring(state, -1) ? lua_tostring(state, -1) : "?");
    } else {
        // The call asks for exactly one result, so a chunk without a return gives nil and is
        // reported as not a string.
        answer = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(not a string)";
    }
    // Pops the result or message only after it was copied into answer: Lua may free a string once
    // it is off the stack.
    lua_settop(state, top);
    return answer;
}

// Holds two states that differ in their string library: m_Reference keeps Lua's own, while m_State
// gets the bounded one and runs under m_Limits.
class BoundedStringLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Reference = luaL_newstate();
        luaL_openlibs(m_Reference);
        m_State = m_Limits.NewState();
        luaL_openlibs(m_State);
        // Must follow luaL_openlibs, which would otherwise put Lua's own string functions back.
        InstallBoundedStringLibrary(m_State);
        for (lua_State* state : {m_Reference, m_State}) ASSERT_EQ(luaL_dostring(state, kSerialise), 0);
    }
    void TearDown() override
    {
        lua_close(m_Reference);
        lua_close(m_State);
    }

    // Runs the chunk in a run of its own.
    std::string RunBounded(const std::string& chunk)
    {
        // Named so that it lasts until RunChunk has returned; a temporary would end before the
        // chunk starts.
        const ScriptRun run(m_State);
        return RunChunk(m_State, chunk);
    }

    // m_State is made by this object, so TearDown closes it while the limits still exist.
    ScriptLimits m_Limits{64 * 1024 * 1024, &HeapRealloc};
    lua_State* m_Reference = nullptr;
    lua_State* m_State = nullptr;
};

TEST_F(BoundedStringLibraryTest, AnswersAsLuasOwnLibraryDoes)
{
    const char* const expressions[] = {
        // find: plain, special, init, anchors, captures
        "string.find('hello world', 'o w')",
        "string.find('hello world', 'o', 6)",
        "string.find('hello world', 'o', -3)",
        "string.find('hello world', 'l+')",
        "string.find('a.b', '.', 1, true)",
        "string.find('a+b', '+', 1, true)",
        "string.find('abc', '')",
        "string.find('abc', '', 10)",
        "string.find('abc', 'x')",
        "string.find('  key = value  ', '^%s*(%w+)%s*=%s*(.-)%s*$')",
        "string.find('abc', '^b')",
        "string.find('abc', 'c$')",
        "string.find('a$c', '$c')",
        "string.find('hello', '()ll()')",
        // match
        "string.match('  trimmed text  ', '^%s*(.-)%s*$')",
        "string.match('2024-01-15', '(%d+)-(%d+)-(%d+)')",
        "string.match('f(a(b)c)d', '%b()')",
        "string.match('THE (quick) fox', '%f[%a]%a+')",
        "string.match('abcabc', '(abc)%1')",
        "string.match('x = [[y]]', '%[%[(.-)%]%]')",
        "string.match('a,b;c', '[^,;]+$')",
        "string.match('A1b2', '[%a%d]-(%d)')",
        "string.match('key', '^(%w+)$')",
        "string.match('aaa', 'a-')",
        "string.match('aaa', 'a-$')",
        "string.match('aaab', 'a*b?')",
        "string.match('[x]', '[]]')",
        "string.match('a-z', '[a%-z]+')",
        "string.match('\\0x', '%z')",
        "string.match('hello', '.-(l+)(.*)')",
        "('menu.title.text'):match('^([^.]+)%.')",
        // gmatch and gsub
        "all(string.gmatch, 'menu.title.text', '[^.]+')",
        "all(string.gmatch, 'a=1, b=2', '(%w+)=(%w+)')",
        "all(string.gmatch, 'abc', '')",
        "all(string.gmatch, '^a^a', '^a')",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', 'o', '0', 1)",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('hello world', '%w+', '%0 %0')",
        "string.gsub('abc', '', '-')",
        "string.gsub('hello', '^h', 'H')",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'ann', age = 7})",
        "string.gsub('1 2 3', '%d', function(d) return d * 2 end)",
        "string.gsub('1 2 3', '%d', function(d) if d == '2' then return false end return 'x' end)",
        "string.gsub('abc', '%w', '%%')",
        "string.gsub('abc', '(b)', '%2')",
        "string.gsub('abc', 'b', {b = {}})",
        "string.gsub('abc', 'b', true)",
        // malformed patterns
        "string.find('abc', '%')",
        "string.find('abc', '[a')",
        "string.find('abc', '(a')",
        "string.find('abc', 'a)')",
        "string.find('abc', '%1')",
        "string.find('abc', '%b')",
        "string.find('abc', '%fa')",
        // rep
        "string.rep('ab', 3)",
        "string.rep('ab', 0)",
        "string.rep('ab', -1)",
        "string.rep('ab', 2.7)",
        "string.rep('', 1e9)",
    };
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        const std::string chunk = std::string("return ser(") + expression + ")";
        // Errors are compared word for word too. luaL_loadstring names a chunk after its own text,
        // so both states put the same position in front of a message.
        EXPECT_EQ(RunBounded(chunk), RunChunk(m_Reference, chunk));
    }
}

// The faults of Lua's matcher: each ends as a Lua error naming the limit, and
// the state runs the next script.
TEST_F(BoundedStringLibraryTest, PatternsThatCouldOverflowOrBacktrackWithoutBoundAreRefused)
{
    struct Case {
        const char* m_Chunk;
        const char* m_Error;
    };
    // None of these chunks returns a value, so one that is not refused answers (not a string) and
    // fails the check. Forty a's can be shared out among forty a* items in C(80, 40), about 10^23,
    // ways, and no b ends any of them. The plain search would compare 500,000 equal characters at
    // each of 500,000 positions, 2.5 * 10^11 in all. The strings built as arguments stay below
    // 1024 * 1024 bytes, so string.rep does not refuse them first.
    const Case cases[] = {
        // The matcher's recursion would overflow the C stack.
        {"string.find(string.rep('a', 400000), string.rep('a?', 400000))", PatternMatcher::kDepthMessage},
        {"string.match(string.rep('a', 1000), string.rep('a*', 300))", PatternMatcher::kDepthMessage},
        {"string.gsub(string.rep('x', 300), string.rep('(', 30) .. string.rep('x?', 250), '')", PatternMatcher::kDepthMessage},
        // Backtracking that would take hours: its steps are charged to the
        // budget.
        {"string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')", ScriptLimits::kSpentMessage},
        {"for w in string.gmatch(string.rep('a', 60), string.rep('a-', 20) .. 'b') do end",
         ScriptLimits::kSpentMessage},
        {"string.gsub(string.rep('x', 3000), '.-.-.-y', '')", ScriptLimits::kSpentMessage},
        // Plain search whose every position compares a long text.
        {"local s = string.rep('a', 1000000) string.find(s, string.rep('a', 500000) .. 'b', 1, true)",
         ScriptLimits::kSpentMessage},
        // A result larger than the limit.
        {"string.rep('x', 1024 * 1024 + 1)", kRepMessage},
        {"string.rep('xy', 2^31)", kRepMessage},
        {"('x'):rep(1e300)", kRepMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Chunk);
        const std::string answer = RunBounded(c.m_Chunk);
        EXPECT_NE(answer.find(c.m_Error), std::string::npos) << answer;
        // A run that ended at a limit must not use up the next one's budget. The b in abc is at
        // position 2, so find gives 2 as both start and end.
        EXPECT_EQ(RunBounded("return ser(string.find('abc', 'b'))"), "number:2,number:2");
    }
}

TEST_F(BoundedStringLibraryTest, StringsMethodsAreTheBoundedFunctions)
{
    // s.find is looked up through the metatable of strings, not through the global string table.
    // select(2, ...) skips pcall's false and leaves the message, so this answer has no error
    // prefix.
    const std::string answer =
        RunBounded("local s = string.rep('a', 40) return select(2, pcall(s.find, s, string.rep('a*', 40) .. 'b'))");
    EXPECT_NE(answer.find(ScriptLimits::kSpentMessage), std::string::npos) << answer;
    // In an empty environment too.
    ASSERT_EQ(luaL_loadstring(m_State, "return ('x'):rep(2 ^ 30)"), 0);
    // lua_setfenv pops this table and makes it the chunk's environment. The global string table is
    // then out of reach, and rep can only come from the metatable.
    lua_newtable(m_State);
    lua_setfenv(m_State, -2);
    // Lasts to the end of the test body, so it is over before TearDown closes the state.
    const ScriptRun run(m_State);
    ASSERT_NE(lua_pcall(m_State, 0, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(m_State, -1)).find(kRepMessage), std::string::npos);
    lua_pop(m_State, 1);
}

// Without script limits a call still ends after its own number of steps.
TEST(BoundedStringLibraryWithoutLimitsTest, AStateWithoutLimitsBoundsEachCall)
{
    // Made by plain Lua and used without a ScriptRun, so there is no script budget to charge. The
    // message expected below is therefore the matcher's own and not the one from ScriptLimits.
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    InstallBoundedStringLibrary(state);
    const std::string answer = RunChunk(state, "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')");
    EXPECT_NE(answer.find(PatternMatcher::kStepsMessage), std::string::npos) << answer;
    lua_close(state);
}

} // namespace
} // namespace middleware::lua
