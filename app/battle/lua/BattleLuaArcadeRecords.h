#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The Battle functions that decide the arcade ending and keep the records
// of a battle: finish kinds, the opponents lost to, ranks and special
// intrusions, the trophy counters and the online per-character records.
// Part of the arcade family.
void AppendBattleArcadeRecordFunctions(LuaLibraryEntries& entries);

// The winner's arcade score graded 0, 1 or 2 against
// GameParams.Player.congratulations_rank2 and congratulations_rank3 of the
// main state (a value that is no number counts as 0): 0 below rank 2, 2 from
// rank 3 on, else 1. The winner is side 0 when a challenger joined on side
// 1, else side 1.
int GetCongratulationsRank();

} // namespace application
