/*
 * Holds the single pointer through which online answers are reached, and falls back to a stateless
 * offline object while it is null.
 */
#include "app/input/OnlineInputState.h"

namespace application {

namespace {

class OfflineInputState final : public OnlineInputState {
public:
    bool IsInOnlineRoom() const override { return false; }
    bool IsGameSyncRunning() const override { return false; }
    bool IsSyncWaitFrame() const override { return false; }
    bool IsWatchInputBlocked() const override { return false; }
    std::uint32_t GetWatchGameInput(int /*player*/, int /*frame*/) override { return 0; }
};

OfflineInputState g_OfflineState;
OnlineInputState* g_InstalledState = nullptr;

} // namespace

OnlineInputState& OnlineInputState::GetInstance()
{
    return g_InstalledState ? *g_InstalledState : g_OfflineState;
}

// The object is not owned or deleted here, so it must outlive its use or be uninstalled with null
// first.
void OnlineInputState::Install(OnlineInputState* state) noexcept { g_InstalledState = state; }

} // namespace application
