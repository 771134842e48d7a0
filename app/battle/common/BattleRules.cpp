/*
 * Asks the scene manager whether the replay scene exists and turns attack ranks into names.
 */
#include "app/battle/common/BattleRules.h"

#include "app/scene/SceneManager.h"

namespace application {

bool IsReplayInfoSceneShown() { return SceneManager::GetInstance().HasScene(kReplayInfoSceneName); }

const char* EffectiveNameOfRank(std::int32_t rank)
{
    // Ranks five apart share a name, so 3 and 8 both give super_attack; 0 and 5 give null.
    switch (rank) {
    case 1:
    case 6: return "skill";
    case 2:
    case 7: return "ex_skill";
    case 3:
    case 8: return "super_attack";
    case 4:
    case 9: return "ex_super_attack";
    default: return nullptr;
    }
}

} // namespace application
