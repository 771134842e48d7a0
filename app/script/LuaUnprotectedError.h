#pragma once

#include <stdexcept>

namespace application {

// A Lua error raised outside any protected call. The state's panic function
// reports it, records it (ScriptFatalExit::Record) and throws this instead of
// letting Lua end the process, so the code that made the unprotected call
// can stop the program through its normal shutdown (saves flushed,
// subsystems closed). Native functions let it pass through unchanged. After
// it the state may only be closed.
//
// The rule for native code that runs Lua: a native function that runs Lua on
// another state's stack (typically the main state, read from inside the game
// coroutine, as everything reading SceneConfig or GameParams does) does so
// through CallLuaProtected (app/script/LuaProtectedCall.h), never with
// lua_call or a metamethod-triggering access outside a protected call. An
// error there would panic on that other state, and this exception would
// unwind through the coroutine's lua_resume, which turns it into an error
// status without a message. CallLuaProtected reports the error with its
// stack dump while the failing calls are still on the stack and records the
// fatal condition, and the script host stops the program in order after the
// step (ScriptFatalExit::RequestIfRecorded). Whichever state raised, a fatal
// script error is reported once and ends the program with exit code 1.
class LuaUnprotectedError final : public std::runtime_error {
public:
    LuaUnprotectedError() : std::runtime_error("lua error outside any protected call") {}
};

} // namespace application
