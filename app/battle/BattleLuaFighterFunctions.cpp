#include "app/battle/BattleLuaFamilies.h"

namespace application {

// Fighter control and battle presentation: the family's functions join here.
void AppendBattleFighterFunctions(LuaLibraryEntries&) {}

} // namespace application
