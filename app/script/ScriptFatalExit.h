#pragma once

#include "app/core/Renderer.h"

namespace application {

// The way out after a fatal script error (a Lua error outside any protected
// call, or one that native code ran under CallLuaProtected): the error has
// been reported; the frame loop is asked to stop, so the program ends
// through its normal shutdown (saves flushed, subsystems closed), and
// start-up then returns kExitCode instead of the window's exit code: the
// Renderer's fatal stop, which the game thread's last catch also uses, so
// the code means one thing whatever stopped the program.
//
// The error may be raised where no renderer is at hand, and on a state whose
// own error cannot reach the code that called it: a panic inside a native
// function that the game coroutine called unwinds through lua_resume, which
// turns any foreign exception into a bare error status. So the place that
// sees the error records it (Record), and the script host checks the record
// after every step it runs and asks for the stop (RequestIfRecorded).
class ScriptFatalExit {
public:
    static constexpr int kExitCode = Renderer::kFatalExitCode;

    // Any thread; in practice the game thread, from the code that made the
    // unprotected call.
    static void Request(Renderer& renderer);
    // True once a stop was requested or a fatal error was recorded.
    static bool IsRequested() noexcept;

    // Notes a fatal script error that has been reported. Never throws, so it
    // may run inside a panic function.
    static void Record() noexcept;
    static bool IsRecorded() noexcept;
    // Requests the stop when a fatal error was recorded; true then.
    static bool RequestIfRecorded(Renderer& renderer);
};

} // namespace application
