#include "app/main/GameRendererEnvironment.h"

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OskDevice.h"
#include "app/replay/ReplayFile.h"
#include "app/save/OwnerSetting.h"
#include "app/sound/PendingLoads.h"

namespace application {

GameRendererEnvironment& GameRendererEnvironment::GetInstance()
{
    static GameRendererEnvironment instance;
    return instance;
}

bool GameRendererEnvironment::IsWatchGameRunning() { return OnlineMatchingImpl::GetInstance().IsWatchGameStart(); }

int GameRendererEnvironment::TakePendingCatchUpPasses() { return ReplayFile::GetInstance().TakePendingCatchUpPasses(); }

std::uint32_t GameRendererEnvironment::GetFrameRateMethod() { return OwnerSetting::GetInstance().GetFrameRateMethod(); }

bool GameRendererEnvironment::IsFrameSkipAllowed() { return OnlineMatchingImpl::GetInstance().IsFrameSkipAllowed(); }

// The scripts' own question whether loading goes on.
bool GameRendererEnvironment::AreLoadsPending() { return IsAnyLoadPending(); }

void GameRendererEnvironment::OnMainLoopEnd() { OnlineMatchingImpl::GetInstance().ReleaseAudioBuffer(); }

void GameRendererEnvironment::RequestOnlineDeviceClose() { OskDevice::GetInstance().Down(); }

// The frame loop keeps stepping frames while the device goes down; the end of
// each frame steps the device's state machine: lower, terminate, idle.
bool GameRendererEnvironment::IsOnlineDeviceClosing()
{
    return OskDevice::GetInstance().GetStatus() == OnlineDevice::kStatusGoingDown;
}

} // namespace application
