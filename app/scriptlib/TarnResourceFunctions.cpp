/*
 * Lua bindings that let a script start two preparations and poll for their end: the game resources
 * through the GameScripter bound to the closure, the other through the PlayerClut singleton. The
 * prepare functions return no Lua value, while the ready functions push one boolean.
 * AppendTarnResourceFunctions adds the name and function pairs to the caller's list.
 */
#include "app/battle/common/PlayerClut.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {

namespace {

// The script host bound as the closure's first upvalue.
GameScripter& BoundHost(LuaStack& stack)
{
    // lua_touserdata gives null for a value that is not userdata, so registration has to place the
    // GameScripter pointer in upvalue 1 before either resource function is called.
    return *static_cast<GameScripter*>(lua_touserdata(stack.GetState(), lua_upvalueindex(1)));
}

int GameResourcesPrepare(LuaStack& stack)
{
    BoundHost(stack).PrepareGameResources();
    return 0;
}

int GameResourcesIsReady(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), BoundHost(stack).IsGameResourcesReady());
    return 1;
}

int PlayerClutPrepare(LuaStack&)
{
    PlayerClut::GetInstance().Prepare();
    return 0;
}

int PlayerClutIsReady(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), PlayerClut::GetInstance().IsReady());
    return 1;
}

} // namespace

void AppendTarnResourceFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"GameResourcesPrepare", &GameResourcesPrepare},
                                      {"GameResourcesIsReady", &GameResourcesIsReady},
                                      {"PlayerClutPrepare", &PlayerClutPrepare},
                                      {"PlayerClutIsReady", &PlayerClutIsReady},
                                      {"ApplyOwnerSetting", &ApplyOwnerSetting},
                                      {"ApplyGameProgress", &LuaDoNothing},
                                  });
}

} // namespace application
