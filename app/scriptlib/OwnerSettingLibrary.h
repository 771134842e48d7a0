#pragma once

namespace application {

class LuaState;

// `OwnerSetting`: the scripts read and change the owner settings, the key
// and pad bindings of the controller settings and the window sizes that
// the display offers. Settings change in memory only; saving, loading and
// applying them are the main library's.
//
// An absent argument is missing or nil. Integer arguments are numbers (or
// numeric strings) truncated toward zero; anything else raises the argument
// error. A query-or-set function called without a present argument only
// answers; a setter stores its default for an absent one. Indexes into the
// fixed tables (binding position 0 to 18, character 0 to 37, custom slot 0
// to 4, colour value 0 to 23) outside their range raise the argument error
// and change nothing.
void LuaOwnerSetting_Register(LuaState& state);

} // namespace application
