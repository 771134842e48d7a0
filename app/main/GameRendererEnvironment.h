#pragma once

#include "app/core/SystemRendererEnvironment.h"

namespace application {

// The program's frame-loop environment: the real clock and desktop, and the
// answers of online play, the replay, the owner settings and the loaders.
class GameRendererEnvironment final : public SystemRendererEnvironment {
public:
    static GameRendererEnvironment& GetInstance();

    bool IsWatchGameRunning() override;
    int TakePendingCatchUpPasses() override;
    std::uint32_t GetFrameRateMethod() override;
    bool IsFrameSkipAllowed() override;
    bool AreLoadsPending() override;
    void OnMainLoopEnd() override;
    void RequestOnlineDeviceClose() override;
    bool IsOnlineDeviceClosing() override;
};

} // namespace application
