/*
 * Gives out one shared object, constructed by the first GetInstance call.
 */
#include "app/online/SteamLeaderboardDetails.h"

namespace application {

SteamLeaderboardDetails& SteamLeaderboardDetails::GetInstance()
{
    static SteamLeaderboardDetails instance;
    return instance;
}

} // namespace application
