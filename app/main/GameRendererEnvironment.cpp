#include "app/main/GameRendererEnvironment.h"

#include "app/online/OnlineMatchingImpl.h"
#include "app/online/OskDevice.h"
#include "app/replay/ReplayFile.h"
#include "app/save/OwnerSetting.h"
#include "app/sound/PendingLoads.h"

namespace application {

GameRendererEnvironment& GameRendererEnvironment::GetInstance()
{
    static GameRendererEnvironment instance;
    return instance;
}

bool GameRendererEnvironment::IsWatchGameRunning() { return OnlineMatchingImpl::GetInstance().IsWatchGameRunning(); }

int GameRendererEnvironment::TakePendingCatchUpPasses() { return ReplayFile::GetInstance().TakePendingCatchUpPasses(); }

std::uint32_t GameRendererEnvironment::GetFrameRateMethod() { return OwnerSetting::GetInstance().GetFrameRateMethod(); }

bool GameRendererEnvironment::IsFrameSkipAllowed() { return OnlineMatchingImpl::GetInstance().IsFrameSkipAllowed(); }

// The scripts' own question whether loading goes on.
bool GameRendererEnvironment::AreLoadsPending() { return IsAnyLoadPending(); }

void GameRendererEnvironment::OnMainLoopEnd() { OnlineMatchingImpl::GetInstance().OnMainLoopEnd(); }

void GameRendererEnvironment::RequestOnlineDeviceClose() { OskDevice::GetInstance().RequestClose(); }

bool GameRendererEnvironment::IsOnlineDeviceClosing()
{
    return OskDevice::GetInstance().GetState() == OskDevice::kStateClosing;
}

} // namespace application
