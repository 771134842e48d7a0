#include "app/battle/BattleLuaFamilies.h"

namespace application {

// Arcade progress, scores and records: the family's functions join here.
void AppendBattleArcadeFunctions(LuaLibraryEntries&) {}

} // namespace application
