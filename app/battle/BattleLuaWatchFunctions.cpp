#include "app/battle/BattleLuaFamilies.h"

namespace application {

// Watch game and debug: the family's functions join here.
void AppendBattleWatchFunctions(LuaLibraryEntries&) {}

} // namespace application
