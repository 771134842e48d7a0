// The room requests and the creation procedure of the match layer: a
// request records what is wanted and switches the procedure; the procedure
// asks the client on the next frame, and the client's call result ends it.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>

#include "app/onlinebase/OnlineClock.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;


// ----- Requests ------------------------------------------------------------------------------

void OnlineMatchingImpl::DoCreateRoom(const RoomOption& option)
{
    // State, option and procedure change under one lock, so another holder of it sees the whole
    // request or none of it.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncRequested;
    m_Room.m_SearchOption = option;
    m_Procedure = Procedure::CreateRoom;
}

void OnlineMatchingImpl::DoSearchRoom(const RoomOption& option, std::int32_t /*count*/, std::int32_t friendsOnly)
{
    // The count is not used: a search yields at most ten rooms.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncRequested;
    m_Room.m_SearchOption = option;
    // The flag is not sent as a lobby filter; OnLobbyMatchList applies it when it reads the listed
    // rooms.
    m_Room.m_SearchFriendsOnly = friendsOnly != 0;
    m_Procedure = Procedure::SearchRoom;
}

void OnlineMatchingImpl::DoJoinRoom(int resultIndex)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncRequested;
    m_Room.m_LastError = kErrorNone;
    m_Room.m_JoinIndex = resultIndex;
    m_Procedure = Procedure::JoinRoom;
}

void OnlineMatchingImpl::DoJoinInvitedRoom() { DoJoinRoom(-1); }

// The lobby is left inside this call, unlike create, search and join, which wait for their
// procedure. GameEnding takes over afterwards.
void OnlineMatchingImpl::DoLeaveRoom()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // A room session still being torn down is left already.
    if (m_FlgRoomTeardownPending) return;
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncRequested;
    LeaveRoomNow();
    ClearRoomSessionInternal(kErrorNone);
    m_Procedure = Procedure::GameEnding;
}

// Sets neither an error nor a procedure here, so the running procedure goes on. If that is Idle,
// ProcIdle turns the requested state back to idle.
void OnlineMatchingImpl::DoLeaveRoomQuiet()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncRequested;
    LeaveRoomNow();
}

void OnlineMatchingImpl::DoAbandonOnlineGame()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (middleware::client::IsValidLobbyId(m_Room.m_LobbyId)) m_Client.Matchmaking().LeaveLobby(m_Room.m_LobbyId);
    // DoDisconnectSession takes the same lock again, so the lock must allow nesting on one thread.
    // It has to run before the session is cleared, because it finds the peer through the room and
    // member state.
    DoDisconnectSession();
    ClearRoomSessionInternal(kErrorNetCondition);
}

// ----- Procedures --------------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcIdle()
{
    // Written on each idle run, which ends a request that switched no procedure of its own.
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    return Procedure::Idle;
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcCreateRoom()
{
    // Only a fresh request may create a lobby. Any other state, such as waiting, ends here with
    // kErrorInvalid.
    if (m_Room.m_AsyncState != OnlineMatchingRoomState::kAsyncRequested) {
        m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        m_Room.m_LastError = kErrorInvalid;
        return Procedure::Idle;
    }
    middleware::client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    // A lobby still held is left first, and its id zeroed so that m_LobbyId does not name the old
    // room while the new one is pending.
    if (middleware::client::IsValidLobbyId(m_Room.m_LobbyId)) {
        matchmaking.LeaveLobby(m_Room.m_LobbyId);
        m_Room.m_LobbyId = 0;
    }
    const std::int32_t matchingType = m_Room.m_SearchOption.m_MatchingType;
    // An invisible lobby can still be found by a search, which ranked matching relies on; a
    // private one is reached by invitation.
    const std::int32_t lobbyType = matchingType == RoomOption::kMatchingTypeRank ? kLobbyTypeInvisible
                                   : matchingType == kMatchingTypeInvite                ? kLobbyTypePrivate
                                                                                        : kLobbyTypePublic;
    const std::uint64_t call = matchmaking.CreateLobby(lobbyType, m_Room.m_SearchOption.GetCapacity());
    m_LobbyCreatedResult->Set(call, [this](const middleware::client::LobbyCreated_t& result, bool ioFailure) {
        OnLobbyCreated(result, ioFailure);
    });
    m_Room.m_RoomOption = m_Room.m_SearchOption;
    OnlineMemberInfo own;
    GetOwnMemberInfo(own);
    own.m_LobbyStatus = kLobbyStatusCreator;
    LocalMember() = own;
    const bool ranked = matchingType == RoomOption::kMatchingTypeRank;
    // The creator of a ranked room takes slot 0; the guest is side 1.
    if (ranked) m_Members.m_MemberInfo[0] = own;
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    // Both branches move on to another procedure. Staying in CreateRoom with the waiting state
    // would fail the check at the top on the next run.
    return ranked ? Procedure::SessionAccept : Procedure::LobbyConnect;
}

// ----- Search results ------------------------------------------------------------------------

void OnlineMatchingImpl::DoCullSlowRooms()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const std::int64_t requestedLevel = m_Room.m_SearchOption.m_NetLevel;
    std::erase_if(m_Room.m_SearchResults, [requestedLevel](const RoomSearchResult& entry) {
        if (entry.m_PingMs < 0) return true;
        const std::int64_t pingClass = GetConnectionLevel(entry.m_PingMs);
        // A room must suit both limits. With a requested level of 4 and a room level of 2, class 3
        // is removed and class 2 stays.
        return pingClass > requestedLevel || pingClass > entry.m_Option.m_NetLevel;
    });
    if (m_Room.m_SearchResults.empty()) m_Room.m_LastError = kErrorNoSuchRoom;
}

int OnlineMatchingImpl::GetSearchResultCount() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return static_cast<int>(m_Room.m_SearchResults.size());
}

RoomSearchResult OnlineMatchingImpl::GetSearchResult(int index) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The count and the entry are read under separate locks, and a new search may empty the list
    // in between. An index that no longer fits gives a default result.
    if (index < 0 || static_cast<std::size_t>(index) >= m_Room.m_SearchResults.size()) return {};
    return m_Room.m_SearchResults[static_cast<std::size_t>(index)];
}

RoomSearchDetail OnlineMatchingImpl::GetSearchResultDetail(int index) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (index < 0 || static_cast<std::size_t>(index) >= m_Room.m_SearchResults.size()) return {};
    return m_Room.m_SearchResults[static_cast<std::size_t>(index)].m_Detail;
}

} // namespace application
