#include "middleware/lua/BoundedStringLibrary.h"

#include <cstring>

#include "middleware/lua/PatternMatcher.h"

namespace middleware::lua {

namespace {

constexpr const char* kSpecials = "^$*+?.([%-";

// A relative string position: negative counts back from the end.
std::ptrdiff_t RelativePosition(lua_Integer position, std::size_t length)
{
    if (position < 0) position += static_cast<lua_Integer>(length) + 1;
    return position >= 0 ? static_cast<std::ptrdiff_t>(position) : 0;
}

int FindOrMatch(lua_State* state, bool find)
{
    std::size_t subjectSize = 0;
    std::size_t patternSize = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectSize);
    const char* pattern = luaL_checklstring(state, 2, &patternSize);
    std::ptrdiff_t init = RelativePosition(luaL_optinteger(state, 3, 1), subjectSize) - 1;
    if (init < 0) init = 0;
    if (static_cast<std::size_t>(init) > subjectSize) init = static_cast<std::ptrdiff_t>(subjectSize);
    PatternMatcher matcher(state, subject, subjectSize);
    if (find && (lua_toboolean(state, 4) || std::strpbrk(pattern, kSpecials) == nullptr)) {
        if (const char* found = matcher.FindPlain(subject + init, pattern, patternSize)) {
            matcher.ChargeSteps();
            lua_pushinteger(state, found - subject + 1);
            lua_pushinteger(state, found - subject + static_cast<std::ptrdiff_t>(patternSize));
            return 2;
        }
    } else {
        const bool anchored = *pattern == '^';
        if (anchored) ++pattern;
        const char* start = subject + init;
        do {
            if (const char* end = matcher.MatchAt(start, pattern)) {
                matcher.ChargeSteps();
                if (!find) return matcher.PushCaptures(start, end);
                lua_pushinteger(state, start - subject + 1);
                lua_pushinteger(state, end - subject);
                return matcher.PushCaptures(nullptr, nullptr) + 2;
            }
        } while (start++ < matcher.GetSubjectEnd() && !anchored);
    }
    matcher.ChargeSteps();
    lua_pushnil(state);
    return 1;
}

int Find(lua_State* state) { return FindOrMatch(state, true); }

int Match(lua_State* state) { return FindOrMatch(state, false); }

// The iterator of gmatch: upvalues subject, pattern and the next position.
int NextMatch(lua_State* state)
{
    std::size_t subjectSize = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &subjectSize);
    const char* pattern = lua_tostring(state, lua_upvalueindex(2));
    PatternMatcher matcher(state, subject, subjectSize);
    for (const char* start = subject + lua_tointeger(state, lua_upvalueindex(3)); start <= matcher.GetSubjectEnd();
         ++start) {
        if (const char* end = matcher.MatchAt(start, pattern)) {
            matcher.ChargeSteps();
            lua_Integer next = end - subject;
            // An empty match moves on by one.
            if (end == start) ++next;
            lua_pushinteger(state, next);
            lua_replace(state, lua_upvalueindex(3));
            return matcher.PushCaptures(start, end);
        }
    }
    matcher.ChargeSteps();
    return 0;
}

int GlobalMatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, &NextMatch, 3);
    return 1;
}

// The replacement string with %0..%9 and %% expanded.
void AddReplacementText(PatternMatcher& matcher, lua_State* state, luaL_Buffer& buffer, const char* s, const char* e)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(state, 3, &length);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '%') {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') {
            luaL_addchar(&buffer, text[i]);
        } else if (c == '0') {
            luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
        } else {
            matcher.PushCapture(c - '1', s, e);
            luaL_addvalue(&buffer);
        }
    }
}

void AddReplacement(PatternMatcher& matcher, lua_State* state, luaL_Buffer& buffer, const char* s, const char* e)
{
    switch (lua_type(state, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING: AddReplacementText(matcher, state, buffer, s, e); return;
    case LUA_TFUNCTION: {
        // The script runs next: what the matcher did so far is charged.
        matcher.ChargeSteps();
        lua_pushvalue(state, 3);
        const int count = matcher.PushCaptures(s, e);
        lua_call(state, count, 1);
        break;
    }
    default:
        matcher.PushCapture(0, s, e);
        lua_gettable(state, 3);
        break;
    }
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    luaL_addvalue(&buffer);
}

int GlobalSubstitute(lua_State* state)
{
    std::size_t subjectSize = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectSize);
    const char* pattern = luaL_checkstring(state, 2);
    const int replacementType = lua_type(state, 3);
    const lua_Integer maxCount = luaL_optinteger(state, 4, static_cast<lua_Integer>(subjectSize) + 1);
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    const bool anchored = *pattern == '^';
    if (anchored) ++pattern;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    PatternMatcher matcher(state, subject, subjectSize);
    const char* s = subject;
    lua_Integer count = 0;
    while (count < maxCount) {
        const char* e = matcher.MatchAt(s, pattern);
        if (e) {
            ++count;
            AddReplacement(matcher, state, buffer, s, e);
        }
        if (e && e > s) {
            s = e;
        } else if (s < matcher.GetSubjectEnd()) {
            luaL_addchar(&buffer, *s++);
        } else {
            break;
        }
        if (anchored) break;
    }
    matcher.ChargeSteps();
    luaL_addlstring(&buffer, s, static_cast<std::size_t>(matcher.GetSubjectEnd() - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(state, count);
    return 2;
}

int Repeat(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const lua_Number times = luaL_checknumber(state, 2);
    if (!(times >= 1) || length == 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    if (times * static_cast<lua_Number>(length) > static_cast<lua_Number>(kMaxRepSize)) {
        return luaL_error(state, "%s", kRepMessage);
    }
    // Lua converts the count as an integer (truncating).
    const auto count = static_cast<std::size_t>(times);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (std::size_t i = 0; i < count; ++i) luaL_addlstring(&buffer, text, length);
    luaL_pushresult(&buffer);
    return 1;
}

constexpr luaL_Reg kFunctions[] = {
    {"find", &Find},   {"match", &Match}, {"gmatch", &GlobalMatch}, {"gfind", &GlobalMatch},
    {"gsub", &GlobalSubstitute}, {"rep", &Repeat},
};

} // namespace

void InstallBoundedStringLibrary(lua_State* state)
{
    lua_getglobal(state, LUA_STRLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    const int library = lua_gettop(state);
    for (const luaL_Reg& function : kFunctions) {
        // gfind only where the library still has the old name.
        if (std::strcmp(function.name, "gfind") == 0) {
            lua_getfield(state, library, "gfind");
            const bool present = !lua_isnil(state, -1);
            lua_pop(state, 1);
            if (!present) continue;
        }
        lua_pushcfunction(state, function.func);
        lua_setfield(state, library, function.name);
    }
    lua_pushliteral(state, "");
    if (lua_getmetatable(state, -1)) {
        lua_pushvalue(state, library);
        lua_setfield(state, -2, "__index");
        lua_pop(state, 1);
    }
    lua_settop(state, library - 1);
}

} // namespace middleware::lua
