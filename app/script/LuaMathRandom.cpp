#include "app/script/LuaMathRandom.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <exception>

#include "app/script/GameRandom.h"
#include "app/script/LuaLogCategory.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr float kUnitScale = 1.0f / 16777216.0f; // 2^-24

// floor(r * count), computed in float like the peers that draw the same
// values; since r < 1 the product rounds below count. The caller adds it to
// the lower bound in double: Lua numbers are doubles here, and a float sum
// would move bounds above 2^24. Counts are formed in double so that no
// integer can overflow.
double PickOffset(float r, double count)
{
    return std::floor(static_cast<double>(r * static_cast<float>(count)));
}

// More than two arguments: the main form pushes nothing more (its one result
// is whatever stands on the top), the stage form raises an error.
enum class ExtraArguments { kIgnored, kRefused };

int DrawRandom(lua_State* state, GameRandom& random, ExtraArguments extra)
{
    const std::uint32_t x = random.Draw();
    const float r = static_cast<float>(x >> 8) * kUnitScale;
    switch (lua_gettop(state)) {
    case 0:
        lua_pushnumber(state, r);
        break;
    case 1: {
        const lua_Integer m = luaL_checkinteger(state, 1);
        luaL_argcheck(state, m >= 1, 1, "interaval is empty");
        lua_pushnumber(state, PickOffset(r, static_cast<double>(m)) + 1.0);
        break;
    }
    case 2: {
        const lua_Integer l = luaL_checkinteger(state, 1);
        const lua_Integer u = luaL_checkinteger(state, 2);
        luaL_argcheck(state, l <= u, 2, "interval is empty");
        const double count = static_cast<double>(u) - static_cast<double>(l) + 1.0;
        lua_pushnumber(state, static_cast<double>(l) + PickOffset(r, count));
        break;
    }
    default:
        if (extra == ExtraArguments::kRefused) return luaL_error(state, "wrong number of arguments");
        break;
    }
    return 1;
}

} // namespace

int LuaMathRandom(lua_State* state) { return DrawRandom(state, MainRandom, ExtraArguments::kIgnored); }

int LuaStageMathRandom(lua_State* state) { return LuaMathRandomFrom(state, StageRandom); }

int LuaMathRandomFrom(lua_State* state, GameRandom& random)
{
    return DrawRandom(state, random, ExtraArguments::kRefused);
}

int LuaMathRandomSeed(lua_State* state)
{
    lua_settop(state, 1);
    std::uint32_t seed = 0;
    if (!lua_isnil(state, 1)) {
        seed = static_cast<std::uint32_t>(luaL_checkinteger(state, 1));
    } else {
        seed = static_cast<std::uint32_t>(std::time(nullptr)) + static_cast<std::uint32_t>(std::clock());
    }
    // The log lines allocate; a failure there must not cross into Lua.
    try {
        halde::DebugLogLine::Begin(kLogCategoryLuaTrace).WriteHexUInt(seed);
        SeedGameRandom(seed);
    } catch (const std::exception& error) {
        return luaL_error(state, "randomseed failed: %s", error.what());
    }
    return 0;
}

} // namespace application
