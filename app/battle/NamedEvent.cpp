/*
 * Loads a Lua event file in two steps: Prepare stores the state and launches the loader, whose
 * container later calls Load to run the file and keep its table in the registry.
 */
#include "app/battle/NamedEvent.h"

#include <string_view>

#include "app/io/FileData.h"

namespace application {

NamedEvent& NamedEvent::GetInstance()
{
    static NamedEvent instance;
    return instance;
}

void NamedEvent::Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer)
{
    m_State = std::move(state);
    // No load is launched without a state, because Load uses it directly.
    if (m_State) LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this);
}

void NamedEvent::Load(const FileData& contents)
{
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    const std::string_view text = contents.GetText();
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) != 0) {
        lua_settop(state, top);
        return;
    }
    lua_call(state, 0, 0);
    lua_getglobal(state, "event_table");
    m_EventListRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);
}

} // namespace application
