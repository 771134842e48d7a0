// The peer session and the game sync of the match layer: who the peer is,
// the auth ticket and the shared seed, the member-data exchange, the start
// of the game sync, and the lobby data the layer publishes as numbers.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <limits>
#include <string>

#include "app/onlinebase/OnlineWireBytes.h"
#include "app/online/match/GamePlayerDataExchange.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/RoomCreation.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/script/GameRandom.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

namespace {

constexpr std::uint32_t kTicketSize = OnlineMatchingPeerSession::kTicketSize;
// Twelve bytes before the ticket, 1024 for the ticket, 8 for the user id and 4 for the seed make
// 1048; the last four bytes stay zero.
constexpr std::size_t kSessionTicketPayloadSize = 1052;

} // namespace

// ----- The peer -----------------------------------------------------------------------------------

std::uint64_t OnlineMatchingImpl::GetPeerSteamId() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const middleware::client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    // A ranked room needs no selection: the first member who is not the local user is the peer,
    // and 0 means nobody else is there.
    if (IsRankMatchRoom()) {
        const std::uint64_t own = GetOwnSteamId();
        const std::int32_t count = matchmaking.GetNumLobbyMembers(m_Room.m_LobbyId);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint64_t member = matchmaking.GetLobbyMemberByIndex(m_Room.m_LobbyId, i);
            if (member != own) return member;
        }
        return 0;
    }
    // A selected member takes precedence over the one an offer was sent to. Both numbers count
    // from 1 with 0 for none, so member 3 is read from slot 2.
    const std::int32_t memberNo =
        m_Members.m_selectMemberLobbyID != 0 ? m_Members.m_selectMemberLobbyID : m_Members.m_matchingOffer_sendLobbyID;
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return 0;
    const std::uint64_t id = m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
    // The table may still hold the id of someone who has left, so the id counts only while
    // IsLobbyMember confirms it.
    return IsLobbyMember(id) ? id : 0;
}

// ----- Session -------------------------------------------------------------------------------------

void OnlineMatchingImpl::DoConnectSession()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The lobby match's first player waits: the other side connects.
    if (m_Members.m_FlgLobbyMatchActive && m_Members.m_FlgLocalPlayerFirst) return;
    // From here the session retry rule of the procedures counts the frames
    // until the peer authenticates, and connects again.
    m_Peer.m_SessionWanted = true;
    const std::uint64_t target = GetPeerSteamId();
    // Without a peer no ticket or seed is drawn. m_SessionWanted stays set, so the retry rule can
    // call again once a peer is there.
    if (target == 0) {
        m_Peer.m_FlgConnectRequested = true;
        return;
    }
    // A reset session emptied the kept ticket: it is given back for a new one.
    if (m_Peer.m_OwnTicketHandle != 0 && m_Peer.m_OwnTicketLength == 0) {
        m_Client.User().CancelAuthTicket(m_Peer.m_OwnTicketHandle);
        m_Peer.m_OwnTicketHandle = 0;
    }
    // A handle whose ticket still has a length is kept, so a repeated connect sends the same
    // ticket again.
    if (m_Peer.m_OwnTicketHandle == 0) {
        const middleware::client::NetworkingIdentity identity =
            middleware::client::NetworkingIdentity::FromSteamId(target);
        m_Peer.m_OwnTicketHandle = m_Client.User().GetAuthSessionTicket(
            m_Peer.m_OwnTicket.data(), static_cast<std::int32_t>(m_Peer.m_OwnTicket.size()), &m_Peer.m_OwnTicketLength,
            &identity);
    }
    m_Peer.m_SessionPeerId = target;
    m_Peer.m_FlgConnectRequested = true;
    // During a game sync the seed of the running match stays: a new one
    // here would reseed this side alone.
    if (m_GameSync.m_State != OnlineMatchingGameSync::kIdle) return;
    // This side seeds itself with the value that the message below carries to the peer, so both
    // can start from the same number.
    m_Peer.m_MatchRandomSeed = m_SeedSource->DrawSeed();
    SeedGameRandom(m_Peer.m_MatchRandomSeed);
    AgreeBattleSeed(m_Peer.m_MatchRandomSeed);
    // Message 14's payload: ticket length at 8, the ticket at 12, the own
    // user id at 1036, the seed at 1044.
    std::array<std::uint8_t, kSessionTicketPayloadSize> payload{};
    // The cap keeps the copy inside the ticket field and off the user id behind it. A 240-byte
    // ticket fills bytes 12 to 251, and the rest of the field stays zero.
    const std::uint32_t ticketLength = std::min<std::uint32_t>(m_Peer.m_OwnTicketLength, kTicketSize);
    online_wire::WriteU32(payload, 8, ticketLength);
    std::copy_n(m_Peer.m_OwnTicket.begin(), ticketLength, payload.begin() + 12);
    online_wire::WriteU64(payload, 12 + kTicketSize, GetOwnSteamId());
    online_wire::WriteU32(payload, 20 + kTicketSize, m_Peer.m_MatchRandomSeed);
    SendPeerMessage(k_EMsgP2PSendingTicket, payload, target);
}

void OnlineMatchingImpl::DoDisconnectSession()
{
    // The peer is copied out so that this method holds no lock of its own while closing. A 0 for
    // no peer is passed on unchanged.
    std::uint64_t peer = 0;
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        peer = GetPeerSteamId();
    }
    DoCloseSession(peer, 0);
}

// ----- Exchanges -----------------------------------------------------------------------------------

void OnlineMatchingImpl::DoExchangeRoomMemberInfo()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const std::int32_t count = m_Client.Matchmaking().GetNumLobbyMembers(m_Room.m_LobbyId);
    const int local = GetLocalMemberIndex();
    const OnlineMemberInfo::Bytes own = LocalMember().Write();
    for (int index = 0; index < count && index < OnlineMatchingMemberTable::kSlotCount; ++index) {
        if (index == local) continue;
        // Each hold replaces the one before; the last one is sent.
        m_Peer.m_HeldBlock.assign(own.begin(), own.end());
        m_Peer.m_HeldBlockType = k_EMsgP2PRoomMemberInfo;
        // A reply has one target: a member slot here, with the span emptied, or the caller's span
        // in DoSendGamePlayerData, with the slot at -1.
        m_Peer.m_MemberReplySlot = index;
        m_Peer.m_ReplyDestination = {};
        ++m_Peer.m_HeldBlockCount;
        SendSessionReady();
    }
}

void OnlineMatchingImpl::DoSendGamePlayerData(std::span<const std::uint8_t> ownData, std::span<std::uint8_t> reply)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Peer.m_HeldBlock.assign(ownData.begin(), ownData.end());
    m_Peer.m_HeldBlockType = k_EMsgP2PGamePlayerData;
    m_Peer.m_MemberReplySlot = -1;
    // Only the span is kept, not a copy, so the caller's buffer must outlive this call until the
    // reply is in or the span is emptied.
    m_Peer.m_ReplyDestination = reply;
    ++m_Peer.m_HeldBlockCount;
    // The peer's data may have come before this call. It can be taken only after the destination
    // is set, since its size is checked there. The own data is sent either way, as the peer still
    // needs it.
    TakeEarlyGamePlayerData();
    SendSessionReady();
}

void OnlineMatchingImpl::TakeEarlyGamePlayerData()
{
    std::vector<std::uint8_t>& early = m_Peer.m_EarlyGamePlayerData;
    // If either size does not fit, nothing is consumed: the early data and the destination both
    // stay as they are.
    if (early.size() != GamePlayerData::kSize || m_Peer.m_ReplyDestination.size() < GamePlayerData::kSize) return;
    std::copy(early.begin(), early.end(), m_Peer.m_ReplyDestination.begin());
    // Emptying the span ends the use of the caller's buffer once it is filled.
    m_Peer.m_ReplyDestination = {};
    m_Peer.m_FlgPeerGamePlayerDataReceived = true;
    // The swap empties the vector and gives up its memory, so the next exchange fails the size
    // test above instead of taking this match's data again.
    std::vector<std::uint8_t>().swap(early);
}

bool OnlineMatchingImpl::ExchangeGamePlayerData()
{
    // Without a play record all points stay 0.
    GamePlayerDataSources::CharacterPoints points{};
    if (const OnlineAccountData* data = GetAccount().GetPlayRecord()) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Negative points are raised to 0 before the cast; -1 would otherwise become
            // 18446744073709551615.
            points[i] = static_cast<std::uint64_t>(std::max<std::int64_t>(data->m_Characters[i].m_Point, 0));
        }
    }
    // The namespace is spelled out because this member hides the free function of the same name; a
    // plain call would look up the member.
    return application::ExchangeGamePlayerData(*this, GatherGamePlayerDataSources(points), m_LocalGamePlayerData,
                                               m_PeerGamePlayerData);
}

int OnlineMatchingImpl::CreateRoomFromOption(const RoomOption& option)
{
    return application::CreateRoomFromOption(*this, option);
}

// ----- The game sync -------------------------------------------------------------------------------

void OnlineMatchingImpl::DoStartGameSync()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Leaving kIdle also stops DoConnectSession from drawing a new seed while the sync runs.
    m_GameSync.m_State = OnlineMatchingGameSync::kStarting;
    m_GameSync.m_LocalSyncFrame = 0;
    m_GameSync.m_LastRoundTripNo = 0;
    m_GameSync.m_LastRoundTripMs = 0;
    m_Peer.m_TicketResendCount = 0;
    m_Peer.m_TicketResendCount2 = 0;
    // A ranked room's owner starts; elsewhere the side that heard the peer
    // start answers. A ranked guest waits for the owner's 26.
    const bool ownerOfRanked = IsRankMatchRoom() && IsLocalOwner();
    if (ownerOfRanked || m_GameSync.m_FlgPeerStartedGameSync) {
        // The flag is used up with the send, so one start heard from the peer is answered once and
        // does not carry over into the next sync.
        m_GameSync.m_FlgPeerStartedGameSync = false;
        SendPeerMessage(k_EMsgP2PGameSyncStart, {}, GetPeerSteamId());
    }
    m_Room.m_LastError = kErrorNone;
    m_Room.m_JoinIndex = -1;
    m_Procedure = Procedure::InGame;
}

bool OnlineMatchingImpl::IsGameSyncRunning() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The layer's own state is checked first; the session is asked only when that says running,
    // and must then be both in its match state and started.
    if (m_GameSync.m_State != OnlineMatchingGameSync::kRunning) return false;
    return GetSession().GetMainState() == OSK_MATCH_NSS_MATCH && GetSession().IsStarted();
}

int OnlineMatchingImpl::GetReplayUploadWait() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    constexpr std::int32_t kWaiting = 1;
    constexpr std::int32_t kMayUpload = 2;
    constexpr std::int32_t kHighestRank = 100;
    constexpr std::int32_t kGameWon = 1;
    // The wait is settled by polling: once it has left the waiting value, later calls return it
    // without looking at rank or result again.
    if (m_ReplayUploadWait != kWaiting) return m_ReplayUploadWait;
    const std::int32_t rank = m_Room.m_ReplayUploadPermission;
    const bool won = m_Room.m_LastGameResult == kGameWon;
    // With a win, rank 37 gives 2 and rank 250 gives 0, while rank 0 matches neither branch and
    // keeps waiting for the uploader to write one. Without a win the answer is 0 at any rank.
    if (rank >= 1 && rank <= kHighestRank && won) {
        m_ReplayUploadWait = kMayUpload;
    } else if (rank > kHighestRank || !won) {
        m_ReplayUploadWait = 0;
    }
    return m_ReplayUploadWait;
}

std::int32_t OnlineMatchingImpl::GetReplayUploadPermit() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_ReplayUploadPermit;
}

void OnlineMatchingImpl::SetReplayUploadPermit(std::int32_t permit, std::uint64_t fileTime)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Permit and file time are stored under one lock, so they belong to the same replay for any
    // reader that takes it.
    m_Room.m_ReplayUploadPermit = permit;
    m_Room.m_ReplayUploadPermitTime = fileTime;
}

// ----- Lobby data as numbers -----------------------------------------------------------------------

void OnlineMatchingImpl::SetLobbyDataInt(const char* key, std::int64_t value)
{
    // Lobby data is text, so the number is stored in decimal, -1 as "-1". The target is always the
    // current lobby, while the reader below takes any lobby id.
    m_Client.Matchmaking().SetLobbyData(m_Room.m_LobbyId, key, std::to_string(value));
}

std::optional<std::uint32_t> OnlineMatchingImpl::GetLobbyDataInt(std::uint64_t lobbyId, const char* key) const
{
    return m_LobbyData.ReadNumber(lobbyId, key);
}

} // namespace application
