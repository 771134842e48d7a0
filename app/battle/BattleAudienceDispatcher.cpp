/*
 * Passes battle event numbers on to the listeners that have joined.
 */
#include "app/battle/BattleAudienceDispatcher.h"

namespace application {

void BattleAudienceDispatcher::Listener::JoinListeners() noexcept
{
    // Leaving the list first keeps a listener that joins twice from being linked twice.
    Unlink();
    GetListeners().PushBack(*this);
}

BattleAudienceDispatcher::ListenerList& BattleAudienceDispatcher::GetListeners()
{
    static ListenerList listeners;
    return listeners;
}

void BattleAudienceDispatcher::Notify(std::int32_t kind)
{
    GetListeners().ForEach([kind](Listener& listener) { listener.OnAudienceEvent(kind); });
}

} // namespace application
