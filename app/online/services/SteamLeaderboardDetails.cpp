#include "app/online/services/SteamLeaderboardDetails.h"

namespace application {

SteamLeaderboardDetails& SteamLeaderboardDetails::GetInstance()
{
    static SteamLeaderboardDetails instance;
    return instance;
}

} // namespace application
