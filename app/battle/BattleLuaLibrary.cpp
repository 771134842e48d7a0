/*
 * Collects the function families' entries in one list and registers them together as one Lua
 * library; so far only the match family adds an entry.
 */
#include "app/battle/BattleLuaLibrary.h"

#include <utility>

#include "app/battle/BattleLuaFamilies.h"

namespace application {

void RegisterBattleLuaLibrary(LuaState& state)
{
    LuaLibraryEntries entries;
    AppendBattleMatchFunctions(entries);
    AppendBattleTeamFunctions(entries);
    AppendBattleArcadeFunctions(entries);
    AppendBattleFighterFunctions(entries);
    AppendBattleTrainingFunctions(entries);
    AppendBattleWatchFunctions(entries);
    // The list is given up here, so a new family has to append its entries before this call.
    RegisterLuaLibrary(state, "Battle", std::move(entries));
}

} // namespace application
