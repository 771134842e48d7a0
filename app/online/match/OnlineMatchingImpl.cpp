#include "app/online/OnlineMatchingImpl.h"

#include "halde/HdDebuggerLog.h"

namespace application {

OnlineMatchingImpl& OnlineMatchingImpl::GetInstance()
{
    static OnlineMatchingImpl instance;
    return instance;
}

void OnlineMatchingImpl::OnMainLoopEnd()
{
    RecordCall("OnMainLoopEnd");
}

void OnlineMatchingImpl::StopNetworkThread()
{
    RecordCall("StopNetworkThread");
    halde::DebugLogPrintf("> OnlineMatchingImpl: StopNetworkThread: no network thread\n");
}

void OnlineMatchingImpl::LeaveLobbyIfJoined()
{
    RecordCall("LeaveLobbyIfJoined");
    halde::DebugLogPrintf("> OnlineMatchingImpl: LeaveLobbyIfJoined: no lobby joined\n");
}

void OnlineMatchingImpl::ResetPeerTable()
{
    RecordCall("ResetPeerTable");
}

void OnlineMatchingImpl::Disconnect(std::uint64_t steamId, int flag)
{
    RecordCall("Disconnect");
    halde::DebugLogPrintf("> OnlineMatchingImpl: Disconnect(%016llx, %d)\n",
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

bool OnlineMatchingImpl::WatchGameTeamAppendMember(int side)
{
    // No watched game: no member is ever pending.
    halde::DebugLogPrintf("invalid id(%d).\n", side);
    return false;
}

int OnlineMatchingImpl::WatchGameGetTeamMemberAvatarID(int side, int index) const
{
    if (side < 0 || side > 1 || index < 0 || index > 2) return 0;
    return -1;
}

} // namespace application
