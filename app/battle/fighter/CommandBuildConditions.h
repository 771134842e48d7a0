#pragma once

#include "app/command/CommandTable.h"

namespace application {

class CoinIndicator;
class NamedEvent;
class OnlineMatching;
class OwnerSetting;

// What a command table built now depends on, asked of the neighbours once,
// when it is built: the input-delay conditions (owner setting "InputDelay";
// an online game: in a room and its game started, or the online scene mode,
// in which a round's fighters are prepared before the room's game starts;
// the replay scene; a watched game started) and the number of the named
// event "受け身".
CommandTable::BuildConditions ReadCommandBuildConditions(const OwnerSetting& settings, const OnlineMatching& matching,
                                                         const CoinIndicator& coins, const NamedEvent& events);
// The same of the program's owner settings, match layer, coin indicator and
// named events.
CommandTable::BuildConditions ReadCommandBuildConditions();

// The table of a character (0..37; -1 before one is chosen) from the
// process's factory, with the conditions read from the neighbours now.
// Built before the command file has run it is empty.
halde::HdRefCountablePtr<CommandTable> BuildCommandTable(int characterId);

} // namespace application
