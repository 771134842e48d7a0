#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/onlinebase/CustomizeColor.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/onlinebase/OnlineMemberInfo.h"
#include "app/onlinebase/OnlineTeamEntry.h"
#include "app/onlinebase/PlatformNotify.h"
#include "app/onlinebase/RoomOption.h"
#include "app/onlinebase/RoomSearchResult.h"

namespace application {

// Constants of rooms: member records, lobby member numbers and watched
// rounds.
struct OnlineRoomConstants {
    static constexpr int kMemberSlotCount = 9;
    static constexpr int kWatchGameRoundCount = 5;
    static constexpr int kMessageChatIdCount = 2;
};

// Constants of the play record; none are read on this platform yet.
struct OnlineRecordConstants {};

// What a lobby match tells of the local member: its member number, the
// room owner's member number and the room's member limit.
struct OnlineLobbyMatchInfo {
    std::int32_t m_LocalMemberNo = 0;
    std::int32_t m_OwnerMemberNo = 0;
    std::int32_t m_MemberLimit = 0;
};

// One 16-byte entry of the lobby match table.
struct OnlineLobbyMatchEntry {
    std::array<std::uint8_t, 16> m_Bytes{};
};

// The stage id of a rematch: four characters, not NUL-terminated.
using OnlineStageId = std::array<char, 4>;

// The online match layer: the one interface through which the frame loop,
// start-up, shutdown, the battle, the replays, the menus and the scripts use
// online play. The virtual operations keep a fixed order (the layer's
// slots); each has a body here that answers as a platform without the
// operation (do nothing, false, true, 0 or -1), and the program's layer
// replaces those online play needs. Queries are answered on the game thread;
// the battle takes IsSyncWaitFrame, IsRollingBack, GetSyncFrameCount and
// GetSyncConfirmedFrame as inputs of its simulation, so they come from here
// and from nowhere else.
class OnlineMatching : public PlatformNotify::Listener, public OnlineRoomConstants, public OnlineRecordConstants {
public:
    static constexpr int kTextMemberCount = 3;

    OnlineMatching() = default;
    OnlineMatching(const OnlineMatching&) = delete;
    OnlineMatching& operator=(const OnlineMatching&) = delete;

    ~OnlineMatching() override = default;
    // A notification of the platform; this platform sends none.
    void OnPlatformNotify(int /*code*/) override {}
    virtual int GetLocalPlayerSide() const { return 0; }
    virtual int GetLocalMemberIndex() const { return 0; }
    virtual void DoSetExpulsionPlayerId(int /*memberNo*/) {}
    virtual void DoCloseSession(std::uint64_t /*steamId*/, int /*flag*/) {}
    virtual bool IsInviteOnly() const { return false; }
    // This platform has no voice chat.
    virtual bool IsRoomMemberVoiceEnabled(int /*memberIndex*/) const { return false; }
    virtual bool AreRoomsReady() const { return true; }
    virtual void DoResetLastGameResult() {}
    virtual void DoResetPlayerReadiness() {}
    virtual void DoSetNetLevel(int /*level*/) {}
    virtual void DoResetGameDelay() {}
    virtual void DoCullSlowRooms() {}
    virtual void DoMeasureGameDelayTimout() {}
    virtual void DoAbandonOnlineGame() {}
    virtual void DoResetMemberGameReadyLobbyData() {}
    virtual void DoSubtractEntryPoints() {}
    virtual void DoRestoreEntryPoints() {}
    // Sets the local readiness; answers the local member's record.
    virtual OnlineMemberInfo DoSetGameReadyState(bool /*ready*/) { return {}; }
    virtual void SetInGameFlag(bool /*flag*/) {}
    virtual void SetMemberRematchState(int /*value*/, int /*memberIndex*/) {}
    virtual bool IsGameInProgress() const { return IsInGame(); }
    virtual void SetSearchResultPingProbe(std::uint64_t /*lobbyId*/, int /*resultIndex*/, std::int64_t /*delay*/) {}
    virtual const char* GetImplLastErrorName() const { return ""; }
    virtual bool IsRoomCreatedHere() const { return false; }
    virtual std::uint64_t GetLobbyId() const { return 0; }
    // Shutdown operations, called in this order after ReleaseAudioBuffer:
    // JoinWorkerThread, LeaveLobbyOnExit, DoStopGameSync, DoCloseSession.
    virtual void JoinWorkerThread() {}
    virtual void LeaveLobbyOnExit() {}
    virtual void DoStopGameSync() {}
    // Called once by the main thread after the window has closed.
    virtual void ReleaseAudioBuffer() {}
    virtual void DoDeactivateVoiceChat() {}
    virtual void DoActivateVoiceChat() {}
    virtual void DoSendRematchRequest(int /*code*/) {}
    virtual void DoResetSendDataExchangeFlags() {}
    virtual void DoStartGameDelayMeasure() {}
    // An asynchronous lobby request is under way.
    virtual bool IsBusy() const { return false; }
    virtual int GetLastError() const { return 0; }
    virtual int GetSearchResultCount() const { return 0; }
    // Occupied member records of the current room, 0 to 9.
    virtual int GetRoomMemberCount() const { return 0; }
    // Members of a platform party; this platform has none.
    virtual int GetActivePartyMemberCount() const { return 0; }
    // The local player owns the current room.
    virtual bool IsHost() const { return false; }
    // The room's game has started.
    virtual bool IsInGame() const { return false; }
    virtual bool IsGamePlayerDataExchanged() const { return false; }
    // The room's game is synchronised and the rollback synchroniser runs.
    virtual bool IsGameSyncRunning() const { return false; }
    // The synchroniser waits for the peer this frame.
    virtual bool IsSyncWaitFrame() const { return false; }
    // The synchroniser is re-simulating frames.
    virtual bool IsRollingBack() const { return false; }
    // The frame the synchroniser simulates.
    virtual std::int32_t GetSyncFrameCount() const { return 0; }
    // The last frame both peers confirmed; -1 when there is none.
    virtual std::int32_t GetSyncConfirmedFrame() const { return -1; }
    virtual void PauseVoiceChat() {}
    virtual void RestartVoiceChat() {}
    virtual bool IsMatchNotCancellable() const { return false; }
    virtual bool IsPingFailed() const { return false; }
    virtual bool IsReceivedRoomMemberInfo() const { return true; }
    // The room's matching type is 0: a ranked match room, whose two
    // fighters are members 1 and 2.
    virtual bool IsRankMatchRoom() const { return false; }
    virtual bool IsLobbyTwoPeople() const { return false; }
    // Spectating an online game has started; only then does the frame loop
    // run catch-up passes.
    virtual bool IsWatchGameStart() const { return false; }
    // A watched game is being asked for: the socket layer then keeps its
    // expected sequence when a connection reply arrives.
    virtual bool IsWatchGameRequested() const { return false; }
    virtual bool GetLobbyMatchInfo(OnlineLobbyMatchInfo& /*info*/) const { return false; }
    virtual bool GetLobbyMatchEntry(int /*memberIndex*/, OnlineLobbyMatchEntry& /*entry*/) const { return false; }
    // The pair of member numbers (counted from 1) of a lobby match: index 0
    // to 3 the match list's entries, 4 the match this program plays or
    // watches; false, the pair unchanged, for another index. Without a
    // lobby match: 0 and 0.
    virtual bool GetMatchId(int index, std::int32_t& first, std::int32_t& second) const;
    virtual bool DoMatchLobbyStart(int /*memberNoA*/, int /*memberNoB*/) { return false; }
    virtual bool SetMatchId(int /*index*/, std::int32_t /*first*/, std::int32_t /*second*/) { return false; }
    // Copies the local player's own member record.
    virtual bool GetOwnMemberInfo(OnlineMemberInfo& info) const;
    virtual bool DoUpdateLobbyMember(int /*memberIndex*/, const OnlineMemberInfo& /*data*/, bool /*update*/)
    {
        return false;
    }
    virtual bool DoUpdateLobbyDetailData() { return false; }
    virtual bool ReservedA(std::int32_t /*value*/) { return true; }
    virtual bool DoSelectLobbyMemberId(int /*memberNo*/) { return false; }
    virtual bool DoPushLobbyNotifMessageID(const std::string& /*messageId*/) { return false; }
    // The message id of the lobby notice to show now; empty when none.
    virtual std::string DoUpdateInLobbyMatchUIContents() { return {}; }
    virtual void DoSetLobbyMatchDelayInputMode(bool /*flag*/, int /*value*/) {}
    virtual bool IsLobbyMatchDelayInputAuto() const { return false; }
    virtual int GetLobbyMatchDelayInput() const { return 0; }
    virtual bool DoReq_LobbyMember_DetailDataGet(int /*memberNo*/) { return false; }
    virtual int GetLobbyMemberDetailAck() const { return 0; }
    virtual bool DoReq_LobbyMember_MatchingOffer(int /*memberNo*/) { return false; }
    virtual int GetLobbyMemberMatchingOfferAck() const { return 0; }
    // Member number of a received matching offer; -1 when none.
    virtual int GetLobbyNoticeMatchingOffer() const { return -1; }
    virtual bool DoRes_LobbyNotice_MatchingOffer(int /*answer*/) { return false; }
    virtual void DoRes_LobbyNotice_MatchingOfferEnd() {}
    virtual bool DoReq_LobbyMember_ReMatchingOffer(int /*choice*/) { return false; }
    virtual int GetLobbyReMatchingSelect() const { return 0; }
    virtual int GetLobbyReMatchingOffer() const { return 0; }
    virtual void SetMatchingOfferNotifCancel(bool /*flag*/) {}
    virtual bool DoMatchingOffer_WatcherSend() { return false; }
    virtual bool IsMatchingOfferWatcherSent() const { return false; }
    virtual bool GetPopNoticeMatchOffer(std::string& /*text*/) { return false; }
    virtual bool DoReq_LobbyMember_WatchingOffer(int /*memberNo*/) { return false; }
    virtual int GetLobbyMemberWatchingOfferAck() const { return 0; }
    virtual bool DoReq_WatchingEnd() { return false; }
    virtual bool ReservedB(std::int32_t /*first*/, std::int32_t /*second*/) { return false; }
    virtual bool IsLobbySendEmpty() const { return false; }
    virtual bool DoLobbyMatch(std::int32_t /*first*/, std::int32_t /*second*/) { return false; }
    virtual bool DoLobbyMatchEnd() { return false; }
    // Asks for DoLobbyMatchEnd once the layer is no longer busy.
    virtual void RequestLobbyMatchEnd() {}
    virtual void DoLobbyClear() {}
    virtual bool IsLobbyMatchRoomMemberLeft() const { return false; }
    virtual bool IsMatchPlayer_EndGame() const { return false; }
    virtual void SetMatchPlayer_EndGame(bool /*flag*/) {}
    virtual bool IsWatchGameNotExist() const { return false; }
    // -1 none, 0 battle, 1 order select, 2 character select.
    virtual int GetWatchGameStartBattlePhase() const { return -1; }
    // Frames of a round (0 to 4) received from the watched game; 0 outside.
    virtual int GetWatchGameConfirmFrame(int /*round*/) const { return 0; }
    // The watched round's final frame count, 0 until it arrived or outside.
    virtual int GetWatchGameLastFrame(int /*round*/) const { return 0; }
    // The watched match's round count, 0 until it is known.
    virtual int GetWatchGameFinalRound() const { return 0; }
    virtual bool DoWatchGameSendTerm(int /*finalRound*/) { return false; }
    virtual void SetWatchGamePhase(int /*phase*/) {}
    // Pushes one select-scene input word of a side for the watchers.
    virtual void DoPushWatchGameFrames(int /*side*/, std::uint32_t /*inputWord*/) {}
    // Drops words from the front of a side's watcher input queue.
    virtual int DoPopWatchGameFrames(int /*side*/, int /*count*/) { return 0; }
    virtual bool DoPushWatchGame_SelectMember(int /*side*/, int /*avatarId*/, int /*color*/, bool /*colorUndecided*/,
                                              bool /*alternativeColor*/)
    {
        return false;
    }
    // -1 for an empty record, 0 for a side other than 0 and 1 or an index
    // above 2.
    virtual int DoWatchGame_GetTeamMemberAvatarID(int /*side*/, int /*index*/) const { return -1; }
    // Appends the side's first pending member to the watched team; false
    // when none is pending.
    virtual bool DoWatchGame_TeamAppendMember(int /*side*/) { return false; }
    virtual bool DoWatchGameFrameCheck(int /*frame*/, int /*playSpeed*/) { return false; }
    // Without a slot: the last frame check stopped the select scene's
    // playback; its input readers then read nothing.
    virtual bool IsWatchGameFrameCheckStop() const { return false; }
    virtual bool IsWatchGamePauseOfSelectScene() const { return false; }
    virtual void SetWatchGamePauseOfSelectScene(bool /*flag*/) {}
    virtual int GetWatchGamePlaySpeed() const { return 1; }
    virtual void SetWatchGamePlaySpeed(int /*speed*/) {}
    virtual std::uint32_t GetWatchGameInput(int /*side*/, int /*frame*/) const { return 0; }
    virtual int GetWatchGameLiveDelay() const { return 0; }
    // {-1, 0, false} for a side above 1 or an index above 2.
    virtual OnlineTeamEntry GetWatchGameTeamEntry(int /*side*/, int /*index*/) const { return {}; }
    // The custom colour set (0 to 4) of a character that side `side` of a
    // watched match shows, as the peers sent it; an empty set for a side
    // above 1, outside those ranges, and when nothing was received.
    virtual CustomizeColor GetWatchGameCustomizeColor(int /*side*/, int /*character*/, int /*set*/) const
    {
        return {};
    }
    virtual bool DoReMatchDataSet(int /*rematchType*/) { return false; }
    virtual bool DoReMatchCountDown() { return false; }
    virtual OnlineStageId DoGetReMatch_StageId() const { return {}; }
    virtual void DoCreateRoom(const RoomOption& /*option*/) {}
    virtual void DoSearchRoom(const RoomOption& /*option*/, std::int32_t /*first*/, std::int32_t /*second*/) {}
    // Cancels a running room operation by leaving the room; true also when
    // nothing ran.
    virtual bool DoCancelAsyncProcess();
    virtual bool IsCancellableAsyncProcess() const { return true; }
    virtual int DoSimpleSearchRoom(bool /*flag*/) { return 0; }
    virtual int GetSimpleSearchRoomNum() const { return 0; }
    virtual bool ReservedC() { return true; }
    virtual void DoJoinRoom(int /*resultIndex*/) {}
    virtual void DoJoinInvitedRoom() {}
    virtual void DoSetLocalPlayerRoomMessage(int /*messageNo*/) {}
    // The layer's own record of the local player, kept outside any room.
    virtual OnlineMemberInfo GetOwnPlayerInfo(std::int32_t /*unused*/ = 0) const { return m_OwnPlayerInfo; }
    // The member record of room slot 0 to 8 (slot 0 is the host); the empty
    // record for another slot and outside a room.
    virtual OnlineMemberInfo GetMemberInfo(int /*memberIndex*/) const { return {}; }
    virtual void DoShowRoomNameInputUI(const std::string& /*defaultText*/) {}
    virtual void ShowPlatformTextInput() {}
    // This platform has no text input dialog: the text is emptied.
    virtual bool GetRoomNameInputResult(std::string& text) const;
    virtual bool DoShowRoomInviteUI() { return false; }
    virtual void DoCloseRoomInviteUI() {}
    virtual bool ReservedD() { return false; }
    virtual bool DoShowLivePartyInviteUI() { return false; }
    virtual bool DoSearchCommunitySession() { return false; }
    virtual bool DoShowInvitationListUI() { return false; }
    virtual bool ReservedE() { return false; }
    virtual void DoGameReady(bool /*ready*/) {}
    virtual void DoExpelRoomMember() {}
    virtual void SetRankedMatchStarted() {}
    virtual bool ReservedF() { return false; }
    virtual bool ReservedG() { return false; }
    virtual void DoSendGamePlayerData(std::span<const std::uint8_t> /*ownData*/, std::span<std::uint8_t> /*reply*/) {}
    virtual void DoBattleReady() {}
    virtual void DoStartGameSync() {}
    virtual void StopGameSync() { DoStopGameSync(); }
    virtual void DoEndGame(int /*gameResult*/) {}
    virtual int GetReplayUploadWait() const { return 0; }
    virtual std::uint64_t GetServerFileTime() const { return 0; }
    virtual void DoLeaveRoomQuiet() {}
    // Search result index; the default record for an index without a
    // result.
    virtual RoomSearchResult GetSearchResult(int /*index*/) const { return {}; }
    // The detail of search result index; the empty detail for an index
    // without a result.
    virtual RoomSearchDetail GetSearchResultDetail(int /*index*/) const { return {}; }
    virtual void DoShowGamerCardUIForSearchResult(int /*index*/) {}
    virtual void ReservedH() {}
    // The current room's option record; the default record outside a room.
    virtual RoomOption GetRoomOption() const { return {}; }
    virtual void DoLeaveRoom() {}
    virtual bool DeferredResetInternal() { return false; }
    virtual void DoConnectSession() {}
    virtual bool IsSessionConnected() const { return false; }
    virtual void DoDisconnectSession() {}
    virtual void DoExchangeRoomMemberInfo() {}
    virtual bool IsDataExchanged() const { return false; }
    virtual int ReservedI() { return 0; }
    virtual void ReservedJ(std::int32_t /*value*/) {}

    // Without a slot. True when the layer lets frames be skipped even though
    // the owner settings ask for a fixed frame rate.
    virtual bool IsFrameSkipAllowed() const { return false; }
    // 0 until watch-game data was first set up, 1 while it is set up, -1
    // after it was torn down.
    virtual int GetWatchGameState() const { return 0; }
    // The FILETIME that the scripts stored as permission to upload the last
    // match's replay ("MatchSetReplayUploadPermit"); 0 when none was stored.
    virtual std::uint64_t GetReplayUploadPermitTime() const { return 0; }
    // The game player data the peer sent for the room's game (3400 bytes);
    // empty while none was received.
    virtual std::span<const std::uint8_t> GetPeerGamePlayerData() const { return {}; }

    // ----- The scripts' room and game steps (the Online library) -----------------------
    // In a room whose game player data is not exchanged yet: builds the
    // local data and sends it; true when it was sent.
    virtual bool ExchangeGamePlayerData() { return false; }
    // The scripts' answer to the question whether the last match's replay
    // may be uploaded: 0 none given, 1 allowed, 2 refused; stored with the
    // server's file time (GetReplayUploadPermitTime).
    virtual std::int32_t GetReplayUploadPermit() const { return 0; }
    virtual void SetReplayUploadPermit(std::int32_t /*permit*/, std::uint64_t /*fileTime*/) {}

    // The peer's custom colour set (0 to 4) of a character (0 to 37) from
    // its game player data, values above 30 lowered to 30 as the battle
    // draws them; an empty set outside those ranges and without the data.
    CustomizeColor GetPeerCustomizeColor(int character, int set) const;
    // The peer's registered team from its game player data; empty entries
    // without the data.
    OnlineTeamEntries GetPeerTeamEntries() const;

    // The member record at the local index in a room, else the own player
    // record.
    OnlineMemberInfo GetLocalMemberInfo() const;
    // The message chat id shown for side 0 or 1 of a lobby match; other
    // sides are ignored.
    void SetMessageChatID(int side, int id);
    void ClearMessageChatIDs();
    std::uint8_t GetMessageChatID(int side) const;
    // Records the game's result when a room's game is in play.
    void EndGame(int gameResult);
    // In a room: the local battle-ready flag for the local side, the peer's
    // for the other; false outside a room.
    bool IsSideBattleReady(int side) const;
    // The local battle-ready flag: set by the scripts' battle readiness,
    // cleared when a game is booked.
    bool IsLocalBattleReady() const { return m_FlgLocalBattleReady; }
    void SetLocalBattleReady() { m_FlgLocalBattleReady = true; }
    // What the scripts' last room request came to: 0 handed to the layer, 1
    // refused (busy, in a room, bad index), 8 no invitation to join. The
    // scripts replace a 0 by the layer's own error once it is idle.
    std::int32_t GetRequestError() const { return m_RequestError; }
    void SetRequestError(std::int32_t code) { m_RequestError = code; }

    // Whether the live-party invite, community search and invitation list
    // dialogs are shown: the scripts' dialog functions set them, and the
    // platform's notice that its dialogs closed clears them.
    struct DialogFlags {
        bool m_FlgLivePartyInviteShown = false;
        bool m_FlgCommunitySearchShown = false;
        bool m_FlgInvitationListShown = false;
    };
    DialogFlags& GetDialogFlags() { return m_DialogFlags; }
    const DialogFlags& GetDialogFlags() const { return m_DialogFlags; }

protected:
    // The record of the local player outside any room.
    OnlineMemberInfo m_OwnPlayerInfo;
    // Texts of the platform's own dialogs; none are shown on this platform.
    std::array<std::string, kTextMemberCount> m_Texts;
    std::array<std::uint8_t, kMessageChatIdCount> m_MessageChatIds{};
    // Battle-ready flags of the local player and of the peer.
    bool m_FlgLocalBattleReady = false;
    bool m_FlgPeerBattleReady = false;
    std::int32_t m_RequestError = 0;
    DialogFlags m_DialogFlags;
};

// The match layer the game asks: the one a test has put in its place, else
// the one start-up installed (the program's), else an offline layer that is
// in no room.
OnlineMatching& GetOnlineMatching();

// Installs the program's match layer (start-up; null removes it).
void InstallOnlineMatching(OnlineMatching* matching);

// Puts another match layer in place of the program's while it lives (tests);
// the one before it comes back afterwards. Game thread only.
class ScopedOnlineMatching {
public:
    explicit ScopedOnlineMatching(OnlineMatching& matching);
    ~ScopedOnlineMatching();
    ScopedOnlineMatching(const ScopedOnlineMatching&) = delete;
    ScopedOnlineMatching& operator=(const ScopedOnlineMatching&) = delete;

private:
    OnlineMatching* m_Previous;
};

// True while this program sits in an online room: the room has members and
// it is not a matching-type-0 room with a request still under way. With
// IsInGame it means an online game in play.
bool IsInOnlineRoom(const OnlineMatching& matching);
bool IsInOnlineRoom();

// The option record that room index stands for: the default record while a
// request is under way; in a room, the current room's record for index 0
// and the default for any other; outside a room, search result index when
// there is one (a negative index never is), else the default record.
RoomOption FindRoomOption(const OnlineMatching& matching, int index);

// The record of room member slot (0 is the host) while in a room, the local
// player's record (GetLocalMemberInfo) for a slot outside 0 to 8; outside a
// room the local player's own record (GetOwnPlayerInfo), whatever the slot.
OnlineMemberInfo FindMemberInfo(const OnlineMatching& matching, int slot);

// True in a frame that the rollback synchroniser spends waiting for the
// peer's input (in a room, with the game sync running): battle routines that
// count frames leave such a frame out.
bool IsOnlineSyncWaitFrame(const OnlineMatching& matching);
bool IsOnlineSyncWaitFrame();

// True while a room's online game is in play but its game sync does not run
// yet: the battle already stands on both machines, each since a frame of its
// own, and it stands still (fighters, camera, ageing ticks) until the sync's
// first frame, so that both begin the synchronised game alike.
bool IsOnlineGameAwaitingSync(const OnlineMatching& matching);
bool IsOnlineGameAwaitingSync();

// True while the rollback synchroniser re-simulates frames, under the same
// conditions (in a room, with the game sync running): the replay's key
// recording then takes only the frames inside its window.
bool IsOnlineRollingBack(const OnlineMatching& matching);
bool IsOnlineRollingBack();

} // namespace application
