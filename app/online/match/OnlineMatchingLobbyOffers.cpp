// Detail records and matching offers between the members of a lobby: one
// member asks another for its record or offers it a match; the other
// answers (accept, decline, busy), or, when the offer comes from a watcher
// of its running match, keeps the watcher's name as a notice.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "app/online/match/OnlineMessageTypeId.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

namespace {

using Chat = OnlineLobbyChatState;

} // namespace

// ----- Detail records ---------------------------------------------------------------------------------

bool OnlineMatchingImpl::DoReq_LobbyMember_DetailDataGet(int memberNo)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Member numbers run from 1 to 9. Anything else is refused before the state of an earlier
    // request is touched.
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return false;
    // The own record needs no message. The call succeeds at once and leaves the received flag and
    // the target as they were.
    if (memberNo == m_Members.m_LocalMemberNo) return true;
    // Cleared before the request goes out, so that GetLobbyMemberDetailAck cannot take an earlier
    // answer for this one.
    m_LobbyState.m_FlgDetailReceived = false;
    m_LobbyState.m_DetailTarget = memberNo;
    SendLobbyChatToMember(k_EMsgLobbyDetailDataReq, memberNo);
    return true;
}

int OnlineMatchingImpl::GetLobbyMemberDetailAck() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_LobbyState.m_FlgDetailReceived ? 1 : 0;
}

// ----- Offering -------------------------------------------------------------------------------------------

bool OnlineMatchingImpl::DoReq_LobbyMember_MatchingOffer(int memberNo)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    std::int32_t& partner = m_Members.m_matchingOffer_sendLobbyID;
    // An offer still open with someone else is set aside, not dropped. With partner 4 open and a
    // new offer to 6, previous becomes 4 and partner 6; if 6 declines, HandleMatchingOfferAnswer
    // makes 4 the partner again.
    if (partner != 0) m_LobbyState.m_PreviousOfferPartner = partner;
    m_Members.m_MatchingOfferAnswer = Chat::kOfferNone;
    // A lobby of two has only the other member to offer to.
    std::int32_t target = memberNo;
    // In a lobby of two the argument is ignored: member 1 offers to 2, and any other own number
    // offers to 1.
    if (IsLobbyTwoPeople()) target = m_Members.m_OwnMemberNo == 1 ? 2 : 1;
    partner = target;
    SendLobbyChatToMember(k_EMsgLobbyMatchingOffer, target);
    return true;
}

int OnlineMatchingImpl::GetLobbyMemberMatchingOfferAck() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Members.m_MatchingOfferAnswer;
}

void OnlineMatchingImpl::HandleMatchingOffer(std::int32_t senderNo)
{
    // This one field holds either the member an own offer went to or the member whose offer came
    // in, so a single test covers both directions.
    const std::int32_t partner = m_Members.m_matchingOffer_sendLobbyID;
    // An own offer that is still open makes this side busy too.
    if (partner != 0 || m_Members.m_MatchingOfferAnswer == Chat::kOfferDeclined) {
        // A declined answer left from an own offer also counts as busy, until a new offer or
        // DoRes_LobbyNotice_MatchingOfferEnd clears it.
        SendLobbyChatToMember(k_EMsgLobbyMatchingOfferRes, senderNo, {}, Chat::kOfferBusy);
        return;
    }
    // Tested after the busy case, so a side with an open offer answers busy even when its notices
    // are off. The decline leaves the offer fields unchanged.
    if (m_LobbyState.m_FlgNotifCancel) {
        halde::DebugLogPrintf("MatchOffer Cancel. (NotifOFF)\n");
        SendLobbyChatToMember(k_EMsgLobbyMatchingOfferRes, senderNo, {}, Chat::kOfferDeclined);
        return;
    }
    // Needs a sender number from 1 to 9, since member n sits in slot n - 1.
    const auto slot = static_cast<std::size_t>(senderNo - 1);
    const bool watcher = m_Members.m_MemberStatus[slot].m_LobbyState == OnlineMemberStatus::kStateWatching;
    // The watcher gets no answer from here. Its name is queued, and the offer fields stay free for
    // the players of the lobby.
    if (m_Members.m_FlgLobbyMatchActive && watcher) {
        PushNoticeMatchOffer(senderNo, m_Members.m_MemberInfo[slot].GetPlayerName());
        return;
    }
    // From here GetLobbyNoticeMatchingOffer reports the sender, and
    // DoRes_LobbyNotice_MatchingOffer sends it the answer.
    m_Members.m_matchingOffer_sendLobbyID = senderNo;
    m_Members.m_MatchingOfferAnswer = Chat::kOfferNone;
}

void OnlineMatchingImpl::PushNoticeMatchOffer(std::int32_t senderNo, const std::string& name)
{
    auto& notices = m_LobbyState.m_NoticeMatchOffers;
    // Each member has at most one notice. A repeated offer refreshes the name but keeps its place
    // in the queue.
    const auto queued = std::find_if(notices.begin(), notices.end(),
                                     [senderNo](const auto& notice) { return notice.m_MemberNo == senderNo; });
    if (queued != notices.end()) {
        queued->m_Name = name;
        halde::DebugLogPrintf("PushNoticeMatchOffer %s exist return. \n", name.c_str());
        return;
    }
    notices.push_back({senderNo, name});
    halde::DebugLogPrintf("PushNoticeMatchOffer %s \n", name.c_str());
}

void OnlineMatchingImpl::HandleMatchingOfferAnswer(std::int32_t senderNo, std::int32_t answer)
{
    std::int32_t& partner = m_Members.m_matchingOffer_sendLobbyID;
    std::int32_t& previous = m_LobbyState.m_PreviousOfferPartner;
    // Only the current partner's answer is stored for GetLobbyMemberMatchingOfferAck. Answers from
    // members who are neither partner nor previous change nothing.
    if (senderNo == partner) {
        m_Members.m_MatchingOfferAnswer = answer;
        partner = 0;
        // A refused or busy offer hands the place back to the one set aside before it; an accepted
        // one leaves the partner at 0.
        if (answer != Chat::kOfferAccepted && previous != 0) partner = std::exchange(previous, 0);
    } else if (senderNo == previous) {
        // The set-aside offer was answered while a newer one is open, so it is only forgotten and
        // the newer one goes on waiting.
        previous = 0;
    }
}

// ----- Answering --------------------------------------------------------------------------------------------

int OnlineMatchingImpl::GetLobbyNoticeMatchingOffer() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const std::int32_t partner = m_Members.m_matchingOffer_sendLobbyID;
    // Returning here keeps the stored answer: once an own offer is settled and the partner is 0,
    // polling for notices does not wipe what GetLobbyMemberMatchingOfferAck reads.
    if (partner == 0) return -1;
    // The scripts poll this for an offer that came in; the layer itself is
    // not const.
    const_cast<OnlineMatchingImpl*>(this)->m_Members.m_MatchingOfferAnswer = Chat::kOfferNone;
    return partner;
}

bool OnlineMatchingImpl::DoRes_LobbyNotice_MatchingOffer(int answer)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    std::int32_t& partner = m_Members.m_matchingOffer_sendLobbyID;
    if (partner == 0) return false;
    // Must come before the exchange below, because partner refers to the field itself and would by
    // then name someone else.
    SendLobbyChatToMember(k_EMsgLobbyMatchingOfferRes, partner, {},
                          answer != 0 ? Chat::kOfferAccepted : Chat::kOfferDeclined);
    partner = std::exchange(m_LobbyState.m_PreviousOfferPartner, 0);
    m_Members.m_MatchingOfferAnswer = Chat::kOfferNone;
    return true;
}

void OnlineMatchingImpl::DoRes_LobbyNotice_MatchingOfferEnd()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Ends the offer without telling the other side. A set-aside previous partner is not cleared
    // here.
    m_Members.m_matchingOffer_sendLobbyID = 0;
    m_Members.m_MatchingOfferAnswer = Chat::kOfferNone;
}

void OnlineMatchingImpl::SetMatchingOfferNotifCancel(bool flag)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_LobbyState.m_FlgNotifCancel = flag;
}

// ----- Watcher notices ------------------------------------------------------------------------------------

bool OnlineMatchingImpl::DoMatchingOffer_WatcherSend()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Set before the checks, so it reads true even after a call that returned false.
    m_LobbyState.m_FlgWatcherNoticeSent = true;
    const std::int32_t watched = m_LobbyState.m_WatchedMemberNo;
    if (watched < 1 || watched > OnlineMatchingMemberTable::kSlotCount) return false;
    // Outside a room the member slots are not consulted, and the own record stands in for the
    // check below.
    const OnlineMemberInfo record = IsInOnlineRoom(*this)
                                        ? m_Members.m_MemberInfo[static_cast<std::size_t>(watched - 1)]
                                        : GetOwnPlayerInfo();
    if (record.m_LobbyStatus == OnlineMemberStatus::kStateEmpty) return false;
    // This is the ordinary offer message; the receiver turns it into a notice when it sees the
    // sender watching its match. The offer fields on this side stay unchanged.
    SendLobbyChatToMember(k_EMsgLobbyMatchingOffer, watched);
    return true;
}

bool OnlineMatchingImpl::IsMatchingOfferWatcherSent() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_LobbyState.m_FlgWatcherNoticeSent;
}

bool OnlineMatchingImpl::GetPopNoticeMatchOffer(std::string& text)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    auto& notices = m_LobbyState.m_NoticeMatchOffers;
    // On an empty queue the caller's text is left as it was.
    if (notices.empty()) return false;
    // The name is moved out first, since pop_front destroys the entry. Notices leave in the order
    // they came.
    text = std::move(notices.front().m_Name);
    notices.pop_front();
    halde::DebugLogPrintf("GetPopNoticeMatchOffer %s \n", text.c_str());
    return true;
}

} // namespace application
