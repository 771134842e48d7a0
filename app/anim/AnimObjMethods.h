#pragma once

#include "app/script/LuaState.h"

namespace application::anim_detail {

// The method table of the objects' Lua handles, in registration order: the
// missing-method answer "__index" first, then the 88 methods the scripts
// call. Ended by a null entry.
const LuaFunctionEntry* GetAnimObjMethods() noexcept;

// The Opt_00 to Opt_74 entries, in order, ended by a null entry.
const LuaFunctionEntry* GetAnimObjOptMethods() noexcept;

} // namespace application::anim_detail
