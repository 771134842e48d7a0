#pragma once

namespace application {

class LuaState;

// `GameProgress`: the scripts' view of the progress record. Its functions
// never raise on their arguments: an absent, nil or non-number integer
// argument counts as 0 (or the function's default), and ids outside a table
// read false, 0 or "0" and change nothing.
void RegisterGameProgressLibrary(LuaState& state);

} // namespace application
