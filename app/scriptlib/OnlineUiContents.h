#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "app/onlinebase/OnlineMemberInfo.h"
#include "app/ui/GFxValue.h"

namespace application {

class OnlineMatching;
class WwiseGameObject;

// What the builders of the online screens' contents share: the events they
// send the movies, the sounds they post and the member records they read.
namespace online_ui_detail {

// Sends a UI event with its arguments to every UI receiver.
void SendUiEvent(const char* name, std::initializer_list<GFxValue> args = {});
// Posts a sound on `object`, or on the script host's system sound object
// when it is null (none without a host: nothing is posted).
void PostUiSound(WwiseGameObject* object, const char* name);
// The platform shows a system overlay over the game.
bool IsSystemOverlayShown();
// The member record of slot `index`, or the empty record while a ranked
// room is busy, while the room has no member, or outside slots 0 to 8.
OnlineMemberInfo TakeMember(const OnlineMatching& matching, int index);
// The local player is in a room: not a busy ranked room, and members.
bool IsInRoom(const OnlineMatching& matching);
// The readiness, a signed count, is above 0.
inline bool IsReady(const OnlineMemberInfo& member) { return static_cast<std::int32_t>(member.m_ReadyState) > 0; }
// The member's name as shown: up to its terminator, at most 64 bytes.
std::string MemberName(const OnlineMemberInfo& member);

} // namespace online_ui_detail

} // namespace application
