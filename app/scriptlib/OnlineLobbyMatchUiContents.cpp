/*
 * Turns the polled state of one lobby match into movie events by comparing it with values kept
 * from earlier calls. Update first settles whether everything must be resent, because the header
 * step can raise the refresh, and hands that answer to the leave flag, notice, room data and both
 * sides. A changed value is cached as its event goes out, so a frame without changes or a refresh
 * sends nothing. The ready sound waits until both sides have been compared.
 */
#include "app/scriptlib/OnlineLobbyMatchUiContents.h"

#include "app/scriptlib/OnlineUiContents.h"

namespace application {

using namespace online_ui_detail;

void OnlineLobbyMatchUiContents::Update(OnlineMatching& matching, bool fullRefresh, std::int32_t memberA,
                                        std::int32_t memberB)
{
    // Overwriting the flag loses nothing: UpdateHeader answers true whenever it was given true.
    fullRefresh = UpdateHeader(matching, fullRefresh, memberA, memberB);
    const bool left = matching.IsLobbyMatchRoomMemberLeft();
    if (left != m_FlgMemberLeft || fullRefresh) {
        SendUiEvent("eventRemotePlayerLeft", {left ? 1.0 : 0.0});
        m_FlgMemberLeft = left;
    }
    std::string notice = matching.DoUpdateInLobbyMatchUIContents();
    // An empty notice leaves the cache alone, so the same text coming back after a gap is not sent
    // again without a refresh.
    if (!notice.empty() && (notice != m_Notice || fullRefresh)) {
        SendUiEvent("eventSetNotifMessage", {notice.c_str()});
        m_Notice = std::move(notice);
    }
    if (fullRefresh) SendUiEvent("eventSetRoomData");

    bool someoneGotReady = UpdateSide(matching, 0, memberA, fullRefresh);
    // The |= form calls UpdateSide even when side 1 has already answered true; a short-circuiting
    // || would skip side 2's events.
    someoneGotReady |= UpdateSide(matching, 1, memberB, fullRefresh);
    if (someoneGotReady) PostDecideForWaitingPlayers(matching);
}

// The member count of a two-person lobby; answers the refresh, which its
// change forces.
bool OnlineLobbyMatchUiContents::UpdateHeader(OnlineMatching& matching, bool fullRefresh, std::int32_t memberA,
                                              std::int32_t memberB)
{
    // Busy counts as 0, so in a two-person lobby a count of 2 after a busy spell differs from the
    // cache and sends the window again.
    const std::int32_t count = matching.IsBusy() ? 0 : matching.GetRoomMemberCount();
    if (!(matching.IsLobbyTwoPeople() && count != m_MemberCount) && !fullRefresh) return false;
    if (count == 2) {
        SendUiEvent("eventSetDetailDataWindow", {static_cast<double>(memberA), static_cast<double>(memberB)});
        if (IsInRoom(matching) && matching.IsHost() && !fullRefresh && !IsSystemOverlayShown()) {
            PostUiSound(m_SoundObject, "se_online_challenger");
        }
    }
    m_MemberCount = count;
    return true;
}

bool OnlineLobbyMatchUiContents::UpdateSide(OnlineMatching& matching, int side, std::int32_t memberNo,
                                            bool fullRefresh)
{
    SideCache& cache = m_Sides[static_cast<std::size_t>(side)];
    const double sideNo = side + 1;
    // Member numbers start at 1 and slots at 0; `side` picks only the cache and the chat message,
    // not the member.
    const OnlineMemberInfo member = TakeMember(matching, memberNo - 1);
    const std::int32_t present = member.m_Present;
    const bool presentChanged = present != cache.m_Present;
    if (presentChanged) cache.m_Present = present;
    if (fullRefresh || presentChanged) {
        if (present != 0) {
            SendUiEvent("eventSetPlayerData", {sideNo});
        } else {
            SendUiEvent("eventSetPlayerDataVisible", {sideNo, 0.0});
        }
    }
    if (present == 0) return false;

    const std::int32_t ping = member.m_MeasuredDelay;
    const bool netChanged = member.m_NetLevel != cache.m_NetLevel || ping != cache.m_Ping;
    if (netChanged) {
        cache.m_NetLevel = member.m_NetLevel;
        cache.m_Ping = ping;
    }
    if (fullRefresh || netChanged) {
        SendUiEvent("eventSetNetInfo", {sideNo, static_cast<double>(member.m_NetLevel), static_cast<double>(ping)});
    }

    const std::int32_t message = matching.GetMessageChatID(side);
    const bool messageChanged = message != cache.m_Message;
    if (messageChanged) cache.m_Message = message;
    if (fullRefresh || messageChanged) SendUiEvent("eventSetOnlineMessage", {sideNo, static_cast<double>(message)});

    // Once a member has left, both sides count as not ready, whatever their records say.
    const auto ready = static_cast<std::uint8_t>(!matching.IsLobbyMatchRoomMemberLeft() && IsReady(member) ? 1 : 0);
    const bool readyChanged = ready != cache.m_Ready;
    if (readyChanged) cache.m_Ready = ready;
    if (!fullRefresh && !readyChanged) return false;
    SendUiEvent("eventSetPreparation", {sideNo, static_cast<double>(ready)});
    // A refresh also gets here with an unchanged flag, so a player who was already ready answers
    // true again.
    return ready == 1;
}

// Slots 0 and 1 are taken by slot, not by the players' member numbers.
void OnlineLobbyMatchUiContents::PostDecideForWaitingPlayers(const OnlineMatching& matching) const
{
    for (int slot = 0; slot < kSideCount; ++slot) {
        if (!IsReady(TakeMember(matching, slot))) PostUiSound(m_SoundObject, "se_decide");
    }
}

} // namespace application
