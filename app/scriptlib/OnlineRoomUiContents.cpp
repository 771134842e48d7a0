/*
 * Tells the room movie what changed by comparing each member slot with the values kept from
 * earlier calls. Update turns a changed member count into a full refresh before it visits the
 * slots, so that every occupied slot resends its data after someone joins or leaves. The slots'
 * answers are gathered into one flag, and the ready sound follows only after the whole pass.
 * Events carry the slot index counted from 0.
 */
#include "app/scriptlib/OnlineRoomUiContents.h"

#include "app/scriptlib/OnlineUiContents.h"

namespace application {

using namespace online_ui_detail;

void OnlineRoomUiContents::Update(const OnlineMatching& matching, bool fullRefresh, bool watchNetLevel)
{
    const bool busy = matching.IsBusy();
    const std::int32_t count = busy ? 0 : matching.GetRoomMemberCount();
    if (count != m_MemberCount || fullRefresh) {
        if (!busy && matching.GetRoomMemberCount() == 2) {
            SendUiEvent("eventSetDetailDataWindow");
            if (IsInRoom(matching) && matching.IsHost() && !fullRefresh && !IsSystemOverlayShown()) {
                PostUiSound(m_SoundObject, "se_online_challenger");
            }
        }
        // Raised only after the sound test above, which needs the caller's own flag: a change from
        // 1 to 2 members can play the sound, a requested refresh cannot.
        fullRefresh = true;
    }
    m_MemberCount = count;
    if (fullRefresh) SendUiEvent("eventSetRoomData");

    bool someoneGotReady = false;
    for (int index = 0; index < kSlotCount; ++index) {
        // With two members, slots 0 and 1 are updated and the others get their event only on a
        // refresh, which a changed count forces.
        if (matching.IsBusy() || index >= matching.GetRoomMemberCount()) {
            if (fullRefresh) SendUiEvent("eventSetPlayerDataVisible", {static_cast<double>(index)});
            continue;
        }
        someoneGotReady |= UpdateSlot(matching, index, fullRefresh, watchNetLevel);
    }
    if (someoneGotReady) PostDecideForWaitingSlots(matching);
}

// Answers whether the member got ready now.
bool OnlineRoomUiContents::UpdateSlot(const OnlineMatching& matching, int index, bool fullRefresh, bool watchNetLevel)
{
    const auto slot = static_cast<std::size_t>(index);
    const OnlineMemberInfo member = TakeMember(matching, index);
    // The host's own slot is 0, anyone else's is 1; the voice query takes 1 for that slot and 0
    // for the others.
    const bool ownSide = IsInRoom(matching) && matching.IsHost() ? index == 0 : index == 1;
    const auto voice = static_cast<std::uint8_t>(matching.IsRoomMemberVoiceEnabled(ownSide ? 1 : 0));
    const bool changed = voice != m_Voice[slot] || (watchNetLevel && member.m_NetLevel != m_NetLevel[slot]);
    m_Voice[slot] = voice;
    // Stored even when the level is not watched, so turning watching on later does not report an
    // old change.
    m_NetLevel[slot] = member.m_NetLevel;
    if (fullRefresh || changed) SendUiEvent("eventSetPlayerData", {static_cast<double>(index)});

    const std::int32_t message = member.m_PlayerMessageId;
    const bool messageChanged = message != m_Message[slot];
    if (messageChanged) m_Message[slot] = message;
    if (fullRefresh || messageChanged) {
        SendUiEvent("eventSetOnlineMessage", {static_cast<double>(index), static_cast<double>(message)});
    }

    const auto ready = static_cast<std::uint8_t>(IsReady(member) ? 1 : 0);
    const bool readyChanged = ready != m_Ready[slot];
    if (readyChanged) m_Ready[slot] = ready;
    if (!fullRefresh && !readyChanged) return false;
    SendUiEvent("eventSetPreparation", {static_cast<double>(index), static_cast<double>(ready)});
    return ready == 1;
}

// One "se_decide" per slot still waiting, empty slots included.
void OnlineRoomUiContents::PostDecideForWaitingSlots(const OnlineMatching& matching) const
{
    for (int index = 0; index < kSlotCount; ++index) {
        // Reads the members afresh, since m_Ready is not updated for slots past the member count.
        if (!IsReady(TakeMember(matching, index))) PostUiSound(m_SoundObject, "se_decide");
    }
}

} // namespace application
