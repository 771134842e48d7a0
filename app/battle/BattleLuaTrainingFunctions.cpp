#include "app/battle/BattleLuaFamilies.h"

namespace application {

// Training, trial and tutorial: the family's functions join here.
void AppendBattleTrainingFunctions(LuaLibraryEntries&) {}

} // namespace application
