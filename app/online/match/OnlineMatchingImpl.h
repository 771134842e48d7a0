#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/online/match/LobbyDataReader.h"
#include "app/online/match/MatchSeedSource.h"
#include "app/online/match/OnlineGameResultBuilder.h"
#include "app/online/match/OnlineLobbyChatState.h"
#include "app/online/match/OnlineMatchingLobbyChat.h"
#include "app/online/match/OnlineMatchingMemberTable.h"
#include "app/online/match/OnlineMatchingMessageState.h"
#include "app/online/match/OnlineMatchingPeerSession.h"
#include "app/online/match/OnlineMatchingRoomState.h"
#include "app/online/match/OnlineRematchData.h"
#include "app/online/match/OnlineRoomSession.h"
#include "app/online/match/OnlineWatchGameHostState.h"
#include "app/online/match/OnlineWatchGameSlots.h"
#include "app/online/match/WatchGameHost.h"
#include "app/online/match/WatchGameReplayList.h"
#include "app/online/match/WatchGameThreads.h"
#include "app/online/match/WatchGameWatcher.h"
#include "app/online/rollback/OnlineMatchingBase.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "halde/HdThread.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/MatchmakingRecords.h"
#include "middleware/client/SessionRecords.h"

namespace middleware::client {
class Client;
}

namespace application {

class BattleProfile;
class GameProgress;
class InputRoot;
class OnlinePlayAccount;
class OskContext;
class Renderer;
class RollbackGame;
class SteamScoreUploader;
class TitleGgpoMatch;

// The program's match layer: one object for the whole run, over its base's
// rollback session and synchronised input node, that holds every
// piece of online match state (the room and its options, the member records,
// the search results, the peer session, the game sync, the send queues, the
// lobby and watch-game state) and advances it once per frame at the end of
// the frame (hook 5).
//
// Requests only record what is wanted and switch the state procedure; the
// procedure does the client's work on later frames, and the client's
// callbacks complete it. Those callbacks run on the online device's network
// thread under the client's recursive callback lock; the layer takes the
// same lock around its frame step, its receipt of peer messages and every
// game-thread operation, except those that wait for another thread (no
// join and no blocking wait is made while it is held). Lock order: callback
// lock, watch-game locks, the client's service locks. Other threads read
// atomics only.
class OnlineMatchingImpl final : public OnlineMatchingBase, public RendererHook {
    // The watch game's slots and threads, the host's sending and the
    // watcher's reception work on the layer's watch-game state.
    friend class WatchGameThreads;
    friend class WatchGameHost;
    friend class WatchGameWatcher;

public:
    // Error codes (GetLastError).
    static constexpr std::int32_t kErrorNone = 0;
    static constexpr std::int32_t kErrorInvalid = 1;
    static constexpr std::int32_t kErrorNetCondition = 3;
    static constexpr std::int32_t kErrorSignedOut = 4;
    static constexpr std::int32_t kErrorNoPlayable = 5;
    static constexpr std::int32_t kErrorServerLost = 6;
    static constexpr std::int32_t kErrorServerBusy = 7;
    static constexpr std::int32_t kErrorNoSuchRoom = 8;
    static constexpr std::int32_t kErrorFullRoom = 9;
    static constexpr std::int32_t kErrorRestricted = 10;
    static constexpr std::int32_t kErrorMemberLost = 11;
    static constexpr std::int32_t kErrorKicked = 12;
    static constexpr std::int32_t kErrorExcludedByCheck = 13;

    // The matching type of an invitation-only room.
    static constexpr std::int32_t kMatchingTypeInvite = 2;
    // Lobby types of CreateLobby.
    static constexpr std::int32_t kLobbyTypePrivate = 0;
    static constexpr std::int32_t kLobbyTypePublic = 2;
    static constexpr std::int32_t kLobbyTypeInvisible = 3;

    // The lobby status a room's creator publishes for itself.
    static constexpr std::uint8_t kLobbyStatusCreator = 3;
    static constexpr std::int64_t kLobbyRefreshIntervalMs = 6000;
    static constexpr std::size_t kWorkerStackSize = 16384;
    // Countdown of a ranked rematch after a room reset.
    static constexpr std::int32_t kRematchCountdownStart = 3;

    // The procedures the frame step runs.
    enum class Procedure {
        Idle,
        CreateRoom,
        SearchRoom,
        JoinRoom,
        SessionConnect,
        SessionAccept,
        InRoom,
        InGame,
        GameEnding,
        LobbyConnect,
        // No procedure runs (after a game ending) until a room operation
        // installs one.
        None,
    };

    // What the layer is built on.
    struct Wiring {
        middleware::client::Client* m_Client = nullptr;
        // The Renderer whose end-of-frame list it joins; null joins none.
        Renderer* m_Renderer = nullptr;
        // The stack of the watch-game slots' spectator sessions.
        OskContext* m_Stack = nullptr;
        // The players' rollback session, whose peer messages come here, and
        // the input root of the base's synchronised input node; null: the
        // program's.
        TitleGgpoMatch* m_Session = nullptr;
        InputRoot* m_Root = nullptr;
        // The account the own record is built from; null: the program's.
        OnlinePlayAccount* m_Account = nullptr;
        // The progress record and the battle profile a finished game is
        // booked from and into; null: the program's.
        GameProgress* m_Progress = nullptr;
        BattleProfile* m_BattleProfile = nullptr;
        // Score uploads: the uploader a ranked game's scores go through;
        // null: the program's.
        SteamScoreUploader* m_ScoreUploader = nullptr;
        // The lobby state procedures' view of the rollback session and the
        // room's socket, and the source of the watch-game replay store;
        // null: the program's.
        OnlineRoomSession* m_RoomSession = nullptr;
        WatchGameReplaySource* m_ReplaySource = nullptr;
    };

    // The program's layer, built on first use on the program's client, the
    // program's Renderer and the players' rollback session.
    static OnlineMatchingImpl& GetInstance();

    // A layer on other wiring (tests); it lives until destroyed.
    explicit OnlineMatchingImpl(const Wiring& wiring);
    ~OnlineMatchingImpl() override;

    // ----- The frame step --------------------------------------------------------------
    void OnRendererEvent(int code) override;
    // Code 1 (the platform's dialogs closed) clears the flags that tell the
    // scripts that the live-party invite, community search and invitation
    // list dialogs are shown (GetDialogFlags).
    void OnPlatformNotify(int code) override;

    // ----- Queries ----------------------------------------------------------------------
    bool IsBusy() const override;
    int GetLastError() const override;
    const char* GetImplLastErrorName() const override;
    int GetRoomMemberCount() const override;
    bool IsHost() const override;
    bool IsInGame() const override;
    bool IsGameInProgress() const override { return IsInGame(); }
    std::uint64_t GetLobbyId() const override;
    RoomOption GetRoomOption() const override;
    bool IsInviteOnly() const override;
    bool IsRankMatchRoom() const override;
    bool IsLobbyTwoPeople() const override;
    int GetLocalPlayerSide() const override;
    int GetLocalMemberIndex() const override;
    OnlineMemberInfo GetMemberInfo(int memberIndex) const override;
    bool GetOwnMemberInfo(OnlineMemberInfo& info) const override;
    // Signed in, the record a room would get from this player (the
    // account's name and play record, the owner settings' icon and
    // message); signed out, a blank record, as no name is known.
    OnlineMemberInfo GetOwnPlayerInfo(std::int32_t unused = 0) const override;
    int GetSearchResultCount() const override;
    RoomSearchResult GetSearchResult(int index) const override;
    RoomSearchDetail GetSearchResultDetail(int index) const override;
    bool IsGameSyncRunning() const override;
    int GetReplayUploadWait() const override;
    bool IsSessionConnected() const override;
    bool IsRoomCreatedHere() const override;
    std::uint64_t GetReplayUploadPermitTime() const override;
    std::span<const std::uint8_t> GetPeerGamePlayerData() const override;
    // The scripts' replay upload permit (OnlineMatchingSession.cpp): kept
    // apart from the monthly rank that decides the upload wait; the booking
    // of the next ranked game forgets it.
    std::int32_t GetReplayUploadPermit() const override;
    void SetReplayUploadPermit(std::int32_t permit, std::uint64_t fileTime) override;

    // ----- Room requests ---------------------------------------------------------------
    void DoCreateRoom(const RoomOption& option) override;
    void DoSearchRoom(const RoomOption& option, std::int32_t count, std::int32_t friendsOnly) override;
    void DoJoinRoom(int resultIndex) override;
    void DoJoinInvitedRoom() override;
    void DoLeaveRoom() override;
    void DoLeaveRoomQuiet() override;
    void DoAbandonOnlineGame() override;

    // ----- Members and readiness --------------------------------------------------------
    void DoSetNetLevel(int level) override;
    void DoResetGameDelay() override;
    void DoMeasureGameDelayTimout() override;
    void DoCullSlowRooms() override;
    void DoSetLocalPlayerRoomMessage(int messageNo) override;
    OnlineMemberInfo DoSetGameReadyState(bool ready) override;
    void SetInGameFlag(bool flag) override;
    void DoResetLastGameResult() override;
    void DoGameReady(bool ready) override;
    void DoResetMemberGameReadyLobbyData() override;
    void DoBattleReady() override;
    void SetMemberRematchState(int value, int memberIndex) override;
    void DoSetExpulsionPlayerId(int memberNo) override;
    void DoExpelRoomMember() override;
    void SetRankedMatchStarted() override;
    bool DoShowRoomInviteUI() override;
    void DoShowRoomNameInputUI(const std::string& defaultText) override;
    // The member record of the other player.
    OnlineMemberInfo& GetPeerMemberInfo();
    const OnlineMemberInfo& GetPeerMemberInfo() const;
    // Called by the lobby data handler when the peer declared itself ready
    // for the battle.
    void SetPeerBattleReady();

    // ----- Session and game ---------------------------------------------------------------
    void DoConnectSession() override;
    void DoDisconnectSession() override;
    void DoExchangeRoomMemberInfo() override;
    void DoSendGamePlayerData(std::span<const std::uint8_t> ownData, std::span<std::uint8_t> reply) override;
    void DoStartGameSync() override;
    // Books a finished game into the records (OnlineMatchingEndGame.cpp):
    // both sides' results come from the battle profile, the slot's result
    // code is not read.
    void DoEndGame(int gameResult) override;
    // Books the local side's result and the peer's, in eleven steps.
    void DoEndGame(const OnlineGameResults& results);
    // Builds the local game player data from the program's settings, the
    // progress record and the account's character points and sends it; the
    // peer's arrives in the layer's peer block. True when it was sent.
    bool ExchangeGamePlayerData() override;
    // Leaves the current room and asks for a new one with the adjusted
    // option; answers the scripts' request error.
    int CreateRoomFromOption(const RoomOption& option);

    // ----- Quit count, entry stake and rematches (OnlineMatchingEntryStake.cpp,
    // OnlineMatchingRematch.cpp) -----------------------------------------------------------
    // At the start of an online game: takes the entry stake and counts a
    // quit. The restore gives back a stake still held and takes the quit
    // back, once per stake and only while logged on.
    void DoSubtractEntryPoints() override;
    void DoRestoreEntryPoints() override;
    // The own rematch choice (-1 none, 0 same teams, 1 order again, 2
    // characters again) goes to the opponent; false without one.
    bool DoReq_LobbyMember_ReMatchingOffer(int choice) override;
    int GetLobbyReMatchingSelect() const override;
    int GetLobbyReMatchingOffer() const override;
    // Rebuilds both teams from the rematch data for the combined choice and
    // sets the start battle phase.
    bool DoReMatchDataSet(int rematchType) override;
    bool DoReMatchCountDown() override;
    OnlineStageId DoGetReMatch_StageId() const override;
    // Forgets the rematch data; the start battle phase becomes -1.
    void ClearRematchData();
    const OnlineRematchData& RematchDataForTesting() const { return m_RematchData; }
    bool IsEntryStakeOutstandingForTesting() const { return m_FlgEntryStakeOutstanding; }

    // ----- Peer session handshake and housekeeping (OnlineMatchingHandshake.cpp) -----------
    // Both players' readiness 0; member data "game_play" = "wait".
    void DoResetPlayerReadiness() override;
    // Sends message 24 with the rematch code; a request (0) also marks the
    // own side's record as asking.
    void DoSendRematchRequest(int code) override;
    void DoResetSendDataExchangeFlags() override;
    // Restarts the round-trip timer and forgets the first two delays.
    void DoStartGameDelayMeasure() override;
    // The client's server time as a FILETIME.
    std::uint64_t GetServerFileTime() const override;

    // ----- Shutdown (called in this order after ReleaseAudioBuffer) ------------------------
    void ReleaseAudioBuffer() override;
    void JoinWorkerThread() override;
    void LeaveLobbyOnExit() override;
    void DoStopGameSync() override;
    void DoCloseSession(std::uint64_t steamId, int flag) override;

    // ----- Watch game -----------------------------------------------------------------------
    bool IsFrameSkipAllowed() const override { return m_flgFrameSkipAllowed.load(std::memory_order_acquire); }
    bool IsWatchGameStart() const override { return m_flgWatchGameStart.load(std::memory_order_acquire); }
    bool IsWatchGameRequested() const override { return m_flgWatchGameRequested.load(std::memory_order_acquire); }
    // ----- Watch game: what the watcher received of the watched match, for its playback
    // (OnlineMatchingWatcher.cpp; the work is WatchGameWatcher's) ------------------------------
    // Appends the side's first select member that arrived to its team.
    bool DoWatchGame_TeamAppendMember(int side) override;
    int DoWatchGame_GetTeamMemberAvatarID(int side, int index) const override;
    bool IsWatchGameNotExist() const override;
    int GetWatchGameStartBattlePhase() const override;
    int GetWatchGameConfirmFrame(int round) const override;
    int GetWatchGameLastFrame(int round) const override;
    int GetWatchGameFinalRound() const override;
    int GetWatchGameState() const override;
    // True (and the stop flag set) when a select scene's playback must wait
    // for its words.
    bool DoWatchGameFrameCheck(int frame, int playSpeed) override;
    bool IsWatchGameFrameCheckStop() const override;
    bool IsWatchGamePauseOfSelectScene() const override;
    void SetWatchGamePauseOfSelectScene(bool flag) override;
    int GetWatchGamePlaySpeed() const override;
    void SetWatchGamePlaySpeed(int speed) override;
    std::uint32_t GetWatchGameInput(int side, int frame) const override;
    int GetWatchGameLiveDelay() const override;
    OnlineTeamEntry GetWatchGameTeamEntry(int side, int index) const override;
    CustomizeColor GetWatchGameCustomizeColor(int side, int character, int set) const override;
    WatchGameWatcher& WatcherForTesting() { return m_WatchWatcher; }
    // The select-scene phase the scripts set (the host's, read by the
    // watcher's playback too).
    std::int32_t GetWatchGameSelectScenePhase() const;
    // The spectator session of watch-game slot 0 to 6 (selector slot + 1);
    // the seven are built together on first use.
    TitleGgpoMatch& GetWatcherSession(int slot);

    // ----- Lobby chat: detail records, offers, lobby matches, watching, notices and the
    // quick search (OnlineMatchingLobbyChatDispatch.cpp, OnlineMatchingLobbyOffers.cpp,
    // OnlineMatchingLobbyMatchFlow.cpp) --------------------------------------------------------
    bool GetLobbyMatchInfo(OnlineLobbyMatchInfo& info) const override;
    bool GetLobbyMatchEntry(int memberIndex, OnlineLobbyMatchEntry& entry) const override;
    bool GetMatchId(int index, std::int32_t& first, std::int32_t& second) const override;
    bool SetMatchId(int index, std::int32_t first, std::int32_t second) override;
    bool DoMatchLobbyStart(int memberNoA, int memberNoB) override;
    bool DoUpdateLobbyMember(int memberIndex, const OnlineMemberInfo& data, bool update) override;
    bool DoUpdateLobbyDetailData() override;
    bool DoSelectLobbyMemberId(int memberNo) override;
    bool DoPushLobbyNotifMessageID(const std::string& messageId) override;
    std::string DoUpdateInLobbyMatchUIContents() override;
    void DoSetLobbyMatchDelayInputMode(bool flag, int value) override;
    bool IsLobbyMatchDelayInputAuto() const override;
    int GetLobbyMatchDelayInput() const override;
    bool DoReq_LobbyMember_DetailDataGet(int memberNo) override;
    int GetLobbyMemberDetailAck() const override;
    bool DoReq_LobbyMember_MatchingOffer(int memberNo) override;
    int GetLobbyMemberMatchingOfferAck() const override;
    // Reading a partner clears the answer.
    int GetLobbyNoticeMatchingOffer() const override;
    bool DoRes_LobbyNotice_MatchingOffer(int answer) override;
    void DoRes_LobbyNotice_MatchingOfferEnd() override;
    void SetMatchingOfferNotifCancel(bool flag) override;
    bool DoMatchingOffer_WatcherSend() override;
    bool IsMatchingOfferWatcherSent() const override;
    bool GetPopNoticeMatchOffer(std::string& text) override;
    bool DoReq_LobbyMember_WatchingOffer(int memberNo) override;
    int GetLobbyMemberWatchingOfferAck() const override;
    bool DoReq_WatchingEnd() override;
    bool IsLobbySendEmpty() const override;
    bool DoLobbyMatch(std::int32_t first, std::int32_t second) override;
    bool DoLobbyMatchEnd() override;
    void RequestLobbyMatchEnd() override;
    void DoLobbyClear() override;
    bool IsLobbyMatchRoomMemberLeft() const override;
    bool IsMatchPlayer_EndGame() const override;
    void SetMatchPlayer_EndGame(bool flag) override;
    int DoSimpleSearchRoom(bool ranked) override;
    int GetSimpleSearchRoomNum() const override;
    OnlineLobbyChatState& LobbyStateForTesting() { return m_LobbyState; }

    // ----- Watching a lobby match: the host's side (OnlineMatchingWatchHost.cpp) ------------------
    bool DoWatchGameSendTerm(int finalRound) override;
    void SetWatchGamePhase(int phase) override;
    void DoPushWatchGameFrames(int side, std::uint32_t inputWord) override;
    int DoPopWatchGameFrames(int side, int count) override;
    // The fourth value is the colour data index byte the battle passes on.
    bool DoPushWatchGame_SelectMember(int side, int avatarId, int color, bool colorDataIndex,
                                      bool alternativeColor) override;
    WatchGameHost& WatchHostForTesting() { return m_WatchHost; }
    OnlineWatchGameHostState& WatchHostStateForTesting() { return m_WatchHostState; }
    WatchSelectMemberTable& WatchSelectMembersForTesting() { return m_WatchSelectMembers; }

    // ----- Peer and lobby-chat messages (OnlineMatchingMessages.cpp, OnlineMatchingDispatch.cpp) --
    // Queues a peer message (its header written by OnlineMessageHeader::Init)
    // for `target`: sender, receiver and session value are filled in.
    // Nothing is queued for an empty target or a message above 7168 bytes.
    void SendPeerMessage(std::uint64_t target, std::span<std::uint8_t> message);
    // Queues message 19 (a 216-byte member record) or 20 (3400 bytes of
    // game player data) with `block` for `target`; other types queue
    // nothing.
    void SendExchangeBlock(std::uint8_t type, std::span<const std::uint8_t> block, std::uint64_t target);
    // Queues a lobby-chat message for `target` (a member or the lobby):
    // sender and receiver are filled in. Nothing for an empty target or a
    // message above 3072 bytes.
    void QueueLobbyChatMessage(std::uint64_t target, std::span<std::uint8_t> message);
    void QueueLobbyChatMessage(std::span<std::uint8_t> message, std::uint64_t target);
    // Queues a message, header as built, for the spectator that watch-game
    // thread `threadNo` (1 to 7) serves.
    void SendWatcherMessage(std::int32_t threadNo, std::span<const std::uint8_t> message);
    // A message received on watch-game slot `slot`'s spectator session.
    void OnWatcherRecvData(int slot, const std::uint8_t* data, std::int32_t length);
    bool IsDataExchanged() const override;
    bool IsGamePlayerDataExchanged() const override;
    OnlineMatchingMessageState& MessagesForTesting() { return m_Messages; }
    // The own and the opponent's rematch choices.
    std::array<std::int32_t, 2>& RematchChoicesForTesting() { return m_RematchChoices; }

    // ----- Internal operations of the layer ---------------------------------------------------
    // The Steam ID of the other player; 0 when there is none.
    std::uint64_t GetPeerSteamId() const;
    void SetLobbyDataInt(const char* key, std::int64_t value);
    // An unsigned decimal of at most 32 bits from the lobby's data; empty
    // for anything else (logged once per lobby, key and fault).
    std::optional<std::uint32_t> GetLobbyDataInt(std::uint64_t lobbyId, const char* key) const;
    // The one reader of what other members wrote as lobby and member data.
    const LobbyDataReader& GetLobbyDataReader() const { return m_LobbyData; }
    // Publishes a member data entry of the own lobby member.
    void SetLobbyMemberData(const char* key, const std::string& value);
    // The reset of a room session, ending with `code` as the last error.
    void ClearRoomSessionInternal(std::int32_t code);
    // Empties what the room's members filled and gives its memory back.
    void ReleaseRoomQueues();
    // Outside a lobby the receive list keeps only its prepared records.
    void TrimLobbyChatReceiveList();
    void ClearInGameInternal();
    // Received peer messages (the rollback session and the spectator
    // sessions hand them here).
    void OnOskMatchRecvData(const std::uint8_t* data, std::int32_t length);

    // ----- Lobby match list and detail (OnlineMatchingLobbyMatch.cpp) -------------------------
    // Owner side: records the match of members a and b and answers its slot
    // (1 to 4), -1 when none is free.
    int DecidedMatch(std::int32_t a, std::int32_t b);
    // Owner side: ends the published match (a, b).
    void CloseMatch_toHost(std::int32_t a, std::int32_t b);
    void RenumberLobbyMatches();
    // Publishes the detail, the four pairs and, as the owner of a room of
    // more than two, the slot order as member data.
    void PublishLobbyDetail();
    void SetLobbyDetailMember(int slot);
    void ReadLobbyDetailFromOwner();
    // The slot holding member number n's user; -1 when none.
    int FindMemberSlotByNumber(int memberNo) const;

    // Names of the error codes; "unknown" for every code without one.
    static const char* GetErrorName(std::int32_t code) noexcept;

    // ----- For the tests ----------------------------------------------------------------------
    void SetWatchGameRunningForTesting(bool running) { m_flgWatchGameStart.store(running, std::memory_order_release); }
    void SetFrameSkipAllowedForTesting(bool allowed) { m_flgFrameSkipAllowed.store(allowed, std::memory_order_release); }
    // Names of the shutdown operations called since the last clear, oldest
    // first.
    std::vector<std::string> GetCallLogForTesting() const;
    void ClearCallLogForTesting();
    // While tracing, the frame step's steps and the operations that later
    // work fills are traced by name; TakeTrace answers them, oldest first,
    // and starts a new trace.
    void SetTracingForTesting(bool tracing);
    std::vector<std::string> TakeTraceForTesting();
    Procedure GetProcedureForTesting() const { return m_Procedure; }
    void SetProcedureForTesting(Procedure procedure) { m_Procedure = procedure; }
    WatchGameReplayList& WatchGameReplaysForTesting() { return m_WatchGameReplays; }
    bool IsRoomTeardownPendingForTesting() const { return m_FlgRoomTeardownPending; }
    void RequestSessionCloseTeardownForTesting() { m_FlgSessionCloseTeardownPending = true; }
    void SetReplayUploadWaitForTesting(std::int32_t state) { m_ReplayUploadWait = state; }
    // The layer's state, for tests that play the lobby's part.
    OnlineMatchingRoomState& RoomForTesting() { return m_Room; }
    OnlineMatchingMemberTable& MembersForTesting() { return m_Members; }
    OnlineMatchingPeerSession& PeerForTesting() { return m_Peer; }
    OnlineMatchingGameSync& GameSyncForTesting() { return m_GameSync; }
    OnlineWatchGameSlots& WatchForTesting() { return m_Watch; }
    WatchGameThreads& WatchThreadsForTesting() { return m_WatchThreads; }
    OnlineMatchingLobbyChat& LobbyChatForTesting() { return m_LobbyChat; }
    // Books finished games with these instead of the wiring's (null: the
    // program's).
    void SetBookingSourcesForTesting(OnlinePlayAccount* account, GameProgress* progress, BattleProfile* profile)
    {
        m_Account = account;
        m_Progress = progress;
        m_BattleProfile = profile;
    }
    // Score uploads: posts a ranked game's scores through this uploader
    // (null: the program's); the one used before forgets the room.
    void SetScoreUploaderForTesting(SteamScoreUploader* uploader);
    // The match seeds of the peer sessions come from `source` (null: the
    // system's entropy).
    void SetMatchSeedSourceForTesting(MatchSeedSource* source)
    {
        m_SeedSource = source != nullptr ? source : &MatchSeedSource::GetSystem();
    }
    std::int64_t GetEntryStakeForTesting() const { return m_EntryStake; }
    void SetEntryStakeForTesting(std::int64_t stake) { m_EntryStake = stake; }
    // Runs the state procedure once, as step 1 of the frame step does.
    void RunProcedureForTesting();
    // Hands the layer a lobby creation or entry result as the client's pump
    // would (results the hub cannot give).
    void DeliverLobbyCreatedForTesting(const middleware::client::LobbyCreated_t& result, bool ioFailure);
    void DeliverLobbyEnteredForTesting(const middleware::client::LobbyEnter_t& result, bool ioFailure);
    middleware::client::Client& GetClient() const { return m_Client; }

private:
    // ----- Construction and the frame step ----------------------------------------------------
    void ResetTables();
    void RegisterCallbacks();
    void StepLayerFrame();
    void RunProcedure();
    void StepLobbyTimer();
    void RecordCall(const char* operation);
    void Trace(const char* step);

    // ----- The state procedures ----------------------------------------------------------------
    // Each answers the procedure that runs from the next frame on.
    Procedure ProcIdle();
    Procedure ProcCreateRoom();
    // The lobby work of search, entry and leaving is the rooms' (until it
    // is built a request ends with busy 0 and error 1).
    Procedure ProcSearchRoom();
    Procedure ProcJoinRoom();
    Procedure ProcSessionConnect();
    Procedure ProcSessionAccept();
    Procedure ProcInRoom();
    Procedure ProcInGame();
    Procedure ProcGameEnding();
    Procedure ProcLobbyConnect();
    // ----- The lobby connection and the watcher's duties (OnlineMatchingConnect.cpp) -------------
    // The two session procedures by session state; `accepting` on the
    // hosting side.
    Procedure StepSessionProcedure(bool accepting);
    // Their socket steps while the session is down.
    void StepConnectingSocket();
    void StepAcceptingSocket();
    // Writes the session value before the socket is bound to the peer;
    // answers the peer, 0 (nothing written) while the room has none.
    std::uint64_t PrepareSessionSocket();
    void CancelOfferToAbsentMember();
    void MirrorLobbyStates();
    void StepWatcherDuties();
    WatchGameSlot* FindLocalWatchSlot();
    void StepWatcherResend(WatchGameSlot& slot);
    // Answers whether the exist check runs this frame.
    bool StepWatcherStageTimer();
    void CheckWatchedMatchExists();
    void StepSelectSceneCompletion(WatchGameSlot& slot, std::int32_t stage);
    void StepRoundCompletion(WatchGameSlot& slot);
    // The final round the watched match's host announced; 0 until then.
    std::int32_t ReadWatchGameFinalRound();
    // Asks the watched member for the watch-game data of `kind` from
    // `index` on (WatchGameWatcher); traced as
    // "SendReqWatchGameData(kind,index)".
    void SendReqWatchGameData(std::int32_t kind, std::int32_t index);
    // ----- The lobby state procedures' steps (OnlineMatchingProcedures.cpp) ---------------------
    // Answers true when the room's socket is gone (or was never there).
    bool ReleaseSessionSocket();
    void StepSessionRetry(std::int32_t membersCounted);
    void StopSession();
    void LeaveRoomWithError();
    std::int32_t GetRoomEndCode() const;
    // A new room starts without the end flags of the one before.
    void ResetRoomEndFlags();
    // The selected lobby member (the local player's partner) is in the room.
    bool IsPartnerInRoom() const;
    int CountWatchers() const;
    void SaveWatchGameReplay();
    void OnLobbyCreated(const middleware::client::LobbyCreated_t& result, bool ioFailure);
    void OnLobbyMatchList(const middleware::client::LobbyMatchList_t& result, bool ioFailure);
    void OnLobbyEntered(const middleware::client::LobbyEnter_t& result, bool ioFailure);
    void LeaveRoomNow();

    // ----- Creation and entry (OnlineMatchingEntry.cpp) ---------------------------------------
    // True when the account may be in a room: online, with its play record
    // and not under the quit restriction.
    bool IsAccountReadyForRoom() const;
    void SetUpCreatedRoom(std::uint64_t lobbyId);
    void PublishCreatedLobbyData();
    // Publishes the own ping location as member data (and as lobby data
    // when `asLobbyData`) and keeps it.
    void PublishPingLocation(bool asLobbyData);
    // The own ping location and its text as lobby and member data carry it;
    // nothing while the client has not measured one.
    struct LocalPingLocation {
        middleware::client::PingLocation m_Location;
        std::string m_Text;
    };
    std::optional<LocalPingLocation> ReadLocalPingLocation();
    // The option of an entered room; false when the chosen search result
    // has gone.
    bool ReadEnteredRoomOption(std::uint64_t lobbyId);
    // Places the members of the entered lobby; answers the local slot, -1
    // when no slot is free.
    int PlaceEnteredMembers(std::uint64_t lobbyId);
    void SetUpEnteredRoom(std::uint64_t lobbyId, int localSlot);
    // Ends a failed entry with `code`, leaving `lobbyToLeave` when valid.
    void EndEntryFailed(std::int32_t code, std::uint64_t lobbyToLeave);
    void ClearMemberSlots();
    // ----- Membership (OnlineMatchingMembership.cpp) ------------------------------------------
    // The membership's work is traced by name as well.
    void RefreshMemberPings();
    void SyncMemberOrderFromOwner();
    void AddLobbyMember(std::uint64_t steamId);
    void SetLobbyOwnerSlot(int slot);
    void SendOwnMemberRecordToLobby(const OnlineMemberInfo& record);
    // The slot of the local player; -1 when it has none.
    int GetLocalMemberSlot() const;
    // The other player of the room's match: the member the match selected
    // (in a ranked room the other player, once its session procedure ran);
    // 0 when none is set.
    std::uint64_t GetMatchPartnerId() const;
    void OnLobbyMemberLeft(std::uint64_t user);
    void OnLobbyOwnerLeft();
    void OnLobbyMemberDataUpdate(std::uint64_t member);
    // Decodes the owner's member data "attr_lobby_detail_members" and
    // "attr_lobby_detail_matches_<k>" into the match list: the detail and
    // the published pairs, and the recorded pairs too when `alsoRecorded`
    // (on the owner's own data change; a member that only asks for the
    // owner's detail keeps its recorded pairs).
    void ReadOwnerDetailData(std::uint64_t owner, bool alsoRecorded);
    void StepReadinessHandshake(std::uint64_t member);
    // The readiness handshake's agreed start (a ranked room's game begins).
    void AgreeGameStart();
    // Sets the in-game flag; a game that begins fixes the local side.
    void SetInGameLocked(bool inGame);
    // The local side by the room as it is now.
    int ComputeLocalPlayerSide() const;
    // The peer's game player data that came early goes where the exchange
    // that begins now answers.
    void TakeEarlyGamePlayerData();
    void ReadOwnerMemberTable();
    // Member data "attr_lobby_member_steamId_<k>" for every slot.
    void PublishMemberOrder();
    // The room count after an entry or a departure.
    void UpdateRoomMemberCount(std::int32_t change);
    void LogLobbyChatFault(std::uint64_t lobbyId, const char* fault, std::int32_t length);
    // Lobby-chat faults logged so far, by lobby and fault.
    std::vector<std::pair<std::uint64_t, std::string>> m_LoggedChatFaults;

    // ----- Lobby chat handlers and helpers (OnlineMatchingLobbyChatDispatch.cpp and the
    // files beside it) ---------------------------------------------------------------------------
    // Queues lobby chat `type` (its size from the message table) for member
    // `memberNo`, with the pair at 38/39 and a 32-bit value at 40 where the
    // type has one; nothing for a member without a user id.
    void SendLobbyChatToMember(std::uint8_t type, std::int32_t memberNo, LobbyMatchList::Pair pair = {},
                               std::int32_t value = 0);
    void SendLobbyChatToUser(std::uint8_t type, std::uint64_t target, LobbyMatchList::Pair pair = {},
                             std::int32_t value = 0);
    // Type 35 with `record` at 48 for `target` (a member or the lobby).
    void SendMemberRecord(const OnlineMemberInfo& record, std::uint64_t target);
    void HandleMemberDetailRequest(std::int32_t senderNo);
    void HandleMemberDetail(std::span<const std::uint8_t> message, std::uint64_t sender);
    // The checks of a watching offer and its refusal (answer -1, false).
    const char* FindWatchingOfferFault(int memberNo) const;
    bool RefuseWatchingOffer(int memberNo, const char* fault);
    void HandleMatchingOffer(std::int32_t senderNo);
    // Queues watcher `senderNo`'s notice, or renames the one it has queued.
    void PushNoticeMatchOffer(std::int32_t senderNo, const std::string& name);
    void HandleMatchingOfferAnswer(std::int32_t senderNo, std::int32_t answer);
    void HandleDecidedMatch(std::int32_t senderNo, LobbyMatchList::Pair pair);
    void HandleCloseMatch(std::int32_t senderNo, LobbyMatchList::Pair pair);
    // Types 43 to 55: the slot side of watching.
    void HandleWatchChat(std::uint8_t type, std::int32_t senderNo, std::span<const std::uint8_t> message);
    // The owner may take a decided or closed pair now.
    bool IsOwnerTakingPairs() const;
    void OnQuickSearchResult(const middleware::client::LobbyMatchList_t& result, bool ioFailure);
    // Ends all watch-game work of the local member; 0 when it did.
    std::int32_t InitWatchGameData();

    // ----- Peer message dispatch (OnlineMatchingDispatch.cpp) --------------------------------
    enum class PeerChannel { Room, Watch };
    // Checks a received message (length, tag, total size, sender against
    // `expectedSender`, receiver) and hands it to its handler.
    void DispatchPeerMessage(std::span<const std::uint8_t> message, std::uint64_t expectedSender,
                             PeerChannel channel);
    bool CheckPeerMessage(std::span<const std::uint8_t> message, std::uint64_t expectedSender, PeerChannel channel);
    // Logs a refused message once per session and reason.
    void RefusePeerMessage(int reason, std::uint8_t type, std::size_t length);
    void HandleSessionTicket(std::span<const std::uint8_t> message, std::uint64_t sender);
    void HandleSessionTicketResult();
    void HandleReadyForData();
    void HandleRoomMemberInfo(std::span<const std::uint8_t> message);
    void HandleGamePlayerData(std::span<const std::uint8_t> message);
    void HandleRematch(std::span<const std::uint8_t> message);
    void HandleGameSyncStart(std::uint64_t sender);
    void HandleSyncHistory(std::span<const std::uint8_t> message, std::uint64_t sender);
    void HandleRoundTripProbe(std::span<const std::uint8_t> message, std::uint64_t sender);
    void HandleRoundTripEcho(std::span<const std::uint8_t> message, std::uint64_t sender);
    void HandleCode(std::span<const std::uint8_t> message, std::uint64_t sender);
    void HandleRematchChoice(std::span<const std::uint8_t> message);
    void HandleWatchData(std::span<const std::uint8_t> message);
    void SendShortPeerMessage(std::uint8_t type, std::uint16_t argument, std::uint64_t target);
    void SendRoundTripProbe(std::uint64_t target, std::span<const std::uint8_t> probedFields, std::uint8_t type);
    std::int64_t RoundTripTimerMs() const;
    // Starts the round-trip timer again from now, with no reading yet: a
    // new delay measurement (a search's answer, the scripts' request).
    void RestartRoundTripTimer();

    // ----- Peer session handshake and housekeeping (OnlineMatchingHandshake.cpp; the sync
    // store and the two replies beside the handlers in OnlineMatchingDispatch.cpp) ----------
    // Sends the held exchange block once the peer's 18 arrived.
    void SendPendingMemberRecord();
    // Stores side `side`'s eight values of a received sync message (27, 28
    // or 29) while the game sync runs and its frame is above the last one
    // taken; answers whether it did.
    bool StoreSyncHistory(int side, std::span<const std::uint8_t> message);
    // The second probe (30, stage 1) to `peer` for an echoed first one.
    void SendRoundTripReply(std::uint64_t peer, std::span<const std::uint8_t> echoedFields);
    // Answers message 32 with 33 and its code.
    void SendCodeReply(std::span<const std::uint8_t> message);
    // The battle takes the seed of the peer session's message 14.
    void AgreeBattleSeed(std::uint32_t seed);
    // Session requests refused so far (each requester is logged once).
    std::vector<std::uint64_t> m_RefusedSessionRequesters;
    // The battle seed was agreed by this layer's peer session.
    bool m_FlgBattleSeedAgreed = false;

    // ----- What the messages, membership and housekeeping fill -------------------------------
    void SendQueuedData();
    void SendPeerMessage(std::uint8_t type, std::span<const std::uint8_t> payload, std::uint64_t target);
    void SendSessionReady();
    void SendLobbyChatMessage(std::uint8_t type, std::span<const std::uint8_t> payload, std::uint64_t target);
    void FlushLobbyChatSendQueue();
    void DispatchLobbyChat(OnlineLobbyChatRecord& record);
    bool StepRoomSessionTeardown();
    bool StepSessionCloseTeardown();
    void ResetPeerSessionState();
    bool IsQuitRestricted() const;

    // The handlers of the client's callbacks.
    void OnLobbyDataUpdate(const middleware::client::LobbyDataUpdate_t& update);
    void OnLobbyChatUpdate(const middleware::client::LobbyChatUpdate_t& update);
    void OnLobbyChatMsg(const middleware::client::LobbyChatMsg_t& message);
    void OnSteamNetworkingMessagesSessionRequest(const middleware::client::SessionRequest& request);
    void OnSteamNetworkingMessagesSessionFailed(const middleware::client::SessionFailed& failure);
    void OnValidateAuthTicketResponse(const middleware::client::ValidateAuthTicketResponse_t& response);

    // ----- The booking of a finished game (OnlineMatchingEndGame.cpp) -------------------------
    OnlineGameRules GetGameRules() const;
    OnlinePlayAccount& GetAccount() const;
    void BookPeerBestCharacter(const OnlineGameResult& peerResult);
    void BookRoomResults(const OnlineGameResults& results);
    void BookProgress(OnlineAccountData* account, const OnlineGameResult& local);
    // Score uploads: one ranked result to a player board, with the team as
    // details; the monthly board's rank arrives in `rank`.
    void UploadScore(int board, std::int64_t score, const OnlineGameResult& local, std::int32_t* rank = nullptr);
    SteamScoreUploader& GetScoreUploader();
    // The statistics store and the rematch data are the statistics' and the
    // lobby chat's; until they are built the calls are traced.
    void StoreAllStatistics();
    void RebuildRematchData();

    // ----- Quit count, entry stake and rematches ---------------------------------------------------
    // The account's data while it may take part in online games (signed in,
    // record loaded); null otherwise.
    OnlineAccountData* GetReadyPlayRecord() const;
    // "lastRQCheck" and the weekday's "RQCount_" statistic.
    void PublishQuitCheck(const OnlineAccountData& data, int weekday);
    void UploadStakeRankPoints(const OnlineAccountData& data);
    // Sets the opponent's choice from a received 38 (peer message or lobby
    // chat); -1 also clears the own.
    void ApplyOpponentRematchChoice(std::int32_t choice);
    BattleProfile& GetBattleProfile() const;
    void RebuildTeamsForRematch(BattleProfile& profile);
    void RebuildOrdersForRematch(BattleProfile& profile);
    // A watcher's rematch of type 1: the order the watched order select sent.
    void AppendWatchedOrders(BattleProfile& profile);
    // Queues 41 for the opponent once the game is booked.
    void SendMatchPlayerEndGame();

    // ----- Helpers ------------------------------------------------------------------------------
    std::uint64_t GetOwnSteamId() const;
    bool IsLocalOwner() const;
    OnlineMemberInfo& LocalMember();
    int FindMemberSlot(std::uint64_t steamId) const;
    bool IsLobbyMember(std::uint64_t steamId) const;
    void LogBadMemberIndex(const char* operation, int memberIndex) const;

    mutable std::mutex m_CallLogMutex;
    std::vector<std::string> m_CallLog;    // under m_CallLogMutex
    bool m_FlgTracing = false;             // under m_CallLogMutex
    std::vector<std::string> m_Trace;      // under m_CallLogMutex

    middleware::client::Client& m_Client;
    OskContext* m_Stack;
    OnlinePlayAccount* m_Account;
    GameProgress* m_Progress;
    BattleProfile* m_BattleProfile;
    // Score uploads: the wiring's uploader, and the one used, which forgets
    // the room's rank destination when the layer goes.
    SteamScoreUploader* m_ScoreUploader;
    SteamScoreUploader* m_UsedScoreUploader = nullptr;
    // Where a peer session's match seed is drawn.
    MatchSeedSource* m_SeedSource = &MatchSeedSource::GetSystem();
    LobbyDataReader m_LobbyData;

    OnlineMatchingRoomState m_Room;
    OnlineMatchingMemberTable m_Members;
    OnlineMatchingPeerSession m_Peer;
    OnlineMatchingGameSync m_GameSync;
    OnlineMatchingLobbyChat m_LobbyChat;
    OnlineMatchingMessageState m_Messages;
    OnlineWatchGameSlots m_Watch;
    WatchGameHost m_WatchHost{*this};
    WatchGameWatcher m_WatchWatcher{*this};
    WatchGameThreads m_WatchThreads{*this};
    // Watching a lobby match: the host's select scenes, and the members
    // chosen in them, which host and watcher both keep.
    OnlineWatchGameHostState m_WatchHostState;
    WatchSelectMemberTable m_WatchSelectMembers;
    // Lobby chat: the social protocol's state.
    OnlineLobbyChatState m_LobbyState;

    Procedure m_Procedure = Procedure::Idle;
    // The procedures' session and socket, and the replay store's source
    // (each the wiring's or the program's, built here).
    std::unique_ptr<OnlineRoomSession> m_OwnRoomSession;
    OnlineRoomSession* m_RoomSession = nullptr;
    std::unique_ptr<WatchGameReplaySource> m_OwnReplaySource;
    WatchGameReplaySource* m_ReplaySource = nullptr;
    WatchGameReplayList m_WatchGameReplays;
    bool m_FlgRoomTeardownPending = false;
    bool m_FlgSessionCloseTeardownPending = false;
    std::int32_t m_RematchCountdown = kRematchCountdownStart;
    std::array<std::int32_t, 2> m_RematchChoices{-1, -1};
    // The replay upload wait state (0 none, 1 waiting, 2 may upload); asking
    // for it moves it on.
    mutable std::int32_t m_ReplayUploadWait = 0;
    // The entry stake taken for the running game.
    std::int64_t m_EntryStake = 0;
    // Quit count, entry stake and rematches: a stake taken this run that
    // neither the end of its game nor a restore has settled; the rematch
    // data.
    bool m_FlgEntryStakeOutstanding = false;
    OnlineRematchData m_RematchData;

    // The two 3400-byte game player data blocks: the local one and the
    // peer's, which counts once the peer-data flag of the peer session is
    // set.
    std::vector<std::uint8_t> m_LocalGamePlayerData;
    std::vector<std::uint8_t> m_PeerGamePlayerData;

    // Timers on the online clock.
    std::int64_t m_LobbyTimerStartMs = 0;

    // Built for the platform's match work; nothing starts it.
    halde::HdThread m_WorkerThread{kWorkerStackSize};
    // The room's sound object and buffer; nothing fills them here.
    std::vector<std::uint8_t> m_SoundBuffer;

    // The spectator sessions (GetWatcherSession) and the game they hold.
    std::unique_ptr<RollbackGame> m_WatcherGame;
    std::vector<std::unique_ptr<TitleGgpoMatch>> m_WatcherSessions;

    // Byte flags written by the network thread and read by the game thread
    // and the socket poll.
    std::atomic<bool> m_flgWatchGameStart{false};
    std::atomic<bool> m_flgFrameSkipAllowed{false};
    std::atomic<bool> m_flgWatchGameRequested{false};
    mutable std::atomic<bool> m_FlgBadMemberIndexLogged{false};

    // The client's call results and callbacks (last: they go first).
    std::unique_ptr<middleware::client::ClientCallResult<middleware::client::LobbyCreated_t>> m_LobbyCreatedResult;
    std::unique_ptr<middleware::client::ClientCallResult<middleware::client::LobbyMatchList_t>> m_LobbyMatchListResult;
    std::unique_ptr<middleware::client::ClientCallResult<middleware::client::LobbyEnter_t>> m_LobbyEnterResult;
    std::unique_ptr<middleware::client::ClientCallResult<middleware::client::LobbyMatchList_t>> m_QuickSearchResult;
    std::vector<std::shared_ptr<void>> m_Callbacks;
};

} // namespace application
