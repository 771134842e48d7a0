#pragma once

namespace application {

class Renderer;

// The way out after a Lua error outside any protected call: the error has
// been reported; the frame loop is asked to stop, so the program ends through
// its normal shutdown (saves flushed, subsystems closed), and start-up then
// returns kExitCode instead of the window's exit code.
class ScriptFatalExit {
public:
    static constexpr int kExitCode = 1;

    // Any thread; in practice the game thread, from the code that made the
    // unprotected call.
    static void Request(Renderer& renderer);
    static bool IsRequested() noexcept;
};

} // namespace application
