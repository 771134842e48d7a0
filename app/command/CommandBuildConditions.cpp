#include "app/command/CommandBuildConditions.h"

#include "app/online/OnlineMatching.h"
#include "app/save/OwnerSetting.h"

namespace application {

CommandTable::BuildConditions ReadCommandBuildConditions()
{
    CommandTable::BuildConditions conditions;
    conditions.m_FlgInputDelay = OwnerSetting::GetInstance().IsInputDelay();
    return conditions;
}

} // namespace application
