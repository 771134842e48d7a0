/*
 * Carries one peer match from socket to teardown and reports how it went. ConnectSession hands its
 * caller the socket holder the session was connected over; the caller keeps it while the match
 * runs and gives it back to TerminateSession. In between, IsReadyToStart judges polled states, and
 * ConfirmedHashFile appends the hashes of newly confirmed frames.
 */
#include "OnlinePeerRollback.h"

#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"

#include "middleware/client/ClientIdentity.h"

#include <cstdio>

using namespace application;

namespace online_peer {

namespace {
constexpr int kSocketTimeOutMs = 10000;
} // namespace

std::unique_ptr<OskSocketHolder> ConnectSession(const Options& options, TitleGgpoMatch& session)
{
    std::unique_ptr<OskSocketHolder> holder = OskSocketHolder::Create();
    if (!holder) {
        Say("error: no socket");
        return nullptr;
    }
    OskSocket* socket = holder->GetSocket();
    const std::uint64_t peer = middleware::client::MakeUserId(options.m_PeerAccount);
    socket->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(peer));
    OskMatchImpl::GetMain().SetSessionValue(options.m_SessionValue);
    bool socketUp = false;
    if (options.m_Client == 0) {
        socketUp = oskSockAccept(socket);
        // Accepting takes no timeout argument, unlike connecting, so the same limit is written to
        // the socket separately.
        socket->WriteConnectTimeoutMs(kSocketTimeOutMs);
    } else {
        socketUp = oskSockConnect(socket, kSocketTimeOutMs);
    }
    if (!socketUp) {
        Say("error: the socket could not be opened");
        return nullptr;
    }
    session.Connect(*holder, options.m_Client == 0);
    if (session.GetMainState() == OSK_MATCH_NSS_ERROR) {
        Say("error: the session could not be connected");
        return nullptr;
    }
    return holder;
}

bool IsReadyToStart(std::int32_t state, std::int32_t sub)
{
    // A last round trip of 0 counts as not yet measured and holds the start back.
    return (state == OSK_MATCH_NSS_READY || state == OSK_MATCH_NSS_STOP) && sub == OSK_MATCH_NSC_NONE &&
           OskMatchImpl::GetMain().GetLastRoundTripMs() != 0;
}

void TerminateSession(TitleGgpoMatch& session, std::unique_ptr<OskSocketHolder>& holder)
{
    // The session ends before the socket it runs over. A null holder skips the socket steps, and
    // the final reset leaves the caller's pointer null.
    session.Term();
    if (!holder) return;
    oskSockClose(holder->GetSocket());
    oskSockTerm(holder->GetSocket());
    holder.reset();
}

void SayRollbacks(const TitleGgpoMatch& session)
{
    Say("rollbacks " + std::to_string(session.GetRollbackCount()) + " deepest " +
        std::to_string(session.GetDeepestRollback()));
}

void SayFault(const TitleGgpoMatch& session)
{
    const std::string& archive = session.GetMismatchReport().m_ArchiveName;
    Say("fault word=" + std::to_string(session.GetFaultWord()) + " frame=" + std::to_string(session.GetFaultFrame()) +
        " mismatch=" + std::to_string(session.GetMismatchFrame()) + " archive=" + (archive.empty() ? "none" : archive) +
        " differs=" + session.GetDifferingParts());
}

bool ConfirmedHashFile::Open(const std::string& path)
{
    m_File.open(path, std::ios::trunc);
    if (!m_File) Say("error: cannot write " + path);
    return static_cast<bool>(m_File);
}

void ConfirmedHashFile::Write(const TitleGgpoMatch& session)
{
    // m_NextFrame is the first frame not yet written: at 5 with frame 7 confirmed, frames 5, 6 and
    // 7 are written and it becomes 8. Another call at 7 then writes nothing.
    const std::int32_t confirmed = session.GetLastConfirmedFrame();
    if (m_NextFrame > confirmed) return;
    for (; m_NextFrame <= confirmed; ++m_NextFrame) {
        // The longest line needs 22 bytes: 11 for the number, a space, 8 digits, the newline and
        // the terminator.
        char line[32];
        std::snprintf(line, sizeof(line), "%d %08x\n", m_NextFrame,
                      static_cast<unsigned>(session.GetStateHashes().FindLocal(m_NextFrame)));
        m_File << line;
    }
    m_File.flush();
}

} // namespace online_peer
