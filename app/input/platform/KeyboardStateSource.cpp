/*
 * Builds one shared key source on the first call; the latch comes first because the source refers
 * to it.
 */
#include "app/input/platform/KeyboardStateSource.h"

#include "app/input/platform/LatchedKeyboardState.h"
#include "app/input/platform/SdlEventLatch.h"

namespace application::platform {

KeyboardStateSource& KeyboardStateSource::GetSdl()
{
    static SdlEventLatch latch;
    static LatchedKeyboardState source(latch);
    return source;
}

} // namespace application::platform
