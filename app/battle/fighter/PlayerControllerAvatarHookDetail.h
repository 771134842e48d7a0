#pragma once

#include <algorithm>
#include <cstdint>

#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"

namespace application::avatar_hook_detail {

// Characters whose mode level stops the gauges' gains from commands and
// script options.
constexpr int kModeBlocksGainCharacterA = 2;
constexpr int kModeBlocksGainCharacterB = 24;

inline int Event(BuiltinEvent event) { return NamedEvent::GetInstance().GetBuiltinEventId(event); }

// A frame count or counter from a script: a negative value would count down
// for ever as an unsigned counter, so it counts as 0.
inline std::uint32_t Frames(int value) { return static_cast<std::uint32_t>(std::max(value, 0)); }

// The gauges gain from commands and options unless a mode level is on for a
// character whose mode forbids it.
inline bool MayGainPower(const PlayerController& controller)
{
    const int c = controller.GetCharacterId();
    return controller.m_AvatarDependModeLevel == 0 ||
           (c != kModeBlocksGainCharacterA && c != kModeBlocksGainCharacterB);
}

// Adds to the CC gauge within 0 and its ceiling.
inline void ShiftCCPower(PlayerCCPower& cc, float amount)
{
    cc.m_Value = std::clamp(cc.m_Value + amount, 0.0f, std::max(cc.m_MaxValue, 0.0f));
}

// Joint categories that place the body themselves: it does not land.
inline bool IsPlacedByJoint(std::uint32_t category)
{
    using Joint = PlayerController::JointParam;
    return category == Joint::kPlaceXYZ || category == Joint::kPlaceX || category == Joint::kPlaceY ||
           category == Joint::kPlaceAtHolder;
}

inline PlayerController& OpponentOf(const PlayerController& controller)
{
    return PlayerPort::GetInstance().GetPlayer(1 - controller.GetSide());
}

} // namespace application::avatar_hook_detail
