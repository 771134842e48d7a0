#include "app/battle/BattleLuaArguments.h"
#include "app/battle/BattleLuaFamilies.h"
#include "app/battle/BattleProfile.h"

namespace application {

namespace {

// Battle.SetPlayerInputOperation(side, slot): the side (its lowest bit)
// reads the user input of the slot, in the profile and in its fighter.
int Battle_SetPlayerInputOperation(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const int slot = LuaArguments::OptInteger(stack, 2, 0);
    BattleProfile::GetInstance().SetPlayerInputOperation(side, slot);
    return 0;
}

} // namespace

void AppendBattleMatchFunctions(LuaLibraryEntries& entries)
{
    entries.push_back({"SetPlayerInputOperation", &Battle_SetPlayerInputOperation});
}

} // namespace application
