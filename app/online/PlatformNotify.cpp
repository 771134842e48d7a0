/*
 * Creates the one shared notifier on the first GetInstance call.
 */
#include "app/online/PlatformNotify.h"

namespace application {

PlatformNotify& PlatformNotify::GetInstance()
{
    static PlatformNotify instance;
    return instance;
}

} // namespace application
