#include "app/command/CommandTableFactory.h"

#include <string_view>

#include "app/io/FileData.h"

namespace application {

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

void CommandTableFactory::Install(const FileData& contents)
{
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    m_EnvironmentRef = luaL_ref(state, LUA_REGISTRYINDEX);
    const std::string_view text = contents.GetText();
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) == 0) {
        lua_pushvalue(state, top + 1);
        lua_setfenv(state, -2);
        lua_call(state, 0, 0);
    }
    lua_settop(state, top);
}

} // namespace application
