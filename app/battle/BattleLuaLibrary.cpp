#include "app/battle/BattleLuaLibrary.h"

#include "app/battle/BattleProfile.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaState.h"

namespace application {

namespace {

int ReadOptionalInteger(lua_State* state, int index) { return LuaNumberToInt32(luaL_optnumber(state, index, 0.0)); }

// Battle.SetPlayerInputOperation(side, slot): the side (its lowest bit)
// reads the user input of the slot, in the profile and in its fighter.
int Battle_SetPlayerInputOperation(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const int side = ReadOptionalInteger(state, 1) & 1;
    const int slot = ReadOptionalInteger(state, 2);
    BattleProfile::GetInstance().SetPlayerInputOperation(side, slot);
    return 0;
}

constexpr LuaFunctionEntry kFunctions[] = {
    {"SetPlayerInputOperation", &Battle_SetPlayerInputOperation},
    {nullptr, nullptr},
};

} // namespace

void RegisterBattleLuaLibrary(LuaState& state)
{
    state.Register("Battle", kFunctions);
    lua_pop(state.GetState(), 1);
}

} // namespace application
