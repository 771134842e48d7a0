#pragma once

#include <cstdint>

namespace application {

// How many live stages need the battle's foreground layer, need the battle
// capture, or are boss stages. The stages count themselves in and out
// (BgRootNode); the render-target copies of the scene configuration read the
// counts for their draw conditions.
struct StageDrawNeeds {
    static inline std::int32_t s_NeedBattleFgStageCount = 0;
    static inline std::int32_t s_NeedBattleCaptureStageCount = 0;
    static inline std::int32_t s_BossStageCount = 0;
};

} // namespace application
