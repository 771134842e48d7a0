// The lobby match list and lobby detail of the match layer: the owner
// records and closes the lobby's matches and publishes them with the
// detail; the other members read them from the owner's member data.

#include "app/online/match/OnlineMatchingImpl.h"

#include <string>

#include "app/onlinebase/LobbyDataKeys.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

// Hands the two member numbers to the match list together with the status table and passes its
// result on. There is no owner check here, so DoMatchLobbyStart also records the pair on a member
// that is not the owner.
int OnlineMatchingImpl::DecidedMatch(std::int32_t a, std::int32_t b)
{
    // DoMatchLobbyStart already holds this lock when it calls here, so the callback lock has to be
    // re-entrant.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Members.m_MatchList.DecidedMatch(a, b, m_Members.m_MemberStatus);
}

void OnlineMatchingImpl::CloseMatch_toHost(std::int32_t a, std::int32_t b)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Other members leave the list alone and send k_EMsgLobbyCloseMatch to the owner instead, as
    // DoLobbyMatchEnd does.
    if (!IsLocalOwner()) return;
    m_Members.m_MatchList.CloseMatch_toHost(a, b);
}

void OnlineMatchingImpl::RenumberLobbyMatches()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Members.m_MatchList.RenumberLobbyMatches(m_Members.m_MemberStatus, m_Members.m_MemberLimit);
}

// Writes the match list as it stands into lobby member data, so a caller must change the list
// first and publish afterwards.
void OnlineMatchingImpl::PublishLobbyDetail()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const LobbyMatchList& list = m_Members.m_MatchList;
    SetLobbyMemberData(MemberDataKeys::kDetailMembers, list.GetDetailText());
    // One key per pair: the prefix followed by the index, starting with 0.
    for (int k = 0; k < LobbyMatchList::kMatchCount; ++k) {
        const std::string key = std::string(MemberDataKeys::kDetailMatchesPrefix) + std::to_string(k);
        SetLobbyMemberData(key.c_str(), list.GetPairText(k));
    }
    // In a lobby of more than two the member order comes from the owner; HandleMemberDetail syncs
    // to it under the same condition.
    if (!IsLobbyTwoPeople() && IsLocalOwner()) PublishMemberOrder();
}

void OnlineMatchingImpl::SetLobbyDetailMember(int slot)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("SetLobbyDetailMember");
    // The slot has to be set before the next line, which publishes the text the list then gives.
    m_Members.m_MatchList.SetLobbyDetailMember(slot);
    SetLobbyMemberData(MemberDataKeys::kDetailMembers, m_Members.m_MatchList.GetDetailText());
}

void OnlineMatchingImpl::ReadLobbyDetailFromOwner()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("ReadLobbyDetailFromOwner");
    const std::uint64_t lobby = m_Room.m_LobbyId;
    const std::uint64_t owner = m_Client.Matchmaking().GetLobbyOwner(lobby);
    if (!middleware::client::IsValidUserId(owner)) return;
    ReadOwnerDetailData(owner, false);
}

// Goes from number to id and from id to slot: number 3 reads the id at index 2 and looks that id
// up. Numbers outside the table give -1.
int OnlineMatchingImpl::FindMemberSlotByNumber(int memberNo) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (memberNo > OnlineMatchingMemberTable::kSlotCount) return -1;
    if (memberNo < 1) return -1;
    // An empty slot's number names nobody (not the first empty slot).
    const std::uint64_t id = m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
    return middleware::client::IsValidUserId(id) ? FindMemberSlot(id) : -1;
}

} // namespace application
