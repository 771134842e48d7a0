/*
 * Holds the program's one record of invitations, constructed on first use.
 */
#include "app/online/SteamFriendInvite.h"

namespace application {

SteamFriendInvite& SteamFriendInvite::GetInstance()
{
    static SteamFriendInvite instance;
    return instance;
}

} // namespace application
