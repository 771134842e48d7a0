#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/onlinebase/OnlineMatching.h"

namespace application {

class WwiseGameObject;

// The lobby-match screen's contents: each frame it compares the two players
// of one lobby match (sides 1 and 2) with what it last told the movie and
// sends an event for each difference: presence, connection quality
// ("eventSetNetInfo"), chat message, readiness, a player leaving
// ("eventRemotePlayerLeft") and the lobby's newest notice
// ("eventSetNotifMessage"), with "eventSetRoomData" and everything again on a
// refresh. The second member arriving in the own room plays
// "se_online_challenger"; a player getting ready plays "se_decide" for each
// of the first two slots still waiting.
//
// The caches start at zero and are never reset: the program keeps one
// builder for its whole run.
class OnlineLobbyMatchUiContents {
public:
    explicit OnlineLobbyMatchUiContents(WwiseGameObject* soundObject = nullptr) : m_SoundObject(soundObject) {}

    // `memberA` and `memberB` are the member numbers (1 to 9) of sides 1 and
    // 2; others show the empty member.
    void Update(OnlineMatching& matching, bool fullRefresh, std::int32_t memberA, std::int32_t memberB);

private:
    static constexpr int kSideCount = 2;

    struct SideCache {
        std::int32_t m_Present = 0;
        std::uint32_t m_NetLevel = 0;
        std::int32_t m_Ping = 0;
        std::int32_t m_Message = 0;
        std::uint8_t m_Ready = 0;
    };

    bool UpdateHeader(OnlineMatching& matching, bool fullRefresh, std::int32_t memberA, std::int32_t memberB);
    // Answers whether the side's player got ready now.
    bool UpdateSide(OnlineMatching& matching, int side, std::int32_t memberNo, bool fullRefresh);
    void PostDecideForWaitingPlayers(const OnlineMatching& matching) const;

    WwiseGameObject* m_SoundObject;
    std::int32_t m_MemberCount = 0;
    bool m_FlgMemberLeft = false;
    std::string m_Notice;
    std::array<SideCache, kSideCount> m_Sides{};
};

} // namespace application
