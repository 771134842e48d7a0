#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/onlinebase/OnlineMatching.h"

namespace application {

class OnlineLuaLibraryState;
class WwiseGameObject;

// The lobby screen's contents: each frame it compares the lobby's member
// slots (member numbers 1 to the member limit) with what it last told the
// movie and sends an event for each difference: the owner
// ("eventHostAssign"), each member's lobby status with its match colour
// ("eventSetOnlineStatus"), visibility, room wins and losses and player
// data, with "eventSetRoomData" and everything again on a refresh. A new
// member arriving plays "se_online_challenger". A slot that empties, and a
// full refresh of a lobby of more than two, clear the matching-offer stamps
// of those member numbers.
//
// The caches start at zero (the last local member number at -1) and are
// never reset: the program keeps one builder for its whole run.
class OnlineLobbyUiContents {
public:
    explicit OnlineLobbyUiContents(WwiseGameObject* soundObject = nullptr) : m_SoundObject(soundObject) {}

    // Answers whether the owner changed during this call. The matching-offer
    // stamps are the scripts' table state's.
    bool Update(OnlineMatching& matching, bool fullRefresh, OnlineLuaLibraryState& offers);

    // The colour a lobby match is shown in: 1 "RED", 2 "GREEN", 3 "BLUE",
    // 4 "YELLOW", every other number "NONE".
    static const char* GetMatchColourName(std::int32_t matchNo) noexcept;

private:
    static constexpr int kSlotCount = OnlineRoomConstants::kMemberSlotCount;

    struct SlotCache {
        std::int32_t m_ShownState = 0;
        std::int32_t m_Opponent = 0;
        std::int32_t m_MatchNo = 0;
        std::uint8_t m_Hidden = 0;
        std::int32_t m_Wins = 0;
        std::int32_t m_Losses = 0;
        std::uint32_t m_NetLevel = 0;
        std::int32_t m_Ping = 0;
        std::string m_Name;
    };
    // One status entry of the lobby match table.
    struct Status {
        bool m_FlgOwner = false;
        std::int32_t m_LobbyState = 0;
        std::int32_t m_Opponent = 0;
        std::int32_t m_MatchNo = 0;
    };

    static Status ReadStatus(const OnlineLobbyMatchEntry& entry) noexcept;
    bool UpdateHeader(OnlineMatching& matching, bool fullRefresh);
    // Answers whether the owner moved to this slot now.
    bool UpdateSlot(OnlineMatching& matching, int slot, const Status& status, bool refresh,
                    OnlineLuaLibraryState& offers);
    void UpdateMemberData(OnlineMatching& matching, int slot, bool refresh);

    WwiseGameObject* m_SoundObject;
    std::int32_t m_MemberCount = 0;
    std::int32_t m_LocalMemberNo = -1;
    std::int32_t m_OwnerMemberNo = 0;
    std::array<SlotCache, kSlotCount> m_Slots{};
};

} // namespace application
