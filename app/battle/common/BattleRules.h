#pragma once

#include <cstdint>

namespace application {

// Rules that several parts of the battle share: the player controller's
// parts, the player port and the battle profile.

// The least distance that counts as a move: pushes and corrections below it
// are taken as none (float's epsilon).
inline constexpr float kFloatEpsilon = 1.1920929e-07f;

// The scene that shows a replay's battle information (its round clock
// among it); the profile and the fighters ask for it by this one name.
inline constexpr const char* kReplayInfoSceneName = "replay_battle_info_scene";

// The replay's battle-information scene is shown.
bool IsReplayInfoSceneShown();

// The mission name (attack class) a landed or guarded command of a rank
// counts as; null for ranks that name none.
const char* EffectiveNameOfRank(std::int32_t rank);

} // namespace application
