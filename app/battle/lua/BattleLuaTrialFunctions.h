#pragma once

#include "app/script/LuaLibraryRegistration.h"

namespace application {

// The trial, tutorial and mission-difficulty functions of the Battle
// library's training family; AppendBattleTrainingFunctions adds them after
// its own.
void AppendBattleTrialFunctions(LuaLibraryEntries& entries);

} // namespace application
