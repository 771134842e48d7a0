#pragma once

#include <utility>

#include "app/core/Renderer.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"
#include "middleware/lua/ScriptLimits.h"

namespace application {

// The catch at an entry where native code runs scripts outside any
// protected call and nothing above it can take the error: a scene node's
// set-up, frame and event entries, a renderer hook that runs a script. A
// script error there (LuaUnprotectedError), or a fatal error that a
// protected call or another state recorded during the step, requests the
// ordered stop (ScriptFatalExit) instead of unwinding out of the frame loop.
// The guard then stays stopped and runs no step again, since the state that
// failed may only be closed; nor does any guard run a step once a fatal
// error was recorded anywhere, since several owners share a state (the
// stage's object nodes share their bank's). The frame loop ends at its next
// pass. Game thread only.
class ScriptFatalGuard {
public:
    explicit ScriptFatalGuard(Renderer& renderer = Renderer::GetInstance()) noexcept : m_Renderer(&renderer) {}

    // Runs step unless an earlier one failed; true when it ran to its end
    // without a fatal script error.
    template <class Step>
    bool Run(Step&& step)
    {
        if (m_FlgStopped) return false;
        if (!ScriptFatalExit::IsRecorded()) {
            try {
                // The step is an outermost run of every state it enters.
                const middleware::lua::ScriptRun run;
                std::forward<Step>(step)();
            } catch (const LuaUnprotectedError&) {
                Stop();
                return false;
            }
            if (!ScriptFatalExit::IsRecorded()) return true;
        }
        Stop();
        return false;
    }

    bool IsStopped() const noexcept { return m_FlgStopped; }

private:
    void Stop()
    {
        m_FlgStopped = true;
        ScriptFatalExit::Request(*m_Renderer);
    }

    Renderer* m_Renderer;
    bool m_FlgStopped = false;
};

} // namespace application
