#pragma once

namespace application {

class LuaState;

// `BookKeeping`: the scripts count and time arcade events into the
// bookkeeping statistics and the operator's screens read them as texts.
//
// Integer arguments are Lua numbers (or numeric strings) truncated toward
// zero; any other value raises the argument error. Names of time and log
// kinds are strings or numbers (read as their text); anything else raises.
// Indexes outside their tables and unknown names are no errors: setters
// count nothing and readers read what an empty slot holds, because an
// operator screen runs outside a protected call and an error there would
// stop the program.
void RegisterBookKeepingLibrary(LuaState& state);

} // namespace application
