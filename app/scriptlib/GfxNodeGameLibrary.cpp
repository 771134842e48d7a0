/*
 * Provides the argument readers and result pushers that the `game` members share, and assembles
 * the member list. RegisterGfxNodeGameLibrary passes one local list through nine Append functions,
 * then hands it to GfxNodeGameMembers.
 */
#include "app/scriptlib/GfxNodeGameLibrary.h"

#include "app/script/GameScripter.h"
#include "app/scriptlib/GfxNodeGameLibraryRecords.h"
#include "app/ui/GameLibraryNumbers.h"
#include "app/ui/GfxNodeGameMembers.h"

namespace application {

namespace gfx_game_detail {

std::int32_t ReadInt(lua_State* state, int index) noexcept { return LuaArgumentToInt32(state, index); }

std::int32_t ReadStrictInt(lua_State* state, int index)
{
    // Raises before the conversion runs, so "abc" is an error here but 0 in ReadInt.
    luaL_checknumber(state, index);
    return LuaArgumentToInt32(state, index);
}

const char* ReadText(lua_State* state, int index) noexcept
{
    // Checking the type first leaves other values untouched and gives null for them.
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
    return lua_tostring(state, index);
}

int PushNumber(lua_State* state, double value)
{
    PushFloatNumber(state, value);
    return 1;
}

LuaState* GameScripterMainState() noexcept { return GameScripter::GetMainLuaState().Get(); }

int PushBoolean(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

} // namespace gfx_game_detail

void RegisterGfxNodeGameLibrary()
{
    using namespace gfx_game_detail;
    LuaLibraryEntries entries;
    AppendBattleMembers(entries);
    AppendSelectMembers(entries);
    AppendResultMembers(entries);
    AppendMessageMembers(entries);
    AppendSoundMembers(entries);
    AppendProgressMembers(entries);
    AppendProfileMembers(entries);
    AppendRoomMembers(entries);
    AppendRankingMembers(entries);
    // Comes last so that the list holds all nine groups.
    GfxNodeGameMembers::Set(entries);
}

} // namespace application
