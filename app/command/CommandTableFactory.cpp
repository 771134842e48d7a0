#include "app/command/CommandTableFactory.h"

#include "app/command/RapidFireRates.h"
#include "app/io/FileData.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/LuaUnprotectedError.h"

namespace application {

namespace {

// Lua's conversion of the key of the table on the top, as a float: absent
// or not a number gives 0.
float ReadRate(lua_State* state, const char* key)
{
    lua_getfield(state, -1, key);
    const float value = static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return value;
}

} // namespace

CommandTableFactory& CommandTableFactory::GetInstance()
{
    static CommandTableFactory instance;
    return instance;
}

void CommandTableFactory::Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer)
{
    m_State = std::move(state);
    if (m_State) LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this);
}

void CommandTableFactory::Install(const FileData& contents) { Install(contents.GetText()); }

void CommandTableFactory::Install(std::string_view text)
{
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_newtable(state);
    const int environment = lua_gettop(state);
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) != 0) {
        // Reported by LoadBuffer. Going on would leave every fighter without
        // a single command and no word why.
        lua_settop(state, top);
        throw LuaUnprotectedError();
    }
    lua_pushvalue(state, environment);
    lua_setfenv(state, -2);
    lua_call(state, 0, 0);
    lua_pushvalue(state, environment);
    m_EnvironmentRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);
    ReadRapidFireRates();
}

// GameParams is the game scripts' table and may carry metamethods: the reads
// run protected, as the collision engine reads its coefficients. A raising
// read is reported and fatal (the loader then stops the program in order),
// and the rates stay as they were.
void CommandTableFactory::ReadRapidFireRates()
{
    command_table_detail::RapidFireRates rates{0.0f, 0.0f};
    const bool read = CallLuaProtected(m_State->GetState(), [&](lua_State* state) {
        lua_getglobal(state, "GameParams");
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, "Player");
        if (!lua_istable(state, -1)) return;
        rates.m_Weak = ReadRate(state, "command_weak_rapid_fire_rate");
        rates.m_Strong = ReadRate(state, "command_strong_rapid_fire_rate");
    });
    if (read) command_table_detail::SetRapidFireRates(rates);
}

} // namespace application
