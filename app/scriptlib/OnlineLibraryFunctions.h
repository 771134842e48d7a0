/*
 * Declares the native functions behind the scripts' Online table, grouped by the source file that
 * defines them. They share one signature, a LuaStack reference in and an int out, so that one kind
 * of table entry can hold them. The int is the number of values the function left on top of the
 * Lua stack, and Lua hands exactly that many to the script. A function that pushes a value without
 * counting it would lose it, and one that counts too many would hand over whatever lies below.
 */
#pragma once

namespace application {

// A forward declaration is enough because the functions take the stack by reference; a source file
// that uses the stack needs the full class.
class LuaStack;

// The native functions of the scripts' `Online` table, by concern. Each
// reads its arguments from the calling script's stack and answers its
// results' count.
namespace online_library_detail {

// Device and account, and the names with a fixed result (OnlineLibraryDevice.cpp).
int DeviceUp(LuaStack& stack);
// Gives the script no result, like DeviceUp; the state that follows is read with DeviceStatus.
int DeviceDown(LuaStack& stack);
// One text: "idle", "up_pending", "ok", "down_pending", or "error" for a code outside those four.
// Scripts see the text and not the code, so changing a name changes what their comparisons find.
int DeviceStatus(LuaStack& stack);
// One text. "unknown" stands both for no error and for a code without a name, so the text alone
// can't tell these apart.
int DeviceLastError(LuaStack& stack);
// Takes no argument from the script: the user is the primary one of the coin indicator. There is
// no result.
int AccountPlayableConfirm(LuaStack& stack);
// Uses the same primary user as AccountPlayableConfirm but makes a different request of the
// device. There is no result; AccountStatus and AccountLastError read the account afterwards.
int AccountConfirm(LuaStack& stack);
// True from the first call on, even before AccountConfirm, so a script that waits for it goes
// straight on. It tells nothing about the account itself.
int IsFinishAccountConfirm(LuaStack& stack);
// One text: "idle", "login" or "online". A code outside the table reads "idle" here, where
// DeviceStatus would answer "error".
int AccountStatus(LuaStack& stack);
// One flag, asked of the device at each call and not remembered between calls.
int AccountIsPlayable(LuaStack& stack);
// One text, "none" when the code has no name. Unlike DeviceLastError, the answer for no error is
// "none" and not "unknown".
int AccountLastError(LuaStack& stack);
int IsGamerCardUIShown(LuaStack& stack);
// The number 10 on every call: an upper limit, not a count of rooms found.
int GetSimpleSearchRoomMaxNum(LuaStack& stack);
// Does nothing and returns no value.
int MatchAgreementRes(LuaStack& stack);
// Measures nothing: it hands back the last argument, or a true value when called without
// arguments.
int MatchMeasureGameDelayFromLobby(LuaStack& stack);
int DEFINED_USE_LOBBY(LuaStack& stack);
int IsUSE_REMATCH(LuaStack& stack);
// True whatever state the device is in; DeviceStatus is the function that asks it.
int IsLiveConnected(LuaStack& stack);
// Returns no value, where PS3IsInvitationPending returns an explicit false. Both test false in a
// script, but only the second equals false in a comparison.
int PS3CheckInvitationBoot(LuaStack& stack);
int PS3IsInvitationPending(LuaStack& stack);
// First step of a three-call sequence that does no work: this call returns nothing,
// IsFinishCheckParentalControl without arguments is true at once, and ResultCheckParentalControl
// then gives false. A script that waits for the end therefore leaves its loop at the first poll.
int CheckParentalControl(LuaStack& stack);
int IsFinishCheckParentalControl(LuaStack& stack);
int ResultCheckParentalControl(LuaStack& stack);
// False without asking the device or the account, as is IsNetworkRestriction.
int IsChatRestriction(LuaStack& stack);
int IsNetworkRestriction(LuaStack& stack);
// Neither this nor ServerReachabilityCheckEnd does anything, so the two need not be paired.
int ServerReachabilityCheckStart(LuaStack& stack);
int ServerReachabilityCheckEnd(LuaStack& stack);
// Its arguments are not read, so a range passed by the script is stored nowhere.
int SetSearchRoom_RankPointRange(LuaStack& stack);

// Rooms (OnlineLibraryMatch.cpp); readiness, the game synchronisation and the
// end of a game (OnlineLibraryMatchGame.cpp).
int MatchIsBusy(LuaStack& stack);
int MatchNewRoomOptionTable(LuaStack& stack);
int MatchShowRoomNameInputUI(LuaStack& stack);
int MatchIsRoomNameInputUIShown(LuaStack& stack);
int MatchCreateRoom(LuaStack& stack);
int MatchSearchRoom(LuaStack& stack);
int MatchCancelAsyncProcess(LuaStack& stack);
int MatchIsCancellableAsyncProcess(LuaStack& stack);
int SimpleSearchRoom(LuaStack& stack);
int SimpleSearchRoom_Preparation(LuaStack& stack);
int GetSimpleSearchRoomNum(LuaStack& stack);
int SetSimpleSearchRoomNum_Both(LuaStack& stack);
int GetSimpleSearchRoomNum_Both(LuaStack& stack);
int IsSimpleSearchRoomNum_Both(LuaStack& stack);
int MatchShowGamerCardUIForSearchResult(LuaStack& stack);
int MatchRoomCount(LuaStack& stack);
int MatchLastError(LuaStack& stack);
int MatchImplLastError(LuaStack& stack);
int MatchJoinRoom(LuaStack& stack);
int MatchIsInviteAccepted(LuaStack& stack);
int MatchIdleAccountInviteAccepted(LuaStack& stack);
int MatchAnyAccountInviteAccepted(LuaStack& stack);
int MatchJoinInvitedRoom(LuaStack& stack);
int MatchLeaveRoom(LuaStack& stack);
int MatchIsInRoom(LuaStack& stack);
int MatchRoomFeature(LuaStack& stack);
int MatchRoomSearchResultDetail(LuaStack& stack);
int MatchRoomMemberCount(LuaStack& stack);
int MatchShowRoomInviteUI(LuaStack& stack);
int MatchCloseRoomInviteUI(LuaStack& stack);
int MatchIsRoomInviteUIShown(LuaStack& stack);
int MatchGameReady(LuaStack& stack);
int MatchIsGameReady(LuaStack& stack);
int MatchIsInGame(LuaStack& stack);
int MatchSetLocalPlayerRoomMessage(LuaStack& stack);
int MatchExchangeGamePlayerData(LuaStack& stack);
int MatchIsGamePlayerDataExchanged(LuaStack& stack);
int MatchBattleReady(LuaStack& stack);
int MatchLocalBattleReady(LuaStack& stack);
int MatchStartGameSync(LuaStack& stack);
int MatchIsGameSync(LuaStack& stack);
int MatchStopGameSync(LuaStack& stack);
int MatchIsGameSyncWaitFrame(LuaStack& stack);
int MatchIsRollingback(LuaStack& stack);
int MatchEndGame(LuaStack& stack);
int MatchIsWaitUploadReplay(LuaStack& stack);
int MatchSetReplayUploadPermit(LuaStack& stack);

// Session, room and match state, watching offers and rematch, other platforms' names (OnlineLibrarySession.cpp).
int MatchResetPlayerReadiness(LuaStack& stack);
int SubtractEntryPoints(LuaStack& stack);
int RestoreEntryPoints(LuaStack& stack);
int MatchConnectSession(LuaStack& stack);
int MatchIsSessionConnected(LuaStack& stack);
int MatchDisconnectSession(LuaStack& stack);
int MatchExchangeRoomMemberInfo(LuaStack& stack);
int MatchIsDataExchanged(LuaStack& stack);
int MatchReset(LuaStack& stack);
int MatchIsHost(LuaStack& stack);
int MatchRoomMemberExpulsion(LuaStack& stack);
int MatchRoomMemberPlayerName(LuaStack& stack);
int MatchRoomMemberIsVoiceEnabled(LuaStack& stack);
int MatchActiveXPartyMemberCount(LuaStack& stack);
int MatchResetLastGameResult(LuaStack& stack);
int MatchResetGameDelay(LuaStack& stack);
int MatchCullSlowRooms(LuaStack& stack);
int MatchRankedMatchStarted(LuaStack& stack);
int InvitationLiveParty(LuaStack& stack);
int IsInvitationLivePartyUIShwon(LuaStack& stack);
int ShowPS3InvitationListUI(LuaStack& stack);
int IsPS3InvitationListUIShown(LuaStack& stack);
int PS4MatchIsNotCancel(LuaStack& stack);
int PS4VoiceChatPause(LuaStack& stack);
int PS4VoiceChatReStart(LuaStack& stack);
int PS4MatchPingFailed(LuaStack& stack);
int IsReceivedRoomMemberInfo(LuaStack& stack);
int IsRankMatchRoom(LuaStack& stack);
int IsMatchPlayer_EndGame(LuaStack& stack);
int SetMatchPlayer_EndGame(LuaStack& stack);
int ConvOnline_Lobby_ReMatchTypeForString(LuaStack& stack);
int ReqOnline_LobbyMember_WatchingOffer(LuaStack& stack);
int AckOnline_LobbyMember_WatchingOffer(LuaStack& stack);
int ReqOnline_WatchingEnd(LuaStack& stack);
int DeferredResetInternal(LuaStack& stack);
int SerchCommunitySession(LuaStack& stack);
int IsSerchCommunitySessionUIShown(LuaStack& stack);
int ResetMemberGameReadyLobbyData(LuaStack& stack);
int MatchIsInviteOnly(LuaStack& stack);
int DeactivateVoiceChat(LuaStack& stack);
int ActivateVoiceChat(LuaStack& stack);
int ResetSendDataExchangeFlags(LuaStack& stack);
int MatchRoomsAreReady(LuaStack& stack);
int MatchMeasureGameDelayTimout(LuaStack& stack);
int AbandonOnlineGame(LuaStack& stack);
int RequestRematchSend(LuaStack& stack);
int RequestRematchAccepted(LuaStack& stack);
int RequestRematchDeclined(LuaStack& stack);
int RequestRematchSendAccept(LuaStack& stack);
int RequestRematchSendDecline(LuaStack& stack);
int RequestRematchHasReply(LuaStack& stack);
int RequestRematchRequestReceived(LuaStack& stack);
int RequestRematchAcceptReceived(LuaStack& stack);
int RequestRematchBackInLobby(LuaStack& stack);
int RequestSendRematchAcceptConfirmationReceived(LuaStack& stack);

// Ranking (OnlineLibraryRanking.cpp).
int GetRankingPlayerName(LuaStack& stack);
int RankingStatus(LuaStack& stack);
int RankingIsBusy(LuaStack& stack);
int RankingReleaseView(LuaStack& stack);
int RankingSelectViewTable(LuaStack& stack);
int RankingScrollSize(LuaStack& stack);
int RankingToggleFriendFilter(LuaStack& stack);
int RankingIsFriendFilter(LuaStack& stack);
int RankingSetViewPosition(LuaStack& stack);
int RankingSetViewToMyRecord(LuaStack& stack);
int RankingCheckMyRecord(LuaStack& stack);
int RankingViewPosition(LuaStack& stack);
int RankingViewRange(LuaStack& stack);
int RankingRowRank(LuaStack& stack);
int RankingRowReplayFlg(LuaStack& stack);
int RankingDetailDownloadStart(LuaStack& stack);
int RankingDetailDownloadState(LuaStack& stack);
int RankingIsReadyDetailDownload(LuaStack& stack);
int RankingDetailDownloadError(LuaStack& stack);
int RankingReplayDownloadStart(LuaStack& stack);
int RankingReplayDownloadState(LuaStack& stack);
int RankingIsReadyReplayDownload(LuaStack& stack);
int RankingReplayDownloadError(LuaStack& stack);
int RankingLastError(LuaStack& stack);
int OnlineRankingRowShowGamerCardUI(LuaStack& stack);

// Score upload, statistics, the play record and the store (OnlineLibraryRecords.cpp).
int OnlineEnabledAccountPlayRecord(LuaStack& stack);
int CheckUserStats(LuaStack& stack);
int OnlineStoreBrowse(LuaStack& stack);
int OnlineStoreCheckPublicityMessageIdReq(LuaStack& stack);
int OnlineStoreCheckPublicityMessageIdAck(LuaStack& stack);
int OnlineStoreGetPublicityMessageId(LuaStack& stack);
int GetAvatarSelectCount(LuaStack& stack);
int UploadTimeAttackScore(LuaStack& stack);
int UploadTimeAttackScoreIsBusy(LuaStack& stack);
int UploadTimeAttackScoreLastError(LuaStack& stack);
int SteamLeaderboardUploadIsBusy(LuaStack& stack);
int OnlineBattleBegin(LuaStack& stack);

// Account, invitations and messages (OnlineLibraryAccount.cpp).
int CheckLanguage_Long(LuaStack& stack);
int GetMyPlayerName(LuaStack& stack);
int Set_InvetedErrorDialogShowFlg(LuaStack& stack);
int Get_InvetedErrorDialogShowFlg(LuaStack& stack);
int SetInvitesReady(LuaStack& stack);
int ClearInvitation(LuaStack& stack);
int IsGuestUser(LuaStack& stack);
int IsMatchingWaitingMax(LuaStack& stack);
int StartMatchingWait(LuaStack& stack);
int ErrMessageView(LuaStack& stack);
int SetErrMessageView(LuaStack& stack);
int Set_IsErrMessageDisplayedFlg(LuaStack& stack);
int Get_IsErrMessageDisplayedFlg(LuaStack& stack);
int Debug(LuaStack& stack);

} // namespace online_library_detail

} // namespace application
