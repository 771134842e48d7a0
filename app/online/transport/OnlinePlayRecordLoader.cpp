/*
 * Initialises the account's online data from the owner's team characters and always reports
 * success.
 */
#include "app/online/transport/OnlinePlayRecordLoader.h"

#include "app/save/OwnerSetting.h"

namespace application {

bool OnlinePlayRecordLoader::Load(const OwnerSetting& settings)
{
    m_Data.Init(settings.GetOnlineTeamCharacters());
    return true;
}

} // namespace application
