#include "app/script/ScriptFatalExit.h"

#include <atomic>

#include "app/core/Renderer.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

std::atomic<bool> g_FlgRequested{false};

} // namespace

void ScriptFatalExit::Request(Renderer& renderer)
{
    if (!g_FlgRequested.exchange(true, std::memory_order_acq_rel)) {
        halde::DebugLogPrintf("> ScriptFatalExit: a Lua error outside any protected call stops the program\n");
    }
    renderer.RequestStop();
}

bool ScriptFatalExit::IsRequested() noexcept { return g_FlgRequested.load(std::memory_order_acquire); }

} // namespace application
