/*
 * Keeps two process-wide flags, one for a recorded error and one for a requested stop; neither is
 * ever cleared, so both answers stay true once set.
 */
#include "app/script/ScriptFatalExit.h"

#include <atomic>

#include "app/core/Renderer.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

std::atomic<bool> g_FlgRequested{false};
std::atomic<bool> g_FlgRecorded{false};

} // namespace

void ScriptFatalExit::Request(Renderer& renderer)
{
    // The exchange lets just the first caller log; later calls still pass the stop on to the
    // renderer.
    if (!g_FlgRequested.exchange(true, std::memory_order_acq_rel)) {
        halde::DebugLogPrintf("> ScriptFatalExit: a fatal script error stops the program\n");
    }
    renderer.RequestFatalStop();
}

bool ScriptFatalExit::IsRequested() noexcept
{
    // A recorded error counts before RequestIfRecorded has turned it into a request.
    return g_FlgRequested.load(std::memory_order_acquire) || g_FlgRecorded.load(std::memory_order_acquire);
}

void ScriptFatalExit::Record() noexcept { g_FlgRecorded.store(true, std::memory_order_release); }

bool ScriptFatalExit::IsRecorded() noexcept { return g_FlgRecorded.load(std::memory_order_acquire); }

bool ScriptFatalExit::RequestIfRecorded(Renderer& renderer)
{
    if (!IsRecorded()) return false;
    Request(renderer);
    return true;
}

} // namespace application
