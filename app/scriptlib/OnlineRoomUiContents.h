#pragma once

#include <array>
#include <cstdint>

#include "app/onlinebase/OnlineMatching.h"

namespace application {

class WwiseGameObject;

// The room screen's contents: each frame it compares the room's nine member
// slots with what it last told the movie and sends an event for each
// difference ("eventSetPlayerData", "eventSetOnlineMessage",
// "eventSetPreparation", "eventSetPlayerDataVisible"), with
// "eventSetRoomData" and every slot again on a full refresh. A second member
// arriving in the own room plays "se_online_challenger"; a member getting
// ready plays "se_decide" once per slot that is not ready.
//
// The caches start at zero and are never reset: the program keeps one
// builder for its whole run.
class OnlineRoomUiContents {
public:
    // Sounds go to `soundObject`, or to the script host's system sound
    // object when it is null.
    explicit OnlineRoomUiContents(WwiseGameObject* soundObject = nullptr) : m_SoundObject(soundObject) {}

    // A net level change counts only when `watchNetLevel`; the level is
    // remembered either way.
    void Update(const OnlineMatching& matching, bool fullRefresh, bool watchNetLevel);

private:
    static constexpr int kSlotCount = OnlineRoomConstants::kMemberSlotCount;

    bool UpdateSlot(const OnlineMatching& matching, int index, bool fullRefresh, bool watchNetLevel);
    void PostDecideForWaitingSlots(const OnlineMatching& matching) const;

    WwiseGameObject* m_SoundObject;
    std::int32_t m_MemberCount = 0;
    std::array<std::uint8_t, kSlotCount> m_Voice{};
    std::array<std::uint32_t, kSlotCount> m_NetLevel{};
    std::array<std::int32_t, kSlotCount> m_Message{};
    std::array<std::uint8_t, kSlotCount> m_Ready{};
};

} // namespace application
