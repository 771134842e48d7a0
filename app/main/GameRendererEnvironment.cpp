#include "app/main/GameRendererEnvironment.h"

#include "app/io/IOJobQueue.h"
#include "app/online/OnlineMatchingImpl.h"
#include "app/online/OskDevice.h"
#include "app/replay/ReplayFile.h"
#include "app/save/OwnerSetting.h"
#include "app/sound/WwiseBank.h"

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

// As the scripts' own question whether loading goes on: files queued or
// being read on the I/O threads, and sound banks on their way.
bool GameRendererEnvironment::AreLoadsPending()
{
    return IOJobQueue::GetInstance().GetOutstandingCount() != 0 || WwiseBank::GetPendingCount() != 0;
}

void GameRendererEnvironment::OnMainLoopEnd() { OnlineMatchingImpl::GetInstance().OnMainLoopEnd(); }

void GameRendererEnvironment::RequestOnlineDeviceClose() { OskDevice::GetInstance().RequestClose(); }

bool GameRendererEnvironment::IsOnlineDeviceClosing()
{
    return OskDevice::GetInstance().GetState() == OskDevice::kStateClosing;
}

} // namespace application
