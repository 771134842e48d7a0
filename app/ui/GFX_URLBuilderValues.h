#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace application {

// What the URL builder needs of the game to name language-, character- and
// stage-specific files: a copy that the game thread refreshes at every frame
// start (GFX_URLBuilder::SetValues), because the builder runs on the loading
// threads that bind a movie's imports while the game changes the originals.
struct GFX_URLBuilderValues {
    static constexpr int kMaxMemberCount = 3;

    struct Team {
        int m_MemberCount = 0;
        // The first m_RetiredCount entries have left the fight.
        int m_RetiredCount = 0;
        // Character ids of the entries.
        std::array<std::int16_t, kMaxMemberCount> m_Ids{};
    };

    // The owner settings' language index.
    std::uint32_t m_Language = 0;
    // The stored battle background name; empty when none was stored.
    std::string m_BattleBgName;
    std::array<Team, 2> m_Teams{};
    int m_WinnerSide = 0;
    // The side a human plays: 0 when side 0 plays, else 1.
    int m_HumanSide = 0;
    // A scene "survival_result_scene" exists in either scene set.
    bool m_FlgSurvivalResultScene = false;
};

} // namespace application
