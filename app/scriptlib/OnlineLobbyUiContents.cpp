/*
 * Mirrors the lobby's match table into movie events slot by slot and reports when the owner has
 * moved. Update takes the member limit and local member number from the table's header, folds the
 * causes of a refresh into one flag, then decodes each readable entry and hands it to UpdateSlot.
 * That method compares the entry with the slot's cache and goes on to UpdateMemberData only for
 * slots that are not empty. The header step must run before the slots, since a changed count makes
 * all of them resend.
 */
#include "app/scriptlib/OnlineLobbyUiContents.h"

#include <algorithm>

#include "app/online/match/OnlineMemberStatus.h"
#include "app/online/transport/OnlineLuaLibraryState.h"
#include "app/scriptlib/OnlineUiContents.h"

namespace application {

using namespace online_ui_detail;

namespace {

// Builds the value from its lowest byte up, so the result does not depend on the machine's byte
// order: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The caller must keep offset + 3 inside the
// entry.
std::int32_t ReadInt32(const OnlineLobbyMatchEntry& entry, std::size_t offset) noexcept
{
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < 4; ++b) value |= static_cast<std::uint32_t>(entry.m_Bytes[offset + b]) << (8 * b);
    return static_cast<std::int32_t>(value);
}

} // namespace

const char* OnlineLobbyUiContents::GetMatchColourName(std::int32_t matchNo) noexcept
{
    static constexpr const char* kNames[] = {"NONE", "RED", "GREEN", "BLUE", "YELLOW"};
    // Checked before indexing: -1 or 5 would read outside the five names.
    if (matchNo < 1 || matchNo > 4) return kNames[0];
    return kNames[matchNo];
}

// The entry's bytes: self and owner flags, two reserved, then lobby state,
// opponent and match number as 32-bit values.
OnlineLobbyUiContents::Status OnlineLobbyUiContents::ReadStatus(const OnlineLobbyMatchEntry& entry) noexcept
{
    // The values fill Status by position, so their order must match its fields. The self flag in
    // byte 0 is not used.
    return {entry.m_Bytes[1] != 0, ReadInt32(entry, 4), ReadInt32(entry, 8), ReadInt32(entry, 12)};
}

bool OnlineLobbyUiContents::Update(OnlineMatching& matching, bool fullRefresh, OnlineLuaLibraryState& offers)
{
    OnlineLobbyMatchInfo info;
    matching.GetLobbyMatchInfo(info);
    // Keeps every slot index within m_Slots; a negative limit becomes 0 and no slot is visited.
    const int limit = std::clamp(info.m_MemberLimit, 0, kSlotCount);
    // Only the caller's refresh clears the stamps here; one raised below by a new count or local
    // member number leaves them alone.
    if (fullRefresh && info.m_MemberLimit > 2) {
        for (int memberNo = 1; memberNo <= limit; ++memberNo) offers.SetMatchingOfferTime(memberNo, 0);
    }

    bool refresh = UpdateHeader(matching, fullRefresh);
    if (info.m_LocalMemberNo != m_LocalMemberNo) {
        m_LocalMemberNo = info.m_LocalMemberNo;
        refresh = true;
    }
    // UpdateHeader answers false for an unchanged count even on a full refresh, so the caller's
    // request is added here.
    refresh |= fullRefresh;
    if (refresh) SendUiEvent("eventSetRoomData");

    bool ownerChanged = false;
    for (int slot = 0; slot < limit; ++slot) {
        OnlineLobbyMatchEntry entry;
        // A slot whose entry cannot be read sends nothing, even on a refresh, and keeps its cache.
        if (!matching.GetLobbyMatchEntry(slot, entry)) continue;
        ownerChanged |= UpdateSlot(matching, slot, ReadStatus(entry), refresh, offers);
    }
    return ownerChanged;
}

// The member count; answers whether it changed. A member arriving in a
// lobby of two or more is a challenger.
bool OnlineLobbyUiContents::UpdateHeader(OnlineMatching& matching, bool fullRefresh)
{
    const std::int32_t count = matching.IsBusy() ? 0 : matching.GetRoomMemberCount();
    if (count == m_MemberCount) return false;
    // Going from 1 to 2 members plays the sound; 0 to 1 and 3 to 2 do not.
    if (!fullRefresh && m_MemberCount < count && count >= 2 && !IsSystemOverlayShown()) {
        PostUiSound(m_SoundObject, "se_online_challenger");
    }
    m_MemberCount = count;
    return true;
}

bool OnlineLobbyUiContents::UpdateSlot(OnlineMatching& matching, int slot, const Status& status, bool refresh,
                                       OnlineLuaLibraryState& offers)
{
    SlotCache& cache = m_Slots[static_cast<std::size_t>(slot)];
    const double memberNo = slot + 1;
    bool ownerChanged = false;
    // The number starts at 0, which no slot has, so the first owner found counts as a change. With
    // no owner flagged, the last one is kept.
    if (status.m_FlgOwner && slot + 1 != m_OwnerMemberNo) {
        m_OwnerMemberNo = slot + 1;
        ownerChanged = true;
    }
    if (status.m_FlgOwner && (refresh || ownerChanged)) SendUiEvent("eventHostAssign", {memberNo});

    // States from kStatePresent up are sent as 0; the visibility test below goes by the raw state
    // instead.
    const std::int32_t shown = status.m_LobbyState < OnlineMemberStatus::kStatePresent ? status.m_LobbyState : 0;
    const bool statusChanged =
        shown != cache.m_ShownState || status.m_Opponent != cache.m_Opponent || status.m_MatchNo != cache.m_MatchNo;
    if (statusChanged) {
        cache.m_ShownState = shown;
        cache.m_Opponent = status.m_Opponent;
        cache.m_MatchNo = status.m_MatchNo;
    }
    if (refresh || statusChanged) {
        // The opponent is sent as unsigned, so -1 reaches the movie as 4294967295.
        SendUiEvent("eventSetOnlineStatus", {memberNo, static_cast<double>(shown),
                                             static_cast<double>(static_cast<std::uint32_t>(status.m_Opponent)),
                                             GetMatchColourName(status.m_MatchNo)});
    }

    const auto hidden = static_cast<std::uint8_t>(status.m_LobbyState == OnlineMemberStatus::kStateEmpty);
    const bool hiddenChanged = hidden != cache.m_Hidden;
    if (hiddenChanged) cache.m_Hidden = hidden;
    if (refresh || hiddenChanged) SendUiEvent("eventSetPlayerDataVisible", {memberNo, hidden ? 0.0 : 1.0});

    if (!hidden) {
        UpdateMemberData(matching, slot, refresh);
    } else if (hiddenChanged) {
        // Runs only on the frame the slot becomes empty, so a stamp set later is not wiped each
        // frame.
        offers.SetMatchingOfferTime(slot + 1, 0);
    }
    return ownerChanged;
}

void OnlineLobbyUiContents::UpdateMemberData(OnlineMatching& matching, int slot, bool refresh)
{
    SlotCache& cache = m_Slots[static_cast<std::size_t>(slot)];
    const double memberNo = slot + 1;
    const OnlineMemberInfo member = TakeMember(matching, slot);
    const bool recordChanged = member.m_RoomInWin != cache.m_Wins || member.m_RoomInLose != cache.m_Losses;
    if (recordChanged) {
        cache.m_Wins = member.m_RoomInWin;
        cache.m_Losses = member.m_RoomInLose;
    }
    if (refresh || recordChanged) {
        SendUiEvent("eventSetWinLoseCount",
                    {memberNo, static_cast<double>(member.m_RoomInWin), static_cast<double>(member.m_RoomInLose)});
    }
    const std::int32_t ping = member.m_MeasuredDelay;
    const bool netChanged = member.m_NetLevel != cache.m_NetLevel || ping != cache.m_Ping;
    if (netChanged) {
        cache.m_NetLevel = member.m_NetLevel;
        cache.m_Ping = ping;
    }
    if (refresh || netChanged) SendUiEvent("eventSetPlayerData", {memberNo});
    std::string name = MemberName(member);
    // Compared before the move below, after which `name` no longer holds a dependable value.
    const bool nameChanged = name != cache.m_Name;
    if (nameChanged) cache.m_Name = std::move(name);
    // The same event serves the net and name changes, so it goes out twice when both change or on
    // a refresh.
    if (refresh || nameChanged) SendUiEvent("eventSetPlayerData", {memberNo});
}

} // namespace application
