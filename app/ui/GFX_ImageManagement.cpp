#include "app/ui/GFX_ImageManagement.h"

namespace application {

GFX_ImageManagement& GFX_ImageManagement::GetInstance()
{
    static GFX_ImageManagement instance;
    return instance;
}

} // namespace application
