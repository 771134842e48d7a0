#include "app/battle/BattleAudienceDispatcher.h"

namespace application {

std::vector<BattleAudienceDispatcher::Listener*>& BattleAudienceDispatcher::GetListeners()
{
    static std::vector<Listener*> listeners;
    return listeners;
}

} // namespace application
