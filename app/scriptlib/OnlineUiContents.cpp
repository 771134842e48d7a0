/*
 * Gives the builders of the online screens one shared way to broadcast movie events, post sounds
 * and read member records.
 */
#include "app/scriptlib/OnlineUiContents.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/PlatformNotify.h"
#include "app/script/GameScripter.h"
#include "app/sound/WwiseGameObject.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace application::online_ui_detail {

void SendUiEvent(const char* name, std::initializer_list<GFxValue> args)
{
    // The arguments are copied into contiguous storage that outlives the call, because Broadcast
    // takes a pointer and a count. Without arguments the count is 0.
    const std::vector<GFxValue> values(args);
    GFX_dispatcherHook::Broadcast(name, values.data(), static_cast<std::uint32_t>(values.size()));
}

void PostUiSound(WwiseGameObject* object, const char* name)
{
    if (object == nullptr) object = GameScripter::GetSystemSoundObject();
    if (object != nullptr) object->PostEvent(name);
}

bool IsSystemOverlayShown() { return PlatformNotify::GetInstance().IsSystemOverlayShown(); }

OnlineMemberInfo TakeMember(const OnlineMatching& matching, int index)
{
    if (matching.IsRankMatchRoom() && matching.IsBusy()) return {};
    if (matching.GetRoomMemberCount() == 0) return {};
    // Slots count from 0, so -1 and 9 both give the empty record and never reach GetMemberInfo.
    if (index < 0 || index >= OnlineRoomConstants::kMemberSlotCount) return {};
    return matching.GetMemberInfo(index);
}

bool IsInRoom(const OnlineMatching& matching) { return IsInOnlineRoom(matching); }

std::string MemberName(const OnlineMemberInfo& member)
{
    const char* name = member.m_PlayerName.data();
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    return std::string(name, strnlen(name, member.m_PlayerName.size()));
}

} // namespace application::online_ui_detail
