#include "app/scriptlib/OnlineLibraryFunctions.h"

#include "app/script/LuaState.h"

namespace application::online_library_detail {

// Not built yet: each answers no result.
int DeviceUp(LuaStack&) { return 0; }
int DeviceDown(LuaStack&) { return 0; }
int DeviceStatus(LuaStack&) { return 0; }
int DeviceLastError(LuaStack&) { return 0; }
int AccountPlayableConfirm(LuaStack&) { return 0; }
int AccountConfirm(LuaStack&) { return 0; }
int IsFinishAccountConfirm(LuaStack&) { return 0; }
int AccountStatus(LuaStack&) { return 0; }
int AccountIsPlayable(LuaStack&) { return 0; }
int AccountLastError(LuaStack&) { return 0; }
int IsGamerCardUIShown(LuaStack&) { return 0; }
int GetSimpleSearchRoomMaxNum(LuaStack&) { return 0; }
int MatchAgreementRes(LuaStack&) { return 0; }
int MatchMeasureGameDelayFromLobby(LuaStack&) { return 0; }
int DEFINED_USE_LOBBY(LuaStack&) { return 0; }
int IsUSE_REMATCH(LuaStack&) { return 0; }
int IsLiveConnected(LuaStack&) { return 0; }
int PS3CheckInvitationBoot(LuaStack&) { return 0; }
int PS3IsInvitationPending(LuaStack&) { return 0; }
int CheckParentalControl(LuaStack&) { return 0; }
int IsFinishCheckParentalControl(LuaStack&) { return 0; }
int ResultCheckParentalControl(LuaStack&) { return 0; }
int IsChatRestriction(LuaStack&) { return 0; }
int IsNetworkRestriction(LuaStack&) { return 0; }
int ServerReachabilityCheckStart(LuaStack&) { return 0; }
int ServerReachabilityCheckEnd(LuaStack&) { return 0; }
int SetSearchRoom_RankPointRange(LuaStack&) { return 0; }

} // namespace application::online_library_detail
