// The match layer's life: construction, the frame step, the state
// procedure runner, the reset of a room session and the shutdown.

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/services/SteamScoreUploader.h"

#include "app/online/match/TitleGgpoRoomSession.h"

#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/online/rollback/IdleRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/onlinebase/OnlineClock.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

#include <deque>
#include <utility>

namespace application {

namespace {

using middleware::client::Client;
using middleware::client::ClientCallback;
using middleware::client::ClientCallbacks;

template <class Record, class Handler>
std::shared_ptr<void> Listen(ClientCallbacks& callbacks, Handler handler)
{
    return std::make_shared<ClientCallback<Record>>(callbacks, std::move(handler));
}

} // namespace

OnlineMatchingImpl& OnlineMatchingImpl::GetInstance()
{
    // The program's score uploader is made before the layer, so that it is
    // destroyed after it: the layer takes its rank destination back from the
    // uploader when it goes, at the program's exit too.
    SteamScoreUploader::GetInstance();
    static OnlineMatchingImpl instance(Wiring{&Client::GetInstance(), &Renderer::GetInstance(),
                                              &OskContext::GetInstance(), &TitleGgpoMatch::GetInstance()});
    return instance;
}

namespace {

TitleGgpoMatch& SessionOf(const OnlineMatchingImpl::Wiring& wiring)
{
    return wiring.m_Session != nullptr ? *wiring.m_Session : TitleGgpoMatch::GetInstance();
}

InputRoot& RootOf(const OnlineMatchingImpl::Wiring& wiring)
{
    return wiring.m_Root != nullptr ? *wiring.m_Root : InputRoot::GetInstance();
}

} // namespace

OnlineMatchingImpl::OnlineMatchingImpl(const Wiring& wiring)
    : OnlineMatchingBase(SessionOf(wiring), RootOf(wiring))
    , m_Client(*wiring.m_Client)
    , m_Stack(wiring.m_Stack)
    , m_Account(wiring.m_Account)
    , m_Progress(wiring.m_Progress)
    , m_BattleProfile(wiring.m_BattleProfile)
    , m_ScoreUploader(wiring.m_ScoreUploader)
    , m_LobbyData(m_Client.Matchmaking())
{
    if (wiring.m_RoomSession != nullptr) {
        m_RoomSession = wiring.m_RoomSession;
    } else {
        m_OwnRoomSession = std::make_unique<TitleGgpoRoomSession>(GetSession());
        m_RoomSession = m_OwnRoomSession.get();
    }
    if (wiring.m_ReplaySource != nullptr) {
        m_ReplaySource = wiring.m_ReplaySource;
    } else {
        m_OwnReplaySource = std::make_unique<ReplayFileWatchSource>();
        m_ReplaySource = m_OwnReplaySource.get();
    }
    using namespace middleware::client;
    // 1. Both options are the defaults (matching type 3); idle.
    m_Room.m_SearchOption = RoomOption{};
    m_Room.m_RoomOption = RoomOption{};
    m_Procedure = Procedure::Idle;
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    // 2. The call results, none registered yet.
    ClientCallbacks& callbacks = m_Client.Callbacks();
    m_LobbyCreatedResult = std::make_unique<ClientCallResult<LobbyCreated_t>>(callbacks);
    m_LobbyMatchListResult = std::make_unique<ClientCallResult<LobbyMatchList_t>>(callbacks);
    m_LobbyEnterResult = std::make_unique<ClientCallResult<LobbyEnter_t>>(callbacks);
    m_QuickSearchResult = std::make_unique<ClientCallResult<LobbyMatchList_t>>(callbacks);
    // 3. The callbacks.
    RegisterCallbacks();
    // 4. The tables.
    ResetTables();
    // 5. The players' session hands its peer messages here; the frame step
    // runs at the end of every frame.
    GetSession().SetRecvDataCallback(
        [this](const std::uint8_t* data, std::int32_t length) { OnOskMatchRecvData(data, length); });
    if (wiring.m_Renderer != nullptr) JoinRendererList(*wiring.m_Renderer, Renderer::kHookEndOfFrame);
    // 6. Room for the search results, a fresh peer session and the prepared
    // lobby-chat records.
    m_Room.m_SearchResults.reserve(OnlineMatchingRoomState::kSearchResultReserve);
    ResetPeerSessionState();
    m_LobbyChat.m_ReceiveList.resize(OnlineMatchingLobbyChat::kPreparedRecords);
    m_LocalGamePlayerData.resize(GamePlayerData::kSize);
    m_PeerGamePlayerData.resize(GamePlayerData::kSize);
}

OnlineMatchingImpl::~OnlineMatchingImpl()
{
    // The client's handlers go first, so none runs on a half-gone layer;
    // their destruction waits for a delivery that is running.
    m_Callbacks.clear();
    m_LobbyCreatedResult.reset();
    m_LobbyMatchListResult.reset();
    m_LobbyEnterResult.reset();
    m_QuickSearchResult.reset();
    if (m_UsedScoreUploader != nullptr) m_UsedScoreUploader->ForgetRankDestination(&m_Room.m_ReplayUploadPermission);
    LeaveRendererLists();
    GetSession().SetRecvDataCallback({});
    for (const std::unique_ptr<TitleGgpoMatch>& session : m_WatcherSessions) session->SetRecvDataCallback({});
    m_SoundBuffer.clear();
}

void OnlineMatchingImpl::RegisterCallbacks()
{
    using namespace middleware::client;
    ClientCallbacks& callbacks = m_Client.Callbacks();
    // The client posts no persona, relay-status or servers-connected
    // notices; the room would change nothing on them anyway (it keeps the
    // names it read on entry and reads no relay state), so no handler
    // listens for them.
    m_Callbacks.push_back(
        Listen<LobbyDataUpdate_t>(callbacks, [this](const LobbyDataUpdate_t& update) { OnLobbyDataUpdate(update); }));
    m_Callbacks.push_back(
        Listen<LobbyChatUpdate_t>(callbacks, [this](const LobbyChatUpdate_t& update) { OnLobbyChatUpdate(update); }));
    m_Callbacks.push_back(Listen<SessionRequest>(
        callbacks, [this](const SessionRequest& request) { OnSteamNetworkingMessagesSessionRequest(request); }));
    m_Callbacks.push_back(Listen<SessionFailed>(
        callbacks, [this](const SessionFailed& failure) { OnSteamNetworkingMessagesSessionFailed(failure); }));
    m_Callbacks.push_back(Listen<ValidateAuthTicketResponse_t>(
        callbacks, [this](const ValidateAuthTicketResponse_t& response) { OnValidateAuthTicketResponse(response); }));
    m_Callbacks.push_back(
        Listen<LobbyChatMsg_t>(callbacks, [this](const LobbyChatMsg_t& message) { OnLobbyChatMsg(message); }));
}

void OnlineMatchingImpl::ResetTables()
{
    m_GameSync.m_History.fill(OnlineMatchingGameSync::HistoryEntry{});
    const std::int64_t now = OnlineClock::NowMs();
    m_GameSync.m_RoundTripStartMs = now;
    m_LobbyTimerStartMs = now;
    m_Members = OnlineMatchingMemberTable{};
    {
        std::lock_guard lock(m_Watch.m_ThreadLock);
        m_Watch.m_ThreadRecords.fill(OnlineWatchGameSlots::ThreadRecord{});
        m_Watch.m_ThreadCount = 0;
        m_Watch.m_CurrentThreadNo = 0;
        // Slot k keeps spectator session k (built on first use).
        for (int slot = 0; slot < OnlineWatchGameSlots::kSlotCount; ++slot) {
            WatchGameSlot& entry = m_Watch.m_Slots[static_cast<std::size_t>(slot)];
            entry.Reset();
            entry.m_SessionIndex = slot;
        }
    }
}

TitleGgpoMatch& OnlineMatchingImpl::GetWatcherSession(int slot)
{
    if (m_WatcherSessions.empty()) {
        m_WatcherGame = std::make_unique<IdleRollbackGame>();
        OskContext& stack = m_Stack != nullptr ? *m_Stack : OskContext::GetInstance();
        for (int selector = 1; selector <= OnlineWatchGameSlots::kSlotCount; ++selector) {
            auto session = std::make_unique<TitleGgpoMatch>(stack, selector, *m_WatcherGame);
            session->SetRecvDataCallback([this, selector](const std::uint8_t* data, std::int32_t length) {
                OnWatcherRecvData(selector - 1, data, length);
            });
            m_WatcherSessions.push_back(std::move(session));
        }
    }
    const int index = slot < 0 || slot >= OnlineWatchGameSlots::kSlotCount ? 0 : slot;
    return *m_WatcherSessions[static_cast<std::size_t>(index)];
}

// ----- The frame step ------------------------------------------------------------------------

void OnlineMatchingImpl::OnRendererEvent(int code)
{
    if (code != Renderer::kHookEndOfFrame) return;
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    StepLayerFrame();
}

void OnlineMatchingImpl::OnPlatformNotify(int code)
{
    constexpr int kDialogsClosed = 1;
    if (code != kDialogsClosed) return;
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_DialogFlags = DialogFlags{};
}

void OnlineMatchingImpl::StepLayerFrame()
{
    Trace("step:procedure");
    RunProcedure();
    // A teardown that is not finished ends the step for this frame.
    if (m_FlgRoomTeardownPending) {
        Trace("step:room-teardown");
        if (!StepRoomSessionTeardown()) return;
        m_FlgRoomTeardownPending = false;
    }
    if (m_FlgSessionCloseTeardownPending) {
        Trace("step:session-teardown");
        if (!StepSessionCloseTeardown()) return;
        m_FlgSessionCloseTeardownPending = false;
    }
    if (m_Room.m_FlgAskOwnerDetail) {
        Trace("step:ask-owner-detail");
        SendLobbyChatToUser(k_EMsgLobbyDetailDataReq, m_Client.Matchmaking().GetLobbyOwner(m_Room.m_LobbyId));
        m_Room.m_FlgAskOwnerDetail = false;
    }
    Trace("step:watch-members");
    m_WatchThreads.CheckWatchGameMembers();
    Trace("step:send-queued");
    SendQueuedData();
    if (IsRankMatchRoom()) return;
    Trace("step:flush-lobby-chat");
    FlushLobbyChatSendQueue();
    if (m_Members.m_FlgEndLobbyMatch && !IsBusy()) {
        Trace("step:end-lobby-match");
        DoLobbyMatchEnd();
        m_Members.m_FlgEndLobbyMatch = false;
    }
    Trace("step:lobby-chat-dispatch");
    for (OnlineLobbyChatRecord& record : m_LobbyChat.m_ReceiveList) {
        if (!record.m_FlgUsed) continue;
        DispatchLobbyChat(record);
        record.m_FlgUsed = false;
    }
    TrimLobbyChatReceiveList();
    Trace("step:watch-threads");
    m_WatchThreads.StepThreads();
    Trace("step:lobby-timer");
    StepLobbyTimer();
}

void OnlineMatchingImpl::RunProcedure()
{
    Procedure next = m_Procedure;
    switch (m_Procedure) {
    case Procedure::Idle: next = ProcIdle(); break;
    case Procedure::CreateRoom: next = ProcCreateRoom(); break;
    case Procedure::SearchRoom: next = ProcSearchRoom(); break;
    case Procedure::JoinRoom: next = ProcJoinRoom(); break;
    case Procedure::SessionConnect: next = ProcSessionConnect(); break;
    case Procedure::SessionAccept: next = ProcSessionAccept(); break;
    case Procedure::InRoom: next = ProcInRoom(); break;
    case Procedure::InGame: next = ProcInGame(); break;
    case Procedure::GameEnding: next = ProcGameEnding(); break;
    case Procedure::LobbyConnect: next = ProcLobbyConnect(); break;
    case Procedure::None: break;
    }
    m_Procedure = next;
}

void OnlineMatchingImpl::RunProcedureForTesting()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    RunProcedure();
}

void OnlineMatchingImpl::StepLobbyTimer()
{
    const std::int64_t now = OnlineClock::NowMs();
    if (now - m_LobbyTimerStartMs < kLobbyRefreshIntervalMs) return;
    m_LobbyTimerStartMs = now;
    // The refresh reads the member table itself: the step holds the
    // callback lock, so no lobby callback changes it meanwhile.
    RefreshMemberPings();
}

// ----- The reset of a room session ------------------------------------------------------------

void OnlineMatchingImpl::ClearRoomSessionInternal(std::int32_t code)
{
    // 1. A guest leaves a lobby that is still recorded.
    if (!IsLocalOwner() && middleware::client::IsValidLobbyId(m_Room.m_LobbyId)) {
        m_Client.Matchmaking().LeaveLobby(m_Room.m_LobbyId);
        m_Room.m_LobbyId = 0;
    }
    // 2.
    m_Room.m_LastError = code;
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    ClearInGameInternal();
    // 3. Whether the rematch choices stay is decided on the room as it was.
    const bool keepRematchChoices =
        GetRoomMemberCount() != 0 && m_Room.m_RoomOption.m_MatchingType == RoomOption::kMatchingTypeRank;
    m_Room.m_RoomMemberCount = 0;
    m_Room.m_LobbyId = 0;
    m_Room.m_SearchResults.clear();
    m_Peer.m_OwnTicketLength = 0;
    m_Peer.m_OwnTicketHandle = 0;
    m_Peer.m_FlgPeerAuthenticated = false;
    m_Members.m_FlgLobbyMatchActive = false;
    m_Members.m_FlgLocalPlayerFirst = false;
    m_Members.m_LobbyMatchStage = 0;
    m_Members.m_FlgEndLobbyMatch = false;
    m_Members.m_MemberInfo.fill(OnlineMemberInfo{});
    // The messages' probes and logged refusals belong to the room.
    m_Messages = OnlineMatchingMessageState{};
    ReleaseRoomQueues();
    // 4.
    m_Procedure = Procedure::Idle;
    m_FlgRoomTeardownPending = true;
    // 5.
    m_Room.m_FlgCreatedHere = false;
    m_Room.m_FlgRankedMatchStarted = false;
    m_Room.m_FlgExcludedByCheck = false;
    SetInGameLocked(false);
    m_Room.m_LastGameResult = 0;
    m_Room.m_FlgAskOwnerDetail = false;
    m_Members.m_MatchList.ClearMatchIdList();
    m_Members.m_selectMemberLobbyID = 0;
    m_Members.m_matchingOffer_sendLobbyID = 0;
    m_Members.m_MemberIds.fill(0);
    m_Members.m_MemberStatus.fill(OnlineMemberStatus{});
    m_Members.m_LocalMemberNo = 0;
    m_Members.m_OwnerSlot = 0;
    {
        // The slots serve no member of a room that is gone: the frame step's
        // member check and the threads' room check end them.
        std::lock_guard lock(m_Watch.m_ThreadLock);
        for (WatchGameSlot& slot : m_Watch.m_Slots) slot.m_MemberNo = 0;
    }
    m_Watch.m_Watcher.SetStage(OnlineWatchGameState::kStageNone);
    m_flgWatchGameRequested.store(false, std::memory_order_release);
    m_RematchCountdown = kRematchCountdownStart;
    if (!keepRematchChoices) m_RematchChoices = {-1, -1};
    ClearRematchData();
}

// What the room's members filled and the room needs no more: the entries
// received from its lobby and the watchers' notices. The send queues go
// when their channel does (the socket's teardown, a lobby left): they may
// still hold the last answers.
void OnlineMatchingImpl::ReleaseRoomQueues()
{
    // The frame step may be walking the receive list, a handler reading a
    // record: the entries are only let go here, the records beyond the
    // prepared ones go after the walk.
    for (OnlineLobbyChatRecord& record : m_LobbyChat.m_ReceiveList) record.m_FlgUsed = false;
    std::deque<OnlineLobbyChatState::MatchOfferNotice>().swap(m_LobbyState.m_NoticeMatchOffers);
}

void OnlineMatchingImpl::TrimLobbyChatReceiveList()
{
    std::vector<OnlineLobbyChatRecord>& list = m_LobbyChat.m_ReceiveList;
    if (list.size() <= OnlineMatchingLobbyChat::kPreparedRecords || m_Room.m_LobbyId != 0) return;
    list.resize(OnlineMatchingLobbyChat::kPreparedRecords);
    list.shrink_to_fit();
}

void OnlineMatchingImpl::ClearInGameInternal()
{
    m_GameSync.m_State = OnlineMatchingGameSync::kIdle;
    for (OnlineMemberInfo& member : m_Members.m_MemberInfo) member.m_ReadyState = 0;
    // What a watcher asked for and what arrived of it belong to the game
    // that ends: a late answer finds no buffer prepared for it.
    m_WatchWatcher.ClearExchangeBuffers();
    // A rematch's select scenes are queued from their first frame, not
    // behind the last game's.
    Trace("ResetSelectInputQueues");
    m_WatchHostState.ClearSelectWords();
    if (!IsInOnlineRoom(*this) || m_Room.m_RoomOption.m_MatchingType != RoomOption::kMatchingTypeRank) {
        m_RematchChoices = {-1, -1};
    }
    m_Peer.m_HeldBlock.clear();
    m_Peer.m_HeldBlockType = 0;
    m_Peer.m_ReplyDestination = {};
    m_GameSync.m_LastRoundTripNo = 0;
    m_GameSync.m_LastRoundTripMs = 0;
    ClearMessageChatIDs();
}

std::vector<std::string> OnlineMatchingImpl::GetCallLogForTesting() const
{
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

void OnlineMatchingImpl::Trace(const char* step)
{
    std::lock_guard lock(m_CallLogMutex);
    if (m_FlgTracing) m_Trace.emplace_back(step);
}

void OnlineMatchingImpl::SetTracingForTesting(bool tracing)
{
    std::lock_guard lock(m_CallLogMutex);
    m_FlgTracing = tracing;
    m_Trace.clear();
}

std::vector<std::string> OnlineMatchingImpl::TakeTraceForTesting()
{
    std::lock_guard lock(m_CallLogMutex);
    return std::exchange(m_Trace, {});
}

} // namespace application
