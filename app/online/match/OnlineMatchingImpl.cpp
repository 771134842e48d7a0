#include "app/online/match/OnlineMatchingImpl.h"

#include "halde/HdDebuggerLog.h"

namespace application {

OnlineMatchingImpl& OnlineMatchingImpl::GetInstance()
{
    static OnlineMatchingImpl instance;
    return instance;
}

void OnlineMatchingImpl::ReleaseAudioBuffer() { RecordCall("ReleaseAudioBuffer"); }

void OnlineMatchingImpl::JoinWorkerThread()
{
    RecordCall("JoinWorkerThread");
    halde::DebugLogPrintf("> OnlineMatchingImpl: JoinWorkerThread: no worker thread\n");
}

void OnlineMatchingImpl::LeaveLobbyOnExit()
{
    RecordCall("LeaveLobbyOnExit");
    halde::DebugLogPrintf("> OnlineMatchingImpl: LeaveLobbyOnExit: no lobby joined\n");
}

void OnlineMatchingImpl::DoStopGameSync() { RecordCall("DoStopGameSync"); }

void OnlineMatchingImpl::DoCloseSession(std::uint64_t steamId, int flag)
{
    RecordCall("DoCloseSession");
    halde::DebugLogPrintf("> OnlineMatchingImpl: DoCloseSession(%016llx, %d)\n",
                          static_cast<unsigned long long>(steamId), flag);
}

std::vector<std::string> OnlineMatchingImpl::GetCallLogForTesting() const
{
    std::lock_guard lock(m_CallLogMutex);
    return m_CallLog;
}

void OnlineMatchingImpl::ClearCallLogForTesting()
{
    std::lock_guard lock(m_CallLogMutex);
    m_CallLog.clear();
}

void OnlineMatchingImpl::RecordCall(const char* operation)
{
    std::lock_guard lock(m_CallLogMutex);
    m_CallLog.emplace_back(operation);
}

bool OnlineMatchingImpl::DoWatchGame_TeamAppendMember(int side)
{
    halde::DebugLogPrintf("invalid id(%d).\n", side);
    return false;
}

int OnlineMatchingImpl::DoWatchGame_GetTeamMemberAvatarID(int side, int index) const
{
    if (side < 0 || side > 1 || index < 0 || index > 2) return 0;
    return -1;
}

} // namespace application
