/*
 * Lets Lua scripts swap the character on either battle side and read back which one is there. Both
 * functions fetch the player port anew on each call and keep no state of their own, so a script
 * reads whatever the side's controller holds at that moment. RegisterAnimTestLibrary has to run
 * before scripts can reach them.
 */
#include "app/battle/fighter/AnimTestLibrary.h"

#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaState.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// An optional integer argument: nil or absent is 0; a non-number raises the
// auxiliary library's argument error. Truncated toward zero and clamped.
int ReadOptionalInteger(lua_State* state, int index)
{
    return LuaNumberToInt32(luaL_optnumber(state, index, 0.0));
}

int AnimTest_SetAvatar(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // The mask keeps the index at 0 or 1 for any input: 2 becomes 0, while 3 and -1 become 1.
    const int side = ReadOptionalInteger(state, 1) & 1;
    const int character = ReadOptionalInteger(state, 2);
    const int colour = ReadOptionalInteger(state, 3);
    halde::DebugLogPrintfCategory("[TeamAppendMember] LuaAnimTestSetAvatar pid(%d),aid(%d),cid(%d)\n",
                                  halde::kLogCategoryDebugText, side, character, colour);
    PlayerPort& port = PlayerPort::GetInstance();
    PlayerController& controller = port.GetPlayer(side);
    controller.SetAvatar(character, -1, false);
    controller.PrepareNewMember();
    port.GetEnvironment().RebuildTeam(side, character, colour);
    return 0;
}

int AnimTest_GetAvatar(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const int side = ReadOptionalInteger(state, 1) & 1;
    lua_pushnumber(state, static_cast<float>(PlayerPort::GetInstance().GetPlayer(side).GetCharacterId()));
    return 1;
}

// The pair of null pointers ends the list, so new functions go above it.
constexpr LuaFunctionEntry kFunctions[] = {
    {"SetAvatar", &AnimTest_SetAvatar},
    {"GetAvatar", &AnimTest_GetAvatar},
    {nullptr, nullptr},
};

} // namespace

void RegisterAnimTestLibrary(LuaState& state)
{
    state.Register("AnimTest", kFunctions);
    lua_pop(state.GetState(), 1);
}

} // namespace application
