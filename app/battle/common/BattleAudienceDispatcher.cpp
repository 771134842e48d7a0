#include "app/battle/common/BattleAudienceDispatcher.h"

#include "app/battle/common/BattleAnimEnvironment.h"

namespace application {

void BattleAudienceDispatcher::Listener::JoinListeners() noexcept
{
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

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application#include "app/battle/common/BattleAnimEnvironment.h"

