// The booking of a finished online game into the records.

#include "app/online/match/OnlineMatchingImpl.h"

#include "middleware/client/Client.h"

namespace application {

// Until the booking is built a finished game only leaves the game: the
// in-game flag is cleared and the readiness of both sides goes back to
// waiting.
void OnlineMatchingImpl::DoEndGame(int gameResult)
{
    middleware::client::ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("DoEndGame");
    m_Room.m_LastGameResult = gameResult;
    m_Room.m_FlgInGame = false;
    GetPeerMemberInfo().m_ReadyState = OnlineMemberInfo::kReadyWait;
    LocalMember().m_ReadyState = OnlineMemberInfo::kReadyWait;
}

} // namespace application
