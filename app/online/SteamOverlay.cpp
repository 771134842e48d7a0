/*
 * Keeps the one shared overlay state, constructed by the first call.
 */
#include "app/online/SteamOverlay.h"

namespace application {

SteamOverlay& SteamOverlay::GetInstance()
{
    static SteamOverlay overlay;
    return overlay;
}

} // namespace application
