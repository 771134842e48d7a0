// The `Online` functions of the peer session, the room and match state, the
// lobby's watching offers and rematch requests, and the names of other
// platforms' services, which keep their fixed answers here.

#include <iterator>
#include <string_view>

#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/OnlineMemberInfo.h"
#include "app/onlinebase/PlatformNotify.h"
#include "app/onlinebase/RoomOption.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

// In a room whose option says ranked (matching type 0).
bool IsInRankedRoom(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.GetRoomOption().m_MatchingType == RoomOption::kMatchingTypeRank;
}

// The rematch state of the local member record: in a room the member
// record at the local index, else the layer's own record.
std::int32_t LocalRematchState() { return Matching().GetLocalMemberInfo().m_RematchState; }

// Rematch states of the local member record.
constexpr std::int32_t kRematchRequestReceived = 1;
constexpr std::int32_t kRematchAccepted = 2;
constexpr std::int32_t kRematchDeclined = 3;
constexpr std::int32_t kRematchAcceptConfirmed = 4;
constexpr std::int32_t kRematchBackInLobby = 5;

// The rematch requests the scripts send.
constexpr int kRematchSendRequest = 0;
constexpr int kRematchSendAccept = 2;
constexpr int kRematchSendDecline = 3;
constexpr int kRematchSendAcceptConfirmation = 4;

// A platform dialog opens only while the platform has none of its own in
// use; this platform never has one.
bool IsPlatformDialogInUse() { return PlatformNotify::GetInstance().IsSystemOverlayShown(); }

} // namespace

// ----- Session, room and match state ---------------------------------------------------------

int MatchConnectSession(LuaStack&)
{
    Matching().DoConnectSession();
    return 0;
}

int MatchIsSessionConnected(LuaStack& stack) { return PushBoolean(stack, Matching().IsSessionConnected()); }

int MatchDisconnectSession(LuaStack&)
{
    Matching().DoDisconnectSession();
    return 0;
}

int MatchExchangeRoomMemberInfo(LuaStack&)
{
    Matching().DoExchangeRoomMemberInfo();
    return 0;
}

int MatchIsDataExchanged(LuaStack& stack) { return PushBoolean(stack, Matching().IsDataExchanged()); }

int MatchReset(LuaStack&)
{
    Matching().DoLeaveRoom();
    return 0;
}

// A ranked room whose request is still under way has no host yet.
int MatchIsHost(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    if (matching.IsRankMatchRoom() && matching.IsBusy()) return PushBoolean(stack, false);
    return PushBoolean(stack, matching.GetRoomMemberCount() != 0 && matching.IsHost());
}

// Only the host of a player-match room with someone to expel, and never
// while a request is under way.
int MatchRoomMemberExpulsion(LuaStack&)
{
    OnlineMatching& matching = Matching();
    const bool host = IsInOnlineRoom(matching) && matching.IsHost();
    if (host && matching.GetRoomMemberCount() >= 2 &&
        matching.GetRoomOption().m_MatchingType != RoomOption::kMatchingTypeRank && !matching.IsBusy()) {
        matching.DoExpelRoomMember();
    }
    return 0;
}

int MatchRoomMemberPlayerName(LuaStack& stack)
{
    const int index = LuaArguments::LenientInteger(stack, 1);
    return PushText(stack, FindMemberInfo(Matching(), index).GetPlayerName());
}

int MatchRankedMatchStarted(LuaStack&)
{
    OnlineMatching& matching = Matching();
    if (IsInRankedRoom(matching)) matching.SetRankedMatchStarted();
    return 0;
}

int IsRankMatchRoom(LuaStack& stack) { return PushBoolean(stack, IsInRankedRoom(Matching())); }

int MatchResetLastGameResult(LuaStack&)
{
    Matching().DoResetLastGameResult();
    return 0;
}

int IsMatchPlayer_EndGame(LuaStack& stack) { return PushBoolean(stack, Matching().IsMatchPlayer_EndGame()); }

int SetMatchPlayer_EndGame(LuaStack& stack)
{
    Matching().SetMatchPlayer_EndGame(LuaArguments::Flag(stack, 1));
    return 0;
}

int MatchIsInviteOnly(LuaStack& stack) { return PushBoolean(stack, Matching().IsInviteOnly()); }

int MatchRoomsAreReady(LuaStack& stack) { return PushBoolean(stack, Matching().AreRoomsReady()); }

int IsReceivedRoomMemberInfo(LuaStack& stack) { return PushBoolean(stack, Matching().IsReceivedRoomMemberInfo()); }

int ActivateVoiceChat(LuaStack&)
{
    Matching().DoActivateVoiceChat();
    return 0;
}

int DeactivateVoiceChat(LuaStack&)
{
    Matching().DoDeactivateVoiceChat();
    return 0;
}

int ResetSendDataExchangeFlags(LuaStack&)
{
    Matching().DoResetSendDataExchangeFlags();
    return 0;
}

int MatchResetPlayerReadiness(LuaStack&)
{
    Matching().DoResetPlayerReadiness();
    return 0;
}

// A timed-out measure starts the next one at once.
int MatchMeasureGameDelayTimout(LuaStack&)
{
    OnlineMatching& matching = Matching();
    matching.DoMeasureGameDelayTimout();
    matching.DoStartGameDelayMeasure();
    return 0;
}

int MatchResetGameDelay(LuaStack&)
{
    OnlineMatching& matching = Matching();
    matching.DoStartGameDelayMeasure();
    matching.DoResetGameDelay();
    return 0;
}

int MatchCullSlowRooms(LuaStack&)
{
    Matching().DoCullSlowRooms();
    return 0;
}

int AbandonOnlineGame(LuaStack&)
{
    Matching().DoAbandonOnlineGame();
    return 0;
}

int ResetMemberGameReadyLobbyData(LuaStack&)
{
    Matching().DoResetMemberGameReadyLobbyData();
    return 0;
}

int SubtractEntryPoints(LuaStack&)
{
    Matching().DoSubtractEntryPoints();
    return 0;
}

int RestoreEntryPoints(LuaStack&)
{
    Matching().DoRestoreEntryPoints();
    return 0;
}

// ----- Watching offers and rematch -------------------------------------------------------------

int ReqOnline_LobbyMember_WatchingOffer(LuaStack& stack)
{
    return PushBoolean(stack, Matching().DoReq_LobbyMember_WatchingOffer(LuaArguments::LenientInteger(stack, 1)));
}

int AckOnline_LobbyMember_WatchingOffer(LuaStack& stack)
{
    return PushInteger(stack, Matching().GetLobbyMemberWatchingOfferAck());
}

int ReqOnline_WatchingEnd(LuaStack& stack) { return PushBoolean(stack, Matching().DoReq_WatchingEnd()); }

// The rematch choices the lobby's messages carry: 0 battle, 1 order select,
// 2 character select; -1 for any other name and for a value that is no
// text at all.
int ConvOnline_Lobby_ReMatchTypeForString(LuaStack& stack)
{
    static constexpr const char* kChoices[] = {"battle", "order_select", "character_select"};
    // A value that is no text reads as the empty text, which is no choice.
    const std::string_view name = LuaArguments::LenientText(stack, 1);
    for (int choice = 0; choice < static_cast<int>(std::size(kChoices)); ++choice) {
        if (name == kChoices[choice]) return PushInteger(stack, choice);
    }
    return PushInteger(stack, -1);
}

int RequestRematchSend(LuaStack&)
{
    Matching().DoSendRematchRequest(kRematchSendRequest);
    return 0;
}

int RequestRematchSendAccept(LuaStack&)
{
    Matching().DoSendRematchRequest(kRematchSendAccept);
    return 0;
}

int RequestRematchSendDecline(LuaStack&)
{
    Matching().DoSendRematchRequest(kRematchSendDecline);
    return 0;
}

int RequestSendRematchAcceptConfirmationReceived(LuaStack&)
{
    Matching().DoSendRematchRequest(kRematchSendAcceptConfirmation);
    return 0;
}

int RequestRematchRequestReceived(LuaStack& stack)
{
    return PushBoolean(stack, LocalRematchState() == kRematchRequestReceived);
}

int RequestRematchAccepted(LuaStack& stack) { return PushBoolean(stack, LocalRematchState() == kRematchAccepted); }

int RequestRematchDeclined(LuaStack& stack) { return PushBoolean(stack, LocalRematchState() == kRematchDeclined); }

int RequestRematchAcceptReceived(LuaStack& stack)
{
    return PushBoolean(stack, LocalRematchState() == kRematchAcceptConfirmed);
}

// A declined rematch sends both players back to the lobby as well.
int RequestRematchBackInLobby(LuaStack& stack)
{
    const std::int32_t state = LocalRematchState();
    return PushBoolean(stack, state == kRematchBackInLobby || state == kRematchDeclined);
}

int RequestRematchHasReply(LuaStack& stack)
{
    return PushBoolean(stack, LocalRematchState() > kRematchRequestReceived);
}

// ----- Other platforms' services ----------------------------------------------------------------

int PS4MatchIsNotCancel(LuaStack& stack) { return PushBoolean(stack, Matching().IsMatchNotCancellable()); }

int PS4MatchPingFailed(LuaStack& stack) { return PushBoolean(stack, Matching().IsPingFailed()); }

int PS4VoiceChatPause(LuaStack&)
{
    Matching().PauseVoiceChat();
    return 0;
}

int PS4VoiceChatReStart(LuaStack&)
{
    Matching().RestartVoiceChat();
    return 0;
}

int MatchRoomMemberIsVoiceEnabled(LuaStack& stack)
{
    return PushBoolean(stack, Matching().IsRoomMemberVoiceEnabled(LuaArguments::LenientInteger(stack, 1)));
}

int MatchActiveXPartyMemberCount(LuaStack& stack) { return PushInteger(stack, Matching().GetActivePartyMemberCount()); }

int DeferredResetInternal(LuaStack& stack) { return PushBoolean(stack, Matching().DeferredResetInternal()); }

int SerchCommunitySession(LuaStack&)
{
    if (IsPlatformDialogInUse()) return 0;
    OnlineMatching& matching = Matching();
    matching.GetDialogFlags().m_FlgCommunitySearchShown = matching.DoSearchCommunitySession();
    return 0;
}

int InvitationLiveParty(LuaStack&)
{
    if (IsPlatformDialogInUse()) return 0;
    OnlineMatching& matching = Matching();
    matching.GetDialogFlags().m_FlgLivePartyInviteShown = matching.DoShowLivePartyInviteUI();
    return 0;
}

int ShowPS3InvitationListUI(LuaStack&)
{
    if (IsPlatformDialogInUse()) return 0;
    OnlineMatching& matching = Matching();
    matching.GetDialogFlags().m_FlgInvitationListShown = matching.DoShowInvitationListUI();
    return 0;
}

int IsSerchCommunitySessionUIShown(LuaStack& stack)
{
    return PushBoolean(stack, Matching().GetDialogFlags().m_FlgCommunitySearchShown);
}

int IsInvitationLivePartyUIShwon(LuaStack& stack)
{
    return PushBoolean(stack, Matching().GetDialogFlags().m_FlgLivePartyInviteShown);
}

int IsPS3InvitationListUIShown(LuaStack& stack)
{
    return PushBoolean(stack, Matching().GetDialogFlags().m_FlgInvitationListShown);
}

} // namespace application::online_library_detail
