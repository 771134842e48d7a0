#include "app/collision/CollisionEngine.h"

#include <string>
#include <vector>

#include "app/io/FileData.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/ScriptFatalExit.h"

namespace application {

namespace {

constexpr const char* kCommonBank = "common";
constexpr const char* kBankIndexField = "__bank_table_index";

// Reads key of the table on the top: absent or nil gives 1, anything else
// Lua's number conversion (0 for a non-number).
float ReadCoef(lua_State* state, const char* key)
{
    lua_getfield(state, -1, key);
    const float value = lua_isnil(state, -1) ? 1.0f : static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return value;
}

} // namespace

CollisionEngine& CollisionEngine::GetInstance()
{
    static CollisionEngine instance;
    return instance;
}

void CollisionEngine::LoadGameParams(Renderer& renderer)
{
    if (!m_State) {
        m_State = GameScripter::GetMainLuaState();
        if (!m_State) return;
        LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this);
    }
    ReadHitBackCoefs();
}

// Runs inside the game coroutine (GameResourcesPrepare), on the main state's
// stack: GameParams may carry metamethods, so the reads run protected.
void CollisionEngine::ReadHitBackCoefs()
{
    float coef1 = m_HitBackCoef1;
    float coef2 = m_HitBackCoef2;
    const bool read = CallLuaProtected(m_State->GetState(), [&](lua_State* state) {
        lua_getglobal(state, "GameParams");
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, "Player");
        if (!lua_istable(state, -1)) return;
        coef1 = ReadCoef(state, "hit_back_coef1");
        coef2 = ReadCoef(state, "hit_back_coef2");
    });
    if (!read) return;
    m_HitBackCoef1 = coef1;
    m_HitBackCoef2 = coef2;
}

// The game cannot judge anything without the table: a compile or run error
// is reported and stops the program in order.
void CollisionEngine::LoadTable(const FileData& contents)
{
    lua_State* main = m_State->GetState();
    const int top = lua_gettop(main);
    const std::string_view text = contents.GetText();
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) != 0) {
        // Reported by LoadBuffer.
        lua_settop(main, top);
        ScriptFatalExit::Record();
        return;
    }
    const int chunk = luaL_ref(main, LUA_REGISTRYINDEX);
    int judgeTable = LUA_NOREF;
    int rectParam = LUA_NOREF;
    CallLuaProtected(main, [&](lua_State* state) {
        lua_newtable(state);
        const int environment = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, chunk);
        lua_pushvalue(state, environment);
        lua_setfenv(state, -2);
        lua_call(state, 0, 0);
        lua_getfield(state, environment, "judge_table");
        lua_getfield(state, environment, "rect_param");
        rectParam = luaL_ref(state, LUA_REGISTRYINDEX);
        judgeTable = luaL_ref(state, LUA_REGISTRYINDEX);
    });
    luaL_unref(main, LUA_REGISTRYINDEX, chunk);
    lua_settop(main, top);
    if (judgeTable == LUA_NOREF) return;
    m_JudgeTableRef = judgeTable;
    m_RectParamRef = rectParam;
    NumberBanks();
}

void CollisionEngine::NumberBanks()
{
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_RectParamRef);
    if (!lua_istable(state, -1)) {
        lua_settop(state, top);
        return;
    }
    const int banks = lua_gettop(state);
    // Names first, numbering after the traversal: the bank list order is
    // "common", then the others in traversal order.
    std::vector<std::string> names;
    bool hasCommon = false;
    lua_pushnil(state);
    while (lua_next(state, banks) != 0) {
        if (lua_type(state, -2) == LUA_TSTRING && lua_istable(state, -1)) {
            std::string name = lua_tostring(state, -2);
            if (name == kCommonBank) {
                hasCommon = true;
            } else {
                names.push_back(std::move(name));
            }
        }
        lua_pop(state, 1);
    }
    if (hasCommon) names.insert(names.begin(), kCommonBank);
    for (std::size_t id = 0; id < names.size(); ++id) {
        lua_getfield(state, banks, names[id].c_str());
        lua_pushinteger(state, static_cast<lua_Integer>(id));
        lua_setfield(state, -2, kBankIndexField);
        lua_pop(state, 1);
    }
    lua_settop(state, top);
}

CollisionEngine::RectParamSpecifier CollisionEngine::GetBankSpecifier(const char* bankName) const
{
    RectParamSpecifier specifier;
    if (!m_State || m_RectParamRef == LUA_NOREF || !bankName) return specifier;
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_RectParamRef);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, bankName);
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, kBankIndexField);
            if (lua_isnumber(state, -1)) specifier.m_BankID = static_cast<std::uint32_t>(lua_tointeger(state, -1));
        }
    }
    lua_settop(state, top);
    return specifier;
}

} // namespace application
