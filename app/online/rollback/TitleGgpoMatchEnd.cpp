// The rollback session's account of a match's end and of a wait for the
// opponent: what the log says and the round-trip display shows the player.

#include "app/online/rollback/TitleGgpoMatch.h"

#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/OnlineClock.h"

#include "halde/HdDebuggerLog.h"

namespace application {

// Compares the current state with m_FlgInMatch, the state the last call saw, so entry and exit are
// each handled once however often it is called. Entry starts a fresh record, so the last match's
// reason cannot block EndFor for the new one. Exit supplies a fallback reason.
void TitleGgpoMatch::FollowMatchEnd()
{
    if (m_MainState == OSK_MATCH_NSS_MATCH) {
        if (m_End.m_FlgInMatch) return;
        m_End = MatchEnd{};
        m_End.m_FlgInMatch = true;
        return;
    }
    if (!m_End.m_FlgInMatch) return;
    m_End.m_FlgInMatch = false;
    if (m_MainState == OSK_MATCH_NSS_STOP) {
        EndFor(MatchEndReason::Stopped);
    } else {
        EndFor(m_End.m_FlgPeerLeft ? MatchEndReason::PeerLeft : MatchEndReason::LinkCut);
    }
}

void TitleGgpoMatch::EndFor(MatchEndReason reason, std::int32_t frame)
{
    // The first reason stands. A desync recorded by EndOnFault is kept when the close that follows
    // makes FollowMatchEnd report LinkCut.
    if (m_End.m_Reason != MatchEndReason::None) return;
    m_End.m_Reason = reason;
    m_End.m_Frame = frame;
    m_End.m_AtMs = OnlineClock::NowMs();
    halde::DebugLogPrintf("> GGPO[c%d]: match ended: %s\n", m_LocalPlayer, DescribeEnd().c_str());
}

std::string TitleGgpoMatch::DescribeEnd() const
{
    return DescribeMatchEnd(m_End.m_Reason, m_End.m_Frame, m_End.m_Seconds);
}

void TitleGgpoMatch::NotePeerLeft() noexcept
{
    // Ignored outside a match, so a late notice cannot mark a match that is already over.
    if (m_End.m_FlgInMatch) m_End.m_FlgPeerLeft = true;
}

std::int32_t TitleGgpoMatch::GetWaitingFrames() const noexcept
{
    if (m_MainState != OSK_MATCH_NSS_MATCH || m_FlgEnding || m_FlgStallTimerStopped) return 0;
    return m_StallFrames;
}

std::string TitleGgpoMatch::GetAbnormalEndText() const
{
    return IsAbnormalMatchEnd(m_End.m_Reason) ? DescribeEnd() : std::string();
}

std::int64_t TitleGgpoMatch::GetMsSinceEnd() const
{
    // 0 stands for no recorded end, because m_AtMs has no meaning until EndFor sets it.
    return m_End.m_Reason == MatchEndReason::None ? 0 : OnlineClock::NowMs() - m_End.m_AtMs;
}

} // namespace application
