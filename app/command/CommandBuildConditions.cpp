/*
 * Gathers the outside settings a command table depends on, so that CommandTable::Build works from
 * passed values and asks no singleton itself.
 */
#include "app/command/CommandBuildConditions.h"

#include "app/battle/NamedEvent.h"
#include "app/online/OnlineMatching.h"
#include "app/save/OwnerSetting.h"

namespace application {

CommandTable::BuildConditions ReadCommandBuildConditions()
{
    CommandTable::BuildConditions conditions;
    conditions.m_FlgInputDelay = OwnerSetting::GetInstance().IsInputDelay();
    conditions.m_PassiveEventId = NamedEvent::GetInstance().GetEventId(u"受け身");
    return conditions;
}

} // namespace application
