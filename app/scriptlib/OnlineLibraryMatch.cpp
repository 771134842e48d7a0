#include "app/scriptlib/OnlineLibraryFunctions.h"

#include "app/script/LuaState.h"

namespace application::online_library_detail {

// Not built yet: each answers no result.
int MatchIsBusy(LuaStack&) { return 0; }
int MatchNewRoomOptionTable(LuaStack&) { return 0; }
int MatchShowRoomNameInputUI(LuaStack&) { return 0; }
int MatchIsRoomNameInputUIShown(LuaStack&) { return 0; }
int MatchCreateRoom(LuaStack&) { return 0; }
int MatchSearchRoom(LuaStack&) { return 0; }
int MatchCancelAsyncProcess(LuaStack&) { return 0; }
int MatchIsCancellableAsyncProcess(LuaStack&) { return 0; }
int SimpleSearchRoom(LuaStack&) { return 0; }
int SimpleSearchRoom_Preparation(LuaStack&) { return 0; }
int GetSimpleSearchRoomNum(LuaStack&) { return 0; }
int SetSimpleSearchRoomNum_Both(LuaStack&) { return 0; }
int GetSimpleSearchRoomNum_Both(LuaStack&) { return 0; }
int IsSimpleSearchRoomNum_Both(LuaStack&) { return 0; }
int MatchShowGamerCardUIForSearchResult(LuaStack&) { return 0; }
int MatchRoomCount(LuaStack&) { return 0; }
int MatchLastError(LuaStack&) { return 0; }
int MatchImplLastError(LuaStack&) { return 0; }
int MatchJoinRoom(LuaStack&) { return 0; }
int MatchIsInviteAccepted(LuaStack&) { return 0; }
int MatchIdleAccountInviteAccepted(LuaStack&) { return 0; }
int MatchAnyAccountInviteAccepted(LuaStack&) { return 0; }
int MatchJoinInvitedRoom(LuaStack&) { return 0; }
int MatchLeaveRoom(LuaStack&) { return 0; }
int MatchIsInRoom(LuaStack&) { return 0; }
int MatchRoomFeature(LuaStack&) { return 0; }
int MatchRoomSearchResultDetail(LuaStack&) { return 0; }
int MatchRoomMemberCount(LuaStack&) { return 0; }
int MatchShowRoomInviteUI(LuaStack&) { return 0; }
int MatchCloseRoomInviteUI(LuaStack&) { return 0; }
int MatchIsRoomInviteUIShown(LuaStack&) { return 0; }
int MatchGameReady(LuaStack&) { return 0; }
int MatchIsGameReady(LuaStack&) { return 0; }
int MatchIsInGame(LuaStack&) { return 0; }
int MatchSetLocalPlayerRoomMessage(LuaStack&) { return 0; }
int MatchExchangeGamePlayerData(LuaStack&) { return 0; }
int MatchIsGamePlayerDataExchanged(LuaStack&) { return 0; }
int MatchBattleReady(LuaStack&) { return 0; }
int MatchLocalBattleReady(LuaStack&) { return 0; }
int MatchStartGameSync(LuaStack&) { return 0; }
int MatchIsGameSync(LuaStack&) { return 0; }
int MatchStopGameSync(LuaStack&) { return 0; }
int MatchIsGameSyncWaitFrame(LuaStack&) { return 0; }
int MatchIsRollingback(LuaStack&) { return 0; }
int MatchEndGame(LuaStack&) { return 0; }
int MatchIsWaitUploadReplay(LuaStack&) { return 0; }
int MatchSetReplayUploadPermit(LuaStack&) { return 0; }

} // namespace application::online_library_detail
