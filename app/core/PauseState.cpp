/*
 * Routes Get through one replaceable pointer, so installing null restores the fallback.
 */
#include "app/core/PauseState.h"

namespace application {

namespace {

class NeverPaused final : public PauseState {
public:
    bool IsPaused() override { return false; }
    void Update(int) override {}
};

// Constant-initialised, so an Install from another file's static initialiser is not overwritten.
constinit PauseState* g_Installed = nullptr;

} // namespace

PauseState& PauseState::Get()
{
    if (g_Installed) return *g_Installed;
    static NeverPaused never;
    return never;
}

void PauseState::Install(PauseState* state) noexcept { g_Installed = state; }

} // namespace application
