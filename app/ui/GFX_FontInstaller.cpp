#include "app/ui/GFX_FontInstaller.h"

namespace application {

GFX_FontInstaller& GFX_FontInstaller::GetInstance()
{
    static GFX_FontInstaller instance;
    return instance;
}

} // namespace application
