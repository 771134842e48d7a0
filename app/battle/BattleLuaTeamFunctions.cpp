#include "app/battle/BattleLuaFamilies.h"

namespace application {

// Teams and character selection: the family's functions join here.
void AppendBattleTeamFunctions(LuaLibraryEntries&) {}

} // namespace application
