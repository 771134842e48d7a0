#include "app/online/services/SteamReplayUploader.h"

#include "halde/HdDebuggerLog.h"

namespace application {

SteamReplayUploader& SteamReplayUploader::GetInstance()
{
    static SteamReplayUploader instance;
    return instance;
}

void SteamReplayUploader::ShareFile()
{
    halde::DebugLogPrintf("> SteamReplayUploader: ShareFile: no online client, the replay is not shared\n");
    m_State = kStateFailed;
}

} // namespace application
