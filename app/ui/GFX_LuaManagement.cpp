#include "app/ui/GFX_LuaManagement.h"

namespace application {

GFX_LuaManagement& GFX_LuaManagement::GetInstance()
{
    static GFX_LuaManagement instance;
    return instance;
}

} // namespace application
