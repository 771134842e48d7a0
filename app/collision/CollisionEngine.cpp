#include "app/collision/CollisionEngine.h"

#include <string>
#include <vector>

#include "app/io/FileData.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaUnprotectedError.h"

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

void CollisionEngine::ReadHitBackCoefs()
{
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_getglobal(state, "GameParams");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "Player");
        if (lua_istable(state, -1)) {
            m_HitBackCoef1 = ReadCoef(state, "hit_back_coef1");
            m_HitBackCoef2 = ReadCoef(state, "hit_back_coef2");
        }
    }
    lua_settop(state, top);
}

void CollisionEngine::LoadTable(const FileData& contents)
{
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_newtable(state);
    const int environment = lua_gettop(state);
    const std::string_view text = contents.GetText();
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) != 0) {
        // Reported by LoadBuffer; the game cannot judge anything without it.
        lua_settop(state, top);
        throw LuaUnprotectedError();
    }
    lua_pushvalue(state, environment);
    lua_setfenv(state, -2);
    lua_call(state, 0, 0);

    lua_getfield(state, environment, "judge_table");
    m_JudgeTableRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_getfield(state, environment, "rect_param");
    m_RectParamRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);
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
