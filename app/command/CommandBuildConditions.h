#pragma once

#include "app/command/CommandTable.h"

namespace application {

// Asks the neighbours, now, what a command table built now depends on: the
// input-delay conditions (owner setting "InputDelay"; an online game in
// play; the replay scene; a watched game) and the number of the named event
// "受け身".
CommandTable::BuildConditions ReadCommandBuildConditions();

} // namespace application
