/*
 * Builds the shared switches on the first GetInstance call.
 */
#include "app/anim/CheatSwitches.h"

namespace application {

CheatSwitches& CheatSwitches::GetInstance()
{
    static CheatSwitches instance;
    return instance;
}

} // namespace application
