#include "middleware/sound/SoundEngine.h"

#include <atomic>

namespace middleware::sound::SoundEngine {

namespace {
// The engine's threads will read the running state; start and stop happen on
// the program's main thread.
std::atomic<bool> g_FlgInitialized{false};
std::atomic<bool> g_FlgFailInitializeForTesting{false};
} // namespace

bool Initialize()
{
    if (g_FlgInitialized.load()) return true;
    if (g_FlgFailInitializeForTesting.load()) return false;
    g_FlgInitialized.store(true);
    return true;
}

void Terminate()
{
    g_FlgInitialized.store(false);
}

bool IsInitialized()
{
    return g_FlgInitialized.load();
}

void SetInitializeFailureForTesting(bool fail)
{
    g_FlgFailInitializeForTesting.store(fail);
}

} // namespace middleware::sound::SoundEngine
