/*
 * Match layer for a program without online play. The operations append their own names to one
 * mutex-guarded log, some also print a debug line, and none touches a network. Tests read the
 * names back in call order. The two free functions at the end answer false without asking any
 * match layer object.
 */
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
    // The cast matches %llx, since std::uint64_t may be unsigned long on some platforms.
    halde::DebugLogPrintf("> OnlineMatchingImpl: Disconnect(%016llx, %d)\n",
                          static_cast<unsigned long long>(steamId), flag);
}

std::vector<std::string> OnlineMatchingImpl::GetCallLogForTesting() const
{
    // The lock is held while the log is copied, so the caller's copy can't change under later
    // calls.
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

// Offline: no room and no synchroniser. The match layer's queries answer these
// once it exists.
bool IsInOnlineRoom() { return false; }

bool IsOnlineSyncWaitFrame() { return false; }

} // namespace application
