// The lobby match of a player-match lobby as one member lives it: two
// members are decided as a pair (the owner records and publishes it), play
// it over the peer session (the first player accepts, the second
// connects), end it (the owner closes the pair); a third member watches a
// pair's match. Beside them the match-list queries, the lobby notices, the
// screen's warning text, the input delay of lobby matches and the quick
// room search.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <cstdio>

#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/replay/ReplayFile.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/lobby/LobbyRecords.h"

namespace application {

using middleware::client::ClientCallbacks;

namespace {

// GetMatchId's index of the pair played or watched.
constexpr int kCurrentPairIndex = 4;
// DoLobbyMatch sets stage 2, DoLobbyMatchEnd lowers 2 to 1 and DoLobbyClear goes back to 0.
constexpr std::int32_t kStagePlaying = 2;
constexpr std::int32_t kStageEnded = 1;
// The second player's message number is logged in the upper half.
constexpr int kSecondPlayerMessageOffset = 64;
// The largest room message number a screen can show.
constexpr std::uint32_t kLargestMessageNo = 19;
// The input delay owner setting holds 0 to 30 frames.
constexpr int kLargestInputDelay = 30;

// Callers holding a member number pass it less one, so the 0 that means "no opponent" becomes -1
// and is refused before it can index a table.
bool IsSlot(int index) { return index >= 0 && index < OnlineMatchingMemberTable::kSlotCount; }

} // namespace

// ----- Queries ----------------------------------------------------------------------------------------

bool OnlineMatchingImpl::GetLobbyMatchInfo(OnlineLobbyMatchInfo& info) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    info.m_LocalMemberNo = m_Members.m_LocalMemberNo;
    info.m_OwnerMemberNo = m_Members.m_OwnerMemberNo;
    info.m_MemberLimit = m_Members.m_MemberLimit;
    return true;
}

// Packs one member's status into a fixed byte layout for the caller. An index outside the table
// returns false and leaves the entry as it was.
bool OnlineMatchingImpl::GetLobbyMatchEntry(int memberIndex, OnlineLobbyMatchEntry& entry) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (!IsSlot(memberIndex)) return false;
    // The status entry's 16 bytes: self and owner flags, two reserved bytes,
    // then lobby state, opponent and match number as 32-bit values.
    const OnlineMemberStatus& status = m_Members.m_MemberStatus[static_cast<std::size_t>(memberIndex)];
    // Starting from a fresh entry keeps whatever the caller had in the reserved bytes 2 and 3 from
    // staying there.
    entry = OnlineLobbyMatchEntry{};
    entry.m_Bytes[0] = status.m_FlgSelf;
    entry.m_Bytes[1] = status.m_FlgOwner;
    const std::array<std::int32_t, 3> values = {status.m_LobbyState, status.m_OpponentMemberNo, status.m_MatchNo};
    // The offsets come out as 4, 8 and 12, so the last value ends at byte 16.
    for (std::size_t k = 0; k < values.size(); ++k) online_wire::WriteAt(entry.m_Bytes, 4 + 4 * k, values[k]);
    return true;
}

// Indexes below kCurrentPairIndex read the published match list, and kCurrentPairIndex itself
// reads the pair this member plays or watches. A refused index leaves both outputs untouched.
bool OnlineMatchingImpl::GetMatchId(int index, std::int32_t& first, std::int32_t& second) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (index < 0 || index > kCurrentPairIndex) return false;
    const LobbyMatchList::Pair pair = index == kCurrentPairIndex
                                          ? m_LobbyState.m_CurrentPair
                                          : m_Members.m_MatchList.m_MatchIdList[static_cast<std::size_t>(index)];
    first = pair.m_First;
    second = pair.m_Second;
    return true;
}

// Writes into the match list only; the current pair is set by DoMatchLobbyStart and
// DoReq_LobbyMember_WatchingOffer. The member numbers are stored unchecked, and the other members
// see nothing of the change until the detail is published.
bool OnlineMatchingImpl::SetMatchId(int index, std::int32_t first, std::int32_t second)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (index < 0 || index >= LobbyMatchList::kMatchCount) return false;
    m_Members.m_MatchList.m_MatchIdList[static_cast<std::size_t>(index)] = LobbyMatchList::Pair{first, second};
    halde::DebugLogPrintf("OnlineMatchingImpl::m_MatchIdList[%d] Set\n", index);
    return true;
}

bool OnlineMatchingImpl::DoUpdateLobbyDetailData()
{
    PublishLobbyDetail();
    return true;
}

// The number is stored as given, so a reader has to check it before using it as an index, as
// DoUpdateInLobbyMatchUIContents does with IsSlot.
bool OnlineMatchingImpl::DoSelectLobbyMemberId(int memberNo)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Members.m_selectMemberLobbyID = memberNo;
    halde::DebugLogPrintf("OnlineMatchingImpl::DoSelectLobbyMemberId\n");
    return true;
}

bool OnlineMatchingImpl::IsLobbySendEmpty() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_LobbyChat.m_SendQueue.Empty();
}

// Answers true for every stage below playing: after a match has ended (1) and also when none has
// been started (0).
bool OnlineMatchingImpl::IsLobbyMatchRoomMemberLeft() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Members.m_LobbyMatchStage < kStagePlaying;
}

// The flag is raised by the match partner's k_EMsgLobbyEndGame in DispatchLobbyChat and lowered by
// DoLobbyMatch when the next match starts.
bool OnlineMatchingImpl::IsMatchPlayer_EndGame() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_LobbyState.m_FlgEndGame;
}

void OnlineMatchingImpl::SetMatchPlayer_EndGame(bool flag)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_LobbyState.m_FlgEndGame = flag;
    halde::DebugLogPrintf("MatchPlayer_EndGame %s  Setter \n", flag ? "TRUE" : "FALSE");
}

// ----- Start ----------------------------------------------------------------------------------------------

bool OnlineMatchingImpl::DoMatchLobbyStart(int memberNoA, int memberNoB)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    DecidedMatch(memberNoA, memberNoB);
    m_LobbyState.m_CurrentPair = LobbyMatchList::Pair{memberNoA, memberNoB};
    const std::int32_t own = m_Members.m_OwnMemberNo;
    OnlineMemberInfo& local = LocalMember();
    // For the pair 2 and 5, member 2 stores partner 5 and member 5 stores partner 2. A member
    // outside the pair keeps its status and partner.
    if (own == memberNoA || own == memberNoB) {
        local.m_LobbyStatus = OnlineMemberStatus::kStateInLobbyMatch;
        local.m_LobbyPartner = static_cast<std::uint8_t>(own == memberNoA ? memberNoB : memberNoA);
    }
    // Just one side of the pair reports it, so the owner is not told twice when both players make
    // this call.
    if (own == memberNoA) {
        SendLobbyChatToMember(k_EMsgLobbyDecidedMatch, m_Members.m_OwnerMemberNo, m_LobbyState.m_CurrentPair);
    }
    // The receivers copy lobby status and partner from this record into their status tables, so it
    // has to go out after the changes above.
    SendOwnMemberRecordToLobby(local);
    return true;
}

// Both arguments are ignored. The opponent comes from the own status entry and the role from the
// match list, so both must hold the decided pair before this call. The result is true even when no
// match is started.
bool OnlineMatchingImpl::DoLobbyMatch(std::int32_t /*first*/, std::int32_t /*second*/)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    halde::DebugLogPrintf("OnlineMatchingImpl::DoLobbyMatch\n");
    m_Room.m_LastError = kErrorNone;
    const int slot = GetLocalMemberSlot();
    // Without a slot of its own this member has no number; 0 matches no member.
    if (!IsSlot(slot)) {
        m_Members.m_OwnMemberNo = 0;
        return true;
    }
    const std::int32_t own = slot + 1;
    m_Members.m_OwnMemberNo = own;
    const std::int32_t opponent = m_Members.m_MemberStatus[static_cast<std::size_t>(slot)].m_OpponentMemberNo;
    // Opponent 0 means no pair was recorded for this member: the stage, the message numbers and
    // the procedure then stay as they are.
    if (!IsSlot(opponent - 1)) return true;
    // Both players ask the same question about the same pair and must get opposite answers,
    // because one side accepts the session and the other connects to it.
    const bool first = m_Members.m_MatchList.IsFirstPlayer(own);
    m_Members.m_selectMemberLobbyID = opponent;
    m_Members.m_FlgLobbyMatchActive = true;
    m_Members.m_LobbyMatchStage = kStagePlaying;
    m_Members.m_FlgLocalPlayerFirst = first;
    const int ownMessage = m_Members.m_MemberInfo[static_cast<std::size_t>(slot)].m_PlayerMessageId;
    // Index 0 holds the first player's message and index 1 the second's, so the own number goes to
    // the index of the own role and the opponent's to the other one.
    SetMessageChatID(first ? 0 : 1, ownMessage);
    // For the second player, message 5 is logged as 69; the number stored above stays 5.
    halde::DebugLogPrintf("MessageChatID = %d. for DoLobbyMatch\n",
                          ownMessage + (first ? 0 : kSecondPlayerMessageOffset));
    const std::uint64_t opponentId = m_Members.m_MemberIds[static_cast<std::size_t>(opponent - 1)];
    if (middleware::client::IsValidUserId(opponentId)) {
        // The opponent's number is read from its lobby member data. If nothing can be read, the
        // opponent's entry is not set here.
        if (const auto message = m_LobbyData.ReadMemberNumber(m_Room.m_LobbyId, opponentId, MemberDataKeys::kMessage)) {
            // A number no screen shows reads as the first message.
            const std::uint32_t shown = *message <= kLargestMessageNo ? *message : 0;
            SetMessageChatID(first ? 1 : 0, static_cast<int>(shown));
        }
    }
    // An end-of-game flag left from the previous match would otherwise count as the end of this
    // one.
    m_LobbyState.m_FlgEndGame = false;
    m_Procedure = first ? Procedure::SessionAccept : Procedure::SessionConnect;
    return true;
}

// ----- End -------------------------------------------------------------------------------------------------

// The frame step ends the lobby match once the layer is idle.
void OnlineMatchingImpl::RequestLobbyMatchEnd()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Members.m_FlgEndLobbyMatch = true;
}

// Runs on this side's own request and also from HandleMemberDetail, when the opponent's record
// says it is no longer in the lobby match. It resets the own status, gets the pair closed at the
// owner, tells the lobby, ends any watching and chooses the next procedure.
bool OnlineMatchingImpl::DoLobbyMatchEnd()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // 1. The frame step ends the lobby match too.
    m_Members.m_FlgEndLobbyMatch = true;
    const int slot = GetLocalMemberSlot();
    // The request flag set above stays raised although the call returns false.
    if (!IsSlot(slot)) return false;
    // 2.
    const auto index = static_cast<std::size_t>(slot);
    if (middleware::client::IsValidUserId(m_Members.m_MemberIds[index])) {
        // With the opponent number at 0, a further record from the former opponent no longer
        // matches in HandleMemberDetail and does not end the match a second time.
        OnlineMemberStatus& status = m_Members.m_MemberStatus[index];
        status.m_LobbyState = OnlineMemberStatus::kStatePresent;
        status.m_OpponentMemberNo = 0;
        status.m_MatchNo = 0;
    }
    ClearInGameInternal();
    // 3. The owner closes the pair; another member tells the owner.
    const LobbyMatchList::Pair pair = m_LobbyState.m_CurrentPair;
    // Owner number 0 names no member, so there is nobody to close the pair or to be told about it.
    if (m_Members.m_OwnerMemberNo != 0) {
        if (IsOwnerTakingPairs()) {
            // Closing comes before publishing, so that the published list is the one after the
            // change.
            CloseMatch_toHost(pair.m_First, pair.m_Second);
            PublishLobbyDetail();
        } else {
            // The owner's HandleCloseMatch accepts this only from a player of the pair, so the
            // pair sent has to contain this member.
            SendLobbyChatToMember(k_EMsgLobbyCloseMatch, m_Members.m_OwnerMemberNo, pair);
        }
    }
    // 4.
    OnlineMemberInfo& local = m_Members.m_MemberInfo[index];
    // The lobby learns of the end through this record: on the opponent's side a status other than
    // kStateInLobbyMatch ends the match there too.
    local.m_LobbyStatus = OnlineMemberStatus::kStatePresent;
    local.m_LobbyPartner = 0;
    SendOwnMemberRecordToLobby(local);
    // Only a match being played becomes an ended one; a stage of 0 or 1 is left alone, so repeated
    // calls change nothing here.
    if (m_Members.m_LobbyMatchStage == kStagePlaying) m_Members.m_LobbyMatchStage = kStageEnded;
    // 5.
    halde::DebugLogPrintf("[DoLobbyMatchEnd] finalRound(%d) InitWatchGameData\n", ReadWatchGameFinalRound());
    InitWatchGameData();
    // 6. Between games the room goes back to the lobby.
    if (!m_Room.m_FlgInGame) {
        m_Members.m_selectMemberLobbyID = 0;
        const bool busyRanked = IsRankMatchRoom() && IsBusy();
        // The rematch choices survive only in a ranked room that still has members and is not
        // busy; in the other cases both go back to -1.
        if (!IsRankMatchRoom() || GetRoomMemberCount() == 0 || busyRanked) m_RematchChoices = {-1, -1};
        ClearRematchData();
        // A two-person lobby that has lost its owner stays in the room instead of going on to the
        // lobby connection.
        const bool twoPeopleAlone = IsLobbyTwoPeople() && m_Members.m_OwnerLostInTwoPeople;
        m_Procedure = twoPeopleAlone ? Procedure::InRoom : Procedure::LobbyConnect;
    }
    return true;
}

// Forgets the lobby match on this side only: nothing is sent, and the match list and the status
// table are not touched. The stage returns to 0, unlike the 1 that DoLobbyMatchEnd leaves.
void OnlineMatchingImpl::DoLobbyClear()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Members.m_selectMemberLobbyID = 0;
    m_Members.m_FlgLobbyMatchActive = false;
    m_Members.m_FlgLocalPlayerFirst = false;
    m_Members.m_LobbyMatchStage = 0;
    m_LobbyState.m_CurrentPair = LobbyMatchList::Pair{};
    ClearMessageChatIDs();
    m_LobbyState.m_NoticeMatchOffers.clear();
}

// ----- Watching --------------------------------------------------------------------------------------------

// Why member `memberNo` cannot be watched; null when it can.
const char* OnlineMatchingImpl::FindWatchingOfferFault(int memberNo) const
{
    // This check has to come first, because the number indexes the id table further down.
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return "no member number 1 to 9";
    // A missing own slot is negative, so the sum stays below 1 and equals no number that passed
    // the check above.
    if (memberNo == GetLocalMemberSlot() + 1) return "the own member";
    if (!middleware::client::IsValidUserId(m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)])) {
        return "no such member in the lobby";
    }
    return nullptr;
}

// Takes back the stored answer, so that a screen polling GetLobbyMemberWatchingOfferAck does not
// read the one from an earlier offer. The result is false on every call, which lets the caller
// return it directly.
bool OnlineMatchingImpl::RefuseWatchingOffer(int memberNo, const char* fault)
{
    halde::DebugLogPrintf("> OnlineMatchingImpl: DoReq_LobbyMember_WatchingOffer(%d) refused: %s\n", memberNo, fault);
    m_LobbyState.m_WatchingOfferAnswer = OnlineLobbyChatState::kWatchingNone;
    return false;
}

// Checks the member, ends any earlier watching, takes a watch slot, notes the pair to watch, sends
// the request and then shows this member as watching. Nothing is changed for a member that cannot
// be watched, apart from the stored answer.
bool OnlineMatchingImpl::DoReq_LobbyMember_WatchingOffer(int memberNo)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (const char* fault = FindWatchingOfferFault(memberNo)) return RefuseWatchingOffer(memberNo, fault);
    // A member watches one match: a new offer ends the watching before it,
    // so offers without an end do not take every slot.
    if (m_Watch.m_Watcher.m_FlgWatching) InitWatchGameData();
    std::int32_t started = -1;
    {
        // Taken while the callback lock is held and let go right after the start. Code that needs
        // both locks has to take them in this order, or two threads could block each other.
        std::lock_guard threadLock(m_Watch.m_ThreadLock);
        started = m_WatchThreads.Start_WatchGameThread(memberNo);
    }
    // Any result but 0 means no slot was taken. An earlier watching has already been ended by then
    // and is not resumed.
    if (started != 0) return RefuseWatchingOffer(memberNo, "no watch-game slot free");
    const auto& pairs = m_Members.m_MatchList.m_MatchIdList;
    // The member may stand on either side of a pair: for member 4 the pair 2 and 4 matches, and
    // the watched players become 2 and 4 in that order.
    const auto holds = [memberNo](const LobbyMatchList::Pair& pair) {
        return pair.m_First == memberNo || pair.m_Second == memberNo;
    };
    // If the member is in no pair, this step leaves the current pair and the watched numbers
    // alone, and the offer still goes out.
    if (const auto found = std::find_if(pairs.begin(), pairs.end(), holds); found != pairs.end()) {
        m_LobbyState.m_CurrentPair = *found;
        m_Watch.m_Watcher.m_WatchedP1 = found->m_First;
        m_Watch.m_Watcher.m_WatchedP2 = found->m_Second;
    }
    m_Watch.m_Watcher.m_FlgWatching = true;
    // The release store makes the writes above it visible to a thread that reads the flag with
    // acquire. The fields set below are not covered by it and need the callback lock.
    m_flgWatchGameRequested.store(true, std::memory_order_release);
    m_LobbyState.m_WatchedMemberNo = memberNo;
    m_LobbyState.m_WatchingOfferAnswer = OnlineLobbyChatState::kWatchingWaiting;
    m_Watch.m_Watcher.SetStage(OnlineWatchGameState::kStageStart);
    SendReqWatchGameData(OnlineWatchGameState::kStageStart, 0);
    const int slot = GetLocalMemberSlot();
    if (IsSlot(slot)) {
        OnlineMemberInfo& local = m_Members.m_MemberInfo[static_cast<std::size_t>(slot)];
        // A watcher has no partner, hence the 0. The own record and the own status entry are
        // changed together so that this side's table agrees with what the others receive.
        local.m_LobbyStatus = OnlineMemberStatus::kStateWatching;
        local.m_LobbyPartner = 0;
        m_Members.m_MemberStatus[static_cast<std::size_t>(slot)].m_LobbyState = OnlineMemberStatus::kStateWatching;
        SendOwnMemberRecordToLobby(local);
    }
    return true;
}

int OnlineMatchingImpl::GetLobbyMemberWatchingOfferAck() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_LobbyState.m_WatchingOfferAnswer;
}

bool OnlineMatchingImpl::DoReq_WatchingEnd()
{
    // Declared outside the locked block because the result is needed after the lock is gone and
    // the replay has been reset.
    std::int32_t ended = 0;
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        halde::DebugLogPrintf("[DoReq_WatchingEnd] (%d).\n", ReadWatchGameFinalRound());
        const int slot = GetLocalMemberSlot();
        if (IsSlot(slot)) {
            OnlineMemberInfo& local = m_Members.m_MemberInfo[static_cast<std::size_t>(slot)];
            // A member that is not watching, for example one already in a lobby match, keeps its
            // status; its record is sent to the lobby either way.
            if (local.m_LobbyStatus == OnlineMemberStatus::kStateWatching) {
                local.m_LobbyStatus = OnlineMemberStatus::kStatePresent;
                local.m_LobbyPartner = 0;
                OnlineMemberStatus& status = m_Members.m_MemberStatus[static_cast<std::size_t>(slot)];
                status.m_LobbyState = OnlineMemberStatus::kStatePresent;
                status.m_OpponentMemberNo = 0;
            }
            SendOwnMemberRecordToLobby(local);
        }
        ended = InitWatchGameData();
    }
    // The replay's record lock comes after the callback lock is let go.
    ReplayFile::GetInstance().InitRecord();
    // InitWatchGameData reports success as 0, which becomes true here.
    return ended == 0;
}

// Takes no lock itself: its callers here, DoLobbyMatchEnd and the two watching requests, already
// hold the callback lock.
std::int32_t OnlineMatchingImpl::InitWatchGameData()
{
    Trace("InitWatchGameData");
    return m_WatchThreads.InitWatchGameData();
}

// ----- Notices and the screen's warning -------------------------------------------------------------------

bool OnlineMatchingImpl::DoPushLobbyNotifMessageID(const std::string& messageId)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    std::vector<std::string>& notices = m_LobbyState.m_LobbyNotices;
    if (std::find(notices.begin(), notices.end(), messageId) != notices.end()) {
        halde::DebugLogPrintf("PushNotif %s failed. exist\n", messageId.c_str());
        return false;
    }
    notices.push_back(messageId);
    halde::DebugLogPrintf("PushNotif %s, List(%d)\n", messageId.c_str(), static_cast<int>(notices.size()));
    return true;
}

// Queued notices are not shown: the warning always answers.
std::string OnlineMatchingImpl::DoUpdateInLobbyMatchUIContents()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The text is kept in the lobby state and returned as a copy, so the caller's string does not
    // change with later calls.
    std::string& text = m_LobbyState.m_UiContents;
    // The order of the checks decides the text. With the active flag still set, an ended match
    // (stage 1) shows the text of the next branch, and the ready states count only while the match
    // is being played.
    if (!m_Members.m_FlgLobbyMatchActive) {
        text = "@WARNING_MESSAGE_LOBBY05";
    } else if (IsLobbyMatchRoomMemberLeft()) {
        text = "@WARNING_MESSAGE128";
    } else if (LocalMember().m_ReadyState == OnlineMemberInfo::kReadyWait) {
        text = "@WARNING_MESSAGE_LOBBY11";
    } else {
        // The number may be 0 or anything DoSelectLobbyMemberId was given. IsSlot is tested first
        // so that such a number never indexes the table and simply counts as an opponent that is
        // not ready.
        const std::int32_t opponent = m_Members.m_selectMemberLobbyID;
        const bool opponentReady =
            IsSlot(opponent - 1) &&
            m_Members.m_MemberInfo[static_cast<std::size_t>(opponent - 1)].m_ReadyState > OnlineMemberInfo::kReadyWait;
        text = opponentReady ? "@WARNING_MESSAGE_LOBBY09" : "@WARNING_MESSAGE_LOBBY10";
    }
    return text;
}

// ----- Input delay of lobby matches ---------------------------------------------------------------------

void OnlineMatchingImpl::DoSetLobbyMatchDelayInputMode(bool flag, int value)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // A value of 45 becomes 30 and -3 becomes 0. The session and the owner setting get the same
    // limited number, which is also never negative when it is cast to unsigned below.
    const int frames = std::clamp(value, 0, kLargestInputDelay);
    GetSession().SetDelayInputMode(!flag, frames);
    OwnerSetting& settings = OwnerSetting::GetInstance();
    settings.SetInputDelayFrame(static_cast<std::uint32_t>(frames));
    settings.SetInputDelayType(flag ? 0u : 1u);
}

// Answers from the owner setting and not from the session, and takes no callback lock.
bool OnlineMatchingImpl::IsLobbyMatchDelayInputAuto() const
{
    return OwnerSetting::GetInstance().GetInputDelayType() == 0;
}

int OnlineMatchingImpl::GetLobbyMatchDelayInput() const
{
    return static_cast<int>(OwnerSetting::GetInstance().GetInputDelayFrame());
}

// ----- Quick search ---------------------------------------------------------------------------------------

int OnlineMatchingImpl::DoSimpleSearchRoom(bool ranked)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    using middleware::client::lobby::LobbyComparison;
    // -1 marks a search still running, which keeps the previous count from being taken for the new
    // one.
    m_LobbyState.m_SimpleSearchCount = -1;
    middleware::client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const auto equal = static_cast<std::int32_t>(LobbyComparison::Equal);
    const std::int32_t matchingType = ranked ? RoomOption::kMatchingTypeRank : RoomOption::kMatchingTypePlayer;
    // Both filters have to be added before RequestLobbyList, since they narrow the request that
    // follows them.
    matchmaking.AddRequestLobbyListNumericalFilter(LobbyDataKeys::kMatchingType, matchingType, equal);
    matchmaking.AddRequestLobbyListNumericalFilter(LobbyDataKeys::kBetaVersion, LobbyDataKeys::kListedVersion, equal);
    // Setting the call result drops one still pending.
    m_QuickSearchResult->Set(matchmaking.RequestLobbyList(),
                             [this](const middleware::client::LobbyMatchList_t& result, bool ioFailure) {
                                 // The callback holds a plain pointer to this object, so the
                                 // object must still exist when the result arrives.
                                 OnQuickSearchResult(result, ioFailure);
                             });
    return 0;
}

void OnlineMatchingImpl::OnQuickSearchResult(const middleware::client::LobbyMatchList_t& result, bool ioFailure)
{
    // A failed request counts as 0 rooms, so polling ends, but the caller cannot tell it from a
    // search that found nothing.
    m_LobbyState.m_SimpleSearchCount = ioFailure ? 0 : static_cast<std::int32_t>(result.m_nLobbiesMatching);
}

// Gives -1 while a search is waiting for its result, and 0 or more once it has come in.
int OnlineMatchingImpl::GetSimpleSearchRoomNum() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_LobbyState.m_SimpleSearchCount;
}

} // namespace application
