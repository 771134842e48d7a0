/*
 * Turns an accepted invitation or a lobby named on the command line into one invited lobby id.
 * Either way the lobby's data are asked for first, and OnLobbyDataUpdate judges the answer on the
 * pump's thread. It leaves a usable lobby in the mailbox and a missing one in m_MissingLobbyId.
 * ApplyArrived collects both on the game thread, once a frame, so the notice fields need no lock.
 */
#include "app/online/services/SteamFriendInvite.h"

#include <string>
#include <utility>

#include "app/core/Renderer.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineMatching.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/FriendsRecords.h"
#include "middleware/client/MatchmakingRecords.h"

namespace application {

namespace {

namespace client = middleware::client;

// Ranked rooms carry matching type "0"; they are not joined by invitation.
constexpr const char* kRankedMatchingType = "0";

} // namespace

SteamFriendInvite& SteamFriendInvite::GetInstance()
{
    static SteamFriendInvite* const instance = [] {
        // The Renderer and the client are built first so that they outlive
        // this object, whose destruction leaves the hook list and the pump.
        Renderer& renderer = Renderer::GetInstance();
        static SteamFriendInvite object(client::Client::GetInstance());
        object.JoinRendererList(renderer, kApplyHook);
        return &object;
    }();
    return *instance;
}

SteamFriendInvite::SteamFriendInvite(client::Client& client, OnlineMatching* matching)
    : m_Client(client), m_Matching(matching)
{
    // Both handlers capture this, so the object must stay at one address while they are
    // registered.
    m_JoinCallback = std::make_unique<client::ClientCallback<client::GameLobbyJoinRequested_t>>(
        m_Client.Callbacks(),
        [this](const client::GameLobbyJoinRequested_t& request) { OnGameLobbyJoinRequested(request); });
    m_DataCallback = std::make_unique<client::ClientCallback<client::LobbyDataUpdate_t>>(
        m_Client.Callbacks(), [this](const client::LobbyDataUpdate_t& update) { OnLobbyDataUpdate(update); });
}

// Defined here because unique_ptr needs the complete ClientCallback type to delete it, and the
// header only declares that type.
SteamFriendInvite::~SteamFriendInvite() = default;

void SteamFriendInvite::ConnectFromCommandLine(std::uint64_t lobbyId)
{
    // The flag and the id are set before the question goes out, so that the handler on the pump's
    // thread recognises even a very quick answer.
    m_FlgConnectRequested.store(true, std::memory_order_release);
    m_RequestedLobbyId.store(lobbyId, std::memory_order_release);
    AskForConnectLobby();
    SetInvitedLobbyId(lobbyId);
}

void SteamFriendInvite::AskForConnectLobby()
{
    // Questions are numbered from 1, which leaves 0 free to mean that none was asked while signed
    // in.
    const int ask = m_ConnectAsks.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (m_Client.User().BLoggedOn()) {
        // The exchange succeeds only while the number is still 0, so later questions do not move
        // it.
        int none = 0;
        m_SignedInAsk.compare_exchange_strong(none, ask, std::memory_order_acq_rel);
    }
    m_Client.Matchmaking().RequestLobbyData(m_RequestedLobbyId.load(std::memory_order_acquire));
}

void SteamFriendInvite::SetInvitedLobbyId(std::uint64_t lobbyId) noexcept
{
    // A lobby found before this change is no longer wanted.
    {
        const std::lock_guard lock(m_MailboxMutex);
        m_ArrivedLobbyId = 0;
    }
    m_InvitedLobbyId.store(lobbyId, std::memory_order_release);
}

bool SteamFriendInvite::IsPlaying() const
{
    const OnlineMatching& matching = m_Matching != nullptr ? *m_Matching : GetOnlineMatching();
    // A busy ranked room does not count as playing, so an invitation accepted there is still
    // followed up.
    if (matching.IsRankMatchRoom() && matching.IsBusy()) return false;
    return matching.GetRoomMemberCount() != 0 && matching.IsInGame();
}

void SteamFriendInvite::OnGameLobbyJoinRequested(const client::GameLobbyJoinRequested_t& request)
{
    const std::uint64_t lobby = request.m_steamIDLobby;
    if (!client::IsValidLobbyId(lobby)) return;
    if (IsPlaying()) return;
    client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    // A lobby with members known here is one this program is already in.
    if (matchmaking.GetNumLobbyMembers(lobby) > 0 && matchmaking.GetLobbyMemberByIndex(lobby, 0) != 0) return;
    // The id must be in place before the request, because OnLobbyDataUpdate drops answers for any
    // other lobby.
    m_RequestedLobbyId.store(lobby, std::memory_order_release);
    m_FlgJoinRequested.store(true, std::memory_order_release);
    matchmaking.RequestLobbyData(lobby);
}

void SteamFriendInvite::OnLobbyDataUpdate(const client::LobbyDataUpdate_t& update)
{
    const std::uint64_t lobby = update.m_ulSteamIDLobby;
    if (lobby != m_RequestedLobbyId.load(std::memory_order_acquire)) return;
    if (update.m_bSuccess == 0) {
        OnConnectLobbyMissing(lobby);
        return;
    }
    // Successful answers are counted too, so that answer numbers stay in step with question
    // numbers.
    if (m_FlgConnectRequested.load(std::memory_order_acquire)) m_ConnectAnswers.fetch_add(1, std::memory_order_acq_rel);
    {
        const std::lock_guard lock(m_MailboxMutex);
        if (GetInvitedLobbyId() != 0 || m_ArrivedLobbyId != 0) return;
    }
    // Data updates can come again for the same lobby. The exchange uses up the join flag, so one
    // accepted invitation delivers its lobby at most once.
    if (!m_FlgJoinRequested.exchange(false, std::memory_order_acq_rel) &&
        !m_FlgConnectRequested.load(std::memory_order_acquire)) {
        return;
    }
    m_FlgConnectRequested.store(false, std::memory_order_release);
    // Both request flags are already down here, so a ranked lobby is dropped for good and not
    // looked at again on its next update.
    if (m_Client.Matchmaking().GetLobbyData(lobby, LobbyDataKeys::kMatchingType) == kRankedMatchingType) return;
    const std::lock_guard lock(m_MailboxMutex);
    m_ArrivedLobbyId = lobby;
}

// Answers come in the order of the questions: those before the first
// question asked while signed in failed because the service never saw them.
void SteamFriendInvite::OnConnectLobbyMissing(std::uint64_t lobby)
{
    if (!m_FlgConnectRequested.load(std::memory_order_acquire)) return;
    const int answer = m_ConnectAnswers.fetch_add(1, std::memory_order_acq_rel) + 1;
    const int signedInAsk = m_SignedInAsk.load(std::memory_order_acquire);
    // If question 1 went out signed out and question 2 signed in, m_SignedInAsk is 2: a failed
    // answer 1 is ignored and a failed answer 2 means the lobby is missing.
    if (signedInAsk == 0 || answer < signedInAsk) return;
    m_FlgConnectRequested.store(false, std::memory_order_release);
    halde::DebugLogPrintf("> SteamFriendInvite: lobby %llu was not found\n", static_cast<unsigned long long>(lobby));
    m_MissingLobbyId.store(lobby, std::memory_order_release);
}

void SteamFriendInvite::OnRendererEvent(int code)
{
    if (code == kApplyHook) ApplyArrived();
}

std::string SteamFriendInvite::GetNoticeText() const
{
    if (m_NoticeFramesLeft <= 0) return {};
    return "LOBBY NOT FOUND: " + std::to_string(m_NoticeLobbyId);
}

void SteamFriendInvite::AdvanceNotice()
{
    // Counting down comes before a new notice is set, so a new one starts with its full 300
    // frames.
    if (m_NoticeFramesLeft > 0) --m_NoticeFramesLeft;
    const std::uint64_t missing = m_MissingLobbyId.exchange(0, std::memory_order_acq_rel);
    if (missing == 0) return;
    // Only the missing lobby itself is cleared; another lobby invited in the meantime stays.
    if (GetInvitedLobbyId() == missing) ClearInvitation();
    m_NoticeLobbyId = missing;
    m_NoticeFramesLeft = kNoticeFrames;
}

void SteamFriendInvite::ApplyArrived()
{
    // Once this question is numbered as the signed-in one, the condition fails, so the lobby is
    // not asked for again on each frame.
    if (IsConnectRequested() && m_SignedInAsk.load(std::memory_order_acquire) == 0 && m_Client.User().BLoggedOn()) {
        AskForConnectLobby();
    }
    AdvanceNotice();
    std::uint64_t arrived = 0;
    {
        const std::lock_guard lock(m_MailboxMutex);
        arrived = std::exchange(m_ArrivedLobbyId, 0);
    }
    // An invitation set since the lobby arrived wins, and the arrived lobby is then dropped, as
    // the mailbox is already empty.
    if (arrived != 0 && GetInvitedLobbyId() == 0) m_InvitedLobbyId.store(arrived, std::memory_order_release);
}

} // namespace application
