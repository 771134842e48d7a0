#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The Battle functions that decide the arcade ending and keep the records
// of a battle: finish kinds, the opponents lost to, ranks and special
// intrusions, the trophy counters and the online per-character records.
// Part of the arcade family.
void AppendBattleArcadeRecordFunctions(LuaLibraryEntries& entries);

} // namespace application
